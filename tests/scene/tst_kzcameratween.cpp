/*
 * Checks the turn of a camera from one rotation to another: its size, its duration and the way it
 * goes round. Rotations are given in degrees, turnAngle returns radians, and durationForTurn takes
 * radians and returns milliseconds.
 */
#include "kztest.h"

#include "scene/kzcameratween.h"

#include <cmath>

namespace {

// Equal as orientations: angles compared modulo a full turn.
bool sameAngle(float a, float b)
{
    // remainder gives the signed distance to the nearest full turn, so 365 against 5 gives 0. With
    // fmod a difference of 359.9999 would stay large instead of becoming -0.0001.
    const float d = std::remainder(a - b, 360.0f);
    return std::fabs(d) < 1e-3f;
}

} // namespace

// The view-direction turn: its duration and its path.
class tst_KZCameraTween : public QObject
{
    Q_OBJECT
private slots:
    void durationForTurn_data()
    {
        QTest::addColumn<float>("radians");
        QTest::addColumn<int>("milliseconds");
        QTest::newRow("none") << 0.0f << 100;
        // The rows fit 200 ms per radian held between 100 and 500: 0.2 rad gives 40 and is raised
        // to 100, 3 rad gives 600 and is cut to 500.
        QTest::newRow("0.2 rad: the lower clamp") << 0.2f << 100;
        QTest::newRow("1 rad") << 1.0f << 200;
        QTest::newRow("2 rad") << 2.0f << 400;
        QTest::newRow("3 rad: the upper clamp") << 3.0f << 500;
    }
    void durationForTurn()
    {
        QFETCH(float, radians);
        QTEST(KZCameraTween::durationForTurn(radians), "milliseconds");
    }

    void turnAngle_data()
    {
        QTest::addColumn<QVector<float>>("from");
        QTest::addColumn<QVector<float>>("to");
        QTest::addColumn<float>("radians");
        QTest::newRow("quarter yaw") << QVector<float>{0, 0, 0} << QVector<float>{0, 90, 0} << float(M_PI / 2);
        QTest::newRow("quarter pitch") << QVector<float>{0, 0, 0} << QVector<float>{-90, 0, 0} << float(M_PI / 2);
        // The turn is the sum of the pitch and yaw changes, 90 + 90 = 180 degrees, not the angle
        // between the two view directions, which would be 90.
        QTest::newRow("pitch and yaw add up") << QVector<float>{0, 0, 0} << QVector<float>{90, 90, 0} << float(M_PI);
        QTest::newRow("half yaw") << QVector<float>{0, 0, 0} << QVector<float>{0, 180, 0} << float(M_PI);
        // From 350 to 10 is 20 degrees across 0, which is pi / 9, rather than 340 back.
        QTest::newRow("the shorter way round") << QVector<float>{0, 350, 0} << QVector<float>{0, 10, 0}
                                               << float(M_PI / 9);
        QTest::newRow("roll does not count") << QVector<float>{0, 0, 0} << QVector<float>{0, 0, 90} << 0.0f;
    }
    void turnAngle()
    {
        QFETCH(QVector<float>, from);
        QFETCH(QVector<float>, to);
        QFETCH(float, radians);
        const KZCameraTween tween({from[0], from[1], from[2]}, {to[0], to[1], to[2]});
        QVERIFY2(std::fabs(tween.turnAngle() - radians) < 1e-4f, qPrintable(QString::number(tween.turnAngle())));
    }

    void pathRunsFromStartToEndTheShorterWay()
    {
        const KZCameraTween tween({10, 350, 0}, {-30, 20, 0});
        const zvm::Vector3 start = tween.rotationAt(0.0f);
        const zvm::Vector3 end = tween.rotationAt(1.0f);
        QVERIFY(sameAngle(start.x, 10) && sameAngle(start.y, 350));
        QVERIFY(sameAngle(end.x, -30) && sameAngle(end.y, 20));
        // Half way the yaw is at 5 degrees (across 0), not at 185 (the long way).
        const zvm::Vector3 middle = tween.rotationAt(0.5f);
        QVERIFY2(sameAngle(middle.y, 5.0f), qPrintable(QString::number(middle.y)));
        // Pitch needs no wrap here: half way from 10 to -30 is -10.
        QVERIFY2(sameAngle(middle.x, -10.0f), qPrintable(QString::number(middle.x)));
        QVERIFY(sameAngle(middle.z, 0.0f));
    }
};

KZ_TEST(tst_KZCameraTween)
#include "tst_kzcameratween.moc"
