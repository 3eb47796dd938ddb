/*
 * Tests the cover flow browser at two levels. The first class calls the fixed-point functions and
 * the software renderer directly and checks exact numbers, strip layout and caching. The second
 * drives a whole PictureFlow by keys, mouse, wheel and calls, runs its animation to the end by
 * hand and then reads the target, the centre index, the signals and the painted pixels. Slides of
 * one plain colour each make it possible to tell from a pixel which slide is there.
 */
#include "kztest.h"
#include "kznear.h"
#include "widgettestutil.h"

#include "widgets/coverflow/pictureflow.h"
#include "widgets/coverflow/pictureflowmotion.h"
#include "widgets/coverflow/pictureflowscene.h"
#include "widgets/coverflow/pictureflowsoftwarerenderer.h"

#include <QKeyEvent>
#include <QSignalSpy>

#include <memory>

namespace {

const QColor kBackground(10, 20, 30);

QImage solid(const QColor &color, const QSize &size = QSize(64, 64))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Delivers the key straight to the widget and returns once it is handled, so the widget needs no
// focus and need not be visible.
void sendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// The fixed-point helpers and the strips of the software renderer.
class tst_PictureFlowRenderer : public QObject
{
    Q_OBJECT
private slots:
    void fixedPointSineTable_data()
    {
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("sine");
        // A full turn is 1024 steps and 1.0 is 1024. The expected numbers are those of the table
        // and lie a few units off the exact sine, which would be 0 here and 1024 at the right
        // angle.
        QTest::newRow("0") << 0 << 3;
        // 199 of 1024 steps is about 70 degrees.
        QTest::newRow("tilt") << 199 << 961;
        QTest::newRow("right angle") << 256 << 1023;
        QTest::newRow("half turn") << 512 << -4;
        QTest::newRow("three quarters") << 768 << -1024;
        // A quarter turn backwards is the same as 768 forwards, so the two rows share their
        // result.
        QTest::newRow("negative wraps") << -256 << -1024;
        QTest::newRow("between entries") << 8 << 53;
    }
    void fixedPointSineTable()
    {
        QFETCH(int, angle);
        QFETCH(int, sine);
        QCOMPARE(pictureflow::fixedSin(angle), sine);
    }

    void cosineAndProducts()
    {
        QCOMPARE(pictureflow::fixedCos(199), 347);
        // In fixed point this is 3.0 * 0.5 = 1.5, and 1.5 * 1024 is 1536. The divisions below
        // compute 3.0 / 2.0, once with each sign.
        QCOMPARE(pictureflow::fixedMul(3 * 1024, 512), 1536);
        QCOMPARE(pictureflow::fixedDiv(3 * 1024, 2 * 1024), 1536);
        QCOMPARE(pictureflow::fixedDiv(-3 * 1024, 2 * 1024), -1536);
    }

    void blendMixesEachChannel()
    {
        QCOMPARE(pictureflow::blendRgb(qRgb(200, 100, 50), qRgb(0, 50, 255), 256), qRgb(200, 100, 50));
        // The weight runs from 0 to 256 and belongs to the first colour. At 128 blue is (50 + 255)
        // / 2 = 152.5, cut down to 152.
        QCOMPARE(pictureflow::blendRgb(qRgb(200, 100, 50), qRgb(0, 50, 255), 128), qRgb(100, 75, 152));
        QCOMPARE(pictureflow::blendRgb(qRgb(200, 100, 50), qRgb(0, 50, 255), 0), qRgb(0, 50, 255));
    }

