/*
 * Drives KZOpenGLWidget with hand-built mouse, tablet, touch, gesture, wheel and key events and
 * checks where each one ends up: at the current tool, at the camera, or nowhere. A RecordingTool
 * stands as the solution's current tool; its take flags decide whether it accepts an event, and
 * its call list shows what reached it. The usual path is that the view offers a press to the tool
 * first and starts camera navigation when the tool declines. Pen and touch state sits in the
 * static KZOpenGLWidget::inputState(), shared by all views, so it is put back to its defaults
 * before each test.
 */
#include "kztest.h"
#include "viewtestutil.h"

#include "render/tabletsupport.h"

#include <QGestureEvent>
#include <QPanGesture>
#include <QPinchGesture>
#include <QTabletEvent>
#include <QTouchEvent>

using namespace viewtest;

namespace {

// Sends the event through QApplication, so event filters on the application see it as well as the
// view. pressureOfPenModeOne relies on this for its TabletSupport object.
void sendTablet(QWidget *target, QEvent::Type type, QTabletEvent::TabletDevice device, qreal pressure)
{
    const QPointF pos(50, 50);
    // The button arguments follow Qt's convention: a move names no changed button but still
    // reports the left one as held, while a release names the left one and reports nothing held.
    QTabletEvent event(type, pos, target->mapToGlobal(pos.toPoint()), device, QTabletEvent::Pen,
                       pressure, 0, 0, 0.0, 0.0, 0, Qt::NoModifier, 1,
                       type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
    QApplication::sendEvent(target, &event);
}

// Builds count points with ids 0 to count - 1, spaced 10 units apart on one row, so three points
// lie at x = 100, 110 and 120. A count of zero gives an empty list, which the swipe test uses for
// TouchEnd.
QList<QTouchEvent::TouchPoint> touchPoints(int count)
{
    QList<QTouchEvent::TouchPoint> points;
    for (int i = 0; i < count; ++i) {
        QTouchEvent::TouchPoint point(i);
        point.setPos(QPointF(100 + 10 * i, 100));
        points.append(point);
    }
    return points;
}

void sendTouch(KZOpenGLWidget *view, QEvent::Type type, int count)
{
    // All points are flagged as moved whatever the event type is, so tests can rely only on the
    // event type and the number of points, not on per-point states.
    QTouchEvent event(type, nullptr, Qt::NoModifier, Qt::TouchPointMoved, touchPoints(count));
    // The filter is called directly with the view as both filter and watched object, which skips
    // Qt's own touch delivery and gesture recognition.
    view->eventFilter(view, &event);
}

// Delivers a single pan gesture. Because the last offset is zero, the gesture's delta equals its
// offset: an offset of (40, 10) is also a step of (40, 10).
void sendPan(KZOpenGLWidget *view, const QPointF &offset)
{
    auto *pan = new QPanGesture;
    pan->setLastOffset(QPointF(0, 0));
    pan->setOffset(offset);
    QGestureEvent event(QList<QGesture *>() << pan);
    view->eventFilter(view, &event);
    // QGestureEvent does not own the gestures in its list, so the gesture is freed here, after the
    // filter has returned.
    delete pan;
}

} // namespace

// Each test gets a fresh view box, solution and recording tool. The tool declines everything until
// a test sets one of its take flags.
class tst_KZOpenGLWidgetInput : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and before every data row. The 400 x 300
    // viewport matters to the camera box tests, which compute button positions from the width of
    // 400.
    void init()
    {
        m_fixture = std::make_unique<ViewBoxFixture>();
        m_tool = std::make_unique<RecordingTool>();
        m_fixture->solution->setCurrentTool(m_tool.get());
        KZOpenGLWidget::inputState() = KZViewInputState();
        for (KZCameraNode *camera : m_fixture->box->cameras())
            camera->setViewportSize(400, 300);
    }
    void cleanup()
    {
        // The fixture goes first because its solution was given a raw pointer to the tool, which
        // must outlive it. Doing this here rather than in the tests also covers a test that
        // returned early from a failed check.
        m_fixture.reset();
        m_tool.reset();
        m_tablet.reset();
    }

    void toolTakesPressMoveAndRelease()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        m_tool->takePress = m_tool->takeMove = m_tool->takeRelease = true;
        const zvm::Vector3 rotation = view->camera()->rotation();

