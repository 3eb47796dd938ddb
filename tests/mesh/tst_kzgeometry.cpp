/*
 * Checks the mesh geometry functions (normals, areas, intersections, closest points, a spline and
 * a 2D rectangle) against results worked out by hand. Table-driven cases get their inputs and
 * expected values from a slot ending in _data, and the matching slot fetches one row, calls the
 * function and compares. Many cases fill the output variables with impossible values first, which
 * shows whether a function wrote its result or left it alone. The test object holds no fields, so
 * the cases do not depend on each other or on their order.
 */
#include "kztest.h"
#include "kzmetatypes.h"
#include "kznear.h"

#include "mesh/kzgeometry.h"

#include <QDebug>
#include <QVector>

#include <cmath>

using zvm::Vector2;
using zvm::Vector3;


namespace {

// Text of a vector for failure messages.
QString str(const Vector3 &v)
{
    QString s;
    // The temporary QDebug flushes into s when it is destroyed at the end of this statement, so s
    // must not be read before the next one. QDebug also puts a space after each item, hence the
    // trimming.
    QDebug(&s) << v;
    return s.trimmed();
}

} // namespace

// Qt Test pairs slots by name: X_data() runs first and X() then runs once for each row it added.
// Renaming one without the other leaves the test without its data.
class tst_KZGeometry : public QObject
{
    Q_OBJECT
private slots:
    void triangleNormalWinding_data();
    void triangleNormalWinding();
    // This slot and several below share their name with the free function they test. Inside the
    // class the plain name finds the slot, so those calls need the leading ::.
    void quadNormal();
    void polygonNormal_data();
    void polygonNormal();
    void intersectRayTriangle_data();
    void intersectRayTriangle();
    void intersectSegments2D_data();
    void intersectSegments2D();
    void pointInTriangle2D_data();
    void pointInTriangle2D();
    void areasAndOrientation();
    void intersectLinePlane();
    void closestPoints();
    void closestPointsOfLines_data();
    void closestPointsOfLines();
    void catmullRomAndRect();
};

// The expected normal is the negated, normalised cross product of b - a and c - a. In the xz row
// these are (0,0,3) and (4,0,0), whose cross product is (0,12,0), giving (0,-1,0). Collinear or
// coincident corners have no direction and must give zero.
void tst_KZGeometry::triangleNormalWinding_data()
{
    QTest::addColumn<Vector3>("a");
    QTest::addColumn<Vector3>("b");
    QTest::addColumn<Vector3>("c");
    QTest::addColumn<Vector3>("normal");
    QTest::newRow("ccw in xy points -z") << Vector3(0, 0, 0) << Vector3(1, 0, 0) << Vector3(0, 1, 0)
                                         << Vector3(0, 0, -1);
    QTest::newRow("reversed points +z") << Vector3(0, 0, 0) << Vector3(0, 1, 0) << Vector3(1, 0, 0)
                                        << Vector3(0, 0, 1);
    QTest::newRow("scaled, xz plane") << Vector3(0, 5, 0) << Vector3(0, 5, 3) << Vector3(4, 5, 0)
                                      << Vector3(0, -1, 0);
    QTest::newRow("collinear is zero") << Vector3(0, 0, 0) << Vector3(1, 1, 1) << Vector3(2, 2, 2)
                                       << Vector3(0, 0, 0);
    QTest::newRow("coincident is zero") << Vector3(1, 2, 3) << Vector3(1, 2, 3) << Vector3(1, 2, 3)
                                        << Vector3(0, 0, 0);
}

void tst_KZGeometry::triangleNormalWinding()
{
    QFETCH(Vector3, a);
    QFETCH(Vector3, b);
    QFETCH(Vector3, c);
    QFETCH(Vector3, normal);
    // Starts as a non-zero vector so that the degenerate rows fail unless the function really
    // writes zero.
    Vector3 n(9, 9, 9);
    triangleNormal(n, a, b, c);
    QVERIFY2(kztest::near(n, normal, 1e-5f), qPrintable(str(n)));
    // The convention is the negated right-hand normal.
    QVERIFY(kztest::near(n, -(b - a).cross(c - a).normalized(), 1e-5f));
    // The area is half the cross product's length, 6 for the xz row. QCOMPARE on floats is
    // relative, so for the degenerate rows both sides must be exactly zero.
    QCOMPARE(triangleArea(a, b, c), (b - a).cross(c - a).length() * 0.5f);
}