    // Strip row x is slide column x; the slide sits from h/2, its mirror from h + h/2.
    void stripHoldsTheSlideTransposedWithItsMirror_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("no mirror") << 0;
        QTest::newRow("plain mirror") << 1;
        QTest::newRow("blurred mirror") << 2;
    }
    void stripHoldsTheSlideTransposedWithItsMirror()
    {
        QFETCH(int, mode);
        // Left half red, right half green; top row blue so the mirror's first row is known.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        // Two colours side by side make a mix-up of rows and columns visible, and give the mirror
        // an edge on which blurring can be seen.
        for (int y = 0; y < 20; ++y)
            for (int x = 20; x < 40; ++x)
                image.setPixel(x, y, qRgb(0, 255, 0));
        const QRgb bg = qRgb(10, 20, 30);
        const QImage strip = PictureFlowSoftwareRenderer::buildStrip(image, 40, 20, bg, mode);
        // Twice the slide's height wide, for slide and mirror with a margin above, and as high as
        // the slide is wide.
        QCOMPARE(strip.size(), QSize(40, 40));
        // The height is 20, so the slide starts at x 10 of the strip. Row 5 of the slide is
        // therefore x 15, and y is the slide's column.
        QCOMPARE(strip.pixel(10 + 5, 3), qRgb(255, 0, 0));     // slide row 5 of column 3
        QCOMPARE(strip.pixel(10 + 5, 30), qRgb(0, 255, 0));
        QCOMPARE(strip.pixel(2, 3), bg);                        // above the slide
        // The mirror starts at 20 + 10 = 30, which makes its row 2 the pixel column 32.
        const QRgb mirror = strip.pixel(20 + 10 + 2, 3);        // mirror row 2, column 3
        if (mode == 0) {
            QCOMPARE(mirror, bg);
        } else {
            // The mirror starts at weight 64 of 256, a quarter, and fades to nothing over half the
            // slide's height. In row 2 this gives 64 * 8 / 10 = 51, about a fifth of the slide's
            // colour.
            const int a = 64 * (10 - 2) / 10;
            const QRgb sharp = pictureflow::blendRgb(qRgb(255, 0, 0), bg, a);
            if (mode == 1) {
                QCOMPARE(mirror, sharp);
                // Sharp edge between the red and green halves of the mirror.
                QCOMPARE(strip.pixel(32, 19), sharp);
            } else {
                // Column 19 is the last red one. Blurring mixes in green from its neighbours, so
                // it must differ clearly from the sharp value.
                QVERIFY(kztest::colourDistance(QColor(strip.pixel(32, 19)), QColor(sharp)) > 10);   // blurred edge
            }
        }
    }

    void nullSlideShowsThePlaceholderAndImageSlidesAreCached()
    {
        PictureFlowScene scene;
        QWidget widget;
        widget.resize(200, 100);
        PictureFlowSoftwareRenderer renderer(scene, &widget);
        renderer.resetBuffer();
        scene.appendSlide(solid(Qt::red));
        scene.appendSlide(QImage());
        // Indices before the first and after the last slide give null and no strip, so callers
        // have to check.
        QVERIFY(!renderer.stripFor(-1));
        QVERIFY(!renderer.stripFor(2));
        const QImage *strip = renderer.stripFor(0);
        QVERIFY(strip);
        QCOMPARE(strip->size(), QSize(2 * scene.slideHeight, scene.slideWidth));
        // Compares the pointers: a second request must return the same strip, not an equal copy.
        QCOMPARE(renderer.stripFor(0), strip);   // cached
        const QImage *placeholder = renderer.stripFor(1);
        QVERIFY(renderer.hasPlaceholder());
        // The placeholder is made at twice the resolution in both directions, so code that reads
        // it cannot assume the size of an ordinary strip.
        QCOMPARE(placeholder->size(), QSize(4 * scene.slideHeight, 2 * scene.slideWidth));
        // A new image for the slide gets a new strip; the other slides keep theirs.
        scene.replaceSlide(1, solid(Qt::blue));
        const QImage *blue = renderer.stripFor(1);
        // The pointer to slide 0's strip is used again here, after slide 1 was replaced; this
        // relies on the other strips staying where they are.
        QCOMPARE(blue->size(), strip->size());
        // The slide begins at half its height, so x equal to the full height is the middle row of
        // the slide, here in column 5.
        QCOMPARE(QColor(blue->pixel(scene.slideHeight, 5)), QColor(Qt::blue));
        QCOMPARE(renderer.cachedStripCount(), 2);
        // From here on the strip is asked for again, since replacing the slide ends the use of the
        // earlier one.
        scene.replaceSlide(0, solid(Qt::green));
        QCOMPARE(QColor(renderer.stripFor(0)->pixel(scene.slideHeight, 5)), QColor(Qt::green));
    }

    void resizeRebuildsBufferAndDropsStrips()
    {
        PictureFlow flow;
        flow.resize(300, 120);
        flow.addSlide(solid(Qt::red));
        flow.addSlide(QImage());
        flow.setCenterIndex(0);
        // Painting fills the caches: it creates at least one strip and, for the null slide, the
        // placeholder.
        flow.grab();
        PictureFlowSoftwareRenderer &renderer = flow.renderer();
        // The buffer is twice the widget's size in both directions.
        QCOMPARE(renderer.buffer().size(), QSize(600, 240));
        QVERIFY(renderer.cachedStripCount() >= 1);
        QVERIFY(renderer.hasPlaceholder());
        flow.resize(400, 160);
        // A widget that is not shown gets its resize event only later, so the reset is called by
        // hand.
        renderer.resetBuffer();
        QCOMPARE(renderer.buffer().size(), QSize(800, 320));
        QCOMPARE(renderer.cachedStripCount(), 0);
        QVERIFY(!renderer.hasPlaceholder());
        // A widget without area has no buffer and no rays (no division by its zero height).
        QWidget parent;
        // The parent owns this widget. The renderer is declared after the parent and is therefore
        // destroyed before it.
        auto *empty = new QWidget(&parent);
        empty->resize(300, 0);
        PictureFlowScene scene;
        scene.appendSlide(solid(Qt::red));
        PictureFlowSoftwareRenderer flat(scene, empty);
        flat.resetBuffer();
        flat.markDirty();
        flat.updateBuffer();
        QVERIFY(flat.buffer().isNull());
    }
};

