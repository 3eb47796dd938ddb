// The view's input dispatch: the event filter, the press / move / release handlers, touch and
// gestures, the wheel, keys, enter, leave and focus.
#include "render/kzopenglwidget.h"

#include "mesh/kzmeshprojection.h"
#include "render/kzhudicon.h"
#include "render/kzopenglcontainer.h"
#include "render/kzviewgizmo.h"
#include "render/tabletsupport.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztool.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QPanGesture>
#include <QPinchGesture>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QtDebug>

#include <cmath>

namespace {

// Turns Qt input into calls on the current tool or the camera. eventFilter takes mouse, tablet,
// touch and gesture events, keeps position and pen state in the shared input state, and hands
// mouse events to handlePress, handleMove and handleRelease; wheel, keys, enter, leave and focus
// arrive through their own overrides. A press decides who holds the drag and fills m_buttons,
// moves act on that decision, and a release clears it, so the three handlers depend on the members
// the press left behind. Touch and gestures steer the camera directly without asking the tool.
constexpr int kUVIconBase = 0x200000;
// A HUD hit is one number, group base plus index: UV icon 2 is 0x200002, paint icon 3 is 0x100003.
// The UV base has to stay the larger one, because handlePress tells the groups apart with >=
// kUVIconBase.
constexpr int kPaintIconBase = 0x100000;

int penMode()
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->penMode : 0;
}

bool touchEnabled()
{
    const KZSettings *settings = KZSettings::instance();
    return settings && settings->enableTouch;
}

Qt::MouseButtons recordButtons(const KZOpenGLWidget::ButtonRecord &record)
{
    // A chord has no flag of its own here; it shows as left and right together.
    Qt::MouseButtons buttons = Qt::NoButton;
    if (record.left)
        buttons |= Qt::LeftButton;
    if (record.right)
        buttons |= Qt::RightButton;
    if (record.middle)
        buttons |= Qt::MiddleButton;
    return buttons;
}

KZNavigationEvent navigationEvent(const KZMouseEvent &event)
{
    KZNavigationEvent navigation;
    navigation.pos = event.localPos();
    // These are the buttons of the view's record, so a left drag on the camera box reaches the
    // camera as the button it was turned into.
    navigation.buttons = event.buttons();
    navigation.modifiers = event.modifiers();
    return navigation;
}

} // namespace

KZViewInputState &KZOpenGLWidget::inputState()
{
    // Created on the first call and shared by all views, so a pen stroke that starts in one view
    // is still known in another.
    static KZViewInputState state;
    return state;
}

double KZOpenGLWidget::currentPressure()
{
    if (penMode() == 1) {
        const TabletSupport *tablet = TabletSupport::instance();
        return tablet ? tablet->pressure() : 1.0;
    }
    const KZViewInputState &state = inputState();
    return state.penDown ? double(state.penPressure) : 1.0;
}

bool KZOpenGLWidget::filtersSynthesized(const QMouseEvent *event) const
{
    // With touch enabled the view acts on the touch events themselves; the mouse events
    // synthesized from them would make one finger act twice. With touch disabled they pass as
    // ordinary mouse input.
    return touchEnabled() && event->source() != Qt::MouseEventNotSynthesized;
}

bool KZOpenGLWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != this)
        return QOpenGLWidget::eventFilter(watched, event);
    KZViewInputState &state = inputState();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (filtersSynthesized(mouse))
            return false;
        state.lastPosition = mouse->localPos();
        handlePress(mouse, state.lastPosition, currentPressure());
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (filtersSynthesized(mouse))
            return false;
        state.lastPosition = mouse->localPos();
        const double pressure = currentPressure();
        // A release that never arrived.
        if ((m_buttons.left || m_buttons.middle || m_buttons.right) && mouse->buttons() == Qt::NoButton)
            handleRelease(mouse, state.lastPosition, pressure);
        // After a release supplied above, left, right and middle are all clear, so this move is
        // treated as hovering.
        handleMove(mouse, state.lastPosition, pressure);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (filtersSynthesized(mouse))
            return false;
        // Read before penDown is cleared; afterwards the value would be 1.0 whatever the pen
        // reported.
        const double pressure = state.penDown ? double(state.penPressure) : 1.0;
        state.penDown = false;
        state.lastPosition = mouse->localPos();
        handleRelease(mouse, state.lastPosition, pressure);
        // Back to full pressure, so that the next stroke does not begin with the value of this
        // one.
        state.penPressure = 1.0f;
        return true;
    }
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: {
        auto *tablet = static_cast<QTabletEvent *>(event);
        // In pen mode 1 the pressure comes from TabletSupport, so it is not recorded here; devices
        // other than a stylus leave the last value alone.
        if (tablet->deviceType() == QTabletEvent::Stylus && penMode() != 1)
            state.penPressure = float(tablet->pressure());
        if (event->type() == QEvent::TabletPress)
            state.penDown = true;
        else if (event->type() == QEvent::TabletRelease)
            state.penDown = false;
        return false;  // the system synthesizes the mouse event
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        handleTouch(static_cast<QTouchEvent *>(event));
        return false;
    case QEvent::Gesture:
        handleGesture(static_cast<QGestureEvent *>(event));
        return false;
    default:
        return false;
    }
}

