#include "mesh/kzfastconstraineddelaunay.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

using zvm::Vector2;

namespace {

// Half-edge h = 3 t + k of triangle t runs from corner k to corner (k + 1) % 3; the corner
// (k + 2) % 3 is opposite it. Every triangle is counter-clockwise.
inline int nextEdge(int h) { return unsigned(h) % 3u == 2u ? h - 2 : h + 1; }
inline int prevEdge(int h) { return unsigned(h) % 3u == 0u ? h + 2 : h - 1; }

// Position along a Hilbert curve over a 65536 x 65536 grid, two bits a level from the top.
// Each level's quadrant turns the rest of the curve: a mirror of both axes in one, a swap of
// them in two; both are done with masks, so no branch depends on the point.
quint64 hilbertIndex(quint32 x, quint32 y)
{
    quint64 d = 0;
    for (int k = 15; k >= 0; --k) {
        const quint32 rx = (x >> k) & 1u, ry = (y >> k) & 1u;
        d = (d << 2) | ((3u * rx) ^ ry);
        const quint32 mirror = 0u - (rx & (ry ^ 1u));
        x ^= mirror;
        y ^= mirror;
        const quint32 swap = (x ^ y) & (0u - (ry ^ 1u));
        x ^= swap;
        y ^= swap;
    }
    return d;
}

class Mesh
{
public:
    bool run(const QVector<Vector2> &points, const Vector2 super[3],
             const QVector<QPair<int, int>> &segments, QVector<int> &out, QVector<int> *neighbours);
    // Lets go of the memory of a run much larger than usual.
    void trim();

private:
    double orient(int a, int b, int c) const
    {
        return (m_x[b] - m_x[a]) * (m_y[c] - m_y[a]) - (m_y[b] - m_y[a]) * (m_x[c] - m_x[a]);
    }
    double orientPoint(int a, int b, double px, double py) const
    {
        return (m_x[b] - m_x[a]) * (py - m_y[a]) - (m_y[b] - m_y[a]) * (px - m_x[a]);
    }
    // Is d inside the circle through the counter-clockwise a, b, c?
    bool inCircle(int a, int b, int c, int d) const
    {
        const double adx = m_x[a] - m_x[d], ady = m_y[a] - m_y[d];
        const double bdx = m_x[b] - m_x[d], bdy = m_y[b] - m_y[d];
        const double cdx = m_x[c] - m_x[d], cdy = m_y[c] - m_y[d];
        const double det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy)
                           + (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy)
                           + (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
        return det > 0.0;
    }

    // The triangle arrays are sized for the final count up front (2 n + 1 for n points and the
    // super-triangle): a new triangle only takes the next slot.
    int addTriangle() { return m_count++; }
    void setTriangle(int t, int a, int b, int c)
    {
        m_v[size_t(3 * t)] = a;
        m_v[size_t(3 * t + 1)] = b;
        m_v[size_t(3 * t + 2)] = c;
        m_vertexTriangle[size_t(a)] = m_vertexTriangle[size_t(b)] = m_vertexTriangle[size_t(c)] = t;
    }
    // Joins half-edge h with its twin g (or the outside, -1), carrying the segment flag.
    void link(int h, int g, char fixed)
    {
        m_nb[size_t(h)] = g;
        m_fixed[size_t(h)] = fixed;
        if (g >= 0) {
            m_nb[size_t(g)] = h;
            m_fixed[size_t(g)] = fixed;
        }
    }

    void sortByHilbertIndex(int n, double minX, double maxX, double minY, double maxY);
    int locate(double px, double py, int &onEdge);
    bool insertPoint(int p);
    bool legalize();
    void flip(int h);
    bool insertSegment(int a, int b);
    bool triangulateCorridor(int a, int b, bool left, size_t &slot, int &baseEdge);

