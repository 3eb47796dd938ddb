#pragma once

#include "tools/kztool.h"

#include "math/zvm.h"
#include "mesh/kzpickstruct.h"
#include "mesh/kzselectionpair.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class KZCameraNode;
class KZMeshNode;
class KZToolCircle;
class KZToolHandle;
class KZToolLasso;
class KZToolSquare;
class KZToolSymmetryGrid;
class QRectF;

// The universal tool: picks and selects mesh elements and moves, rotates and scales the selection
// with the handle, all in one.
// - A left click on an element selects it (Shift adds, Ctrl removes) and arms a drag of the
//   selection; a left press on a handle part arms a drag of that part.
// - A left drag on empty space selects with the selection shape of the edit modes: rectangle,
//   lasso or brush.
// - Alt with the left button on an element of an unlocked mesh starts a flow selection (elements of
//   the first element's kind become hot along the stroke); elsewhere it adjusts the brush radius.
// - Hovering marks the element or handle part under the cursor.
// A drag edits the meshes directly from the positions gathered when it was armed, recomputing every
// step from them, and commits one undo macro at the release ("Move Selection", "Scale Selection",
// "Rotate Selection", or "Snap Vertex" when a single vertex snapped onto a target).
// The keyboard modifiers are read live (KZKeyboard), not from the event.
class KZToolUniv : public KZTool
{
    Q_OBJECT
public:
    explicit KZToolUniv(QWidget *parent = nullptr);
    ~KZToolUniv() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void activate() override;
    void deactivate() override;
    void updateHandle() override;
    void onCurrentNodeChanged(KZNode *node) override;
    void onUndoIndexChanged(int index) override;
    void updateOverlay(KZOpenGLWidget *view) override;

    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;

    void setRadius(float radius) override;
    bool navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                              int reserved, QString *statusText) override;
    bool navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part,
                             int reserved, QString *statusText) override;
    bool navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part,
                                int reserved, QString *statusText) override;
    // The handle follows the world axes (on) or the pivot node's axes.
    void setWorldSpace(bool world) override;
    // Sets or clears the handle's enabled bit: shows or hides the whole handle.
    void setShowRotateCircle(bool show) override;

    // One drag step with the pick's part code: delta is the pointer's world motion on the drag
    // plane (in handle axes unless the part is the centre), dx the horizontal pointer offset from
    // the press in pixels.
    virtual void applyDrag(KZOpenGLWidget *view, KZPickStruct &pick, const zvm::Vector3 &delta,
                           float dx);
    // Rebuilds the mirror partners of the gathered vertices (symmetry mode only); with no camera
    // the current view's.
    void buildSymmetryPairs(const KZCameraNode *camera);
    // The handle's part word (KZToolHandle::Flag); bit Enabled decides whether it shows at all.
    void setHandleFlags(quint32 flags);

    // Numeric transforms of the selection (the coordinate panel), each one undo step.
    void applyTypedTranslation(const zvm::Vector3 &vector);
    // Euler angles in radians.
    void applyTypedRotation(const zvm::Vector3 &angles);
    void applyTypedScale(const zvm::Vector3 &factors);

    // --- State, for the panels and tests ---------------------------------------------------------
    bool isDragging() const { return m_dragging; }
    bool isDragMoved() const { return m_dragMoved; }
    bool isSnapping() const { return m_snapping; }
    bool isRectSelecting() const { return m_rectSelecting; }
    bool isBrushSelecting() const { return m_brushSelecting; }
    bool isLassoSelecting() const { return m_lassoSelecting; }
    bool isRadiusAdjusting() const { return m_radiusAdjusting; }
    bool isFlowSelecting() const { return m_flowSelecting; }
    bool isHandleEnabled() const { return m_handleEnabled; }
    bool isHandleShown() const { return m_handleShown; }
    bool isWorldSpace() const { return m_worldSpace; }
    QString statusText() const { return m_statusText; }
    const KZPickStruct &dragPick() const { return m_dragPick; }
    const KZPickStruct &snapPick() const { return m_snapPick; }
    const QVector<KZSelectionPair> &symmetryPairs() const { return m_symmetryPairs; }
    // The view for which the handle was last placed.
    KZOpenGLWidget *handleView() const;

    KZToolHandle *handle() const { return m_handle.get(); }
    KZToolSquare *rectOverlay() const { return m_rectOverlay.get(); }
    KZToolCircle *brushCircle() const { return m_brushCircle.get(); }
    KZToolCircle *flowCircle() const { return m_flowCircle.get(); }
    KZToolLasso *lasso() const { return m_lasso.get(); }
    KZMeshNode *snapTarget() const { return m_snapTarget.get(); }
    KZToolSymmetryGrid *symmetryGrid() const { return m_symmetryGrid.get(); }

    // A pick record with the values every pick of the tools starts from: every element kind, front
    // faces only, clearing earlier hot marks, selected nodes only, radius 10.
    static KZPickStruct freshPick();

signals:
    void onRadiusChanged(float rad);

