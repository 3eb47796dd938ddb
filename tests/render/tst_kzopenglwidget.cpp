/*
 * Paints the views in a window that is really shown and checks the pixels, the GL error state, the
 * lifetime of the renderer and the reaction to mouse input. All views use the one KZRenderer
 * instance, which must outlive the fixture because destroying the views releases its GL resources.
 * Settings that affect painting are changed before the window is shown. Gizmo tests grab a frame
 * before they ask the gizmo for its centre, and the positions found there feed the simulated
 * presses, moves and releases.
 */
#include "gltestutil.h"
#include "kztest.h"
#include "viewtestutil.h"

#include "render/kzhudicon.h"
#include "render/kzviewgizmo.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalSpy>

#include <cmath>

using namespace viewtest;

namespace {

// Allows a difference of 2 in each colour channel, so 100 matches 102 but not 103. Alpha is
// ignored.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

int glErrors(KZOpenGLWidget *view)
{
    // Error flags can only be read with the view's context current, so the view must already have
    // one.
    view->makeCurrent();
    QOpenGLFunctions *f = view->context()->functions();
    int errors = 0;
    // Each call returns and clears one flag, so the loop runs until none is left. The limit of 100
    // ends it if a broken context keeps reporting errors.
    while (f->glGetError() != GL_NO_ERROR && errors < 100)
        ++errors;
    view->doneCurrent();
    return errors;
}

// A pixel of the view gizmo's ring, found through its hit test; (-1, -1) when none.
QPointF ringPixel(KZOpenGLWidget *view)
{
    // Tries the 101 x 101 points around the gizmo's centre row by row and returns the first one on
    // the ring. Using the hit test keeps the tests independent of the ring's radius. The view must
    // have a gizmo.
    KZViewGizmo *gizmo = view->gizmo();
    KZCameraNode *camera = view->camera();
    const zvm::Vector3 c = gizmo->centre();
    for (int dy = -50; dy <= 50; ++dy)
        for (int dx = -50; dx <= 50; ++dx)
            if (gizmo->hitTest(camera, c.x + dx, c.y + dy) == KZViewGizmo::RingPart)
                return QPointF(c.x + dx, c.y + dy);
    return QPointF(-1, -1);
}

} // namespace

