#pragma once

#include "app/kzparallel.h"
#include "mesh/kzmeshrecords.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kzfacesides {

// Given a flag per side name (4 * face + corner), 1 on each edge's first side, writes for each
// face the number of flagged sides on earlier faces: an edge's number is then its face's base
// plus the flags before its side on that face. In faceSlices parallel slices.
inline void numberFaces(const quint8 *first, int faceCount, int faceSlices, qint32 *base)
{
    std::vector<qint32> before(static_cast<size_t>(faceSlices) + 1, 0);
    auto firstsOf = [first](int f) {
        const quint8 *o = first + size_t(f) * 4;
        return qint32(o[0]) + o[1] + o[2] + o[3];
    };
    KZParallel::forEachSlice(faceCount, faceSlices, [&](int begin, int end, int job) {
        qint32 count = 0;
        for (int f = begin; f < end; ++f)
            count += firstsOf(f);
        before[size_t(job) + 1] = count;
    });
    for (size_t job = 1; job < before.size(); ++job)
        before[job] += before[job - 1];
    KZParallel::forEachSlice(faceCount, faceSlices, [&](int begin, int end, int job) {
        qint32 number = before[size_t(job)];
        for (int f = begin; f < end; ++f) {
            base[f] = number;
            number += firstsOf(f);
        }
    });
}

} // namespace kzfacesides

// The sides of freshly built faces grouped by vertex pair, in parallel and without a hash: the
// edges a fresh edge table gets. A side is named 4 * face + corner (the side from that corner to
// the next); a side with a corner outside [0, vertexCount) is left out. Edges are numbered in the
// order their first side comes in face order, the order in which a table filled face by face makes
// them, and each edge's sides are listed in face order, as such a table appends its faces.
//
// Each vertex's face list (ascending, each face once, every face with a corner on the vertex, as
// KZMeshNode::buildFaces leaves it) gives the sides whose lower vertex it is: the vertex's bucket,
// gathered by the vertex alone, so that no side is counted or moved through shared memory. A scan
// in face order numbers the edges by their first side.
//
// A vertex on many faces (a pole, a welded point) would make one slice's work as long as all the
// others': its bucket is gathered once, after the slices, kept, and its edges are walked in
// parallel parts of it.
class KZFaceSideGroups
{
public:
    struct Side
    {
        qint32 higher;
        qint32 side;  // 4 * face + corner
    };

    // The faces as their corner counts and four corners each; the arrays and records must stay
    // until the last forEachEdge returns.
    void build(int faceCount, const qint32 *counts, const qint32 *corners, int vertexCount,
               const KZVertex *const *vertices);

    int edgeCount() const { return m_edgeCount; }
    // Sides grouped (each an edge's face) and corners of every face, listed or not.
    int listedSides() const { return m_listedSides; }
    int cornerSides() const { return m_cornerSides; }
    // False when a side was left out.
    bool everySide() const { return m_listedSides == m_cornerSides; }

    // Calls fn(edge number, lower vertex, higher vertex, sides, side count) for every edge, the
    // sides in face order; in parallel slices by lower vertex, each edge once.
    template<typename Fn>
    void forEachEdge(Fn fn) const
    {
        auto walk = [&](int v, const Side *s, const Side *stop) {
            while (s < stop) {
                const Side *run = s;
                while (s < stop && s->higher == run->higher)
                    ++s;
                fn(edgeNumber(run->side), v, run->higher, run, int(s - run));
            }
        };
        KZParallel::forEachSlice(m_vertexCount, m_vertexSlices, [&](int begin, int end, int) {
            std::vector<Side> bucket;
            for (int v = begin; v < end; ++v) {
                if (isPole(v))
                    continue;
                const int size = gather(v, bucket);
                walk(v, bucket.data(), bucket.data() + size);
            }
        });
        for (const Pole &pole : m_poles) {
            const Side *sides = pole.bucket.data();
            forEachRunPart(pole.bucket, [&](int begin, int end, int) { walk(pole.vertex, sides + begin, sides + end); });
        }
    }

private:
    struct Pole
    {
        int vertex;
        std::vector<Side> bucket;
    };
    // Faces on a vertex from which its sides are gathered and walked apart from the slices.
    static constexpr int kPoleFaces = 4096;
    bool isPole(int v) const { return m_vertices[v]->faces.size() >= kPoleFaces; }
    // fn(begin, end, part) over parts of a sorted bucket in parallel, each part whole runs.
    template<typename Fn>
    static void forEachRunPart(const std::vector<Side> &bucket, Fn fn)
    {
        const int size = int(bucket.size());
        auto runStart = [&bucket, size](int k) {
            while (k > 0 && k < size && bucket[size_t(k)].higher == bucket[size_t(k) - 1].higher)
                ++k;
            return k;
        };
        KZParallel::forEachSlice(size, KZParallel::slicesFor(size), [&](int begin, int end, int part) {
            fn(runStart(begin), runStart(end), part);
        });
    }

    // Vertex v's bucket into out, sorted by higher vertex, each run in face order; its size.
    int gather(int v, std::vector<Side> &out) const;
    qint32 edgeNumber(qint32 side) const
    {
        qint32 e = m_faceBase[size_t(side) >> 2];
        for (qint32 o = side & ~3; o < side; ++o)
            e += m_first[size_t(o)];
        return e;
    }
    void markFirstSides();
    void numberFaces();

