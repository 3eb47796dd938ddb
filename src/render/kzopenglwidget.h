#pragma once

#include "math/zvm.h"

#include <QColor>
#include <QList>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPointF>
#include <QString>

#include <memory>

class KZCameraNode;
class KZFadeOutLabel;
class KZGridNode;
class KZHUDIcon;
class KZMouseEvent;
class KZOpenGLContainer;
class KZTool;
class KZViewGizmo;
class QGestureEvent;
class QMouseEvent;
class QTouchEvent;
struct KZViewOptions;

// The pen, touch and pointer state that all views share (one instance in the process, kept by
// the input dispatch; see KZOpenGLWidget::inputState).
struct KZViewInputState
{
    QPointF lastPosition;         // local position of the last press, move or release
    bool penDown = false;         // between a tablet press and the next tablet or mouse release
    float penPressure = 1.0f;     // of the last stylus tablet event (pen mode 0)
    float pinchStartZoom = 1.0f;  // the camera's pinch zoom at the last touch begin
    int swipeCount = 0;           // 0 none, 1 three fingers down, >= 2 swiping, -1 cancelled
    int touchPointCount = 0;      // points of the last touch begin or update
};

// One 3D or UV view of the view box: an OpenGL widget that paints one frame of its camera per
// paint request through the renderer and hands its input to the current tool or, when the tool
// declines, to camera navigation. It owns its grid, its view gizmo (perspective views), its
// fading name label and, in the HUD view, the mode icons of the UV and 3D paint tools.
//
// GL lifecycle: initializeGL creates the renderer when none exists yet, the gizmo and the HUD
// icons; releaseGL frees them and the renderer's shared objects when the context goes away (the
// context's aboutToBeDestroyed, the destructor, the container's releaseGL at window close).
// A view must never be reparented into another top-level window: that destroys its context.
//
// Input (kzopenglwidgetinput.cpp): the widget is its own event filter. Presses, moves and releases
// go through handlePress / handleMove / handleRelease, which serve the gizmo, the camera box and
// the HUD icons first, then offer a KZMouseEvent with the pen pressure to the current tool and
// navigate the camera when it declines. The view keeps its own record of the held buttons; that
// record, not Qt's button state, is what tools and the camera see, so that the camera box can make
// a left drag act as a middle or right drag.
class KZOpenGLWidget : public QOpenGLWidget
{
    Q_OBJECT
public:
    // The view's own record of the mouse buttons.
    struct ButtonRecord
    {
        bool right = false;
        bool left = false;
        bool middle = false;
        bool chord = false;  // left and right pressed together: releasing either clears both
    };

    KZOpenGLWidget(QWidget *parent, KZOpenGLContainer *container);
    ~KZOpenGLWidget() override;

    // Shows the camera's name, rebuilds its matrices and stores it.
    void setCamera(KZCameraNode *camera);
    KZCameraNode *camera() const;
    // Activation colours, focus and name; repaints the layout.
    void setActive(bool on);
    bool isActive() const { return m_active; }
    // The camera's display options, or null without a camera.
    KZViewOptions *viewOptions() const;
    // Rebuilds the gizmo, forces its next rebuild and repaints at once (with the context current).
    void redraw();
    // Configures the grid for the camera kind and rebuilds its buffers.
    void updateGrid();
    // Frees the view's GL objects and the renderer's shared ones; the view paints nothing after.
    void releaseGL();

    KZOpenGLContainer *container() const { return m_container; }
    KZGridNode *grid() const { return m_grid.get(); }
    KZViewGizmo *gizmo() const { return m_gizmo.get(); }
    QColor backgroundColor() const { return m_backgroundColor; }
    QString viewName() const { return m_viewName; }
    KZFadeOutLabel *nameLabel() const { return m_nameLabel; }
    bool isHudView() const { return m_hudView; }
    void setHudView(bool hud) { m_hudView = hud; }
    bool isGLReady() const { return m_glReady; }
    bool hasReleasedOnce() const { return m_releasedOnce; }
    bool isPointerInside() const { return m_pointerInside; }
    bool toolTookPress() const { return m_toolTookPress; }
    int cameraBoxState() const { return m_cameraBoxState; }
    int gizmoPart() const { return m_gizmoPart; }
    int hudHit() const { return m_hudHit; }
    float cameraBoxSize() const { return m_cameraBoxSize; }
    const ButtonRecord &buttons() const { return m_buttons; }
    const QList<KZHUDIcon *> &uvToolIcons() const { return m_uvToolIcons; }
    const QList<KZHUDIcon *> &paintToolIcons() const { return m_paintToolIcons; }
    // Lays the HUD icons out for a view of the given size (also done by resizeGL).
    void layoutHudIcons(int width, int height);

    // Schedules one paint (QWidget::update); counted for diagnostics and tests.
    void scheduleUpdate();
    int updateRequestCount() const { return m_updateRequests; }

    // --- Input dispatch (kzopenglwidgetinput.cpp) -----------------------------------------------
    static KZViewInputState &inputState();
    // The pressure a mouse press or move carries now: pen mode 1 reads the tablet support (1.0
    // without one); other modes the last stylus pressure while the pen is down, else 1.0.
    static double currentPressure();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void handlePress(QMouseEvent *event, const QPointF &position, double pressure);
    void handleMove(QMouseEvent *event, const QPointF &position, double pressure);
    void handleRelease(QMouseEvent *event, const QPointF &position, double pressure);
    // The record handed to the tool: always of type MouseButtonPress; position (or the cursor
    // when null), the event's button, the view's button record, the event's modifiers (plus Shift
    // while the right button is down over the camera box) and the pressure.
    KZMouseEvent makeMouseEvent(QMouseEvent *event, const QPointF *position, double pressure) const;
    int hitHudIcon(const QPointF &position);
    int hitCameraBox(const QPointF &point) const;

signals:
    void onActive(KZOpenGLWidget *view);
    void cameraBoxClicked(int part);

public slots:
    void onDPColorChanged();
    void onCommandChanged(KZTool *tool);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void drawHudIcons();
    void drawGizmo();
    void createHudIcons();
    void deleteHudIcons();
    void ringDrag(const QPointF &position, Qt::KeyboardModifiers modifiers);
    void handleTouch(QTouchEvent *event);
    void handleGesture(QGestureEvent *event);
    bool filtersSynthesized(const QMouseEvent *event) const;
    void updateViews(int flag) const;

    std::unique_ptr<KZGridNode> m_grid;
    std::unique_ptr<KZViewGizmo> m_gizmo;
    QPointer<KZCameraNode> m_camera;
    QColor m_backgroundColor{127, 127, 127, 255};
    KZOpenGLContainer *m_container = nullptr;
    KZFadeOutLabel *m_nameLabel = nullptr;  // child widget
    QString m_viewName;
    int m_cameraBoxState = 0;
    int m_gizmoPart = 0;
    zvm::Vector3 m_pressPoint;
    zvm::Vector3 m_gizmoCentre;
    zvm::Vector3 m_pressRotation;
    float m_cameraBoxSize = 18.0f;
    int m_hudHit = -1;
    bool m_active = false;
    bool m_pointerInside = false;
    bool m_toolTookPress = false;
    ButtonRecord m_buttons;
    bool m_hudView = false;
    bool m_releasedOnce = false;
    bool m_glReady = false;
    QList<KZHUDIcon *> m_uvToolIcons;     // owned
    QList<KZHUDIcon *> m_paintToolIcons;  // owned
    int m_updateRequests = 0;
};