KZMouseEvent KZOpenGLWidget::makeMouseEvent(QMouseEvent *event, const QPointF *position,
                                            double pressure) const
{
    const QPointF local = position ? *position : QPointF(mapFromGlobal(QCursor::pos()));
    Qt::KeyboardModifiers modifiers = event ? event->modifiers() : Qt::NoModifier;
    // hitCameraBox adds 32 for a held right button whether or not a square was hit, so a right
    // press outside the gizmo and the icons also carries Shift. Since handleMove offers moves to
    // the tool only at state 0, such a drag also bypasses the tool's move handler.
    if (m_cameraBoxState & 32)
        modifiers |= Qt::ShiftModifier;
    return KZMouseEvent(local, event ? event->button() : Qt::NoButton, recordButtons(m_buttons),
                        modifiers, pressure);
}

int KZOpenGLWidget::hitHudIcon(const QPointF &position)
{
    if (!m_hudView)
        return -1;
    // The UV group wins over the paint group, and within a group the last icon hit wins, because
    // the loops do not stop early.
    int hit = -1;
    for (int i = 0; i < m_uvToolIcons.size(); ++i) {
        if (m_uvToolIcons.at(i)->hitTest(position))
            hit = kUVIconBase + i;
    }
    if (hit >= 0)
        return hit;
    for (int i = 0; i < m_paintToolIcons.size(); ++i) {
        if (m_paintToolIcons.at(i)->hitTest(position))
            hit = kPaintIconBase + i;
    }
    return hit;
}

int KZOpenGLWidget::hitCameraBox(const QPointF &point) const
{
    if (!m_camera)
        return 0;
    const float s = m_cameraBoxSize;
    const int n = m_camera->viewType() == KZCameraNode::Perspective ? 3 : 2;
    // Squares of side s stand 1.5 s apart, half a side below the top. With s = 18, a width of 800
    // and n = 3, x0 is 800 - 81 = 719 and the squares start at 719, 746 and 773, leaving 9 pixels
    // at the right edge. Other view kinds have only the last two places, so bit 4 cannot occur
    // there.
    const float x0 = m_camera->width() - float(n) * 1.5f * s;
    int state = 0;
    for (int i = 0; i < n; ++i) {
        const QRectF square(double(x0 + float(i) * 1.5f * s), double(0.5f * s), double(s), double(s));
        if (square.contains(point)) {
            // One bit for each square, from the left: 1, 2, 4. The second square with the right
            // button held gives 2 + 32 = 34, which is why callers test bits instead of comparing
            // values.
            state = 1 << i;
            break;
        }
    }
    if (QGuiApplication::mouseButtons() & Qt::RightButton)
        state += 32;
    return state;
}

