/*
 * Runs the curve fit of CB_Spline on a 50 by 50 byte mask and checks which pixels come out set.
 * Each row gives the points as separate x and y lists, the pixels that must be set, how far a
 * pixel may stray from the line x = y, and whether anything is drawn at all. The rows cover
 * straight runs, a bend, points on or past the border, and inputs that must leave the mask blank.
 */
#include "kztest.h"

#include "mesh/cb_spline.h"

#include <QVector>

#include <cstdlib>

namespace {

// Turns the mask back into coordinates: with width 50, index 1275 is pixel (25, 25).
QVector<QPoint> drawn(const QVector<quint8> &mask, int width)
{
    QVector<QPoint> pixels;
    for (int i = 0; i < mask.size(); ++i) {
        if (mask.at(i) == 255)
            pixels << QPoint(i % width, i / width);
        else
            Q_ASSERT(mask.at(i) == 0);
    }
    return pixels;
}

} // namespace

class tst_CB_Spline : public QObject
{
    Q_OBJECT
private slots:
    void fit_data();
    void fit();
};

void tst_CB_Spline::fit_data()
{
    QTest::addColumn<QVector<int>>("xs");
    QTest::addColumn<QVector<int>>("ys");
    QTest::addColumn<QVector<QPoint>>("through");  // pixels the curve must set
    QTest::addColumn<int>("maxOff");               // largest distance of a pixel from the line x = y; -1 none
    QTest::addColumn<bool>("any");

    QTest::newRow("diagonal") << QVector<int>{10, 20, 30, 40} << QVector<int>{10, 20, 30, 40}
                              << QVector<QPoint>{{10, 10}, {20, 20}, {30, 30}, {40, 40}} << 1 << true;
    QTest::newRow("two points") << QVector<int>{5, 45} << QVector<int>{5, 45}
                                << QVector<QPoint>{{5, 5}, {25, 25}, {45, 45}} << 1 << true;
    QTest::newRow("bend through the points") << QVector<int>{5, 25, 45} << QVector<int>{5, 40, 5}
                                             << QVector<QPoint>{{5, 5}, {25, 40}, {45, 5}} << -1 << true;
    // Pixel (0, 0) is not expected, as fit() demands x and y of at least 1.
    QTest::newRow("from the corner") << QVector<int>{0, 20} << QVector<int>{0, 20}
                                     << QVector<QPoint>{{1, 1}, {20, 20}} << 1 << true;
    // The end at 80 lies off the mask, so the last pixel on the line is (49, 49).
    QTest::newRow("beyond the mask") << QVector<int>{30, 80} << QVector<int>{30, 80}
                                     << QVector<QPoint>{{30, 30}, {49, 49}} << 1 << true;
    // Two parameters alike make two rows of the system alike: no control points, nothing drawn.
    QTest::newRow("repeated point") << QVector<int>{5, 5, 30} << QVector<int>{5, 5, 30} << QVector<QPoint>() << -1
                                    << false;
    QTest::newRow("one place") << QVector<int>{7, 7} << QVector<int>{9, 9} << QVector<QPoint>() << -1 << false;
    QTest::newRow("one point") << QVector<int>{7} << QVector<int>{9} << QVector<QPoint>() << -1 << false;
}

void tst_CB_Spline::fit()
{
    QFETCH(QVector<int>, xs);
    QFETCH(QVector<int>, ys);
    QFETCH(QVector<QPoint>, through);
    QFETCH(int, maxOff);
    QFETCH(bool, any);
    const int width = 50, height = 50;
    QVector<quint8> mask(width * height, 0);

    CB_Spline(width, height).fit(xs.constData(), ys.constData(), xs.size(), mask.data());

    const QVector<QPoint> pixels = drawn(mask, width);
    // Compared first, since with no pixels the loop over them checks nothing and would pass.
    QCOMPARE(!pixels.isEmpty(), any);
    for (const QPoint &p : through)
        QVERIFY2(pixels.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    for (const QPoint &p : pixels) {
        QVERIFY(p.x() >= 1 && p.y() >= 1);
        // -1 switches this off for the bend, where (25, 40) is 15 off the line.
        if (maxOff >= 0)
            QVERIFY(std::abs(p.x() - p.y()) <= maxOff);
    }
}

KZ_TEST(tst_CB_Spline)
#include "tst_cb_spline.moc"