    int m_vertexCount = 0;
    int m_faceCount = 0;
    const qint32 *m_counts = nullptr;
    const qint32 *m_corners = nullptr;
    const KZVertex *const *m_vertices = nullptr;
    int m_faceSlices = 1;
    int m_vertexSlices = 1;
    int m_edgeCount = 0;
    int m_listedSides = 0;
    int m_cornerSides = 0;
    std::vector<Pole> m_poles;             // sorted buckets of the vertices on many faces
    std::unique_ptr<quint8[]> m_first;     // per side name: 1 on an edge's first side
    std::unique_ptr<qint32[]> m_faceBase;  // per face: the edges whose first side is on an earlier face
};

inline void KZFaceSideGroups::build(int faceCount, const qint32 *counts, const qint32 *corners, int vertexCount,
                                    const KZVertex *const *vertices)
{
    m_vertexCount = vertexCount;
    m_faceCount = faceCount;
    m_counts = counts;
    m_corners = corners;
    m_vertices = vertices;
    m_faceSlices = KZParallel::slicesFor(m_faceCount);
    m_vertexSlices = KZParallel::slicesFor(m_vertexCount);
    markFirstSides();
    numberFaces();
}

inline int KZFaceSideGroups::gather(int v, std::vector<Side> &out) const
{
    const KZIndexList<4> &faces = m_vertices[v]->faces;
    out.clear();  // reused from vertex to vertex: no zeroing of room already there
    out.reserve(size_t(faces.size()) * 4);
    for (const qint32 f : faces) {
        const int n = qBound(0, m_counts[f], 4);
        const qint32 *c = m_corners + 4 * size_t(f);
        for (int i = 0; i < n; ++i) {
            const qint32 a = c[i];
            const qint32 b = c[(i + 1) % n];
            if (qMin(a, b) != v || qMax(a, b) >= m_vertexCount)
                continue;
            out.push_back(Side{qMax(a, b), 4 * f + i});
        }
    }
    // Stable by higher vertex: the sides came in face order. A few by insertion; the many of a
    // pole or a welded point by a merge sort, whose cost grows as k log k rather than k * k.
    Side *bucket = out.data();
    const int size = int(out.size());
    constexpr int kInsertionMost = 32;
    if (size > kInsertionMost) {
        std::stable_sort(bucket, bucket + size, [](const Side &x, const Side &y) { return x.higher < y.higher; });
        return size;
    }
    for (int k = 1; k < size; ++k) {
        const Side moving = bucket[k];
        int j = k;
        for (; j > 0 && bucket[j - 1].higher > moving.higher; --j)
            bucket[j] = bucket[j - 1];
        bucket[j] = moving;
    }
    return size;
}

inline void KZFaceSideGroups::markFirstSides()
{
    m_first.reset(new quint8[size_t(qMax(1, m_faceCount)) * 4]);
    quint8 *first = m_first.get();
    std::vector<int> corners(static_cast<size_t>(m_faceSlices), 0);
    KZParallel::forEachSlice(m_faceCount, m_faceSlices, [&](int begin, int end, int job) {
        std::memset(first + size_t(begin) * 4, 0, size_t(end - begin) * 4);
        int sum = 0;
        for (int f = begin; f < end; ++f)
            sum += qBound(0, m_counts[f], 4);
        corners[size_t(job)] = sum;
    });
    std::vector<int> listed(static_cast<size_t>(m_vertexSlices), 0);
    std::vector<int> edges(static_cast<size_t>(m_vertexSlices), 0);
    std::vector<std::vector<int>> poles(static_cast<size_t>(m_vertexSlices));
    KZParallel::forEachSlice(m_vertexCount, m_vertexSlices, [&](int begin, int end, int job) {
        std::vector<Side> bucket;
        int sides = 0;
        int made = 0;
        for (int v = begin; v < end; ++v) {
            if (isPole(v)) {
                poles[size_t(job)].push_back(v);
                continue;
            }
            const int size = gather(v, bucket);
            sides += size;
            for (int k = 0; k < size; ++k) {
                if (k == 0 || bucket[size_t(k)].higher != bucket[size_t(k) - 1].higher) {
                    first[bucket[size_t(k)].side] = 1;
                    ++made;
                }
            }
        }
        listed[size_t(job)] = sides;
        edges[size_t(job)] = made;
    });
    m_cornerSides = 0;
    for (int sum : corners)
        m_cornerSides += sum;
    m_listedSides = 0;
    m_edgeCount = 0;
    for (size_t job = 0; job < listed.size(); ++job) {
        m_listedSides += listed[job];
        m_edgeCount += edges[job];
    }
    m_poles.clear();
    for (const std::vector<int> &list : poles) {
        for (const int v : list) {
            m_poles.push_back(Pole{v, {}});
            m_listedSides += gather(v, m_poles.back().bucket);
        }
    }
    for (const Pole &pole : m_poles) {
        const std::vector<Side> &bucket = pole.bucket;
        std::vector<int> made(static_cast<size_t>(KZParallel::slicesFor(int(bucket.size()))), 0);
        forEachRunPart(bucket, [&](int begin, int end, int part) {
            for (int k = begin; k < end; ++k) {
                if (k == begin || bucket[size_t(k)].higher != bucket[size_t(k) - 1].higher) {
                    first[bucket[size_t(k)].side] = 1;
                    ++made[size_t(part)];
                }
            }
        });
        for (const int count : made)
            m_edgeCount += count;
    }
}

inline void KZFaceSideGroups::numberFaces()
{
    m_faceBase.reset(new qint32[size_t(qMax(1, m_faceCount))]);
    kzfacesides::numberFaces(m_first.get(), m_faceCount, m_faceSlices, m_faceBase.get());
}
