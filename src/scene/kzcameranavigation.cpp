// Camera navigation: orbit, dolly, zoom and pan of a KZCameraNode from pointer, wheel, touch and
// navigation-dock input.

#include "scene/kzcameranode.h"

#include "scene/kzcameramath.h"
#include "scene/kzcameraservices.h"

#include <algorithm>
#include <cmath>

using zvm::Matrix4;
using zvm::Vector3;

namespace {

// Wraps once: below 0 gains 360, otherwise above 360 loses 360.
float wrapOnce(float degrees)
{
    // One turn is enough only for angles less than a turn out of range: -10 becomes 350 and 370
    // becomes 10, but 730 becomes 370. Exactly 360 stays 360.
    if (degrees < 0.0f)
        return degrees + 360.0f;
    if (degrees > 360.0f)
        return degrees - 360.0f;
    return degrees;
}

} // namespace

void KZCameraNode::rotate(float a, float b)
{
    // The UV view does not orbit; mouseMove changes its roll instead.
    if (m_viewKind == UV)
        return;
    const kzcamera::NavigationSettings settings = kzcamera::navigationSettings();
    m_pitch += m_rotateSpeed * a * settings.rotateRatio;
    m_yaw += m_rotateSpeed * b * settings.rotateRatio;

    // Only the pitch is limited, after the step is added; a setting not listed here leaves it
    // unbounded.
    switch (settings.rotateLimit) {
    case 4:
        m_pitch = std::clamp(m_pitch, -90.0f, 90.0f);
        break;
    case 2:
        m_pitch = std::clamp(m_pitch, -360.0f, 90.0f);
        break;
    case 1:
        m_pitch = std::clamp(m_pitch, -90.0f, 360.0f);
        break;
    case 0:
        m_pitch = std::clamp(m_pitch, -360.0f, 360.0f);
        break;
    default:
        break;
    }
    m_yaw = wrapOnce(m_yaw);

    // The orthographic kinds keep their (possibly reversed) home orientation.
    if (m_viewKind == Top || m_viewKind == Front || m_viewKind == Right)
        setRotation(homeRotation(m_viewKind, m_reverse));
}

float KZCameraNode::fiftyPixelLength() const
{
    // The step goes 50 pixels along both axes, so the length is that of a diagonal of about 70.7
    // pixels, measured at the target. Dolly steps are multiplied by it and so follow the size of
    // what is in view.
    const int hw = m_viewportWidth / 2;
    const int hh = m_viewportHeight / 2;
    return (screenToPlane(hw + 50, hh + 50, m_target) - screenToPlane(hw, hh, m_target)).length();
}

// The dolly zoom keeps the framing on the plane at the pivot's depth while it trades field of
// view for distance. That holds only when the pivot lies on the view axis at the distance the
// dolly changes, so the pivot moves to the point of the view axis at the target's depth; the
// target itself keeps its pixel too. (Mirroring the target through the origin would keep the
// framing only for a target at the origin.) The picture does not move.
void KZCameraNode::beginDollyZoom()
{
    // Kept before setTarget replaces it; mouseRelease or endFovDrag puts it back.
    m_savedTarget = m_target;
    const float depth = kzcamera::transformPoint(m_target, m_view).z;
    // A target level with the eye or behind it has no usable depth, so the current distance stands
    // in.
    const Vector3 onAxis(0.0f, 0.0f, depth > 0.0f ? depth : m_distance);
    setTarget(kzcamera::transformPoint(onAxis, kzcamera::inverted(m_view)));
    updateMatrices();
    // Half the framed height at the pivot: 60 degrees at distance 10 gives tan(30) * 10, about
    // 5.77.
    m_fovDragHalfHeight = float(std::tan(kzcamera::radians(m_fieldOfView / 2.0f)) * m_distance);
}

bool KZCameraNode::mousePress(const KZNavigationEvent &event)
{
    const Qt::MouseButtons buttons = event.buttons;
    const bool shift = event.modifiers.testFlag(Qt::ShiftModifier);
    m_lastPos = event.pos.toPoint();
    m_pressRotation = rotation();

    if (buttons.testFlag(Qt::RightButton)) {
        saveMatrices();
        m_rightPressPos = event.pos;
        m_rightHeld = true;
    }
    // The second of the two buttons starts the zoom drag, whichever came first; m_rightHeld covers
    // an event that does not report the right button. Returning here keeps this press from
    // starting a pan as well.
    if ((buttons.testFlag(Qt::RightButton) || m_rightHeld) && buttons.testFlag(Qt::LeftButton)) {
        saveMatrices();
        m_zoomDragging = true;
        m_zoomByFov = shift;
        return false;
    }

    if (buttons.testFlag(Qt::LeftButton))
        m_leftHeld = true;
    if (buttons.testFlag(Qt::MiddleButton)) {
        m_panning = true;
        saveMatrices();
        if (m_viewKind == UV)
            m_savedView *= kzcamera::rotationZ(m_roll);
        // The grabbed point plus the present offset. A move later sets the offset to this anchor
        // minus the point under the pointer, so nothing jumps at the start: on one axis, point 5
        // and offset 2 give anchor 7; at point 5 the offset is still 2, at point 6 it is 1.
        m_panAnchor = screenToPlaneWith(m_lastPos.x(), m_lastPos.y(), m_target, m_savedProjection,
                                        m_savedView)
                      + m_panOffset;
        // Comes after the anchor, which is measured on the target that beginDollyZoom moves.
        if (shift) {
            beginDollyZoom();
            m_fovDragging = true;
        }
    }
    return false;
}

