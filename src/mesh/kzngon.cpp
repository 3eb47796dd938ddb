#include "mesh/kzngon.h"

#include "mesh/kzconstraineddelaunay.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

using zvm::Vector2;
using zvm::Vector3;

namespace {

struct Point2
{
    double x;
    double y;
};

double cross(const Point2 &o, const Point2 &a, const Point2 &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

int sign(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

// The outline edge (by its first corner) that the side a -> b of a triangle lies on, or -1, for
// an outline of m >= 3 corners.
int outlineEdge(int a, int b, int m)
{
    const int d = b - a;
    if (d == 1 || d == 1 - m)
        return a;
    if (d == -1 || d == m - 1)
        return b;
    return -1;
}

// The two projection axes (0 = x, 1 = y, 2 = z), the first with the larger extent. An axis
// whose extent is negative never wins.
void projectionAxes(float dx, float dy, float dz, int &first, int &second)
{
    if (dx >= dy) {
        if (dx >= dz) {
            first = 0;
            second = dy >= dz ? 1 : 2;
        } else {
            first = 2;
            second = 0;
        }
    } else {
        if (dy >= dz) {
            first = 1;
            second = dx >= dz ? 0 : 2;
        } else {
            first = 2;
            second = 1;
        }
    }
}

// Non-zero winding rule: which of the points does the closed outline enclose? An edge counts
// for a point when the point's y lies in [lower y, upper y) of the edge; a sweep upwards in y
// keeps just those edges at hand, copied into a compact list so that the scan per point stays
// in cache.
QVector<bool> windingContains(const QVector<Point2> &outline, const QVector<Point2> &queries)
{
    if (queries.isEmpty())
        return {};
    struct Edge
    {
        double lowY, highY;
        Point2 a, b;
    };
    const int n = outline.size();
    std::vector<Edge> edges(static_cast<size_t>(n));
    for (int e = 0; e < n; ++e) {
        const Point2 &a = outline.at(e), &b = outline.at((e + 1) % n);
        edges[size_t(e)] = {std::min(a.y, b.y), std::max(a.y, b.y), a, b};
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge &a, const Edge &b) { return a.lowY < b.lowY; });
    QVector<int> queryOrder(queries.size());
    for (int i = 0; i < queries.size(); ++i)
        queryOrder[i] = i;
    std::sort(queryOrder.begin(), queryOrder.end(),
              [&](int a, int b) { return queries.at(a).y < queries.at(b).y; });

    QVector<bool> inside(queries.size(), false);
    std::vector<Edge> active;
    size_t nextEdge = 0;
    for (int q : queryOrder) {
        const double x = queries.at(q).x, y = queries.at(q).y;
        while (nextEdge < edges.size() && edges[nextEdge].lowY <= y)
            active.push_back(edges[nextEdge++]);
        int winding = 0;
        size_t kept = 0;
        for (size_t i = 0; i < active.size(); ++i) {
            const Edge &e = active[i];
            if (e.highY <= y)
                continue;  // below this and every later point
            active[kept++] = e;
            const Point2 &a = e.a, &b = e.b;
            const double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
            if (a.y <= y) {
                if (side > 0.0)
                    ++winding;
            } else if (side < 0.0) {
                --winding;
            }
        }
        active.resize(kept);
        inside[q] = winding != 0;
    }
    return inside;
}

// Twice the signed area, positive counter-clockwise.
double signedArea2(const QVector<Point2> &outline)
{
    double sum = 0.0;
    const int n = outline.size();
    for (int i = 0; i < n; ++i) {
        const Point2 &a = outline.at(i), &b = outline.at(i + 1 < n ? i + 1 : 0);
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

// All points coincide or lie on one line (relative to the outline's size).
bool isCollinear(const QVector<Point2> &outline)
{
    const Point2 &o = outline.first();
    int far = 0;
    double farDist = 0.0;
    for (int i = 1; i < outline.size(); ++i) {
        const double dx = outline.at(i).x - o.x, dy = outline.at(i).y - o.y;
        const double d = dx * dx + dy * dy;
        if (d > farDist) {
            farDist = d;
            far = i;
        }
    }
    if (farDist <= 0.0)
        return true;
    const double length = std::sqrt(farDist);
    for (const Point2 &p : outline) {
        if (std::fabs(cross(o, outline.at(far), p)) / length > 1e-6 * length)
            return false;
    }
    return true;
}

bool onSegment(const Point2 &a, const Point2 &b, const Point2 &p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y
           && p.y <= std::max(a.y, b.y);
}

// Closed segments a-b and c-d share a point.
bool segmentsMeet(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d)
{
    const int o1 = sign(cross(a, b, c)), o2 = sign(cross(a, b, d));
    const int o3 = sign(cross(c, d, a)), o4 = sign(cross(c, d, b));
    if (o1 * o2 < 0 && o3 * o4 < 0)
        return true;
    return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d))
           || (o3 == 0 && onSegment(c, d, a)) || (o4 == 0 && onSegment(c, d, b));
}

// Does the closed outline cross or touch itself? Consecutive corners closer than mergeDistance
// count as one (the triangulator merges them too). Edges are swept in order of their left end.
bool selfIntersects(const QVector<Point2> &outline, double mergeDistance)
{
    QVector<Point2> q;
    for (const Point2 &p : outline) {
        if (!q.isEmpty() && std::hypot(p.x - q.last().x, p.y - q.last().y) <= mergeDistance)
            continue;
        q.append(p);
    }
    while (q.size() > 1
           && std::hypot(q.last().x - q.first().x, q.last().y - q.first().y) <= mergeDistance)
        q.removeLast();
    const int m = q.size();
    if (m < 3)
        return false;

    // Adjacent edges meet only where they fold back onto each other.
    for (int i = 0; i < m; ++i) {
        const Point2 &a = q.at((i + m - 1) % m), &v = q.at(i), &c = q.at((i + 1) % m);
        if (cross(v, a, c) == 0.0 && (a.x - v.x) * (c.x - v.x) + (a.y - v.y) * (c.y - v.y) > 0.0)
            return true;
    }

    // The edges with their x extent, in one compact list sorted by the left end.
    struct Edge
    {
        double minX, maxX;
        int index;
        Point2 a, b;
    };
    std::vector<Edge> edges(static_cast<size_t>(m));
    for (int e = 0; e < m; ++e) {
        const Point2 &a = q.at(e), &b = q.at((e + 1) % m);
        edges[size_t(e)] = {std::min(a.x, b.x), std::max(a.x, b.x), e, a, b};
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.minX < b.minX; });
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge &e = edges[i];
        for (size_t k = i + 1; k < edges.size() && edges[k].minX <= e.maxX; ++k) {
            const Edge &f = edges[k];
            if (f.index == (e.index + 1) % m || e.index == (f.index + 1) % m)
                continue;
            if (segmentsMeet(e.a, e.b, f.a, f.b))
                return true;
        }
    }
    return false;
}

