#pragma once

// Undoable edits that act on the node they are given rather than on a mesh's elements. Each
// pushes one command through the solution (nothing happens without a document). The element edits
// themselves are members of KZMeshNode.

class KZCameraNode;
class KZNode;
class KZNullNode;
class KZPrimitiveNode;
struct KZTransformSRT;

// "Edit SRT": the node's local scale, rotation and translation from oldTransform to newTransform.
void editSRT(KZNullNode *node, const KZTransformSRT &oldTransform,
             const KZTransformSRT &newTransform);
// "Set Lock" / "Set Visible": the node's lock or visible flag.
void setNodeLocked(KZNode *node, bool locked);
void setNodeVisible(KZNode *node, bool visible);
// "Assign Shader": the primitive's shader index, and that of every face of its result mesh.
void assignPrimShader(KZPrimitiveNode *primitive, int shader);

// A material dropped on a 3D view at (x, y) in the view's pixels. Only a live material of the
// project (not flagged deleted, in the live material list) is assigned; the pick chooses the mesh
// under the point, and the whole mesh gets the material: a plain unlocked mesh as one "Assign
// Shader" macro of face edits, the result mesh of an unlocked primitive through the primitive, the
// result mesh of a modifier through its unlocked source mesh. Nothing happens otherwise ("no hit"
// is written to the debug output when the pick finds nothing).
void assignShaderToPickedFace(KZCameraNode *camera, KZNode *shader, int x, int y);
