#include "mesh/kzmeshnormals.h"

#include "app/kzparallel.h"
#include "math/kzangles.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
// Face normals eight at a time where the processor has AVX, and face normals and the smoothing of
// the full pass sixteen at a time where it has AVX-512, chosen at run time. The AVX functions are
// built for AVX alone, without FMA, and this file is built without contraction: no multiply and
// add are fused, so every lane takes the same rounded steps as the four-wide path and the plain
// one.
// GCC 12's AVX-512 header initialises its undefined values from themselves, which its own
// warnings then report in every function that inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define KZ_NORMALS_AVX 1
#define KZ_AVX __attribute__((target("avx")))
#define KZ_AVX512 __attribute__((target("avx512f")))
#endif

namespace {

// A face of three or four corners whose corners all name vertices; others get no normals.
bool takesNormals(const KZMeshNode *mesh, const KZFace *face)
{
    if (!face || face->cornerCount < 3 || face->cornerCount > 4)
        return false;
    const int vertexCount = mesh->vertexCount();
    for (int c = 0; c < face->cornerCount; ++c) {
        const qint32 v = face->vertexIndices[c];
        if (v < 0 || v >= vertexCount || !mesh->vertexAt(v))
            return false;
    }
    return true;
}

// The corner test of the grouping: true when the face normal n (|n|^2 = nn) lies strictly within
// the limit cosine of the group's running sum. The four-vertex path below takes the same
// operations lane by lane, so that both take the same decisions to the bit.
// A limit cosine of 1 (a smooth angle of 0) joins no two faces: the cosine of two parallel normals
// passes 1 only by rounding.
inline bool withinLimit(const zvm::Vector3 &sum, const zvm::Vector3 &n, float nn, float limit)
{
    const float ss = sum.lengthSquared();
    float cosine = 0.0f;
    if (nn != 0.0f && ss != 0.0f)
        cosine = sum.dot(n) / std::sqrt(ss * nn);
    return cosine > limit && limit < 1.0f;
}

// The groups at a vertex are tried one by one up to this many; past it, by the direction of
// their sums (see DirectionCells).
constexpr size_t kScannedGroups = 16;

// The groups at one vertex filed by the direction of their sums, in cubic cells of the unit
// sphere's box: a face's normal can join only groups in the cells within the smooth angle of it
// (widened by a margin for the rounding of the cosine), so that a vertex with many groups tries a
// few instead of all. Only for limit cosines between 0 and 1: groups whose sum is zero or not
// finite then join nothing and are left out.
class DirectionCells
{
public:
    static constexpr quint64 kNone = ~quint64(0);

    DirectionCells(std::unordered_map<quint64, std::vector<qint32>> &cells, std::vector<quint64> &groupCells,
                   float limit)
        : m_cells(cells)
        , m_groupCells(groupCells)
    {
        const double angle = std::acos(double(limit)) + 0.01;
        m_radius = float(2.0 * std::sin(std::min(angle, M_PI) / 2.0)) + 1e-4f;
        m_cells.clear();
        m_groupCells.clear();
    }

    void add(qint32 group, const zvm::Vector3 &sum)
    {
        const quint64 key = keyOf(sum);
        m_groupCells.push_back(key);
        if (key != kNone)
            m_cells[key].push_back(group);
    }

    void move(qint32 group, const zvm::Vector3 &sum)
    {
        const quint64 key = keyOf(sum);
        quint64 &was = m_groupCells[size_t(group)];
        if (key == was)
            return;
        if (was != kNone) {
            std::vector<qint32> &list = m_cells[was];
            list.erase(std::find(list.begin(), list.end(), group));
        }
        was = key;
        if (key != kNone)
            m_cells[key].push_back(group);
    }

    // The groups a normal within the limit may join, in group order; none for a zero or
    // non-finite normal.
    void candidates(const zvm::Vector3 &n, std::vector<qint32> &out) const
    {
        out.clear();
        const float nn = n.lengthSquared();
        if (!(nn > 0.0f) || !std::isfinite(nn))
            return;
        const float inverse = 1.0f / std::sqrt(nn);
        const float p[3] = {n.x * inverse, n.y * inverse, n.z * inverse};
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = cellOf(p[a] - m_radius);
            hi[a] = cellOf(p[a] + m_radius);
        }
        for (int x = lo[0]; x <= hi[0]; ++x)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int z = lo[2]; z <= hi[2]; ++z) {
                    const auto it = m_cells.find(pack(x, y, z));
                    if (it != m_cells.end())
                        out.insert(out.end(), it->second.begin(), it->second.end());
                }
        std::sort(out.begin(), out.end());
    }

private:
    int cellOf(float c) const { return qBound(-1000, int(std::floor(c / m_radius)), 1000); }
    static quint64 pack(int x, int y, int z)
    {
        return quint64(x + 2048) | (quint64(y + 2048) << 12) | (quint64(z + 2048) << 24);
    }
    quint64 keyOf(const zvm::Vector3 &sum) const
    {
        const float ss = sum.lengthSquared();
        if (!(ss > 0.0f) || !std::isfinite(ss))
            return kNone;
        const float inverse = 1.0f / std::sqrt(ss);
        return pack(cellOf(sum.x * inverse), cellOf(sum.y * inverse), cellOf(sum.z * inverse));
    }

    std::unordered_map<quint64, std::vector<qint32>> &m_cells;
    std::vector<quint64> &m_groupCells;
    float m_radius = 2.0f;  // the cells' side: the chord of the widened angle
};

float smoothLimit(const KZMeshNode *mesh)
{
    return std::cos(mesh->smoothAngle() * (1.0f / 180.0f) * kzangles::kPiF);
}