        // The fourth argument names buttons that were already held, and the last one the
        // modifiers. The expected held set in the record is therefore just the left button.
        press(view, QPointF(200, 150), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
        move(view, QPointF(240, 170), Qt::LeftButton);
        release(view, QPointF(240, 170), Qt::LeftButton);

        QCOMPARE(m_tool->calls.size(), 3);
        const ToolCall pressCall = m_tool->calls.at(0);
        QCOMPARE(pressCall.kind, ToolCall::Press);
        QCOMPARE(pressCall.position, QPointF(200, 150));
        QCOMPARE(pressCall.button, Qt::LeftButton);
        QCOMPARE(pressCall.buttons, Qt::MouseButtons(Qt::LeftButton));
        QCOMPARE(pressCall.modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
        QCOMPARE(pressCall.pressure, 1.0);
        QCOMPARE(pressCall.view, view);
        QCOMPARE(m_tool->calls.at(1).buttons, Qt::MouseButtons(Qt::LeftButton));
        QCOMPARE(m_tool->calls.at(2).kind, ToolCall::Release);
        // On a release the held set no longer contains the released button, so it is empty here.
        QCOMPARE(m_tool->calls.at(2).buttons, Qt::MouseButtons());
        // Every record is a press, whatever the event was.
        for (const ToolCall &call : m_tool->calls)
            QCOMPARE(call.type, QEvent::MouseButtonPress);
        // A tool that accepts the press keeps the camera out of it: the rotation is untouched and
        // navigation never starts, yet the view still becomes the container's input view.
        QCOMPARE(view->camera()->rotation(), rotation);
        QVERIFY(!m_fixture->container()->isNavigating());
        QCOMPARE(m_fixture->container()->inputView(), view);
    }

    // The tool's take flags stay false, so the press falls through to the camera and navigation
    // lasts from the press to the release.
    void declinedDragNavigatesTheCamera()
    {
        // A right drag orbits.
        KZOpenGLWidget *view = m_fixture->view(0);
        const zvm::Vector3 rotation = view->camera()->rotation();
        press(view, QPointF(200, 150), Qt::RightButton);
        QVERIFY(m_fixture->container()->isNavigating());
        QVERIFY(!view->toolTookPress());
        move(view, QPointF(260, 150), Qt::RightButton);
        // The tool saw the move first and declined it.
        QCOMPARE(m_tool->count(ToolCall::Move), 1);
        QVERIFY(view->camera()->rotation() != rotation);
        QVERIFY(m_fixture->container()->isNavigating());
        release(view, QPointF(260, 150), Qt::RightButton);
        QVERIFY(!m_fixture->container()->isNavigating());
        QCOMPARE(view->buttons().right, false);
    }

    // Who gets the drag is settled by the press. Once the tool has taken it, a declined move must
    // not fall back to orbiting, even when a second button joins in.
    void toolPressKeepsTheCameraStill()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        m_tool->takePress = true;
        const zvm::Vector3 rotation = view->camera()->rotation();
        press(view, QPointF(200, 150), Qt::LeftButton);
        move(view, QPointF(280, 190), Qt::LeftButton);  // the tool declines the move
        press(view, QPointF(280, 190), Qt::RightButton, Qt::LeftButton);
        move(view, QPointF(300, 190), Qt::LeftButton | Qt::RightButton);
        QCOMPARE(view->camera()->rotation(), rotation);
        QVERIFY(!m_fixture->container()->isNavigating());
    }