KZ_TEST(tst_PictureFlowRenderer)

// The browser of 400 x 200 pixels, slides of 100 x 100, over a dark blue background.
class tst_PictureFlow : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PictureFlow> m_flow;
    // Slide i has colour i modulo 5, so with up to five slides a colour identifies its slide.
    const QColor m_colours[5] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};

    void fill(int count)
    {
        for (int i = 0; i < count; ++i)
            m_flow->addSlide(solid(m_colours[i % 5]));
    }
    // Runs the glide to its end, tick by tick; returns the largest tilt the centre slide had.
    int glide()
    {
        int largestTilt = 0;
        // The limit turns a glide that never ends into a failed comparison instead of a hanging
        // test.
        for (int i = 0; i < 100000 && m_flow->motion().isRunning(); ++i) {
            // Does the work of a timer tick directly, so no event loop and no waiting are needed.
            m_flow->updateAnimation();
            // The sign of the angle depends on the direction of the glide, so only its size is
            // kept.
            largestTilt = std::max(largestTilt, std::abs(m_flow->scene().centerPose.angle));
        }
        return largestTilt;
    }
    // Has the scene rendered and then captures what the widget paints. With the size set in
    // init(), (200, 100) is the middle of the picture.
    QImage picture()
    {
        m_flow->render();
        return m_flow->grab().toImage();
    }

