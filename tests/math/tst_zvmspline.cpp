/*
 * Checks interpolating and B-spline curves against results that can be worked out independently:
 * straight lines, closed formulas, finite differences and fine polylines. The tests share a few
 * point sets and a parameter scale on which a full interpolating curve of n points ends at n - 1
 * and a B-spline at n - 3. The interpolating spline spaces its knots by point distance, so points
 * are looked up at the knots it reports, while B-spline segments start at whole numbers.
 * Comparisons use tolerances where float rounding or numerical integration enters.
 */
#include "kztest.h"
#include "kznear.h"

#include "math/zvmspline.h"

#include <QSharedPointer>
#include <QVector2D>

#include <cmath>

using zvm::NaturalSpline;
using zvm::UniformCubicBSpline;
using zvm::Vector2;
using zvm::Vector3;
using zvm::Vector4;

namespace {

// Point i is step * i, so neighbours are equally far apart and distance-based knots come out
// uniform whatever the alpha.
QVector<Vector3> line(int n, const Vector3 &step)
{
    QVector<Vector3> p;
    for (int i = 0; i < n; ++i)
        p << step * float(i);
    return p;
}

// Six points with unequal gaps: five segments for the interpolating spline, three for the
// B-spline. Parameters such as 5.0f and 3.0f and the knot index 4 used below depend on this count.
const QVector<Vector3> wiggle{{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 3, 0}, {6, 0, -1}, {7, 1, 0}};

} // namespace

// QtTest runs the private slots as test functions, and a slot ending in _data supplies the rows
// for its namesake. The class is declared in a .cpp file, so the moc output has to be included at
// the end.
class tst_ZVMSpline : public QObject
{
    Q_OBJECT
private slots:
    void findSegmentIndex_data();
    void findSegmentIndex();
    void straightLineIsReproduced_data();
    void straightLineIsReproduced();
    void partialCurveRunsFromSecondPoint();
    void knotSpacing();
    void naturalSplineInterpolatesSmoothly();
    void derivativesMatchDifferences();
    void bSpline();
    void lengths();
    void vector4KnotsIgnoreX();
    void otherPointTypes();
};

// The expected index is that of the last knot not greater than t, held within the list. At or past
// the end it is the last knot's index, 4 for five knots, and not the last segment's 3.
void tst_ZVMSpline::findSegmentIndex_data()
{
    QTest::addColumn<QVector<float>>("knots");
    QTest::addColumn<float>("t");
    QTest::addColumn<int>("index");
    const QVector<float> uniform{0, 1, 2, 3, 4};
    const QVector<float> uneven{0, 0.1f, 0.2f, 3.7f, 4};
    const QVector<float> repeated{0, 1, 1, 1, 2, 4};
    QTest::newRow("first knot") << uniform << 0.0f << 0;
    QTest::newRow("below first") << uniform << -3.0f << 0;
    QTest::newRow("last knot") << uniform << 4.0f << 4;
    QTest::newRow("past last") << uniform << 9.0f << 4;
    QTest::newRow("inner knot") << uniform << 2.0f << 2;
    QTest::newRow("between") << uniform << 2.5f << 2;
    QTest::newRow("uneven, guess too low") << uneven << 3.8f << 3;
    // 0.15 lies between the knots 0.1 and 0.2, hence index 1, although with uniform knots it would
    // fall into segment 0.
    QTest::newRow("uneven, guess too high") << uneven << 0.15f << 1;
    QTest::newRow("uneven, wide gap") << uneven << 2.0f << 2;
    // With knots 0, 1, 1, 1, 2, 4 the value 1 must give 3, the start of the span from 1 to 2;
    // index 1 or 2 would name a span of zero length.
    QTest::newRow("repeated knots: the last equal") << repeated << 1.0f << 3;
    QTest::newRow("repeated, after") << repeated << 3.0f << 4;
    QTest::newRow("single knot") << QVector<float>{5} << 6.0f << 0;
}

