/*
 * Checks a curve that maps a position x in 0..1 to a value y, with its ends fixed at (0, 0) and
 * (1, 1) and two control points shaping it in between. The control points are set directly or in
 * the editor's form, then read back or evaluated. Each slot ending in _data fills a table, and the
 * slot of the same name runs once per row and fetches the columns by name, so names and types must
 * agree in both.
 */
#include "kztest.h"
#include "kznear.h"

#include "math/cbezier.h"

class tst_CBezier : public QObject
{
    Q_OBJECT
private slots:
    void endsAreExact_data()
    {
        QTest::addColumn<float>("x1");
        QTest::addColumn<float>("y1");
        QTest::addColumn<float>("x2");
        QTest::addColumn<float>("y2");
        QTest::newRow("default") << 0.5f << 0.0f << 0.5f << 1.0f;
        QTest::newRow("all zero") << 0.0f << 0.0f << 0.0f << 0.0f;
        QTest::newRow("steep") << 0.9f << 0.05f << 0.1f << 0.95f;
        QTest::newRow("overshooting y") << 0.2f << 1.0f << 0.8f << 0.0f;
    }
    void endsAreExact()
    {
        QFETCH(float, x1);
        QFETCH(float, y1);
        QFETCH(float, x2);
        QFETCH(float, y2);
        CBezier curve;
        curve.setControlPoints(x1, y1, x2, y2);
        QCOMPARE(curve.evaluate(0.0f), 0.0f);
        QCOMPARE(curve.evaluate(1.0f), 1.0f);
    }

    void straightCurvesFollowTheDiagonal_data()
    {
        QTest::addColumn<float>("x1");
        QTest::addColumn<float>("y1");
        QTest::addColumn<float>("x2");
        QTest::addColumn<float>("y2");
        QTest::addColumn<float>("tolerance");
        // Thirds: the first error is zero up to rounding.
        QTest::newRow("thirds") << 1.0f / 3.0f << 1.0f / 3.0f << 2.0f / 3.0f << 2.0f / 3.0f << 1e-4f;
        // A key's default curve: linear only within the eight steps' resolution.
        QTest::newRow("all zero") << 0.0f << 0.0f << 0.0f << 0.0f << 0.02f;
        // A negative tolerance marks the row that is checked at x = 0.5 only, since this S-shaped
        // curve leaves the diagonal elsewhere. The curve parameter 0.5 gives x = 0.375 * 0.5 +
        // 0.375 * 0.5 + 0.125 = 0.5 and y = 0.375 * 0 + 0.375 * 1 + 0.125 = 0.5.
        QTest::newRow("default at 0.5") << 0.5f << 0.0f << 0.5f << 1.0f << -1.0f;
    }
    void straightCurvesFollowTheDiagonal()
    {
        QFETCH(float, x1);
        QFETCH(float, y1);
        QFETCH(float, x2);
        QFETCH(float, y2);
        QFETCH(float, tolerance);
        CBezier curve;
        curve.setControlPoints(x1, y1, x2, y2);
        if (tolerance < 0.0f) {
            QVERIFY(kztest::near(curve.evaluate(0.5f), 0.5f, 1e-6f));
            return;
        }
        for (int i = 0; i <= 20; ++i) {
            const float x = float(i) / 20.0f;
            QVERIFY2(kztest::near(curve.evaluate(x), x, tolerance), qPrintable(QString::number(x)));
        }
    }

    void easeInStaysBelowTheDiagonalAndRises()
    {
        // Slow start: both control points below the diagonal.
        CBezier curve;
        curve.setControlPoints(0.8f, 0.0f, 1.0f, 0.2f);
        float previous = 0.0f;
        // Both ends are left out: y equals x there, and the strict comparison below would fail.
        for (int i = 1; i < 20; ++i) {
            const float x = float(i) / 20.0f;
            const float y = curve.evaluate(x);
            QVERIFY2(y < x, qPrintable(QString::number(x)));
            QVERIFY2(y >= previous, qPrintable(QString::number(x)));
            previous = y;
        }
    }

    void editorPointsFlipY()
    {
        CBezier defaults;
        // Editor points keep x and turn y into 1 - y: (0.5, 1, 0.5, 0) becomes (0.5, 0, 0.5, 1),
        // the default curve.
        CBezier fromEditor(0.5f, 1.0f, 0.5f, 0.0f);
        QCOMPARE(fromEditor.x1(), defaults.x1());
        QCOMPARE(fromEditor.y1(), defaults.y1());
        QCOMPARE(fromEditor.x2(), defaults.x2());
        QCOMPARE(fromEditor.y2(), defaults.y2());
        CBezier curve;
        curve.setEditorPoints(0.25f, 0.75f, 0.6f, 0.1f);
        QCOMPARE(curve.x1(), 0.25f);
        QCOMPARE(curve.y1(), 0.25f);
        QCOMPARE(curve.x2(), 0.6f);
        QCOMPARE(curve.y2(), 0.9f);
        // The direct setter on the same object takes y as given, so 0.75 must stay 0.75.
        curve.setControlPoints(0.25f, 0.75f, 0.6f, 0.1f);
        QCOMPARE(curve.y1(), 0.75f);
        QCOMPARE(curve.y2(), 0.1f);
    }
};

KZ_TEST(tst_CBezier)
#include "tst_cbezier.moc"