// A flat quad must agree with the triangles cut from it, and a bent one must take its normal from
// one of its two diagonal splits.
void tst_KZGeometry::quadNormal()
{
    const Vector3 a(0, 0, 0), b(2, 0, 0), c(2, 1, 0), d(0, 1, 0);
    Vector3 n, t;
    ::quadNormal(n, a, b, c, d);
    triangleNormal(t, a, b, c);
    QVERIFY(kztest::near(n, t, 1e-5f));
    triangleNormal(t, b, c, d);
    QVERIFY(kztest::near(n, t, 1e-5f));
    QVERIFY(kztest::near(n, Vector3(0, 0, -1), 1e-5f));

    // Bent along b-d: the split along a-c is folded, the one along b-d is flat in each half
    // only when d is lifted; the flatter split (larger dot of its two normals) wins.
    const Vector3 dUp(0, 1, 1);
    Vector3 m1, m2, m3, m4;
    triangleNormal(m1, a, b, c);
    triangleNormal(m2, a, c, dUp);
    triangleNormal(m3, b, c, dUp);
    triangleNormal(m4, b, dUp, a);
    // With d lifted, the a-c split has normals (0,0,-1) and (-1/3,2/3,-2/3), whose dot is 0.667.
    // The b-d split's dot is 2/sqrt(10), about 0.632. So a-c wins here and the expected normal is
    // (-1/3,2/3,-5/3) normalised.
    const Vector3 expected = (m1.dot(m2) > m3.dot(m4) ? m1 + m2 : m3 + m4).normalized();
    ::quadNormal(n, a, b, c, dUp);
    QVERIFY(kztest::near(n, expected, 1e-5f));
    QVERIFY(n.z < 0.0f);

    // Degenerate quad: zero vector.
    ::quadNormal(n, a, a, a, a);
    // n still held the bent quad's normal before the call, so this also shows that zero is written
    // rather than the output being skipped.
    QCOMPARE(n, Vector3());
}

// Same sign rule as for triangles. The concave rows make sure that reflex corners do not flip the
// result. In the deep U the mean of the corners is (5, 5.25), which lies in the notch outside the
// shape, so three of the eight triangles fanned from it wind the wrong way and have to be
// outweighed or cancelled.
void tst_KZGeometry::polygonNormal_data()
{
    QTest::addColumn<QVector<Vector3>>("points");
    QTest::addColumn<Vector3>("normal");
    QTest::newRow("square") << QVector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}
                            << Vector3(0, 0, -1);
    QTest::newRow("square reversed") << QVector<Vector3>{{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}
                                     << Vector3(0, 0, 1);
    // Fewer than three points span no plane, and the result is zero, as for collinear points.
    QTest::newRow("two points") << QVector<Vector3>{{0, 0, 0}, {1, 0, 0}} << Vector3();
    QTest::newRow("L shape (concave)")
        << QVector<Vector3>{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}
        << Vector3(0, 0, -1);
    // A deep notch whose fan triangles fold back around the centroid.
    QTest::newRow("deep U shape")
        << QVector<Vector3>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {9, 10, 0}, {9, 1, 0},
                            {1, 1, 0}, {1, 10, 0}, {0, 10, 0}}
        << Vector3(0, 0, -1);
    QTest::newRow("pentagon in xz at y=3")
        << QVector<Vector3>{{0, 3, 0}, {0, 3, 2}, {1, 3, 3}, {2, 3, 2}, {2, 3, 0}}
        << Vector3(0, -1, 0);
    QTest::newRow("collinear") << QVector<Vector3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}} << Vector3();
}

void tst_KZGeometry::polygonNormal()
{
    QFETCH(QVector<Vector3>, points);
    QFETCH(Vector3, normal);
    Vector3 n(9, 9, 9);
    ::polygonNormal(n, points.constData(), points.size());
    QVERIFY2(kztest::near(n, normal, 1e-5f), qPrintable(str(n)));
}