// Corner c's record: remember the automatic normal (where the record keeps one), then apply a
// fixed or rotated normal.
void applyCornerRecord(const KZMeshNode *mesh, KZFace *face, KZFaceNormalData *record, int c)
{
    const zvm::Vector3 automatic = face->normals[c];
    const zvm::Quaternion &value = record->passCorner(c, automatic);
    switch (record->cornerMode[c]) {
    case KZFaceNormalData::Fixed:
        face->normals[c] = zvm::Vector3(value.x, value.y, value.z);
        break;
    case KZFaceNormalData::Rotated: {
        zvm::Vector3 axis(value.x, value.y, value.z);
        axis.mul(mesh->rotation);
        const float length = axis.length();
        // A zero axis names no rotation: the automatic normal stays.
        if (length > 0.0f) {
            axis /= length;
            const float half = value.w * 0.5f;
            const float s = std::sin(half);
            const zvm::Quaternion q(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
            face->normals[c] = automatic * q;
        }
        break;
    }
    default:
        break;
    }
}

bool sameBits(const void *a, const void *b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// The slices of a pass (KZParallel::forEachSlice): one below two slices' worth of elements.
// Jobs must write disjoint data.
const int kSliceSize = 4096;

int sliceCount(int count)
{
    return count < 2 * kSliceSize ? 1 : qMin((count + kSliceSize - 1) / kSliceSize,
                                           4 * KZParallel::maxThreads());
}

// The corners of the faces that take normals, compactly: corner 0's vertex, and corners 1 to 3
// as signed 16-bit offsets from it; a face whose offsets do not fit has its corners read from
// its record.
struct MeshNormalsCorners
{
    static constexpr qint16 kFar = std::numeric_limits<qint16>::min();  // first offset: see the record
    static constexpr qint16 kNone = std::numeric_limits<qint16>::min();  // third offset: a triangle

    KZFace *const *faces;
    const qint32 *first;    // per face slot; -1 for a face that takes no normals
    const qint16 *offsets;  // three per face slot

    // The corner count of face f (0 when it takes no normals, else 3 or 4) and its corner
    // vertices in out.
    int read(qint32 f, qint32 out[4]) const
    {
        const qint32 a = first[f];
        if (a < 0)
            return 0;
        const qint16 *d = offsets + 3 * f;
        if (d[0] == kFar) {
            const KZFace *face = faces[f];
            std::copy(face->vertexIndices, face->vertexIndices + 4, out);
            return face->cornerCount;
        }
        out[0] = a;
        out[1] = a + d[0];
        out[2] = a + d[1];
        out[3] = a + d[2];
        return d[2] == kNone ? 3 : 4;
    }
    void prefetch(qint32 f) const
    {
        __builtin_prefetch(&first[f]);
        __builtin_prefetch(&offsets[3 * f]);
    }
    // True when corner k of face f takes normals and is vertex v.
    bool isCorner(qint32 f, int k, qint32 v) const
    {
        qint32 c[4];
        return read(f, c) > k && c[k] == v;
    }
};

// For a list of faces far apart (a move's): the corners of the face 16 places after i, and the
// positions and normal of the one 8 places after, are fetched early.
inline void prefetchListed(const qint32 *list, int i, int end, const MeshNormalsCorners &corners,
                           const zvm::Vector3 *p, const zvm::Vector3 *normals)
{
    if (!list)
        return;
    if (i + 16 < end)
        corners.prefetch(list[i + 16]);
    if (i + 8 < end) {
        const qint32 f = list[i + 8];
        qint32 c[4];
        const int count = corners.read(f, c);
        for (int k = 0; k < count; ++k)
            __builtin_prefetch(&p[c[k]]);
        __builtin_prefetch(&normals[f], 1);
    }
}

// The corners (face x 4 + corner) of vertex v that take normals, in face and corner order, read
// from the vertex's face list: the first room of them go to out, and their number is returned.
int vertexCorners(const KZVertex *vertex, qint32 v, int faceCount, const MeshNormalsCorners &corners,
                  qint32 *out, int room)
{
    if (!vertex)
        return 0;
    const int n = vertex->faces.size();
    const qint32 *listed = vertex->faces.constData();
    // Lists are short and nearly always in face order already.
    qint32 local[16];
    std::vector<qint32> spill;
    qint32 *sorted = local;
    if (n > 16) {
        spill.assign(listed, listed + n);
        sorted = spill.data();
        std::sort(sorted, sorted + n);
    } else {
        for (int i = 0; i < n; ++i) {
            const qint32 f = listed[i];
            int j = i;
            for (; j > 0 && sorted[j - 1] > f; --j)
                sorted[j] = sorted[j - 1];
            sorted[j] = f;
        }
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const qint32 f = sorted[i];
        if (f < 0 || f >= faceCount || (i > 0 && sorted[i - 1] == f))
            continue;
        qint32 c[4];
        const int m = corners.read(f, c);
        for (int k = 0; k < m; ++k) {
            if (c[k] != v)
                continue;
            if (count < room)
                out[count] = 4 * f + k;
            ++count;
        }
    }
    return count;
}

// The corner code of a vertex whose corners are worked out from its face list each time.
constexpr quint16 kSlowCorners = 0xffff;

// The corners of the mesh's vertices, in face and corner order: from each vertex's face list and
// its corner code, or worked out from the list where the code says so.
struct MeshNormalsRings
{
    MeshNormalsCorners corners;
    KZVertex *const *vertices;
    const quint16 *codes;
    int faceCount;

    // The first room corners of vertex v go to out; returns their number.
    int read(qint32 v, qint32 *out, int room) const
    {
        const KZVertex *vertex = vertices[v];
        if (!vertex)
            return 0;
        const quint16 code = codes[v];
        if (code == kSlowCorners)
            return vertexCorners(vertex, v, faceCount, corners, out, room);
        const int n = vertex->faces.size();
        const qint32 *listed = vertex->faces.constData();
        const int m = qMin(n, room);
        for (int i = 0; i < m; ++i) {
            const int k = (code >> (2 * i)) & 3;
            Q_ASSERT(corners.isCorner(listed[i], k, v));
            out[i] = 4 * listed[i] + k;
        }
        return n;
    }
    // Appends every corner of vertex v to out; returns their number.
    int append(qint32 v, std::vector<qint32> &out) const
    {
        const size_t at = out.size();
        out.resize(at + 16);
        const int n = read(v, out.data() + at, 16);
        out.resize(at + size_t(n));
        if (n > 16)
            read(v, out.data() + at, n);
        return n;
    }
};

// The corner lists of up to sixteen vertices side by side, for the four- and sixteen-wide
// passes: vertex j's corners are ring[start[j] .. start[j + 1]). A vertex with more than
// kCorners corners gets kCorners + 1 entries of no meaning, which those passes leave alone.
struct LaneRings
{
    static constexpr int kCorners = 12;
    alignas(64) qint32 start[32];
    qint32 ring[16 * (kCorners + 1)];

    // read(v, out, room) writes the first room corners of vertex v and returns their number.
    template<typename Read>
    void build(const qint32 *vertices, int count, Read read)
    {
        int at = 0;
        for (int j = 0; j < count; ++j) {
            start[j] = at;
            const qint32 v = vertices[j];
            if (v >= 0)
                at += qMin(read(v, ring + at, kCorners), kCorners + 1);
        }
        for (int j = count; j < 32; ++j)
            start[j] = at;
    }
};

#if defined(__SSE2__)
// Four vectors of three floats side by side: x, y and z of four elements.
struct Vec4x3
{
    __m128 x, y, z;
};

// Loads positions p[i[0..3]] (each read as four floats: the array has one element of room
// beyond the last index) and turns them into x, y and z lanes.
inline Vec4x3 gather(const zvm::Vector3 *p, qint32 i0, qint32 i1, qint32 i2, qint32 i3)
{
    __m128 r0 = _mm_loadu_ps(&p[i0].x);
    __m128 r1 = _mm_loadu_ps(&p[i1].x);
    __m128 r2 = _mm_loadu_ps(&p[i2].x);
    __m128 r3 = _mm_loadu_ps(&p[i3].x);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {r0, r1, r2};
}

// The same from four pointers to three floats each (and one float of room beyond).
inline Vec4x3 gather(const float *p0, const float *p1, const float *p2, const float *p3)
{
    __m128 r0 = _mm_loadu_ps(p0);
    __m128 r1 = _mm_loadu_ps(p1);
    __m128 r2 = _mm_loadu_ps(p2);
    __m128 r3 = _mm_loadu_ps(p3);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {r0, r1, r2};
}

inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 dot4(const Vec4x3 &a, const Vec4x3 &b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// triangleNormal of four triangles at once, operation for operation: the cross product of
// (b - c) and (a - b), divided by its length where that length is positive.
inline Vec4x3 triangleNormal4(const Vec4x3 &a, const Vec4x3 &b, const Vec4x3 &c)
{
    const Vec4x3 u{_mm_sub_ps(b.x, c.x), _mm_sub_ps(b.y, c.y), _mm_sub_ps(b.z, c.z)};
    const Vec4x3 w{_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
    const Vec4x3 v{_mm_sub_ps(_mm_mul_ps(u.y, w.z), _mm_mul_ps(u.z, w.y)),
                   _mm_sub_ps(_mm_mul_ps(u.z, w.x), _mm_mul_ps(u.x, w.z)),
                   _mm_sub_ps(_mm_mul_ps(u.x, w.y), _mm_mul_ps(u.y, w.x))};
    const __m128 length = _mm_sqrt_ps(dot4(v, v));
    const __m128 positive = _mm_cmpgt_ps(length, _mm_setzero_ps());
    auto pick = [&](__m128 value) {
        return _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(value, length)),
                         _mm_andnot_ps(positive, value));
    };
    return {pick(v.x), pick(v.y), pick(v.z)};
}

// quadNormal of four quads at once: the sum of the better-agreeing triangle pair, normalised
// (zero where its length is not positive).
inline Vec4x3 quadNormal4(const Vec4x3 &a, const Vec4x3 &b, const Vec4x3 &c, const Vec4x3 &d)
{
    const Vec4x3 m1 = triangleNormal4(a, b, c);
    const Vec4x3 m2 = triangleNormal4(a, c, d);
    const Vec4x3 m3 = triangleNormal4(b, c, d);
    const Vec4x3 m4 = triangleNormal4(b, d, a);
    const __m128 first = _mm_cmpgt_ps(dot4(m1, m2), dot4(m3, m4));
    auto pick = [&](__m128 p, __m128 q) { return _mm_or_ps(_mm_and_ps(first, p), _mm_andnot_ps(first, q)); };
    const Vec4x3 s{pick(_mm_add_ps(m1.x, m2.x), _mm_add_ps(m3.x, m4.x)),
                   pick(_mm_add_ps(m1.y, m2.y), _mm_add_ps(m3.y, m4.y)),
                   pick(_mm_add_ps(m1.z, m2.z), _mm_add_ps(m3.z, m4.z))};
    const __m128 length = _mm_sqrt_ps(dot4(s, s));
    const __m128 positive = _mm_cmpgt_ps(length, _mm_setzero_ps());
    return {_mm_and_ps(positive, _mm_div_ps(s.x, length)), _mm_and_ps(positive, _mm_div_ps(s.y, length)),
            _mm_and_ps(positive, _mm_div_ps(s.z, length))};
}

// Writes lane k of the three lanes to out[k] (twelve bytes each, nothing beyond).
inline void scatter(const Vec4x3 &v, zvm::Vector3 *out0, zvm::Vector3 *out1, zvm::Vector3 *out2,
                    zvm::Vector3 *out3)
{
    __m128 r0 = v.x, r1 = v.y, r2 = v.z, r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    zvm::Vector3 *outs[4] = {out0, out1, out2, out3};
    const __m128 rows[4] = {r0, r1, r2, r3};
    for (int k = 0; k < 4; ++k) {
        _mm_storel_pi(reinterpret_cast<__m64 *>(&outs[k]->x), rows[k]);
        _mm_store_ss(&outs[k]->z, _mm_movehl_ps(rows[k], rows[k]));
    }
}
#endif

#if defined(KZ_NORMALS_AVX)
struct Vec8x3
{
    __m256 x, y, z;
};

// Loads positions p[i[0..7]] (four floats each, as gather does) into x, y and z lanes.
KZ_AVX inline Vec8x3 gather8(const zvm::Vector3 *p, const qint32 i[8])
{
#define KZ_PAIR(j)                                                                                 \
    _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&p[i[j]].x)), _mm_loadu_ps(&p[i[j + 4]].x), 1)
    const __m256 r0 = KZ_PAIR(0), r1 = KZ_PAIR(1), r2 = KZ_PAIR(2), r3 = KZ_PAIR(3);
