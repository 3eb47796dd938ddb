#include "kztest.h"
#include "kzmetatypes.h"

#include "mesh/kzconstraineddelaunay.h"

#include <QHash>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

using zvm::Vector2;
using Polygon = QVector<Vector2>;


namespace {

QVector<int> triangulate(const Polygon &poly, bool fast = true, bool *exact = nullptr)
{
    KZConstrainedDelaunay cdt;
    cdt.setFastPathAllowed(fast);
    for (const Vector2 &p : poly)
        cdt.addPoint(p.x, p.y);
    cdt.addLoop();
    QVector<int> out{99};
    cdt.triangulate(out);
    if (exact)
        *exact = cdt.isExact();
    return out;
}

// The triangles as a sorted list, each starting at its lowest corner (winding kept).
QVector<std::array<int, 3>> canonical(const QVector<int> &tris)
{
    QVector<std::array<int, 3>> out;
    for (int t = 0; t + 2 < tris.size(); t += 3) {
        std::array<int, 3> tri{tris[t], tris[t + 1], tris[t + 2]};
        while (tri[0] > tri[1] || tri[0] > tri[2])
            std::rotate(tri.begin(), tri.begin() + 1, tri.end());
        out << tri;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A star-shaped loop around (cx, cy) with radii from rMin to 10 and angles strictly increasing,
// each jittered by up to +-jitter / 2 of the step.
Polygon randomStar(std::mt19937 &rng, int n, double cx, double cy, double rMin = 2.0,
                   double jitter = 0.8)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * 3.141592653589793 * (i + 0.5 + jitter * (unit(rng) - 0.5)) / n;
        const double r = rMin + (10.0 - rMin) * unit(rng);
        p << Vector2(float(r * std::cos(angle) + cx), float(r * std::sin(angle) + cy));
    }
    return p;
}

// Twice the signed area, positive counter-clockwise (y up).
double signedArea2(const Vector2 &a, const Vector2 &b, const Vector2 &c)
{
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

double polygonArea(const Polygon &poly)
{
    double s = 0.0;
    for (int i = 0; i < poly.size(); ++i) {
        const Vector2 &a = poly[i], &b = poly[(i + 1) % poly.size()];
        s += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::fabs(s) * 0.5;
}

bool hasEdge(const QVector<int> &tris, int a, int b)
{
    for (int t = 0; t + 2 < tris.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const int u = tris[t + k], v = tris[t + (k + 1) % 3];
            if ((u == a && v == b) || (u == b && v == a))
                return true;
        }
    }
    return false;
}

// Non-zero winding rule, as the n-gon builder filters triangles.
bool insidePolygon(const Polygon &poly, double x, double y)
{
    int winding = 0;
    for (int i = 0; i < poly.size(); ++i) {
        const Vector2 &a = poly[i], &b = poly[(i + 1) % poly.size()];
        const double cross = (double(b.x) - a.x) * (y - a.y) - (x - a.x) * (double(b.y) - a.y);
        if (a.y <= y) {
            if (b.y > y && cross > 0)
                ++winding;
        } else if (b.y <= y && cross < 0) {
            --winding;
        }
    }
    return winding != 0;
}

Polygon regular(int n, float radius, bool clockwise)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / n * (clockwise ? -1 : 1);
        p << Vector2(float(radius * std::cos(a)), float(radius * std::sin(a)));
    }
    return p;
}

Polygon star(int spikes, float outer, float inner)
{
    Polygon p;
    for (int i = 0; i < 2 * spikes; ++i) {
        const double a = 3.141592653589793 * i / spikes;
        const float r = i % 2 ? inner : outer;
        p << Vector2(float(r * std::cos(a)), float(r * std::sin(a)));
    }
    return p;
}

} // namespace

class tst_KZConstrainedDelaunay : public QObject
{
    Q_OBJECT
private slots:
    void convexPolygon_data();
    void convexPolygon();
    void concavePolygon_data();
    void concavePolygon();
    void notchTrianglesAreKept();
    void collinearFirstCorners();
    void nearDuplicateCornersAreMerged();
    void nearDuplicateAmongFirstCorners();
    void randomStarPolygons();
    void degenerateInput_data();
    void degenerateInput();
    void accessors();
    void fastPathMatchesCarefulPath();
    void fastPathIsDelaunay();
    void fastPathLargeLoopsAndNeighbours();
};