bool KZCameraNode::mouseMove(const KZNavigationEvent &event)
{
    const QPoint pos = event.pos.toPoint();
    const int dx = pos.x() - m_lastPos.x();
    const int dy = pos.y() - m_lastPos.y();
    const Qt::MouseButtons buttons = event.buttons;
    const kzcamera::NavigationSettings settings = kzcamera::navigationSettings();

    // Tested first, since the right button is usually down as well and would otherwise rotate the
    // view.
    if (m_zoomDragging) {
        m_lastPos = pos;
        // With this setting the drag changes the field of view without Shift too; an orthographic
        // view still changes its scale.
        if (settings.lrDrag == 2)
            m_zoomByFov = true;
        const float sign = settings.reverseW ? -1.0f : 1.0f;
        // The step since the last move as a fraction: 0.1 takes the orthographic scale to 0.9
        // times its value, or the field of view to 1.1 times. For the distance it is weighted by
        // 250 / field of view, so a narrower view dollies in larger steps.
        const float k = float(dy) * m_zoomSpeed * settings.zoomRatio * sign;
        if (m_ortho)
            setOrthoScale((1.0f - k) * m_orthoScale);
        else if (m_zoomByFov)
            setFieldOfView((1.0f + k) * m_fieldOfView);
        else
            setDistance(m_distance + fiftyPixelLength() * (250.0f / m_fieldOfView) * k);
        updateMatrices();
        return true;
    }

    if (buttons.testFlag(Qt::RightButton) && !m_panning) {
        const float rx = settings.reverseX ? float(dx) : float(-dx);
        const float ry = settings.reverseY ? float(dy) : float(-dy);
        if (m_viewKind == UV) {
            // The press position stays the reference, so the roll follows the whole drag.
            float roll = m_pressRotation.z - rx * m_rotateSpeed * settings.rotateRatio;
            // Shift cuts the roll to a multiple of 15 towards zero, before wrapping: 44 becomes 30
            // and -20 becomes -15.
            if (event.modifiers.testFlag(Qt::ShiftModifier))
                roll = std::trunc(roll / 15.0f) * 15.0f;
            roll = wrapOnce(roll);
            // Snap to 0 below 5 degrees and from 355 degrees up.
            const int band = int(std::trunc(roll * 0.2f));
            // Bands are 5 degrees wide: 4.9 falls in band 0 and 357 in band 71, and both become 0.
            if (band == 0 || band == 71)
                roll = 0.0f;
            m_roll = roll;
            m_yaw = 0.0f;
            m_pitch = 180.0f;
            updateMatrices();
            return true;
        }
        // Moved along with the pointer, unlike in the UV branch, because rotate adds each step to
        // the angles it already has.
        m_lastPos = pos;
        rotate(ry, rx);
        updateMatrices();
        return true;
    }

    if (buttons.testFlag(Qt::MiddleButton) && !m_rightHeld) {
        m_lastPos = pos;
        if (m_fovDragging) {
            // A fifth of a degree per pixel against the vertical movement: 10 pixels down ask for
            // -2 degrees.
            addFieldOfView(float(dy) * -0.2f);
            updateMatrices();
            return true;
        }
        // The plane and matrices of the press keep the grabbed point under the pointer.
        const Vector3 p = screenToPlaneWith(pos.x(), pos.y(), m_target, m_savedProjection,
                                            m_savedView);
        setPanOffset(m_panAnchor - p);
        updateMatrices();
        return true;
    }
    return false;
}

bool KZCameraNode::mouseRelease(const KZNavigationEvent &)
{
    // The event is not examined: the release of one button ends every drag mode, even if another
    // button is still down.
    m_rightHeld = false;
    m_panning = false;
    m_leftHeld = false;
    if (m_zoomDragging) {
        m_zoomDragging = false;
        m_zoomByFov = false;
    }
    if (m_fovDragging) {
        // The dolly zoom worked on a moved pivot; the target from before the press returns here,
        // before the orbit is updated.
        setTarget(m_savedTarget);
        updateMatrices();
        m_fovDragging = false;
    }
    updateOrbit();
    return true;
}

