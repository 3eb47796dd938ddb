/*
 * Tests whether a sorted list of vertex-pair keys describes exactly the sides of a set of faces
 * and, if so, numbers the edges as a face-by-face build would. The steps of match() run in a fixed
 * order, each relying on the one before: key check, a range of edges per higher vertex, side
 * counting, then numbering. Counting records each edge's first two sides, and numbering marks the
 * first of them, from which edgeNumber() derives the edge's number. Parallel slices write to
 * separate array elements, so only the failure flags and the totals are atomic.
 */
#include "mesh/kzstorededges.h"

#include "mesh/kzfacesidegroups.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// The input arrays are kept by pointer, not copied. A false return can leave the members partly
// filled, so forEachEdge() may be called only after true.
bool KZStoredEdgeSides::match(const quint64 *keys, int edgeCount, int faceCount, const qint32 *counts,
                              const qint32 *corners, int vertexCount, const KZVertex *const *vertices)
{
    m_keys = keys;
    m_edgeCount = edgeCount;
    m_faceCount = faceCount;
    m_vertexCount = vertexCount;
    m_counts = counts;
    m_corners = corners;
    m_vertices = vertices;
    if (vertexCount <= 0 || !checkKeys())
        return false;
    findRanges();
    if (!countSides())
        return false;
    numberEdges();
    return true;
}

