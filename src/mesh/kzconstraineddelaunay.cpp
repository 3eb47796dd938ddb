#include "mesh/kzconstraineddelaunay.h"

#include "mesh/kzfastconstraineddelaunay.h"
#include "mesh/kzgeometry.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

using zvm::Vector2;

namespace {

using Pair = QPair<int, int>;

Pair ordered(int a, int b) { return a < b ? Pair(a, b) : Pair(b, a); }

// ---------------------------------------------------------------- predicates

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Is d inside the circle through a, b, c (either winding)? Points on or near it are outside.
bool inCircle(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &d)
{
    const Vector2 B = b - a, C = c - a, D = d - a;
    const float aa = a.x * a.x + a.y * a.y;
    const double b2 = double(b.x * b.x + b.y * b.y) - aa;
    const double c2 = double(c.x * c.x + c.y * c.y) - aa;
    const double d2 = double(d.x * d.x + d.y * d.y) - aa;
    const double det = double(B.x * C.y - C.x * B.y);
    if (std::fabs(det) <= 1e-6)
        return false;
    const double v = (B.y * c2 - C.y * b2) * D.x + (C.x * b2 - B.x * c2) * D.y + d2 * det;
    return det > 0.0 ? v < -1e-6 : v > 1e-6;
}

// Quadrilateral a, b, c, d (in order) is convex: all turns of one sign, or exactly one
// straight corner with the others of one sign.
bool isConvex(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &d)
{
    const float turns[4] = {(b - a).cross(c - b), (c - b).cross(d - c), (d - c).cross(a - d),
                            (a - d).cross(b - a)};
    int pos = 0, neg = 0, zero = 0;
    for (float t : turns) {
        if (t > 0.0f)
            ++pos;
        else if (t < 0.0f)
            ++neg;
        else
            ++zero;
    }
    if (zero == 0)
        return pos == 4 || neg == 4;
    return zero == 1 && (pos == 3 || neg == 3);
}

// 0 no crossing, 1 proper crossing, 2 touching a bound; parameters must lie within
// [tol, 1 - tol] on both segments.
int tolerantCrossing(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &d,
                     double tol)
{
    const double abx = double(b.x) - a.x, aby = double(b.y) - a.y;
    const double cdx = double(d.x) - c.x, cdy = double(d.y) - c.y;
    const double den = cross2(abx, aby, cdx, cdy);
    if (std::fabs(den) < 1e-10)
        return 0;
    const double acx = double(c.x) - a.x, acy = double(c.y) - a.y;
    const double s = cross2(acx, acy, cdx, cdy) / den;
    const double u = cross2(acx, acy, abx, aby) / den;
    if (s > tol && s < 1.0 - tol && u > tol && u < 1.0 - tol)
        return 1;
    if (s < tol || s > 1.0 - tol || u < tol || u > 1.0 - tol)
        return 0;
    return 2;
}

// Open segments cross (touching ends do not count).
bool strictCrossing(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &d)
{
    const double abx = double(b.x) - a.x, aby = double(b.y) - a.y;
    const double cdx = double(d.x) - c.x, cdy = double(d.y) - c.y;
    const double den = cross2(abx, aby, cdx, cdy);
    if (std::fabs(den) < 1e-10)
        return false;
    const double acx = double(c.x) - a.x, acy = double(c.y) - a.y;
    const double s = cross2(acx, acy, cdx, cdy) / den;
    const double u = cross2(acx, acy, abx, aby) / den;
    return s > 0.0 && s < 1.0 && u > 0.0 && u < 1.0;
}

// ---------------------------------------------------------------- working mesh

// Triangle-adjacency mesh of one run. Vertices 0..2 are the super-triangle. Edge i of a
// triangle runs from corner i to corner (i + 1) % 3; the neighbour across it holds the same
// two vertices in the opposite order, and nbEdge is that edge's index in the neighbour.
// Triangle indices never change: removal sets n to 0 and unlinks the neighbours.
// Every triangle has the super-triangle's (clockwise) winding.
class KZTriMesh
{
public:
    struct Triangle
    {
        int n = 0;
        int v[3] = {-1, -1, -1};
        int nb[3] = {-1, -1, -1};
        int nbEdge[3] = {-1, -1, -1};
    };

    int addVertex(const Vector2 &p)
    {
        m_pos.append(p);
        m_incident.append(QVector<int>());
        m_incident.last().reserve(8);
        return m_pos.size() - 1;
    }
    // Room for the vertices and for the triangles a run over them makes (removed triangles keep
    // their slots), so that the arrays do not move while they grow.
    void reserve(int vertices)
    {
        m_pos.reserve(vertices);
        m_incident.reserve(vertices);
        m_tris.reserve(12 * vertices + 16);
    }
    int vertexCount() const { return m_pos.size(); }
    const Vector2 &pos(int v) const { return m_pos.at(v); }
    int triangleCount() const { return m_tris.size(); }
    const Triangle &tri(int t) const { return m_tris.at(t); }
    const QVector<int> &incident(int v) const { return m_incident.at(v); }

    bool hasSuperVertex(int t) const
    {
        const Triangle &tr = m_tris.at(t);
        return tr.v[0] < 3 || tr.v[1] < 3 || tr.v[2] < 3;
    }

