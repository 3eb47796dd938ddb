/*
 * Turns mouse events into weight edits and selections on vertices and edges. A left press picks
 * the element under the cursor and chooses the gesture: flow selection, brush resizing, area
 * selection or a click that may become a weight drag. Moves and releases are then routed by the
 * state that press left behind, with the selection helper and the weight drag doing the actual
 * work. The mouse handlers do nothing until createGizmos has run, and the existence of the
 * symmetry grid is the sign of that.
 */
#include "tools/kztoolweight.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"

#include <cstdlib>

namespace {

// The element pick of a press or a hover: vertices and edges, every element switch counted as on.
KZPickStruct weightToolPick()
{
    KZPickStruct pick;
    pick.pickVertices = true;
    pick.pickEdges = true;
    pick.allElementKinds = true;
    pick.clearHot = true;
    pick.radius = kzlive::vertexClickMargin();
    return pick;
}

} // namespace

KZToolWeight::KZToolWeight(QWidget *parent)
    : KZTool(parent)
{
    setToolId(IdWeight);
    // The helper reports a new brush radius here, and the signal carries it to the tool dock,
    // which hands it on to the other tools.
    m_select.radiusChanged = [this](float r) { emit onRadiusChanged(r); };
}

KZToolWeight::~KZToolWeight() = default;

void KZToolWeight::setup()
{
    setupFromEntry();
}

void KZToolWeight::createGizmos()
{
    if (m_symmetryGrid)
        return;
    m_select.createOverlays(this);
    m_symmetryGrid = std::make_unique<KZToolSymmetryGrid>();
    m_symmetryGrid->mesh()->setVisible(false);
    addGuide(m_symmetryGrid->mesh());
}

void KZToolWeight::deleteGizmos()
{
    m_select.deleteOverlays();
    m_symmetryGrid.reset();
}

void KZToolWeight::setRadius(float radius)
{
    // A radius set while there is no circle is dropped, and radius() then answers 25.
    if (m_select.selectCircle())
        m_select.selectCircle()->setRadius(radius);
}

float KZToolWeight::radius() const
{
    return m_select.selectCircle() ? m_select.selectCircle()->radius() : 25.0f;
}

void KZToolWeight::applyOption(int toolId, const QString &option, const QVariant &value)
{
    // The dock sends each option to all connected tools, so the id has to be checked as well as
    // the option name.
    if (toolId == IdWeight && option == QLatin1String("applyWeight"))
        setWeight(float(value.toDouble()));
}

void KZToolWeight::setWeight(float v)
{
    KZSolution *solution = KZSolution::instance();
    if (kzedit::setSelectedWeights(solution, tr("Set Weight"), kzedit::weightEditMeshes(), v) && solution)
        solution->updateViews(31);
}

void KZToolWeight::updateOverlay(KZOpenGLWidget *view)
{
    if (!m_symmetryGrid || !view)
        return;
    m_select.updateOverlay(view);
    // Shown on the current mesh's mirror plane while symmetry is on; hidden otherwise.
    m_symmetryGrid->followCurrentMesh(view);
}

// --- Press ----------------------------------------------------------------------------------------

void KZToolWeight::emitClickedWeight()
{
    // The value is a truncated percentage: a weight of 1.25 is sent as 125, and 1.257 also as 125.
    // The mesh pointer clears itself when the mesh is destroyed, and the index is checked again
    // because this also runs during the drag, after the press that stored it.
    KZMeshNode *mesh = m_clickedMesh;
    if (!mesh)
        return;
    if (m_clickedVertex >= 0 && m_clickedVertex < mesh->vertexCount() && mesh->vertexAt(m_clickedVertex))
        emit onWeightValueChanged(int(mesh->vertexAt(m_clickedVertex)->weight * 100.0f));
    else if (m_clickedEdge)
        emit onWeightValueChanged(int(mesh->edgeWeight(m_clickedEdge) * 100.0f));
}

void KZToolWeight::collectTargets(const KZOpenGLWidget *view)
{
    m_drag.targets.clear();
    emitClickedWeight();
    m_drag.collect(kzedit::weightEditMeshes(), kzlive::symmetryOn(), view ? view->camera() : nullptr);
}

