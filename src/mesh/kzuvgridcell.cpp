// The walk over a quad patch in UV space, from cell to neighbouring cell.

#include "mesh/kzuvgridcell.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

namespace {

bool sameUV(const zvm::Vector2 &p, const zvm::Vector2 &q)
{
    return p.x == q.x && p.y == q.y;
}

int wrap(int i, int n)
{
    return ((i % n) + n) % n;
}

} // namespace

KZUVGridCell findUVNeighbourCell(const KZMeshNode *mesh, const KZUVGridCell &cell,
                                 QList<KZFace *> &candidates, const KZUVGridStep &step)
{
    KZUVGridCell result;
    const KZFace *face = cell.face;
    if (!mesh || !face || face->cornerCount < 1 || face->cornerCount > 4)
        return result;
    const int n = face->cornerCount;
    const zvm::Vector2 a = face->uvs[wrap(step.a + cell.firstCorner, n)];
    const zvm::Vector2 b = face->uvs[wrap(step.b + cell.firstCorner, n)];

    // The neighbour runs the shared edge the other way round: a then b.
    for (int f = 0; f < mesh->faceCount(); ++f) {
        KZFace *other = mesh->faceAt(f);
        if (!other || other->cornerCount < 1 || other->cornerCount > 4 || !candidates.contains(other))
            continue;
        const int m = other->cornerCount;
        for (int k = 0; k < m; ++k) {
            if (!sameUV(other->uvs[k], a) || !sameUV(other->uvs[(k + 1) % m], b))
                continue;
            result.faceIndex = f;
            result.face = other;
            result.firstCorner = wrap(step.d + k, m);
            result.gridX = cell.gridX + step.dx;
            result.gridY = cell.gridY + step.dy;
            candidates.removeOne(other);
            return result;
        }
    }
    return result;
}

KZUVGridCell uvCellRight(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates)
{
    return findUVNeighbourCell(mesh, cell, candidates, {2, 1, 1, 1, 0});
}

KZUVGridCell uvCellLeft(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates)
{
    return findUVNeighbourCell(mesh, cell, candidates, {0, 3, 3, -1, 0});
}

KZUVGridCell uvCellAbove(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates)
{
    return findUVNeighbourCell(mesh, cell, candidates, {3, 2, 0, 0, 1});
}

KZUVGridCell uvCellBelow(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates)
{
    return findUVNeighbourCell(mesh, cell, candidates, {1, 0, 2, 0, -1});
}

void collectUVCellCross(const KZMeshNode *mesh, const KZUVGridCell &start, QList<KZFace *> &candidates,
                        QList<KZUVGridCell> &out)
{
    using Walk = KZUVGridCell (*)(const KZMeshNode *, const KZUVGridCell &, QList<KZFace *> &);
    const struct
    {
        Walk walk;
        bool append;
    } walks[] = {{uvCellRight, true}, {uvCellLeft, false}, {uvCellBelow, false}, {uvCellAbove, true}};
    for (const auto &w : walks) {
        for (KZUVGridCell cell = w.walk(mesh, start, candidates); cell.isValid();
             cell = w.walk(mesh, cell, candidates)) {
            if (w.append)
                out.append(cell);
            else
                out.prepend(cell);
        }
    }
}
