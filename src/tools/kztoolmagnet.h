#pragma once

#include "tools/kztool.h"

#include "math/cbezier.h"
#include "math/zvm.h"
#include "mesh/kzmeshnode.h"

#include <QHash>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QVector>

#include <memory>

class KZCameraNode;
class KZDoubleSpinBox;
class KZToolHandle;
class KZToolSymmetryGrid;
class KZVertex;

// One mesh taking part in a magnet drag: the vertices that follow the drag (direct), those that
// follow its mirror image (mirror) and those inside both spheres (overlap, in neither of the other
// two), each with its falloff weights. Positions are taken from the mesh's stored positions (the
// snapshot made when the drag began).
struct KZMagnetTarget
{
    QPointer<KZMeshNode> mesh;
    QVector<qint32> direct;
    QVector<qint32> mirror;
    QVector<qint32> overlap;
    QVector<float> directWeights;
    QVector<float> mirrorWeights;
    // Two per overlap vertex: from the centre, then from the mirrored centre.
    QVector<float> overlapWeights;
};

// The magnet tool: pulls the vertices of the selected meshes within a sphere around the picked
// vertex along with the cursor, each by a falloff weight read from an editable curve, and with
// symmetry on the vertices around the picked vertex's mirror partner by the mirrored motion.
// After a drag a move handle stands on the picked vertex; dragging one of its arrows constrains
// the next pull to that axis (World or Local). Alt + drag sets the radius. Each drag commits one
// "Magnet" macro.
class KZToolMagnet : public KZTool
{
    Q_OBJECT
public:
    explicit KZToolMagnet(QWidget *parent = nullptr);
    ~KZToolMagnet() override;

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
    float radius() const override { return m_radius; }
    void setRadius(float radius) override;
    void setWorldSpace(bool world) override;
    void setShowRotateCircle(bool show) override;

    void setSelectOnly(bool on) { m_selectOnly = on; }
    bool selectOnly() const { return m_selectOnly; }
    // The editor's two points (y downwards), as KZBezierControl hands them on.
    void setFalloffCurve(const QPointF &p1, const QPointF &p2);
    const CBezier &falloffCurve() const { return m_curve; }
    // The option page's radius box, which shows the radius while Alt + drag sets it.
    void setRadiusSpinBox(KZDoubleSpinBox *spin);

    // --- The drag's steps (public for tests) ---------------------------------------------------
    // The falloff weight of a point at distance |position - centre| (inside the radius).
    float weight(const zvm::Vector3 &position, const zvm::Vector3 &centre) const;
    // The targets: every selected, unlocked mesh with a vertex inside the sphere, its positions
    // stored; with Select Only the unselected vertices stay out of the lists.
    void gatherVertices(const zvm::Vector3 &centre, float radius);
    // With symmetry on: the vertices around the picked vertex's mirror partner.
    void gatherMirrorVertices(const KZCameraNode *camera);
    void buildMarkers();
    // Places every gathered vertex: snapshot + weight x displacement (mirrored for the mirror side).
    void moveVertices(const zvm::Vector3 &displacement);
    // One "Magnet" macro of vertex moves; frees the targets.
    void applyMagnet();
    // The displacement reflected as a direction in the mesh node's mirror plane.
    static zvm::Vector3 mirrorDirection(const KZMeshNode *mesh, const zvm::Vector3 &d);
    // The point reflected in the mesh node's mirror plane.
    static zvm::Vector3 mirrorPoint(const KZMeshNode *mesh, const zvm::Vector3 &p);

    // --- State, for tests -------------------------------------------------------------------------
    const QVector<KZMagnetTarget> &targets() const { return m_targets; }
    KZMeshNode *pickedMesh() const { return m_pickedMesh; }
    int pickedVertex() const { return m_pickedVertex; }
    KZToolHandle *handle() const { return m_handle.get(); }
    KZMeshNode *markerMesh() const { return m_markers.get(); }
    KZMeshNode *radiusCircle() const { return m_radiusCircle.get(); }
    KZMeshNode *sphereCircle(int i) const { return m_sphere[i].get(); }
    bool isHandleShown() const { return m_handleShown; }
    bool isDragging() const { return m_dragging; }
    zvm::Vector3 centre() const { return m_centre; }
    // The colour of a marker of weight w.
    static zvm::Vector4 markerColor(float w);

private:
    void setHandleShown(bool shown);
    void updateSphere();
    void updateRadiusCircle(const KZCameraNode *camera);
    void showRadiusInBox();
    zvm::Vector3 planePoint(const KZCameraNode *camera, const QPoint &pixel) const;
    bool pickedVertexExists() const;
    zvm::Quaternion handleFrame() const;
    void placeHandleOnVertex(KZOpenGLWidget *view);
    // Starts a drag from the centre: gather, mirror gather, markers.
    void beginDrag(KZOpenGLWidget *view, const QPoint &pixel);

    float m_radius = 25.0f;
    bool m_dragging = false;
    bool m_moved = false;
    bool m_radiusDragging = false;
    bool m_worldSpace = true;
    bool m_pendingDismiss = false;
    bool m_handleOption = true;
    bool m_handleShown = false;
    bool m_selectOnly = false;
    QPoint m_pressPosition;
    zvm::Vector3 m_pressPoint;
    zvm::Vector3 m_centre;
    QPointer<KZMeshNode> m_pickedMesh;
    int m_pickedVertex = -1;
    quint32 m_part = 0;
    QVector<KZMagnetTarget> m_targets;
    // Marker point per moved vertex record, and the markers' colours (the points keep pointers
    // into this vector, so it is sized before they are made).
    QHash<const KZVertex *, int> m_markerMap;
    QVector<zvm::Vector4> m_markerColors;
    CBezier m_curve;
    QPointer<KZDoubleSpinBox> m_radiusSpin;
    std::unique_ptr<KZMeshNode> m_radiusCircle;
    std::unique_ptr<KZMeshNode> m_sphere[3];
    std::unique_ptr<KZMeshNode> m_markers;
    std::unique_ptr<KZToolHandle> m_handle;
    std::unique_ptr<KZToolSymmetryGrid> m_symmetryGrid;
};
