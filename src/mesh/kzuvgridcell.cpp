// The walk over a quad patch in UV space, from cell to neighbouring cell.

#include "mesh/kzuvgridcell.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool sameUV(const zvm::Vector2 &p, const zvm::Vector2 &q)
{
    // No tolerance: the smallest difference separates two faces. Zeros of either sign are equal
    // and a NaN matches nothing, rules that uvGridKey() has to reproduce.
    return p.x == q.x && p.y == q.y;
}

int wrap(int i, int n)
{
    // The second addition brings a negative remainder into [0, n): wrap(-1, 4) is 3 and wrap(5, 4)
    // is 1. n must be positive, which callers ensure by checking the corner count first.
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
    // The step counts corners from the cell's own first corner, so the face's stored corner order
    // does not matter. With firstCorner 3 in a quad, cell corner 2 is face corner 5 mod 4 = 1.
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
            // k is where the shared edge starts on the neighbour; d turns it so that the
            // neighbour's corner 0 has the same orientation as the cell's, and further steps keep
            // their direction.
            result.firstCorner = wrap(step.d + k, m);
            result.gridX = cell.gridX + step.dx;
            result.gridY = cell.gridY + step.dy;
            // Taking the face out is also what ends a walk around a closed ring, since each step
            // uses up one candidate.
            candidates.removeOne(other);
            return result;
        }
    }
    return result;
}

KZUVGridCell uvCellRight(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates)
{
    // Crosses from (1, 1) to (1, 0). On the neighbour these are corners 3 and 0, so a match at k =
    // 3 gives first corner (1 + 3) mod 4 = 0.
    return findUVNeighbourCell(mesh, cell, candidates, {2, 1, 1, 1, 0});
}

KZUVGridCell uvCellLeft(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates)
{
    // Crosses from (0, 0) to (0, 1), the neighbour's corners 1 and 2; its corner 0 is three
    // further on from corner 1.
    return findUVNeighbourCell(mesh, cell, candidates, {0, 3, 3, -1, 0});
}

KZUVGridCell uvCellAbove(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates)
{
    // Crosses from (0, 1) to (1, 1), the neighbour's corners 0 and 1, so the match is already its
    // first corner.
    return findUVNeighbourCell(mesh, cell, candidates, {3, 2, 0, 0, 1});
}

KZUVGridCell uvCellBelow(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates)
{
    // Crosses from (1, 0) to (0, 0), the neighbour's corners 2 and 3, so its corner 0 is two
    // further on.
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
    // The order of the walks fixes the layout of out. Two cells each way into an empty list give
    // B2 B1 L2 L1 R1 R2 A1 A2. All four share candidates, so a face taken by the row cannot appear
    // in the column.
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

namespace {

// Exact-equality key of a UV: -0 as +0; null for a NaN, which equals nothing.
bool uvGridKey(const zvm::Vector2 &uv, quint64 &key)
{
    if (std::isnan(uv.x) || std::isnan(uv.y))
        return false;
    // Adding +0 turns -0 into +0 and leaves other values alone. The two zeros compare equal but
    // differ in bits, so without this the hash would miss edges that sameUV() accepts.
    const float x = uv.x + 0.0f;
    const float y = uv.y + 0.0f;
    quint32 bx, by;
    std::memcpy(&bx, &x, sizeof(bx));
    std::memcpy(&by, &y, sizeof(by));
    key = (quint64(bx) << 32) | by;
    return true;
}

} // namespace

KZUVGridIndex::KZUVGridIndex(const KZMeshNode *mesh, const QVector<qint32> &candidates)
    : m_mesh(mesh)
    , m_candidates(candidates)
{
    // Sorted slots make every bucket ascend by face, so its first available entry is the one a
    // scan in slot order would meet. Removing duplicates keeps an edge from being entered twice.
    QVector<qint32> sorted = candidates;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    m_edges.reserve(sorted.size() * 4);
    for (qint32 f : qAsConst(sorted)) {
        const KZFace *face = mesh && f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
        if (!face || face->cornerCount < 1 || face->cornerCount > 4)
            continue;
        const int m = face->cornerCount;
        for (int k = 0; k < m; ++k) {
            quint64 a, b;
            // Edges are keyed in the direction the face runs them, so (a, b) and (b, a) are
            // separate buckets. The UVs are read only here; after a UV change refill() is not
            // enough and a new index is needed.
            if (uvGridKey(face->uvs[k], a) && uvGridKey(face->uvs[(k + 1) % m], b))
                m_edges[qMakePair(a, b)].entries.append({f, k});
        }
    }
    refill();
}

void KZUVGridIndex::refill()
{
    m_available.fill(false, m_mesh ? m_mesh->faceCount() : 0);
    for (qint32 f : qAsConst(m_candidates)) {
        if (f >= 0 && f < m_available.size())
            m_available[f] = true;
    }
    // The heads must go back together with the flags, or entries passed earlier would stay hidden
    // though available again.
    for (Bucket &bucket : m_edges)
        bucket.head = 0;
}

void KZUVGridIndex::take(qint32 f)
{
    // Only the flag changes; the heads of the face's buckets catch up when step() next looks at
    // them.
    if (f >= 0 && f < m_available.size())
        m_available[f] = false;
}

KZUVGridCell KZUVGridIndex::step(const KZUVGridCell &cell, const KZUVGridStep &step)
{
    KZUVGridCell result;
    const KZFace *face = cell.face;
    if (!m_mesh || !face || face->cornerCount < 1 || face->cornerCount > 4)
        return result;
    const int n = face->cornerCount;
    quint64 a, b;
    if (!uvGridKey(face->uvs[wrap(step.a + cell.firstCorner, n)], a)
        || !uvGridKey(face->uvs[wrap(step.b + cell.firstCorner, n)], b))
        return result;
    // find() rather than operator[], so that a step over a border edge adds no empty bucket.
    auto it = m_edges.find(qMakePair(a, b));
    if (it == m_edges.end())
        return result;
    Bucket &bucket = *it;
    // Taken entries at the front are passed for good; one further in is skipped here.
    while (bucket.head < bucket.entries.size() && !isAvailable(bucket.entries[bucket.head].face))
        ++bucket.head;
    // With entries for faces 3, 7 and 9 and the first two taken, head has moved from 0 to 2 and
    // face 9 is returned. Each entry is passed by head once between refills, which keeps steps
    // cheap on average.
    for (int i = bucket.head; i < bucket.entries.size(); ++i) {
        const Entry &entry = bucket.entries[i];
        if (!isAvailable(entry.face))
            continue;
        KZFace *other = m_mesh->faceAt(entry.face);
        result.faceIndex = entry.face;
        result.face = other;
        result.firstCorner = wrap(step.d + entry.corner, other->cornerCount);
        result.gridX = cell.gridX + step.dx;
        result.gridY = cell.gridY + step.dy;
        take(entry.face);
        return result;
    }
    return result;
}
