#pragma once

#include "math/zvm.h"

#include <QVector>
#include <QtGlobal>

// Picking for the 3D paint tool: which texel of which face lies under the cursor.
namespace kzedit {

// The UV under a pick ray (direction of unit length): the nearest hit ahead of the origin on a
// front, visible face of three or four corners of the selected, unlocked meshes of the project,
// interpolated over the hit triangle (a quad's halves are 0 1 2 and 2 3 0). False when the ray
// hits none. sides is scratch room, one entry per vertex, kept by the caller between picks.
bool pickPaintTexel(const zvm::Vector3 &origin, const zvm::Vector3 &direction, QVector<quint8> &sides,
                    zvm::Vector2 *uv);

} // namespace kzedit