    void chordedButtonsReleaseTogether()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        m_tool->takePress = true;
        press(view, QPointF(200, 150), Qt::LeftButton);
        press(view, QPointF(200, 150), Qt::RightButton, Qt::LeftButton);
        // The second press arrives with the left button already down, which sets the chord flag
        // and makes the tool see both buttons in one press.
        QVERIFY(view->buttons().chord);
        QCOMPARE(m_tool->last(ToolCall::Press).buttons, Qt::MouseButtons(Qt::LeftButton | Qt::RightButton));
        // Releasing the right button alone clears both (the left is still down for Qt).
        release(view, QPointF(200, 150), Qt::RightButton, Qt::LeftButton);
        QVERIFY(!view->buttons().left);
        QVERIFY(!view->buttons().right);
    }

    void cameraBoxButtonsChangeTheButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("expected");
        QTest::newRow("first: middle") << 0 << int(Qt::MiddleButton);
        QTest::newRow("second: left and right") << 1 << int(Qt::LeftButton | Qt::RightButton);
        QTest::newRow("third: right") << 2 << int(Qt::RightButton);
    }
    void cameraBoxButtonsChangeTheButtons()
    {
        QFETCH(int, button);
        QFETCH(int, expected);
        KZOpenGLWidget *view = m_fixture->view(0);  // perspective: three buttons
        m_tool->takePress = true;
        const float s = view->cameraBoxSize();
        // The buttons form a right-aligned row with a pitch of 1.5 times their size. If s were 20,
        // three of them would start at 400 - 90 = 310, and the middle of the second would be 310 +
        // 30 + 10 = 350.
        const float x0 = 400.0f - 3 * 1.5f * s;
        const QPointF inside(x0 + button * 1.5f * s + s / 2, s);
        // The hit result is a bit, not an index: buttons 0, 1 and 2 give 1, 2 and 4, and 0 means
        // no button was hit.
        QCOMPARE(view->hitCameraBox(inside), 1 << button);
        press(view, inside, Qt::LeftButton);
        QCOMPARE(view->cameraBoxState(), 1 << button);
        // The physical press is always the left button. The tool receives the buttons that the
        // camera box button stands for, for example left and right together for the second one.
        QCOMPARE(int(m_tool->last(ToolCall::Press).buttons), expected);
        // While a camera box button is pressed the tool sees no moves.
        move(view, inside + QPointF(5, 5), Qt::LeftButton);
        QCOMPARE(m_tool->count(ToolCall::Move), 0);
        release(view, inside, Qt::LeftButton);
        QCOMPARE(view->cameraBoxState(), 0);
    }

    void cameraBoxOfAnOrthographicViewHasTwoButtons()
    {
        KZOpenGLWidget *top = m_fixture->view(3);
        const float s = top->cameraBoxSize();
        // Only two buttons are shown here, so the row starts further right than in the perspective
        // view. A point one button size left of that start must hit nothing.
        const float x0 = 400.0f - 2 * 1.5f * s;
        QCOMPARE(top->hitCameraBox(QPointF(x0 + s / 2, s)), 1);
        QCOMPARE(top->hitCameraBox(QPointF(x0 + 1.5f * s + s / 2, s)), 2);
        QCOMPARE(top->hitCameraBox(QPointF(x0 - s, s)), 0);
    }

    // A move with no buttons held, while the view still believes the left one is down, means the
    // release was lost. The tool must get the made-up release before the move, so the order is
    // press, release, move.
    void moveWithoutButtonsMakesUpAMissingRelease()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        m_tool->takePress = true;
        press(view, QPointF(200, 150), Qt::LeftButton);
        move(view, QPointF(210, 150), Qt::NoButton);
        QCOMPARE(m_tool->calls.size(), 3);
        QCOMPARE(m_tool->calls.at(1).kind, ToolCall::Release);
        QCOMPARE(m_tool->calls.at(2).kind, ToolCall::Move);
        QCOMPARE(m_tool->calls.at(2).buttons, Qt::MouseButtons());
        QVERIFY(!view->buttons().left);
    }

    // Tool ids 10 and 20 are offered presses in the UV view; id 4 stands for the tools that are
    // not.
    void uvViewOffersPressesOnlyToUVTools_data()
    {
        QTest::addColumn<int>("toolId");
        QTest::addColumn<bool>("asked");
        QTest::newRow("select") << 4 << false;
        QTest::newRow("uv") << 10 << true;
        QTest::newRow("3d paint") << 20 << true;
    }
    void uvViewOffersPressesOnlyToUVTools()
    {
        QFETCH(int, toolId);
        QFETCH(bool, asked);
        RecordingTool tool(toolId);
        tool.takePress = true;
        m_fixture->solution->setCurrentTool(&tool);
        KZOpenGLWidget *uvView = m_fixture->view(1);
        QCOMPARE(uvView->camera()->viewType(), int(KZCameraNode::UV));
        press(uvView, QPointF(100, 100), Qt::LeftButton);
        QCOMPARE(tool.count(ToolCall::Press), asked ? 1 : 0);
        // A tool that was not asked cannot take the press, so the same press starts navigation
        // instead.
        QCOMPARE(m_fixture->container()->isNavigating(), !asked);
        // Releases reach the tool in every view.
        release(uvView, QPointF(100, 100), Qt::LeftButton);
        QCOMPARE(tool.count(ToolCall::Release), 1);
        // The solution was given the address of a tool on this function's stack, so it must let go
        // of it before the tool is destroyed.
        m_fixture->solution->setCurrentTool(nullptr);
    }

    void wheelZoomsWithoutTheTool()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        const float before = view->camera()->zoomValue();
        // An angle delta of 120 is one notch of an ordinary mouse wheel. No button is held, so
        // only the wheel itself can change the zoom.
        QWheelEvent wheel(QPointF(200, 150), view->mapToGlobal(QPoint(200, 150)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        QVERIFY(view->camera()->zoomValue() != before);
        QVERIFY(m_tool->calls.isEmpty());
        QCOMPARE(m_fixture->container()->inputView(), view);
    }

    void keysEnterAndLeaveReachTheTool()
    {
        KZOpenGLWidget *view = m_fixture->view(2);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(view, &enter);
        QVERIFY(view->isPointerInside());
        QCOMPARE(m_fixture->container()->inputView(), view);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(view, &key);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view, &leave);
        QVERIFY(!view->isPointerInside());
        QCOMPARE(m_tool->count(ToolCall::Enter), 1);
        QCOMPARE(m_tool->count(ToolCall::KeyPress), 1);
        QCOMPARE(m_tool->count(ToolCall::Leave), 1);
    }

    void penPressureReachesTheTool()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        m_tool->takePress = true;
        sendTablet(view, QEvent::TabletPress, QTabletEvent::Stylus, 0.4);
        QVERIFY(KZOpenGLWidget::inputState().penDown);
        press(view, QPointF(50, 50), Qt::LeftButton);
        // The expected value goes through float because the pressure is stored in single
        // precision. Widened back to double, 0.4f differs from 0.4 by more than QCOMPARE
        // tolerates.
        QCOMPARE(m_tool->last(ToolCall::Press).pressure, double(0.4f));
        sendTablet(view, QEvent::TabletMove, QTabletEvent::Stylus, 0.8);
        move(view, QPointF(60, 50), Qt::LeftButton);
        QCOMPARE(m_tool->last(ToolCall::Move).pressure, double(0.8f));
        release(view, QPointF(60, 50), Qt::LeftButton);
        // The release still carries the last pen pressure; the reset to 1.0 must come after the
        // tool has been called, or the end of a stroke would lose its pressure.
        QCOMPARE(m_tool->last(ToolCall::Release).pressure, double(0.8f));
        // A mouse release ends the pen state.
        QCOMPARE(KZOpenGLWidget::inputState().penPressure, 1.0f);
        QVERIFY(!KZOpenGLWidget::inputState().penDown);
        press(view, QPointF(50, 50), Qt::LeftButton);
        QCOMPARE(m_tool->last(ToolCall::Press).pressure, 1.0);
    }

    // In this mode the pressure comes from the installed TabletSupport object and not from the
    // view's own pen state. It arrives as a plain double, so 0.7 is compared without the float
    // step.
    void pressureOfPenModeOne()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        m_fixture->settings->penMode = 1;
        m_tool->takePress = true;
        // Without tablet support: 1.0, even after a stylus event.
        sendTablet(view, QEvent::TabletPress, QTabletEvent::Stylus, 0.3);
        press(view, QPointF(50, 50), Qt::LeftButton);
        QCOMPARE(m_tool->last(ToolCall::Press).pressure, 1.0);
        release(view, QPointF(50, 50), Qt::LeftButton);
        // With it: its pressure, for a mouse press too.
        m_tablet = std::make_unique<TabletSupport>(nullptr);
        m_tablet->install();
        sendTablet(view, QEvent::TabletMove, QTabletEvent::Stylus, 0.7);
        press(view, QPointF(50, 50), Qt::LeftButton);
        QCOMPARE(m_tool->last(ToolCall::Press).pressure, 0.7);
    }

    void touchIsAcceptedOnlyWhenEnabled()
    {
        QVERIFY(!m_fixture->view(0)->testAttribute(Qt::WA_AcceptTouchEvents));
        m_fixture->settings->enableTouch = true;
        // The fixture's views were built before the setting was switched on, so a new view is made
        // to see its effect.
        KZOpenGLWidget view(nullptr, m_fixture->container());
        QVERIFY(view.testAttribute(Qt::WA_AcceptTouchEvents));
    }

    void synthesizedMouseIsIgnoredWithTouch()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        m_fixture->settings->enableTouch = true;
        // A press the system made up from a touch is dropped while touch is enabled, since the
        // touch itself is already handled. The genuine press that follows must still reach the
        // tool.
        sendMouse(view, QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier, Qt::MouseEventSynthesizedBySystem);
        QVERIFY(m_tool->calls.isEmpty());
        press(view, QPointF(50, 50), Qt::LeftButton);
        QCOMPARE(m_tool->count(ToolCall::Press), 1);
    }

    // The zoom does not follow the scale one to one: a start value of 13 becomes 10 for a scale of
    // 2.0 (13 / 1.3) and 20 for a scale of 0.5 (13 / 0.65).
    void pinchZoomsFromTheStartValue_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<float>("divisor");
        QTest::newRow("spread 2.0") << qreal(2.0) << 1.3f;
        QTest::newRow("pinch 0.5") << qreal(0.5) << 0.65f;
    }
    void pinchZoomsFromTheStartValue()
    {
        QFETCH(qreal, scale);
        QFETCH(float, divisor);
        KZOpenGLWidget *view = m_fixture->view(0);
        KZCameraNode *camera = view->camera();
        sendTouch(view, QEvent::TouchBegin, 2);
        // The two-finger TouchBegin stores the camera's zoom as the base. The gesture's total
        // scale factor is measured from the start of the pinch, so it has to be applied to this
        // base and not to the current zoom.
        const float start = KZOpenGLWidget::inputState().pinchStartZoom;
        QCOMPARE(start, camera->pinchZoomValue());
        auto *pinch = new QPinchGesture;
        pinch->setTotalScaleFactor(scale);
        pinch->setChangeFlags(QPinchGesture::ScaleFactorChanged);
        QGestureEvent event(QList<QGesture *>() << pinch);
        view->eventFilter(view, &event);
        delete pinch;
        QVERIFY(qAbs(camera->pinchZoomValue() - start / divisor) < 0.01f);
    }

    // Follows swipeCount through a whole swipe: 1 when three fingers land, 2 after the first pan,
    // -1 once cancelled and 0 after the touch ends.
    void threeFingerSwipePansUntilCancelled()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        KZCameraNode *camera = view->camera();
        sendTouch(view, QEvent::TouchBegin, 3);
        QCOMPARE(KZOpenGLWidget::inputState().swipeCount, 1);
        sendPan(view, QPointF(0, 0));
        QCOMPARE(KZOpenGLWidget::inputState().swipeCount, 2);
        const zvm::Vector3 before = camera->panOffset();
        sendPan(view, QPointF(40, 10));
        camera->updateOrbit();
        QVERIFY(camera->panOffset() != before);
        // Down to two fingers: the swipe is cancelled and pans do nothing until the touch ends.
        sendTouch(view, QEvent::TouchUpdate, 2);
        QCOMPARE(KZOpenGLWidget::inputState().swipeCount, -1);
        const zvm::Vector3 rotation = camera->rotation();
        const zvm::Vector3 pan = camera->panOffset();
        sendPan(view, QPointF(80, 30));
        // Rotation is checked as well as the pan offset, because a pan with two fingers would
        // otherwise orbit. The cancelled state must block both.
        QCOMPARE(camera->rotation(), rotation);
        QCOMPARE(camera->panOffset(), pan);
        sendTouch(view, QEvent::TouchEnd, 0);
        QCOMPARE(KZOpenGLWidget::inputState().swipeCount, 0);
    }

    void twoFingerPanOrbits()
    {
        KZOpenGLWidget *view = m_fixture->view(0);
        const zvm::Vector3 rotation = view->camera()->rotation();
        sendTouch(view, QEvent::TouchBegin, 2);
        sendPan(view, QPointF(30, 0));
        QVERIFY(view->camera()->rotation() != rotation);
    }

    void eventsWithoutACameraAreConsumedButChangeNothing()
    {
        // This view is never given a camera. Its filter must still return true, so the event goes
        // no further, without calling the tool or recording the button.
        KZOpenGLWidget view(nullptr, m_fixture->container());
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(view.eventFilter(&view, &event));
        QVERIFY(m_tool->calls.isEmpty());
        QVERIFY(!view.buttons().left);
    }

private:
    std::unique_ptr<ViewBoxFixture> m_fixture;
    std::unique_ptr<RecordingTool> m_tool;
    std::unique_ptr<TabletSupport> m_tablet;
};

KZ_TEST(tst_KZOpenGLWidgetInput)
#include "tst_kzopenglwidgetinput.moc"