void KZOpenGLWidget::handlePress(QMouseEvent *event, const QPointF &position, double pressure)
{
    if (!m_camera)
        return;
    const Qt::MouseButton button = event->button();
    // Tested first: a HUD hit suppresses both the gizmo and the camera box below.
    m_hudHit = hitHudIcon(position);

    // The view gizmo.
    if (m_hudHit < 0 && m_gizmo) {
        if (button != Qt::LeftButton && button != Qt::MiddleButton) {
            m_gizmo->setHoverPart(0);
            m_gizmo->build(m_camera);
        } else {
            m_gizmoPart = m_gizmo->hitTest(m_camera, float(position.x()), float(position.y()));
        }
        if (m_gizmoPart > 0) {
            m_pointerInside = true;
            if (m_container)
                m_container->setInputView(this);
            // ringDrag measures each move against these three values, so they have to stay fixed
            // until the release.
            m_pressRotation = m_camera->rotation();
            m_gizmoCentre = m_gizmo->centre();
            m_pressPoint = zvm::Vector3(float(position.x()), float(position.y()), 0.0f);
            setFocus(Qt::MouseFocusReason);
            if (button == Qt::MiddleButton) {
                m_gizmoPart = KZViewGizmo::MiddleClick;
                emit cameraBoxClicked(m_gizmoPart);
                return;
            }
            // A click on a part other than the ring ends here, with no button recorded and neither
            // tool nor camera told of the press. The ring falls through and goes on as a right
            // drag.
            if (m_gizmoPart != KZViewGizmo::RingPart) {
                emit cameraBoxClicked(m_gizmoPart);
                return;
            }
        }
    }

    // At most one of HUD, gizmo and camera box takes the press; the first two mask the box.
    m_cameraBoxState = (m_hudHit >= 0 || m_gizmoPart > 0) ? 0 : hitCameraBox(position);

    // The button record.
    if (button == Qt::MiddleButton) {
        // The middle button starts from an empty record, dropping left, right and any chord.
        m_buttons = ButtonRecord();
        m_buttons.middle = true;
    } else if (button == Qt::LeftButton) {
        m_buttons.left = true;
        m_buttons.middle = false;
        if (m_buttons.right)
            m_buttons.chord = false;
    } else if (button == Qt::RightButton || button == Qt::BackButton) {
        // Only right pressed while left is held forms a chord. Left pressed while right is held
        // records both without it, and each is then released separately.
        m_buttons.right = true;
        m_buttons.middle = false;
        if (m_buttons.left)
            m_buttons.chord = true;
    }
    // The camera box (and the ring) turn the press into another button.
    if (m_cameraBoxState & 1) {
        // Square 1 acts as middle, square 2 as left and right together, square 4 and the ring as
        // right. A state of just 32 matches none of them, so the record made above stands. The
        // chord set for square 2 lets one physical release clear both buttons.
        m_buttons.left = m_buttons.right = false;
        m_buttons.middle = true;
    } else if (m_cameraBoxState & 2) {
        m_buttons.left = m_buttons.right = m_buttons.chord = true;
        m_buttons.middle = false;
    } else if ((m_cameraBoxState & 4) || m_gizmoPart == KZViewGizmo::RingPart) {
        m_buttons.right = true;
        m_buttons.left = m_buttons.middle = false;
    }

    // A HUD icon chooses its tool's mode.
    if (m_hudHit >= 0) {
        const bool uvGroup = m_hudHit >= kUVIconBase;
        // For example 0x100003 lies below the UV base, so it is paint icon 3 and selects mode 3 of
        // the 3D paint tool.
        const int index = m_hudHit - (uvGroup ? kUVIconBase : kPaintIconBase);
        KZHUDIcon *icon = (uvGroup ? m_uvToolIcons : m_paintToolIcons).value(index);
        if (icon && icon->button())
            icon->button()->setChecked(true);
        const KZSolution *solution = KZSolution::instance();
        if (KZTool *tool = solution ? solution->tool(uvGroup ? KZTool::IdUV : KZTool::Id3DPaint) : nullptr) {
            tool->setMode(index);
            KZTool *current = kzlive::currentTool();
            if (current && current != tool)
                tool->mousePressEvent(nullptr);  // the tool bar makes it current
        }
        // Choosing an icon starts no drag: the press goes on to the tool and the camera, but with
        // no button held in the record.
        m_buttons.left = m_buttons.right = m_buttons.middle = false;
    }

    m_pointerInside = true;
    if (m_container)
        m_container->setInputView(this);
    setFocus(Qt::MouseFocusReason);
    // Built only now, because it copies the record and the camera box bits settled above.
    KZMouseEvent mouse = makeMouseEvent(event, &position, pressure);

    // In the UV view only the UV and 3D paint tools see presses.
    m_toolTookPress = false;
    if (KZTool *tool = kzlive::currentTool()) {
        const bool uvView = m_camera->viewType() == KZCameraNode::UV;
        // A tool kept out here leaves m_toolTookPress false, so the press navigates the UV camera.
        if (!uvView || tool->toolId() == KZTool::IdUV || tool->toolId() == KZTool::Id3DPaint)
            m_toolTookPress = tool->viewMousePressEvent(&mouse, this);
    }
    if (m_toolTookPress) {
        updateViews(31);
        return;
    }
    clearHotFlags();
    // Only a declined press reaches the camera. The navigating flag raised below stays up until
    // handleRelease sees that no button is held.
    m_camera->mousePress(navigationEvent(mouse));
    if (m_container)
        m_container->setNavigating(true);
    updateViews(0);
}