    std::vector<double> m_x, m_y;
    std::vector<int> m_v, m_nb;
    std::vector<char> m_fixed;
    std::vector<int> m_vertexTriangle;
    std::vector<int> m_stack;
    std::vector<quint64> m_order, m_orderScratch;
    std::vector<int> m_outIndex;
    int m_count = 0;
    // Scratch of insertSegment: the triangles a segment crosses (marked with the segment's
    // stamp), the corridor's side chains and its rim: per side, between consecutive corners of
    // a, chain..., b, the corridor's half-edge with its twin and segment flag.
    struct Rim
    {
        int edge, twin;
        char fixed;
    };
    // A rim edge whose twin is in the corridor too: the two sides of an edge hanging into the
    // corridor from one corner to a corner that only the corridor's triangles surround (that
    // corner shows up on its side chain with the hanging edge's other end on either side).
    struct Slit
    {
        int edge, twin, made;
        char fixed;
        bool operator<(const Slit &o) const { return edge < o.edge; }
    };
    void linkRim(int h, const Rim &rim);
    struct Job
    {
        int a, b, from, to;  // chain[from, to) between a and b
        int base;            // the half-edge b -> a of the triangle above, -1 for the segment
    };
    std::vector<int> m_corridor, m_left, m_right;
    std::vector<Rim> m_leftRim, m_rightRim;
    std::vector<Slit> m_slits;
    std::vector<Job> m_jobs;
    std::vector<int> m_mark;
    int m_stamp = 0;
    int m_last = 0;
    qint64 m_flipBudget = 0;
};

// Visibility walk from the last triangle made. Returns the triangle holding the point, with
// onEdge the half-edge the point lies on (or -1); -1 when the point coincides with a corner or
// the walk fails.
int Mesh::locate(double px, double py, int &onEdge)
{
    onEdge = -1;
    int t = m_last;
    const int limit = 3 * m_count + 16;
    for (int step = 0; step < limit; ++step) {
        int next = -1;
        for (int i = 0; i < 3 && next < 0; ++i) {
            const int k = (i + step) % 3;
            const int h = 3 * t + k;
            if (orientPoint(m_v[size_t(h)], m_v[size_t(nextEdge(h))], px, py) < 0.0)
                next = h;
        }
        if (next < 0) {
            int zeros = 0;
            for (int k = 0; k < 3; ++k) {
                const int h = 3 * t + k;
                if (orientPoint(m_v[size_t(h)], m_v[size_t(nextEdge(h))], px, py) == 0.0) {
                    onEdge = h;
                    ++zeros;
                }
            }
            return zeros > 1 ? -1 : t;
        }
        const int g = m_nb[size_t(next)];
        if (g < 0)
            return -1;
        t = g / 3;
    }
    return -1;
}

bool Mesh::insertPoint(int p)
{
    int h = -1;
    const int t = locate(m_x[size_t(p)], m_y[size_t(p)], h);
    if (t < 0)
        return false;
    if (h < 0) {
        // Inside: (a, b, c) becomes (a, b, p), (b, c, p), (c, a, p).
        const int a = m_v[size_t(3 * t)], b = m_v[size_t(3 * t + 1)], c = m_v[size_t(3 * t + 2)];
        const int nab = m_nb[size_t(3 * t)], nbc = m_nb[size_t(3 * t + 1)], nca = m_nb[size_t(3 * t + 2)];
        const char fab = m_fixed[size_t(3 * t)], fbc = m_fixed[size_t(3 * t + 1)],
                   fca = m_fixed[size_t(3 * t + 2)];
        const int t1 = addTriangle(), t2 = addTriangle();
        setTriangle(t, a, b, p);
        setTriangle(t1, b, c, p);
        setTriangle(t2, c, a, p);
        link(3 * t, nab, fab);
        link(3 * t1, nbc, fbc);
        link(3 * t2, nca, fca);
        link(3 * t + 1, 3 * t1 + 2, 0);
        link(3 * t + 2, 3 * t2 + 1, 0);
        link(3 * t1 + 1, 3 * t2 + 2, 0);
        m_stack.push_back(3 * t);
        m_stack.push_back(3 * t1);
        m_stack.push_back(3 * t2);
        m_last = t;
    } else {
        // On edge a -> b of (a, b, c), whose twin's triangle is (b, a, d): four triangles.
        const int g = m_nb[size_t(h)];
        if (g < 0)
            return false;
        const int u = g / 3;
        const int a = m_v[size_t(h)], b = m_v[size_t(nextEdge(h))], c = m_v[size_t(prevEdge(h))];
        const int d = m_v[size_t(prevEdge(g))];
        const int nbc = m_nb[size_t(nextEdge(h))], nca = m_nb[size_t(prevEdge(h))];
        const int nad = m_nb[size_t(nextEdge(g))], ndb = m_nb[size_t(prevEdge(g))];
        const char fbc = m_fixed[size_t(nextEdge(h))], fca = m_fixed[size_t(prevEdge(h))];
        const char fad = m_fixed[size_t(nextEdge(g))], fdb = m_fixed[size_t(prevEdge(g))];
        const char fab = m_fixed[size_t(h)];
        const int t0 = h / 3, t1 = addTriangle(), u1 = addTriangle();
        setTriangle(t0, c, a, p);
        setTriangle(t1, b, c, p);
        setTriangle(u, a, d, p);
        setTriangle(u1, d, b, p);
        link(3 * t0, nca, fca);
        link(3 * t1, nbc, fbc);
        link(3 * u, nad, fad);
        link(3 * u1, ndb, fdb);
        link(3 * t0 + 1, 3 * u + 2, fab);
        link(3 * t0 + 2, 3 * t1 + 1, 0);
        link(3 * t1 + 2, 3 * u1 + 1, fab);
        link(3 * u + 1, 3 * u1 + 2, 0);
        for (int tri : {t0, t1, u, u1})
            m_stack.push_back(3 * tri);
        m_last = t0;
    }
    return legalize();
}

// Flips half-edge h of (a, b, c) with its twin in (b, a, d): they become (c, a, d) and (d, b, c).
void Mesh::flip(int h)
{
    const int g = m_nb[size_t(h)];
    const int t = h / 3, u = g / 3;
    const int a = m_v[size_t(h)], b = m_v[size_t(nextEdge(h))], c = m_v[size_t(prevEdge(h))];
    const int d = m_v[size_t(prevEdge(g))];
    const int nbc = m_nb[size_t(nextEdge(h))], nca = m_nb[size_t(prevEdge(h))];
    const int nad = m_nb[size_t(nextEdge(g))], ndb = m_nb[size_t(prevEdge(g))];
    const char fbc = m_fixed[size_t(nextEdge(h))], fca = m_fixed[size_t(prevEdge(h))];
    const char fad = m_fixed[size_t(nextEdge(g))], fdb = m_fixed[size_t(prevEdge(g))];
    setTriangle(t, c, a, d);
    setTriangle(u, d, b, c);
    link(3 * t, nca, fca);
    link(3 * t + 1, nad, fad);
    link(3 * u, ndb, fdb);
    link(3 * u + 1, nbc, fbc);
    link(3 * t + 2, 3 * u + 2, 0);
}

// Lawson's flips: each stacked half-edge lies opposite the new point in its triangle.
bool Mesh::legalize()
{
    while (!m_stack.empty()) {
        const int h = m_stack.back();
        m_stack.pop_back();
        const int g = m_nb[size_t(h)];
        if (g < 0 || m_fixed[size_t(h)])
            continue;
        const int a = m_v[size_t(h)], b = m_v[size_t(nextEdge(h))], p = m_v[size_t(prevEdge(h))];
        const int d = m_v[size_t(prevEdge(g))];
        if (!inCircle(a, b, p, d))
            continue;
        if (--m_flipBudget < 0)
            return false;  // rounding made the flips cycle
        const int t = h / 3, u = g / 3;
        flip(h);
        // (p, a, d) and (d, b, p): the edges opposite p are a -> d and d -> b.
        m_stack.push_back(3 * t + 1);
        m_stack.push_back(3 * u);
    }
    return true;
}

// Anglada's pseudo-polygon triangulation of one side of the corridor of segment a -> b (the
// left chain when left): the Delaunay triangles of that side, written into the corridor's slots
// from slot on. Each edge joins the rim, the triangle made before it, or (the top one's a - b)
// baseEdge, for the caller to join with the other side.
bool Mesh::triangulateCorridor(int a, int b, bool left, size_t &slot, int &baseEdge)
{
    const std::vector<int> &chain = left ? m_left : m_right;
    const std::vector<Rim> &rim = left ? m_leftRim : m_rightRim;
    m_jobs.clear();
    m_jobs.push_back({a, b, 0, int(chain.size()), -1});
    while (!m_jobs.empty()) {
        const Job job = m_jobs.back();
        m_jobs.pop_back();
        int best = job.from;
        for (int i = job.from + 1; i < job.to; ++i) {
            const int c = chain[size_t(best)];
            const bool inside = left ? inCircle(job.a, job.b, c, chain[size_t(i)])
                                     : inCircle(job.a, c, job.b, chain[size_t(i)]);
            if (inside)
                best = i;
        }
        const int c = chain[size_t(best)];
        if (slot >= m_corridor.size())
            return false;
        const int t = m_corridor[slot++];
        // Left: (a, b, c) with edges a -> b, b -> c, c -> a. Right: (a, c, b) with a -> c, c -> b,
        // b -> a. near/far: the edges towards a and towards b.
        int base, nearA, nearB;
        if (left) {
            if (!(orient(job.a, job.b, c) > 0.0))
                return false;
            setTriangle(t, job.a, job.b, c);
            base = 3 * t;
            nearB = 3 * t + 1;
            nearA = 3 * t + 2;
        } else {
            if (!(orient(job.a, c, job.b) > 0.0))
                return false;
            setTriangle(t, job.a, c, job.b);
            nearA = 3 * t;
            nearB = 3 * t + 1;
            base = 3 * t + 2;
        }
        if (job.base >= 0)
            link(base, job.base, 0);
        else
            baseEdge = base;
        if (best == job.from)
            linkRim(nearA, rim[size_t(best)]);
        else
            m_jobs.push_back({job.a, c, job.from, best, nearA});
        if (best == job.to - 1)
            linkRim(nearB, rim[size_t(job.to)]);
        else
            m_jobs.push_back({c, job.b, best + 1, job.to, nearB});
    }
    return true;
}

void Mesh::linkRim(int h, const Rim &rim)
{
    if (rim.twin >= 0 && m_mark[size_t(rim.twin / 3)] == m_stamp)
        m_slits.push_back({rim.edge, rim.twin, h, rim.fixed});
    else
        link(h, rim.twin, rim.fixed);
}

bool Mesh::insertSegment(int a, int b)
{
    if (a == b)
        return false;
    // Around a (counter-clockwise) for the edge a-b or the triangle whose far edge it crosses.
    int t = m_vertexTriangle[size_t(a)];
    int corner = 0;
    while (corner < 3 && m_v[size_t(3 * t + corner)] != a)
        ++corner;
    if (corner == 3)
        return false;
    const double bx = m_x[size_t(b)] - m_x[size_t(a)], by = m_y[size_t(b)] - m_y[size_t(a)];
    auto alongSegment = [&](int q) {
        return (m_x[size_t(q)] - m_x[size_t(a)]) * bx + (m_y[size_t(q)] - m_y[size_t(a)]) * by > 0.0;
    };
    int crossing = -1;
    const int start = t;
    for (int guard = 3 * m_count; guard > 0; --guard) {
        const int h = 3 * t + corner;
        const int q = m_v[size_t(nextEdge(h))], r = m_v[size_t(prevEdge(h))];
        if (q == b || r == b) {
            const int e = q == b ? h : prevEdge(h);
            link(e, m_nb[size_t(e)], 1);
            return true;
        }
        const double oq = orient(a, q, b), orr = orient(a, b, r);
        if ((oq == 0.0 && alongSegment(q)) || (orr == 0.0 && alongSegment(r)))
            return false;  // a point on the segment's line ahead: it passes through or ends on it
        if (oq > 0.0 && orr > 0.0) {
            crossing = nextEdge(h);
            break;
        }
        const int g = m_nb[size_t(prevEdge(h))];  // r -> a; its twin a -> r is the next edge round
        if (g < 0)
            return false;
        t = g / 3;
        corner = g % 3;
        if (t == start)
            return false;
    }
    if (crossing < 0)
        return false;

    // One crossed edge: flipping it makes the segment.
    const int across = m_nb[size_t(crossing)];
    if (across >= 0 && !m_fixed[size_t(crossing)] && m_v[size_t(prevEdge(across))] == b) {
        const int t0 = crossing / 3, u0 = across / 3;
        flip(crossing);  // (a, q, b) and (b, r, a): the segment is edge 2 of both
        link(3 * t0 + 2, 3 * u0 + 2, 1);
        m_last = t0;
        return true;
    }

    // Walk along a -> b collecting the triangles crossed, the corridor's two side chains and
    // their rims. The first triangle (a, q, r) has the rim edges a -> q (right) and r -> a (left).
    auto rimOf = [&](int e) { return Rim{e, m_nb[size_t(e)], m_fixed[size_t(e)]}; };
    ++m_stamp;
    m_corridor.assign(1, crossing / 3);
    m_mark[size_t(crossing / 3)] = m_stamp;
    m_left.assign(1, m_v[size_t(nextEdge(crossing))]);
    m_right.assign(1, m_v[size_t(crossing)]);
    m_leftRim.assign(1, rimOf(nextEdge(crossing)));
    m_rightRim.assign(1, rimOf(prevEdge(crossing)));
    int h = crossing;
    for (int guard = 3 * m_count; ; --guard) {
        if (guard <= 0 || m_fixed[size_t(h)])
            return false;  // crosses another segment
        const int g = m_nb[size_t(h)];
        if (g < 0)
            return false;
        // g runs from the left chain's last corner to the right's; s lies across.
        m_corridor.push_back(g / 3);
        m_mark[size_t(g / 3)] = m_stamp;
        const int s = m_v[size_t(prevEdge(g))];
        if (s == b) {
            m_rightRim.push_back(rimOf(nextEdge(g)));
            m_leftRim.push_back(rimOf(prevEdge(g)));
            break;
        }
        const double side = orient(a, b, s);
        if (side == 0.0)
            return false;
        if (side > 0.0) {
            m_leftRim.push_back(rimOf(prevEdge(g)));
            m_left.push_back(s);
            h = nextEdge(g);
        } else {
            m_rightRim.push_back(rimOf(nextEdge(g)));
            m_right.push_back(s);
            h = prevEdge(g);
        }
    }

    // The new triangles take the corridor's slots.
    size_t slot = 0;
    int leftBase = -1, rightBase = -1;
    m_slits.clear();
    if (!triangulateCorridor(a, b, true, slot, leftBase)
        || !triangulateCorridor(a, b, false, slot, rightBase) || slot != m_corridor.size()
        || leftBase < 0 || rightBase < 0)
        return false;
    link(leftBase, rightBase, 1);
    // The two sides of each hanging edge: the edges made on them meet.
    std::sort(m_slits.begin(), m_slits.end());
    for (const Slit &slit : m_slits) {
        const Slit probe{slit.twin, 0, 0, 0};
        const auto it = std::lower_bound(m_slits.begin(), m_slits.end(), probe);
        if (it == m_slits.end() || it->edge != slit.twin)
            return false;
        link(slit.made, it->made, slit.fixed);
    }
    m_last = m_corridor.front();
    return true;
}

// Points in Hilbert order (ties by index) keep each walk short: m_order holds the point indices
// in the low 32 bits, sorted by the curve position in the high ones.
void Mesh::sortByHilbertIndex(int n, double minX, double maxX, double minY, double maxY)
{
    m_order.resize(size_t(n));
    const double sx = maxX > minX ? 65535.0 / (maxX - minX) : 0.0;
    const double sy = maxY > minY ? 65535.0 / (maxY - minY) : 0.0;
    for (int i = 0; i < n; ++i) {
        const quint32 hx = quint32((m_x[size_t(i) + 3] - minX) * sx);
        const quint32 hy = quint32((m_y[size_t(i) + 3] - minY) * sy);
        m_order[size_t(i)] = (hilbertIndex(std::min(hx, 65535u), std::min(hy, 65535u)) << 32)
                             | quint32(i + 3);
    }
    if (n < 512) {
        std::sort(m_order.begin(), m_order.end());
        return;
    }
    // Least significant digit first, 11 bits a pass over the 32-bit curve position: stable, so
    // the indices stay in order within a position.
    m_orderScratch.resize(size_t(n));
    quint64 *from = m_order.data(), *to = m_orderScratch.data();
    for (int shift = 32; shift < 64; shift += 11) {
        size_t count[2049] = {};
        for (int i = 0; i < n; ++i)
            ++count[((from[i] >> shift) & 2047) + 1];
        for (int k = 0; k < 2048; ++k)
            count[k + 1] += count[k];
        for (int i = 0; i < n; ++i)
            to[count[(from[i] >> shift) & 2047]++] = from[i];
        std::swap(from, to);
    }
    if (from != m_order.data())
        std::copy(from, from + n, m_order.data());
}

bool Mesh::run(const QVector<Vector2> &points, const Vector2 super[3],
               const QVector<QPair<int, int>> &segments, QVector<int> &out,
               QVector<int> *neighbours)
{
    const int n = points.size();
    if (n < 3)
        return false;
    m_x.resize(size_t(n) + 3);
    m_y.resize(size_t(n) + 3);
    for (int i = 0; i < 3; ++i) {
        m_x[size_t(i)] = double(super[i].x);
        m_y[size_t(i)] = double(super[i].y);
    }
    double minX = m_x[0], maxX = minX, minY = m_y[0], maxY = minY;
    for (int i = 0; i < n; ++i) {
        const double x = double(points.at(i).x), y = double(points.at(i).y);
        m_x[size_t(i) + 3] = x;
        m_y[size_t(i) + 3] = y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    m_vertexTriangle.assign(size_t(n) + 3, -1);
    const size_t triangles = 2 * size_t(n) + 1;
    m_v.resize(3 * triangles);
    m_nb.resize(3 * triangles);
    m_fixed.resize(3 * triangles);
    m_count = 0;
    m_stack.clear();
    m_mark.assign(triangles, 0);
    m_stamp = 0;
    m_last = 0;
    addTriangle();
    if (orient(0, 1, 2) > 0.0)
        setTriangle(0, 0, 1, 2);
    else if (orient(0, 2, 1) > 0.0)
        setTriangle(0, 0, 2, 1);
    else
        return false;
    for (int k = 0; k < 3; ++k)
        link(k, -1, 0);

    sortByHilbertIndex(n, minX, maxX, minY, maxY);
    m_flipBudget = 64 * qint64(n) + 1024;
    for (const quint64 entry : m_order) {
        if (size_t(m_count) + 2 > triangles || !insertPoint(int(entry & 0xffffffffu)))
            return false;
    }

    for (const QPair<int, int> &s : segments) {
        if (s.first < 0 || s.first >= n || s.second < 0 || s.second >= n)
            return false;
        if (s.first != s.second && !insertSegment(s.first + 3, s.second + 3))
            return false;
    }

    // The triangles without a super-triangle corner, wound clockwise: (a, b, c) goes out as
    // (a, c, b), whose sides a -> c, c -> b, b -> a are the half-edges 2, 1, 0.
    m_outIndex.resize(size_t(m_count));
    int kept = 0;
    for (int t = 0; t < m_count; ++t) {
        const int a = m_v[size_t(3 * t)], b = m_v[size_t(3 * t + 1)], c = m_v[size_t(3 * t + 2)];
        if (!(orient(a, b, c) > 0.0))
            return false;
        m_outIndex[size_t(t)] = a >= 3 && b >= 3 && c >= 3 ? kept++ : -1;
    }
    out.resize(3 * kept);
    int *o = out.data();
    for (int t = 0; t < m_count; ++t) {
        if (m_outIndex[size_t(t)] < 0)
            continue;
        *o++ = m_v[size_t(3 * t)] - 3;
        *o++ = m_v[size_t(3 * t + 2)] - 3;
        *o++ = m_v[size_t(3 * t + 1)] - 3;
    }
    if (neighbours) {
        neighbours->resize(3 * kept);
        int *w = neighbours->data();
        auto across = [&](int h) {
            const int g = m_nb[size_t(h)];
            return g < 0 ? -1 : m_outIndex[size_t(g / 3)];
        };
        for (int t = 0; t < m_count; ++t) {
            if (m_outIndex[size_t(t)] < 0)
                continue;
            *w++ = across(3 * t + 2);
            *w++ = across(3 * t + 1);
            *w++ = across(3 * t);
        }
    }
    return true;
}

void Mesh::trim()
{
    if (m_v.capacity() <= (size_t(3) << 17))
        return;
    *this = Mesh();
}

} // namespace

bool KZFastConstrainedDelaunay::triangulate(const QVector<Vector2> &points, const Vector2 super[3],
                                            const QVector<QPair<int, int>> &segments,
                                            QVector<int> &out, QVector<int> *neighbours)
{
    // Each thread keeps its arrays between runs: fresh memory costs a page fault per page.
    thread_local Mesh mesh;
    const bool done = mesh.run(points, super, segments, out, neighbours);
    mesh.trim();
    return done;
}