// The expected t is a distance, as the direction is normalised first: from z = 5 along (0,0,-3) it
// is 5, not 5/3. Both faces count as hits, and so does a plane crossing behind the origin, so a
// caller that wants a forward ray must check the sign of t itself.
void tst_KZGeometry::intersectRayTriangle_data()
{
    QTest::addColumn<Vector3>("origin");
    QTest::addColumn<Vector3>("dir");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<float>("t");
    // Triangle (0,0,0), (1,0,0), (0,1,0) in the z = 0 plane.
    QTest::newRow("front, unnormalised dir") << Vector3(0.25f, 0.25f, 5) << Vector3(0, 0, -3)
                                             << true << 5.0f;
    QTest::newRow("from below (other side)") << Vector3(0.25f, 0.25f, -2) << Vector3(0, 0, 1)
                                             << true << 2.0f;
    QTest::newRow("behind the origin: negative t") << Vector3(0.25f, 0.25f, 5)
                                                   << Vector3(0, 0, 1) << true << -5.0f;
    // 0.8 + 0.8 is more than 1, so the point lies past the slanted edge; the corner in the next
    // row has u = 1, v = 0 and still counts.
    QTest::newRow("outside") << Vector3(0.8f, 0.8f, 5) << Vector3(0, 0, -1) << false << 0.0f;
    QTest::newRow("on a corner") << Vector3(1, 0, 5) << Vector3(0, 0, -1) << true << 5.0f;
    QTest::newRow("parallel") << Vector3(0.25f, 0.25f, 0) << Vector3(1, 0, 0) << false << 0.0f;
    QTest::newRow("nearly parallel (|det| <= 0.001)") << Vector3(-1, 0.25f, 0.0005f)
                                                      << Vector3(1, 0, -0.0009f) << false << 0.0f;
}

void tst_KZGeometry::intersectRayTriangle()
{
    QFETCH(Vector3, origin);
    QFETCH(Vector3, dir);
    QFETCH(bool, hit);
    QFETCH(float, t);
    const Vector3 c0(0, 0, 0), c1(1, 0, 0), c2(0, 1, 0);
    // -99 cannot be mistaken for a result in the table, where t goes down to -5.
    float rt = -99, ru = -99, rv = -99;
    // The function changes the direction it is given, so it gets a copy and dir stays as the
    // reference.
    Vector3 d = dir;
    QCOMPARE(::intersectRayTriangle(origin, d, c0, c1, c2, &rt, &ru, &rv), hit);
    // Checked before the miss branch, because the direction is normalised on a miss as well.
    QVERIFY(kztest::near(d, dir.normalized(), 1e-5f)); // the caller's direction comes back normalised
    if (!hit) {
        // A miss must leave t as the caller set it.
        QCOMPARE(rt, -99.0f);
        return;
    }
    QVERIFY2(std::fabs(rt - t) < 1e-5f, qPrintable(QString::number(rt)));
    const Vector3 onRay = origin + d * rt;
    // Fixes which corner each weight belongs to: u to c1, v to c2 and the remainder to c0. The
    // first row gives u = v = 0.25, and both formulas reach (0.25, 0.25, 0).
    const Vector3 bary = c0 * (1 - ru - rv) + c1 * ru + c2 * rv;
    QVERIFY(kztest::near(onRay, bary, 1e-5f));
    // Null outputs are allowed.
    Vector3 d2 = dir;
    QVERIFY(::intersectRayTriangle(origin, d2, c0, c1, c2));
}

