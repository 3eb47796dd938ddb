#pragma once

#include "math/zvm.h"
#include "scene/kzenvironment.h"
#include "scene/kzselectionmodes.h"

#include <QString>

class KZCameraNode;
class KZSolution;
class KZFace;
class KZMeshNode;
class KZSettings;
class KZVertex;

// Helpers shared by the picking, snapping and selection sources of the mesh; not for other users.
namespace kzpicking {

// The solution's selection modes, or the defaults (all element kinds on) without a document.
KZSelectionModes selectionModes();
// A view-filter switch of the document; off without one.
bool environmentFlag(KZEnvironment::Flag flag);
// A preference, or its default without a settings instance.
float setting(float KZSettings::*member, float fallback);
// The point of the edge pa-pb under the cursor, estimated from its screen image sa-sb (pixels
// and depth): the screen point that splits the image as the cursor's distances to its ends do,
// taken back into the world and laid onto the edge by its world distances to the ends.
zvm::Vector3 pointOnEdgeUnderCursor(const KZCameraNode *camera, float x, float y,
                                    const zvm::Vector3 &sa, const zvm::Vector3 &sb,
                                    const zvm::Vector3 &pa, const zvm::Vector3 &pb);
// The corner vertices of a face of up to four corners; false when a corner names no vertex.
bool cornersPresent(const KZMeshNode *mesh, const KZFace *face, const KZVertex *out[4]);

// The title of a pick's undo macro: title translated in the context of the mesh node.
QString macroTitle(const char *title);

// Region selection mode from the live keyboard: Ctrl removes (and wins), Shift adds, else replace.
enum class RegionMode { Replace, Add, Remove };
RegionMode regionMode();
// The mesh's owner (the modifier holding it, or the mesh itself) is selected, and the mesh is not
// deleted, visible and unlocked.
bool takesPart(const KZMeshNode *mesh);
// Pushes the face's select command without the guard of KZMeshNode::selectFace.
void pushSelectFace(KZMeshNode *mesh, int f, bool select);

} // namespace kzpicking