class tst_KZOpenGLWidget : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Failure messages are swallowed during the test; cleanup puts the default notifier back.
        KZRenderer::setFailureNotifier([](const QString &) {});
        m_fixture = std::make_unique<ViewBoxFixture>();
        m_fixture->settings->glSamples = 0;
        m_fixture->settings->gradBG = 0;  // a flat background, sampled below
        m_fixture->window->show();
        // The views get their contexts and paint only once the window is up, so the tests must not
        // start before that.
        QVERIFY(QTest::qWaitForWindowExposed(m_fixture->window.get()));
    }
    void cleanup()
    {
        // The fixture goes first: its views release the renderer while their contexts are
        // destroyed, so the renderer must still exist then. Deleting it afterwards makes the next
        // test start without an instance.
        m_fixture.reset();
        delete KZRenderer::instance();
        KZRenderer::setFailureNotifier(nullptr);
    }

    void everyLayoutPaintsItsViews_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QList<int>>("views");
        QTest::newRow("single") << 0 << QList<int>({0});
        QTest::newRow("dual") << 1 << QList<int>({1, 2});
        QTest::newRow("quad") << 2 << QList<int>({3, 4, 5, 6});
    }
    void everyLayoutPaintsItsViews()
    {
        QFETCH(int, layout);
        QFETCH(QList<int>, views);
        ViewBoxFixture &f = *m_fixture;
        f.box->setViewLayout(layout);
        // Delivers the show and resize events of the layout switch, so the sizes read below are
        // the final ones.
        QCoreApplication::processEvents();
        QVERIFY(KZRenderer::instance() && KZRenderer::instance()->isInitialised());
        for (int i : views)
            f.view(i)->camera()->viewOptions()->showGrid = false;  // the sample below hits the background
        for (int i : views) {
            KZOpenGLWidget *view = f.view(i);
            const QImage image = view->grabFramebuffer();
            QVERIFY2(view->isGLReady(), qPrintable(QStringLiteral("view %1").arg(i)));
            // The image is measured in device pixels and the widget in logical ones: 400 x 300 at
            // a ratio of 2 gives 800 x 600.
            QCOMPARE(image.size(), view->size() * view->devicePixelRatio());
            const QColor background = f.settings->displayColor(view->isActive() ? 0 : 1);
            QVERIFY2(near(image.pixelColor(image.width() / 2, image.height() - 5), background),
                     qPrintable(QStringLiteral("view %1 background").arg(i)));
            QCOMPARE(view->camera()->width(), float(view->width()));
            const bool perspective = view->camera()->viewType() == KZCameraNode::Perspective;
            // Only perspective views own a gizmo; elsewhere the pointer stays null.
            QCOMPARE(view->gizmo() != nullptr, perspective);
            if (perspective) {
                const zvm::Vector3 c = view->gizmo()->centre();
                QVERIFY2(!near(image.pixelColor(int(c.x), int(c.y)), background), "the gizmo shows");
            }
            // Comes last so that it catches errors from any step of painting this view.
            QCOMPARE(glErrors(view), 0);
        }
    }

    // GL mode 2: a core-profile context needs the view's vertex array object.
    void coreProfileViewPaints()
    {
        // A context takes its format when it is created, so the fixture made by init has to go
        // before the default format changes.
        m_fixture.reset();
        delete KZRenderer::instance();
        const QSurfaceFormat previous = QSurfaceFormat::defaultFormat();
        {
            KZSettings settings;
            settings.glCore = 2;
            settings.glSamples = 0;
            QSurfaceFormat::setDefaultFormat(startupSurfaceFormat(settings, false));
        }
        m_fixture = std::make_unique<ViewBoxFixture>();
        m_fixture->settings->gradBG = 0;
        m_fixture->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_fixture->window.get()));
        KZOpenGLWidget *view = m_fixture->view(0);
        const QImage image = view->grabFramebuffer();
        // Restored before the first check, because a failing check returns at once and would leave
        // the core format in place for later tests.
        QSurfaceFormat::setDefaultFormat(previous);
        QCOMPARE(view->context()->format().profile(), QSurfaceFormat::CoreProfile);
        QVERIFY(KZRenderer::instance()->isCoreProfile());
        const zvm::Vector3 c = view->gizmo()->centre();
        QVERIFY(near(image.pixelColor(image.width() / 2, image.height() - 5), m_fixture->settings->displayColor(0)));
        QVERIFY(!near(image.pixelColor(int(c.x), int(c.y)), m_fixture->settings->displayColor(0)));
        QCOMPARE(glErrors(view), 0);
    }

    void contextTeardownReleasesTheRenderer()
    {
        ViewBoxFixture &f = *m_fixture;
        f.view(0)->grabFramebuffer();
        // The object survives the loss of the contexts and only its GL resources go, so this
        // pointer can still be used after the window is destroyed.
        KZRenderer *renderer = KZRenderer::instance();
        QVERIFY(renderer && renderer->isInitialised());
        f.window.reset();  // destroys the views and their contexts
        QVERIFY(!renderer->isInitialised());
        QCOMPARE(renderer->program(KZRenderer::Face2DProgram), nullptr);
    }

    void releaseGLStopsPainting()
    {
        ViewBoxFixture &f = *m_fixture;
        KZOpenGLWidget *view = f.view(0);
        view->grabFramebuffer();
        f.box->releaseGL();
        // All seven views are checked, including those the current layout does not show.
        for (int i = 0; i < 7; ++i)
            QVERIFY(!f.view(i)->isGLReady());
        QVERIFY(!view->grid());
        QVERIFY(!view->gizmo());
        QVERIFY(!KZRenderer::instance()->isInitialised());
        view->grabFramebuffer();  // paints nothing, reports nothing
        QCOMPARE(glErrors(view), 0);
    }

    void hudIconsFollowTheToolAndTheViewSize()
    {
        ViewBoxFixture &f = *m_fixture;
        f.box->setViewLayout(1);
        QCoreApplication::processEvents();
        KZOpenGLWidget *hud = f.view(1);
        const QImage image = hud->grabFramebuffer();
        // The icons are drawn: the first UV-tool icon's square is not all background.
        hud->layoutHudIcons(hud->width(), hud->height());
        const QRect square = hud->uvToolIcons().first()->rect();
        bool drawn = false;
        // Stops at the first pixel that differs from the background; one is enough to prove that
        // something was drawn.
        for (int y = square.top(); y <= square.bottom() && !drawn; ++y)
            for (int x = square.left(); x <= square.right() && !drawn; ++x)
                drawn = !near(image.pixelColor(x, y), f.settings->displayColor(hud->isActive() ? 0 : 1));
        QVERIFY(drawn);
        QCOMPARE(hud->uvToolIcons().size(), 4);
        QCOMPARE(hud->paintToolIcons().size(), 6);
        QVERIFY(f.view(2)->uvToolIcons().isEmpty());
        hud->layoutHudIcons(400, 300);
        // The row of four is centred with a step of 44, a 32 pixel icon plus a gap of 12: 400 / 2
        // - 4 * 44 / 2 = 112, then 156, 200 and 244.
        const int xs[4] = {112, 156, 200, 244};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(hud->uvToolIcons().at(i)->position(), QPoint(xs[i], 8));
        // The column of six has a step of 40, an icon plus a gap of 8, so it starts at 150 - 120 =
        // 30.
        QCOMPARE(hud->paintToolIcons().first()->position(), QPoint(12, 150 - 6 * 40 / 2));

        RecordingTool uvTool(10);
        // The mode is the index of the icon to highlight, so only the third one may light up, and
        // no paint-tool icon.
        uvTool.setMode(2);
        hud->onCommandChanged(&uvTool);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(hud->uvToolIcons().at(i)->isHighlighted(), i == 2);
        for (KZHUDIcon *icon : hud->paintToolIcons())
            QVERIFY(!icon->isHighlighted());
        // A tool of another kind must clear the highlight that the UV tool left behind.
        RecordingTool other(6);
        hud->onCommandChanged(&other);
        for (KZHUDIcon *icon : hud->uvToolIcons())
            QVERIFY(!icon->isHighlighted());
        // A press on a HUD icon sets the mode of the UV tool and is not a camera drag.
        hud->layoutHudIcons(hud->width(), hud->height());
        // Read after the icons were laid out for the real size again; the positions for 400 x 300
        // used above no longer hold.
        const QPoint onIcon = hud->uvToolIcons().at(1)->rect().center();
        QCOMPARE(hud->hitHudIcon(onIcon), 0x200001);
        press(hud, onIcon, Qt::LeftButton);
        // The press was used up by the icon, so the view must not remember a held button, which a
        // following move would take for a drag.
        QCOMPARE(hud->buttons().left, false);
    }

    // The UV-tool icons sit in a row centred at the top, the paint-tool icons in a column centred
    // on the left edge, in a view of either size; each square shows its face over the background,
    // the icon of the current mode more opaque than the others.
    void hudIconsArePlacedInViewsOfTwoSizes_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("800 x 600") << QSize(800, 600);
        QTest::newRow("1200 x 900") << QSize(1200, 900);
    }
    void hudIconsArePlacedInViewsOfTwoSizes()
    {
        QFETCH(QSize, window);
        ViewBoxFixture &f = *m_fixture;
        f.window->resize(window);
        f.box->setViewLayout(1);
        QCoreApplication::processEvents();
        KZOpenGLWidget *hud = f.view(1);
        RecordingTool uvTool(10);
        uvTool.setMode(2);
        hud->onCommandChanged(&uvTool);
        const QImage image = hud->grabFramebuffer();
        const int w = hud->width(), h = hud->height();
        // Makes sure both groups fit: with 32 pixel icons the row needs 4 * 44 = 176 pixels across
        // and the column 6 * 40 = 240 down.
        QVERIFY(w > 200 && h > 300);
        const QList<KZHUDIcon *> &row = hud->uvToolIcons();
        const QList<KZHUDIcon *> &column = hud->paintToolIcons();
        const int s = row.first()->iconSize();
        for (int i = 0; i < row.size(); ++i)
            QCOMPARE(row.at(i)->position(), QPoint(w / 2 - 4 * (s + 12) / 2 + i * (s + 12), 8));
        for (int i = 0; i < column.size(); ++i)
            QCOMPARE(column.at(i)->position(), QPoint(12, h / 2 - 6 * (s + 8) / 2 + i * (s + 8)));
        const QColor background = f.settings->displayColor(hud->isActive() ? 0 : 1);
        // A pixel of the face, near the square's left edge (away from the glyph).
        const auto face = [&](const KZHUDIcon *icon) { return image.pixelColor(icon->position() + QPoint(4, s / 2)); };
        for (const KZHUDIcon *icon : row + column)
            QVERIFY2(!near(face(icon), background), qPrintable(QString::number(icon->position().x())));
        // Subtracting a negative y moves down, so this point lies 4 pixels left of the first icon
        // at half its height, outside the row.
        QVERIFY(near(image.pixelColor(row.first()->position() - QPoint(4, -s / 2)), background));
        // Three pixels below the last icon of the column, so an icon drawn too tall or a seventh
        // one would be noticed.
        QVERIFY(near(image.pixelColor(column.last()->position() + QPoint(s / 2, s + 3)), background));
        // Icon 2 belongs to the current mode, and its higher opacity must give a different colour
        // over the same background.
        QVERIFY(face(row.at(2)) != face(row.at(1)));
    }

    void gizmoClicksReportTheirPart()
    {
        ViewBoxFixture &f = *m_fixture;
        KZOpenGLWidget *view = f.view(0);
        RecordingTool tool;
        f.solution->setCurrentTool(&tool);
        // A fixed direction makes the face under the centre predictable. The frame is grabbed
        // afterwards so that the gizmo is built for this rotation.
        view->camera()->setRotation(zvm::Vector3(0, 0, 0));
        view->grabFramebuffer();
        QSignalSpy clicks(view, &KZOpenGLWidget::cameraBoxClicked);
        const zvm::Vector3 c = view->gizmo()->centre();
        const QPointF centre(c.x, c.y);
        press(view, centre, Qt::MiddleButton);
        release(view, centre, Qt::MiddleButton);
        press(view, centre, Qt::LeftButton);
        release(view, centre, Qt::LeftButton);
        QCOMPARE(clicks.size(), 2);
        // The same point gives different codes by button: the middle button reports 1024 whatever
        // face it hits here, and the left one reports the face.
        QCOMPARE(clicks.at(0).at(0).toInt(), 1024);
        QCOMPARE(clicks.at(1).at(0).toInt(), 1);  // looking along -Z: the -Z face
        // Clicks on the gizmo must neither reach the current tool nor start a camera drag.
        QCOMPARE(tool.count(ToolCall::Press), 0);
        QVERIFY(!f.container()->isNavigating());
        f.solution->setCurrentTool(nullptr);
    }

    void shiftRingDragTurnsInFifteenDegreeSteps_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<float>("turn");
        // 40 degrees is 2.67 steps of 15 and must give 30, so the step count is cut, not rounded
        // up to 45.
        QTest::newRow("40 with shift") << 40.0 << true << 30.0f;
        QTest::newRow("-40 with shift") << -40.0 << true << 30.0f;
        QTest::newRow("40 free") << 40.0 << false << 40.0f;
    }
    void shiftRingDragTurnsInFifteenDegreeSteps()
    {
        QFETCH(double, degrees);
        QFETCH(bool, shift);
        QFETCH(float, turn);
        ViewBoxFixture &f = *m_fixture;
        KZOpenGLWidget *view = f.view(0);
        view->grabFramebuffer();
        const QPointF start = ringPixel(view);
        QVERIFY(start.x() >= 0);
        const zvm::Vector3 c = view->gizmo()->centre();
        const double a = degrees * M_PI / 180.0;
        const QPointF r = start - QPointF(c.x, c.y);
        // Rotates the start point about the gizmo's centre, which keeps its distance, so the drag
        // covers exactly the requested angle along the ring.
        const QPointF end(c.x + r.x() * std::cos(a) - r.y() * std::sin(a),
                          c.y + r.x() * std::sin(a) + r.y() * std::cos(a));
        const float yaw = view->camera()->rotation().y;
        const float pitch = view->camera()->rotation().x;
        press(view, start, Qt::LeftButton);
        QCOMPARE(view->gizmoPart(), int(KZViewGizmo::RingPart));
        move(view, end, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY(f.container()->isNavigating());
        // Compares the size of the turn and not its direction, which is why the -40 row also
        // expects 30.
        QVERIFY(qAbs(qAbs(view->camera()->rotation().y - yaw) - turn) < 0.05f);
        // A ring drag turns the camera about one axis only, so the pitch must stay exactly equal.
        QCOMPARE(view->camera()->rotation().x, pitch);
        release(view, end, Qt::LeftButton);
        QCOMPARE(view->gizmoPart(), 0);
    }

    void gizmoRebuildsOnlyWhenTheCameraTurned()
    {
        ViewBoxFixture &f = *m_fixture;
        KZOpenGLWidget *view = f.view(0);
        view->grabFramebuffer();
        int builds = view->gizmo()->buildCount();
        view->grabFramebuffer();
        QVERIFY(view->gizmo()->buildCount() > builds);  // no release yet: every frame rebuilds
        move(view, QPointF(20, 300), Qt::NoButton);     // hover off the gizmo
        release(view, QPointF(20, 300), Qt::LeftButton);
        // This frame may still rebuild after the release, so the count is taken only after it; the
        // next frame must then add nothing.
        view->grabFramebuffer();
        builds = view->gizmo()->buildCount();
        view->grabFramebuffer();
        QCOMPARE(view->gizmo()->buildCount(), builds);
        view->camera()->rotate(0.0f, 10.0f);
        view->grabFramebuffer();
        // One turn of the camera costs exactly one rebuild.
        QCOMPARE(view->gizmo()->buildCount(), builds + 1);
    }

    void benchmarkLogsTimeAndRate()
    {
        ViewBoxFixture &f = *m_fixture;
        // Paints once before the catcher exists, so messages from the first paint are not among
        // the lines checked.
        f.view(0)->grabFramebuffer();
        gltest::MessageCatcher catcher;
        f.box->runBenchmark();
        QVERIFY(catcher.contains(QStringLiteral("start Benchmark")));
        // Also guards the access to the last two lines below, which hold the time and then the
        // rate.
        QVERIFY(catcher.lines().size() >= 3);
        QVERIFY(catcher.lines().at(catcher.lines().size() - 2).endsWith(QStringLiteral(" millisec")));
        QVERIFY(catcher.lines().last().endsWith(QStringLiteral(" fps")));
    }

private:
    std::unique_ptr<ViewBoxFixture> m_fixture;
};

KZ_TEST(tst_KZOpenGLWidget)
#include "tst_kzopenglwidget.moc"
