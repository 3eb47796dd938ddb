/*
 * Turns a KZMeshNode's records into plain values that a test can compare, without changing the
 * mesh. Vertices come out in mesh order and corners in the face's own order, so a number from
 * corners() is an index into positions(). The per-face helpers take a face index below
 * faceCount(); allFinite() and countFaces() walk the whole mesh themselves.
 */
#pragma once

// Helpers of the primitive tests: reading a result mesh's vertices, faces and winding.

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "primitives/kzprimitivenode.h"

#include <QList>
#include <QString>

#include <cmath>

namespace kzprim {

inline QList<zvm::Vector3> positions(const KZMeshNode *mesh)
{
    QList<zvm::Vector3> list;
    for (int i = 0; i < mesh->vertexCount(); ++i)
        list.append(mesh->vertexAt(i)->position);
    return list;
}

inline QList<int> corners(const KZMeshNode *mesh, int f)
{
    QList<int> list;
    const KZFace *face = mesh->faceAt(f);
    for (int c = 0; c < face->cornerCount; ++c)
        list.append(face->vertexIndices[c]);
    return list;
}

inline QString str(const zvm::Vector3 &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(v.x).arg(v.y).arg(v.z);
}

inline zvm::Vector3 centre(const KZMeshNode *mesh, int f)
{
    const KZFace *face = mesh->faceAt(f);
    zvm::Vector3 sum;
    for (int c = 0; c < face->cornerCount; ++c)
        sum = sum + mesh->vertexAt(face->vertexIndices[c])->position;
    return sum * (1.0f / face->cornerCount);
}

// (c1 - c0) x (c2 - c1) of a face's first three corners.
inline zvm::Vector3 windingNormal(const KZMeshNode *mesh, int f)
{
    const KZFace *face = mesh->faceAt(f);
    const zvm::Vector3 c0 = mesh->vertexAt(face->vertexIndices[0])->position;
    const zvm::Vector3 c1 = mesh->vertexAt(face->vertexIndices[1])->position;
    const zvm::Vector3 c2 = mesh->vertexAt(face->vertexIndices[2])->position;
    // For c0 (0,0,0), c1 (1,0,0), c2 (1,1,0) this is (1,0,0) x (0,1,0) = (0,0,1). The result is
    // not normalised: its length is twice the area of that triangle, and three points in a row
    // give about zero.
    return (c1 - c0).cross(c2 - c1);
}

inline bool allFinite(const KZMeshNode *mesh)
{
    for (const zvm::Vector3 &p : positions(mesh)) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
    }
    // A mesh without vertices also ends here, so a test needs its own check of the vertex count.
    return true;
}

// The faces of that many corners.
inline int countFaces(const KZMeshNode *mesh, int corners)
{
    int n = 0;
    for (int f = 0; f < mesh->faceCount(); ++f)
        n += mesh->faceAt(f)->cornerCount == corners ? 1 : 0;
    return n;
}

} // namespace kzprim
