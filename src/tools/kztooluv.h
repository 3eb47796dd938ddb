#pragma once

#include "tools/kztool.h"

#include "edit/kzedituv.h"
#include "math/zvm.h"
#include "mesh/kzpickstruct.h"

#include <QPoint>
#include <QVariant>
#include <QVector>

#include <memory>

class KZCameraNode;
class KZMeshNode;
class KZToolCircle;
class KZToolLasso;
class KZToolSquare;
class KZUVUnwrapper;

// The UV tool: edits the texture coordinates of face corners in the UV view and selects what to
// edit there and in the 3D views.
// - UV view: a left press on a UV corner of an unlocked mesh click-selects it and drags the whole
//   UV selection: Move, Scale or Rotate (about the pressed corner), or Live (moved while the rest
//   of each island relaxes conformally). Snap Grid puts the pressed corner on the grid, Ctrl (or
//   the right button) in Move mode puts it on the nearest other corner and freezes the drag.
//   The UVs change while the mouse moves; the release commits one "Edit UV" or "Edit UV Live".
// - A press on empty UV space (or a locked mesh's corner) selects corners with the selection
//   shape: rectangle, lasso or brush; Alt resizes the brush.
// - A 3D view selects vertices, edges and faces by click, rectangle, lasso or brush; Alt on an
//   element starts a flow selection.
// - Hovering marks the corner or element under the cursor.
// The navigation dock's handle runs the same drags through the navigation events.
// The keyboard modifiers are read live (KZKeyboard).
class KZToolUV : public KZTool
{
    Q_OBJECT
public:
    enum Mode { Move = 0, Scale = 1, Rotate = 2, Live = 3 };

    explicit KZToolUV(QWidget *parent = nullptr);
    ~KZToolUV() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void activate() override;
    void deactivate() override;
    void updateOverlay(KZOpenGLWidget *view) override;

    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;

    // Sets the UV-view brush circle only.
    void setRadius(float radius) override;
    float radius() const override;
    // The navigation dock's handle: part bits 1, 2, 4 the move arrows, 8, 16, 32 the scale parts,
    // 64 and 128 the rotation parts.
    bool navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                              int reserved, QString *statusText) override;
    bool navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part,
                             int reserved, QString *statusText) override;
    bool navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part,
                                int reserved, QString *statusText) override;
    // Stores the mode without emitting modeChanged.
    void setMode(int mode) override;
    int mode() const override { return m_mode; }

    // The option panel's check boxes: "snapGrid", "snapCenter", "selectNear".
    void applyOption(int toolId, const QString &option, const QVariant &value);

    // --- State, for the panel and tests --------------------------------------------------------
    bool snapGrid() const { return m_snapGrid; }
    bool snapCenter() const { return m_snapCenter; }
    bool selectNear() const { return m_selectNear; }
    void setSnapGrid(bool on) { m_snapGrid = on; }
    void setSnapCenter(bool on) { m_snapCenter = on; }
    void setSelectNear(bool on) { m_selectNear = on; }
    bool isUVDragging() const { return m_uvDragging; }
    bool isDragStarted() const { return m_dragStarted; }
    bool isDragSnapped() const { return m_dragSnapped; }
    bool isRectSelecting() const { return m_rectSelecting; }
    bool isBrushSelecting() const { return m_brushSelecting; }
    bool isLassoSelecting() const { return m_lassoSelecting; }
    bool isBrushResizing() const { return m_brushResizing; }
    bool isFlowSelecting() const { return m_flowSelecting; }
    zvm::Vector2 pivot() const { return m_pivot; }
    const kzedit::UVDrag &drag() const { return m_drag; }
    const KZPickStruct &uvPick() const { return m_uvPick; }
    KZToolSquare *uvRect() const { return m_uvRect.get(); }
    KZToolSquare *viewRect() const { return m_viewRect.get(); }
    KZToolCircle *uvBrush() const { return m_uvBrush.get(); }
    KZToolCircle *viewBrush() const { return m_viewBrush.get(); }
    KZToolLasso *uvLasso() const { return m_uvLasso.get(); }
    KZToolLasso *viewLasso() const { return m_viewLasso.get(); }
    KZToolCircle *flowCircle() const { return m_flowCircle.get(); }
    KZUVUnwrapper *unwrapper() const { return m_unwrapper.get(); }

    // The UV point under a view pixel (the unprojection times 0.01).
    static zvm::Vector2 uvAt(const KZCameraNode *camera, const QPoint &position);

signals:
    void onRadiusChanged(float rad);

private:
    // Drag side.
    bool pressCorner(KZOpenGLWidget *view, const QPoint &position);
    void collectCorners(const KZCameraNode *camera);
    void prepareLive(KZMeshNode *mesh);
    void liveRelax();
    void dragMove(KZOpenGLWidget *view, const QPoint &position, Qt::MouseButtons held);
    void commit();
    // Selection side.
    bool pressUVSelection(KZOpenGLWidget *view, const QPoint &position);
    bool press3DSelection(KZOpenGLWidget *view, const QPoint &position);
    bool moveSelection(KZOpenGLWidget *view, const QPoint &position);
    bool releaseSelection(KZOpenGLWidget *view, const QPoint &position, bool leftReleased);
    void hover(KZOpenGLWidget *view, const QPoint &position);
    bool isUVView(const KZOpenGLWidget *view) const;
    QRectF screenRect() const;

    int m_mode = Move;
    bool m_snapGrid = false;
    bool m_snapCenter = false;
    bool m_selectNear = true;

    bool m_rectSelecting = false;
    bool m_uvDragging = false;
    bool m_dragStarted = false;
    bool m_dragSnapped = false;
    bool m_brushSelecting = false;
    bool m_lassoSelecting = false;
    bool m_brushResizing = false;
    bool m_flowSelecting = false;

    QPoint m_pressPosition;
    QPoint m_currentPosition;
    QPoint m_rectStart;
    zvm::Vector2 m_pivot;
    zvm::Vector2 m_pressUV;
    KZPickStruct m_uvPick;
    KZPickStruct m_brushPick;
    kzedit::UVDrag m_drag;
    // The flow selection's element kind: 1 vertex, 2 edge, 3 face.
    int m_flowKind = 0;

    std::unique_ptr<KZUVUnwrapper> m_unwrapper;
    std::unique_ptr<KZToolSquare> m_uvRect;
    std::unique_ptr<KZToolSquare> m_viewRect;
    std::unique_ptr<KZToolCircle> m_uvBrush;
    std::unique_ptr<KZToolCircle> m_viewBrush;
    std::unique_ptr<KZToolLasso> m_uvLasso;
    std::unique_ptr<KZToolLasso> m_viewLasso;
    std::unique_ptr<KZToolCircle> m_flowCircle;
};
