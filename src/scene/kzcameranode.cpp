/*
 * Turns orbit parameters into cached matrices and uses them to convert between world points and
 * pixels. setViewportSize derives the depth planes and the projection; updateMatrices then derives
 * the view, the eye and the combined matrix, in that order because the combined matrix takes in
 * whatever projection is current. setTarget, updateOrbit and setOrtho start from the present view
 * and solve for the offset or scale that keeps the picture.
 */
#include "scene/kzcameranode.h"

#include "scene/kzcameramath.h"
#include "scene/kzcameraservices.h"
#include "scene/kznodetype.h"

#include <QString>

#include <algorithm>
#include <cmath>

using zvm::Matrix4;
using zvm::Vector3;

KZCameraNode::KZCameraNode(int viewKind)
    : m_viewKind(viewKind)
{
    setNodeType(N_CAMERA);
    setName(QStringLiteral("Camera"));
    // setViewKind may call setOrtho, which measures the target's depth through m_view, so a view
    // must exist first.
    updateMatrices();
    setViewKind(viewKind);
    m_viewOptions = std::make_unique<KZViewOptions>();
    updateMatrices();
}

KZCameraNode::~KZCameraNode() = default;

void KZCameraNode::setStartViewOptions(const KZViewOptions &options)
{
    m_startViewOptions = options;
    *m_viewOptions = options;
}

void KZCameraNode::resetViewOptions()
{
    *m_viewOptions = m_startViewOptions;
}

// The view kinds' home orientations. Written here as (pitch, yaw, roll) like rotation(); in
// (yaw, pitch, roll) order they read: perspective (30, -20, 0); top (0, -90, 0), reversed
// (0, 90, 0); front (0, 0, 0), reversed (180, 0, 0); right (90, 0, 0), reversed (-90, 0, 0);
// UV (0, 180, 0).
Vector3 KZCameraNode::homeRotation(int viewKind, bool reverse)
{
    switch (viewKind) {
    case Perspective:
        return {-20.0f, 30.0f, 0.0f};
    case Top:
        return {reverse ? 90.0f : -90.0f, 0.0f, 0.0f};
    case Front:
        return {0.0f, reverse ? 180.0f : 0.0f, 0.0f};
    case Right:
        return {0.0f, reverse ? -90.0f : 90.0f, 0.0f};
    case UV:
        return {180.0f, 0.0f, 0.0f};
    default:
        return {};
    }
}

void KZCameraNode::setRotation(const Vector3 &pitchYawRoll)
{
    m_pitch = pitchYawRoll.x;
    m_yaw = pitchYawRoll.y;
    m_roll = pitchYawRoll.z;
}

Vector3 KZCameraNode::eyePosition() const
{
    return kzcamera::inverted(m_view).translation();
}

void KZCameraNode::updateMatrices()
{
    const Matrix4 r2 = kzcamera::rotationY(m_yaw) * kzcamera::rotationX(m_pitch);
    m_viewDirection = kzcamera::transformDirection(Vector3(0.0f, 0.0f, 1.0f), r2);
    m_targetMatrix = kzcamera::translationMatrix(-m_target);
    // With row vectors the factors act left to right: the target moves to the origin, the world
    // turns, then shifts m_distance along +z. Pan and pivot shift follow the rotation, so they are
    // view-space translations.
    m_view = m_targetMatrix * r2 * kzcamera::translationMatrix(Vector3(0.0f, 0.0f, m_distance)) * m_panMatrix
             * m_pivotShiftMatrix;
    // Roll turns only the UV view.
    if (m_viewKind == UV)
        m_view *= kzcamera::rotationZ(m_roll);
    m_normalMatrix.setToIdentity();
    m_viewProjection = m_view * m_projection;
    Matrix4 scale;
    // Maps pixels to NDC: in a 200 by 100 viewport, pixel (0, 0) becomes (-1, 1) and (200, 100)
    // becomes (1, -1).
    scale.m[0] = 2.0f / width();
    scale.m[5] = -2.0f / height();
    m_screenMatrix = scale * kzcamera::translationMatrix(Vector3(-1.0f, 1.0f, 0.0f));
    m_eyeCache = kzcamera::rigidEye(m_view);
}

void KZCameraNode::setViewportSize(int width, int height)
{
    m_viewportWidth = width;
    m_viewportHeight = height;
    // Both planes scale with the distance, so their ratio depends on the field of view alone. At
    // 35 degrees and distance 500, near is about 0.514 and far is 2000 * pi, about 6283.
    m_nearPlane = float(0.1 / (double(m_fieldOfView) / 180.0) * m_distance * 0.002);
    m_farPlane = float(double(m_distance) * 4.0 * kzcamera::kPi * 1.0);
    rebuildProjection();
}