void KZOpenGLWidget::handleMove(QMouseEvent *event, const QPointF &position, double pressure)
{
    if (!m_camera)
        return;
    m_pointerInside = true;
    if (m_container)
        m_container->setInputView(this);
    KZMouseEvent mouse = makeMouseEvent(event, &position, pressure);

    // Hovering, judged by the view's record. The gizmo's answer is not stored, so m_gizmoPart
    // changes only with a press or a release.
    if (mouse.buttons() == Qt::NoButton) {
        if (m_gizmo)
            m_gizmo->hitTest(m_camera, float(position.x()), float(position.y()));
        if (m_hudView) {
            m_hudHit = hitHudIcon(position);
            if (m_hudHit >= 0) {
                updateViews(0);
                return;
            }
        }
        // Recomputed only while no button is recorded: a drag that began on a square stays a
        // camera box drag after the pointer has left it.
        m_cameraBoxState = hitCameraBox(position);
    }

    KZTool *tool = kzlive::currentTool();
    // The tool is asked before the camera even when it declined the press, except while the camera
    // box is in use; returning true keeps the move from the camera.
    if (tool && m_cameraBoxState == 0 && tool->viewMouseMoveEvent(&mouse, this)) {
        updateViews(31);
        return;
    }
    if (m_toolTookPress) {
        // The camera stays still while the tool's press is in force.
        updateViews(31);
        return;
    }
    if (m_gizmoPart == KZViewGizmo::RingPart && m_gizmo) {
        ringDrag(position, mouse.modifiers());
        if (m_container)
            m_container->setNavigating(true);
    } else {
        // The camera reports whether the move navigated, so a plain hover does not leave the
        // container marked as navigating.
        const bool navigated = m_camera->mouseMove(navigationEvent(mouse));
        if (m_container)
            m_container->setNavigating(navigated);
    }
    updateViews(0);
}

void KZOpenGLWidget::ringDrag(const QPointF &position, Qt::KeyboardModifiers modifiers)
{
    const zvm::Vector3 c(float(position.x()), float(position.y()), 0.0f);
    const zvm::Vector3 &g = m_gizmoCentre;
    const zvm::Vector3 &p = m_pressPoint;
    // Vectors from the gizmo centre to the press point and to the pointer; the angle between them
    // is how far the ring was turned.
    const zvm::Vector3 a = p - g;
    const zvm::Vector3 b = c - g;
    const double lengths = double(a.length()) * double(b.length());
    double angle = 0.0;
    // A press or a pointer exactly on the centre has no direction; the angle stays 0 instead of
    // dividing by zero.
    if (lengths != 0.0) {
        const double cosine = double(a.dot(b)) / lengths;
        // Rounding can push the cosine slightly past 1 or -1, where acos returns NaN, so the ends
        // are handled apart.
        angle = cosine >= 1.0 ? 0.0 : cosine <= -1.0 ? M_PI : std::acos(cosine);
    }
    // The cross product of the two vectors, which supplies the sign acos lacks. With the centre at
    // (0, 0), the press at (10, 0) and the pointer at (0, 10), o is 100, the angle becomes -90
    // degrees and y grows by 90. As screen y points down, that is a clockwise drag.
    const double o = double(c.y - g.y) * p.x + double(g.y - p.y) * c.x + double(p.y - c.y) * g.x;
    if (o > 0.0)
        angle = -angle;
    if (modifiers & Qt::ShiftModifier) {
        // Shift snaps to steps of 15 degrees, rounding toward zero: 52.7 becomes 52, then 3 * 15 =
        // 45, and -52.7 gives -45.
        int degrees = int(angle * 57.29577951308232);
        degrees = (degrees / 15) * 15;
        angle = degrees * M_PI / 180.0;
    }
    // Set from the rotation at the press, not from the previous move, so rounding does not add up
    // over a drag. The x angle is kept and z is set to 0.
    m_camera->setRotation(zvm::Vector3(m_pressRotation.x,
                                       m_pressRotation.y - float(angle * 180.0 / M_PI), 0.0f));
}