void tst_ZVMSpline::findSegmentIndex()
{
    // The names and types fetched here must match the columns added in the _data slot, or the test
    // aborts at run time.
    QFETCH(QVector<float>, knots);
    QFETCH(float, t);
    QFETCH(int, index);
    QCOMPARE(zvm::findSegmentIndex(knots, t), index);
}

void tst_ZVMSpline::straightLineIsReproduced_data()
{
    // In these rows 0 selects natural ends and 1 not-a-knot ends; a straight line satisfies both
    // conditions.
    QTest::addColumn<int>("ends");
    QTest::addColumn<float>("alpha");
    QTest::newRow("natural, uniform") << 0 << 0.0f;
    QTest::newRow("natural, centripetal") << 0 << 0.5f;
    QTest::newRow("not-a-knot, chord") << 1 << 1.0f;
    QTest::newRow("not-a-knot, uniform") << 1 << 0.0f;
}

void tst_ZVMSpline::straightLineIsReproduced()
{
    // Equally spaced points on a line: the line itself, zero second derivative everywhere.
    QFETCH(int, ends);
    QFETCH(float, alpha);
    const Vector3 step(1, 2, -0.5f);
    const NaturalSpline<Vector3> s(line(6, step), true, alpha, ends);
    // The total is scaled to the segment count, so one unit of t covers exactly one step although
    // the step is about 2.29 long. This is why the point at t can be compared with step * t.
    QCOMPARE(s.maxT(), 5.0f);
    QCOMPARE(s.segmentTotal(), 5);
    for (float t : {0.0f, 0.3f, 1.0f, 2.5f, 4.99f, 5.0f}) {
        const auto d = s.derivative2At(t);
        QVERIFY2(kztest::near(d.point, step * t, 1e-4f), qPrintable(QString::number(t)));
        QVERIFY(kztest::near(d.first, step, 1e-4f));
        QVERIFY(kztest::near(d.second, Vector3(), 1e-4f));
    }
}

// With false as the second argument the first and last points shape the curve but are not on its
// path: t = 0 is at p[1], and four points leave one segment. The stored points still include the
// outer two.
void tst_ZVMSpline::partialCurveRunsFromSecondPoint()
{
    const QVector<Vector3> p{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 3, 0}};
    for (int ends : {0, 1}) {
        const NaturalSpline<Vector3> s(p, false, 0.5f, ends);
        QCOMPARE(s.maxT(), 1.0f);
        QCOMPARE(s.segmentTotal(), 1);
        QVERIFY(kztest::near(s.pointAt(0.0f), p[1], 1e-4f));
        QVERIFY(kztest::near(s.pointAt(1.0f), p[2], 1e-4f));
        QCOMPARE(s.points().size(), 4);
    }
}