// Is tris (indices into outline, three per triangle) a triangulation of the simple outline:
// n - 2 triangles of one winding, each outline edge on exactly one, their areas adding up to
// the outline's?
bool isTriangulationOf(const QVector<int> &tris, const QVector<Point2> &outline)
{
    const int n = outline.size();
    if (tris.size() != 3 * (n - 2))
        return false;
    double winding = 0.0;
    for (int t = 0; t < tris.size(); t += 3)
        winding += cross(outline.at(tris.at(t)), outline.at(tris.at(t + 1)), outline.at(tris.at(t + 2)));
    QVector<int> owners(n, 0);
    double area2 = 0.0;
    for (int t = 0; t < tris.size(); t += 3) {
        const double s = cross(outline.at(tris.at(t)), outline.at(tris.at(t + 1)),
                               outline.at(tris.at(t + 2)));
        if (s * winding < 0.0)
            return false;
        area2 += std::fabs(s);
        for (int e = 0; e < 3; ++e) {
            const int edge = outlineEdge(tris.at(t + e), tris.at(t + (e + 1) % 3), n);
            if (edge >= 0)
                ++owners[edge];
        }
    }
    for (int count : owners) {
        if (count != 1)
            return false;
    }
    const double expected = std::fabs(signedArea2(outline));
    return std::fabs(area2 - expected) <= 1e-6 * expected;
}

