#pragma once

#include "tools/kztooluniv.h"

#include "rig/kztagnormal.h"

#include "mesh/kzmeshnode.h"

#include <QPointer>
#include <QVector>

// One face corner that a normal drag edits: where it is, the normal the views showed when it was
// collected and the face's whole record at that time (the undo's old state).
struct KZNormalEditRecord
{
    QPointer<KZMeshNode> mesh;
    int corner = 0;
    int face = -1;
    zvm::Vector3 normal;
    KZFaceNormalData savedRecord;
};

// The normal tool: edits the custom corner normals of meshes that carry a normal tag.
// Selection (click, rectangle, lasso, brush, flow), hovering and the handle's placement are the
// universal tool's. The selected normals are the corners on selected vertices and all corners of
// selected faces; the tool marks them in the tag so that the views draw them in their own colour
// (display state, not undone). A drag turns them about a handle axis (a rotation sphere), about
// the view direction (the screen circle) or tilts them towards the drag (a move arrow or the
// clicked element); every step starts again from the collected state, and the release commits
// one "Edit Normal" macro of one command per collected corner. Fixed corners are never edited,
// and faces without a normal record (added since the tag's last rebuild) are skipped throughout.
class KZToolNormal : public KZToolUniv
{
    Q_OBJECT
public:
    explicit KZToolNormal(QWidget *parent = nullptr);
    ~KZToolNormal() override;

    void setup() override;
    void createGizmos() override;
    void updateOverlay(KZOpenGLWidget *view) override;

    // One drag step: the pick's part code chooses a rotation about a handle axis, about the view
    // direction or a tilt; delta is the pointer's world motion on the drag plane (in handle axes
    // unless the part is the centre), dx the horizontal pointer offset from the press in pixels.
    void applyDrag(KZOpenGLWidget *view, KZPickStruct &pick, const zvm::Vector3 &delta,
                   float dx) override;
    // After a flow stroke the handle stays hidden until the next placement.
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    // A dock drag commits only when one of its steps edited the normals.
    bool navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                              int reserved, QString *statusText) override;

    // Rebuilds the edited corners from the selection flags of every unlocked mesh with a normal
    // tag; says "Normal Selection not found." when there is none.
    void collectNormals();
    // Each collected corner: its collected normal turned by angle (radians) about axis (world).
    // An axis of zero length or not finite changes nothing. Returns 1.
    int rotateNormals(const zvm::Vector3 &axis, float angle);
    // Each collected corner: its collected normal plus 0.1 x vector (world). Returns 1.
    int tiltNormals(const zvm::Vector3 &vector);
    // One "Edit Normal" macro: per collected corner one command from its saved record to the
    // face's current one.
    void commitNormals();
    // Every corner mark of every unlocked mesh with a normal tag goes to 0.
    static void clearNormalMarks();
    // The marks of one mesh from its selection flags: corners on selected vertices and all
    // corners of selected faces.
    static void updateCornerMarks(KZMeshNode *mesh);

    const QVector<KZNormalEditRecord> &editRecords() const { return m_editRecords; }

protected:
    void prepareDrag(const KZCameraNode *camera) override;
    void dragStep(KZOpenGLWidget *view, KZMouseEvent *event) override;
    void commitDrag(int mode) override;
    void selectionCleared() override;
    // Hovering searches no mesh that only a modifier holds (a click does).
    KZPickStruct hoverPick() const override;
    void placementVisits(KZMeshNode *mesh) override;

private:
    void collectVertexCorners(KZMeshNode *mesh, KZTagNormal *tag, int vertex);
    // Corner c of the collected record becomes its collected normal turned onto to.
    void turnCorner(const KZNormalEditRecord &record, const zvm::Vector3 &to);

    QVector<KZNormalEditRecord> m_editRecords;
};
