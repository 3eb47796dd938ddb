#pragma once

#include <QtGlobal>

// The box from -1 to +1 on every axis that the cube primitive, the anchor's box and the joint's
// marker are built from.
namespace kzunitbox {

constexpr float kCorners[8][3] = {
    {+1, +1, -1}, {+1, -1, -1}, {-1, +1, -1}, {-1, -1, -1},
    {-1, +1, +1}, {-1, -1, +1}, {+1, +1, +1}, {+1, -1, +1},
};

// Quads in face order (-z, -x, +z, +x, +y, -y); (c1 - c0) x (c2 - c1) points into the box.
constexpr qint32 kFaces[6][4] = {
    {0, 2, 3, 1}, {2, 4, 5, 3}, {4, 6, 7, 5}, {6, 0, 1, 7}, {6, 4, 2, 0}, {1, 3, 5, 7},
};

} // namespace kzunitbox