void KZCameraNode::rebuildProjection()
{
    const float w = width();
    const float h = height();
    const float n = m_nearPlane;
    const float f = m_farPlane;
    Matrix4 p;
    if (!m_ortho) {
        const float t = float(std::tan(kzcamera::radians(m_fieldOfView / 2.0f)));
        const float a = w / h;
        p.m[0] = 1.0f / (t * a);
        p.m[5] = 1.0f / t;
        // Element 11 copies view z into w, so the depth is f * (z - n) / ((f - n) * z): 0 at z = n
        // and 1 at z = f.
        p.m[10] = f / (f - n);
        p.m[11] = 1.0f;
        p.m[14] = n * f / (n - f);
        p.m[15] = 0.0f;
    } else {
        // The visible half width is 1 / s: scale 2 with unit 0.001 gives 500 world units. The
        // factor w / h below keeps pixels square.
        const float s = m_orthoScale * m_orthoUnit;
        p.m[0] = s;
        p.m[5] = s * w / h;
        p.m[10] = 1.0f / (f - n);
        p.m[14] = n / (n - f);
        p.m[15] = 1.0f;
    }
    m_projection = p;
}

void KZCameraNode::setDistance(float distance)
{
    m_distance = std::clamp(distance, 0.001f, 100000.0f);
    setViewportSize(m_viewportWidth, m_viewportHeight);
}

void KZCameraNode::setOrthoScale(float scale)
{
    m_orthoScale = std::clamp(scale, 0.1f, 100000.0f);
    setViewportSize(m_viewportWidth, m_viewportHeight);
}

static void showFieldOfView(float fov)
{
    kzcamera::showStatusMessage(KZCameraNode::tr("FOV") + QString::asprintf(":%.3f", double(fov)));
}

void KZCameraNode::setFieldOfView(float degrees)
{
    m_fieldOfView = std::clamp(degrees, 1.0f, 120.0f);
    setViewportSize(m_viewportWidth, m_viewportHeight);
    showFieldOfView(m_fieldOfView);
}

void KZCameraNode::addFieldOfView(float degrees)
{
    if (m_ortho)
        return;
    m_fieldOfView = std::clamp(m_fieldOfView + degrees, 1.0f, 120.0f);
    showFieldOfView(m_fieldOfView);
    // A half height of 100 needs distance 100 at 90 degrees and about 173 at 60.
    // m_fovDragHalfHeight must be captured beforehand; at 0 the distance clamps to 0.001.
    setDistance(float(m_fovDragHalfHeight / std::tan(kzcamera::radians(m_fieldOfView / 2.0f))));
}

void KZCameraNode::setTarget(const Vector3 &target)
{
    if (m_viewKind == UV)
        return;
    m_target = target;
    // The depth planes keep their old values until setViewportSize runs. Example without rotation
    // or pan: the view translation is (0, 0, 500) and the target moves from the origin to (100, 0,
    // 0). The distance becomes 509.9, the unshifted view translates by (-100, 0, 509.9), and the
    // shift (100, 0, -9.9) restores (0, 0, 500).
    m_distance = (target - m_eyeCache).length();
    const Matrix4 r = kzcamera::rotationY(m_yaw) * kzcamera::rotationX(m_pitch) * kzcamera::rotationZ(m_roll);
    const Matrix4 v = kzcamera::translationMatrix(-target) * r
                      * kzcamera::translationMatrix(Vector3(0.0f, 0.0f, m_distance)) * m_panMatrix;
    // The shift makes the new view's translation equal the old one: the picture stays.
    m_pivotShift = m_view.translation() - v.translation();
    m_pivotShiftMatrix.setTranslation(m_pivotShift);
    updateMatrices();
}

void KZCameraNode::setPanOffset(const Vector3 &offset)
{
    m_panOffset = offset;
    const Matrix4 r = kzcamera::rotationY(m_yaw) * kzcamera::rotationX(m_pitch) * kzcamera::rotationZ(m_roll);
    // The world offset is turned into view space with the current angles, so set the rotation
    // before calling this.
    m_panMatrix = kzcamera::translationMatrix(-kzcamera::transformDirection(offset, r));
}