    int addTriangle(int a, int b, int c)
    {
        Triangle t;
        t.n = 3;
        t.v[0] = a;
        t.v[1] = b;
        t.v[2] = c;
        const int index = m_tris.size();
        m_tris.append(t);
        for (int i = 0; i < 3; ++i) {
            const int from = m_tris[index].v[i], to = m_tris[index].v[(i + 1) % 3];
            for (int other : m_incident.at(to)) {
                Triangle &o = m_tris[other];
                for (int k = 0; k < 3; ++k) {
                    if (o.v[k] == to && o.v[(k + 1) % 3] == from) {
                        o.nb[k] = index;
                        o.nbEdge[k] = i;
                        m_tris[index].nb[i] = other;
                        m_tris[index].nbEdge[i] = k;
                    }
                }
            }
        }
        for (int i = 0; i < 3; ++i)
            m_incident[m_tris[index].v[i]].append(index);
        return index;
    }

    void removeTriangle(int index)
    {
        Triangle &t = m_tris[index];
        if (t.n == 0)
            return;
        for (int i = 0; i < 3; ++i) {
            if (t.nb[i] >= 0) {
                Triangle &o = m_tris[t.nb[i]];
                o.nb[t.nbEdge[i]] = -1;
                o.nbEdge[t.nbEdge[i]] = -1;
            }
            t.nb[i] = t.nbEdge[i] = -1;
            m_incident[t.v[i]].removeOne(index);
        }
        t.n = 0;
    }

    // A triangle around a whose edge j joins a and b in either direction.
    bool findEdge(int a, int b, int &t, int &j) const
    {
        for (int index : m_incident.at(a)) {
            const Triangle &tr = m_tris.at(index);
            for (int k = 0; k < 3; ++k) {
                const int v0 = tr.v[k], v1 = tr.v[(k + 1) % 3];
                if ((v0 == a && v1 == b) || (v0 == b && v1 == a)) {
                    t = index;
                    j = k;
                    return true;
                }
            }
        }
        return false;
    }

    bool hasEdge(int a, int b) const
    {
        int t, j;
        return findEdge(a, b, t, j);
    }

    // The triangle holding the directed edge a -> b as its edge j.
    bool findDirected(int a, int b, int &t, int &j) const
    {
        for (int index : m_incident.at(a)) {
            const Triangle &tr = m_tris.at(index);
            for (int k = 0; k < 3; ++k) {
                if (tr.v[k] == a && tr.v[(k + 1) % 3] == b) {
                    t = index;
                    j = k;
                    return true;
                }
            }
        }
        return false;
    }

    // Flips edge j of t: (p, q, r) and its neighbour (q, p, s) become (p, s, r) and (q, r, s).
    void flip(int t, int j, int *first = nullptr, int *second = nullptr)
    {
        const Triangle tr = m_tris.at(t);
        const int p = tr.v[j], q = tr.v[(j + 1) % 3], r = tr.v[(j + 2) % 3];
        const int u = tr.nb[j];
        const int s = m_tris.at(u).v[(tr.nbEdge[j] + 2) % 3];
        removeTriangle(u);
        removeTriangle(t);
        const int t1 = addTriangle(p, s, r);
        const int t2 = addTriangle(q, r, s);
        if (first)
            *first = t1;
        if (second)
            *second = t2;
    }

private:
    QVector<Vector2> m_pos;
    QVector<Triangle> m_tris;
    QVector<QVector<int>> m_incident;
};

// ---------------------------------------------------------------- one triangulation run

class Run
{
public:
    Run(const QVector<Vector2> &points, const QVector<Pair> &edges, const QBitArray &loopFlags)
        : m_points(points), m_edges(edges), m_loopFlags(loopFlags)
    {
    }

    void execute(QVector<int> &out, Vector2 superOut[3]);

private:
    enum class Mode { Normal, Forced };

    int root(int point) const
    {
        int r = point;
        int guard = m_parent.size();
        while (m_parent.at(r) != r && guard-- > 0)
            r = m_parent.at(r);
        return r;
    }
    int rootVertex(int vertex) const { return root(vertex - 3) + 3; }
    void setParent(int point, int parent)
    {
        m_parent[point] = parent;
        m_rootPairsStale = true;
    }
    static quint64 pairKey(int a, int b)
    {
        const Pair o = ordered(a, b);
        return (quint64(quint32(o.second)) << 32) | quint32(o.first);
    }

    bool isConstraintEdge(int x, int y) const;
    bool inConstraintSet(int x, int y) const
    {
        return std::binary_search(m_constraints.cbegin(), m_constraints.cend(), ordered(x, y));
    }

    void adjustNearCollinearStart();
    void orient();
    void buildSuperTriangle(Vector2 superOut[3]);
    void mergeNearDuplicates();
    void insertPoint(int vertex, bool innerSearch);
    // The triangle the linear scan of insertPoint would find for P, located by walking from the
    // newest triangle; -1 when the walk cannot tell (the caller scans then).
    int locate(const Vector2 &P) const;
    // The triangles that may touch segment X-Y: a connected superset found from the triangles
    // around x or, when x is not in the mesh (a merged corner), around y. False when neither is.
    bool corridor(int x, int y, QVector<int> &found) const;
    void splitEdge(int t, int j, int p, QVector<Pair> *legalize);
    void insertOnEdge(int p, int x, int y);
    int legalize(QVector<Pair> &stack, Mode mode);
    int removeCrossings(QList<Pair> &queue, int x, int y, Mode mode);
    void insertConstraints(const QVector<Pair> &pairs);
    bool fanFlip(int t, int corner, int a);
    bool fanWalk(int t, int corner, int a, bool mirrored);
    void recoverConstraints();
    QList<Pair> crossingEdges(int x, int y, bool tolerant) const;

    bool flipBudget() { return --m_budget > 0; }

    QVector<Vector2> m_points;
    QVector<Pair> m_edges;
    QBitArray m_loopFlags;