protected:
    // --- What the tools built on this one change ------------------------------------------------
    // A drag was armed (a click on an element, a handle part, the navigation dock): gathers the
    // selections and the mirror partners; with no camera the current view's.
    virtual void prepareDrag(const KZCameraNode *camera);
    // One pointer move of an armed drag in a view.
    virtual void dragStep(KZOpenGLWidget *view, KZMouseEvent *event);
    // Commits a drag that changed something: mode 0 move, 1 scale, 2 rotate.
    virtual void commitDrag(int mode);
    // The turn of a screen-circle drag step (radians, Shift-snapped; from dx for the navigation
    // dock) about the view direction, which axis receives; shows it on the status line.
    float screenCircleTurn(const KZCameraNode *camera, float dx, zvm::Vector3 &axis) const;
    // The parts of applyDrag by the handle part c: a move, a scale and a turn about an axis of the
    // handle (or freely); each turn ends in turnSelection.
    void dragMove(KZOpenGLWidget *view, quint32 c, const zvm::Vector3 &delta, const zvm::Quaternion &q);
    void dragScale(KZCameraNode *camera, quint32 c, const zvm::Vector3 &delta, float dx, const zvm::Quaternion &q,
                   bool shift);
    void dragRotate(KZCameraNode *camera, quint32 c, float dx, const zvm::Quaternion &q, bool shift);
    void turnSelection(KZCameraNode *camera, const zvm::Vector3 &axis, float angle);
    // The pick record of hovering: by default the click's (meshes held by modifiers searched).
    virtual KZPickStruct hoverPick() const;
    // A region or brush selection caught nothing and the element selection was cleared.
    virtual void selectionCleared() {}
    // The handle placement met a selected, visible, unlocked candidate mesh (before it looks at
    // the mesh's gathered selection).
    virtual void placementVisits(KZMeshNode *mesh) { Q_UNUSED(mesh) }

    // One element of a flow selection: its mesh, kind (1 vertex, 2 edge, 3 face, -1 none) and the
    // vertex or face index (-1 for an edge) or the edge's key.
    struct FlowRecord
    {
        KZMeshNode *mesh = nullptr;
        int kind = -1;
        int index = -1;
        quint64 edgeKey = 0;
    };

    // Every mesh of the project and every mesh held by an unlocked modifier.
    static QList<KZMeshNode *> candidateMeshes();
    // The same with the meshes of locked modifiers too.
    static QList<KZMeshNode *> allToolMeshes();
    static void clearHotMarksOfVisibleMeshes(bool onlyUpToDate);

    // A pick record for clicks and hovering: modifier meshes searched, radius VertexClickMargin.
    static KZPickStruct elementPick();
    void showHandle();
    void hideHandle();
    void placeHandle(bool refreshDragPick);
    void clickElement(KZOpenGLWidget *view, const KZPickStruct &pick, const QPoint &position);
    void armHandleDrag(KZOpenGLWidget *view, const KZPickStruct &pick, const QPoint &position);
    bool trySnap(KZOpenGLWidget *view, const QPoint &position);
    bool releaseSnap(KZMouseEvent *event);
    void releaseDrag(KZOpenGLWidget *view);
    // Refits the handle to the view and projects its parts there, so that a hit test sees the
    // handle as this view shows it.
    void prepareHandle(KZOpenGLWidget *view);
    void finishRegionSelection(KZOpenGLWidget *view, bool selected, const zvm::Vector3 &centre);
    QRectF selectionRect() const;
    void showSnapTarget();
    // The meshes that take part in numeric and dock transforms, and the pivot among them.
    KZMeshNode *numericPivot(bool acceptProducer) const;
    bool startNumeric();

    // State flags.
    bool m_dragging = false;
    bool m_dragMoved = false;
    bool m_snapping = false;
    bool m_rectSelecting = false;
    bool m_brushSelecting = false;
    bool m_lassoSelecting = false;
    bool m_radiusAdjusting = false;
    bool m_handleEnabled = true;
    bool m_handleShown = false;
    bool m_worldSpace = true;
    bool m_flowSelecting = false;

    QString m_statusText;
    QPointer<KZOpenGLWidget> m_view;
    QPoint m_dragOrigin;
    QPoint m_rectOrigin;
    QPoint m_lastPoint;
    zvm::Vector3 m_dragPlanePoint;
    zvm::Vector3 m_handleStart;
    KZPickStruct m_dragPick;
    KZPickStruct m_snapPick;
    KZPickStruct m_brushPick;

    std::unique_ptr<KZToolSquare> m_rectOverlay;
    std::unique_ptr<KZToolHandle> m_handle;
    std::unique_ptr<KZToolCircle> m_brushCircle;
    std::unique_ptr<KZToolCircle> m_flowCircle;
    std::unique_ptr<KZToolLasso> m_lasso;
    std::unique_ptr<KZMeshNode> m_snapTarget;
    std::unique_ptr<KZToolSymmetryGrid> m_symmetryGrid;

    QVector<KZSelectionPair> m_symmetryPairs;
    QVector<FlowRecord> m_flowRecords;
    // The current drag comes from the navigation dock.
    bool m_fromNavigation = false;
};