void tst_KZConstrainedDelaunay::convexPolygon_data()
{
    QTest::addColumn<Polygon>("poly");
    QTest::newRow("triangle") << Polygon{{0, 0}, {1, 0}, {0, 1}};
    QTest::newRow("square ccw") << Polygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    QTest::newRow("square cw") << Polygon{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    QTest::newRow("pentagon") << regular(5, 3.0f, false);
    QTest::newRow("16-gon cw") << regular(16, 0.5f, true);
    QTest::newRow("40-gon far from origin") << [] {
        Polygon p = regular(40, 20.0f, false);
        for (Vector2 &v : p)
            v += Vector2(1000, -500);
        return p;
    }();
}

void tst_KZConstrainedDelaunay::convexPolygon()
{
    // n - 2 triangles covering the polygon, each wound opposite to the first three corners,
    // every polygon edge an edge of the triangulation.
    QFETCH(Polygon, poly);
    const QVector<int> tris = triangulate(poly);
    const int n = poly.size();
    QCOMPARE(tris.size(), 3 * (n - 2));
    const double firstWinding = signedArea2(poly[0], poly[1], poly[2]);
    double area = 0.0;
    for (int t = 0; t < tris.size(); t += 3) {
        for (int k = 0; k < 3; ++k)
            QVERIFY(tris[t + k] >= 0 && tris[t + k] < n);
        const double s = signedArea2(poly[tris[t]], poly[tris[t + 1]], poly[tris[t + 2]]);
        QVERIFY2(s * firstWinding < 0.0, qPrintable(QString("triangle %1").arg(t / 3)));
        area += std::fabs(s) * 0.5;
    }
    QVERIFY(std::fabs(area - polygonArea(poly)) < 1e-3 * polygonArea(poly));
    for (int i = 0; i < n; ++i)
        QVERIFY2(hasEdge(tris, i, (i + 1) % n), qPrintable(QString("edge %1").arg(i)));
}

void tst_KZConstrainedDelaunay::concavePolygon_data()
{
    QTest::addColumn<Polygon>("poly");
    QTest::newRow("L") << Polygon{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    QTest::newRow("star 7") << star(7, 5.0f, 1.0f);
    QTest::newRow("thin star 12 cw") << [] {
        Polygon p = star(12, 10.0f, 0.8f);
        std::reverse(p.begin(), p.end());
        return p;
    }();
    QTest::newRow("comb") << Polygon{{0, 0}, {9, 0}, {9, 5}, {8, 5}, {8, 1}, {7, 1}, {7, 5}, {6, 5},
                                     {6, 1}, {5, 1}, {5, 5}, {4, 5}, {4, 1}, {3, 1}, {3, 5}, {2, 5},
                                     {2, 1}, {1, 1}, {1, 5}, {0, 5}};
    QTest::newRow("U with deep notch") << Polygon{{0, 0}, {10, 0}, {10, 10}, {9, 10}, {9, 1},
                                                  {1, 1}, {1, 10}, {0, 10}};
    // A square with a square hole, joined to the outline by a narrow slit.
    QTest::newRow("keyhole (hole through a slit)")
        << Polygon{{0, 0}, {10, 0}, {10, 10}, {5.05f, 10}, {5.05f, 7}, {7, 7}, {7, 3},
                   {3, 3}, {3, 7}, {4.95f, 7}, {4.95f, 10}, {0, 10}};
    QTest::newRow("spiral") << Polygon{{0, 0}, {6, 0}, {6, 6}, {1, 6}, {1, 2}, {4, 2}, {4, 4},
                                       {3, 4}, {3, 3}, {2, 3}, {2, 5}, {5, 5}, {5, 1}, {0, 1}};
}

void tst_KZConstrainedDelaunay::concavePolygon()
{
    // Every polygon edge is an edge of the triangulation, no triangle is folded over, and the
    // triangles whose centroid lies inside the polygon cover exactly its area.
    QFETCH(Polygon, poly);
    const QVector<int> tris = triangulate(poly);
    const int n = poly.size();
    QVERIFY(tris.size() % 3 == 0);
    for (int i = 0; i < n; ++i)
        QVERIFY2(hasEdge(tris, i, (i + 1) % n), qPrintable(QString("edge %1").arg(i)));

    const double firstWinding = signedArea2(poly[0], poly[1], poly[2]);
    double inside = 0.0;
    for (int t = 0; t < tris.size(); t += 3) {
        const Vector2 &a = poly[tris[t]], &b = poly[tris[t + 1]], &c = poly[tris[t + 2]];
        const double s = signedArea2(a, b, c);
        QVERIFY2(s * firstWinding < 0.0, qPrintable(QString("triangle %1").arg(t / 3)));
        const double cx = (double(a.x) + b.x + c.x) / 3.0, cy = (double(a.y) + b.y + c.y) / 3.0;
        if (insidePolygon(poly, cx, cy))
            inside += std::fabs(s) * 0.5;
    }
    QVERIFY2(std::fabs(inside - polygonArea(poly)) < 1e-3 * polygonArea(poly),
             qPrintable(QString("%1 vs %2").arg(inside).arg(polygonArea(poly))));
}

void tst_KZConstrainedDelaunay::notchTrianglesAreKept()
{
    // The L's notch is covered too: the result triangulates the convex hull (area 3.5 with
    // six points on a five-point hull: 5 triangles); the caller drops the notch triangle.
    const Polygon L{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const QVector<int> tris = triangulate(L);
    QCOMPARE(tris.size(), 15);
    double area = 0.0;
    int outside = 0;
    for (int t = 0; t < tris.size(); t += 3) {
        const Vector2 &a = L[tris[t]], &b = L[tris[t + 1]], &c = L[tris[t + 2]];
        area += std::fabs(signedArea2(a, b, c)) * 0.5;
        if (!insidePolygon(L, (a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0))
            ++outside;
    }
    QVERIFY(std::fabs(area - 3.5) < 1e-5);
    QCOMPARE(outside, 1);
}

void tst_KZConstrainedDelaunay::collinearFirstCorners()
{
    // The middle of the first three corners lies on the line between the others; it is moved
    // off the line only for the computation. The triangles come out clockwise.
    for (const Polygon &poly : {Polygon{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}},
                                Polygon{{0, 0}, {1, 0.003f}, {2, 0}, {2, -2}, {0, -2}},
                                Polygon{{2, 0}, {1, 0}, {0, 0}, {0, 2}, {2, 2}}}) {
        const QVector<int> tris = triangulate(poly);
        QCOMPARE(tris.size(), 9);
        double area = 0.0;
        for (int t = 0; t < tris.size(); t += 3) {
            const double s = signedArea2(poly[tris[t]], poly[tris[t + 1]], poly[tris[t + 2]]);
            area += std::fabs(s) * 0.5;
            // Opposite to the (adjusted) first corners; for exactly collinear ones clockwise.
            if (signedArea2(poly[0], poly[1], poly[2]) == 0.0)
                QVERIFY(s <= 0.0);
        }
        QVERIFY(std::fabs(area - polygonArea(poly)) < 1e-4);
        for (int i = 0; i < poly.size(); ++i)
            QVERIFY(hasEdge(tris, i, (i + 1) % poly.size()));
    }
}

void tst_KZConstrainedDelaunay::nearDuplicateCornersAreMerged()
{
    // Corners 3 and 4 are closer than 5e-5 of the diagonal: merged for the Delaunay pass and
    // put back on their edge, which leaves a zero-area triangle next to them.
    const Polygon poly{{0, 0}, {10, 0}, {10, 10}, {5.0001f, 10}, {5, 10}, {0, 10}};
    const QVector<int> tris = triangulate(poly);
    const int n = poly.size();
    for (int i = 0; i < n; ++i)
        QVERIFY2(hasEdge(tris, i, (i + 1) % n), qPrintable(QString("edge %1").arg(i)));
    double area = 0.0;
    for (int t = 0; t < tris.size(); t += 3) {
        for (int k = 0; k < 3; ++k)
            QVERIFY(tris[t + k] >= 0 && tris[t + k] < n);
        area += std::fabs(signedArea2(poly[tris[t]], poly[tris[t + 1]], poly[tris[t + 2]])) * 0.5;
    }
    QVERIFY(std::fabs(area - 100.0) < 1e-3);
    QCOMPARE(tris.size(), 3 * (n - 2));
}

void tst_KZConstrainedDelaunay::nearDuplicateAmongFirstCorners()
{
    // Corners 1 and 2 nearly coincide, so the first three look collinear; corner 1 must not be
    // pushed far sideways (its edges would cross their neighbours and get lost).
    const Polygon poly{{5.222267f, -7}, {10.11808f, -10.73586f}, {10.11809f, -10.73586f},
                       {5.930535f, -11.24561f}, {3.961341f, -14.91736f}, {-2.655329f, -8.393913f},
                       {-3.306432f, -1.412988f}, {4.113456f, 2.170137f}, {10.25277f, -3.193455f}};
    const QVector<int> tris = triangulate(poly);
    const int n = poly.size();
    for (int i = 0; i < n; ++i)
        QVERIFY2(hasEdge(tris, i, (i + 1) % n), qPrintable(QString("edge %1").arg(i)));
    double inside = 0.0;
    for (int t = 0; t < tris.size(); t += 3) {
        const Vector2 &a = poly[tris[t]], &b = poly[tris[t + 1]], &c = poly[tris[t + 2]];
        if (insidePolygon(poly, (a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0))
            inside += std::fabs(signedArea2(a, b, c)) * 0.5;
    }
    QVERIFY(std::fabs(inside - polygonArea(poly)) < 1e-3 * polygonArea(poly));
}

void tst_KZConstrainedDelaunay::randomStarPolygons()
{
    // Random star-shaped loops of up to 60 corners, both windings: every edge present, no
    // folded triangle, and the inside triangles cover the polygon.
    std::mt19937 rng(12345);
    for (int iteration = 0; iteration < 200; ++iteration) {
        const int n = 3 + int(rng() % 58);
        const bool clockwise = iteration % 2;
        Polygon poly;
        for (int i = 0; i < n; ++i) {
            const double angle = 2.0 * 3.141592653589793 * i / n * (clockwise ? -1 : 1);
            const double r = 2.0 + 8.0 * double(rng()) / double(rng.max());
            poly << Vector2(float(r * std::cos(angle) + 3), float(r * std::sin(angle) - 7));
        }
        const QVector<int> tris = triangulate(poly);
        const QString row = QString("iteration %1").arg(iteration);
        for (int i = 0; i < n; ++i)
            QVERIFY2(hasEdge(tris, i, (i + 1) % n), qPrintable(row));
        // Against the majority winding (the first corners may be reflex).
        double orientation = 0.0;
        for (int t = 0; t < tris.size(); t += 3)
            orientation += signedArea2(poly[tris[t]], poly[tris[t + 1]], poly[tris[t + 2]]);
        double inside = 0.0;
        for (int t = 0; t < tris.size(); t += 3) {
            const Vector2 &a = poly[tris[t]], &b = poly[tris[t + 1]], &c = poly[tris[t + 2]];
            const double s = signedArea2(a, b, c);
            QVERIFY2(s * orientation >= 0.0, qPrintable(row));
            if (insidePolygon(poly, (a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0))
                inside += std::fabs(s) * 0.5;
        }
        QVERIFY2(std::fabs(inside - polygonArea(poly)) < 1e-3 * polygonArea(poly), qPrintable(row));
    }
}

void tst_KZConstrainedDelaunay::degenerateInput_data()
{
    QTest::addColumn<Polygon>("poly");
    QTest::addColumn<int>("maxTriangles");
    QTest::newRow("empty") << Polygon{} << 0;
    QTest::newRow("one point") << Polygon{{1, 1}} << 0;
    QTest::newRow("two points") << Polygon{{0, 0}, {1, 0}} << 0;
    // Collinear loops may give zero-area triangles; the n-gon builder's inside test drops them.
    QTest::newRow("all collinear") << Polygon{{0, 0}, {1, 0}, {2, 0}, {3, 0}} << 4;
    QTest::newRow("all coincident") << Polygon{{1, 1}, {1, 1}, {1, 1}, {1, 1}} << 4;
    QTest::newRow("repeated corner") << Polygon{{0, 0}, {4, 0}, {4, 4}, {4, 4}, {0, 4}} << 4;
    QTest::newRow("bow tie (self-intersecting)") << Polygon{{0, 0}, {2, 2}, {2, 0}, {0, 2}} << 4;
}

void tst_KZConstrainedDelaunay::degenerateInput()
{
    // Degenerate loops finish and give only valid indices.
    QFETCH(Polygon, poly);
    QFETCH(int, maxTriangles);
    const QVector<int> tris = triangulate(poly);
    QVERIFY(tris.size() % 3 == 0);
    QVERIFY2(tris.size() <= 3 * maxTriangles, qPrintable(QString::number(tris.size() / 3)));
    for (int i : tris)
        QVERIFY(i >= 0 && i < poly.size());
}

void tst_KZConstrainedDelaunay::accessors()
{
    KZConstrainedDelaunay cdt;
    QCOMPARE(cdt.addPoint(1, 2), 0);
    QCOMPARE(cdt.addPoint(3, 4), 1);
    QCOMPARE(cdt.addPoint(5, 0), 2);
    cdt.addLoop();
    QCOMPARE(cdt.pointCount(), 3);
    QCOMPARE(cdt.edgeCount(), 3);
    QCOMPARE(cdt.edge(2), qMakePair(2, 0));
    QVERIFY(cdt.isLoopEdge(2));
    QCOMPARE(cdt.edge(3), qMakePair(-1, -1));
    QCOMPARE(cdt.point(1), Vector2(3, 4));
    QCOMPARE(cdt.point(-1), Vector2(0, 0));
    QCOMPARE(cdt.point(3), Vector2(0, 0));

    QVector<int> out;
    cdt.triangulate(out);
    QCOMPARE(out.size(), 3);
    // The super-triangle encloses the points (in the working plane, which may be mirrored in x).
    const Vector2 s0 = cdt.superVertex(0), s1 = cdt.superVertex(1), s2 = cdt.superVertex(2);
    QVERIFY(s0.y < 0.0f && s1.y > 4.0f && s2.y > 4.0f && s1.x < s2.x);
    QCOMPARE(cdt.superVertex(3), Vector2(0, 0));

    cdt.clear();
    QCOMPARE(cdt.pointCount(), 0);
    QCOMPARE(cdt.edgeCount(), 0);
}

void tst_KZConstrainedDelaunay::fastPathMatchesCarefulPath()
{
    // Points in general position have one constrained Delaunay triangulation: the fast path
    // (walking) finds the same triangles, wound alike, as the careful one.
    std::mt19937 rng(58);
    for (int iteration = 0; iteration < 120; ++iteration) {
        const int n = 3 + int(rng() % (iteration < 100 ? 40 : 400));
        Polygon poly = randomStar(rng, n, 3.0, -7.0);
        if (iteration % 2)
            std::reverse(poly.begin(), poly.end());
        bool exact = false;
        const QVector<int> fast = triangulate(poly, true, &exact);
        const QVector<int> careful = triangulate(poly, false);
        const QString row = QString("iteration %1, %2 corners").arg(iteration).arg(n);
        QVERIFY2(exact, qPrintable(row));
        QVERIFY2(canonical(fast) == canonical(careful), qPrintable(row));
    }
}

void tst_KZConstrainedDelaunay::fastPathIsDelaunay()
{
    // Large random loops: every loop edge present, every triangle wound one way, no two on one
    // side of an edge, together no larger than the convex hull (a sliver at the hull may be left
    // to the super-triangle, as on the careful path), and no corner inside the circumcircle of a
    // triangle across a non-loop edge.
    std::mt19937 rng(5858);
    for (int n : {3, 50, 1000, 20000}) {
        // Corners further apart than the merge distance (5e-5 of the diagonal), or the fast
        // path would leave them to the careful one.
        const Polygon poly = randomStar(rng, n, 100.0, 40.0, 6.0, 0.2);
        bool exact = false;
        const QVector<int> tris = triangulate(poly, true, &exact);
        const QString row = QString("%1 corners").arg(n);
        QVERIFY2(exact, qPrintable(row));

        // Convex hull (monotone chain) for the expected count and area.
        Polygon sorted = poly;
        std::sort(sorted.begin(), sorted.end());
        Polygon hull;
        for (int pass = 0; pass < 2; ++pass) {
            const int start = hull.size();
            for (const Vector2 &p : sorted) {
                while (hull.size() >= start + 2 && signedArea2(hull[hull.size() - 2], hull.last(), p) <= 0.0)
                    hull.removeLast();
                hull << p;
            }
            hull.removeLast();
            std::reverse(sorted.begin(), sorted.end());
        }
        QVERIFY2(tris.size() <= 3 * (2 * n - 2 - hull.size()) && tris.size() >= 3 * (n - 2),
                 qPrintable(row));
        double area = 0.0;
        const double firstWinding = signedArea2(poly[0], poly[1], poly[2]);
        QHash<QPair<int, int>, int> opposite;  // directed edge -> corner across from it
        for (int t = 0; t < tris.size(); t += 3) {
            const double s = signedArea2(poly[tris[t]], poly[tris[t + 1]], poly[tris[t + 2]]);
            QVERIFY2(s * firstWinding < 0.0, qPrintable(row));
            area += std::fabs(s) * 0.5;
            for (int k = 0; k < 3; ++k) {
                const QPair<int, int> edge(tris[t + k], tris[t + (k + 1) % 3]);
                QVERIFY2(!opposite.contains(edge), qPrintable(row));
                opposite.insert(edge, tris[t + (k + 2) % 3]);
            }
        }
        QVERIFY2(area <= polygonArea(hull) * (1.0 + 1e-6), qPrintable(row));
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            QVERIFY2(opposite.contains(qMakePair(i, j)) || opposite.contains(qMakePair(j, i)),
                     qPrintable(row));
        }
        for (auto it = opposite.cbegin(); it != opposite.cend(); ++it) {
            const int a = it.key().first, b = it.key().second;
            if ((b == (a + 1) % n) || (a == (b + 1) % n) || !opposite.contains(qMakePair(b, a)))
                continue;
            // In-circle determinant of d against a, b, c, made counter-clockwise.
            const Vector2 &pa = poly[a], &pb = poly[b], &pc = poly[it.value()],
                          &pd = poly[opposite.value(qMakePair(b, a))];
            const double sign = signedArea2(pa, pb, pc) > 0.0 ? 1.0 : -1.0;
            auto lift = [&](const Vector2 &p, double &x, double &y) {
                x = double(p.x) - pd.x;
                y = double(p.y) - pd.y;
                return x * x + y * y;
            };
            double ax, ay, bx, by, cx, cy;
            const double la = lift(pa, ax, ay), lb = lift(pb, bx, by), lc = lift(pc, cx, cy);
            const double det = la * (bx * cy - cx * by) + lb * (cx * ay - ax * cy) + lc * (ax * by - bx * ay);
            const double scale = (la + lb + lc) * (la + lb + lc);
            QVERIFY2(sign * det <= 1e-9 * scale, qPrintable(row + QString(" edge %1-%2").arg(a).arg(b)));
        }
    }
}

void tst_KZConstrainedDelaunay::fastPathLargeLoopsAndNeighbours()
{
    // Larger random loops, where a segment's corridor can wrap round a corner that only the
    // corridor's triangles surround: the fast path still finds the careful path's triangles, and
    // the neighbours it reports are the triangles across each side (-1 where none is).
    std::mt19937 rng(5859);
    for (int iteration = 0; iteration < 8; ++iteration) {
        const int n = 600 + int(rng() % 1400);
        Polygon poly = randomStar(rng, n, -2.0, 5.0, iteration % 2 ? 5.0 : 2.0,
                                  iteration % 4 == 3 ? 0.8 : 0.0);
        if (iteration % 3 == 0)
            std::reverse(poly.begin(), poly.end());
        const QString row = QString("iteration %1, %2 corners").arg(iteration).arg(n);

        KZConstrainedDelaunay cdt;
        for (const Vector2 &p : poly)
            cdt.addPoint(p.x, p.y);
        cdt.addLoop();
        QVector<int> fast;
        cdt.triangulate(fast);
        QVERIFY2(cdt.isExact(), qPrintable(row));
        QVERIFY2(canonical(fast) == canonical(triangulate(poly, false)), qPrintable(row));

        const QVector<int> &across = cdt.neighbours();
        QCOMPARE(across.size(), fast.size());
        QHash<QPair<int, int>, int> owner;  // directed side -> triangle
        for (int t = 0; t < fast.size() / 3; ++t) {
            for (int k = 0; k < 3; ++k)
                owner.insert(qMakePair(fast[3 * t + k], fast[3 * t + (k + 1) % 3]), t);
        }
        for (int t = 0; t < fast.size() / 3; ++t) {
            for (int k = 0; k < 3; ++k) {
                const QPair<int, int> back(fast[3 * t + (k + 1) % 3], fast[3 * t + k]);
                QVERIFY2(across[3 * t + k] == owner.value(back, -1),
                         qPrintable(row + QString(" triangle %1 side %2").arg(t).arg(k)));
            }
        }
    }
}

KZ_TEST(tst_KZConstrainedDelaunay)
#include "tst_kzconstraineddelaunay.moc"
