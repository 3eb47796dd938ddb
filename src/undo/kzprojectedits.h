#pragma once

#include <QList>

class KZBoneContainer;
class KZMeshNode;
class KZNode;
class KZProject;
class KZShaderNode;
class KZSolution;
class KZTextureNode;

// The undoable edits of the project that push commands of this folder: KZProject's members of the
// same names reach them through the document services (the scene cannot include the commands).
// Each pushes into the macro its caller holds.

// A node with everything that hangs on it: a scene object with its subtree in the node tree; a
// material or texture with the renumbering of every reference to the ones after it; and the
// schematic blocks of the deleted nodes.
void deleteProjectNode(KZProject *project, KZNode *node);
// The live bones of a skeleton, then the skeleton.
void deleteProjectBoneContainer(KZProject *project, KZBoneContainer *container);
// A material: the faces and primitives that use the ones after it are renumbered.
void deleteProjectShader(KZProject *project, KZShaderNode *shader);
// A texture: the texture slots of the materials and the blueprints that use the ones after it
// are renumbered.
void deleteProjectTexture(KZProject *project, KZTextureNode *texture);
// Several materials at once: the remaining ones keep their order, references to deleted ones
// become -1.
void deleteProjectShaders(KZProject *project, const QList<KZShaderNode *> &shaders);

// Whether the modifiers below the mesh in the node tree differ from the stack it recorded at its
// last build. A modifier that reports itself changed has its flag cleared and answers at once.
bool modifierStackChanged(KZMeshNode *mesh);
// Pushes "Build Modifier" for every mesh of the project (in tree order) whose modifier stack
// changed. Opens no macro; the caller holds one.
void pushChangedModifierStacks();

// The meshes after the history was cleared: each that needs it closes the holes in its lists.
void compactMeshesAfterClearing(KZProject *project);
// The meshes after an undo step: those no live command holds close their holes (slot indices
// held by commands must stay valid), and the meshes of the node tree and of its modifiers gather
// their selection.
void tidyMeshesAfterUndoStep(KZProject *project, const KZSolution *solution);
