#pragma once

#include "tools/kztool.h"

#include "edit/kzeditpose.h"
#include "math/zvm.h"
#include "mesh/kzpickstruct.h"
#include "tools/kztoolboneregion.h"

#include <QPoint>
#include <QString>
#include <QVariant>

#include <memory>

class KZBone;
class KZBoneContainer;
class KZCameraNode;
class KZToolCircle;
class KZToolHandle;
class KZToolLasso;
class KZToolSquare;

// The animation tool: poses the current skeleton in the views and records the pose as bone keys at
// the current frame. A click selects a bone by its head, tail or body (Shift adds, Ctrl removes), a
// rectangle, lasso or brush selects several, and the handle sits on the selected bone. Dragging a
// ring turns the bone about that axis, dragging a bone's body turns it about the view axis, the
// head of a movable bone moves it, and any other translation pulls the chain by inverse kinematics.
// The release writes one key per bone of the dragged chain as one undo step. The posing edits
// themselves live in edit/kzeditpose.h.
class KZToolAnimation : public KZTool
{
    Q_OBJECT
public:
    explicit KZToolAnimation(QWidget *parent = nullptr);
    ~KZToolAnimation() override;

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

    void setRadius(float radius) override;
    void setWorldSpace(bool world) override;
    // The option panel's "Handle" box: shows or hides the whole handle.
    void setShowRotateCircle(bool show) override;
    void setShowHandle(bool show);
    // The handle's outer circle, whose drag turns about the view axis.
    void showRotateCircle(bool show);
    quint32 handleFlags() const;
    void setHandleFlags(quint32 flags);

    // "Erase Key": the selected bones' keys at the current frame; "DefaultPose": every bone's.
    void eraseSelectedKeys();
    void eraseAllKeys();

    // --- State, for the panels and tests ---------------------------------------------------------
    // The skeleton the tool works on: the bone panel's, else the current bone's, else the current node.
    static KZBoneContainer *currentContainer();
    const KZBonePoseChain &chain() const { return m_chain; }
    KZToolHandle *handle() const { return m_handle.get(); }
    KZToolCircle *selectCircle() const { return m_region.circle(); }
    bool isPressed() const { return m_pressed; }
    bool isDragging() const { return m_dragging; }
    bool isHandleShown() const { return m_handleShown; }
    bool showsHandle() const { return m_handleEnabled; }
    bool isWorldSpace() const { return m_worldSpace; }

public slots:
    // The option panel's own options: "rotateCircle" (bool), "eraseKey", "defaultPose".
    void applyOption(int toolId, const QString &option, const QVariant &value);

signals:
    // The select circle's radius was dragged in a view.
    void onRadiusChanged(float rad);

private:
    void rebuildChain(KZBoneContainer *container);
    void placeHandle(KZOpenGLWidget *view, KZBoneContainer *container);
    void hideHandle();
    void prepareHandle(KZOpenGLWidget *view);
    bool pressBone(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container);
    bool startArea(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container);
    bool endArea(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container);
    void dragStep(KZOpenGLWidget *view, KZBoneContainer *container, const QPoint &at);
    void endDrag(KZOpenGLWidget *view, KZBoneContainer *container);
    void hover(KZMouseEvent *event, KZOpenGLWidget *view, KZBoneContainer *container);

    bool m_pressed = false;
    bool m_dragging = false;
    bool m_handleEnabled = true;
    bool m_handleShown = false;
    bool m_worldSpace = true;

    zvm::Vector3 m_pressPlanePoint;
    QPoint m_pressPosition;
    KZPickStruct m_dragPick;
    KZBone *m_bodyBone = nullptr;
    KZBoneChainRecord m_bodyRecord;
    KZBonePoseChain m_chain;

    KZToolBoneRegion m_region;
    std::unique_ptr<KZToolHandle> m_handle;
};