// Ear clipping of a simple outline: n - 2 triangles (indices into outline) wound like it. An
// ear is a convex corner whose triangle holds no other corner (corners at the same place as
// one of its own do not count); when rounding leaves none, the most convex corner goes.
QVector<int> clipEars(const QVector<Point2> &outline)
{
    const int n = outline.size();
    const double orientation = signedArea2(outline) < 0.0 ? -1.0 : 1.0;
    QVector<int> prev(n), next(n);
    for (int i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    auto turn = [&](int a, int b, int c) {
        return orientation * cross(outline.at(a), outline.at(b), outline.at(c));
    };
    auto samePlace = [&](int a, int b) {
        return outline.at(a).x == outline.at(b).x && outline.at(a).y == outline.at(b).y;
    };
    auto isEar = [&](int v) {
        const int p = prev.at(v), q = next.at(v);
        if (turn(p, v, q) <= 0.0)
            return false;
        for (int w = next.at(q); w != p; w = next.at(w)) {
            if (samePlace(w, p) || samePlace(w, v) || samePlace(w, q))
                continue;
            if (turn(p, v, w) >= 0.0 && turn(v, q, w) >= 0.0 && turn(q, p, w) >= 0.0)
                return false;
        }
        return true;
    };

    QVector<int> tris;
    tris.reserve(3 * (n - 2));
    int remaining = n;
    int v = 0;
    int tried = 0;
    while (remaining > 3) {
        if (tried > remaining) {
            // No ear by these tests: take the most convex corner.
            int best = v;
            double bestTurn = -DBL_MAX;
            int w = v;
            for (int k = 0; k < remaining; ++k, w = next.at(w)) {
                const double t = turn(prev.at(w), w, next.at(w));
                if (t > bestTurn) {
                    bestTurn = t;
                    best = w;
                }
            }
            v = best;
        } else if (!isEar(v)) {
            v = next.at(v);
            ++tried;
            continue;
        }
        const int p = prev.at(v), q = next.at(v);
        tris << p << v << q;
        next[p] = q;
        prev[q] = p;
        --remaining;
        tried = 0;
        v = q;
    }
    tris << prev.at(v) << v << next.at(v);
    return tris;
}

// Projects the loop onto the coordinate plane it faces most (its normal's largest component is
// dropped), the remaining axes ordered by extent, the larger first. A choice by box extents
// alone would flatten a polygon on a diagonal wall (x and y spanning alike) into a line.
QVector<Vector2> projectLoop(const QVector<Vector3> &loop)
{
    Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const Vector3 &p : loop) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    float extent[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    Vector3 normal;
    polygonNormal(normal, loop.constData(), loop.size());
    const float nx = std::fabs(normal.x), ny = std::fabs(normal.y), nz = std::fabs(normal.z);
    if (nx > 0.0f || ny > 0.0f || nz > 0.0f)
        extent[nx >= ny && nx >= nz ? 0 : (ny >= nz ? 1 : 2)] = -1.0f;
    int u, v;
    projectionAxes(extent[0], extent[1], extent[2], u, v);
    QVector<Vector2> flat;
    flat.reserve(loop.size());
    for (const Vector3 &p : loop)
        flat.append(Vector2(p[u], p[v]));
    return flat;
}

// The corners (positions in flat) that go into the triangulation. Near-duplicates, closer than
// the triangulator's merge distance, are left out to be fanned back in afterwards: the
// triangulator's own merging can leave folded slivers whose centroids fall either side of the
// outline. Kept corners stay further apart than that distance, also across the loop's end.
//
// The triangulator also treats its first three points specially: when they look collinear it
// pushes the middle one sideways for the computation (by 0.001 of their span, which can fold
// the outline near a short side). The list starts at the corner whose three stand tallest over
// their longest side.
QVector<int> keptCorners(const QVector<Vector2> &flat, double mergeDistance)
{
    const int n = flat.size();
    auto near = [&](int i, int j) {
        return double((flat.at(i) - flat.at(j)).length()) <= mergeDistance;
    };
    int start = 0;
    while (start < n && near((start + n - 1) % n, start))
        ++start;
    QVector<int> kept;
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        if (kept.isEmpty() || !near(kept.last(), i))
            kept.append(i);
    }
    while (kept.size() > 1 && near(kept.last(), kept.first()))
        kept.removeLast();
    if (kept.size() < 3) {
        // A sliver narrower than the merge distance: all corners go in, the triangulator merges.
        kept.resize(n);
        for (int i = 0; i < n; ++i)
            kept[i] = i;
    }

    const int m = kept.size();
    auto pointAt = [&](int j) {
        const Vector2 &p = flat.at(kept.at(j < m ? j : j - m));
        return Point2{p.x, p.y};
    };
    std::vector<double> sides(static_cast<size_t>(m));  // j -> j + 1, each shared by two corners' triples
    for (int j = 0; j < m; ++j) {
        const Point2 a = pointAt(j), b = pointAt(j + 1);
        sides[size_t(j)] = std::hypot(b.x - a.x, b.y - a.y);
    }
    int best = 0;
    double bestHeight = -1.0;
    for (int j = 0; j < m; ++j) {
        const Point2 a = pointAt(j), b = pointAt(j + 1), c = pointAt(j + 2);
        const double longest = std::max({sides[size_t(j)], sides[size_t(j + 1 < m ? j + 1 : 0)],
                                         std::hypot(a.x - c.x, a.y - c.y)});
        const double height = longest > 0.0 ? std::fabs(cross(a, b, c)) / longest : 0.0;
        if (height > bestHeight) {
            bestHeight = height;
            best = j;
        }
    }
    std::rotate(kept.begin(), kept.begin() + best, kept.end());
    return kept;
}