bool KZToolWeight::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_symmetryGrid || !view || !view->camera())
        return false;
    const QPoint at = event->pos();
    m_last = at;
    // A further button press during one of these gestures is swallowed, so it cannot restart the
    // gesture or replace the clicked element.
    if (m_select.isRectSelecting() || m_select.isBrushSelecting() || m_select.isLassoSelecting() || m_clickSelect)
        return true;
    m_clickedMesh = nullptr;
    m_clickedVertex = -1;
    m_clickedEdge = nullptr;
    // buttons() is the whole set held, so left together with another button does not count as a
    // left press.
    if (event->buttons() != Qt::LeftButton)
        return false;
    KZCameraNode *camera = view->camera();
    const bool alt = (event->modifiers() | KZKeyboard::modifiers()).testFlag(Qt::AltModifier);
    KZPickStruct pick = weightToolPick();
    pickHotElement(camera, float(at.x()), float(at.y()), pick);
    // An element of a locked mesh counts as empty space, so a press on it starts an area selection
    // or, with Alt, a brush resize.
    const bool hit = pick.mesh && !pick.mesh->isLocked() && (pick.vertexIndex >= 0 || pick.edge);
    if (alt) {
        if (hit)
            m_select.startFlow(at, pick);
        else
            m_select.startRadiusDrag(view, at);
        return true;
    }
    if (!hit) {
        m_select.startAreaSelect(view, at);
        return false;
    }
    m_press = at;
    m_clickSelect = true;
    m_dragStarted = false;
    m_clickedMesh = pick.mesh;
    if (pick.vertexIndex >= 0) {
        pick.mesh->clickSelectVertex(pick.vertexIndex);
        m_clickedVertex = pick.vertexIndex;
    } else {
        pick.mesh->clickSelectEdge(pick.edge);
        m_clickedEdge = pick.edge;
    }
    // Must follow the click selection above, because the drag works on the selected elements and
    // the pressed one has to be among them.
    collectTargets(view);
    setEditing(true);
    return false;
}

// --- Move and release -----------------------------------------------------------------------------

bool KZToolWeight::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_symmetryGrid || !view || !view->camera())
        return false;
    const QPoint at = event->pos();
    m_last = at;
    if (m_select.move(view, at))
        return true;
    if (m_clickSelect) {
        view->setCursor(Qt::SizeHorCursor);
        if (!m_dragStarted) {
            const QPoint d = at - m_press;
            // Horizontal and vertical travel both count towards the start: with a margin of 4,
            // moving by (3, 1) is enough. Once started, the drag stays started even if the cursor
            // returns.
            if (std::abs(d.x()) + std::abs(d.y()) >= int(operationMargin()))
                m_dragStarted = true;
        }
        if (m_dragStarted) {
            // The offset is measured from the press and not from the last move. By the square
            // rule, 100 pixels right adds 1.0 and 50 pixels left takes away 0.25.
            m_drag.apply(float(at.x() - m_press.x()));
            emitClickedWeight();
            setEditing(true);
            if (KZSolution *solution = KZSolution::instance())
                solution->updateViews(31);
        }
        return true;
    }
    if (event->buttons() == Qt::NoButton) {
        // The pick result is not read here; the call is made for the hover marking alone.
        KZPickStruct pick = weightToolPick();
        pickHotElement(view->camera(), float(at.x()), float(at.y()), pick);
    }
    return false;
}

bool KZToolWeight::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_symmetryGrid || !view)
        return false;
    const Qt::MouseButtons held = event->buttons();
    // On a release buttons() no longer holds the released button. Letting go of the right button
    // while left stays down therefore leaves the drag running.
    const bool ended = held != Qt::LeftButton;
    if (m_select.isFlowSelecting() && ended) {
        m_select.release(view, event->pos(), held);
        setEditing(false);
        return true;
    }
    if (m_clickSelect && ended) {
        view->setCursor(Qt::ArrowCursor);
        // A click that never passed the margin only changes the selection and commits no weight
        // step.
        if (m_dragStarted) {
            m_drag.commit(KZSolution::instance(), tr("Edit Weight"));
            setEditing(false);
        }
        m_clickSelect = false;
        m_dragStarted = false;
        setEditing(false);
        return true;
    }
    if (m_select.release(view, event->pos(), held)) {
        setEditing(false);
        return true;
    }
    setEditing(false);
    return false;
}
