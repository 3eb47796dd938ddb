#include "kztest.h"

#include "tools/kpepen.h"

#include <QImage>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

QImage kzpenCanvas()
{
    QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Rows of column x that carry paint.
int kzpenPaintedRows(const QImage &image, int x)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return rows;
}

// A straight stroke along y = 50: the press at x 10, then a move every 10 pixels to x 90.
void kzpenStroke(KPePen &pen, double pressure, int moves, bool release, const QColor &colourAfter = QColor())
{
    pen.beginStroke(QPointF(10, 50), pressure, 1.0);
    for (int i = 1; i <= moves; ++i) {
        if (colourAfter.isValid() && i == moves - 1)
            pen.setColor(colourAfter);
        const bool last = release && i == moves;
        pen.strokeTo(QPointF(10 + 10 * i, 50), last ? 0.0 : pressure, last ? -1.0 : 1.0);
    }
}

} // namespace

class tst_KPePen : public QObject
{
    Q_OBJECT
private slots:
    void strokes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("pressure");
        QTest::addColumn<int>("moves");
        QTest::addColumn<bool>("release");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<QColor>("colourAfter");
        // Painted rows at x 50 (the disc's diameter, 2 x size x pressure^2, at most 20 visible
        // since the gradient ends 10 pixels out), and at x 80 near the end of the stroke.
        QTest::addColumn<int>("minRows");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("maxEndRows");

        QTest::newRow("four samples draw nothing") << 10 << 1.0 << 3 << false << QRect() << QColor() << 0 << 0 << 0;
        QTest::newRow("a mouse gives radius 10") << 10 << 1.0 << 8 << false << QRect() << QColor() << 18 << 21 << 21;
        QTest::newRow("pressure 0.5 gives a quarter of the size")
            << 10 << 0.5 << 8 << false << QRect() << QColor() << 4 << 7 << 7;
        QTest::newRow("the release shrinks the last discs")
            << 10 << 1.0 << 8 << true << QRect() << QColor() << 18 << 21 << 16;
        QTest::newRow("a large size shows at most radius 10")
            << 100 << 1.0 << 8 << false << QRect() << QColor() << 18 << 21 << 21;
        QTest::newRow("a clip region has no effect")
            << 10 << 1.0 << 8 << false << QRect(0, 0, 20, 20) << QColor() << 18 << 21 << 21;
        QTest::newRow("a new colour shows at once")
            << 10 << 1.0 << 8 << false << QRect() << QColor(Qt::blue) << 18 << 21 << 21;
    }
    void strokes()
    {
        QFETCH(int, size);
        QFETCH(double, pressure);
        QFETCH(int, moves);
        QFETCH(bool, release);
        QFETCH(QRect, clip);
        QFETCH(QColor, colourAfter);
        QFETCH(int, minRows);
        QFETCH(int, maxRows);
        QFETCH(int, maxEndRows);

        QImage image = kzpenCanvas();
        KPePen pen;
        QCOMPARE(pen.size(), 10);
        pen.setSize(size);
        pen.setSurface(&image);
        if (!clip.isNull())
            pen.setRegion(clip);
        kzpenStroke(pen, pressure, moves, release, colourAfter);

        const int rows = kzpenPaintedRows(image, 50);
        QVERIFY2(rows >= minRows && rows <= maxRows, qPrintable(QString::number(rows)));
        if (moves < 4) {
            QCOMPARE(image, kzpenCanvas());
            return;
        }
        // Near the stroke's painted end.
        int right = 0;
        for (int x = 0; x < image.width(); ++x)
            right = kzpenPaintedRows(image, x) > 0 ? x : right;
        const int endRows = kzpenPaintedRows(image, right - 3);
        QVERIFY2(endRows <= maxEndRows && endRows > 0,
                 qPrintable(QStringLiteral("%1 rows at %2").arg(endRows).arg(right - 3)));
        // Paint stays along the stroke: nothing above or below the discs' reach.
        for (int x = 0; x < image.width(); ++x) {
            QCOMPARE(qAlpha(image.pixel(x, 50 - 12)), 0);
            QCOMPARE(qAlpha(image.pixel(x, 50 + 12)), 0);
        }
        const QRgb early = image.pixel(30, 50);
        const QRgb late = image.pixel(right - 3, 50);
        QVERIFY(qRed(early) > qBlue(early));
        if (colourAfter.isValid())
            QVERIFY(qBlue(late) > qRed(late));
    }

    // The disc radius is size x pressure^2: on the same samples, pressure 0.5 paints a quarter of
    // the width pressure 1 paints (size 8: radius 8 against 2).
    void radiusFollowsPressureSquared()
    {
        int rows[2];
        const double pressures[2] = {1.0, 0.5};
        for (int i = 0; i < 2; ++i) {
            QImage image = kzpenCanvas();
            KPePen pen;
            pen.setSize(8);
            pen.setSurface(&image);
            kzpenStroke(pen, pressures[i], 8, false);
            rows[i] = kzpenPaintedRows(image, 50);
        }
        QVERIFY2(rows[0] >= 15 && rows[0] <= 17, qPrintable(QString::number(rows[0])));
        QVERIFY2(rows[1] >= 3 && rows[1] <= 5, qPrintable(QString::number(rows[1])));
    }

    // A pen held still gives equal knots: those windows draw nothing, and once it moves the paint
    // stays on the stroke (no disc at a position that is not a number), and no step hangs.
    void heldStillThenMoved()
    {
        auto *image = new QImage(kzpenCanvas());
        auto *pen = new KPePen;
        pen->setSurface(image);
        auto *done = new std::atomic<bool>(false);
        std::thread([pen, done] {
            pen->beginStroke(QPointF(50, 50), 1.0, 1.0);
            for (int i = 0; i < 6; ++i)
                pen->strokeTo(QPointF(50, 50), 1.0, 1.0);
            for (int i = 1; i <= 5; ++i)
                pen->strokeTo(QPointF(50 + 8 * i, 50), 1.0, 1.0);
            pen->strokeTo(QPointF(90, 50), 0.0, -1.0);
            *done = true;
        }).detach();
        QTRY_VERIFY_WITH_TIMEOUT(done->load(), 5000);
        QVERIFY(pen->lastDiscCount() <= KPePen::MaxDiscs);
        for (int y = 0; y < image->height(); ++y) {
            for (int x = 0; x < image->width(); ++x) {
                if (qAlpha(image->pixel(x, y)) > 0 && (x < 38 || std::abs(y - 50) > 11))
                    QFAIL(qPrintable(QStringLiteral("paint off the stroke at %1, %2").arg(x).arg(y)));
            }
        }
        QVERIFY(qAlpha(image->pixel(70, 50)) > 0);
        delete pen;
        delete image;
        delete done;
    }
};

KZ_TEST(tst_KPePen)
#include "tst_kpepen.moc"
