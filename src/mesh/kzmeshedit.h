#pragma once

// Undoable edits that act on the node they are given rather than on a mesh's elements. Each
// pushes one command through the solution (nothing happens without a document). The element edits
// themselves are members of KZMeshNode.

class KZNode;
class KZNullNode;
struct KZTransformSRT;

// "Edit SRT": the node's local scale, rotation and translation from oldTransform to newTransform.
void editSRT(KZNullNode *node, const KZTransformSRT &oldTransform,
             const KZTransformSRT &newTransform);
// "Set Lock" / "Set Visible": the node's lock or visible flag.
void setNodeLocked(KZNode *node, bool locked);
void setNodeVisible(KZNode *node, bool visible);