// Which raw triangles lie inside: those on the inner side of an outline edge, and everything
// reachable from them without crossing the outline. Only for an outline the triangulator made
// exactly (its edges cross nowhere, so no other edge crosses the outline); neighbours holds the
// triangle across each side, as the triangulator gives it. sides holds 1 inside, 0 outside, -1
// undecided per triangle; the undecided ones reachable from a decided one are filled.
void floodSides(const QVector<int> &raw, const QVector<int> &neighbours, int m, QVector<int> &sides)
{
    const int count = raw.size() / 3;
    if (neighbours.size() != raw.size())
        return;
    std::vector<int> queue;
    queue.reserve(size_t(count));
    for (int t = 0; t < count; ++t) {
        if (sides.at(t) >= 0)
            queue.push_back(t);
    }
    const int *tri = raw.constData();
    const int *across = neighbours.constData();
    int *side = sides.data();
    for (size_t i = 0; i < queue.size(); ++i) {
        const int t = queue[i];
        for (int e = 0; e < 3; ++e) {
            const int u = across[3 * t + e];
            if (u < 0 || side[u] >= 0)
                continue;
            const int a = tri[3 * t + e], b = tri[3 * t + (e == 2 ? 0 : e + 1)];
            const int d = b - a;
            if (d == 1 || d == -1 || d == m - 1 || d == 1 - m)
                continue;  // an outline edge
            side[u] = side[t];
            queue.push_back(u);
        }
    }
}

// The constrained Delaunay triangles (indices into points, three each) of the closed outline
// through points, covering its convex hull; exact as the triangulator reports it.
//
// The triangulator's thresholds are absolute (in-circle 1e-6, near-collinear 5e-5, on-edge
// 1e-10): it gets the points centred and scaled by a power of two (exact) to a span of 64..128,
// so that a polygon triangulates alike at any size and distance from the origin.
void runTriangulator(const QVector<Vector2> &points, KZConstrainedDelaunay &cdt, QVector<int> &raw,
                     bool &exact)
{
    float minU = FLT_MAX, minV = FLT_MAX, maxU = -FLT_MAX, maxV = -FLT_MAX;
    for (const Vector2 &p : points) {
        minU = std::min(minU, p.x);
        maxU = std::max(maxU, p.x);
        minV = std::min(minV, p.y);
        maxV = std::max(maxV, p.y);
    }
    const double span = std::max(maxU - minU, maxV - minV);
    int exponent = 0;
    std::frexp(128.0 / span, &exponent);
    --exponent;
    int gridExponent = 0;
    std::frexp(span / 16.0, &gridExponent);
    const double grid = std::ldexp(1.0, gridExponent - 1);
    const double cu = std::round(0.5 * (double(minU) + maxU) / grid) * grid;
    const double cv = std::round(0.5 * (double(minV) + maxV) / grid) * grid;
    cdt.clear();
    const double scale = std::ldexp(1.0, exponent);  // times a power of two: exact like ldexp
    for (const Vector2 &p : points)
        cdt.addPoint(float((double(p.x) - cu) * scale), float((double(p.y) - cv) * scale));
    cdt.addLoop();
    cdt.triangulate(raw);
    exact = cdt.isExact();
}

// What each thread keeps between n-gons: fresh memory costs a page fault per page, dear on
// virtual machines. An n-gon much larger than usual lets go of it afterwards.
struct Scratch
{
    KZConstrainedDelaunay cdt;
    QVector<int> raw;

