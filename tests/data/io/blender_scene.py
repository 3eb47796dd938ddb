# The scene of blender_scene.fbx and blender_scene.dae, written by Blender 3.4 with its default
# FBX and COLLADA settings:
#   blender -b --python blender_scene.py -- blender_scene.fbx blender_scene.dae
# A box (2 x 4 x 1 metres) at (1, 2, 3) turned 30 degrees about z, and an eight-sided post
# (3 metres long) at (4, -1, 1.5) leaning 20 degrees about x.
import bpy, math, sys
argv = sys.argv[sys.argv.index('--') + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_cube_add(size=2, location=(1, 2, 3), rotation=(0, 0, math.radians(30)), scale=(1, 2, 0.5))
box = bpy.context.active_object
box.name = 'Box'
bpy.ops.mesh.primitive_cylinder_add(vertices=8, radius=0.5, depth=3, location=(4, -1, 1.5))
post = bpy.context.active_object
post.name = 'Post'
post.rotation_euler = (math.radians(20), 0, 0)
bpy.ops.export_scene.fbx(filepath=argv[0])
bpy.ops.wm.collada_export(filepath=argv[1])