// t runs along a-b and u along c-d. In the crossing row the point (1,0) is half way along the
// first and a quarter of the way along the second. Meeting at both starts (0, 0) is a hit while
// meeting at both ends (1, 1) is not. Parallel segments miss even when they overlap, having no
// single crossing point.
void tst_KZGeometry::intersectSegments2D_data()
{
    QTest::addColumn<Vector2>("a");
    QTest::addColumn<Vector2>("b");
    QTest::addColumn<Vector2>("c");
    QTest::addColumn<Vector2>("d");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<float>("t");
    QTest::addColumn<float>("u");
    QTest::newRow("crossing") << Vector2(0, 0) << Vector2(2, 0) << Vector2(1, -1) << Vector2(1, 3)
                              << true << 0.5f << 0.25f;
    QTest::newRow("shared start") << Vector2(0, 0) << Vector2(1, 0) << Vector2(0, 0)
                                  << Vector2(0, 1) << true << 0.0f << 0.0f;
    QTest::newRow("shared end") << Vector2(0, 0) << Vector2(1, 0) << Vector2(2, 1)
                                << Vector2(1, 0) << false << 0.0f << 0.0f;
    QTest::newRow("parallel") << Vector2(0, 0) << Vector2(1, 0) << Vector2(0, 1) << Vector2(1, 1)
                              << false << 0.0f << 0.0f;
    QTest::newRow("collinear overlap") << Vector2(0, 0) << Vector2(2, 0) << Vector2(1, 0)
                                       << Vector2(3, 0) << false << 0.0f << 0.0f;
    QTest::newRow("apart") << Vector2(0, 0) << Vector2(1, 0) << Vector2(2, -1) << Vector2(2, 1)
                           << false << 0.0f << 0.0f;
}

void tst_KZGeometry::intersectSegments2D()
{
    QFETCH(Vector2, a);
    QFETCH(Vector2, b);
    QFETCH(Vector2, c);
    QFETCH(Vector2, d);
    QFETCH(bool, hit);
    QFETCH(float, t);
    QFETCH(float, u);
    // -1 lies outside the range of a hit, so line parameters left unwritten show up.
    float rt = -1, ru = -1;
    QCOMPARE(::intersectSegments2D(a, b, c, d, &rt, &ru), hit);
    if (hit) {
        // The comparison is relative, so the zeros expected for a shared start must come out
        // exactly.
        QCOMPARE(rt, t);
        QCOMPARE(ru, u);
    } else {
        QCOMPARE(rt, -1.0f);
    }
}

// The triangle is (0,0), (1,0), c. The border is not treated evenly: b, c and the tested points on
// edges a-b and b-c are inside, but corner a is outside. A collinear triangle contains none of the
// tested points, not even its own corner c.
void tst_KZGeometry::pointInTriangle2D_data()
{
    QTest::addColumn<Vector2>("p");
    QTest::addColumn<Vector2>("c");
    QTest::addColumn<bool>("inside");
    const Vector2 farC(0, 1);
    QTest::newRow("inside") << Vector2(0.2f, 0.2f) << farC << true;
    QTest::newRow("p = a") << Vector2(0, 0) << farC << false;
    QTest::newRow("p = b") << Vector2(1, 0) << farC << true;
    QTest::newRow("p = c") << Vector2(0, 1) << farC << true;
    QTest::newRow("on edge b-c") << Vector2(0.5f, 0.5f) << farC << true;
    QTest::newRow("on edge a-b") << Vector2(0.5f, 0) << farC << true;
    QTest::newRow("outside beyond b-c") << Vector2(0.6f, 0.6f) << farC << false;
    QTest::newRow("outside behind a") << Vector2(-0.1f, -0.1f) << farC << false;
    QTest::newRow("collinear triangle") << Vector2(0.5f, 0) << Vector2(2, 0) << false;
    QTest::newRow("collinear triangle, p = c") << Vector2(2, 0) << Vector2(2, 0) << false;
}

void tst_KZGeometry::pointInTriangle2D()
{
    QFETCH(Vector2, p);
    QFETCH(Vector2, c);
    QFETCH(bool, inside);
    QCOMPARE(::pointInTriangle2D(p, Vector2(0, 0), Vector2(1, 0), c), inside);
}