#undef KZ_PAIR
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    return {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
            _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0))};
}

KZ_AVX inline __m256 select8(__m256 mask, __m256 a, __m256 b)
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

KZ_AVX inline __m256 dot8(const Vec8x3 &a, const Vec8x3 &b)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a.x, b.x), _mm256_mul_ps(a.y, b.y)),
                         _mm256_mul_ps(a.z, b.z));
}

// triangleNormal4, eight lanes wide.
KZ_AVX inline Vec8x3 triangleNormal8(const Vec8x3 &a, const Vec8x3 &b, const Vec8x3 &c)
{
    const Vec8x3 u{_mm256_sub_ps(b.x, c.x), _mm256_sub_ps(b.y, c.y), _mm256_sub_ps(b.z, c.z)};
    const Vec8x3 w{_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)};
    const Vec8x3 v{_mm256_sub_ps(_mm256_mul_ps(u.y, w.z), _mm256_mul_ps(u.z, w.y)),
                   _mm256_sub_ps(_mm256_mul_ps(u.z, w.x), _mm256_mul_ps(u.x, w.z)),
                   _mm256_sub_ps(_mm256_mul_ps(u.x, w.y), _mm256_mul_ps(u.y, w.x))};
    const __m256 length = _mm256_sqrt_ps(dot8(v, v));
    const __m256 positive = _mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_GT_OQ);
    return {select8(positive, _mm256_div_ps(v.x, length), v.x),
            select8(positive, _mm256_div_ps(v.y, length), v.y),
            select8(positive, _mm256_div_ps(v.z, length), v.z)};
}

// quadNormal4, eight lanes wide.
KZ_AVX inline Vec8x3 quadNormal8(const Vec8x3 &a, const Vec8x3 &b, const Vec8x3 &c, const Vec8x3 &d)
{
    const Vec8x3 m1 = triangleNormal8(a, b, c);
    const Vec8x3 m2 = triangleNormal8(a, c, d);
    const Vec8x3 m3 = triangleNormal8(b, c, d);
    const Vec8x3 m4 = triangleNormal8(b, d, a);
    const __m256 first = _mm256_cmp_ps(dot8(m1, m2), dot8(m3, m4), _CMP_GT_OQ);
    const Vec8x3 s{select8(first, _mm256_add_ps(m1.x, m2.x), _mm256_add_ps(m3.x, m4.x)),
                   select8(first, _mm256_add_ps(m1.y, m2.y), _mm256_add_ps(m3.y, m4.y)),
                   select8(first, _mm256_add_ps(m1.z, m2.z), _mm256_add_ps(m3.z, m4.z))};
    const __m256 length = _mm256_sqrt_ps(dot8(s, s));
    const __m256 positive = _mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_GT_OQ);
    return {_mm256_and_ps(positive, _mm256_div_ps(s.x, length)),
            _mm256_and_ps(positive, _mm256_div_ps(s.y, length)),
            _mm256_and_ps(positive, _mm256_div_ps(s.z, length))};
}

// The normals of eight quads at once.
KZ_AVX void quadNormalsAvx(const qint32 at[4][8], const zvm::Vector3 *p, zvm::Vector3 *normals,
                           const qint32 pending[8])
{
    const Vec8x3 n = quadNormal8(gather8(p, at[0]), gather8(p, at[1]), gather8(p, at[2]),
                                 gather8(p, at[3]));
    const Vec4x3 low{_mm256_castps256_ps128(n.x), _mm256_castps256_ps128(n.y),
                     _mm256_castps256_ps128(n.z)};
    const Vec4x3 high{_mm256_extractf128_ps(n.x, 1), _mm256_extractf128_ps(n.y, 1),
                      _mm256_extractf128_ps(n.z, 1)};
    scatter(low, &normals[pending[0]], &normals[pending[1]], &normals[pending[2]],
            &normals[pending[3]]);
    scatter(high, &normals[pending[4]], &normals[pending[5]], &normals[pending[6]],
            &normals[pending[7]]);
}

// x, y and z of sixteen elements side by side.
struct Vec16x3
{
    __m512 x, y, z;
};

// Where a block of sixteen three-float elements takes its floats from: float e of output vector
// o is element (16 o + e) / 3, component (16 o + e) % 3. xy[o] picks the x and y floats from x
// and y (indices 16 and up name the second source), z[o] then puts in the z floats.
struct InterleaveTable
{
    alignas(64) qint32 xy[3][16];
    alignas(64) qint32 z[3][16];
    constexpr InterleaveTable() : xy{}, z{}
    {
        for (int o = 0; o < 3; ++o) {
            for (int e = 0; e < 16; ++e) {
                const int element = (16 * o + e) / 3;
                const int component = (16 * o + e) % 3;
                xy[o][e] = component == 0 ? element : component == 1 ? 16 + element : 0;
                z[o][e] = component == 2 ? 16 + element : e;
            }
        }
    }
};
constexpr InterleaveTable kInterleave;

// Stores the sixteen elements to out[0 .. 16), twelve bytes each.
KZ_AVX512 inline void store16(const Vec16x3 &v, zvm::Vector3 *out)
{
    float *f = &out[0].x;
    for (int o = 0; o < 3; ++o) {
        const __m512 xy = _mm512_permutex2var_ps(v.x, _mm512_load_si512(kInterleave.xy[o]), v.y);
        _mm512_storeu_ps(f + 16 * o, _mm512_permutex2var_ps(xy, _mm512_load_si512(kInterleave.z[o]), v.z));
    }
}

// Loads elements p[i[0..15]] (four floats each, as gather does) into x, y and z lanes. Element
// loads and shuffles: on the processors at hand they beat the gather instructions by far.
KZ_AVX512 inline Vec16x3 load16(const zvm::Vector3 *p, const qint32 i[16])
{
    // Row k holds elements k, k + 4, k + 8 and k + 12, one in each 128-bit lane.
    __m512 r[4];
    for (int k = 0; k < 4; ++k) {
        __m512 row = _mm512_castps128_ps512(_mm_loadu_ps(&p[i[k]].x));
        row = _mm512_insertf32x4(row, _mm_loadu_ps(&p[i[k + 4]].x), 1);
        row = _mm512_insertf32x4(row, _mm_loadu_ps(&p[i[k + 8]].x), 2);
        r[k] = _mm512_insertf32x4(row, _mm_loadu_ps(&p[i[k + 12]].x), 3);
    }
    // A 4 x 4 transpose within each 128-bit lane puts element e in lane e.
    const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]);
    const __m512 t1 = _mm512_unpackhi_ps(r[0], r[1]);
    const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]);
    const __m512 t3 = _mm512_unpackhi_ps(r[2], r[3]);
    return {_mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
            _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0))};
}

KZ_AVX512 inline __m512 dot16(const Vec16x3 &a, const Vec16x3 &b)
{
    return _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(a.x, b.x), _mm512_mul_ps(a.y, b.y)),
                         _mm512_mul_ps(a.z, b.z));
}

// triangleNormal4, sixteen lanes wide.
KZ_AVX512 inline Vec16x3 triangleNormal16(const Vec16x3 &a, const Vec16x3 &b, const Vec16x3 &c)
{
    const Vec16x3 u{_mm512_sub_ps(b.x, c.x), _mm512_sub_ps(b.y, c.y), _mm512_sub_ps(b.z, c.z)};
    const Vec16x3 w{_mm512_sub_ps(a.x, b.x), _mm512_sub_ps(a.y, b.y), _mm512_sub_ps(a.z, b.z)};
    const Vec16x3 v{_mm512_sub_ps(_mm512_mul_ps(u.y, w.z), _mm512_mul_ps(u.z, w.y)),
                    _mm512_sub_ps(_mm512_mul_ps(u.z, w.x), _mm512_mul_ps(u.x, w.z)),
                    _mm512_sub_ps(_mm512_mul_ps(u.x, w.y), _mm512_mul_ps(u.y, w.x))};
    const __m512 length = _mm512_sqrt_ps(dot16(v, v));
    const __mmask16 positive = _mm512_cmp_ps_mask(length, _mm512_setzero_ps(), _CMP_GT_OQ);
    return {_mm512_mask_div_ps(v.x, positive, v.x, length), _mm512_mask_div_ps(v.y, positive, v.y, length),
            _mm512_mask_div_ps(v.z, positive, v.z, length)};
}

// quadNormal4, sixteen lanes wide.
KZ_AVX512 inline Vec16x3 quadNormal16(const Vec16x3 &a, const Vec16x3 &b, const Vec16x3 &c, const Vec16x3 &d)
{
    const Vec16x3 m1 = triangleNormal16(a, b, c);
    const Vec16x3 m2 = triangleNormal16(a, c, d);
    const Vec16x3 m3 = triangleNormal16(b, c, d);
    const Vec16x3 m4 = triangleNormal16(b, d, a);
    const __mmask16 first = _mm512_cmp_ps_mask(dot16(m1, m2), dot16(m3, m4), _CMP_GT_OQ);
    const Vec16x3 s{_mm512_mask_blend_ps(first, _mm512_add_ps(m3.x, m4.x), _mm512_add_ps(m1.x, m2.x)),
                    _mm512_mask_blend_ps(first, _mm512_add_ps(m3.y, m4.y), _mm512_add_ps(m1.y, m2.y)),
                    _mm512_mask_blend_ps(first, _mm512_add_ps(m3.z, m4.z), _mm512_add_ps(m1.z, m2.z))};
    const __m512 length = _mm512_sqrt_ps(dot16(s, s));
    const __mmask16 positive = _mm512_cmp_ps_mask(length, _mm512_setzero_ps(), _CMP_GT_OQ);
    return {_mm512_maskz_div_ps(positive, s.x, length), _mm512_maskz_div_ps(positive, s.y, length),
            _mm512_maskz_div_ps(positive, s.z, length)};
}

