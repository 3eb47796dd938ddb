#pragma once

#include "math/zvm.h"
#include "scene/kzcontainernode.h"

#include <QGenericMatrix>
#include <QPoint>
#include <QPointF>

#include <memory>

// Display options of the views that show one camera. The view box writes the first four and
// toggles the grid; the draw passes and picking read them. The native file stores all five.
struct KZViewOptions
{
    bool showVertices = true;
    bool showEdges = true;
    bool showFaces = true;
    bool frontMode = false;
    bool showGrid = true;
};

// One pointer event as navigation sees it: the position in view pixels (top left origin), the
// buttons held after the event and the keyboard modifiers. The view widget fills it from a mouse,
// pen or touch event; tests build it directly.
struct KZNavigationEvent
{
    QPointF pos;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The orbit camera of one or more views, free of GL: it turns its parameters (view kind, viewport
// size, target, distance, rotation, field of view, orthographic scale, pan and pivot offsets) into
// cached view, projection and view-projection matrices and answers the geometric questions of the
// tools and passes (world to pixel, pixel to world, pixel to plane, pixel sizes in world units).
//
// Conventions: points are row vectors (p * M), matrices row-major with the translation in
// elements 12..14, A * B applies A first. Rotations are kept in degrees; rotation() answers them
// as (pitch about x, yaw about y, roll about z). In view space the camera looks along +z; depth
// runs from 0 at the near plane to 1 at the far plane; pixels start at the top left.
//
// The view rebuilds the projection and the matrices before every frame (setViewportSize, then
// updateMatrices), so an operation that only changes parameters shows at the next repaint.
class KZCameraNode : public KZContainerNode
{
    Q_OBJECT
public:
    // View kinds (bit values). A reversed top, front or right camera looks from the bottom, back
    // or left.
    enum ViewKind { Perspective = 1, Top = 2, Front = 4, Right = 8, UV = 16 };

    explicit KZCameraNode(int viewKind);
    ~KZCameraNode() override;

    // Home rotation of a view kind as (pitch, yaw, roll), reversed or not. Unknown kinds face
    // front.
    static zvm::Vector3 homeRotation(int viewKind, bool reverse);

    // Parameters.
    float width() const { return float(m_viewportWidth); }
    float height() const { return float(m_viewportHeight); }
    float fieldOfView() const { return m_fieldOfView; }
    float distance() const { return m_distance; }
    float orthoScale() const { return m_orthoScale; }
    float nearPlane() const { return m_nearPlane; }
    float farPlane() const { return m_farPlane; }
    bool isOrtho() const { return m_ortho; }
    bool isReverse() const { return m_reverse; }
    int viewType() const { return m_viewKind; }
    zvm::Vector3 target() const { return m_target; }
    zvm::Vector3 panOffset() const { return m_panOffset; }
    zvm::Vector3 pivotShift() const { return m_pivotShift; }
    zvm::Vector3 viewDirection() const { return m_viewDirection; }
    // (pitch, yaw, roll) in degrees.
    zvm::Vector3 rotation() const { return {m_pitch, m_yaw, m_roll}; }
    // Stores (pitch, yaw, roll); nothing is rebuilt.
    void setRotation(const zvm::Vector3 &pitchYawRoll);
    // The eye in world space, from the current view matrix.
    zvm::Vector3 eyePosition() const;

    KZViewOptions *viewOptions() const { return m_viewOptions.get(); }
    // The display options the view starts with (set as the current ones too); a new document
    // brings them back (resetViewOptions), since a document's file sets its own.
    void setStartViewOptions(const KZViewOptions &options);
    void resetViewOptions();

    // Cached matrices.
    const zvm::Matrix4 &projection() const { return m_projection; }
    const zvm::Matrix4 &view() const { return m_view; }
    const zvm::Matrix4 &viewProjection() const { return m_viewProjection; }
    const zvm::Matrix4 &screenMatrix() const { return m_screenMatrix; }
    const QMatrix3x3 &normalMatrix() const { return m_normalMatrix; }

    // Rebuilds view, view direction, view-projection, screen and normal matrices and the eye.
    void updateMatrices();
    // Stores the size, recomputes the near and far planes and rebuilds the projection.
    void setViewportSize(int width, int height);
    // Clamped to 0.001..100000; rebuilds the projection.
    void setDistance(float distance);
    // Clamped to 0.1..100000; rebuilds the projection.
    void setOrthoScale(float scale);
    // Clamped to 1..120 degrees; rebuilds the projection and shows "FOV:<value>" in the status.
    void setFieldOfView(float degrees);
    // Perspective only: widens the field of view by the step and dollies so that the framing at
    // the depth captured by the field-of-view drag stays (dolly zoom).
    void addFieldOfView(float degrees);
    // Moves the orbit pivot without moving the picture; later rotations turn about it. Ignored in
    // the UV view.
    void setTarget(const zvm::Vector3 &target);
    // World offset of the view centre from the target.
    void setPanOffset(const zvm::Vector3 &offset);
    // Rebuilds the view from the parameters and re-derives the pan offset under the current
    // rotation (the pan offset is stale after rotating until this runs).
    void updateOrbit();
    // Switches the projection keeping the framing at the target's distance.
    void setOrtho(bool on);
    void setReverse(bool on);
    // Home rotation, orthographic mode and home pan offset of a view kind.
    void setViewKind(int viewKind);
    // Back to the defaults of the current view kind; viewport size, kind, options and projection
    // stay.
    void reset();
    // Rebuilds a stored camera (see KZCameraRecord). rotation is (pitch, yaw, roll).
    void restoreState(bool ortho, const zvm::Vector3 &panOffset, const zvm::Vector3 &target,
                      const zvm::Vector3 &pivotShift, const zvm::Vector3 &rotation, float fov,
                      float distance);
    // Emits cameraChangeFinished when the projection or view differs from the copies saved when
    // the last navigation gesture started.
    void finishChange();

    // World point -> (pixel x, pixel y, depth).
    zvm::Vector3 project(const zvm::Vector3 &world) const;
    // World point -> (ndc x, ndc y, 0).
    zvm::Vector3 projectNdc(const zvm::Vector3 &world) const;
    // (pixel x, pixel y, depth) -> world point.
    zvm::Vector3 unproject(const zvm::Vector3 &pixelDepth) const;
    // The point under a pixel on the plane through p facing the camera; (0, 0, 0) when the pixel's
    // line is parallel to the plane.
    zvm::Vector3 screenToPlane(int px, int py, const zvm::Vector3 &p) const;
    zvm::Vector3 screenToPlaneWith(int px, int py, const zvm::Vector3 &p, zvm::Matrix4 projection,
                                   zvm::Matrix4 view) const;
    // value * 0.01 / L, L the world length of 100 pixels at the target: turns pixel margins into
    // world distances.
    float pixelScale(float value) const;
    // World length of 100 horizontal pixels on the plane through p.
    float hundredPixelLength(const zvm::Vector3 &p) const;
    // Head-light position: the solution's light vector, fixed relative to the camera.
    zvm::Vector3 lightPosition() const;

    // Navigation (kzcameranavigation.cpp). The view offers pointer events to the current tool
    // first and calls these when the tool declines; after a release that leaves no button held it
    // calls finishChange. Settings come from the Navigation group of the preferences.
    bool mousePress(const KZNavigationEvent &event);
    bool mouseMove(const KZNavigationEvent &event);
    bool mouseRelease(const KZNavigationEvent &event);
    // delta in eighths of a degree (120 per notch); buttons held at the time of the turn.
    bool wheel(int delta, Qt::MouseButtons buttons);
    // Turns pitch by a and yaw by b drag units, then applies the pitch limit, the yaw wrap and
    // the fixed orientations of the orthographic kinds. rotate(0, 0) only re-applies those. The
    // matrices are not rebuilt.
    void rotate(float a, float b);

    // Operations for touch gestures and the navigation dock.
    void rotateDrag(const QPoint &delta);
    void beginPan(const QPoint &start);
    // Delta from the start point; no matrix rebuild (callers follow with updateOrbit or
    // updateMatrices).
    void pan(const QPoint &delta);
    void dollyDrag(const QPoint &delta);
    // The navigation dock's zoom drag: orthographic scale, or the field of view in perspective.
    void zoomDrag(const QPoint &delta);
    void beginFovDrag();
    void fovDrag(const QPoint &delta);
    void endFovDrag();
    float zoomValue() const;
    float pinchZoomValue() const;
    void setPinchZoom(float value);
    // Places the eye so that the target lies under the view centre, and rebuilds the matrices.
    void finishCentering();

signals:
    void beginCameraChange(KZCameraNode *node);
    void cameraChanged(KZCameraNode *node);
    void cameraChangeFinished(KZCameraNode *node);

private:
    void rebuildProjection();
    void saveMatrices();
    // World length of a 50-by-50-pixel diagonal at the target, with the current matrices.
    float fiftyPixelLength() const;
    // Moves the target to the point on the view axis at the target's depth, so that a dolly of
    // the distance keeps the framing at the target.
    void beginDollyZoom();

    zvm::Matrix4 m_savedProjection;
    zvm::Matrix4 m_savedView;
    int m_viewportWidth = 100;
    int m_viewportHeight = 100;
    float m_fieldOfView = 35.0f;
    float m_nearPlane = 0.01f;
    float m_farPlane = 5000.0f;
    float m_distance = 500.0f;
    float m_orthoScale = 0.0f;
    zvm::Vector3 m_eyeCache{0.0f, 0.0f, 500.0f};
    zvm::Vector3 m_viewDirection{0.0f, 0.0f, 1.0f};
    zvm::Vector3 m_target;
    zvm::Vector3 m_pivotShift;
    zvm::Vector3 m_panOffset;
    float m_rotateSpeed = 0.5f;
    float m_zoomSpeed = 0.005f;
    float m_fovDragHalfHeight = 0.0f;
    float m_orthoFit = 0.0f;
    float m_orthoUnit = 0.001f;
    float m_yaw = 30.0f;
    float m_pitch = -20.0f;
    float m_roll = 0.0f;
    zvm::Vector3 m_pressRotation;  // (pitch, yaw, roll) at the last press
    bool m_fovDragging = false;
    bool m_zoomDragging = false;
    bool m_panning = false;
    bool m_rightHeld = false;
    bool m_leftHeld = false;
    bool m_zoomByFov = false;
    QPointF m_rightPressPos;
    QPoint m_lastPos;
    zvm::Vector3 m_panAnchor;
    zvm::Vector3 m_savedTarget;
    zvm::Matrix4 m_projection;
    zvm::Matrix4 m_view;
    zvm::Matrix4 m_pivotShiftMatrix;
    zvm::Matrix4 m_targetMatrix;
    zvm::Matrix4 m_panMatrix;
    QMatrix3x3 m_normalMatrix;
    zvm::Matrix4 m_viewProjection;
    zvm::Matrix4 m_screenMatrix;
    bool m_reverse = false;
    bool m_ortho = false;
    int m_viewKind = Perspective;
    std::unique_ptr<KZViewOptions> m_viewOptions;
    KZViewOptions m_startViewOptions;
};
