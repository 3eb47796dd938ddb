/*
 * Turns a left click into the deletion of the mesh element under the cursor, and plain mouse
 * movement into hot marks on what lies there. Press and hover share one pick setup that accepts
 * vertices, edges and faces alike. A press sets the editing flag before it erases and takes it
 * back if nothing was erased. While the flag stands, moves are swallowed, and the release clears
 * it.
 */
#include "tools/kztoolerase.h"

#include "edit/kzediterase.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"

namespace {

KZPickStruct erasePick(float radius)
{
    KZPickStruct pick;
    pick.pickVertices = true;
    pick.pickEdges = true;
    pick.pickFaces = true;
    pick.clearHot = true;
    pick.radius = radius;
    return pick;
}

} // namespace

KZToolErase::KZToolErase(QWidget *parent)
    : KZTool(parent)
{
    setToolId(5);
}

KZToolErase::~KZToolErase() = default;

void KZToolErase::setup()
{
    setupFromEntry();
}

void KZToolErase::createGizmos()
{
    // A second call keeps the existing grid: replacing it would destroy a mesh that addGuide has
    // already been given.
    if (m_symmetryGrid)
        return;
    m_symmetryGrid = std::make_unique<KZToolSymmetryGrid>();
    addGuide(m_symmetryGrid->mesh());
}

void KZToolErase::deleteGizmos()
{
    m_symmetryGrid.reset();
}

void KZToolErase::updateOverlay(KZOpenGLWidget *view)
{
    if (m_symmetryGrid)
        m_symmetryGrid->followCurrentMesh(view);
}

bool KZToolErase::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // A held click neither picks nor lets the view navigate.
    if (isEditing())
        return true;
    if (!view || !view->camera())
        return false;
    // The pick runs for its hot marks; its result is dropped, and false leaves the move to the
    // view.
    KZPickStruct pick = erasePick(10.0f);
    pickHotElement(view->camera(), float(event->pos().x()), float(event->pos().y()), pick);
    return false;
}

bool KZToolErase::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // buttons() holds every button that is down, so the equality turns away chords such as left
    // plus right.
    if (event->buttons() != Qt::LeftButton || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const KZSettings *settings = KZSettings::instance();
    KZPickStruct pick = erasePick(settings ? settings->vertexClickMargin : 12.0f);
    pickHotElement(camera, float(event->pos().x()), float(event->pos().y()), pick);
    KZMeshNode *mesh = pick.mesh;
    // The lock is checked before any macro opens; a mesh whose topology is fixed is left alone too.
    if (!mesh || mesh->isLocked() || mesh->isTopologyLocked())
        return false;
    // The camera goes along only while symmetry is on; otherwise the erase gets a null mirror.
    const KZCameraNode *mirror = kzlive::symmetryOn() ? camera : nullptr;
    KZSolution *solution = KZSolution::instance();
    setEditing(true);
    bool erased = false;
    // One element is erased per click, with the vertex first, then the face, then the edge: a pick
    // with vertexIndex 4 and faceIndex 9 erases vertex 4.
    if (pick.vertexIndex >= 0)
        erased = kzedit::eraseVertex(solution, mesh, pick.vertexIndex, mirror);
    else if (pick.faceIndex >= 0)
        erased = kzedit::eraseFace(solution, mesh, pick.faceIndex, mirror);
    else if (pick.edge)
        erased = kzedit::eraseEdge(solution, mesh, qint32(pick.edge->lower), qint32(pick.edge->higher), mirror);
    if (!erased)
        setEditing(false);
    return erased;
}

bool KZToolErase::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    Q_UNUSED(event)
    Q_UNUSED(view)
    if (!isEditing())
        return false;
    setEditing(false);
    return true;
}
