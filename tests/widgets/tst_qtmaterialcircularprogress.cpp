/*
 * Tests a circular progress widget through its property values and the pixels it paints. Before
 * each test function, and again before each row of a data-driven one, a new 100 x 100 widget is
 * set to paint red on dark grey. The tests then set mode, value or dash, grab the widget into an
 * image and sample points along the ring. The indeterminate dash is animated, so its test has to
 * pause the animation before it sets the numbers and grabs.
 */
#include "kztest.h"

#include "widgets/material/qtmaterialcircularprogress.h"
#include "widgets/material/qtmaterialstyle.h"

#include <QAbstractAnimation>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QtMath>

#include <memory>

namespace {

const QColor kWindow(30, 30, 30);
const QColor kRing(255, 0, 0);

// The pixel on the ring (radius 32 around the centre of 100 x 100) at the angle, degrees
// counter-clockwise from three o'clock.
QPoint onRing(qreal degrees)
{
    // The sine is subtracted because y grows downwards in an image: 90 degrees gives (50, 18),
    // above the centre, and 270 degrees gives (50, 82).
    const qreal a = qDegreesToRadians(degrees);
    return QPoint(qRound(50 + 32 * std::cos(a)), qRound(50 - 32 * std::sin(a)));
}

bool isRing(const QImage &image, qreal degrees)
{
    const QColor c = image.pixelColor(onRing(degrees));
    // Limits instead of equality let a slightly blended pixel of the stroke still count as red,
    // while the window's (30, 30, 30) fails on its red part.
    return c.red() > 200 && c.green() < 60;
}

} // namespace

// A progress of 100 x 100 pixels drawing in red over a dark window.
class tst_QtMaterialCircularProgress : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QtMaterialCircularProgress> m_progress;

    QImage picture() { return m_progress->grab().toImage(); }
    // Holds the looping animation so that the test sets the ring's numbers itself.
    void holdAnimation()
    {
        // A paused group writes no further values; a running one could replace the test's angle
        // and dash at its next tick.
        for (auto *group : m_progress->findChildren<QParallelAnimationGroup *>())
            group->pause();
    }

