#pragma once

#include "tools/kztool.h"

#include "edit/kzeditpen.h"
#include "math/zvm.h"
#include "mesh/kzpickstruct.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>

class KZCameraNode;
class KZMeshNode;
class KZToolSymmetryGrid;

// A face collected by "Assign Shader".
struct KZPenFaceRef
{
    qint32 face = -1;
    QPointer<KZMeshNode> mesh;
};

// The pen tool builds geometry in the current mesh by clicking in a view. Its modes:
//   0 "Line Polygon": chains of line polygons from click to click;
//   1 "Tri Polygon", 2 "Quad Polygon": three or four clicked points make one face;
//   3 "Edge to Polygon": pressed edges are dragged out into new quads (kztoolpenedge.cpp);
//   4 "Assign Shader": the current shader is painted onto the faces the cursor passes over.
// A point is a vertex under the cursor or a new point on the plane through the camera's target
// that faces the camera. With the symmetry switch on every addition gets its mirror partner.
// Each addition is one undo step (the pen operations of edit/kzeditpen.h). A drawing never outlives the state it was made in: a mode
// change, deactivation, another current node and any change of the undo history the pen did not
// make itself cancel it.
class KZToolPen : public KZTool
{
    Q_OBJECT
public:
    enum Mode { LinePolygon, TriPolygon, QuadPolygon, EdgeToPolygon, AssignShader };

    explicit KZToolPen(QWidget *parent = nullptr);
    ~KZToolPen() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void deactivate() override;
    void onCurrentNodeChanged(KZNode *node) override;
    void onUndoIndexChanged(int index) override;
    void updateOverlay(KZOpenGLWidget *view) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    // A new mode ends the drawing; emits nothing.
    void setMode(int mode) override;
    int mode() const override { return m_mode; }

    // Ends whatever is being drawn: points, flags and overlays cleared, the edit state left.
    void cancelDrawing();
    // Edge to Polygon: the hot edges of the selected meshes (with their mirror edges) become the
    // dragged edges and get their previews; the press pick's edge is the one under the cursor.
    // A press on an edge runs it.
    void beginEdgeDrag(KZCameraNode *camera);

    // --- State, for tests --------------------------------------------------------------------------
    bool isDrawing() const { return m_drawing; }
    bool isDragging() const { return m_dragging; }
    bool isFrozen() const { return m_frozen; }
    const QVector<KZPenPoint> &points() const { return m_points; }
    int newPointCount() const { return m_newPointCount; }
    KZMeshNode *polygonOverlay() const { return m_polygonOverlay.get(); }
    KZMeshNode *edgeOverlay() const { return m_edgeOverlay.get(); }
    KZToolSymmetryGrid *symmetryGrid() const { return m_symmetryGrid.get(); }
    const QList<KZPenEdgeGroup *> &edgeGroups() const { return m_edgeGroups; }
    const QVector<KZPenSnap> &snaps() const { return m_snaps; }

private:
    // The edit filter's symmetry switch.
    static bool symmetryOn();
    KZPickStruct pickRequest() const;
    // A press while points are being given (the next point), and a press that starts a drawing.
    bool pressWhileDrawing(KZMeshNode *mesh, KZCameraNode *camera, const QPoint &cursor);
    bool pressToStart(KZMouseEvent *event, KZMeshNode *mesh, KZCameraNode *camera, const QPoint &cursor);
    // Line Polygon: the line starts at the pressed vertex or at the point under the cursor.
    void startLine(KZMeshNode *mesh, KZCameraNode *camera, const QPoint &cursor);
    void addLine(KZMeshNode *mesh, KZCameraNode *camera);
    void addPoint(KZMeshNode *mesh, KZCameraNode *camera, const QPoint &cursor);
    // Releases the drawn triangle or quad as "Add Polygon".
    bool releasePolygon(KZCameraNode *camera);
    void previewPolygon(int corners, const KZPickStruct &hover, const zvm::Vector3 &cursorPoint);
    void collectShadedFace(KZMeshNode *mesh, int face, KZCameraNode *camera);
    void assignShader();
    void clearPoints();
    // Runs the edit as one undo step; the pen's own steps do not cancel its drawing.
    void ownStep(const QString &title, const std::function<void()> &edit);
    // Runs an operation that makes its own undo step, as one of the pen's own; nothing without a
    // document.
    void ownEdit(const std::function<void()> &edit);

    // Edge to Polygon (kztoolpenedge.cpp).
    bool pressEdge(KZMouseEvent *event, KZCameraNode *camera);
    bool releaseEdge(KZMouseEvent *event, KZCameraNode *camera);
    // Far ends follow the cursor; with Alt a plain translation.
    void dragEdges(const QPoint &cursor, KZCameraNode *camera);
    // Snaps the dragged edge's far end onto the edge or the vertices under the cursor; false when
    // nothing was taken.
    bool snapDraggedEdge(const QPoint &cursor, KZCameraNode *camera);
    void placeSnap(const KZMeshNode *mesh, qint32 overlayVertex, qint32 meshVertex);
    // Snaps the record's far ends onto h0 and h1, each onto the nearer on screen.
    void pairSnapEnds(KZMeshNode *mesh, const KZPenEdgeRecord *record, qint32 h0, qint32 h1,
                      const KZCameraNode *camera);
    // Snaps one far end onto the vertex under it (with the mirror end): 1 when taken, 0 when
    // there is none, -1 when it is one of the dragged edge's own ends.
    int snapEndToVertex(KZMeshNode *mesh, const KZPenEdgeRecord *dragged, bool lowerEnd, KZCameraNode *camera);
    // The previews become quads of their meshes, welded onto the snap targets.
    void fixQuadPolygon(KZCameraNode *camera);
    void clearEdgeGroups();

    std::unique_ptr<KZMeshNode> m_polygonOverlay;
    std::unique_ptr<KZMeshNode> m_edgeOverlay;
    std::unique_ptr<KZToolSymmetryGrid> m_symmetryGrid;
    bool m_drawing = false;
    bool m_dragging = false;
    bool m_unselectOnRelease = false;
    bool m_frozen = false;
    bool m_ownStep = false;
    int m_mode = LinePolygon;
    zvm::Vector3 m_startPoint;
    zvm::Vector3 m_currentPoint;
    QPoint m_pressPosition;
    KZPickStruct m_pressPick;
    KZPickStruct m_startPick;
    // The mesh the points were given for.
    QPointer<KZMeshNode> m_target;
    // The mesh the start pick's vertex belongs to (the pick keeps a plain pointer).
    QPointer<KZMeshNode> m_startMesh;

    QList<KZPenEdgeGroup *> m_edgeGroups;  // owned
    QHash<qint32, KZPenEdgeRecord *> m_recordOfFace;
    KZPenEdgeRecord *m_draggedRecord = nullptr;
    QVector<KZPenSnap> m_snaps;

    QVector<KZPenFaceRef> m_shadedFaces;
    QVector<KZPenPoint> m_points;
    int m_newPointCount = 0;
};