void tst_ZVMSpline::knotSpacing()
{
    // alpha 0: uniform knots.
    const NaturalSpline<Vector3> uniform(wiggle, true, 0.0f, 0);
    QCOMPARE(uniform.data().knots, (QVector<float>{0, 1, 2, 3, 4, 5}));

    // alpha 1, distances 1 and 3: raw 0, 1, 4, normalised to S = 2.
    const QVector<Vector3> p{{0, 0, 0}, {1, 0, 0}, {1, 3, 0}};
    const NaturalSpline<Vector3> chord(p, true, 1.0f, 0);
    // The factor is 2 / 4, segment count over raw total, which turns 1 into 0.5 and 4 into 2.
    QCOMPARE(chord.data().knots, (QVector<float>{0, 0.5f, 2}));
    QVERIFY(kztest::near(chord.pointAt(0.5f), p[1], 1e-4f));

    // Identical neighbours with alpha 0.5 share a knot, and evaluation stays finite.
    const QVector<Vector3> dup{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    const NaturalSpline<Vector3> centripetal(dup, true, 0.5f, 0);
    const QVector<float> &k = centripetal.data().knots;
    // The distances 1, 0 and sqrt(2) give raw steps 1, 0 and about 1.19; scaled to a total of 3
    // the knots are about 0, 1.37, 1.37, 3. The middle span is empty, so dividing by its width
    // would yield a non-finite value.
    QCOMPARE(k[1], k[2]);
    QCOMPARE(k.last(), 3.0f);
    // 0.25 is exact in binary, so the loop really reaches t = 3.
    for (float t = 0.0f; t <= 3.0f; t += 0.25f) {
        const Vector3 v = centripetal.pointAt(t);
        QVERIFY(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
    QVERIFY(kztest::near(centripetal.pointAt(k[1]), dup[2], 1e-4f));

    // All points coincident: no division by zero.
    const NaturalSpline<Vector3> still(QVector<Vector3>(4, Vector3(1, 1, 1)), true, 1.0f, 0);
    QVERIFY(kztest::near(still.pointAt(0.5f), Vector3(1, 1, 1), 1e-4f));
}

void tst_ZVMSpline::naturalSplineInterpolatesSmoothly()
{
    for (int ends : {0, 1}) {
        const NaturalSpline<Vector3> s(wiggle, true, 0.5f, ends);
        const QVector<float> &k = s.data().knots;
        QCOMPARE(k.first(), 0.0f);
        QCOMPARE(k.last(), 5.0f);
        for (int i = 0; i < wiggle.size(); ++i)
            QVERIFY2(kztest::near(s.pointAt(k[i]), wiggle[i], 1e-4f), qPrintable(QString::number(i)));
        // C2 across inner knots.
        const float e = 1e-3f;
        // The end knots are left out because k[i] - e and k[i] + e must both lie on the curve. The
        // samples are 2e apart, so the derivatives differ slightly even on a smooth curve, which
        // the wide tolerances allow for.
        for (int i = 1; i + 1 < k.size(); ++i) {
            QVERIFY(kztest::near(s.derivative1At(k[i] - e).first, s.derivative1At(k[i] + e).first, 0.05f));
            QVERIFY(kztest::near(s.derivative2At(k[i] - e).second, s.derivative2At(k[i] + e).second, 0.1f));
        }
        const auto start = s.derivative2At(0.0f), end = s.derivative2At(5.0f);
        if (ends == 0) {
            // Natural ends: no curvature at the first and last point.
            QVERIFY(kztest::near(start.second, Vector3(), 1e-4f));
            QVERIFY(kztest::near(end.second, Vector3(), 1e-4f));
        } else {
            // Not-a-knot: one cubic across the second and the second-to-last knot.
            QVERIFY(kztest::near(s.derivative3At(k[1] - e).third, s.derivative3At(k[1] + e).third, 1e-3f));
            // A cubic's third derivative is constant, so a tight tolerance works here. Equal third
            // derivatives, added to the matching lower ones, make the two neighbouring pieces the
            // same polynomial.
            QVERIFY(kztest::near(s.derivative3At(k[4] - e).third, s.derivative3At(k[4] + e).third, 1e-3f));
            // Tells the two end conditions apart: this fails if the ends argument is ignored and
            // natural ends are used.
            QVERIFY(!kztest::near(start.second, Vector3(), 1e-4f));
        }
    }
}

void tst_ZVMSpline::derivativesMatchDifferences()
{
    const NaturalSpline<Vector3> natural(wiggle, true, 0.5f, 1);
    const UniformCubicBSpline<Vector3> bspline(wiggle);
    // Going through the base class runs the same checks on both kinds of curve.
    const zvm::Spline<Vector3> *curves[] = {&natural, &bspline};
    const float h = 1e-2f;
    for (const zvm::Spline<Vector3> *s : curves) {
        // The samples must stay more than h away from the knots of both curves, since the third
        // derivative may jump there. Within one cubic the central differences of the first and
        // second derivatives are exact apart from rounding.
        for (float t : {0.3f, 1.4f, 2.6f}) {
            const auto d = s->derivative3At(t);
            QVERIFY(kztest::near(d.point, s->pointAt(t), 1e-4f));
            QVERIFY(kztest::near(d.first, (s->pointAt(t + h) - s->pointAt(t - h)) / (2 * h), 2e-3f));
            QVERIFY(kztest::near(d.second,
                         (s->derivative1At(t + h).first - s->derivative1At(t - h).first) / (2 * h),
                         2e-3f));
            QVERIFY(kztest::near(d.third,
                         (s->derivative2At(t + h).second - s->derivative2At(t - h).second) / (2 * h),
                         2e-2f));
            QVERIFY(!s->isClosed());
        }
    }
}

void tst_ZVMSpline::bSpline()
{
    const QVector<Vector3> p{{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 3, 0}};
    const UniformCubicBSpline<Vector3> s(p);
    QCOMPARE(s.maxT(), 1.0f);
    QCOMPARE(s.segmentTotal(), 1);
    // A B-spline does not pass through its control points: here x starts at (0 + 4 * 1 + 3) / 6,
    // about 1.17, not at p[0] or p[1].
    QVERIFY(kztest::near(s.pointAt(0.0f), (p[0] + p[1] * 4.0f + p[2]) / 6.0f, 1e-4f));
    QVERIFY(kztest::near(s.pointAt(1.0f), (p[1] + p[2] * 4.0f + p[3]) / 6.0f, 1e-4f));
    // Beyond the end the single cubic is extrapolated (u = 2 in the basis).
    QCOMPARE(s.segmentIndexAt(2.0f), 0);
    const float u = 2.0f, v = 1.0f - u;
    // With u = 2 and v = -1 the weights are -1, 4, -5 and 8; they sum to 6, so the division by 6
    // keeps the total weight at 1 outside the segment too.
    const Vector3 expected = (p[0] * (v * v * v) + p[1] * (3 * u * u * u - 6 * u * u + 4)
                              + p[2] * (-3 * u * u * u + 3 * u * u + 3 * u + 1) + p[3] * (u * u * u))
                             / 6.0f;
    QVERIFY(kztest::near(s.pointAt(2.0f), expected, 1e-4f));
    QCOMPARE(s.segmentIndexAt(-1.0f), 0);
    // Converting NaN to an integer is undefined in C++, so the index has to be settled without
    // relying on such a conversion.
    QCOMPARE(s.segmentIndexAt(std::nanf("")), 0);

    // Longer curve: segments by the integer part, collinear even points give the line.
    const UniformCubicBSpline<Vector3> straight(line(7, Vector3(1, 0, 0)));
    QCOMPARE(straight.segmentTotal(), 4);
    QCOMPARE(straight.segmentIndexAt(2.7f), 2);
    // The end parameter belongs to the last segment, 3; its integer part 4 would be one past it.
    QCOMPARE(straight.segmentIndexAt(4.0f), 3);
    QCOMPARE(straight.segmentStartAt(3), 3.0f);
    // Segment i starts at control point i + 1 on an evenly spaced line, so x is t + 1.
    QVERIFY(kztest::near(straight.pointAt(2.5f), Vector3(3.5f, 0, 0), 1e-4f));
}

void tst_ZVMSpline::lengths()
{
    // Straight natural spline: the arc length is the distance, in either order.
    const NaturalSpline<Vector3> straight(line(5, Vector3(0, 3, 4)), true, 0.5f, 0);
    QVERIFY(std::fabs(straight.fullLength() - 20.0f) < 1e-3f);
    // Each step (0, 3, 4) has length 5 and takes one unit of t, giving 2.75 * 5 = 13.75.
    QVERIFY(std::fabs(straight.lengthBetween(0.5f, 3.25f) - 2.75f * 5.0f) < 1e-3f);
    QCOMPARE(straight.lengthBetween(3.25f, 0.5f), straight.lengthBetween(0.5f, 3.25f));

    // A curved one: pieces add up, within a segment and across several.
    const NaturalSpline<Vector3> curve(wiggle, true, 0.5f, 0);
    const float whole = curve.fullLength();
    QVERIFY(std::fabs(curve.lengthBetween(0.0f, 5.0f) - whole) < 1e-3f * whole);
    QVERIFY(std::fabs(curve.lengthBetween(0.0f, 2.3f) + curve.lengthBetween(2.3f, 5.0f) - whole)
            < 1e-3f * whole);
    // 1.2 to 1.7 stays inside the second segment, while 1.7 to 3.9 crosses two knots. The total is
    // asked for with its limits swapped, so the order must not change the sign.
    QVERIFY(std::fabs(curve.lengthBetween(1.2f, 1.7f) + curve.lengthBetween(1.7f, 3.9f)
                      - curve.lengthBetween(3.9f, 1.2f))
            < 1e-4f * whole);
    // Longer than the polyline through the points, and close to a fine polyline of the curve.
    float chord = 0.0f, fine = 0.0f;
    for (int i = 0; i + 1 < wiggle.size(); ++i)
        chord += (wiggle[i + 1] - wiggle[i]).length();
    // Both parameters are computed from i, not accumulated, so rounding does not build up over the
    // 5000 pieces.
    for (int i = 0; i < 5000; ++i)
        fine += (curve.pointAt(5.0f * (i + 1) / 5000) - curve.pointAt(5.0f * i / 5000)).length();
    QVERIFY(whole > chord);
    QVERIFY2(std::fabs(whole - fine) < 1e-3f * whole, qPrintable(QString("%1 %2").arg(whole).arg(fine)));

    const UniformCubicBSpline<Vector3> bspline(wiggle);
    QVERIFY(std::fabs(bspline.lengthBetween(0.0f, 3.0f) - bspline.fullLength()) < 1e-4f);
}

void tst_ZVMSpline::vector4KnotsIgnoreX()
{
    // The pen's samples: x does not space the knots, but it is part of the curve.
    const QVector<Vector4> a{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 2, 0}, {0, 2, 2, 1}};
    QVector<Vector4> b = a;
    b[2].x = 5.0f;
    const QSharedPointer<zvm::Spline<Vector4>> sa(new NaturalSpline<Vector4>(a, true, 0.5f, 0));
    const QSharedPointer<zvm::Spline<Vector4>> sb(new NaturalSpline<Vector4>(b, true, 0.5f, 0));
    // The outer data() is the spline's and is reached through the derived type; the inner one is
    // the smart pointer's raw pointer. Counting x would stretch the second distance from 2 to
    // sqrt(29) and move the knots.
    QCOMPARE(static_cast<NaturalSpline<Vector4> *>(sa.data())->data().knots,
             static_cast<NaturalSpline<Vector4> *>(sb.data())->data().knots);
    // t = 1.5 lies between the second and third points, where the changed x pulls the curve aside.
    QVERIFY(!(sa->pointAt(1.5f) == sb->pointAt(1.5f)));
    QVERIFY(sb->fullLength() > sa->fullLength());
}

void tst_ZVMSpline::otherPointTypes()
{
    const NaturalSpline<Vector2> s2({{0, 0}, {1, 1}, {2, 0}}, true, 0.0f, 1);
    // Three points with not-a-knot: a single parabola.
    QCOMPARE(s2.pointAt(1.0f), Vector2(1, 1));
    const Vector2 mid = s2.pointAt(0.5f);
    // The parabola is y = t(2 - t), so 0.75 at t = 0.5. Natural ends would give 0.6875, so this
    // also confirms the end condition.
    QVERIFY(std::fabs(mid.y - 0.75f) < 1e-5f);

    // The templates must also work with Qt's own vector type, not just with the zvm ones.
    const NaturalSpline<QVector2D> q({{0, 0}, {1, 0}, {2, 0}}, true, 1.0f, 0);
    QVERIFY(qFuzzyCompare(q.pointAt(1.5f), QVector2D(1.5f, 0)));
    QVERIFY(std::fabs(q.fullLength() - 2.0f) < 1e-4f);
    const UniformCubicBSpline<QVector2D> qb({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    QVERIFY(qFuzzyCompare(qb.pointAt(0.0f), QVector2D(1, 0)));
}

KZ_TEST(tst_ZVMSpline)
#include "tst_zvmspline.moc"