// The collinearity cut-off depends on the angle, not on the area. A rise of 0.3 over 100 has a
// cosine about 4.5e-6 short of 1 and gives zero although the plain area is 15. A rise of 1 is
// about 5e-5 short and keeps its area.
void tst_KZGeometry::areasAndOrientation()
{
    QCOMPARE(triangleArea2D(Vector2(0, 0), Vector2(2, 0), Vector2(0, 3)), 3.0f);
    QCOMPARE(triangleArea2D(Vector2(0, 0), Vector2(1, 1), Vector2(2, 2)), 0.0f);
    // Two equal corners leave a side of no length; the result must be zero, not NaN.
    QCOMPARE(triangleArea2D(Vector2(0, 0), Vector2(0, 0), Vector2(2, 2)), 0.0f);
    // Sides from a within a cosine of 1e-5 of each other count as collinear...
    QCOMPARE(triangleArea2D(Vector2(0, 0), Vector2(100, 0), Vector2(100, 0.3f)), 0.0f);
    // ...while a slightly wider one does not.
    QVERIFY(triangleArea2D(Vector2(0, 0), Vector2(100, 0), Vector2(100, 1.0f)) > 0.0f);

    // Counter-clockwise is +1 here, whereas triangleNormal points towards -z for the same corners.
    QCOMPARE(orientation2D(Vector2(0, 0), Vector2(1, 0), Vector2(0, 1)), 1);
    QCOMPARE(orientation2D(Vector2(0, 0), Vector2(0, 1), Vector2(1, 0)), -1);
    QCOMPARE(orientation2D(Vector2(0, 0), Vector2(1, 1), Vector2(3, 3)), 0);
}

void tst_KZGeometry::intersectLinePlane()
{
    // The offset comes first and the normal after it: -2 + z = 0. Read with the offset last, it
    // would be x = 0.5, which the first line below, staying at x = 1, never meets.
    const float plane[4] = {-2.0f, 0.0f, 0.0f, 1.0f}; // z = 2
    Vector3 out(9, 9, 9);
    // The infinite line: the hit lies beyond p1.
    QVERIFY(::intersectLinePlane(out, plane, Vector3(1, 1, 0), Vector3(1, 2, 1)));
    QVERIFY(kztest::near(out, Vector3(1, 3, 2), 1e-5f));
    // Clears the previous hit, so that the parallel line can be seen to leave the output alone.
    out = Vector3(9, 9, 9);
    QVERIFY(!::intersectLinePlane(out, plane, Vector3(0, 0, 0), Vector3(1, 0, 0)));
    QCOMPARE(out, Vector3(9, 9, 9));
}

void tst_KZGeometry::closestPoints()
{
    Vector2 out;
    // A segment of no length gives its one point, with no division by the zero length.
    closestPointOnSegment2D(out, Vector2(1, 1), Vector2(1, 1), Vector2(5, 5));
    QCOMPARE(out, Vector2(1, 1));
    closestPointOnSegment2D(out, Vector2(0, 0), Vector2(4, 0), Vector2(1, 3));
    QCOMPARE(out, Vector2(1, 0));
    // The unclamped parameters here and in the next call are -0.25 and 1.75, so the result stops
    // at the nearer end.
    closestPointOnSegment2D(out, Vector2(0, 0), Vector2(4, 0), Vector2(-1, 3));
    QCOMPARE(out, Vector2(0, 0));
    closestPointOnSegment2D(out, Vector2(0, 0), Vector2(4, 0), Vector2(7, 3));
    QCOMPARE(out, Vector2(4, 0));

    Vector3 o3;
    closestPointOnSegment(o3, Vector3(0, 0, 0), Vector3(0, 0, 4), Vector3(1, 1, 3));
    QCOMPARE(o3, Vector3(0, 0, 3));

    Vector2 c;
    float param = -1;
    // The query point comes first here, but last in closestPointOnSegment2D. The nearest point is
    // the end (4,0), so the squared distance is 1 + 9 = 10, and the parameter 5/4 is clamped to 1.
    QCOMPARE(squaredDistanceToSegment2D(Vector2(5, 3), Vector2(0, 0), Vector2(4, 0), &c, &param),
             10.0);
    QCOMPARE(c, Vector2(4, 0));
    QCOMPARE(param, 1.0f);
}

