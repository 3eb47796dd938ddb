#pragma once

#include "math/zvm.h"

#include <QHash>
#include <QVector>

#include <memory>

class KZLeastSquares;

// A corner of a source mesh's face: the face's slot index and the corner (0 to 3).
struct KZUVCornerRef
{
    qint32 face = -1;
    qint32 corner = 0;
};

// One island of the unwrap engine's working mesh: an edge-connected group of its faces. The island
// build fills faces only; the record fill (KZUVUnwrapper::fillIslandRecords) fills the rest, which
// the live relax solves from.
class KZUVIsland
{
public:
    KZUVIsland();
    ~KZUVIsland();
    KZUVIsland(const KZUVIsland &) = delete;
    KZUVIsland &operator=(const KZUVIsland &) = delete;

    // Face slots of the working mesh, ascending.
    QVector<qint32> faces;
    // Working vertices, each once, in order of first appearance; one UV per vertex.
    QVector<qint32> vertices;
    QVector<zvm::Vector2> uvs;
    // Per vertex, the source corner its UV is read from.
    QVector<KZUVCornerRef> uvSources;
    // One working vertex per pinned corner (a vertex pinned at several corners comes several
    // times) and that corner's UV.
    QVector<qint32> pins;
    QVector<zvm::Vector2> pinUVs;
    // Working vertex to its position in vertices and uvs.
    QHash<qint32, qint32> vertexSlot;
    qint32 cornerCount = 0;
    // Solved by the live relax: two pins or more, not every corner, not all at one UV.
    bool usePins = false;
    // Per face of faces: the source face's slot index, and four vertex slots (one per corner,
    // -1 beyond the corner count), so that a live relax move writes without lookups.
    QVector<qint32> sourceFaces;
    QVector<qint32> cornerSlots;
    // The live relax's system, factorised when the record is filled.
    std::unique_ptr<KZLeastSquares> solver;
};