// Strictly ascending keys of pairs of vertices (lower first).
bool KZStoredEdgeSides::checkKeys() const
{
    std::atomic<bool> bad{false};
    KZParallel::forEachSlice(m_edgeCount, KZParallel::slicesFor(m_edgeCount), [&](int begin, int end, int) {
        for (int k = begin; k < end; ++k) {
            const quint64 key = m_keys[k];
            // Comparing with the key before, even across a slice boundary, proves the order of the
            // whole list and rules out duplicates. Lower equal to higher passes, as a side may
            // join a vertex to itself. With lower <= higher, bounding the higher vertex bounds
            // both.
            if ((k > 0 && key <= m_keys[k - 1]) || quint32(key) > quint32(key >> 32)
                || quint32(key >> 32) >= quint32(m_vertexCount)) {
                bad.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    return !bad.load();
}

// Each vertex's edges as the higher vertex: [m_start[v], m_start[v + 1]). Every vertex up to the
// last edge's higher one is set by the edge where its range starts, the rest by the last slice.
void KZStoredEdgeSides::findRanges()
{
    m_start.reset(new qint32[size_t(m_vertexCount) + 1]);
    qint32 *start = m_start.get();
    if (m_edgeCount == 0) {
        std::fill(start, start + m_vertexCount + 1, 0);
        return;
    }
    const int slices = KZParallel::slicesFor(m_edgeCount);
    KZParallel::forEachSlice(m_edgeCount, slices, [&](int begin, int end, int job) {
        for (int k = begin; k < end; ++k) {
            const qint32 higher = KZEdge::higherOfKey(m_keys[k]);
            const qint32 previous = k == 0 ? -1 : KZEdge::higherOfKey(m_keys[k - 1]);
            // Vertices without edges get an empty range here. With higher vertices 1, 1, 3 and
            // five vertices, k = 0 sets start[0] and start[1] to 0, k = 1 sets nothing, k = 2 sets
            // start[2] and start[3] to 2, and the last slice sets start[4] and start[5] to 3.
            // Vertex 1 then owns [0, 2) and vertex 2 owns [2, 2).
            for (qint32 v = previous + 1; v <= higher; ++v)
                start[v] = k;
        }
        if (job == slices - 1) {
            for (qint32 v = KZEdge::higherOfKey(m_keys[m_edgeCount - 1]) + 1; v <= m_vertexCount; ++v)
                start[v] = m_edgeCount;
        }
    });
}

qint32 KZStoredEdgeSides::find(int v, qint32 l) const
{
    const qint32 begin = m_start[size_t(v)];
    const qint32 end = m_start[size_t(v) + 1];
    constexpr int kScanMost = 8;
    if (end - begin <= kScanMost) {
        for (qint32 k = begin; k < end; ++k) {
            if (KZEdge::lowerOfKey(m_keys[k]) == l)
                return k;
        }
        return -1;
    }
    // The higher vertex goes in the upper half, the layout checkKeys() tested, so the binary
    // search sees the keys in ascending order.
    const quint64 key = (quint64(quint32(v)) << 32) | quint32(l);
    const quint64 *at = std::lower_bound(m_keys + begin, m_keys + end, key);
    return at != m_keys + end && *at == key ? qint32(at - m_keys) : -1;
}

// Counts and notes the sides of vertex v's edges as the higher vertex; false when a side joins a
// pair no stored edge names or a stored edge of v joins no side.
bool KZStoredEdgeSides::walkVertex(int v, int &visited)
{
    const qint32 begin = m_start[size_t(v)];
    const qint32 end = m_start[size_t(v) + 1];
    qint32 *sides = m_sides.get();
    qint32 *two = m_two.get();
    // The array is allocated uninitialised, so each vertex clears its own range. No other vertex
    // writes to that range, which is why plain increments suffice in parallel.
    for (qint32 k = begin; k < end; ++k)
        sides[k] = 0;
    for (const qint32 f : m_vertices[v]->faces) {
        const int n = qBound(0, m_counts[f], 4);
        const qint32 *c = m_corners + 4 * size_t(f);
        for (int i = 0; i < n; ++i) {
            const qint32 a = c[i];
            const qint32 b = c[(i + 1) % n];
            // A side's face is in the lists of both its end vertices; taking it only at the higher
            // one keeps it from being counted twice.
            if (qMax(a, b) != v)
                continue;
            const qint32 k = find(v, qMin(a, b));
            if (k < 0)
                return false;
            // The count goes on past two while only two names are kept; a count above two tells
            // forEachEdge() to call gather() for the full list.
            const qint32 seen = sides[k]++;
            if (seen < 2)
                two[2 * size_t(k) + size_t(seen)] = 4 * f + i;
            ++visited;
        }
    }
    for (qint32 k = begin; k < end; ++k) {
        if (sides[k] == 0)
            return false;
    }
    return true;
}

// Every side is met once, from its higher vertex, whose face list holds its face; the corners are
// checked first, so that no side is left out unseen.
bool KZStoredEdgeSides::countSides()
{
    std::atomic<bool> bad{false};
    std::atomic<int> cornerSides{0};
    const int faceSlices = KZParallel::slicesFor(m_faceCount);
    KZParallel::forEachSlice(m_faceCount, faceSlices, [&](int begin, int end, int) {
        int sum = 0;
        for (int f = begin; f < end; ++f) {
            const int n = qBound(0, m_counts[f], 4);
            for (int i = 0; i < n; ++i) {
                const qint32 v = m_corners[4 * size_t(f) + size_t(i)];
                // Must come before the walk: a corner outside the vertices would never be the
                // higher vertex of a walked side in the way the count expects.
                if (v < 0 || v >= m_vertexCount) {
                    bad.store(true, std::memory_order_relaxed);
                    return;
                }
            }
            sum += n;
        }
        cornerSides.fetch_add(sum, std::memory_order_relaxed);
    });
    if (bad.load())
        return false;
    m_cornerSides = cornerSides.load();
    m_sides.reset(new qint32[size_t(qMax(1, m_edgeCount))]);
    m_two.reset(new qint32[2 * size_t(qMax(1, m_edgeCount))]);
    std::atomic<int> visited{0};
    KZParallel::forEachSlice(m_vertexCount, KZParallel::slicesFor(m_vertexCount), [&](int begin, int end, int) {
        int seen = 0;
        for (int v = begin; v < end; ++v) {
            if (bad.load(std::memory_order_relaxed) || !walkVertex(v, seen)) {
                bad.store(true, std::memory_order_relaxed);
                return;
            }
        }
        visited.fetch_add(seen, std::memory_order_relaxed);
    });
    // The totals differ when a face is absent from the list of a side's higher vertex. A triangle
    // 2, 5, 3 has two sides met at vertex 5 and one at vertex 3; if vertex 5 does not list it,
    // only one of three is visited and the match fails.
    return !bad.load() && visited.load() == m_cornerSides;
}

void KZStoredEdgeSides::numberEdges()
{
    m_first.reset(new quint8[size_t(qMax(1, m_faceCount)) * 4]);
    quint8 *first = m_first.get();
    const int faceSlices = KZParallel::slicesFor(m_faceCount);
    KZParallel::forEachSlice(m_faceCount, faceSlices, [&](int begin, int end, int) {
        std::memset(first + size_t(begin) * 4, 0, size_t(end - begin) * 4);
    });
    const qint32 *two = m_two.get();
    KZParallel::forEachSlice(m_edgeCount, KZParallel::slicesFor(m_edgeCount), [&](int begin, int end, int) {
        // A side belongs to one edge, so slices never write the same byte. If face 0 is a triangle
        // with three new edges and face 1 shares its corner 0 side, the marks are 1 1 1 0, 0 1 1
        // 0. Side 6 then gets base 3 plus marks 0 and 1, edge number 4.
        for (int k = begin; k < end; ++k)
            first[two[2 * size_t(k)]] = 1;
    });
    m_faceBase.reset(new qint32[size_t(qMax(1, m_faceCount))]);
    kzfacesides::numberFaces(first, m_faceCount, faceSlices, m_faceBase.get());
}

void KZStoredEdgeSides::gather(int v, int k, std::vector<qint32> &out) const
{
    out.clear();
    const quint64 key = m_keys[k];
    // The same face list in the same order as walkVertex(), so the first two entries equal those
    // in m_two and the edge number taken from sides[0] does not change.
    for (const qint32 f : m_vertices[v]->faces) {
        const int n = qBound(0, m_counts[f], 4);
        const qint32 *c = m_corners + 4 * size_t(f);
        for (int i = 0; i < n; ++i) {
            if (KZEdge::makeKey(c[i], c[(i + 1) % n]) == key)
                out.push_back(4 * f + i);
        }
    }
}
