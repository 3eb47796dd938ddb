#pragma once

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

// Checked reads of a mesh's slots, for code that walks indices which may name empty or missing
// slots (commands replaying stored indices, tags, tools emptying slots as they go).
namespace kzmeshslots {

// The hot flag, the same bit in vertices, edges and faces.
constexpr quint8 kHot = 0x02;
static_assert(kHot == KZVertex::Hot && kHot == KZEdge::Hot && kHot == KZFace::Hot,
              "the hot flag differs between the record kinds");

// The face's corner count, limited to 0..4.
inline int cornersOf(const KZFace &face)
{
    return qBound(0, face.cornerCount, 4);
}

// The face in slot f, or null for an empty or missing slot.
inline KZFace *faceOf(const KZMeshNode *mesh, qint32 f)
{
    return f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
}

inline KZFace *faceOf(const KZMeshNode &mesh, qint32 f)
{
    return faceOf(&mesh, f);
}

// The vertex in slot v, or null for an empty or missing slot (or a null mesh).
inline KZVertex *vertexOf(const KZMeshNode *mesh, qint32 v)
{
    return mesh && v >= 0 && v < mesh->vertexCount() ? mesh->vertexAt(v) : nullptr;
}

inline bool vertexExists(const KZMeshNode *mesh, qint32 v)
{
    return vertexOf(mesh, v) != nullptr;
}

inline bool vertexExists(const KZMeshNode &mesh, qint32 v)
{
    return vertexOf(&mesh, v) != nullptr;
}

} // namespace kzmeshslots