void KZOpenGLWidget::handleRelease(QMouseEvent *event, const QPointF &position, double pressure)
{
    if (!m_camera)
        return;
    // From now on drawGizmo may reuse the built gizmo.
    m_releasedOnce = true;
    // Cleared before the tool's event is made, so the release does not carry the Shift that bit 32
    // adds. The middle button is dropped whichever button was released.
    m_cameraBoxState = 0;
    m_hudHit = -1;
    m_gizmoPart = 0;
    m_buttons.middle = false;

    const Qt::MouseButton button = event->button();
    // Releasing either button of a chord ends both.
    if (m_buttons.chord) {
        m_buttons.left = m_buttons.right = false;
    } else {
        if (button == Qt::LeftButton)
            m_buttons.left = false;
        if (button == Qt::RightButton || button == Qt::BackButton)
            m_buttons.right = false;
    }
    // Drops recorded buttons that Qt does not report as held. A left drag on square 4 was recorded
    // as right; Qt knows of no right button, so the record clears it here.
    if (!(event->buttons() & Qt::LeftButton))
        m_buttons.left = false;
    if (!(event->buttons() & Qt::RightButton))
        m_buttons.right = false;

    m_pointerInside = true;
    if (m_container)
        m_container->setInputView(this);
    KZMouseEvent mouse = makeMouseEvent(event, &position, pressure);
    if (KZTool *tool = kzlive::currentTool())
        m_toolTookPress = tool->viewMouseReleaseEvent(&mouse, this);

    // With all buttons up the drag is over and the camera gets its release whatever the tool
    // answered. While one is still held, a tool that returns true keeps the release from the
    // camera.
    if (event->buttons() == Qt::NoButton) {
        m_toolTookPress = false;
    } else if (m_toolTookPress) {
        updateViews(31);
        return;
    }
    m_camera->mouseRelease(navigationEvent(mouse));
    // The change is finished once, when the last button goes up after a navigation, not at each
    // release of a drag with several buttons.
    if (m_container && m_container->isNavigating() && event->buttons() == Qt::NoButton) {
        m_camera->finishChange();
        m_container->setNavigating(false);
    }
    updateViews(0);
}

void KZOpenGLWidget::handleTouch(QTouchEvent *event)
{
    KZViewInputState &state = inputState();
    const QPoint centre(width() / 2, height() / 2);
    const int points = event->touchPoints().size();
    switch (event->type()) {
    case QEvent::TouchBegin:
        // Pinches scale from this value, since the factor they use is the total for the gesture.
        state.pinchStartZoom = m_camera ? m_camera->pinchZoomValue() : 1.0f;
        state.touchPointCount = points;
        qDebug() << "TouchBegin" << points << state.pinchStartZoom;
        state.swipeCount = points == 3 ? 1 : 0;
        if (m_camera)
            m_camera->beginPan(centre);
        break;
    case QEvent::TouchUpdate:
        state.touchPointCount = points;
        // A third finger may join later: from 0 the pan is begun and the count becomes 1, and each
        // further update with three fingers adds one.
        if (points > 2) {
            if (state.swipeCount == 0 && m_camera)
                m_camera->beginPan(centre);
            state.swipeCount += 1;
        }
        if (state.swipeCount > 1 && points < 3) {
            // -1 matches no branch for pan or pinch in handleGesture, so the fingers that remain
            // do not suddenly rotate or zoom the view. TouchEnd sets it back to 0.
            state.swipeCount = -1;
            if (m_camera) {
                m_camera->updateOrbit();
                m_camera->updateMatrices();
            }
            qDebug("swipe cancel");
        }
        break;
    case QEvent::TouchEnd:
        qDebug("TouchEnd");
        state.swipeCount = 0;
        if (m_camera) {
            m_camera->updateOrbit();
            m_camera->updateMatrices();
        }
        break;
    default:
        qDebug("TouchCancel");
        break;
    }
}