    void trim()
    {
        if (raw.capacity() > (3 << 17)) {
            cdt = KZConstrainedDelaunay();
            raw = QVector<int>();
        }
    }
};

Scratch &scratch()
{
    thread_local Scratch kept;
    return kept;
}

// The raw triangles the outline through points (outline: the same in double) encloses.
//
// Enclosed means: the centroid's winding number is not zero. But the centroid of a sliver along
// the outline lies on the outline itself, where rounding decides, and dropping it would cut a
// corner off; so for a simple outline (orientable) a triangle on an outline edge a -> b is kept
// exactly when it lies on the polygon's inner side of it, and from those the side spreads to
// their neighbours when the triangulation is exact. The triangulator can still fold triangles
// over where rounding meets collinear or cocircular corners (grid-like outlines at some scales):
// a simple outline that does not come out as a proper triangulation is ear-clipped.
QVector<int> keepEnclosed(const QVector<Vector2> &points, const QVector<Point2> &outline,
                          const QVector<int> &raw, const QVector<int> &neighbours, bool orientable,
                          bool exact)
{
    const int m = points.size();
    const int polygonSign = sign(signedArea2(outline));
    auto sideOfOutline = [&](int t) {  // 1 inside, 0 outside, -1 undecided
        for (int e = 0; e < 3; ++e) {
            int a = raw.at(t + e), b = raw.at(t + (e + 1) % 3);
            const int c = raw.at(t + (e + 2) % 3);
            const int edge = outlineEdge(a, b, m);
            if (edge < 0)
                continue;
            if (edge == b)
                std::swap(a, b);
            const int side = sign(cross(outline.at(a), outline.at(b), outline.at(c)));
            if (side != 0)
                return side == polygonSign ? 1 : 0;
        }
        return -1;
    };
    // The winding number is asked only for the triangles the outline's sides leave undecided.
    QVector<int> sides(raw.size() / 3);
    int *side = sides.data();
    for (int t = 0; t + 2 < raw.size(); t += 3)
        *side++ = orientable ? sideOfOutline(t) : -1;
    if (orientable && exact)
        floodSides(raw, neighbours, m, sides);
    QVector<Point2> centroids;
    for (int t = 0; t + 2 < raw.size(); t += 3) {
        if (sides.at(t / 3) >= 0)
            continue;
        const Vector2 &a = points.at(raw.at(t)), &b = points.at(raw.at(t + 1)),
                      &c = points.at(raw.at(t + 2));
        centroids.append({double((a.x + b.x + c.x) * 0.33333334f),
                          double((a.y + b.y + c.y) * 0.33333334f)});
    }
    const QVector<bool> enclosed = windingContains(outline, centroids);
    QVector<int> inside(raw.size());
    int *kept = inside.data();
    int undecided = 0;
    for (int t = 0; t + 2 < raw.size(); t += 3) {
        const int side = sides.at(t / 3);
        if (side == 0 || (side < 0 && !enclosed.at(undecided++)))
            continue;
        kept = std::copy_n(raw.constData() + t, 3, kept);
    }
    inside.resize(int(kept - inside.constData()));
    if (orientable && !isTriangulationOf(inside, outline))
        inside = clipEars(outline);
    return inside;
}

} // namespace

Vector3 *KZNGon::setPoint(qint32 index, const Vector3 &position)
{
    auto it = points.insert(index, position);
    return &it.value();
}

void KZNGon::orderEdges(QVector<qint32> &loop, QVector<KZEdge *> &edges)
{
    loop.clear();
    edges.removeAll(nullptr);
    if (edges.isEmpty())
        return;
    this->edges = edges;
    const int n = edges.size();

    const KZEdge *e0 = edges.takeFirst();
    const qint32 first = qint32(e0->lower);
    qint32 current = qint32(e0->higher);
    loop.append(first);
    for (;;) {
        int found = -1;
        for (int i = 0; i < edges.size() && found < 0; ++i) {
            if (qint32(edges.at(i)->lower) == current || qint32(edges.at(i)->higher) == current)
                found = i;
        }
        if (found < 0)
            break;
        loop.append(current);
        const KZEdge *e = edges.takeAt(found);
        current = qint32(e->lower) == current ? qint32(e->higher) : qint32(e->lower);
    }
    if (current != first || loop.size() != n)
        loop.clear();
    corners = loop;
}

