#include "kztest.h"

#include "tools/kpebrush.h"

#include <QImage>

#include <atomic>
#include <thread>

namespace {

// A brush that records each dab's centre and width, then stamps it.
class DabRecorder : public KPeBrush
{
public:
    struct Dab
    {
        QPointF centre;
        int width;
    };
    QList<Dab> dabs;

    void drawDab(const QPointF &topLeft, const QImage &image, QPainter *painter, float opacity) override
    {
        dabs.append({QPointF(topLeft.x() + (image.width() >> 1), topLeft.y() + (image.height() >> 1)),
                     image.width()});
        KPeBrush::drawDab(topLeft, image, painter, opacity);
    }
};

// One step of a stroke: b begins, s strokes to (x, y), z sets the size to x.
struct BrushStep
{
    char kind;
    double x;
    double y;
    double pressure;
};

QImage kzbrushCanvas()
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

Q_DECLARE_METATYPE(QList<BrushStep>)

class tst_KPeBrush : public QObject
{
    Q_OBJECT
private slots:
    void strokes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<BrushStep>>("steps");
        QTest::addColumn<QRect>("clip");
        // Centre x (all at y 50) and width of each dab, worked out by hand.
        QTest::addColumn<QList<double>>("centres");
        QTest::addColumn<QList<int>>("widths");