// The normals of sixteen quads at once; a run of sixteen consecutive faces is stored in one go.
KZ_AVX512 void quadNormalsAvx512(const qint32 at[4][16], const zvm::Vector3 *p, zvm::Vector3 *normals,
                                 const qint32 pending[16])
{
    const Vec16x3 n = quadNormal16(load16(p, at[0]), load16(p, at[1]), load16(p, at[2]), load16(p, at[3]));
    // A move's list of faces is in no order: a run is consecutive only where every face is.
    const __m512i steps = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i run = _mm512_add_epi32(_mm512_set1_epi32(pending[0]), steps);
    if (_mm512_cmpeq_epi32_mask(_mm512_loadu_si512(pending), run) == 0xffff) {
        store16(n, &normals[pending[0]]);
        return;
    }
    zvm::Vector3 out[16];
    store16(n, out);
    for (int j = 0; j < 16; ++j)
        normals[pending[j]] = out[j];
}

// The face normal of corner i of each of sixteen rings (a ring past its end: its last corner).
KZ_AVX512 inline Vec16x3 ringNormal16(const zvm::Vector3 *faceNormals, const qint32 *const rings[16],
                                      const int last[16], int i)
{
    qint32 faces[16];
    for (int j = 0; j < 16; ++j)
        faces[j] = rings[j][qMin(i, last[j])] >> 2;
    return load16(faceNormals, faces);
}

// smoothFour for sixteen consecutive vertices of the full pass without tag (vertex j's corners
// ring[start[j] .. start[j + 1])), with the same operations lane by lane: where every face at a
// vertex joins the first group (and it has 1 to 12 corners), its normal goes to vertexNormals[j]
// and smooth[j] becomes 1; elsewhere smooth[j] becomes 0 (vertexNormals[j] then holds a value
// nobody reads). Returns the first as a mask.
KZ_AVX512 int smoothSixteen(const qint32 *start, const qint32 *ring, const zvm::Vector3 *faceNormals,
                            float limitValue, zvm::Vector3 *vertexNormals, quint8 *smooth)
{
    const __m512i first = _mm512_loadu_si512(start);
    const __m512i count = _mm512_sub_epi32(_mm512_loadu_si512(start + 1), first);
    __mmask16 lanes = _mm512_cmp_epi32_mask(count, _mm512_set1_epi32(1), _MM_CMPINT_NLT)
                      & _mm512_cmp_epi32_mask(count, _mm512_set1_epi32(12), _MM_CMPINT_LE);
    // A limit cosine of 1 joins no two faces (withinLimit).
    if (!(limitValue < 1.0f))
        lanes &= _mm512_cmp_epi32_mask(count, _mm512_set1_epi32(1), _MM_CMPINT_EQ);
    if (lanes) {
        const int most = _mm512_mask_reduce_max_epi32(lanes, count);
        alignas(64) qint32 firstAt[16];
        alignas(64) qint32 countAt[16];
        _mm512_store_si512(firstAt, first);
        _mm512_store_si512(countAt, count);
        // A lane outside lanes reads face 0 of a one-corner ring; a lane past its end rereads
        // its last corner. Both are masked out of the test and the sums.
        static const qint32 kNoRing[1] = {0};
        const qint32 *rings[16];
        int last[16];
        for (int j = 0; j < 16; ++j) {
            const bool in = lanes & (1 << j);
            rings[j] = in ? ring + firstAt[j] : kNoRing;
            last[j] = in ? countAt[j] - 1 : 0;
        }
        const __m512 zero = _mm512_setzero_ps();
        const __m512 limit = _mm512_set1_ps(limitValue);
        Vec16x3 sum = ringNormal16(faceNormals, rings, last, 0);
        __mmask16 failed = 0;
        for (int i = 1; i < most; ++i) {
            const __mmask16 active =
                lanes & _mm512_cmp_epi32_mask(count, _mm512_set1_epi32(i), _MM_CMPINT_NLE);
            const Vec16x3 n = ringNormal16(faceNormals, rings, last, i);
            const __m512 nn = dot16(n, n);
            const __m512 ss = dot16(sum, sum);
            const __mmask16 valid =
                _mm512_cmp_ps_mask(nn, zero, _CMP_NEQ_UQ) & _mm512_cmp_ps_mask(ss, zero, _CMP_NEQ_UQ);
            const __m512 cosine =
                _mm512_maskz_div_ps(valid, dot16(sum, n), _mm512_sqrt_ps(_mm512_mul_ps(ss, nn)));
            failed |= active & ~_mm512_cmp_ps_mask(cosine, limit, _CMP_GT_OQ);
            sum = {_mm512_mask_add_ps(sum.x, active, sum.x, n.x),
                   _mm512_mask_add_ps(sum.y, active, sum.y, n.y),
                   _mm512_mask_add_ps(sum.z, active, sum.z, n.z)};
        }
        lanes &= ~failed;
        // A group of more than one face is normalised (zero where its length is not positive).
        const __m512 length = _mm512_sqrt_ps(dot16(sum, sum));
        const __mmask16 positive = _mm512_cmp_ps_mask(length, zero, _CMP_GT_OQ);
        const __mmask16 several = _mm512_cmp_epi32_mask(count, _mm512_set1_epi32(1), _MM_CMPINT_NLE);
        store16({_mm512_mask_mov_ps(sum.x, several, _mm512_maskz_div_ps(positive, sum.x, length)),
                 _mm512_mask_mov_ps(sum.y, several, _mm512_maskz_div_ps(positive, sum.y, length)),
                 _mm512_mask_mov_ps(sum.z, several, _mm512_maskz_div_ps(positive, sum.z, length))},
                vertexNormals);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(smooth),
                     _mm512_cvtepi32_epi8(_mm512_maskz_set1_epi32(lanes, 1)));
    return lanes;
}

bool haveAvx512()
{
    static const bool have = __builtin_cpu_supports("avx512f");
    return have;
}

bool haveAvx()
{
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}
#endif

bool s_wideAllowed = true;

} // namespace

void KZMeshNormals::computeSmooth(KZMeshNode *mesh, bool moves)
{
    if (moves && computeMoves(mesh, nullptr))
        return;
    computeFull(mesh, nullptr);
}

void KZMeshNormals::computeFromTag(KZMeshNode *mesh, KZTagNormal *tag, bool moves)
{
    if (!tag || tag->faceRecordCount() == 0) {
        computeSmooth(mesh, moves);
        return;
    }
    if (moves && computeMoves(mesh, tag))
        return;
    computeFull(mesh, tag);
}

void KZMeshNormals::setWideAllowed(bool allowed)
{
    s_wideAllowed = allowed;
}

void KZMeshNormals::forgetMoves()
{
    m_moves.valid = false;
    m_moves.mesh = nullptr;
    m_moves.tag = nullptr;
}

void KZMeshNormals::keepTopology(quint32 before, quint32 after)
{
    if (m_topology.mesh && m_topology.stamp == before)
        m_topology.stamp = after;
}

bool KZMeshNormals::topologyCurrent(const KZMeshNode *mesh) const
{
    const Topology &t = m_topology;
    return t.mesh == mesh && t.stamp == mesh->topologyStamp() && t.vertexCount == mesh->vertexCount()
           && t.faceCount == mesh->faceCount();
}

