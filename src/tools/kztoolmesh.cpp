/*
 * Builds line drawings out of mesh nodes, with each line segment stored as a face of two corners.
 * The circle, rectangle and grid constructors append their vertices and lines, then
 * finishOverlayMesh sets the look and leaves the mesh hidden. Later calls overwrite positions by
 * vertex index, so the order in which a constructor appends its vertices must match the order its
 * setter writes them. Those moves mark only the geometry dirty, while the lasso adds and removes
 * lines and therefore marks everything dirty. The grid works in two stages: setTransform stores a
 * frame, and fitToCamera turns it into vertex positions.
 */
#include "tools/kztoolmesh.h"

#include "math/kzangles.h"
#include "mesh/kzmeshnode.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztransformsrt.h"

#include <QPoint>
#include <QRectF>

#include <cmath>

using zvm::Vector3;
using zvm::Vector4;

namespace {

constexpr int kSelectionFrameColor = 30;  // display colour of selection shapes

} // namespace

// --- KZToolMesh ---------------------------------------------------------------------------------

KZToolMesh::KZToolMesh()
    : m_mesh(std::make_unique<KZMeshNode>())
{
}

// Defined here, where KZMeshNode is a complete type, because the header only forward declares it
// and unique_ptr needs the full type to delete it.
KZToolMesh::~KZToolMesh() = default;

void KZToolMesh::finishOverlayMesh(KZMeshNode *mesh, int drawMask, const Vector4 &edgeColor)
{
    mesh->setOverlayDrawMask(drawMask);
    mesh->setOverrideColor(EdgeColorOverride, edgeColor);
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->setVisible(false);
}

Vector4 KZToolMesh::selectionFrameColor()
{
    const KZSettings *settings = KZSettings::instance();
    // Without a settings instance the colour falls back to an opaque yellow.
    const QColor color = settings ? settings->displayColor(kSelectionFrameColor) : QColor(255, 204, 0);
    return Vector4(float(color.redF()), float(color.greenF()), float(color.blueF()),
                   float(color.alphaF()));
}

// Index 0 gives (0, -1) and index 8, a quarter turn, gives (1, 0). In view pixels, where y grows
// downwards, the ring starts at the top and runs clockwise.
Vector3 KZToolMesh::unitCirclePoint(int i)
{
    const float angle = 2.0f * kzangles::kPiF * float(i) / float(CirclePoints);
    return Vector3(std::sin(angle), -std::cos(angle), 0.0f);
}

void KZToolMesh::appendCircle(KZMeshNode *mesh)
{
    // Lines are numbered from the vertex count on entry, so the ring also comes out right in a
    // mesh that already holds vertices.
    const int first = mesh->vertexCount();
    for (int i = 0; i < CirclePoints; ++i)
        mesh->appendVertex(unitCirclePoint(i));
    for (int i = 0; i < CirclePoints; ++i) {
        // The modulo closes the ring: the line from point 31 ends at point 0.
        const qint32 line[2] = {first + i, first + (i + 1) % CirclePoints};
        mesh->appendFace(2, line);
    }
}

// --- KZToolCircle -------------------------------------------------------------------------------

KZToolCircle::KZToolCircle()
{
    appendCircle(m_mesh.get());
    finishOverlayMesh(m_mesh.get(), 0x2, selectionFrameColor());
}