void KZCameraNode::updateOrbit()
{
    const Matrix4 r = kzcamera::rotationY(m_yaw) * kzcamera::rotationX(m_pitch) * kzcamera::rotationZ(m_roll);
    const Matrix4 base = kzcamera::translationMatrix(-m_target) * r
                         * kzcamera::translationMatrix(Vector3(0.0f, 0.0f, m_distance));
    m_view = base * m_panMatrix * m_pivotShiftMatrix;
    // Pan and pivot shift are pure translations after the rotation, so the subtraction leaves the
    // pan's own part.
    const Vector3 t = m_view.translation() - (base * m_pivotShiftMatrix).translation();
    // The pan matrix stays fixed in view space while the rotation changes; express it as a world
    // offset under the current rotation again.
    setPanOffset(-kzcamera::transformDirection(t, kzcamera::inverted(r)));
    updateMatrices();
}

void KZCameraNode::setOrtho(bool on)
{
    m_ortho = on;
    if (on) {
        // The orthographic scale matches the perspective framing on the plane through the target
        // facing the camera, so it is measured at the target's depth along the view axis. For a
        // target in the view centre that is its distance from the eye; after a pan the straight
        // distance is longer and would change the framing.
        const float depth = kzcamera::transformPoint(m_target, m_view).z;
        const float d = depth > 0.0f ? depth : (eyePosition() - m_target).length();
        // The fit equals the perspective x scale; divided by d it gives the orthographic factor
        // with equal framing. At 90 degrees, a square viewport and d = 500, the fit is 1 and the
        // scale 1 / (0.001 * 500) = 2, a half width of 500 in both modes. A zero d keeps the
        // previous scale.
        m_orthoFit = float(std::fabs(1.0 / std::tan(kzcamera::radians(m_fieldOfView / 2.0f)) * height()
                                     / width()));
        if (m_orthoUnit * d != 0.0f)
            m_orthoScale = m_orthoFit / (m_orthoUnit * d);
        rebuildProjection();
        return;
    }

    const Vector3 savedTarget = m_target;
    const Vector3 savedRotation = rotation();
    // With the pivot at the world origin, setDistance sizes the depth planes from the eye's
    // distance to it. Restoring the target later also runs updateMatrices, which project needs to
    // see the new projection.
    setTarget(Vector3());
    setDistance(m_distance);
    updateOrbit();
    updateMatrices();
    rebuildProjection();
    setTarget(savedTarget);
    // The eye stays where it was; when that leaves the target outside the depth range, start over
    // from home with the same orientation.
    const float depth = project(savedTarget).z;
    if (depth < 0.0f || depth > 1.0f) {
        reset();
        setRotation(savedRotation);
        setTarget(savedTarget);
    }
}

void KZCameraNode::setReverse(bool on)
{
    m_reverse = on;
    rotate(0.0f, 0.0f);
}

void KZCameraNode::setViewKind(int viewKind)
{
    m_viewKind = viewKind;
    setRotation(homeRotation(viewKind, false));
    if (viewKind == UV)
        m_panOffset = Vector3(50.0f, 50.0f, 0.0f);
    if (viewKind != Perspective)
        setOrtho(true);
    // The pan matrix depends on the rotation set above, so it is rebuilt even when the offset is
    // unchanged.
    setPanOffset(m_panOffset);
}

void KZCameraNode::reset()
{
    m_fovDragging = m_zoomDragging = m_panning = false;
    m_rightHeld = m_leftHeld = m_zoomByFov = false;
    m_roll = 0.0f;
    m_fovDragHalfHeight = 0.0f;
    m_orthoFit = 0.0f;
    m_yaw = 30.0f;
    m_pitch = -20.0f;
    m_fieldOfView = 35.0f;
    m_nearPlane = 0.01f;
    m_farPlane = 5000.0f;
    m_distance = 500.0f;
    m_orthoScale = 0.0f;
    m_orthoUnit = 0.001f;
    m_eyeCache = Vector3(0.0f, 0.0f, 500.0f);
    m_lastPos = QPoint();
    m_target = Vector3();
    m_panOffset = Vector3();
    m_pivotShift = Vector3();
    m_reverse = false;
    m_ortho = false;
    m_view = Matrix4();
    m_pivotShiftMatrix = Matrix4();
    m_targetMatrix = Matrix4();
    m_panMatrix = Matrix4();
    m_normalMatrix.setToIdentity();
    // For orthographic kinds setViewKind derives the scale from the view, so one built from the
    // defaults must exist by then. The last updateMatrices picks up the resulting rotation and
    // pan.
    updateMatrices();
    rotate(0.0f, 0.0f);
    setViewKind(m_viewKind);
    updateMatrices();
}