void KZMeshNormals::buildTopology(KZMeshNode *mesh)
{
    Topology &t = m_topology;
    const int vertexCount = mesh->vertexCount();
    const int faceCount = mesh->faceCount();
    t.mesh = mesh;
    t.stamp = mesh->topologyStamp();
    t.vertexCount = vertexCount;
    t.faceCount = faceCount;

    // Corner vertices per face, in parallel slices (each face written by one job).
    t.first.resize(size_t(faceCount));
    t.offsets.resize(size_t(faceCount) * 3);
    qint32 *first = t.first.data();
    qint16 *offsets = t.offsets.data();
    KZParallel::forEachSlice(faceCount, sliceCount(faceCount), [&](int begin, int end, int) {
        for (int f = begin; f < end; ++f) {
            const KZFace *face = mesh->faceAt(f);
            qint16 *d = offsets + 3 * f;
            if (!takesNormals(mesh, face)) {
                first[f] = -1;
                std::fill(d, d + 3, qint16(0));
                continue;
            }
            const qint32 *v = face->vertexIndices;
            const int count = face->cornerCount;
            bool fits = true;
            for (int c = 1; c < count; ++c) {
                const qint32 offset = v[c] - v[0];
                fits = fits && offset > MeshNormalsCorners::kFar
                       && offset <= std::numeric_limits<qint16>::max();
            }
            first[f] = v[0];
            if (!fits) {
                d[0] = MeshNormalsCorners::kFar;
                d[1] = d[2] = 0;
                continue;
            }
            for (int c = 1; c < 4; ++c)
                d[c - 1] = c < count ? qint16(v[c] - v[0]) : MeshNormalsCorners::kNone;
        }
    });
    const MeshNormalsCorners corners{mesh->faces().constData(), t.first.data(), t.offsets.data()};

    // Corner codes: the faces in face order give each vertex's corners in that order (counted in
    // seen, up to a value that means more than seven); a vertex keeps its code where its face list
    // names those faces in that order, one corner each.
    t.cornerCodes.assign(size_t(vertexCount), 0);
    quint16 *codes = t.cornerCodes.data();
    std::unique_ptr<quint8[]> seen(new quint8[size_t(vertexCount) + 1]());
    t.cornerTotal = 0;
    for (int f = 0; f < faceCount; ++f) {
        qint32 c[4];
        const int count = corners.read(f, c);
        t.cornerTotal += count;
        for (int k = 0; k < count; ++k) {
            const qint32 v = c[k];
            const int n = seen[size_t(v)];
            if (n < 7)
                codes[v] = quint16(codes[v] | (k << (2 * n)));
            if (n < 8)
                seen[size_t(v)] = quint8(n + 1);
        }
    }
    KZVertex *const *vertices = mesh->vertices().constData();
    KZParallel::forEachSlice(vertexCount, sliceCount(vertexCount), [&](int begin, int end, int) {
        for (int v = begin; v < end; ++v) {
            const KZVertex *vertex = vertices[v];
            const int n = vertex ? vertex->faces.size() : 0;
            bool fits = n == seen[size_t(v)] && n <= 7;
            const qint32 *listed = n > 0 ? vertex->faces.constData() : nullptr;
            for (int i = 0; fits && i < n; ++i) {
                const qint32 f = listed[i];
                const int k = (codes[v] >> (2 * i)) & 3;
                fits = f >= 0 && f < faceCount && (i == 0 || listed[i - 1] < f)
                       && corners.isCorner(f, k, v);
            }
            if (!fits)
                codes[v] = kSlowCorners;
        }
    });
}

void KZMeshNormals::readVertices(const KZMeshNode *mesh)
{
    const int vertexCount = mesh->vertexCount();
    // One element of room: the four-wide loads read a float beyond the last position.
    m_positions.resize(size_t(vertexCount) + 1);
    zvm::Vector3 *positions = m_positions.data();
    KZVertex *const *vertices = mesh->vertices().constData();
    const int slices = sliceCount(vertexCount);
    Q_ASSERT(m_cornersAt && m_corners && m_cornerCounts);
    // The corners come from the face list beside the position in the vertex record, so the
    // regrouping reads them compactly instead of every record again. Each slice fills its share
    // of the block, in proportion to its vertices.
    const Topology &t = m_topology;
    const MeshNormalsRings rings{{mesh->faces().constData(), t.first.data(), t.offsets.data()},
                                 vertices, t.cornerCodes.data(), t.faceCount};
    const qint64 room = m_cornerRoom;
    KZParallel::forEachSlice(vertexCount, slices, [&](int begin, int end, int) {
        qint64 at = room * begin / qMax(1, vertexCount);
        const qint64 limit = room * end / qMax(1, vertexCount);
        for (int v = begin; v < end; ++v) {
            positions[v] = vertices[v] ? vertices[v]->position : zvm::Vector3();
            const int fits = int(qMin<qint64>(limit - at, kNotGathered - 1));
            const int n = rings.read(v, m_corners + at, fits);
            if (n > fits) {
                m_cornerCounts[v] = kNotGathered;
                continue;
            }
            m_cornersAt[v] = qint32(at);
            m_cornerCounts[v] = quint8(n);
            at += n;
        }
    });
}

namespace {

// The face normals of a slice of faces (of the list, when given): triangles one by one, quads
// width at a time through quads(pending, corners) with corner k of pending quad j in
// corners[k][j], the last few quads one by one.
template<int Width, typename Quads>
void faceNormalsSlice(const MeshNormalsCorners &corners, const zvm::Vector3 *p, zvm::Vector3 *normals,
                      const qint32 *list, int begin, int end, Quads quads)
{
    qint32 pending[Width];
    qint32 at[4][Width];
    int pendingCount = 0;
    for (int i = begin; i < end; ++i) {
        prefetchListed(list, i, end, corners, p, normals);
        const qint32 f = list ? list[i] : i;
        qint32 c[4];
        const int count = corners.read(f, c);
        if (count == 0)
            continue;
        if (count == 3) {
            triangleNormal(normals[f], p[c[0]], p[c[1]], p[c[2]]);
            continue;
        }
        for (int k = 0; k < 4; ++k)
            at[k][pendingCount] = c[k];
        pending[pendingCount++] = f;
        if (pendingCount < Width)
            continue;
        pendingCount = 0;
        quads(pending, at);
    }
    for (int j = 0; j < pendingCount; ++j)
        quadNormal(normals[pending[j]], p[at[0][j]], p[at[1][j]], p[at[2][j]], p[at[3][j]]);
}

} // namespace

void KZMeshNormals::computeFaceNormals(KZMeshNode *mesh, const qint32 *list, int count)
{
    const Topology &t = m_topology;
    const MeshNormalsCorners corners{mesh->faces().constData(), t.first.data(), t.offsets.data()};
    const zvm::Vector3 *p = m_positions.data();
    zvm::Vector3 *normals = m_faceNormals;
#if defined(KZ_NORMALS_AVX)
    if (s_wideAllowed && haveAvx512()) {
        KZParallel::forEachSlice(count, sliceCount(count), [&](int begin, int end, int) {
            faceNormalsSlice<16>(corners, p, normals, list, begin, end,
                                 [&](const qint32 *pending, const qint32 at[4][16]) {
                quadNormalsAvx512(at, p, normals, pending);
            });
        });
        return;
    }
    if (s_wideAllowed && haveAvx()) {
        KZParallel::forEachSlice(count, sliceCount(count), [&](int begin, int end, int) {
            faceNormalsSlice<8>(corners, p, normals, list, begin, end,
                                [&](const qint32 *pending, const qint32 at[4][8]) {
                quadNormalsAvx(at, p, normals, pending);
            });
        });
        return;
    }
#endif
    KZParallel::forEachSlice(count, sliceCount(count), [&](int begin, int end, int) {
#if defined(__SSE2__)
        faceNormalsSlice<4>(corners, p, normals, list, begin, end,
                            [&](const qint32 *pending, const qint32 at[4][4]) {
            const Vec4x3 a = gather(p, at[0][0], at[0][1], at[0][2], at[0][3]);
            const Vec4x3 b = gather(p, at[1][0], at[1][1], at[1][2], at[1][3]);
            const Vec4x3 c = gather(p, at[2][0], at[2][1], at[2][2], at[2][3]);
            const Vec4x3 d = gather(p, at[3][0], at[3][1], at[3][2], at[3][3]);
            scatter(quadNormal4(a, b, c, d), &normals[pending[0]], &normals[pending[1]],
                    &normals[pending[2]], &normals[pending[3]]);
        });
#else
        faceNormalsSlice<1>(corners, p, normals, list, begin, end,
                            [&](const qint32 *pending, const qint32 at[4][1]) {
            quadNormal(normals[pending[0]], p[at[0][0]], p[at[1][0]], p[at[2][0]], p[at[3][0]]);
        });
#endif
    });
}

void KZMeshNormals::computeFull(KZMeshNode *mesh, KZTagNormal *tag)
{
    m_mesh = mesh;
    if (!topologyCurrent(mesh))
        buildTopology(mesh);
    takeScratch(mesh->faceCount(), tag ? -1 : mesh->vertexCount());
    // Room for every corner, and a little for shares that come out uneven.
    takeCornerScratch(mesh->vertexCount(), m_topology.cornerTotal + m_topology.cornerTotal / 16 + 64);
    readVertices(mesh);
    computeFaceNormals(mesh, nullptr, mesh->faceCount());
    m_limit = smoothLimit(mesh);
    // The records are unshared first, so that no job copies them.
    if (tag && tag->faceRecordCount() > 0)
        tag->faceNormal(0);
    regroupVertices(mesh, tag, nullptr, mesh->vertexCount());
    if (!tag)
        writeSmoothCorners(mesh);
    dropScratch();

    // The normals now follow the positions, so a drag that comes next can take the move path
    // whether or not this update was one.
    captureState(mesh, tag);
}

