#pragma once

#include "tools/kztoolfaces.h"

#include <QString>
#include <QtGlobal>

class KZFace;
class KZMeshNode;

// Helpers of the patch tool's two sources (kztoolpatch.cpp, kztoolpatchinsert.cpp).
namespace kzpatch {

// Neither locked nor of fixed topology: the tool may change it.
bool editable(const KZMeshNode *mesh);
// The face in slot f, or null for an empty or missing slot.
using kztoolfaces::faceOf;
// The corner of the face that names vertex v, or -1.
int cornerOf(const KZFace &face, qint32 v);

} // namespace kzpatch
