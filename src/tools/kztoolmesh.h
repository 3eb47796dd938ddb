#pragma once

#include "math/zvm.h"

#include <QObject>
#include <QPolygonF>

#include <memory>

class KZCameraNode;
class KZMeshNode;
class KZOpenGLWidget;
class QPoint;
class QRectF;

// Overlay gizmos: small meshes outside the scene that the renderer draws from a tool's gizmo
// lists on top of the model. Each gizmo builds its mesh once (raw appends, no undo) and later
// only moves the vertices; only the lasso grows. The meshes start hidden; the tools show them
// through the node's visibility. The circle, lasso and rectangle hold view pixel coordinates.
class KZToolMesh : public QObject
{
    Q_OBJECT
public:
    KZToolMesh();
    ~KZToolMesh() override;

    KZMeshNode *mesh() const { return m_mesh.get(); }

    // The overlay line colour: the mesh's edge colour override.
    static constexpr int EdgeColorOverride = 2;
    // The overlay point colour: the mesh's point colour override.
    static constexpr int PointColorOverride = 3;

protected:
    // Gives a freshly filled mesh its overlay draw mask and line colour, marks it fully dirty and
    // hides it.
    static void finishOverlayMesh(KZMeshNode *mesh, int drawMask, const zvm::Vector4 &edgeColor);
    // The display colour of selection shapes as RGBA floats.
    static zvm::Vector4 selectionFrameColor();
    // The 32-point unit circle in the z = 0 plane, starting at (0, -1) and turning towards +x.
    static zvm::Vector3 unitCirclePoint(int i);
    static constexpr int CirclePoints = 32;
    // Appends the 32 circle vertices and the lines joining them in a ring.
    static void appendCircle(KZMeshNode *mesh);

    std::unique_ptr<KZMeshNode> m_mesh;
};

// The brush circle, in view pixels.
class KZToolCircle : public KZToolMesh
{
    Q_OBJECT
public:
    KZToolCircle();

    float radius() const { return m_radius; }
    // Stores only; the next setCenter draws it.
    void setRadius(float radius) { m_radius = radius; }
    void setCenter(float x, float y);

private:
    float m_radius = 25.0f;
};

// The lasso: one line per accepted cursor point, in view pixels.
class KZToolLasso : public KZToolMesh
{
    Q_OBJECT
public:
    KZToolLasso();

    // The first point is always taken; a later one only at a manhattan distance of at least
    // "Operation/VertexClickMargin" from the last accepted point.
    void addPoint(const QPoint &point);
    void clear();
    QPolygonF polygon() const { return m_points; }
    void refresh();

private:
    QPolygonF m_points;
};

// The selection rectangle, in view pixels.
class KZToolSquare : public KZToolMesh
{
    Q_OBJECT
public:
    KZToolSquare();

    // Corners top-left, top-right, bottom-right, bottom-left, each at depth 0.99.
    void setRect(const QRectF &rect);
};

// The marker of a node's mirror plane (its local x = 0 plane): short strokes at the corners of a
// square that keeps a constant size on screen.
class KZToolSymmetryGrid : public KZToolMesh
{
    Q_OBJECT
public:
    KZToolSymmetryGrid();

    // The node's frame: scale x, y, z, rotation w, x, y, z, translation x, y, z. The scale is
    // not used.
    void setTransform(const float srt[10]);
    // Refit to a view: a constant size on screen (0.4 of the view's height measured at its centre).
    void updateGeometry(KZOpenGLWidget *view);
    // The same for a camera, a view centre and a view height in pixels.
    void fitToCamera(const KZCameraNode *camera, const QPoint &centre, int viewHeight);
    // The modelling tools' placement: on the current mesh's mirror plane, shown exactly when the
    // symmetry switch is on; hidden for any other current node. Refits to the view either way.
    void followCurrentMesh(KZOpenGLWidget *view);

    zvm::Quaternion rotation() const { return m_rotation; }
    zvm::Vector3 translation() const { return m_translation; }

private:
    zvm::Quaternion m_rotation;
    zvm::Vector3 m_translation;
};
