#version 400 core
// The outline shell: the surface pushed out along its normals.
in vec4 vertex;
in vec3 normal;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform vec3 outline_size;

void main()
{
    gl_Position = projMatrix * mvMatrix * vec4(vertex.xyz + normal * outline_size, 1.0);
}
