#pragma once

#include "tools/kztool.h"

#include "edit/kzeditextrude.h"
#include "math/zvm.h"

#include <QHash>
#include <QPair>
#include <QPoint>
#include <QVector>

#include <memory>
#include <vector>

class KZCameraNode;
class KZFace;
class KZMeshNode;
class KZToolCircle;
class KZToolSymmetryGrid;

// The extrude tool: a press on a face of a selected mesh and a sideways drag extrude, inset,
// solidify or push every selected face of every selected, unlocked mesh along its normals. While
// the mouse moves only a working copy of the faces (a tool guide) changes; the release commits the
// result to the real meshes in one undo macro ("Extrude", or "Move" in Move Vertex mode).
// Alt + drag paints a face selection ("Flow Select"); the option page applies a typed distance.
//
// The engine (kztoolextrudebuild.cpp, around the extrude operation KZExtrude): buildPreview makes
// the working copy of the selection, applyDistance / applyOffset place its vertices for a drag
// value, commit turns it into undoable mesh edits. The drag value is the world-X difference of the press and cursor points on the
// camera-facing plane through the camera's target (negative left of the press).
class KZToolExtrude : public KZTool
{
    Q_OBJECT
public:
    enum Mode { Default = KZExtrude::Default, Offset = KZExtrude::Offset, Solidify = KZExtrude::Solidify,
                MoveVertex = KZExtrude::MoveVertex };

    explicit KZToolExtrude(QWidget *parent = nullptr);
    ~KZToolExtrude() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void updateOverlay(KZOpenGLWidget *view) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    // Stores the mode; emits nothing.
    void setMode(int mode) override;
    int mode() const override { return m_mode; }

    bool perFaces() const { return m_perFaces; }
    void setPerFaces(bool on) { m_perFaces = on; }
    // The last drag value or the value applied from the option page; the commit reads it.
    float value() const { return m_value; }
    void setValue(float value) { m_value = value; }
    // The option page's Apply: builds the working copy with the active view's camera, applies v
    // and commits, without showing the copy. Nothing without an active view or selected faces.
    void applyValue(float v);

    // --- Engine ----------------------------------------------------------------------------------
    // Rebuilds the working copy from the selection; the camera turns the symmetry margin into a
    // world distance (the partner search is skipped without one).
    void buildPreview(const KZCameraNode *camera);
    // Each working vertex at its snapshot plus value times its direction (Default, Solidify, Move
    // Vertex).
    void applyDistance(float value);
    // The border vertices moved inwards by value within the face planes (Offset).
    void applyOffset(float value);
    // The working copy as undoable edits in one macro; none when the copy holds no group.
    void commit();
    // The symmetry step of the build: appends the mirror partners of the groups' faces of mesh.
    void addMirrorFaces(const KZCameraNode *camera, KZMeshNode *mesh,
                        std::vector<std::unique_ptr<KZExtrudeGroup>> &groups);

    // --- State, for the panel and tests ------------------------------------------------------------
    bool isExtruding() const { return m_extruding; }
    bool isMoved() const { return m_moved; }
    bool isPendingUnselect() const { return m_pendingUnselect; }
    bool isFlowSelecting() const { return m_flowSelecting; }
    KZMeshNode *workingMesh() const { return m_workingMesh.get(); }
    KZToolCircle *flowCircle() const { return m_flowCircle.get(); }
    KZToolSymmetryGrid *symmetryGrid() const { return m_symmetryGrid.get(); }
    const std::vector<std::unique_ptr<KZExtrudeGroup>> &groups() const { return m_extrude.groups(); }
    const std::vector<std::unique_ptr<KZExtrudeBorderEdge>> &borderEdges() const { return m_extrude.borderEdges(); }

signals:
    void onExtrudeValueChanged(float val);

private:
    void clearWorkingCopy();

    int m_mode = Default;
    float m_value = 0.0f;
    bool m_perFaces = false;
    bool m_extruding = false;
    bool m_moved = false;
    bool m_pendingUnselect = false;
    bool m_flowSelecting = false;
    zvm::Vector3 m_pressPoint;
    zvm::Vector3 m_pickedPoint;
    QPoint m_pressPosition;

    std::unique_ptr<KZMeshNode> m_workingMesh;
    std::unique_ptr<KZToolCircle> m_flowCircle;
    std::unique_ptr<KZToolSymmetryGrid> m_symmetryGrid;

    KZExtrude m_extrude;
};