    KZTriMesh m_mesh;
    QVector<Pair> m_constraints;          // sorted, unique, mesh vertex numbers
    QVector<QVector<int>> m_loopNeighbours; // per point, ascending
    QVector<int> m_parent;                // union-find over point indices
    // The constraint pairs with both ends replaced by their roots, as ordered keys; rebuilt on
    // the next query after m_parent changed (setParent).
    mutable QSet<quint64> m_rootPairs;
    mutable bool m_rootPairsStale = true;
    QList<int> m_mergedQueue;             // points merged away, for re-insertion
    double m_eps = 0.0;
    // Guards against flip cycles that rounding could cause; far above any real need.
    qint64 m_budget = 0;
};

// Is some constraint pair, both ends replaced by their roots, the pair {x, y}? Answered from a
// set of root pairs (a scan of every constraint per query made large polygons take minutes).
bool Run::isConstraintEdge(int x, int y) const
{
    if (x < 3 || y < 3)
        return false;
    if (m_rootPairsStale) {
        m_rootPairs.clear();
        m_rootPairs.reserve(m_constraints.size());
        for (const Pair &c : m_constraints)
            m_rootPairs.insert(pairKey(rootVertex(c.first), rootVertex(c.second)));
        m_rootPairsStale = false;
    }
    return m_rootPairs.contains(pairKey(x, y));
}

// Corners closer than this (5e-5 of the bounding-box diagonal) are merged.
double mergeDistance(const QVector<Vector2> &points)
{
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (const Vector2 &p : points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    const float w = maxX - minX, h = maxY - minY;
    return double(std::sqrt(w * w + h * h)) * 5e-05;
}

// Three nearly collinear first corners would start the orientation test and the first
// triangles on a degenerate configuration: push the corner off the line (for the
// computation only), with its side of the loop following in a tent-shaped falloff.
bool nearlyCollinearStart(const QVector<Vector2> &points, int &k, float &t)
{
    k = 0;
    float longest = -1.0f;
    for (int i = 0; i < 3; ++i) {
        const float l = (points[(i + 1) % 3] - points[(i + 2) % 3]).lengthSquared();
        if (l > longest) {
            longest = l;
            k = i;
        }
    }
    const Vector2 A = points[(k + 1) % 3], B = points[(k + 2) % 3], P = points[k];
    const Vector2 ab = B - A;
    t = (P - A).dot(ab) / ab.lengthSquared();
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    const Vector2 C = A + ab * t;
    return (C - P).lengthSquared() < 5e-05f && t > 0.0f && t < 1.0f;
}

void Run::adjustNearCollinearStart()
{
    int k = 0;
    float t = 0.0f;
    if (!nearlyCollinearStart(m_points, k, t))
        return;
    const int ia = (k + 1) % 3, ib = (k + 2) % 3;
    const Vector2 A = m_points[ia], B = m_points[ib], P = m_points[k];
    const Vector2 ab = B - A;
    const float abLen2 = ab.lengthSquared();
    // A corner within the merge distance of A or B is a near-duplicate: it is merged and put
    // back on its edge later. Pushing it sideways by 0.001 of the span would carry it far past
    // that distance and could make its edges cross their neighbours.
    const double eps = mergeDistance(m_points);
    if ((P - A).length() <= eps || (P - B).length() <= eps)
        return;

    const int n = m_points.size();
    // Loop successor of each point (second endpoint of its loop edge).
    QVector<int> next(n, -1);
    QVector<bool> onLoop(n, false);
    for (int e = 0; e < m_edges.size(); ++e) {
        if (!m_loopFlags.testBit(e))
            continue;
        const Pair &ed = m_edges.at(e);
        if (ed.first >= 0 && ed.first < n && ed.second >= 0 && ed.second < n) {
            if (next[ed.first] < 0)
                next[ed.first] = ed.second;
            onLoop[ed.first] = onLoop[ed.second] = true;
        }
    }
    QVector<bool> keep(n, false);
    for (int i = ia, steps = 0; i >= 0 && steps <= n; i = next[i], ++steps) {
        keep[i] = true;
        if (i == ib)
            break;
    }

    const float abLen = std::sqrt(abLen2);
    const Vector2 dir = ab / abLen;
    const Vector2 left(-dir.y, dir.x);
    const float distK = std::fabs((P - A).cross(dir));
    const QVector<Vector2> original = m_points;
    for (int i = 0; i < n; ++i) {
        if (keep[i])
            continue;
        const float ti = (original[i] - A).dot(ab) / abLen2;
        if (!(ti > 0.0f && ti < 1.0f))
            continue;
        float w = 1.0f;
        if (!onLoop[i]) {
            if (distK == 0.0f) {
                w = 0.99f;
            } else {
                const float di = std::fabs((original[i] - A).cross(dir));
                w = std::max(0.0f, std::min(1.0f, 0.99f * di / distK));
            }
        }
        const float shift = ti <= t ? 0.001f * abLen * w * ti / t
                                    : 0.001f * abLen * w * (1.0f - ti) / (1.0f - t);
        m_points[i] += left * shift;
    }
}

// The working plane always sees points 0, 1, 2 counter-clockwise (or collinear).
void Run::orient()
{
    const Vector2 &p0 = m_points[0], &p1 = m_points[1], &p2 = m_points[2];
    if ((p1.x - p2.x) * (p0.y - p1.y) - (p1.y - p2.y) * (p0.x - p1.x) > 0.0f) {
        for (Vector2 &p : m_points)
            p.x = -p.x;
    }
}

// A triangle well around the points, clockwise.
void superTriangle(const QVector<Vector2> &points, Vector2 superOut[3])
{
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (const Vector2 &p : points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    const float w = maxX - minX, h = maxY - minY;
    const float cx = (minX + maxX) * 0.5f;
    const float m = std::max((w + h) * 0.16666667f, 1.0f);
    const double y0 = double(minY) - (double(w) * 0.5 * 1.7320508075688767 + double(m) * 1.9999999999999996);
    const double yTop = double(maxY) + m;
    const double half = (yTop - y0) * 0.577350269189626;
    superOut[0] = Vector2(cx, float(y0));
    superOut[1] = Vector2(float(cx - half), float(yTop));
    superOut[2] = Vector2(float(cx + half), float(yTop));
}

void Run::buildSuperTriangle(Vector2 superOut[3])
{
    superTriangle(m_points, superOut);
    m_eps = mergeDistance(m_points);
    for (int i = 0; i < 3; ++i)
        m_mesh.addVertex(superOut[i]);
    m_mesh.reserve(m_points.size() + 3);
    for (const Vector2 &p : m_points)
        m_mesh.addVertex(p);
    m_mesh.addTriangle(0, 1, 2);
}

void Run::mergeNearDuplicates()
{
    const int n = m_points.size();
    QList<int> queue;
    for (int i = 0; i < n; ++i) {
        if (!m_loopNeighbours.at(i).isEmpty())
            queue.append(i);
    }
    while (!queue.isEmpty()) {
        const int u = queue.takeFirst();
        const int r = root(u);
        for (int w : m_loopNeighbours.at(u)) {
            if (w < 3 || m_parent.at(w) != w || w == r)
                continue;
            if ((m_points.at(u) - m_points.at(w)).length() > m_eps)
                continue;
            setParent(w, u);
            if (queue.removeOne(w))
                queue.prepend(w);
        }
    }
}

// Splits edge j of t (a -> b, third corner c) and its neighbour (third corner d) at vertex p.
// When legalize is given, the outer edges are queued for legalization.
void Run::splitEdge(int t, int j, int p, QVector<Pair> *legalize)
{
    const KZTriMesh::Triangle tr = m_mesh.tri(t);
    const int a = tr.v[j], b = tr.v[(j + 1) % 3], c = tr.v[(j + 2) % 3];
    const int u = tr.nb[j];
    const int d = u >= 0 ? m_mesh.tri(u).v[(tr.nbEdge[j] + 2) % 3] : -1;
    if (u >= 0)
        m_mesh.removeTriangle(u);
    m_mesh.removeTriangle(t);
    m_mesh.addTriangle(a, p, c);
    m_mesh.addTriangle(c, p, b);
    if (u >= 0) {
        m_mesh.addTriangle(d, p, a);
        m_mesh.addTriangle(b, p, d);
    }
    if (legalize) {
        if (u >= 0)
            *legalize << Pair(a, d) << Pair(d, b);
        else
            *legalize << Pair(a, p) << Pair(p, b);
        *legalize << Pair(b, c) << Pair(c, a);
    }
}

void Run::insertPoint(int p, bool innerSearch)
{
    const Vector2 P = m_mesh.pos(p);
    auto contains = [&](int t) {
        const KZTriMesh::Triangle &tr = m_mesh.tri(t);
        return pointInTriangle2D(P, m_mesh.pos(tr.v[0]), m_mesh.pos(tr.v[1]), m_mesh.pos(tr.v[2]));
    };

    int found = innerSearch ? -1 : locate(P);
    for (int t = 0; t < m_mesh.triangleCount() && found < 0; ++t) {
        if (m_mesh.tri(t).n == 3 && !m_mesh.hasSuperVertex(t) && contains(t))
            found = t;
    }
    if (found < 0 && !innerSearch) {
        for (int t = 0; t < m_mesh.triangleCount() && found < 0; ++t) {
            if (m_mesh.tri(t).n == 3 && m_mesh.hasSuperVertex(t) && contains(t))
                found = t;
        }
    }
    if (found < 0 && innerSearch) {
        double best = DBL_MAX;
        for (int t = 0; t < m_mesh.triangleCount(); ++t) {
            const KZTriMesh::Triangle &tr = m_mesh.tri(t);
            if (tr.n != 3 || m_mesh.hasSuperVertex(t))
                continue;
            for (int k = 0; k < 3; ++k) {
                const double d = squaredDistanceToSegment2D(P, m_mesh.pos(tr.v[k]),
                                                            m_mesh.pos(tr.v[(k + 1) % 3]));
                if (d < best) {
                    best = d;
                    found = t;
                    break;
                }
            }
        }
    }

    QVector<Pair> stack;
    if (found >= 0) {
        const KZTriMesh::Triangle tr = m_mesh.tri(found);
        const int a = tr.v[0], b = tr.v[1], c = tr.v[2];
        m_mesh.removeTriangle(found);
        m_mesh.addTriangle(p, a, b);
        m_mesh.addTriangle(p, b, c);
        m_mesh.addTriangle(p, c, a);
        stack << Pair(a, b) << Pair(b, c) << Pair(c, a);
    } else {
        // On an edge of the triangulation (outside every triangle by the ray test).
        bool split = false;
        for (int t = 0; t < m_mesh.triangleCount() && !split; ++t) {
            const KZTriMesh::Triangle &tr = m_mesh.tri(t);
            if (tr.n != 3)
                continue;
            for (int k = 0; k < 3 && !split; ++k) {
                const int a = tr.v[k], b = tr.v[(k + 1) % 3];
                if (a < 3 || b < 3)
                    continue;
                if (squaredDistanceToSegment2D(P, m_mesh.pos(a), m_mesh.pos(b)) < 1e-10) {
                    splitEdge(t, k, p, &stack);
                    split = true;
                }
            }
        }
        if (!split)
            return; // stays out of the mesh
    }
    legalize(stack, Mode::Normal);
}

// Orientation of c against the directed line a -> b: positive on its left.
double orientation(const Vector2 &a, const Vector2 &b, const Vector2 &c)
{
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

int Run::locate(const Vector2 &P) const
{
    int t = m_mesh.triangleCount() - 1;
    while (t >= 0 && m_mesh.tri(t).n != 3)
        --t;
    if (t < 0)
        return -1;
    // Visibility walk: step across an edge that has P strictly outside (every triangle is wound
    // clockwise, so its inside lies right of each edge). The edge tried first rotates, so that
    // no cycle of a non-Delaunay triangulation traps the walk; the step count is bounded all the
    // same.
    int previous = -1;
    int guard = 4 * m_mesh.triangleCount() + 16;
    for (int rotate = 0;; ++rotate) {
        if (--guard < 0)
            return -1;
        const KZTriMesh::Triangle &tr = m_mesh.tri(t);
        int next = -1;
        for (int i = 0; i < 3 && next < 0; ++i) {
            const int k = (i + rotate) % 3;
            if (tr.nb[k] == previous && previous >= 0)
                continue;
            if (orientation(m_mesh.pos(tr.v[k]), m_mesh.pos(tr.v[(k + 1) % 3]), P) > 0.0)
                next = k;
        }
        if (next < 0)
            break;
        if (tr.nb[next] < 0)
            return -1;  // outside the super-triangle
        previous = t;
        t = tr.nb[next];
    }

    // The scan takes the first triangle by index that the inclusive test accepts, one without a
    // super-triangle corner before any other. Every triangle that can accept P shares a corner
    // with the one the walk ended in.
    const KZTriMesh::Triangle &end = m_mesh.tri(t);
    int inner = -1, outer = -1;
    for (int corner : end.v) {
        for (int other : m_mesh.incident(corner)) {
            const KZTriMesh::Triangle &tr = m_mesh.tri(other);
            if (!pointInTriangle2D(P, m_mesh.pos(tr.v[0]), m_mesh.pos(tr.v[1]), m_mesh.pos(tr.v[2])))
                continue;
            int &best = m_mesh.hasSuperVertex(other) ? outer : inner;
            if (best < 0 || other < best)
                best = other;
        }
    }
    return inner >= 0 ? inner : outer;
}

bool Run::corridor(int x, int y, QVector<int> &found) const
{
    const int seed = !m_mesh.incident(x).isEmpty() ? x : y;
    if (m_mesh.incident(seed).isEmpty())
        return false;
    const Vector2 &X = m_mesh.pos(x), &Y = m_mesh.pos(y);
    const double dx = double(Y.x) - X.x, dy = double(Y.y) - X.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Far above rounding, far below any feature the merge distance keeps apart.
    const double tol = std::max(m_eps * 0.2, 1e-12);
    auto touches = [&](int t) {
        const KZTriMesh::Triangle &tr = m_mesh.tri(t);
        int left = 0, right = 0, before = 0, after = 0;
        for (int v : tr.v) {
            const Vector2 &p = m_mesh.pos(v);
            const double px = double(p.x) - X.x, py = double(p.y) - X.y;
            const double side = length > 0.0 ? (dx * py - dy * px) / length : 0.0;
            const double along = length > 0.0 ? (dx * px + dy * py) / length : 0.0;
            left += side > tol;
            right += side < -tol;
            before += along < -tol;
            after += along > length + tol;
        }
        return left < 3 && right < 3 && before < 3 && after < 3;
    };
    found.clear();
    QSet<int> seen;
    for (int t : m_mesh.incident(seed)) {
        if (!seen.contains(t)) {
            seen.insert(t);
            found.append(t);
        }
    }
    for (int i = 0; i < found.size(); ++i) {
        const KZTriMesh::Triangle &tr = m_mesh.tri(found.at(i));
        for (int u : tr.nb) {
            if (u < 0 || seen.contains(u))
                continue;
            seen.insert(u);
            if (touches(u))
                found.append(u);
        }
    }
    return true;
}

// Re-inserts a merged corner on the edge x -> y; the constraints from it are recovered later.
void Run::insertOnEdge(int p, int x, int y)
{
    int t, j;
    if (!m_mesh.findDirected(x, y, t, j))
        return;
    splitEdge(t, j, p, nullptr);
}

int Run::legalize(QVector<Pair> &stack, Mode mode)
{
    const bool constrained = !m_constraints.isEmpty();
    int flips = 0;
    while (!stack.isEmpty() && flipBudget()) {
        const Pair e = stack.takeLast();
        int t, j;
        if (!m_mesh.findEdge(e.first, e.second, t, j))
            continue;
        const KZTriMesh::Triangle &tr = m_mesh.tri(t);
        const int u = tr.nb[j];
        if (u < 0)
            continue;
        const int p = tr.v[j], q = tr.v[(j + 1) % 3], r = tr.v[(j + 2) % 3];
        const int s = m_mesh.tri(u).v[(tr.nbEdge[j] + 2) % 3];
        const Vector2 &P = m_mesh.pos(p), &Q = m_mesh.pos(q), &R = m_mesh.pos(r),
                      &S = m_mesh.pos(s);
        bool doFlip;
        if (!constrained) {
            doFlip = inCircle(P, Q, R, S);
        } else if (isConstraintEdge(p, q)) {
            doFlip = false;
        } else if (mode == Mode::Forced) {
            doFlip = isConstraintEdge(r, s) && isConvex(P, S, Q, R);
        } else {
            doFlip = isConvex(P, S, Q, R) && (isConstraintEdge(r, s) || inCircle(P, Q, R, S));
        }
        if (!doFlip)
            continue;
        m_mesh.flip(t, j);
        ++flips;
        if (mode == Mode::Normal)
            stack << Pair(p, s) << Pair(s, q) << Pair(q, r) << Pair(r, p);
    }
    return flips;
}

// Flips the queued edges that cross segment x-y away. Only convex quadrilaterals are flipped
// (anything else would fold a triangle over); an edge whose quadrilateral is not convex yet
// waits at the back, and a new diagonal that still crosses x-y joins the queue again. The
// other new diagonals are legalized in the given mode. Returns the number of flips.
int Run::removeCrossings(QList<Pair> &queue, int x, int y, Mode mode)
{
    int flips = 0;
    int noProgress = 0;
    QVector<Pair> diagonals;
    const Vector2 X = m_mesh.pos(x), Y = m_mesh.pos(y);
    while (!queue.isEmpty() && flipBudget()) {
        const Pair e = queue.takeFirst();
        int t, j;
        if (!m_mesh.findEdge(e.first, e.second, t, j))
            continue;
        const KZTriMesh::Triangle &tr = m_mesh.tri(t);
        const int u = tr.nb[j];
        if (u < 0)
            continue;
        const int p = tr.v[j], q = tr.v[(j + 1) % 3], r = tr.v[(j + 2) % 3];
        const int s = m_mesh.tri(u).v[(tr.nbEdge[j] + 2) % 3];
        if (isConstraintEdge(p, q) || r == s)
            continue;
        if (!isConvex(m_mesh.pos(p), m_mesh.pos(s), m_mesh.pos(q), m_mesh.pos(r))) {
            queue.append(e);
            if (++noProgress > queue.size())
                break;
            continue;
        }
        m_mesh.flip(t, j);
        ++flips;
        noProgress = 0;
        if (s != x && s != y && r != x && r != y
            && strictCrossing(m_mesh.pos(s), m_mesh.pos(r), X, Y))
            queue.append(Pair(s, r));
        else
            diagonals << Pair(s, r);
    }
    std::reverse(diagonals.begin(), diagonals.end()); // the first diagonal is legalized first
    return flips + legalize(diagonals, mode);
}

// Mesh edges with triangles on both sides, touching neither x nor y, not constraints, that
// cross segment x-y (strictly, or by the tolerant test with tol = -0.001).
QList<Pair> Run::crossingEdges(int x, int y, bool tolerant) const
{
    QList<Pair> edges;
    const Vector2 &X = m_mesh.pos(x), &Y = m_mesh.pos(y);
    // A strict crossing lies inside the segment, so the triangles on both sides of a crossing
    // edge are in the corridor; read in index order, they give the edges in the scan's order.
    // The tolerant test reaches past the segment's ends and scans every triangle, as does a
    // segment neither of whose ends is in the mesh yet.
    QVector<int> triangles;
    const bool scan = tolerant || !corridor(x, y, triangles);
    std::sort(triangles.begin(), triangles.end());
    const int count = scan ? m_mesh.triangleCount() : triangles.size();
    for (int i = 0; i < count; ++i) {
        const int t = scan ? i : triangles.at(i);
        const KZTriMesh::Triangle &tr = m_mesh.tri(t);
        if (tr.n != 3)
            continue;
        for (int k = 0; k < 3; ++k) {
            if (tr.nb[k] < 0 || tr.nb[k] < t)
                continue;
            const int a = tr.v[k], b = tr.v[(k + 1) % 3];
            if (a == x || a == y || b == x || b == y)
                continue;
            const bool crosses = tolerant
                                     ? tolerantCrossing(m_mesh.pos(a), m_mesh.pos(b), X, Y, -0.001) != 0
                                     : strictCrossing(m_mesh.pos(a), m_mesh.pos(b), X, Y);
            if (crosses && !isConstraintEdge(a, b))
                edges.append(Pair(a, b));
        }
    }
    return edges;
}

void Run::insertConstraints(const QVector<Pair> &pairs)
{
    for (const Pair &c : pairs) {
        if (c.first < 3 || c.second < 3 || rootVertex(c.first) == rootVertex(c.second))
            continue;
        if (m_mesh.hasEdge(c.first, c.second))
            continue;
        QList<Pair> queue = crossingEdges(c.first, c.second, false);
        removeCrossings(queue, c.first, c.second, Mode::Normal);
    }
}

// Turns edges around a until a-f for a constraint partner f exists: walks across the strip
// beyond the edge opposite a, then flips the crossed edges in walk order.
bool Run::fanFlip(int t, int corner, int a)
{
    return fanWalk(t, corner, a, false) || fanWalk(t, corner, a, true);
}

bool Run::fanWalk(int t0, int corner, int a, bool mirrored)
{
    const KZTriMesh::Triangle &start = m_mesh.tri(t0);
    Pair edge(start.v[(corner + 1) % 3], start.v[(corner + 2) % 3]);
    if (isConstraintEdge(edge.first, edge.second))
        return false;

    // Walk: the vertex pairs of the crossed edges, in order.
    QVector<Pair> crossed;
    int cur = t0, edgeIndex = (corner + 1) % 3;
    int target = -1;
    for (int guard = m_mesh.triangleCount(); guard > 0; --guard) {
        const KZTriMesh::Triangle &ct = m_mesh.tri(cur);
        const int u = ct.nb[edgeIndex];
        if (u < 0 || m_mesh.hasSuperVertex(u) || u == t0)
            return false;
        const KZTriMesh::Triangle &ut = m_mesh.tri(u);
        const int k = ct.nbEdge[edgeIndex];
        const int e0 = ut.v[k], e1 = ut.v[(k + 1) % 3], f = ut.v[(k + 2) % 3];
        crossed << Pair(e0, e1);
        if (isConstraintEdge(a, f)) {
            target = f;
            break;
        }
        const bool e1fC = isConstraintEdge(e1, f), fe0C = isConstraintEdge(f, e0);
        bool acrossE1F = mirrored ? (fe0C && !e1fC) : !(e1fC && !fe0C);
        if (acrossE1F ? e1fC : fe0C)
            return false;
        cur = u;
        edgeIndex = acrossE1F ? (k + 1) % 3 : (k + 2) % 3;
    }
    if (target < 0 || m_mesh.hasEdge(a, target) || !inConstraintSet(a, target))
        return false;

    // Flip in walk order; each flip joins a to the far vertex of the next triangle. A flip
    // across a non-convex quadrilateral would fold a triangle over, so the sequence stops there.
    bool flipped = false;
    for (const Pair &e : crossed) {
        int t = -1, j = -1;
        for (int index : m_mesh.incident(a)) {
            const KZTriMesh::Triangle &tr = m_mesh.tri(index);
            for (int k = 0; k < 3; ++k) {
                const int v0 = tr.v[k], v1 = tr.v[(k + 1) % 3];
                if ((v0 == e.first && v1 == e.second) || (v0 == e.second && v1 == e.first)) {
                    t = index;
                    j = k;
                }
            }
            if (t >= 0)
                break;
        }
        if (t < 0)
            break;
        const KZTriMesh::Triangle &tr = m_mesh.tri(t);
        const int u = tr.nb[j];
        if (u < 0)
            break;
        const int p = tr.v[j], q = tr.v[(j + 1) % 3], r = tr.v[(j + 2) % 3];
        const int s = m_mesh.tri(u).v[(tr.nbEdge[j] + 2) % 3];
        if (!isConvex(m_mesh.pos(p), m_mesh.pos(s), m_mesh.pos(q), m_mesh.pos(r)) || !flipBudget())
            break;
        m_mesh.flip(t, j);
        flipped = true;
    }
    return flipped;
}

void Run::recoverConstraints()
{
    QList<Pair> list;
    for (const Pair &c : m_constraints)
        list.append(c);
    QVector<Pair> secondTried;
    int streak = 0;
    while (!list.isEmpty() && flipBudget()) {
        const Pair c = list.takeFirst();
        const int a = c.first, b = c.second;
        if (m_mesh.hasEdge(a, b)) {
            streak = 0;
            continue;
        }
        // First attempt: fan flips around a, then around b.
        bool done = false;
        for (int end : {a, b}) {
            const QVector<int> around = m_mesh.incident(end);
            for (int t : around) {
                if (m_mesh.tri(t).n != 3)
                    continue;
                int corner = 0;
                while (m_mesh.tri(t).v[corner] != end)
                    ++corner;
                if (fanFlip(t, corner, end)) {
                    done = true;
                    break;
                }
            }
            if (done)
                break;
        }
        bool exists = done && m_mesh.hasEdge(a, b);
        // Second attempt, once per pair: remove every edge near the segment, forcing flips.
        if (!exists && !secondTried.contains(c)) {
            secondTried.append(c);
            QList<Pair> queue = crossingEdges(a, b, true);
            if (!queue.isEmpty() && removeCrossings(queue, a, b, Mode::Forced) > 0)
                exists = m_mesh.hasEdge(a, b);
        }
        if (exists) {
            streak = 0;
            continue;
        }
        ++streak;
        if (streak <= list.size())
            list.append(c);
    }
}

void Run::execute(QVector<int> &out, Vector2 superOut[3])
{
    out.clear();
    const int n = m_points.size();
    if (n > 2) {
        adjustNearCollinearStart();
        orient();
    }
    buildSuperTriangle(superOut);
    m_budget = 4096 + 64 * qint64(n + 3) * (n + 3);

    // Constraints and loop neighbours.
    m_loopNeighbours.resize(n);
    for (int e = 0; e < m_edges.size(); ++e) {
        const Pair &ed = m_edges.at(e);
        if (ed.first < 0 || ed.first >= n || ed.second < 0 || ed.second >= n || ed.first == ed.second)
            continue;
        m_constraints.append(ordered(ed.first + 3, ed.second + 3));
        if (!m_loopFlags.testBit(e))
            continue;
        m_loopNeighbours[ed.first].append(ed.second);
        m_loopNeighbours[ed.second].append(ed.first);
    }
    std::sort(m_constraints.begin(), m_constraints.end());
    m_constraints.erase(std::unique(m_constraints.begin(), m_constraints.end()), m_constraints.end());
    for (QVector<int> &nb : m_loopNeighbours) {
        std::sort(nb.begin(), nb.end());
        nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
    }
    m_parent.resize(n);
    for (int i = 0; i < n; ++i)
        m_parent[i] = i;

    if (n >= 3) {
        mergeNearDuplicates();

        for (int i = 0; i < n; ++i) {
            if (root(i) == i)
                insertPoint(i + 3, false);
            else
                m_mergedQueue.append(i);
        }

        // Constraints between the roots of loop neighbours, then the constraint set itself.
        QVector<Pair> rootPairs;
        for (int i = 0; i < n; ++i) {
            for (int j : m_loopNeighbours.at(i)) {
                const int ri = root(i), rj = root(j);
                if (ri != rj)
                    rootPairs.append(ordered(ri + 3, rj + 3));
            }
        }
        std::sort(rootPairs.begin(), rootPairs.end());
        rootPairs.erase(std::unique(rootPairs.begin(), rootPairs.end()), rootPairs.end());
        insertConstraints(rootPairs);
        insertConstraints(m_constraints);

        // Merged corners go back onto the edge between their neighbours.
        int sinceInsertion = 0;
        while (!m_mergedQueue.isEmpty() && sinceInsertion < m_mergedQueue.size()) {
            const int p = m_mergedQueue.takeFirst();
            const QVector<int> &nb = m_loopNeighbours.at(p);
            if (nb.size() != 2) {
                setParent(p, p);
                insertPoint(p + 3, true);
                sinceInsertion = 0;
                continue;
            }
            const int ra = root(nb[0]), rb = root(nb[1]);
            if (ra == rb || ra == p || rb == p) {
                m_mergedQueue.append(p);
                ++sinceInsertion;
                continue;
            }
            int x, y;
            const int entry = m_parent.at(p);
            if (entry == ra || entry == rb) {
                x = entry;
            } else {
                const float da = (m_points.at(ra) - m_points.at(p)).lengthSquared();
                const float db = (m_points.at(rb) - m_points.at(p)).lengthSquared();
                x = db < da ? rb : ra;
            }
            y = x == ra ? rb : ra;
            setParent(p, p);
            insertOnEdge(p + 3, x + 3, y + 3);
            sinceInsertion = 0;
        }

        recoverConstraints();
    }

    for (int t = 0; t < m_mesh.triangleCount(); ++t) {
        const KZTriMesh::Triangle &tr = m_mesh.tri(t);
        if (tr.n != 3 || m_mesh.hasSuperVertex(t))
            continue;
        out << tr.v[0] - 3 << tr.v[1] - 3 << tr.v[2] - 3;
    }
}

} // namespace

int KZConstrainedDelaunay::addPoint(float x, float y)
{
    m_points.append(Vector2(x, y));
    return m_points.size() - 1;
}

void KZConstrainedDelaunay::addLoop()
{
    const int n = m_points.size();
    const int first = m_edges.size();
    m_edges.reserve(first + n);
    for (int i = 0; i < n; ++i)
        m_edges.append(Pair(i, i + 1 < n ? i + 1 : 0));
    m_loopFlags.resize(m_edges.size());
    m_loopFlags.fill(true, first, m_edges.size());
}

int KZConstrainedDelaunay::addEdge(int a, int b, bool loop)
{
    m_edges.append(Pair(a, b));
    m_loopFlags.resize(m_edges.size());
    m_loopFlags.setBit(m_edges.size() - 1, loop);
    return m_edges.size() - 1;
}

void KZConstrainedDelaunay::clear()
{
    m_points.clear();
    m_edges.clear();
    m_loopFlags.clear();
}

Vector2 KZConstrainedDelaunay::point(int i) const
{
    return i >= 0 && i < m_points.size() ? m_points.at(i) : Vector2(0, 0);
}

QPair<int, int> KZConstrainedDelaunay::edge(int i) const
{
    return i >= 0 && i < m_edges.size() ? m_edges.at(i) : Pair(-1, -1);
}

bool KZConstrainedDelaunay::isLoopEdge(int i) const
{
    return i >= 0 && i < m_edges.size() && m_loopFlags.testBit(i);
}

Vector2 KZConstrainedDelaunay::superVertex(int i) const
{
    return i >= 0 && i < 3 ? m_super[i] : Vector2(0, 0);
}

namespace {

// Points in general position take the fast path: no edge short enough to merge its ends. It
// needs no adjusted start (it does not build on the first three points), and whatever it cannot
// handle goes the careful way.
bool tryFastPath(const QVector<Vector2> &points, const QVector<Pair> &edges, QVector<int> &out,
                 QVector<int> &neighbours, Vector2 superOut[3])
{
    const int n = points.size();
    if (n < 3)
        return false;
    const double eps = mergeDistance(points);
    for (const Pair &e : edges) {
        if (e.first < 0 || e.first >= n || e.second < 0 || e.second >= n)
            return false;
        if (e.first != e.second && (points.at(e.first) - points.at(e.second)).length() <= eps)
            return false;
    }
    // The working plane sees the first three points counter-clockwise, as the careful path's.
    QVector<Vector2> working = points;
    const Vector2 &p0 = points[0], &p1 = points[1], &p2 = points[2];
    if ((p1.x - p2.x) * (p0.y - p1.y) - (p1.y - p2.y) * (p0.x - p1.x) > 0.0f) {
        for (Vector2 &p : working)
            p.x = -p.x;
    }
    Vector2 super[3];
    superTriangle(working, super);
    if (!KZFastConstrainedDelaunay::triangulate(working, super, edges, out, &neighbours))
        return false;
    for (int i = 0; i < 3; ++i)
        superOut[i] = super[i];
    return true;
}

} // namespace

void KZConstrainedDelaunay::triangulate(QVector<int> &out)
{
    m_exact = m_fastAllowed && tryFastPath(m_points, m_edges, out, m_neighbours, m_super);
    if (m_exact)
        return;
    m_neighbours.clear();
    Run run(m_points, m_edges, m_loopFlags);
    run.execute(out, m_super);
}