namespace {

// The corner loop a triangulation works on. Loop positions number the corners without those that
// repeat their predecessor; cornerSlots are their places in the n-gon's corners.
struct NGonLoop
{
    QVector<int> cornerSlots;
    QVector<Vector2> flat;        // the loop projected onto its plane
    QVector<Point2> flatOutline;  // the same in double precision
    float width = 0.0f;           // the flat outline's extent
    float height = 0.0f;
};

// What the triangulator made of the loop: the corners it kept (loop positions), their outline and
// the triangles it encloses (indices of kept corners, three each), with the outline's traits.
struct NGonPlan
{
    QVector<int> kept;
    QVector<Point2> outline;
    QVector<int> inside;
    double mergeDistance = 0.0;
    double area2 = 0.0;       // twice the outline's signed area
    double windingSum = 0.0;  // the enclosed triangles' summed signed areas
    bool crossing = false;
    bool hasArea = false;
    bool orientable = false;  // simple and with an area
};

// Putting the left-out corners back: per kept corner j the corners left out up to kept corner
// j + 1 (between), per outline edge the first enclosed triangle on it (edgeOwner, -1 for none),
// and the triangles made, as the n-gon's corner indices.
struct NGonRestore
{
    const QVector<qint32> &corners;
    const NGonLoop &loop;
    const NGonPlan &plan;
    QVector<qint32> &triangles;
    QVector<QVector<int>> between;
    QVector<int> edgeOwner;
    QVector<int> chains[3];
    QVector<int> fan;

