#pragma once

#include "tools/kztool.h"

#include "math/zvm.h"
#include "mesh/kzpickstruct.h"
#include "scene/kznode.h"
#include "scene/kztransformsrt.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>

class KZCameraNode;
class KZMeshNode;
class KZNullNode;
class KZToolHandle;

// One node (or one mesh a modifier carries along) that a transform edit changes.
struct KZSRTTarget
{
    // The node whose frame is edited; for an attached record the modifier that carries the mesh.
    KZNullNode *node = nullptr;
    // The mesh whose vertices follow the node, or null.
    KZMeshNode *mesh = nullptr;
    KZTransformSRT before;
    KZTransformSRT after{zvm::Vector3(0.0f, 0.0f, 0.0f), zvm::Quaternion(), zvm::Vector3()};
    // A mesh a modifier carries, not a node frame: it is only marked for rebuild at the commit.
    bool attached = false;
};

// The transform tool: moves, rotates and scales the current node as a whole with the handle.
// Geometry: the node's mesh vertices follow its frame (off: only the frame and pivot move).
// Children: every node below it in the node tree follows, about its pivot.
// A drag writes the frames into the nodes and moves the vertices directly from a snapshot; the
// release commits one "Edit SRT" macro (applySRT), which the coordinate panel and the coordinate
// paste also use with a tool object of their own.
class KZToolSRT : public KZTool
{
    Q_OBJECT
public:
    explicit KZToolSRT(QWidget *parent = nullptr);
    ~KZToolSRT() override;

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

    bool navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                              int reserved, QString *statusText) override;
    bool navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part,
                             int reserved, QString *statusText) override;
    bool navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part,
                                int reserved, QString *statusText) override;

    // Rebuilds the targets from the node: the node and, with Children, its tree descendants in
    // pre-order, up to (not including) the first locked one; nodes without a transform are skipped.
    void collectTargets(KZNode *node);
    // Snapshots the vertex positions the drag and the vertex commit work from.
    void refreshTargets();
    void clearTargets();
    // Commits the change (per-axis scale factors, rotation, translation) to every target as one
    // "Edit SRT" macro; showInPanel shows the first target's new frame in the coordinate panel.
    void applySRT(const KZTransformSRT &delta, bool showInPanel);
    // The change that takes frame from to frame to: the translation difference, the rotation
    // to x conj(from) and the per-axis scale ratio (0 on an axis where from's scale is 0).
    static KZTransformSRT changeBetween(const KZTransformSRT &from, const KZTransformSRT &to);
    // Applies a change to the node as one "Edit SRT", with the Geometry and Children options as
    // the settings keep them: vertices move from the node's current frame, children turn and
    // scale about it. The coordinate panel and the coordinate paste use it.
    static void applyChange(KZNullNode *node, const KZTransformSRT &change);
    // The handle's part flags; bit 0x10 decides whether it shows at all.
    void setHandleFlags(quint32 flags);

    bool geometry() const { return m_geometry; }
    void setGeometry(bool on) { m_geometry = on; }
    bool children() const { return m_children; }
    void setChildren(bool on) { m_children = on; }
    // The frame children turn and scale about (set when the handle is placed on a node).
    KZTransformSRT pivotFrame() const { return m_pivotFrame; }
    void setPivotFrame(const KZTransformSRT &frame) { m_pivotFrame = frame; }

    // --- State, for the panels and tests ---------------------------------------------------------
    const QList<KZSRTTarget *> &targets() const { return m_targets; }
    KZToolHandle *handle() const { return m_handle.get(); }
    bool isDragging() const { return m_dragging; }
    bool isMoved() const { return m_moved; }
    bool isHandleShown() const { return m_handleShown; }
    QString displayText() const { return m_displayText; }
    KZNode *targetNode() const { return m_targetNode; }
    const KZPickStruct &pick() const { return m_pick; }

    // One drag step with the pick's part code: delta is the pointer's world motion on the drag
    // plane (in handle axes unless the part is the centre), pixelDx the horizontal pixel offset.
    void dragHandle(KZOpenGLWidget *view, KZPickStruct &pick, const zvm::Vector3 &delta,
                    float pixelDx);

private:
    void placeOn(KZNode *node);
    void hideHandle();
    // The frame a target takes for the change.
    KZTransformSRT transformed(const KZSRTTarget &target, int index,
                               const KZTransformSRT &delta) const;
    void previewTargets();
    // Turns the handle and the target meshes by angle radians about the axis through centre.
    void applyRotation(const zvm::Vector3 &axis, float angle, const zvm::Vector3 &centre);
    // The parts of a drag by the handle part c: a move along the axes (or freely), a scale along
    // the axes (or uniformly), a turn about an axis of the handle (or freely) and a turn about the
    // line of sight.
    void dragTranslate(KZOpenGLWidget *view, quint32 c, const zvm::Vector3 &delta, const zvm::Quaternion &q);
    void dragScale(quint32 c, const zvm::Vector3 &delta, float pixelDx, const zvm::Quaternion &q,
                   const zvm::Vector3 &centre);
    void dragRotate(quint32 c, float pixelDx, const zvm::Quaternion &q, const zvm::Vector3 &centre, bool shift);
    void dragTurn(const KZCameraNode *camera, float pixelDx, const zvm::Vector3 &centre, bool shift);

    std::unique_ptr<KZToolHandle> m_handle;
    bool m_dragging = false;
    bool m_moved = false;
    bool m_handleShown = false;
    bool m_handleEnabled = true;
    bool m_geometry = true;
    bool m_children = true;
    bool m_fromNavigation = false;
    zvm::Vector3 m_startPoint;
    QPoint m_pressPos;
    QPoint m_lastPos;
    KZPickStruct m_pick;
    QString m_displayText;
    QPointer<KZNode> m_targetNode;
    KZTransformSRT m_pivotFrame{zvm::Vector3(0.0f, 0.0f, 0.0f), zvm::Quaternion(), zvm::Vector3()};
    QList<KZSRTTarget *> m_targets;  // owned
};