void KZMeshNormals::takeScratch(int faceCount, int vertexCount)
{
    if (m_scratchBlock && m_scratchFaces == faceCount && m_scratchVertices == vertexCount)
        return;
    m_scratchBlock.reset();
    // One element of room past each array, as for the positions.
    const size_t faceBytes = sizeof(zvm::Vector3) * (size_t(faceCount) + 1);
    const size_t normalBytes = vertexCount < 0 ? 0 : sizeof(zvm::Vector3) * (size_t(vertexCount) + 1);
    const size_t smoothBytes = vertexCount < 0 ? 0 : size_t(vertexCount) + 1;
    m_scratchBlock.reset(static_cast<char *>(std::malloc(faceBytes + normalBytes + smoothBytes)));
    if (!m_scratchBlock)
        throw std::bad_alloc();
    m_scratchFaces = faceCount;
    m_scratchVertices = vertexCount;
    char *at = m_scratchBlock.get();
    m_faceNormals = reinterpret_cast<zvm::Vector3 *>(at);
    m_vertexNormals = vertexCount < 0 ? nullptr : reinterpret_cast<zvm::Vector3 *>(at + faceBytes);
    m_vertexSmooth = vertexCount < 0 ? nullptr : reinterpret_cast<quint8 *>(at + faceBytes + normalBytes);
}

void KZMeshNormals::takeCornerScratch(int vertexCount, qint64 cornerTotal)
{
    const size_t atBytes = sizeof(qint32) * (size_t(vertexCount) + 1);
    const size_t countBytes = size_t(vertexCount) + 1;
    const size_t cornerBytes = sizeof(qint32) * size_t(cornerTotal);
    m_cornerBlock.reset(static_cast<char *>(std::malloc(atBytes + countBytes + cornerBytes)));
    if (!m_cornerBlock)
        throw std::bad_alloc();
    char *at = m_cornerBlock.get();
    m_cornersAt = reinterpret_cast<qint32 *>(at);
    m_corners = reinterpret_cast<qint32 *>(at + atBytes);
    m_cornerCounts = reinterpret_cast<quint8 *>(at + atBytes + cornerBytes);
    m_cornerRoom = cornerTotal;
}

void KZMeshNormals::dropScratch()
{
    m_scratchBlock.reset();
    m_cornerBlock.reset();
    m_scratchFaces = m_scratchVertices = -1;
    m_faceNormals = m_vertexNormals = nullptr;
    m_vertexSmooth = nullptr;
    m_cornersAt = m_corners = nullptr;
    m_cornerCounts = nullptr;
    m_cornerRoom = 0;
}

void KZMeshNormals::captureState(KZMeshNode *mesh, KZTagNormal *tag)
{
    MoveState &state = m_moves;
    state.valid = true;
    state.mesh = mesh;
    state.tag = tag;
    state.smoothAngle = mesh->smoothAngle();
    state.rotation = mesh->rotation;
    state.splitPairs.clear();
    state.recordCount = 0;
    state.records.clear();
    if (tag) {
        const KZTagNormal *constTag = tag;
        // Shared with the tag until one of them changes, so the comparison is cheap.
        state.splitPairs = constTag->splitFacePairs();
        const QVector<KZFaceNormalData> &records = tag->faceRecords();
        state.recordCount = records.size();
        for (int r = 0; r < records.size(); ++r) {
            if (records.at(r).defaultInputs())
                continue;
            RecordInputs inputs;
            inputs.record = r;
            std::memcpy(inputs.mode, records.at(r).cornerMode, sizeof(RecordInputs::mode));
            for (int c = 0; c < 4; ++c)
                inputs.value[c] = records.at(r).cornerValue[c];
            state.records.push_back(inputs);
        }
    }
}

bool KZMeshNormals::sameInputs(const KZMeshNode *mesh, const KZTagNormal *tag) const
{
    const MoveState &state = m_moves;
    if (!state.valid || state.mesh != mesh || state.tag != tag || !topologyCurrent(mesh))
        return false;
    const float angle = mesh->smoothAngle();
    if (!sameBits(&angle, &state.smoothAngle, sizeof(float)))
        return false;
    if (!tag)
        return true;
    if (!sameBits(&mesh->rotation, &state.rotation, sizeof(zvm::Quaternion)))
        return false;
    if (state.splitPairs != tag->splitFacePairs())
        return false;
    const QVector<KZFaceNormalData> &records = const_cast<KZTagNormal *>(tag)->faceRecords();
    if (records.size() != state.recordCount)
        return false;
    // Every record is either one of the kept inputs, unchanged, or still has a new record's.
    size_t next = 0;
    for (int r = 0; r < records.size(); ++r) {
        const KZFaceNormalData &now = records.at(r);
        if (next < state.records.size() && state.records[next].record == r) {
            const RecordInputs &was = state.records[next++];
            if (!sameBits(was.mode, now.cornerMode, sizeof(was.mode))
                || !sameBits(&was.value[0], &now.cornerValue[0], sizeof(zvm::Quaternion))
                || !sameBits(&was.value[1], &now.cornerValue[1], sizeof(zvm::Quaternion))
                || !sameBits(&was.value[2], &now.cornerValue[2], sizeof(zvm::Quaternion))
                || !sameBits(&was.value[3], &now.cornerValue[3], sizeof(zvm::Quaternion)))
                return false;
        } else if (!now.defaultInputs()) {
            return false;
        }
    }
    return true;
}

bool KZMeshNormals::computeMoves(KZMeshNode *mesh, KZTagNormal *tag)
{
    if (!sameInputs(mesh, tag))
        return false;
    m_mesh = mesh;

    // Vertices whose position differs (bitwise) from the last computation's, in slot order:
    // each slice lists its own, then the lists are joined in slice order.
    const int vertexCount = mesh->vertexCount();
    const int slices = sliceCount(vertexCount);
    std::vector<std::vector<qint32>> movedPerSlice(static_cast<size_t>(slices));
    zvm::Vector3 *positions = m_positions.data();
    KZVertex *const *vertices = mesh->vertices().constData();
    KZParallel::forEachSlice(vertexCount, slices, [&](int begin, int end, int job) {
        std::vector<qint32> &moved = movedPerSlice[size_t(job)];
        for (int v = begin; v < end; ++v) {
            const KZVertex *vertex = vertices[v];
            if (vertex && !sameBits(&vertex->position, &positions[v], sizeof(zvm::Vector3))) {
                positions[v] = vertex->position;
                moved.push_back(v);
            }
        }
    });
    m_moved.clear();
    for (const std::vector<qint32> &moved : movedPerSlice)
        m_moved.insert(m_moved.end(), moved.begin(), moved.end());
    ++m_movePasses;
    if (m_moved.empty()) {
        m_regroup.clear();
        return true;
    }

    // The faces around the moved vertices get new normals, so the corners of all their vertices
    // are regrouped, which reads the normals of every face around those. Each face and vertex is
    // listed once (marks, cleared afterwards).
    const Topology &t = m_topology;
    const MeshNormalsCorners corners{mesh->faces().constData(), t.first.data(), t.offsets.data()};
    m_faceMarks.resize(size_t(t.faceCount));
    m_vertexMarks.resize(size_t(t.vertexCount));
    // The faces of the moved vertices that take normals, from their face lists. The vertex
    // records and the marks lie far apart: fetched some vertices ahead.
    const qint32 *first = t.first.data();
    const int faceCount = t.faceCount;
    const int movedCount = int(m_moved.size());
    m_touchedFaces.clear();
    for (int m = 0; m < movedCount; ++m) {
        if (m + 8 < movedCount)
            __builtin_prefetch(vertices[m_moved[size_t(m) + 8]]);
        if (m + 4 < movedCount) {
            if (const KZVertex *ahead = vertices[m_moved[size_t(m) + 4]]) {
                for (qint32 f : ahead->faces) {
                    if (f >= 0 && f < faceCount)
                        __builtin_prefetch(&m_faceMarks[size_t(f)]);
                }
            }
        }
        const KZVertex *vertex = vertices[m_moved[size_t(m)]];
        if (!vertex)
            continue;
        for (qint32 f : vertex->faces) {
            if (f < 0 || f >= faceCount || first[f] < 0 || m_faceMarks[size_t(f)])
                continue;
            m_faceMarks[size_t(f)] = 1;
            m_touchedFaces.push_back(f);
        }
    }
    m_regroup.clear();
    const int touchedCount = int(m_touchedFaces.size());
    for (int t = 0; t < touchedCount; ++t) {
        if (t + 16 < touchedCount)
            corners.prefetch(m_touchedFaces[size_t(t) + 16]);
        if (t + 8 < touchedCount) {
            qint32 ahead[4];
            const int count = corners.read(m_touchedFaces[size_t(t) + 8], ahead);
            for (int c = 0; c < count; ++c)
                __builtin_prefetch(&m_vertexMarks[size_t(ahead[c])]);
        }
        qint32 at[4];
        const int count = corners.read(m_touchedFaces[size_t(t)], at);
        for (int c = 0; c < count; ++c) {
            const qint32 v = at[c];
            if (!m_vertexMarks[size_t(v)]) {
                m_vertexMarks[size_t(v)] = 1;
                m_regroup.push_back(v);
            }
        }
    }
    for (qint32 v : m_regroup)
        m_vertexMarks[size_t(v)] = 0;
    if (m_regroup.empty())
        return true;  // only vertices without faces moved
    // The corners of those vertices side by side, read in parallel slices and joined in order,
    // then the faces the regrouping reads: the touched ones and those around their vertices.
    const MeshNormalsRings rings{corners, vertices, t.cornerCodes.data(), faceCount};
    const quint16 *codes = t.cornerCodes.data();
    const int regroupCount = int(m_regroup.size());
    const int ringSlices = sliceCount(regroupCount);
    std::vector<std::vector<qint32>> ringPerSlice(static_cast<size_t>(ringSlices));
    m_regroupStart.resize(size_t(regroupCount) + 1);
    KZParallel::forEachSlice(regroupCount, ringSlices, [&](int begin, int end, int job) {
        std::vector<qint32> &out = ringPerSlice[size_t(job)];
        out.reserve(size_t(end - begin) * 5);
        for (int m = begin; m < end; ++m) {
            if (m + 16 < end) {
                __builtin_prefetch(&vertices[m_regroup[size_t(m) + 16]]);
                __builtin_prefetch(&codes[m_regroup[size_t(m) + 16]]);
            }
            if (m + 8 < end)
                __builtin_prefetch(vertices[m_regroup[size_t(m) + 8]]);
            m_regroupStart[size_t(m)] = qint32(out.size());
            rings.append(m_regroup[size_t(m)], out);
        }
    });
    m_regroupRing.clear();
    for (int j = 0; j < ringSlices; ++j) {
        const qint32 base = qint32(m_regroupRing.size());
        const int begin = int(qint64(regroupCount) * j / qMax(1, ringSlices));
        const int end = int(qint64(regroupCount) * (j + 1) / qMax(1, ringSlices));
        for (int m = begin; m < end; ++m)
            m_regroupStart[size_t(m)] += base;
        const std::vector<qint32> &part = ringPerSlice[size_t(j)];
        m_regroupRing.insert(m_regroupRing.end(), part.begin(), part.end());
    }
    m_regroupStart[size_t(regroupCount)] = qint32(m_regroupRing.size());
    for (qint32 corner : m_regroupRing) {
        const qint32 f = corner >> 2;
        if (!m_faceMarks[size_t(f)]) {
            m_faceMarks[size_t(f)] = 1;
            m_touchedFaces.push_back(f);
        }
    }
    for (qint32 f : m_touchedFaces)
        m_faceMarks[size_t(f)] = 0;

    takeScratch(faceCount, -1);
    computeFaceNormals(mesh, m_touchedFaces.data(), int(m_touchedFaces.size()));
    if (tag && tag->faceRecordCount() > 0)
        tag->faceNormal(0);
    regroupVertices(mesh, tag, m_regroup.data(), int(m_regroup.size()), m_regroupStart.data(),
                    m_regroupRing.data());
    return true;
}