    // A triangle on loop positions; one whose corners repeat a vertex adds nothing.
    void addTriangle(int la, int lb, int lc)
    {
        const qint32 va = corners.at(loop.cornerSlots.at(la)), vb = corners.at(loop.cornerSlots.at(lb)),
                     vc = corners.at(loop.cornerSlots.at(lc));
        if (va != vb && vb != vc && vc != va)
            triangles << va << vb << vc;
    }
};

// The corners' positions, from the mesh or (without one) from the n-gon's own points (a corner
// without one gets the origin, entered); false when a corner names no vertex of the mesh.
bool ngonCornerPositions(KZNGon &ngon, const KZMeshNode *mesh, QVector<Vector3> &positions)
{
    positions.reserve(ngon.corners.size());
    for (qint32 c : ngon.corners) {
        if (mesh) {
            if (c < 0 || c >= mesh->vertexCount() || !mesh->vertexAt(c))
                return false;
            positions.append(mesh->vertexAt(c)->position);
        } else {
            positions.append(ngon.points[c]);
        }
    }
    return true;
}

// The places of the loop's corners in corners: those that repeat their predecessor (the last
// one's being the first) left out.
QVector<int> ngonLoopSlots(const QVector<qint32> &corners)
{
    QVector<int> loopSlots;
    for (int i = 0; i < corners.size(); ++i) {
        if (loopSlots.isEmpty() || corners.at(loopSlots.last()) != corners.at(i))
            loopSlots.append(i);
    }
    while (loopSlots.size() > 1 && corners.at(loopSlots.last()) == corners.at(loopSlots.first()))
        loopSlots.removeLast();
    return loopSlots;
}

// At least three distinct indices on the loop: one differing from the first two.
bool ngonHasThreeCorners(const QVector<qint32> &corners, const QVector<int> &loopSlots)
{
    if (loopSlots.isEmpty())
        return false;
    const qint32 first = corners.at(loopSlots.first());
    int second = -1;
    for (int i = 1; i < loopSlots.size(); ++i) {
        const qint32 c = corners.at(loopSlots.at(i));
        if (c == first)
            continue;
        if (second < 0)
            second = i;
        else if (c != corners.at(loopSlots.at(second)))
            return true;
    }
    return false;
}

// Projects the loop's corners (positions: per corner of the n-gon) onto its plane and measures
// the flat outline; false when it lies on one line.
bool ngonFlatten(const QVector<Vector3> &positions, NGonLoop &loop)
{
    const int n = loop.cornerSlots.size();
    QVector<Vector3> loopPositions;
    if (n == positions.size()) {
        loopPositions = positions;  // no corner repeats: shared, not copied
    } else {
        loopPositions.reserve(n);
        for (int s : qAsConst(loop.cornerSlots))
            loopPositions.append(positions.at(s));
    }
    loop.flat = projectLoop(loopPositions);
    loop.flatOutline = QVector<Point2>(n);
    double minU = DBL_MAX, minV = DBL_MAX, maxU = -DBL_MAX, maxV = -DBL_MAX;
    for (int i = 0; i < n; ++i) {
        const Point2 p{double(loop.flat.at(i).x), double(loop.flat.at(i).y)};
        loop.flatOutline[i] = p;
        minU = std::min(minU, p.x);
        maxU = std::max(maxU, p.x);
        minV = std::min(minV, p.y);
        maxV = std::max(maxV, p.y);
    }
    loop.width = float(maxU - minU);
    loop.height = float(maxV - minV);
    return !isCollinear(loop.flatOutline);
}

// Merges the corners closer than the merge distance, triangulates the rest and keeps the
// triangles they enclose.
NGonPlan ngonPlan(const NGonLoop &loop, Scratch &work)
{
    NGonPlan plan;
    // The triangulator's merge distance: 5e-5 of the diagonal.
    const float w = loop.width, h = loop.height;
    plan.mergeDistance = double(std::sqrt(w * w + h * h)) * 5e-05;
    plan.kept = keptCorners(loop.flat, plan.mergeDistance);
    const int m = plan.kept.size();
    QVector<Vector2> keptPoints(m);
    plan.outline = QVector<Point2>(m);
    for (int j = 0; j < m; ++j) {
        keptPoints[j] = loop.flat.at(plan.kept.at(j));
        plan.outline[j] = loop.flatOutline.at(plan.kept.at(j));
    }
    // An outline the triangulator made exactly has no crossing: the sweep is needed otherwise.
    bool exact = false;
    runTriangulator(keptPoints, work.cdt, work.raw, exact);
    plan.crossing = !exact && selfIntersects(plan.outline, plan.mergeDistance);
    plan.area2 = signedArea2(plan.outline);
    plan.hasArea = std::fabs(plan.area2) > 1e-9 * (double(w) * w + double(h) * h);
    plan.orientable = !plan.crossing && plan.hasArea;
    plan.inside = keepEnclosed(keptPoints, plan.outline, work.raw, work.cdt.neighbours(), plan.orientable, exact);
    for (int t = 0; t < plan.inside.size(); t += 3)
        plan.windingSum += cross(plan.outline.at(plan.inside.at(t)), plan.outline.at(plan.inside.at(t + 1)),
                                 plan.outline.at(plan.inside.at(t + 2)));
    return plan;
}

// Lists the corners left out between kept corners and the first enclosed triangle on each
// outline edge.
void ngonFindLeftOut(NGonRestore &r)
{
    const int n = r.loop.cornerSlots.size();
    const QVector<int> &kept = r.plan.kept;
    const QVector<int> &inside = r.plan.inside;
    const int m = kept.size();
    r.between = QVector<QVector<int>>(m);  // loop positions
    for (int j = 0; j < m; ++j) {
        for (int i = (kept.at(j) + 1) % n; i != kept.at((j + 1) % m); i = (i + 1) % n)
            r.between[j].append(i);
    }
    r.edgeOwner = QVector<int>(m, -1);
    for (int t = 0; t < inside.size(); t += 3) {
        for (int e = 0; e < 3; ++e) {
            const int a = inside.at(t + e), b = inside.at(t + (e + 1) % 3);
            const int edge = outlineEdge(a, b, m);
            if (edge >= 0 && r.edgeOwner.at(edge) < 0)
                r.edgeOwner[edge] = t;
        }
    }
}

// The thin polygon of outline edge a -> b and its left-out corners lying outside it, ear-clipped
// and wound like the polygon.
void ngonAddThinPolygon(NGonRestore &r, int edge)
{
    const QVector<int> &kept = r.plan.kept;
    const int m = kept.size();
    QVector<Point2> thin{r.plan.outline.at(edge)};
    QVector<int> thinLoop{kept.at(edge)};
    for (int i : r.between.at(edge)) {
        thin << r.loop.flatOutline.at(i);
        thinLoop << i;
    }
    thin << r.plan.outline.at((edge + 1) % m);
    thinLoop << kept.at((edge + 1) % m);
    // Wound like the polygon; the other triangles may still be wound either way.
    const QVector<int> extra = clipEars(thin);
    const bool flip = sign(r.plan.area2) != sign(r.plan.windingSum);
    for (int k = 0; k + 2 < extra.size(); k += 3) {
        r.addTriangle(thinLoop.at(extra.at(k)), thinLoop.at(extra.at(flip ? k + 2 : k + 1)),
                      thinLoop.at(extra.at(flip ? k + 1 : k + 2)));
    }
}

// Adds enclosed triangle t with the corners left out along its outline edges. Lying outside an
// edge, they add the thin polygon beside it; lying inside, they widen the triangle into a small
// polygon fanned from its corner opposite the first such edge.
void ngonRestoreTriangle(NGonRestore &r, int t)
{
    const NGonPlan &plan = r.plan;
    const QVector<int> &inside = plan.inside;
    const int m = plan.kept.size();
    int apexEdge = -1;
    for (int e = 0; e < 3; ++e) {
        r.chains[e].clear();
        const int a = inside.at(t + e), b = inside.at(t + (e + 1) % 3);
        const int edge = outlineEdge(a, b, m);
        if (edge < 0 || r.edgeOwner.at(edge) != t || r.between.at(edge).isEmpty())
            continue;
        const QVector<int> &chain = r.between.at(edge);
        const Point2 &from = plan.outline.at(edge), &to = plan.outline.at((edge + 1) % m);
        bool outer = plan.orientable;
        for (int i = 0; i < chain.size() && outer; ++i)
            outer = sign(cross(from, to, r.loop.flatOutline.at(chain.at(i)))) != sign(plan.area2);
        if (outer) {
            ngonAddThinPolygon(r, edge);
            continue;
        }
        r.chains[e] = chain;
        if (a != edge)  // the triangle runs along the edge backwards
            std::reverse(r.chains[e].begin(), r.chains[e].end());
        if (apexEdge < 0)
            apexEdge = e;
    }
    const int apex = apexEdge < 0 ? 0 : (apexEdge + 2) % 3;
    r.fan.clear();
    for (int k = 0; k < 3; ++k) {
        const int e = (apex + k) % 3;
        r.fan << plan.kept.at(inside.at(t + e));
        r.fan += r.chains[e];
    }
    for (int i = 1; i + 1 < r.fan.size(); ++i)
        r.addTriangle(r.fan.at(0), r.fan.at(i), r.fan.at(i + 1));
}

} // namespace