void KZCameraNode::restoreState(bool ortho, const Vector3 &panOffset, const Vector3 &target,
                                const Vector3 &pivotShift, const Vector3 &rotation, float fov,
                                float distance)
{
    reset();
    // The distance and pivot shift that setTarget computes are replaced by the stored ones below.
    // The rotation goes in before the pan offset, whose matrix depends on it.
    setTarget(target);
    m_eyeCache = Vector3(0.0f, 0.0f, 500.0f);
    m_lastPos = QPoint();
    setRotation(rotation);
    m_fieldOfView = fov;
    m_distance = distance;
    m_orthoScale = m_orthoFit / (distance * m_orthoUnit);
    setPanOffset(panOffset);
    m_pivotShift = pivotShift;
    m_pivotShiftMatrix = kzcamera::translationMatrix(pivotShift);
    if (m_viewKind == Perspective) {
        m_ortho = ortho;
        if (ortho)
            setOrtho(true);
    }
    updateMatrices();
}

// The saved copies are not refreshed here, so a repeated call emits again while the difference
// lasts.
void KZCameraNode::finishChange()
{
    // Matrix4's comparison treats NaN elements as equal.
    if (m_projection != m_savedProjection || m_view != m_savedView)
        emit cameraChangeFinished(this);
}

Vector3 KZCameraNode::project(const Vector3 &world) const
{
    // w is the view depth in perspective and 1 in orthographic mode. The product is cached, so run
    // updateMatrices after a parameter change before projecting.
    const zvm::Vector4 c = kzcamera::transformHomogeneous(world, m_viewProjection);
    return {(c.x / c.w + 1.0f) * width() * 0.5f, (1.0f - c.y / c.w) * height() * 0.5f, c.z / c.w};
}

Vector3 KZCameraNode::projectNdc(const Vector3 &world) const
{
    const zvm::Vector4 c = kzcamera::transformHomogeneous(world, m_viewProjection);
    return {c.x / c.w, c.y / c.w, 0.0f};
}

Vector3 KZCameraNode::unproject(const Vector3 &pixelDepth) const
{
    const Vector3 ndc(2.0f * pixelDepth.x / width() - 1.0f, 1.0f - 2.0f * pixelDepth.y / height(),
                      pixelDepth.z);
    return kzcamera::transformPoint(ndc, kzcamera::inverted(m_view * m_projection));
}

Vector3 KZCameraNode::screenToPlane(int px, int py, const Vector3 &p) const
{
    return screenToPlaneWith(px, py, p, m_projection, m_view);
}

Vector3 KZCameraNode::screenToPlaneWith(int px, int py, const Vector3 &p, Matrix4 projection,
                                        Matrix4 view) const
{
    const float nx = 2.0f * float(px) / width() - 1.0f;
    const float ny = 1.0f - 2.0f * float(py) / height();
    const Matrix4 m = kzcamera::inverted(view * projection);
    Vector3 from;
    Vector3 to;
    Vector3 normal;
    // In perspective the line runs from the eye through the pixel's near-plane point; in
    // orthographic mode it is parallel to the view axis. The mode comes from m_ortho, so a
    // projection passed in must be of the same kind.
    if (!m_ortho) {
        from = kzcamera::inverted(view).translation();
        to = kzcamera::transformPoint(Vector3(nx, ny, 0.0f), m);
        const Vector3 centre = kzcamera::transformPoint(Vector3(), m);
        normal = (centre - from).normalized();
    } else {
        from = kzcamera::transformPoint(Vector3(nx, ny, -1.0f), m);
        to = kzcamera::transformPoint(Vector3(nx, ny, 1.0f), m);
        normal = (to - from).normalized();
    }
    return kzcamera::linePlaneIntersection(from, to, p, normal);
}

float KZCameraNode::pixelScale(float value) const
{
    return value / hundredPixelLength(m_target) * 0.01f;
}

float KZCameraNode::hundredPixelLength(const Vector3 &p) const
{
    const int hw = m_viewportWidth / 2;
    const int hh = m_viewportHeight / 2;
    // In perspective the length grows with the depth of p: at 90 degrees in a 200 by 200 viewport,
    // depth 500 gives 500 world units.
    return (screenToPlane(hw + 100, hh, p) - screenToPlane(hw, hh, p)).length();
}

Vector3 KZCameraNode::lightPosition() const
{
    const Matrix4 r = kzcamera::rotationY(m_yaw) * kzcamera::rotationX(m_pitch) * kzcamera::rotationZ(m_roll);
    // Target, distance and pan play no part, so the position is relative to the world origin.
    return kzcamera::transformDirection(kzcamera::lightVector() * 1000.0f, kzcamera::inverted(r));
}

void KZCameraNode::saveMatrices()
{
    m_savedProjection = m_projection;
    m_savedView = m_view;
}