        QTest::newRow("pressure 0 paints full size, opaque")
            << 10 << QList<BrushStep>{{'b', 50, 50, 0.0}} << QRect() << QList<double>{50}
            << QList<int>{10};
        // Size 20: spacing 2. 1 pixel is carried, the next 2 pixels reach the dab at 22.
        QTest::newRow("short segment carries its length")
            << 20 << QList<BrushStep>{{'b', 20, 50, 1}, {'s', 21, 50, 1}, {'s', 23, 50, 1}} << QRect()
            << QList<double>{20, 22} << QList<int>{20, 20};
        QTest::newRow("exactly the spacing paints at the end point")
            << 20 << QList<BrushStep>{{'b', 10, 50, 1}, {'s', 12, 50, 1}} << QRect() << QList<double>{10, 12}
            << QList<int>{20, 20};
        QTest::newRow("size 50 at pressure 1: 5 pixels apart")
            << 50 << QList<BrushStep>{{'b', 30, 50, 1}, {'s', 45, 50, 1}} << QRect()
            << QList<double>{30, 35, 40, 45} << QList<int>{50, 50, 50, 50};
        // Carried 1 after the first move; at pressure 0.25 the spacing is 0.5, so the first dab
        // lands 0.5 behind the segment's start (13), the next at the same place, then every 0.5.
        QTest::newRow("pressure drop lands behind the start")
            << 20 << QList<BrushStep>{{'b', 10, 50, 1}, {'s', 13, 50, 1}, {'s', 14, 50, 0.25}} << QRect()
            << QList<double>{10, 12, 12.5, 12.5, 13, 13.5} << QList<int>{20, 20, 5, 5, 5, 5};
        QTest::newRow("outside the image is ignored")
            << 20 << QList<BrushStep>{{'b', 10, 50, 1}, {'s', 150, 50, 1}, {'s', -1, 50, 1}, {'s', 14, 50, 1}}
            << QRect() << QList<double>{10, 12, 14} << QList<int>{20, 20, 20};
        QTest::newRow("setSize changes the spacing, not the dab")
            << 50 << QList<BrushStep>{{'z', 20, 0, 0}, {'b', 50, 50, 1}, {'s', 54, 50, 1}} << QRect()
            << QList<double>{50, 52, 54} << QList<int>{50, 50, 50};
        QTest::newRow("a clip region restricts every dab")
            << 20 << QList<BrushStep>{{'b', 48, 50, 1}, {'s', 52, 50, 1}} << QRect(0, 0, 50, 100)
            << QList<double>{48, 50, 52} << QList<int>{20, 20, 20};
    }
    void strokes()
    {
        QFETCH(int, size);
        QFETCH(QList<BrushStep>, steps);
        QFETCH(QRect, clip);
        QFETCH(QList<double>, centres);
        QFETCH(QList<int>, widths);

        QImage image = kzbrushCanvas();
        DabRecorder brush;
        brush.setSize(size);
        brush.setColor(Qt::red);
        brush.setSurface(&image);
        if (!clip.isNull())
            brush.setRegion(clip);
        for (const BrushStep &step : steps) {
            if (step.kind == 'b')
                brush.beginStroke(QPointF(step.x, step.y), step.pressure, 1.0);
            else if (step.kind == 's')
                brush.strokeTo(QPointF(step.x, step.y), step.pressure, 1.0);
            else
                brush.setSize(int(step.x));
        }
        QCOMPARE(brush.dabs.size(), centres.size());
        QRegion covered;
        for (int i = 0; i < centres.size(); ++i) {
            QCOMPARE(brush.dabs.at(i).centre.x(), centres.at(i));
            QCOMPARE(brush.dabs.at(i).centre.y(), 50.0);
            QCOMPARE(brush.dabs.at(i).width, widths.at(i));
            const QPointF &c = brush.dabs.at(i).centre;
            const int w = widths.at(i);
            covered |= QRect(int(c.x() - (w >> 1)), int(c.y() - (w >> 1)), w, w);
        }
        if (!clip.isNull())
            covered &= clip;
        // Paint only inside the dabs (and the clip); every dab's centre inside the clip is painted.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0 && !covered.contains(QPoint(x, y)))
                    QFAIL(qPrintable(QStringLiteral("paint outside the dabs at %1, %2").arg(x).arg(y)));
            }
        }
        for (const DabRecorder::Dab &dab : brush.dabs) {
            const QPoint centre(int(dab.centre.x()), int(dab.centre.y()));
            if (clip.isNull() || clip.contains(centre))
                QVERIFY(qRed(image.pixel(centre)) > 100);
        }
        if (size == 10)  // full opacity at pressure 0: the centre is nearly the full colour
            QVERIFY(qAlpha(image.pixel(50, 50)) > 180);
    }

    // Spacing is size x pressure / 10: size 40 at pressure 0.5 gives 2 pixels.
    void spacingFollowsSizeAndPressure()
    {
        QImage image = kzbrushCanvas();
        DabRecorder brush;
        brush.setSize(40);
        brush.setColor(Qt::red);
        brush.setSurface(&image);
        brush.beginStroke(QPointF(10, 50), 0.5, 1.0);
        brush.strokeTo(QPointF(20, 50), 0.5, 1.0);
        QCOMPARE(brush.dabs.size(), 6);
        for (int i = 1; i < brush.dabs.size(); ++i)
            QCOMPARE(brush.dabs.at(i).centre.x() - brush.dabs.at(i - 1).centre.x(), 2.0);
        QCOMPARE(brush.dabs.last().width, 20);
    }

    // A size of 0 (or a pressure that is not a number) gives no spacing: the call returns at once,
    // paints nothing and carries nothing.
    void zeroSpacingReturns()
    {
        QImage *image = new QImage(kzbrushCanvas());
        auto *brush = new KPeBrush;
        brush->setSurface(image);
        brush->setSize(0);
        brush->setColor(Qt::red);
        std::atomic<bool> *done = new std::atomic<bool>(false);
        std::thread([brush, done] {
            brush->beginStroke(QPointF(10, 10), 1.0, 1.0);
            brush->strokeTo(QPointF(90, 90), 1.0, 1.0);
            brush->setSize(50);
            brush->strokeTo(QPointF(50, 50), std::nan(""), 1.0);
            *done = true;
        }).detach();
        // A hang leaves the objects to the worker and fails here.
        QTRY_VERIFY_WITH_TIMEOUT(done->load(), 5000);
        QCOMPARE(brush->carried(), 0.0);
        QCOMPARE(*image, kzbrushCanvas());
        delete brush;
        delete image;
        delete done;
    }
};

KZ_TEST(tst_KPeBrush)
#include "tst_kpebrush.moc"