void KZMeshNormals::regroupVertices(KZMeshNode *mesh, KZTagNormal *tag, const qint32 *list, int count,
                                    const qint32 *listStart, const qint32 *listRing)
{
    const int slices = sliceCount(count);
    if (int(m_scratch.size()) < slices)
        m_scratch.resize(size_t(slices));
    Scratch *scratch = m_scratch.data();
    // The full pass without tag leaves the one-group vertices' normals for writeSmoothCorners.
    zvm::Vector3 *vertexNormals = !list && !tag ? m_vertexNormals : nullptr;
    Q_ASSERT(list || tag || (m_vertexNormals && m_scratchVertices == count));
    // The full pass reads the corners its vertex reading gathered.
    Q_ASSERT(list || m_cornersAt);
    const Topology &t = m_topology;
    const MeshNormalsRings rings{{mesh->faces().constData(), t.first.data(), t.offsets.data()},
                                 mesh->vertices().constData(), t.cornerCodes.data(), t.faceCount};
    const zvm::Vector3 *faceNormals = m_faceNormals;
    KZFace *const *faces = mesh->faces().constData();
    Q_ASSERT(!list || (listStart && listRing));
#if defined(KZ_NORMALS_AVX)
    // The full pass without tag takes the vertices in slot order: sixteen at a time where the
    // processor has AVX-512.
    const bool sixteen = vertexNormals && s_wideAllowed && haveAvx512();
#endif
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int job) {
        LaneRings lanes;
        // The gathered corners of vertex v: their number, the first room of them in out.
        auto gathered = [&](qint32 v, qint32 *out, int room) {
            const int n = m_cornerCounts[v];
            if (n == kNotGathered)
                return rings.read(v, out, room);
            const qint32 *from = m_corners + m_cornersAt[v];
            std::copy(from, from + qMin(n, room), out);
            return n;
        };
        // The vertex at place k that the wide paths leave, regrouped from the corners gathered
        // for it (read from its face list where they were not).
        auto regroupAlone = [&](int k) {
            if (list) {
                regroupVertex(mesh, tag, list[k], scratch[job], listRing + listStart[k],
                              listStart[k + 1] - listStart[k]);
            } else if (m_cornerCounts[k] == kNotGathered) {
                regroupVertex(mesh, tag, k, scratch[job]);
            } else {
                regroupVertex(mesh, tag, k, scratch[job], m_corners + m_cornersAt[k], m_cornerCounts[k]);
            }
        };
        int i = begin;
#if defined(KZ_NORMALS_AVX)
        if (sixteen) {
            qint32 sixteenVertices[16];
            for (; i + 16 <= end; i += 16) {
                for (int j = 0; j < 16; ++j)
                    sixteenVertices[j] = i + j;
                lanes.build(sixteenVertices, 16, gathered);
                const int done = smoothSixteen(lanes.start, lanes.ring, faceNormals, m_limit,
                                               vertexNormals + i, m_vertexSmooth + i);
                for (int j = 0; j < 16; ++j) {
                    if (!(done & (1 << j)))
                        regroupAlone(i + j);
                }
            }
        }
#endif
        for (; i < end; i += 4) {
            const int lanesUsed = qMin(4, end - i);
            if (list) {
                // The listed vertices lie far apart, and so do the corners written in the face
                // records. What the vertices some places ahead need is fetched early, in two
                // stages: the face pointers and normals, then the corners in the records. Their
                // cache misses then overlap with the work on these.
                for (int k = i + 32; k < qMin(i + 36, end); ++k) {
                    for (int r = listStart[k]; r < listStart[k + 1]; ++r) {
                        __builtin_prefetch(&faces[listRing[r] >> 2]);
                        __builtin_prefetch(&faceNormals[listRing[r] >> 2]);
                    }
                }
                for (int k = i + 12; k < qMin(i + 16, end); ++k) {
                    for (int r = listStart[k]; r < listStart[k + 1]; ++r)
                        __builtin_prefetch(&faces[listRing[r] >> 2]->normals[listRing[r] & 3], 1);
                }
            }
            qint32 four[4];
            for (int j = 0; j < 4; ++j)
                four[j] = j < lanesUsed ? (list ? list[i + j] : i + j) : -1;
            int done = 0;
            if (!tag) {
                if (list) {
                    done = smoothFour(faces, four, listStart + i, listRing, vertexNormals);
                } else {
                    lanes.build(four, 4, gathered);
                    done = smoothFour(faces, four, lanes.start, lanes.ring, vertexNormals);
                }
            }
            for (int j = 0; j < lanesUsed; ++j) {
                if (!(done & (1 << j)))
                    regroupAlone(i + j);
            }
        }
    });
}

void KZMeshNormals::writeSmoothCorners(KZMeshNode *mesh)
{
    const qint32 *first = m_topology.first.data();
    const zvm::Vector3 *vertexNormals = m_vertexNormals;
    const quint8 *smooth = m_vertexSmooth;
    KZFace *const *faces = mesh->faces().constData();
    const int faceCount = m_topology.faceCount;
    KZParallel::forEachSlice(faceCount, sliceCount(faceCount), [&](int begin, int end, int) {
        const int ahead = 32;
        for (int f = begin; f < end; ++f) {
            if (f + ahead < end && faces[f + ahead]) {
                __builtin_prefetch(&faces[f + ahead]->normals[0], 1);
                __builtin_prefetch(&faces[f + ahead]->normals[3], 1);
            }
            // The record's own corners: its normals, written here, share their cache line.
            if (first[f] < 0)
                continue;
            KZFace *face = faces[f];
            const qint32 *c = face->vertexIndices;
            for (int k = 0; k < face->cornerCount; ++k) {
                if (!smooth[c[k]])
                    continue;
                const zvm::Vector3 &normal = vertexNormals[c[k]];
                if (!sameBits(&face->normals[k], &normal, sizeof(zvm::Vector3)))
                    face->normals[k] = normal;
            }
        }
    });
}

