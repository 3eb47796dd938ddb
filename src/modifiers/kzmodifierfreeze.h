#pragma once

#include <functional>

class KZMeshNode;
class KZModifierNode;

// Freezing a mesh's modifier stack: a new mesh node, not yet in the scene, that holds the result of
// the stack and carries the mesh's tags.

// The bake step: builds the new mesh from the last modifier of the mesh's stack, or returns null.
// The freeze command installs the modifier bake (undo/kzmodifierbake.h).
using KZModifierBake = std::function<KZMeshNode *(KZMeshNode *mesh, KZModifierNode *last)>;
void setModifierBake(KZModifierBake bake);

// Null for a locked mesh (silently), for a mesh that feeds no modifier ("mesh modifiers count
// zero."), when the last entry of its stack has no modifier ("Modifiers not found.") or that
// modifier no result mesh ("ModMesh not found."), and when the bake step makes nothing (a chain
// holding a modifier that makes no copy). Otherwise "Freezed." is shown and the baked mesh
// returned; the caller takes it over.
KZMeshNode *freezeModifierStack(KZMeshNode *mesh);
