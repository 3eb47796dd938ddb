#pragma once

#include "math/zvm.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVector>

class KZCameraNode;
class KZMeshNode;
class KZSolution;

// A point of the triangle or quad being drawn: an existing vertex of the target mesh, or a new
// point whose provisional index (at or above the mesh's vertex count) becomes a vertex at commit.
struct KZPenPoint
{
    qint32 vertexIndex = -1;
    zvm::Vector3 position;
};

// One dragged edge of "Edge to Polygon" and its preview quad in the edge overlay
// (base-lower, base-higher, moving-higher, moving-lower).
struct KZPenEdgeRecord
{
    quint64 edgeKey = 0;
    qint32 lower = -1;
    qint32 higher = -1;
    qint32 baseLower = -1;
    qint32 baseHigher = -1;
    qint32 movingHigher = -1;
    qint32 movingLower = -1;
    KZPenEdgeRecord *mirror = nullptr;  // not owned
    bool isMirror = false;
    qint32 previewFace = -1;
};

// The dragged edges of one mesh, with the maps between its vertices and the overlay's.
struct KZPenEdgeGroup
{
    QPointer<KZMeshNode> mesh;
    QHash<qint32, qint32> baseMap;        // mesh vertex -> overlay vertex
    QHash<qint32, qint32> movingMap;      // mesh vertex -> overlay vertex
    QHash<qint32, qint32> baseBackMap;    // overlay vertex -> mesh vertex
    QHash<qint32, qint32> movingBackMap;  // overlay vertex -> mesh vertex
    QHash<qint32, qint32> newVertexMap;   // mesh vertex -> vertex added for its moving copy
    QVector<qint32> movingVertices;       // overlay vertices, in creation order
    QList<KZPenEdgeRecord *> records;     // owned
};

// A weld the release of "Edge to Polygon" makes: the copy of source onto target.
struct KZPenSnap
{
    QPointer<KZMeshNode> mesh;
    qint32 source = -1;
    qint32 target = -1;
};

// The pen's operations: a line polygon, a drawn triangle or quad, and dragged-out edges made into
// quads. With a symmetry camera each addition also gets its mirror partner (a vertex on the plane
// is its own partner).
namespace kzedit {

// Why a drawn polygon was not made.
enum class KZPenPolygonRefusal { None, InvalidPoints, Duplicate };

// Every point names a live vertex of the mesh or is a new point (index at or above its count).
bool penPointsValid(const KZMeshNode *mesh, const QVector<KZPenPoint> &points);
// The points are all existing vertices that already form a face of as many corners (a fourth
// point on the first counts as a triangle).
bool penPolygonIsDuplicate(const KZMeshNode *mesh, const QVector<KZPenPoint> &points);
// "Add Polygon": the face of three or four points (a fourth on the first closes a triangle), its
// corners in the click order reversed with the first kept first; new points become vertices, line
// polygons along its sides go, and it takes the shader of its first shaded neighbour. Refused
// (nothing changed, the reason in *refusal) for invalid points or a duplicate. The new face, or -1.
int penPolygon(KZSolution *solution, KZMeshNode *mesh, const QVector<KZPenPoint> &points,
               const KZCameraNode *symmetryCamera, KZPenPolygonRefusal *refusal = nullptr);
// "Add Edge Polygon": a line polygon from a to b, each an existing vertex (index >= 0) or a new
// point at its position, made in that order. No face when the ends coincide or are joined
// already. The vertex of b (-1 when refused: no mesh or no document).
qint32 penLine(KZSolution *solution, KZMeshNode *mesh, const KZPenPoint &a, const KZPenPoint &b,
               const KZCameraNode *symmetryCamera);
// "Fix QuadPolygon": each dragged edge's preview (its far corners at their places in the overlay)
// becomes a quad of its mesh, wound like its neighbour across the edge and given its shader; then
// the far corners are welded onto the snap targets and quads made twice go. The camera's
// projection is written back into the meshes for the views' picks. Refused (false, nothing
// changed) without a document, an overlay or a group with a mesh and an edge.
bool penEdgeQuads(KZSolution *solution, const QList<KZPenEdgeGroup *> &groups, const KZMeshNode *overlay,
                  const QVector<KZPenSnap> &snaps, const KZCameraNode *camera);

} // namespace kzedit