int KZMeshNormals::smoothFour(KZFace *const *faces, const qint32 vertices[4], const qint32 *start,
                              const qint32 *ring, zvm::Vector3 *vertexNormals)
{
#if defined(__SSE2__)
    if (vertexNormals) {
        for (int j = 0; j < 4; ++j) {
            if (vertices[j] >= 0)
                m_vertexSmooth[size_t(vertices[j])] = 0;
        }
    }
    // Lanes with more corners than this go the plain way.
    const int kMaxCorners = LaneRings::kCorners;
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const zvm::Vector3 *faceNormals = m_faceNormals;
    int first[4];
    int corners[4];
    int lanes = 0;
    int most = 0;
    for (int j = 0; j < 4; ++j) {
        corners[j] = 0;
        first[j] = 0;
        if (vertices[j] < 0)
            continue;
        first[j] = start[j];
        const int n = start[j + 1] - first[j];
        // A limit cosine of 1 joins no two faces (withinLimit).
        if (n < 1 || n > kMaxCorners || (n > 1 && !(m_limit < 1.0f)))
            continue;
        corners[j] = n;
        lanes |= 1 << j;
        most = qMax(most, n);
    }
    if (!lanes)
        return 0;
    auto normalAt = [&](int j, int i) {
        return i < corners[j] ? &faceNormals[ring[first[j] + i] >> 2].x : kZero;
    };
    auto laneMask = [&](int i) {
        return _mm_castsi128_ps(_mm_setr_epi32(i < corners[0] ? -1 : 0, i < corners[1] ? -1 : 0,
                                               i < corners[2] ? -1 : 0, i < corners[3] ? -1 : 0));
    };

    // Every corner tested against the first group, lane by lane as regroupVertex does; a lane
    // fails as soon as one of its faces would open a second group.
    Vec4x3 sum = gather(normalAt(0, 0), normalAt(1, 0), normalAt(2, 0), normalAt(3, 0));
    const __m128 zero = _mm_setzero_ps();
    const __m128 limit = _mm_set1_ps(m_limit);
    __m128 failed = zero;
    for (int i = 1; i < most; ++i) {
        const __m128 active = laneMask(i);
        const Vec4x3 n = gather(normalAt(0, i), normalAt(1, i), normalAt(2, i), normalAt(3, i));
        const __m128 nn = dot4(n, n);
        const __m128 ss = dot4(sum, sum);
        const __m128 valid = _mm_and_ps(_mm_cmpneq_ps(nn, zero), _mm_cmpneq_ps(ss, zero));
        const __m128 cosine =
            _mm_and_ps(valid, _mm_div_ps(dot4(sum, n), _mm_sqrt_ps(_mm_mul_ps(ss, nn))));
        failed = _mm_or_ps(failed, _mm_andnot_ps(_mm_cmpgt_ps(cosine, limit), active));
        sum = {select(active, _mm_add_ps(sum.x, n.x), sum.x), select(active, _mm_add_ps(sum.y, n.y), sum.y),
               select(active, _mm_add_ps(sum.z, n.z), sum.z)};
    }
    lanes &= ~_mm_movemask_ps(failed);
    if (!lanes)
        return 0;

    // A group of more than one face is normalised (zero where its length is not positive).
    const __m128 length = _mm_sqrt_ps(dot4(sum, sum));
    const __m128 positive = _mm_cmpgt_ps(length, zero);
    const __m128 several = laneMask(1);
    const Vec4x3 normal{select(several, _mm_and_ps(positive, _mm_div_ps(sum.x, length)), sum.x),
                        select(several, _mm_and_ps(positive, _mm_div_ps(sum.y, length)), sum.y),
                        select(several, _mm_and_ps(positive, _mm_div_ps(sum.z, length)), sum.z)};
    zvm::Vector3 out[4];
    scatter(normal, &out[0], &out[1], &out[2], &out[3]);
    for (int j = 0; j < 4; ++j) {
        if (!(lanes & (1 << j)))
            continue;
        if (vertexNormals) {
            vertexNormals[vertices[j]] = out[j];
            m_vertexSmooth[size_t(vertices[j])] = 1;
            continue;
        }
        for (int i = 0; i < corners[j]; ++i) {
            const qint32 corner = ring[first[j] + i];
            zvm::Vector3 &target = faces[corner >> 2]->normals[corner & 3];
            if (!sameBits(&target, &out[j], sizeof(zvm::Vector3)))
                target = out[j];
        }
    }
    return lanes;
#else
    Q_UNUSED(faces);
    Q_UNUSED(vertices);
    Q_UNUSED(start);
    Q_UNUSED(ring);
    if (vertexNormals) {
        for (int j = 0; j < 4; ++j) {
            if (vertices[j] >= 0)
                m_vertexSmooth[size_t(vertices[j])] = 0;
        }
    }
    return 0;
#endif
}

void KZMeshNormals::regroupVertex(KZMeshNode *mesh, KZTagNormal *tag, int v, Scratch &scratch,
                                  const qint32 *corners, int count) const
{
    // The vertex's corners in face and corner order.
    int found = count;
    const qint32 *ring = corners;
    if (!corners) {
        const Topology &t = m_topology;
        const MeshNormalsRings rings{{mesh->faces().constData(), t.first.data(), t.offsets.data()},
                                     mesh->vertices().constData(), t.cornerCodes.data(), t.faceCount};
        scratch.corners.clear();
        found = rings.append(v, scratch.corners);
        ring = scratch.corners.data();
    }
    const int begin = 0;
    const int end = found;
    if (begin == end)
        return;
    const zvm::Vector3 *faceNormals = m_faceNormals;
    KZFace *const *faces = mesh->faces().constData();
    const float limit = m_limit;
    std::vector<Group> &groups = scratch.groups;
    std::vector<qint32> &cornerGroups = scratch.cornerGroups;

    // The first group holds every face met so far at the vertex; a later group only the face
    // that opened it. At a vertex of many faces, each face's first sharp partner there is found
    // once from the tag's pairs instead of by trying every face met before.
    const bool partnersListed =
        tag && end - begin > 64 && qint64(tag->splitFacePairs().size()) < qint64(end - begin) * (end - begin);
    if (partnersListed) {
        scratch.firstPlace.clear();
        scratch.firstSharp.clear();
        for (int j = begin; j < end; ++j)
            scratch.firstPlace.emplace(ring[j] >> 2, j - begin);
        for (const quint64 key : tag->splitFacePairs()) {
            const qint32 a = qint32(quint32(key >> 32)), b = qint32(quint32(key));
            const auto at = scratch.firstPlace.find(a), bt = scratch.firstPlace.find(b);
            if (at == scratch.firstPlace.end() || bt == scratch.firstPlace.end())
                continue;
            for (const auto &pair : {std::make_pair(a, bt->second), std::make_pair(b, at->second)}) {
                const auto it = scratch.firstSharp.emplace(pair.first, pair.second).first;
                it->second = std::min(it->second, pair.second);
            }
        }
    }
    auto sharpWith = [&](size_t a, qint32 f, int upTo) {
        if (a > 0)
            return tag->isSplitPair(f, groups[a].creator);
        if (partnersListed) {
            const auto it = scratch.firstSharp.find(f);
            return it != scratch.firstSharp.end() && it->second <= upTo - begin;
        }
        for (int j = begin; j <= upTo; ++j) {
            if (tag->isSplitPair(f, ring[j] >> 2))
                return true;
        }
        return false;
    };
    const auto joins = [&](size_t a, qint32 f, const zvm::Vector3 &n, float nn, int i) {
        return withinLimit(groups[a].sum, n, nn, limit) && !(tag && sharpWith(a, f, i));
    };

    groups.clear();
    cornerGroups.clear();
    const bool fileable = limit > 0.0f && limit < 1.0f;
    std::unique_ptr<DirectionCells> filed;
    for (int i = begin; i < end; ++i) {
        const qint32 f = ring[i] >> 2;
        const zvm::Vector3 n = faceNormals[f];
        if (groups.empty()) {
            groups.push_back(Group{n, 1, f});
            cornerGroups.push_back(0);
            continue;
        }
        const float nn = n.lengthSquared();
        size_t taken = groups.size();
        if (filed) {
            filed->candidates(n, scratch.candidates);
            for (const qint32 a : scratch.candidates) {
                if (joins(size_t(a), f, n, nn, i)) {
                    taken = size_t(a);
                    break;
                }
            }
        } else if (limit < 1.0f) {
            for (size_t a = 0; a < groups.size(); ++a) {
                if (joins(a, f, n, nn, i)) {
                    taken = a;
                    break;
                }
            }
        }
        if (taken == groups.size()) {
            groups.push_back(Group{n, 1, f});
            if (filed)
                filed->add(qint32(taken), n);
        } else {
            groups[taken].sum += n;
            ++groups[taken].count;
            if (filed)
                filed->move(qint32(taken), groups[taken].sum);
        }
        cornerGroups.push_back(qint32(taken));
        if (fileable && !filed && groups.size() > kScannedGroups) {
            filed = std::make_unique<DirectionCells>(scratch.cells, scratch.groupCells, limit);
            for (size_t a = 0; a < groups.size(); ++a)
                filed->add(qint32(a), groups[a].sum);
        }
    }
    for (Group &g : groups) {
        if (g.count > 1)
            g.sum.normalize();
    }
    // A corner whose normal is already right is not written again: a pass that changes little
    // then dirties little memory.
    const int records = tag ? tag->faceRecordCount() : 0;
    for (int i = begin; i < end; ++i) {
        const qint32 f = ring[i] >> 2;
        const int c = ring[i] & 3;
        KZFace *face = faces[f];
        const zvm::Vector3 &normal = groups[size_t(cornerGroups[size_t(i - begin)])].sum;
        if (!sameBits(&face->normals[c], &normal, sizeof(zvm::Vector3)))
            face->normals[c] = normal;
        if (f < records)
            applyCornerRecord(mesh, face, tag->faceNormal(f), c);
    }
}