private slots:
    void init()
    {
        m_progress = std::make_unique<QtMaterialCircularProgress>();
        QPalette palette = m_progress->palette();
        palette.setColor(QPalette::Window, kWindow);
        m_progress->setPalette(palette);
        // Without the fill the area around the ring would not be sure to have kWindow, which one
        // test compares exactly.
        m_progress->setAutoFillBackground(true);
        // Puts the centre at (50, 50), the point onRing() measures from.
        m_progress->resize(100, 100);
        m_progress->setColor(kRing);
    }
    void cleanup() { m_progress.reset(); }

    void defaults()
    {
        // Uses its own widget because init() has already changed the colour, palette and size of
        // m_progress.
        QtMaterialCircularProgress fresh;
        QCOMPARE(fresh.progressMode(), int(QtMaterialCircularProgress::IndeterminateProgress));
        QCOMPARE(fresh.lineWidth(), 6.25);
        QCOMPARE(fresh.size(), 64);
        QCOMPARE(fresh.sizeHint(), QSize(78, 78));
        QCOMPARE(fresh.color(), QtMaterialStyle::instance().themeColor(QStringLiteral("primary1")));
        QCOMPARE(fresh.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        // The rotation: 719 degrees in 2050 ms, looping.
        const auto animations = fresh.findChildren<QPropertyAnimation *>();
        QCOMPARE(animations.size(), 3);
        for (const QPropertyAnimation *animation : animations) {
            QCOMPARE(animation->duration(), 2050);
            if (animation->propertyName() == "angle")
                QCOMPARE(animation->keyValueAt(1).toInt(), 719);
        }
        QCOMPARE(fresh.findChild<QParallelAnimationGroup *>()->loopCount(), -1);
        QCOMPARE(fresh.findChild<QParallelAnimationGroup *>()->state(), QAbstractAnimation::Running);
    }

    // Determinate: the arc runs counter-clockwise from three o'clock over value / range of the turn.
    void determinateArcShowsTheValue_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QVector<qreal>>("drawn");
        QTest::addColumn<QVector<qreal>>("empty");
        // The sampled angles keep clear of the arc's ends, where the stroke's edge would make the
        // result uncertain. For 25 the arc spans 0 to 90 degrees, so 10 to 80 must be red and 120
        // onwards must not; for 75 it ends at 270, between the samples 260 and 300.
        QTest::newRow("0") << 0 << QVector<qreal>{} << QVector<qreal>{45, 135, 225, 315};
        QTest::newRow("25") << 25 << QVector<qreal>{10, 45, 80} << QVector<qreal>{120, 180, 270, 330};
        QTest::newRow("50") << 50 << QVector<qreal>{45, 135, 170} << QVector<qreal>{210, 270, 330};
        QTest::newRow("75") << 75 << QVector<qreal>{45, 135, 225, 260} << QVector<qreal>{300, 330};
        QTest::newRow("100") << 100 << QVector<qreal>{45, 135, 225, 315} << QVector<qreal>{};
    }
    void determinateArcShowsTheValue()
    {
        QFETCH(int, value);
        QFETCH(QVector<qreal>, drawn);
        QFETCH(QVector<qreal>, empty);
        m_progress->setProgressMode(QtMaterialCircularProgress::DeterminateProgress);
        m_progress->setRange(0, 100);
        m_progress->setValue(value);
        const QImage image = picture();
        for (qreal a : drawn)
            QVERIFY2(isRing(image, a), qPrintable(QString::number(a)));
        for (qreal a : empty)
            QVERIFY2(!isRing(image, a), qPrintable(QString::number(a)));
    }

    void emptyRangeDrawsNoArc()
    {
        m_progress->setProgressMode(QtMaterialCircularProgress::DeterminateProgress);
        // Equal ends leave a span of zero, so value / range has no meaning here; the widget must
        // cope and leave the ring bare.
        m_progress->setRange(5, 5);
        const QImage image = picture();
        for (qreal a : {0.0, 90.0, 180.0, 270.0})
            QVERIFY(!isRing(image, a));
    }

    // Indeterminate: a dash of the set length turns with the angle (clockwise on screen).
    void indeterminateDashTurns_data()
    {
        QTest::addColumn<int>("angle");
        QTest::newRow("0") << 0;
        QTest::newRow("90") << 90;
        QTest::newRow("200") << 200;
        QTest::newRow("719") << 719;
    }
    void indeterminateDashTurns()
    {
        QFETCH(int, angle);
        // Must come before the setters below. No mode is set, as a new widget is already
        // indeterminate.
        holdAnimation();
        m_progress->delegate()->setDashOffset(0);
        // 5 x 64 x 0.02 = 6.4 pen widths = 40 pixels of the 201-pixel circle: about 72 degrees.
        m_progress->delegate()->setDashLength(5);
        m_progress->delegate()->setAngle(angle);
        const QImage image = picture();
        // Counts hits in steps of 5 degrees, 72 samples in all. A dash of about 72 degrees hits
        // some 14 of them; the accepted 10 to 20 stand for roughly 50 to 100 degrees.
        int drawn = 0;
        for (int a = 0; a < 360; a += 5)
            drawn += isRing(image, a) ? 1 : 0;
        QVERIFY2(drawn >= 10 && drawn <= 20, qPrintable(QString::number(drawn)));
        // The dash starts at three o'clock turned clockwise by the angle.
        QVERIFY(isRing(image, -angle + 2) || isRing(image, -angle - 2));
        // The dash is far shorter than half a turn, so the point opposite its start is bare
        // whichever way it extends. Negative angles need no wrapping, since sine and cosine
        // repeat: for 719 this samples -539, the same point as 181.
        QVERIFY(!isRing(image, -angle + 180));
    }

    void disabledShowsTheGreyCross()
    {
        m_progress->setProgressMode(QtMaterialCircularProgress::DeterminateProgress);
        m_progress->setValue(50);
        m_progress->setEnabled(false);
        const QImage image = picture();
        const QColor border = QtMaterialStyle::instance().themeColor(QStringLiteral("border"));
        // The three points lie on the two diagonals through the centre, so both strokes of the
        // cross are covered.
        QCOMPARE(image.pixelColor(60, 60), border);
        QCOMPARE(image.pixelColor(40, 60), border);
        QCOMPARE(image.pixelColor(50, 50), border);
        // At value 50 the enabled arc covers 90 degrees, so a bare pixel there shows that the ring
        // is left out, not just drawn over.
        QVERIFY(!isRing(image, 90));
        // Straight below the centre and off both diagonals, so the plain background must remain.
        QCOMPARE(image.pixelColor(50, 80), kWindow);
    }
};

// The moc output has to be included in this source because the Q_OBJECT class is defined here and
// not in a header.
KZ_TEST(tst_QtMaterialCircularProgress)
#include "tst_qtmaterialcircularprogress.moc"
