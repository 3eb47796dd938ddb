#pragma once

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"

// Small reads of a mesh's face records that the topology tools (cut, bevel, patch operations and their tools) share: every
// slot and index is checked, so they serve while a tool empties slots and adds records.
namespace kzeditfaces {

using kzmeshslots::faceOf;
using kzmeshslots::vertexExists;

// The corner of the face that names vertex v, or -1.
inline int cornerIndex(const KZFace *face, qint32 v)
{
    for (int c = 0; c < qBound(0, int(face->cornerCount), 4); ++c) {
        if (face->vertexIndices[c] == v)
            return c;
    }
    return -1;
}

// The sides of a face in corner order: side k runs from corner k to corner k + 1. A two-corner
// face has the one side; a face of fewer corners has none.
struct FaceSide
{
    int k = 0;
    qint32 a = -1;
    qint32 b = -1;
};

struct FaceSides
{
    explicit FaceSides(const KZFace *face)
        : corners(qBound(0, int(face->cornerCount), 4))
        , count(corners == 2 ? 1 : (corners < 2 ? 0 : corners))
    {
        for (int k = 0; k < count; ++k)
            sides[k] = {k, face->vertexIndices[k], face->vertexIndices[(k + 1) % corners]};
    }
    const FaceSide *begin() const { return sides; }
    const FaceSide *end() const { return sides + count; }

    int corners;  // the face's count, at most four
    int count;
    FaceSide sides[4];
};

} // namespace kzeditfaces