private slots:
    // Runs before each test function and each data row, so no index, slide or running glide
    // carries over.
    void init()
    {
        m_flow = std::make_unique<PictureFlow>();
        m_flow->resize(400, 200);
        m_flow->setSlideSize(QSize(100, 100));
        m_flow->setBackgroundColor(kBackground);
    }
    void cleanup() { m_flow.reset(); }

    void clickOnASideSlideGlidesItToTheCentre_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("centre");
        QTest::newRow("left slide") << 40 << 1;
        // Column 200 is the first of the right half of 400, yet it counts as left.
        QTest::newRow("middle column counts as left") << 200 << 1;
        QTest::newRow("right slide") << 360 << 3;
    }
    void clickOnASideSlideGlidesItToTheCentre()
    {
        QFETCH(int, x);
        QFETCH(int, centre);
        fill(5);
        // The middle of five slides has neighbours on both sides, so a click on either side can
        // move.
        m_flow->setCenterIndex(2);
        QSignalSpy changed(m_flow.get(), &PictureFlow::centerIndexChanged);
        widgettest::sendMouse(m_flow.get(), QEvent::MouseButtonPress, QPoint(x, 100));
        // The click only sets a target and starts the motion. The centre index changes during the
        // ticks that glide() runs.
        QVERIFY(m_flow->motion().isRunning());
        QCOMPARE(m_flow->motion().target(), centre);
        const int tilt = glide();
        QVERIFY2(tilt > 0, "the slides turn while the row glides");
        QCOMPARE(m_flow->centerIndex(), centre);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toInt(), centre);
        // At rest the poses are laid out exactly.
        const PictureFlowScene &scene = m_flow->scene();
        QCOMPARE(scene.centerPose.angle, 0);
        QCOMPARE(scene.centerPose.cx, 0);
        // Entry 0 is the slide next to the centre, one offset to the left of it.
        QCOMPARE(scene.leftPoses.at(0).slideIndex, centre - 1);
        QCOMPARE(scene.leftPoses.at(0).cx, -scene.offsetX);
        QCOMPARE(scene.rightPoses.at(4).blend, 128);
        // The centre slide's colour fills the middle of the picture.
        QCOMPARE(QColor(picture().pixel(200, 100)), m_colours[centre]);
    }

    void glideRunsOnItsTimer()
    {
        fill(5);
        QSignalSpy changed(m_flow.get(), &PictureFlow::centerIndexChanged);
        m_flow->showSlide(4);
        // The only glide here that is left to the browser's own timer; waiting keeps the event
        // loop running, for 5 seconds at most.
        QTRY_COMPARE_WITH_TIMEOUT(m_flow->centerIndex(), 4, 5000);
        QVERIFY(!m_flow->motion().isRunning());
        // One signal for each slide that passes through the centre: 1, 2, 3 and 4.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(changed.last().at(0).toInt(), 4);
    }

    void keysStepThrough_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("target");
        QTest::newRow("right") << int(Qt::Key_Right) << int(Qt::NoModifier) << 6;
        QTest::newRow("left") << int(Qt::Key_Left) << int(Qt::NoModifier) << 4;
        // With Control a key moves ten slides: 5 + 10 = 15. To the left 5 - 10 would be -5, so the
        // target stops at 0.
        QTest::newRow("control right") << int(Qt::Key_Right) << int(Qt::ControlModifier) << 15;
        QTest::newRow("control left clamped") << int(Qt::Key_Left) << int(Qt::ControlModifier) << 0;
        // Only Control alone gives the long step; with Shift added it is back to one.
        QTest::newRow("control shift right is one") << int(Qt::Key_Right) << int(Qt::ControlModifier | Qt::ShiftModifier) << 6;
    }
    void keysStepThrough()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, target);
        // Twenty slides keep the target 15 in range, so only the step to the left is clamped.
        fill(20);
        m_flow->setCenterIndex(5);
        sendKey(m_flow.get(), key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_flow->motion().target(), target);
        glide();
        QCOMPARE(m_flow->centerIndex(), target);
    }

    void otherKeysPassOn()
    {
        fill(3);
        // Built here and not by sendKey because its accepted flag is read afterwards. A key event
        // starts out accepted, so the flag is cleared only if the widget ignores the key.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(m_flow.get(), &event);
        QVERIFY(!event.isAccepted());
        QVERIFY(!m_flow->motion().isRunning());
    }

    void wheelStepsThrough_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("target");
        QTest::newRow("down is next") << -120 << 3;
        QTest::newRow("up is previous") << 120 << 1;
        // Only a negative delta means next, so zero falls to the other side.
        QTest::newRow("zero is previous") << 0 << 1;
    }
    void wheelStepsThrough()
    {
        QFETCH(int, delta);
        QFETCH(int, target);
        fill(5);
        m_flow->setCenterIndex(2);
        widgettest::sendWheel(m_flow.get(), delta);
        glide();
        QCOMPARE(m_flow->centerIndex(), target);
    }

    void repeatedStepsKeepTheTargetNearTheCentre()
    {
        fill(20);
        m_flow->showNext();
        for (int i = 0; i < 5; ++i)
            m_flow->showNext();
        // No tick runs between the calls, so the centre is still 0. The first call aims at 1, a
        // further one at 2, and the rest change nothing: six calls move two slides.
        QCOMPARE(m_flow->motion().target(), 2);
        glide();
        QCOMPARE(m_flow->centerIndex(), 2);
    }

    void endsDoNotStepFurther()
    {
        fill(3);
        m_flow->setCenterIndex(2);
        m_flow->showNext();
        QVERIFY(!m_flow->motion().isRunning());
        m_flow->setCenterIndex(0);
        m_flow->showPrevious();
        QVERIFY(!m_flow->motion().isRunning());
    }

    void setCenterIndexClampsAndSignalsNothing()
    {
        QSignalSpy changed(m_flow.get(), &PictureFlow::centerIndexChanged);
        // Without slides the index remains 0, whatever is asked for.
        m_flow->setCenterIndex(3);
        QCOMPARE(m_flow->centerIndex(), 0);
        fill(5);
        m_flow->setCenterIndex(1000);
        QCOMPARE(m_flow->centerIndex(), 4);
        m_flow->setCenterIndex(-3);
        QCOMPARE(m_flow->centerIndex(), 0);
        // The signal is for glides; placing the centre directly stays silent, also where the index
        // did change.
        QCOMPARE(changed.count(), 0);
    }

    void emptyBrowserShowsNothingAndTakesNoInput()
    {
        QSignalSpy changed(m_flow.get(), &PictureFlow::centerIndexChanged);
        QVERIFY(!widgettest::sendMouse(m_flow.get(), QEvent::MouseButtonPress, QPoint(350, 100)));
        QVERIFY(!widgettest::sendWheel(m_flow.get(), -120));
        sendKey(m_flow.get(), Qt::Key_Right);
        // Asking for a slide that does not exist must not start the motion.
        m_flow->showSlide(3);
        m_flow->showNext();
        m_flow->showPrevious();
        QVERIFY(!m_flow->motion().isRunning());
        QCOMPARE(m_flow->centerIndex(), 0);
        QCOMPARE(changed.count(), 0);
        const QImage image = picture();
        // Two opposite corners and the middle, where a slide would be.
        for (const QPoint &p : {QPoint(0, 0), QPoint(200, 100), QPoint(399, 199)})
            QCOMPARE(QColor(image.pixel(p)), kBackground);
    }

    void pictureShowsCentreSidesAndMirror()
    {
        fill(5);
        m_flow->setCenterIndex(2);
        const QImage image = picture();
        QCOMPARE(QColor(image.pixel(200, 100)), m_colours[2]);
        // The slide's mirror: about a quarter of its colour right below it, fading out.
        const QColor mirror(image.pixel(200, 130));
        // A quarter of blue 255 and three quarters of the background's 30 come to about 86, so the
        // mirror has to lie between 51 and 119.
        QVERIFY2(mirror.blue() > kBackground.blue() + 20 && mirror.blue() < 120, qPrintable(mirror.name()));
        QVERIFY(QColor(image.pixel(200, 148)).blue() < mirror.blue());
        // Along the middle row, the slides on each side in order outwards.
        const auto seen = [&](int from, int to, int step) {
            QVector<QColor> colours;
            // Walks outward from the middle and notes a slide's colour when it first appears.
            // Blended edge pixels and the background equal none of the five colours and are
            // skipped, and a run of one colour is noted once.
            for (int x = from; x != to; x += step) {
                const QColor c(image.pixel(x, 100));
                for (const QColor &slide : m_colours) {
                    if (c == slide && (colours.isEmpty() || colours.last() != c))
                        colours.append(c);
                }
            }
            return colours;
        };
        QCOMPARE(seen(200, 0, -1), QVector<QColor>({m_colours[2], m_colours[1], m_colours[0]}));
        QCOMPARE(seen(200, 400, 1), QVector<QColor>({m_colours[2], m_colours[3], m_colours[4]}));
        QCOMPARE(QColor(image.pixel(5, 5)), kBackground);
    }

    // A texture that could not be loaded arrives as a null image: its slide shows the
    // placeholder and the browser goes on.
    void missingImageShowsThePlaceholder()
    {
        m_flow->addSlide(solid(Qt::red));
        m_flow->addSlide(QImage());
        m_flow->addSlide(solid(Qt::blue));
        m_flow->setCenterIndex(1);
        QVERIFY(m_flow->slideImage(1).isNull());
        const QImage image = picture();
        QVERIFY(m_flow->renderer().hasPlaceholder());
        const QColor middle(image.pixel(200, 100));
        // Equal channels mean grey. The background has three different ones, so it cannot pass for
        // the placeholder.
        QVERIFY2(middle != kBackground && middle.red() == middle.green() && middle.green() == middle.blue(),
                 qPrintable(middle.name()));
        // The grey gradient runs from dark on the left to light on the right.
        QVERIFY(qGray(image.pixel(170, 60)) < qGray(image.pixel(230, 140)));
        m_flow->showNext();
        glide();
        QCOMPARE(m_flow->centerIndex(), 2);
        QCOMPARE(QColor(picture().pixel(200, 100)), QColor(Qt::blue));
    }

    void setSlideReplacesInRangeOnly()
    {
        fill(2);
        m_flow->setSlide(0, solid(Qt::white));
        QCOMPARE(QColor(picture().pixel(200, 100)), QColor(Qt::white));
        // An index past the end is ignored: nothing is replaced and the row does not grow.
        m_flow->setSlide(5, solid(Qt::black));
        QCOMPARE(m_flow->slideCount(), 2);
        // A null image is a valid replacement. The slide stays in the row and the one after it
        // keeps its index.
        m_flow->setSlide(0, QImage());
        QCOMPARE(m_flow->slideCount(), 2);
        QVERIFY(m_flow->slideImage(0).isNull());
        QCOMPARE(QColor(m_flow->slideImage(1).pixel(0, 0)), QColor(Qt::green));
        m_flow->clear();
        QCOMPARE(m_flow->slideCount(), 0);
    }

    void slideSizeChangeBuildsNewStrips()
    {
        fill(3);
        m_flow->setCenterIndex(1);
        // Builds strips at the old size first, so that the check below fails if they are reused.
        picture();
        m_flow->setSlideSize(QSize(60, 60));
        picture();
        // Twice the new height by the new width; a strip left over from before would be 200 x 100.
        QCOMPARE(m_flow->renderer().stripFor(1)->size(), QSize(120, 60));
    }
};

KZ_TEST(tst_PictureFlow)
#include "tst_pictureflow.moc"
