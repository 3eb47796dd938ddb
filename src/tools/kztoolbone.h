#pragma once

#include "tools/kztool.h"

#include "edit/kzeditbone.h"
#include "math/zvm.h"
#include "mesh/kzpickstruct.h"
#include "tools/kztoolboneregion.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <memory>

class KZBone;
class KZBoneContainer;
class KZCameraNode;
class KZMeshNode;
class KZToolCircle;
class KZToolHandle;
class KZToolLasso;
class KZToolSquare;
class KZToolSymmetryGrid;

// The bone tool: builds and adjusts the current skeleton in the views, its bones shown at rest.
// Adjust (mode 0) selects heads, tails and bodies with a click (Shift adds, Ctrl toggles) or a
// rectangle, lasso or brush, and moves, turns and scales the selection with the handle or by
// dragging a bone; connected neighbours follow, mirror partners move as mirror images with
// symmetry on, and the right button or Ctrl snaps the dragged joint onto another joint or a mesh
// element. Create (mode 1) draws a bone by dragging, chained to the bone whose tail the drag
// starts on. The skeleton edits themselves live in edit/kzeditbone.h; each selection change and
// each drag is one undo step.
class KZToolBone : public KZTool
{
    Q_OBJECT
public:
    explicit KZToolBone(QWidget *parent = nullptr);
    ~KZToolBone() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void activate() override;
    void deactivate() override;
    void onCurrentNodeChanged(KZNode *node) override;
    void onUndoIndexChanged(int index) override;
    void updateOverlay(KZOpenGLWidget *view) override;

    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;

    float radius() const override;
    void setRadius(float radius) override;
    // The navigation dock's handle drag: the same edit as a handle drag in the current view.
    bool navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                              int reserved, QString *statusText) override;
    bool navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part,
                             int reserved, QString *statusText) override;
    bool navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part,
                                int reserved, QString *statusText) override;

    void setMode(int mode) override;
    int mode() const override { return m_mode; }
    void setWorldSpace(bool world) override;
    // The option panel's "Handle" box: shows or hides the whole handle.
    void setShowRotateCircle(bool show) override;
    void setShowHandle(bool show);
    quint32 handleFlags() const;
    void setHandleFlags(quint32 flags);
    bool isFollowing() const { return m_following; }
    void setFollowing(bool following) { m_following = following; }

    // --- State, for the panels and tests ---------------------------------------------------------
    // The skeleton the tool works on: the bone panel's, else the current bone's, else the current node.
    static KZBoneContainer *currentContainer();
    const QList<KZBoneEditRecord> &records() const { return m_records; }
    KZToolHandle *handle() const { return m_handle.get(); }
    KZMeshNode *preview() const { return m_preview.get(); }
    KZMeshNode *snapHighlight() const { return m_snapHighlight.get(); }
    KZToolCircle *selectCircle() const { return m_region.circle(); }
    QString readout() const { return m_readout; }
    bool isArmed() const { return m_armed; }
    bool isDragging() const { return m_dragging; }
    bool isSnapped() const { return m_snapped; }
    bool isHandlePlaced() const { return m_handlePlaced; }
    bool showsHandle() const { return m_showHandle; }
    bool isWorldSpace() const { return m_worldSpace; }

public slots:
    // The option panel's own options: "rotateCircle" (bool), "following" (bool).
    void applyOption(int toolId, const QString &option, const QVariant &value);

signals:
    // The select circle's radius was dragged in a view.
    void onRadiusChanged(float rad);

private:
    void placeHandle(KZBoneContainer *container, KZOpenGLWidget *view);
    void hideHandle();
    // Writes the screen fields of the skeleton's display meshes through the view's camera.
    static void projectSkeleton(KZBoneContainer *container, const KZCameraNode *camera);
    void prepareHandle(KZOpenGLWidget *view);
    void buildRecords(KZBoneContainer *container, const KZCameraNode *camera);
    void commit(KZBoneContainer *container, KZOpenGLWidget *view);
    void endDrag();
    // One step of an Adjust drag with the pick's part.
    void dragStep(KZOpenGLWidget *view, KZBoneContainer *container, KZPickStruct &pick,
                  const zvm::Vector3 &drag, float dx, bool snapping);
    bool trySnap(KZOpenGLWidget *view, KZBoneContainer *container, const QPoint &position);
    void showSnapHighlight();

    bool pressAdjust(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container);
    void pressCreate(KZOpenGLWidget *view, KZBoneContainer *container);
    void placePreview(KZCameraNode *camera, KZBoneContainer *container);
    void createFromPreview(KZBoneContainer *container);
    bool startRegion(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container);
    bool endRegion(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container);
    void hover(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container);

    int m_mode = 0;
    bool m_showHandle = true;
    bool m_worldSpace = true;
    bool m_following = true;

    bool m_armed = false;
    bool m_dragging = false;
    bool m_snapped = false;
    bool m_handlePlaced = false;
    QPoint m_pressPoint;
    QPoint m_lastPoint;
    QPoint m_dragBase;
    zvm::Vector3 m_startPoint;
    zvm::Vector3 m_currentPoint;
    KZBone *m_createParent = nullptr;
    KZBone *m_createMirrorParent = nullptr;
    QVector<zvm::Vector3> m_previewPoints;
    QList<KZBoneEditRecord> m_records;
    KZPickStruct m_handlePick;
    KZPickStruct m_snapPick;
    QString m_readout;
    bool m_turnFromDx = false;  // a view-axis turn measured by the dock's horizontal offset

    std::unique_ptr<KZMeshNode> m_preview;
    KZToolBoneRegion m_region;
    std::unique_ptr<KZToolSymmetryGrid> m_symmetryGrid;
    std::unique_ptr<KZToolHandle> m_handle;
    std::unique_ptr<KZMeshNode> m_snapHighlight;
};