// Recomputes each point from the unit circle, so repeated calls add no drift. With radius 25 and
// centre (100, 50), point 0 lands on (100, 25) and point 8 on (125, 50).
void KZToolCircle::setCenter(float x, float y)
{
    for (int i = 0; i < CirclePoints; ++i) {
        const Vector3 p = unitCirclePoint(i);
        m_mesh->setVertexPosition(i, Vector3(x + m_radius * p.x, y + m_radius * p.y, m_radius * p.z));
    }
    m_mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// --- KZToolLasso --------------------------------------------------------------------------------

KZToolLasso::KZToolLasso()
{
    finishOverlayMesh(m_mesh.get(), 0x2, selectionFrameColor());
}

void KZToolLasso::addPoint(const QPoint &point)
{
    if (!m_points.isEmpty()) {
        const QPointF last = m_points.last();
        // Measured from the last accepted point, so a slow stroke still adds up. With a margin of
        // 5, an offset of (3, 1) is dropped and (3, 2) is taken.
        const float manhattan = float(std::fabs(point.x() - last.x()) + std::fabs(point.y() - last.y()));
        if (manhattan < kzlive::vertexClickMargin())
            return;
    }
    const Vector3 position(float(point.x()), float(point.y()), 0.0f);
    // The first point gets a vertex of its own first, so that its line has two ends.
    if (m_points.isEmpty())
        m_mesh->appendVertex(position);
    const qint32 previous = m_mesh->vertexCount() - 1;
    const qint32 added = m_mesh->appendVertex(position);
    const qint32 line[2] = {previous, added};
    m_mesh->appendFace(2, line);
    m_points.append(point);
    m_mesh->setDirty(KZMeshNode::DirtyAll);
}

// The mesh and the point list must be emptied together. addPoint reads an empty list as a new
// lasso, and with only the mesh cleared it would join a line to vertex -1.
void KZToolLasso::clear()
{
    m_mesh->clear();
    m_points.clear();
    m_mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZToolLasso::refresh()
{
    m_mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// --- KZToolSquare -------------------------------------------------------------------------------

KZToolSquare::KZToolSquare()
{
    KZMeshNode *mesh = m_mesh.get();
    mesh->appendVertex(Vector3(0.0f, 0.0f, 0.0f));
    mesh->appendVertex(Vector3(100.0f, 0.0f, 0.0f));
    mesh->appendVertex(Vector3(100.0f, 100.0f, 0.0f));
    mesh->appendVertex(Vector3(0.0f, 100.0f, 0.0f));
    for (int i = 0; i < 4; ++i) {
        const qint32 line[2] = {i, (i + 1) % 4};
        mesh->appendFace(2, line);
    }
    finishOverlayMesh(mesh, 0x2, selectionFrameColor());
}

void KZToolSquare::setRect(const QRectF &rect)
{
    constexpr float depth = 0.99f;
    // Same order round the rectangle as the constructor's ring of lines; another order would draw
    // diagonals.
    const QPointF corners[4] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    for (int i = 0; i < 4; ++i)
        m_mesh->setVertexPosition(i, Vector3(float(corners[i].x()), float(corners[i].y()), depth));
    m_mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// --- KZToolSymmetryGrid -------------------------------------------------------------------------

namespace {

// The square's corners and, at each corner, the far ends of two strokes along its sides.
const Vector3 kGridVertices[12] = {
    {0.0f, 1.0f, -1.0f},  {0.0f, -1.0f, -1.0f}, {0.0f, 1.0f, 1.0f},    {0.0f, -1.0f, 1.0f},
    {0.0f, 0.75f, 1.0f},  {0.0f, 0.75f, -1.0f}, {0.0f, 1.0f, 0.75f},   {0.0f, -1.0f, 0.75f},
    {0.0f, 1.0f, -0.75f}, {0.0f, -1.0f, -0.75f}, {0.0f, -0.75f, 1.0f}, {0.0f, -0.75f, -1.0f},
};
// Corners 0 to 3 each own two strokes. Corner 0 at y 1, z -1 runs to vertex 8 at z -0.75 and to
// vertex 5 at y 0.75, an eighth of the side each.
const qint32 kGridLines[8][2] = {{0, 8}, {0, 5}, {1, 11}, {1, 9}, {2, 4}, {2, 6}, {3, 7}, {3, 10}};

} // namespace

KZToolSymmetryGrid::KZToolSymmetryGrid()
{
    KZMeshNode *mesh = m_mesh.get();
    for (const Vector3 &v : kGridVertices)
        mesh->appendVertex(v);
    for (const auto &line : kGridLines)
        mesh->appendFace(2, line);
    finishOverlayMesh(mesh, 0x2, Vector4(0.5f, 1.0f, 1.0f, 0.8f));
}

// Only stores the frame; the vertices stay where they are until the next fit. The quaternion
// arrives with w first, at index 3.
void KZToolSymmetryGrid::setTransform(const float srt[10])
{
    m_rotation = zvm::Quaternion(srt[3], srt[4], srt[5], srt[6]);
    m_translation = Vector3(srt[7], srt[8], srt[9]);
}

void KZToolSymmetryGrid::updateGeometry(KZOpenGLWidget *view)
{
    if (view && view->camera())
        fitToCamera(view->camera(), view->rect().center(), view->height());
}

void KZToolSymmetryGrid::fitToCamera(const KZCameraNode *camera, const QPoint &centre, int viewHeight)
{
    if (!camera)
        return;
    // The distance between two pixels h apart in x and y gives the scale at the grid's origin. For
    // a height of 1000, h is 400; at 0.01 units per pixel the distance is about 5.66, s about
    // 0.141 and half the square's side about 3.54 units, or 354 pixels.
    const int h = int(float(viewHeight) * 0.4f);
    const Vector3 a = camera->screenToPlane(centre.x(), centre.y(), m_translation);
    const Vector3 b = camera->screenToPlane(centre.x() + h, centre.y() + h, m_translation);
    const float s = (b - a).length() * 0.025f;
    // Starts from the constant corners, not the current positions, so refitting never accumulates.
    // Scaling and turning come before the translation, which keeps the square centred on the
    // node's origin.
    for (int i = 0; i < 12; ++i)
        m_mesh->setVertexPosition(i, kGridVertices[i] * (25.0f * s) * m_rotation + m_translation);
    m_mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// The type is tested before the cast, and a found mesh implies a solution, so the edit filter can
// be read without another test.
void KZToolSymmetryGrid::followCurrentMesh(KZOpenGLWidget *view)
{
    const KZSolution *solution = KZSolution::instance();
    KZNode *current = solution ? solution->currentNode() : nullptr;
    auto *mesh = current && current->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(current) : nullptr;
    if (mesh) {
        const KZTransformSRT srt = mesh->localSRT();
        const float values[10] = {srt.scale.x,       srt.scale.y,       srt.scale.z,      srt.rotation.w,
                                  srt.rotation.x,    srt.rotation.y,    srt.rotation.z,   srt.translation.x,
                                  srt.translation.y, srt.translation.z};
        setTransform(values);
        const KZSelectionModes *modes = solution->editFilter();
        m_mesh->setVisible(modes && modes->symmetry);
    } else {
        m_mesh->setVisible(false);
    }
    updateGeometry(view);
}