bool KZCameraNode::wheel(int delta, Qt::MouseButtons buttons)
{
    if (buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))
        return false;
    const kzcamera::NavigationSettings settings = kzcamera::navigationSettings();
    // One usual wheel notch of 120 gives 1.2, so with a zoomRatio of 1 the factor is 0.88 for +120
    // and 1.12 for -120. The orthographic scale takes the opposite sign, 1.12 for +120.
    double v = delta == 0 ? 0.0 : std::abs(delta) * 0.01;
    if (m_ortho)
        v = -v;
    if (settings.reverseW)
        v = -v;
    const double step = double(settings.zoomRatio) * 0.1 * v;
    const double f = delta >= 0 ? 1.0 - step : 1.0 + step;

    if (settings.wheel == 2) {
        if (m_ortho)
            setOrthoScale(float(m_orthoScale * f));
        else
            setFieldOfView(float(m_fieldOfView * f));
    } else if (settings.wheel == 1) {
        if (m_ortho) {
            setOrthoScale(float(m_orthoScale * f));
        } else {
            // The distance is computed from the signed delta and not from the factor above, so
            // reverseW has to be applied again.
            const float sign = settings.reverseW ? -1.0f : 1.0f;
            setDistance(m_distance
                        - fiftyPixelLength() * (125.0f / m_fieldOfView)
                              * (float(delta) * m_zoomSpeed) * settings.zoomRatio * sign);
        }
    } else {
        return false;
    }
    updateMatrices();
    // False even after a zoom, so the result does not tell whether the view changed.
    return false;
}

void KZCameraNode::rotateDrag(const QPoint &delta)
{
    // Uses the same direction settings as the right-button drag, but takes the step from the
    // caller and leaves m_lastPos alone.
    const kzcamera::NavigationSettings settings = kzcamera::navigationSettings();
    rotate(settings.reverseY ? float(delta.y()) : float(-delta.y()),
           settings.reverseX ? float(delta.x()) : float(-delta.x()));
    updateMatrices();
}

void KZCameraNode::beginPan(const QPoint &start)
{
    m_lastPos = start;
    saveMatrices();
    // As for the middle-button pan: the pan offset lies before the UV view's roll.
    if (m_viewKind == UV)
        m_savedView *= kzcamera::rotationZ(m_roll);
    m_panAnchor = screenToPlaneWith(start.x(), start.y(), m_target, m_savedProjection, m_savedView)
                  + m_panOffset;
}

void KZCameraNode::pan(const QPoint &delta)
{
    // The delta counts from the start given to beginPan, not from the previous call, because
    // m_lastPos and the saved matrices stay fixed during the pan.
    const QPoint q = m_lastPos + delta;
    const Vector3 p = screenToPlaneWith(q.x(), q.y(), m_target, m_savedProjection, m_savedView);
    setPanOffset(m_panAnchor - p);
}

void KZCameraNode::dollyDrag(const QPoint &delta)
{
    // Here the delta is the step since the previous call, as it is applied to the current value.
    // The reverseW setting has no effect on this drag or on zoomDrag.
    const float k = float(delta.y()) * m_zoomSpeed * kzcamera::navigationSettings().zoomRatio;
    if (m_ortho)
        setOrthoScale((1.0f - k) * m_orthoScale);
    else
        setDistance(fiftyPixelLength() * (250.0f / m_fieldOfView) * k + m_distance);
    updateMatrices();
}

void KZCameraNode::zoomDrag(const QPoint &delta)
{
    const float k = float(delta.y()) * m_zoomSpeed * kzcamera::navigationSettings().zoomRatio;
    if (m_ortho)
        setOrthoScale((1.0f - k) * m_orthoScale);
    else
        setFieldOfView((1.0f + k) * m_fieldOfView);
    updateMatrices();
}

void KZCameraNode::beginFovDrag()
{
    // Opens the sequence beginFovDrag, fovDrag, endFovDrag; the end restores the target saved
    // here, so it must not be called without this start.
    saveMatrices();
    beginDollyZoom();
}

void KZCameraNode::fovDrag(const QPoint &delta)
{
    addFieldOfView(float(delta.y()) * -0.2f);
    updateMatrices();
}

void KZCameraNode::endFovDrag()
{
    setTarget(m_savedTarget);
    updateMatrices();
}

float KZCameraNode::zoomValue() const
{
    if (m_ortho)
        return m_orthoScale;
    // The value the wheel changes: the distance in mode 1, the field of view in mode 2. Other
    // modes report the field of view as well.
    return kzcamera::navigationSettings().wheel == 1 ? m_distance : m_fieldOfView;
}

float KZCameraNode::pinchZoomValue() const
{
    if (m_ortho)
        return m_orthoScale;
    return kzcamera::navigationSettings().wheel == 1 ? m_fieldOfView : m_distance;
}

void KZCameraNode::setPinchZoom(float value)
{
    // The pinch changes the quantity the wheel does not.
    const int mode = kzcamera::navigationSettings().wheel;
    // In other modes the pinch does nothing, in an orthographic view too.
    if (mode != 1 && mode != 2)
        return;
    if (m_ortho)
        setOrthoScale(value);
    else if (mode == 2)
        setDistance(value);
    else
        setFieldOfView(value);
    updateMatrices();
}

void KZCameraNode::finishCentering()
{
    const Vector3 c = screenToPlane(m_viewportWidth / 2, m_viewportHeight / 2, m_target);
    // Shifts the view by the gap between the target and the point now at the viewport's centre:
    // with the target at 5 and the centre at 3 on one axis, the offset grows by 2 and the centre
    // shows 5.
    setPanOffset(m_panOffset + m_target - c);
    updateMatrices();
}