void KZOpenGLWidget::handleGesture(QGestureEvent *event)
{
    KZViewInputState &state = inputState();
    const QPoint centre(width() / 2, height() / 2);
    if (event->gesture(Qt::SwipeGesture))
        qDebug("swipeTriggered");
    auto *pan = static_cast<QPanGesture *>(event->gesture(Qt::PanGesture));
    if (pan && m_camera) {
        const QPointF delta = pan->offset() - pan->lastOffset();
        // The first pan event of a three-finger swipe only restarts the pan at the view's centre
        // and moves the count to 2; later events do the panning.
        if (state.swipeCount == 1) {
            m_camera->updateOrbit();
            m_camera->updateMatrices();
            m_camera->beginPan(centre);
            pan->setLastOffset(pan->offset());
            pan->setOffset(pan->offset());
            pan->setLastOffset(QPointF(0.0, 0.0));
            state.swipeCount = 2;
            qDebug() << "nSwipe A" << state.swipeCount;
        } else if (state.swipeCount >= 2) {
            qDebug() << "nSwipe B" << state.swipeCount;
            // Panning uses the whole offset of the gesture, whereas the rotation below uses the
            // step since the last event.
            m_camera->pan(pan->offset().toPoint());
        } else if (state.swipeCount == 0) {
            m_camera->rotateDrag(delta.toPoint());
        }
    }
    auto *pinch = static_cast<QPinchGesture *>(event->gesture(Qt::PinchGesture));
    if (pinch && m_camera && state.swipeCount == 0
        && (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)) {
        // The pinch is damped around 1: a total of 2.0 becomes 1.3 and 0.5 becomes 0.65, which
        // from a start zoom of 1.0 gives about 0.77 and 1.54. The divisor stays at or above 0.3
        // even for a total near 0.
        qreal s = pinch->totalScaleFactor();
        if (s > 1.0)
            s = (s - 1.0) * 0.3 + 1.0;
        else if (s < 1.0)
            s = 1.0 - (1.0 - s) * 0.7;
        m_camera->setPinchZoom(float(double(state.pinchStartZoom) / s));
    }
    if (event->gesture(Qt::TapGesture))
        qDebug("TapGesture");
    if (event->gesture(Qt::TapAndHoldGesture))
        qDebug("TapAndHoldGesture");
    if (pan || pinch)
        scheduleUpdate();
}

void KZOpenGLWidget::wheelEvent(QWheelEvent *event)
{
    // Scrolling over a view also gives it the focus; the tool is not asked.
    setFocus(Qt::MouseFocusReason);
    if (m_container)
        m_container->setInputView(this);
    if (m_camera)
        m_camera->wheel(event->angleDelta().y(), event->buttons());
    updateViews(31);
}

void KZOpenGLWidget::keyPressEvent(QKeyEvent *event)
{
    if (KZTool *tool = kzlive::currentTool())
        tool->viewKeyPressEvent(event, this);
    // The base class runs after the tool and leaves the key unaccepted, so it can go on to the
    // parent widgets.
    QOpenGLWidget::keyPressEvent(event);
}

void KZOpenGLWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (KZTool *tool = kzlive::currentTool())
        tool->viewKeyReleaseEvent(event, this);
    QOpenGLWidget::keyReleaseEvent(event);
}

void KZOpenGLWidget::enterEvent(QEvent *event)
{
    m_pointerInside = true;
    if (m_container)
        m_container->setInputView(this);
    if (KZTool *tool = kzlive::currentTool())
        tool->viewEnterEvent(event, this);
}

void KZOpenGLWidget::leaveEvent(QEvent *event)
{
    m_pointerInside = false;
    // Forgets the hovered square, which drawCameraBox would otherwise still be given after the
    // pointer has gone.
    m_cameraBoxState = 0;
    if (KZTool *tool = kzlive::currentTool())
        tool->viewLeaveEvent(event, this);
}

void KZOpenGLWidget::focusInEvent(QFocusEvent *event)
{
    QOpenGLWidget::focusInEvent(event);
    // The view becomes the input view before onActive is emitted, so listeners find the container
    // already up to date.
    if (m_container)
        m_container->setInputView(this);
    emit onActive(this);
    updateViews(31);
}

void KZOpenGLWidget::focusOutEvent(QFocusEvent *event)
{
    QOpenGLWidget::focusOutEvent(event);
    updateViews(31);
}