KZNGon::Status KZNGon::triangulate(const KZMeshNode *mesh)
{
    triangles.clear();
    QVector<Vector3> positions;
    if (!ngonCornerPositions(*this, mesh, positions))
        return Status::MissingVertex;
    NGonLoop loop;
    loop.cornerSlots = ngonLoopSlots(corners);
    if (!ngonHasThreeCorners(corners, loop.cornerSlots))
        return Status::TooFewCorners;
    if (!ngonFlatten(positions, loop))
        return Status::Degenerate;

    Scratch &work = scratch();
    const NGonPlan plan = ngonPlan(loop, work);
    // The corners left out go back in along their outline edge: the result is within the merge
    // distance of the outline.
    NGonRestore restore{corners, loop, plan, triangles, {}, {}, {}, {}};
    ngonFindLeftOut(restore);
    for (int t = 0; t < plan.inside.size(); t += 3)
        ngonRestoreTriangle(restore, t);

    // The triangulator winds its triangles opposite to the first three corners, which for a
    // reflex first corner is the polygon's own winding (and ear clipping winds them like the
    // polygon): turn them all against the polygon (a crossing outline: against its net winding).
    if (plan.hasArea && plan.windingSum * plan.area2 > 0.0) {
        for (int t = 0; t + 2 < triangles.size(); t += 3)
            std::swap(triangles[t + 1], triangles[t + 2]);
    }

    work.trim();
    if (plan.crossing)
        return Status::SelfIntersecting;
    return triangles.isEmpty() ? Status::Degenerate : Status::Ok;
}

void KZNGon::computeNormal(Vector3 &out, const KZMeshNode *mesh) const
{
    QVector<Vector3> positions;
    positions.reserve(corners.size());
    for (qint32 c : corners) {
        if (mesh) {
            if (c < 0 || c >= mesh->vertexCount() || !mesh->vertexAt(c)) {
                out = Vector3(0, 0, 0);
                return;
            }
            positions.append(mesh->vertexAt(c)->position);
        } else {
            positions.append(points.value(c));
        }
    }
    polygonNormal(out, positions.constData(), positions.size());
}