void tst_KZGeometry::closestPointsOfLines_data()
{
    QTest::addColumn<Vector3>("q1");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Vector3>("onSecond");
    // The first line is the x axis; the second runs from (2, 1, 3).
    QTest::newRow("skew, crossing above x = 2") << Vector3(2, 5, 3) << true << Vector3(2, 0, 3);
    // The direction is (1,1,0), so the nearest point (1,0,3) lies before the second line's start:
    // both lines are infinite, not segments.
    QTest::newRow("at 45 degrees") << Vector3(3, 2, 3) << true << Vector3(1, 0, 3);
    QTest::newRow("parallel") << Vector3(7, 1, 3) << false << Vector3();
    // The direction (100, 0.87, 0) is about 0.5 degrees off the x axis, which already counts as
    // parallel.
    QTest::newRow("half a degree apart") << Vector3(102, 1.87f, 3) << false << Vector3();
    QTest::newRow("degenerate") << Vector3(2, 1, 3) << false << Vector3();
}

void tst_KZGeometry::closestPointsOfLines()
{
    QFETCH(Vector3, q1);
    QFETCH(bool, found);
    QFETCH(Vector3, onSecond);
    Vector3 a(9, 9, 9);
    Vector3 b(9, 9, 9);
    QCOMPARE(::closestPointsOfLines(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 1, 3), q1, a, b), found);
    if (!found) {
        QCOMPARE(a, Vector3(9, 9, 9));
        return;
    }
    QVERIFY(kztest::within(b, onSecond, 1e-5f));
    // The first output is on the first line, the second on the second. As the first line is the x
    // axis, its point shares only x with the other.
    QVERIFY(kztest::within(a, Vector3(onSecond.x, 0, 0), 1e-5f));
}

void tst_KZGeometry::catmullRomAndRect()
{
    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(2, 1, 0), p3(3, 1, 1);
    // The curve runs from p1 at 0 to p2 at 1; p0 and p3 only shape it.
    QVERIFY(kztest::near(catmullRom(p0, p1, p2, p3, 0.0f), p1, 1e-5f));
    QVERIFY(kztest::near(catmullRom(p0, p1, p2, p3, 1.0f), p2, 1e-5f));
    // Equally spaced collinear points give linear interpolation.
    const Vector2 m = catmullRom(Vector2(0, 0), Vector2(1, 1), Vector2(2, 2), Vector2(3, 3), 0.5f);
    QCOMPARE(m, Vector2(1.5f, 1.5f));

    // The empty rectangle is invalid until the first extend, which makes it a single point. That
    // point is already valid and contained, so the bounds are inclusive.
    KZRect2D r = KZRect2D::empty();
    QVERIFY(!r.isValid());
    r.extend(Vector2(1, 2));
    QVERIFY(r.isValid());
    QVERIFY(r.contains(Vector2(1, 2)));
    r.extend(Vector2(3, -1));
    QVERIFY(r.contains(Vector2(3, 0)));
    QVERIFY(!r.contains(Vector2(3.1f, 0)));
    r.grow(1, 1);
    // Growing x 1..3, y -1..2 by one on each side gives 0..4 and -2..3, so this is exactly the new
    // corner.
    QVERIFY(r.contains(Vector2(4, 3)));

    // Two bars crossing like a plus sign overlap although no corner lies in the other.
    const KZRect2D h{0, 4, 10, 6}, v{4, 0, 6, 10};
    QVERIFY(h.overlaps(v));
    // The members are in the order minX, minY, maxX, maxY, and the shared part is {4, 4, 6, 6}.
    const KZRect2D i = KZRect2D::intersected(h, v);
    QCOMPARE(i.minX, 4.0f);
    QCOMPARE(i.maxY, 6.0f);
    const KZRect2D apart{20, 20, 30, 30};
    QVERIFY(!h.overlaps(apart));
    // Rectangles that do not meet give an invalid intersection, which callers can detect with
    // isValid().
    QVERIFY(!KZRect2D::intersected(h, apart).isValid());
    // unite changes its object in place, hence the copy. The result spans {0, 4, 30, 30},
    // including the gap between the two.
    KZRect2D u = h;
    u.unite(apart);
    QCOMPARE(u.maxX, 30.0f);
    QCOMPARE(u.minY, 4.0f);
}

// The moc include after this is needed because a Q_OBJECT class is declared in a source file;
// without it the class's meta-object code is missing at link time.
KZ_TEST(tst_KZGeometry)
#include "tst_kzgeometry.moc"
