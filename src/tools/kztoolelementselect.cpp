/*
 * Runs the mouse drags that select mesh elements: rectangle, lasso, brush and flow, plus a drag
 * that sizes the brush circle. A start method raises the flag of one drag, move feeds it the
 * cursor, and release lowers the flag, makes the selection and hides the overlay. Brush and flow
 * mark elements hot on the way and select the marked ones at release, while rectangle and lasso
 * search only at release. createOverlays has to come first, because the start methods do nothing
 * without the overlays.
 */
#include "tools/kztoolelementselect.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolmesh.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// The pick block the brush marking starts from: every element kind, radius 10.
KZPickStruct elementSelectBlock()
{
    KZPickStruct pick;
    pick.pickVertices = true;
    pick.pickEdges = true;
    pick.pickFaces = true;
    pick.clearHot = true;
    pick.radius = 10.0f;
    return pick;
}

// Hidden and deleted meshes are passed over, and without a project there is nothing to clear.
void elementSelectClearHot()
{
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && mesh->isVisible() && !mesh->isDeleted())
            mesh->clearHotMarks();
    }
}

// The context string has to match the one in the translation files, or the undo names stay
// untranslated.
QString elementSelectText(const char *text)
{
    return QCoreApplication::translate("KZToolElementSelect", text);
}

} // namespace

KZToolElementSelect::KZToolElementSelect()
    : m_brushPick(elementSelectBlock())
{
}

KZToolElementSelect::~KZToolElementSelect() = default;

void KZToolElementSelect::createOverlays(KZTool *tool)
{
    // Stored before the early return, so a repeated call still updates the tool that gets the
    // display option, though the overlays are not added to it again.
    m_tool = tool;
    // The four overlays are made and reset together, so this pointer stands for all of them here
    // and in the other methods.
    if (m_rectOverlay)
        return;
    m_rectOverlay = std::make_unique<KZToolSquare>();
    m_selectCircle = std::make_unique<KZToolCircle>();
    m_lassoOverlay = std::make_unique<KZToolLasso>();
    m_flowCircle = std::make_unique<KZToolCircle>();
    // The list type is spelled out because the overlays are of three different classes and a bare
    // braced list would not deduce their common base.
    for (KZToolMesh *overlay : std::initializer_list<KZToolMesh *>{
             m_rectOverlay.get(), m_selectCircle.get(), m_lassoOverlay.get(), m_flowCircle.get()}) {
        overlay->mesh()->setVisible(false);
        tool->addScreenOverlay(overlay->mesh());
    }
    m_flowCircle->mesh()->setOverrideColor(
        KZToolMesh::EdgeColorOverride,
        kzlive::displayColor(kzlive::kFlowDisplayColor, {1.0f, 0.3f, 0.0f, 1.0f}));
}

// With the pointers reset, the next createOverlays builds a new set and adds it to its tool.
void KZToolElementSelect::deleteOverlays()
{
    m_rectOverlay.reset();
    m_selectCircle.reset();
    m_lassoOverlay.reset();
    m_flowCircle.reset();
}

void KZToolElementSelect::startAreaSelect(KZOpenGLWidget *view, const QPoint &at)
{
    if (!m_rectOverlay)
        return;
    m_start = m_last = at;
    const KZSelectionModes *modes = kzlive::selectionModes();
    // Without selection modes the drag falls back to the rectangle.
    const int shape = modes ? modes->shape : KZSelectionModes::SquareSelect;
    if (shape == KZSelectionModes::SquareSelect) {
        m_rectOverlay->mesh()->setVisible(true);
        m_rect = true;
    } else if (shape == KZSelectionModes::LassoSelect) {
        m_lassoOverlay->clear();
        m_lassoOverlay->mesh()->setVisible(true);
        m_lasso = true;
    } else {
        // Marks left by hovering would otherwise be selected along with the brushed elements,
        // since release takes whatever is hot.
        elementSelectClearHot();
        m_selectCircle->setCenter(float(at.x()), float(at.y()));
        m_selectCircle->mesh()->setVisible(true);
        // The brush and radius drags grab the mouse, and release has to give it back in both
        // cases.
        if (view)
            view->grabMouse();
        m_brushPick = elementSelectBlock();
        // A count still at zero on release means the brush touched nothing. The radius comes from
        // the drawn circle, so the pick covers the area the user sees.
        m_brushPick.hitCount = 0;
        m_brushPick.radius = m_selectCircle->radius();
        m_brush = true;
    }
}

// Begins a flow from the element under the cursor. The start records its kind, 1 for a vertex and
// 2 for an edge, and a hit carrying both counts as a vertex. The edge is kept by key, not by
// pointer.
void KZToolElementSelect::startFlow(const QPoint &at, const KZPickStruct &hit)
{
    if (!m_flowCircle)
        return;
    m_flowStart.clear();
    KZFlowStart start;
    start.mesh = hit.mesh;
    if (hit.vertexIndex >= 0) {
        start.kind = 1;
        start.vertex = hit.vertexIndex;
    } else if (hit.edge) {
        start.kind = 2;
        start.edgePair = hit.edge->key();
    }
    m_flowStart.append(start);
    m_flow = true;
    m_last = at;
    // Stays at 1 while the flow runs; release sets it back to 0.
    if (m_tool)
        m_tool->setDisplayOption(1);
    // The circle is drawn at half the margin that move picks with: a margin of 10 gives a circle
    // of radius 5 and a pick radius of 10.
    m_flowCircle->setRadius(kzlive::vertexClickMargin() * 0.5f);
    m_flowCircle->setCenter(float(at.x()), float(at.y()));
    m_flowCircle->mesh()->setVisible(true);
}

void KZToolElementSelect::startRadiusDrag(KZOpenGLWidget *view, const QPoint &at)
{
    if (!m_selectCircle)
        return;
    // Shrinks a larger circle to 1 so that it grows out from the press point as the cursor moves
    // away.
    m_selectCircle->setRadius(std::min(m_selectCircle->radius(), 1.0f));
    m_selectCircle->setCenter(float(at.x()), float(at.y()));
    m_selectCircle->mesh()->setVisible(true);
    m_press = m_last = at;
    m_radiusDrag = true;
    if (view)
        view->grabMouse();
}

// Returns true when a running drag took the event. Without a camera nothing can be picked, so the
// event is left to the caller.
bool KZToolElementSelect::move(KZOpenGLWidget *view, const QPoint &at)
{
    if (!isRunning() || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const float x = float(at.x());
    const float y = float(at.y());
    // The rectangle has no branch below; updateOverlay redraws it from rect().
    m_last = at;
    if (m_flow) {
        m_flowCircle->setCenter(x, y);
        const int kind = m_flowStart.isEmpty() ? -1 : m_flowStart.first().kind;
        KZPickStruct pick = elementSelectBlock();
        // A flow picks only the kind of element it started on, and edges only while
        // flowFollowsEdges is set. With neither, the pick is skipped and just the circle moves.
        pick.pickVertices = kind == 1;
        pick.pickEdges = kind == 2 && flowFollowsEdges;
        pick.pickFaces = false;
        pick.allElementKinds = true;
        // Marks from earlier moves stay, so the whole trail is still hot when release selects it.
        pick.clearHot = false;
        pick.radius = kzlive::vertexClickMargin();
        if (pick.pickVertices || pick.pickEdges)
            pickHotElement(camera, x, y, pick);
    } else if (m_brush) {
        m_selectCircle->setCenter(x, y);
        // The same block is passed on every move, so its hit count and point are there for release
        // to read.
        pickHotElementsThrough(camera, x, y, m_brushPick);
    } else if (m_radiusDrag) {
        // The radius is the distance from the press: 30 across and 40 down give 50. The circles
        // stay centred on the press point and never go below 1, while the callback gets the
        // distance unclamped, so 0 is possible there.
        const float dx = float(at.x() - m_press.x());
        const float dy = float(at.y() - m_press.y());
        const float d = std::sqrt(dx * dx + dy * dy);
        for (KZToolCircle *circle : {m_selectCircle.get(), extraCircle}) {
            if (!circle)
                continue;
            circle->setRadius(std::max(d, 1.0f));
            circle->setCenter(float(m_press.x()), float(m_press.y()));
        }
        if (radiusChanged)
            radiusChanged(d);
    } else if (m_lasso) {
        m_lassoOverlay->addPoint(at);
        m_lassoOverlay->refresh();
    }
    return true;
}

bool KZToolElementSelect::release(KZOpenGLWidget *view, const QPoint &at, Qt::MouseButtons held)
{
    // If the left button alone is still held, some other button was released and the drag goes on.
    if (!isRunning() || held == Qt::LeftButton)
        return false;
    KZCameraNode *camera = view ? view->camera() : nullptr;
    KZSolution *solution = KZSolution::instance();
    if (m_flow) {
        m_flow = false;
        {
            // The inner block ends the macro before the display option is reset. An empty pick
            // block is enough, because the elements to select are already marked hot.
            KZUndoMacro macro(solution, elementSelectText("Flow Select"));
            KZPickStruct pick;
            selectHotElements(pick, true);
        }
        if (m_tool)
            m_tool->setDisplayOption(0);
        m_flowCircle->mesh()->setVisible(false);
        return true;
    }
    if (m_rect) {
        m_rect = false;
        m_rectOverlay->mesh()->setVisible(false);
        zvm::Vector3 centre;
        // A rectangle that finds nothing clears the selection; otherwise the camera's target moves
        // to the centre of what was found.
        if (!rectSelect(rect(), centre, true))
            unselectAll();
        else if (camera)
            camera->setTarget(centre);
        return true;
    }
    if (m_lasso) {
        m_lasso = false;
        // The release position becomes the last lasso point, and the polygon is copied out before
        // clear() empties the overlay.
        m_lassoOverlay->addPoint(at);
        m_lassoOverlay->refresh();
        const QPolygonF polygon = m_lassoOverlay->polygon();
        m_lassoOverlay->mesh()->setVisible(false);
        m_lassoOverlay->clear();
        zvm::Vector3 centre;
        if (!lassoSelect(polygon, centre, false))
            unselectAll();
        else if (camera)
            camera->setTarget(centre);
        return true;
    }
    if (m_brush) {
        m_brush = false;
        if (m_brushPick.hitCount == 0) {
            unselectAll();
        } else {
            const Qt::KeyboardModifiers mods = KZKeyboard::modifiers();
            const bool ctrl = mods.testFlag(Qt::ControlModifier);
            {
                KZUndoMacro macro(solution, elementSelectText("Brush Select"));
                // With no modifier the brush replaces the selection, Shift adds to it and Ctrl
                // removes from it; Ctrl wins when both are held. Clearing inside the macro lets
                // one undo restore the old selection.
                if (!ctrl && !mods.testFlag(Qt::ShiftModifier))
                    unselectAll();
                selectHotElements(m_brushPick, !ctrl);
            }
            if (camera)
                camera->setTarget(m_brushPick.point);
        }
        m_selectCircle->mesh()->setVisible(false);
        if (view)
            view->releaseMouse();
        return true;
    }
    // The radius drag.
    m_radiusDrag = false;
    // Only the circle's visibility changes. Its radius stays, and the next brush drag starts with
    // it.
    m_selectCircle->mesh()->setVisible(false);
    if (extraCircle)
        extraCircle->mesh()->setVisible(false);
    if (view)
        view->releaseMouse();
    return true;
}

// Matches the overlays to the running drag for one view, so an inactive view does not show them.
void KZToolElementSelect::updateOverlay(KZOpenGLWidget *view, bool showSelectCircle)
{
    if (!m_rectOverlay || !view)
        return;
    const bool active = view->isActive();
    m_flowCircle->mesh()->setVisible(m_flow && active);
    const KZSelectionModes *modes = kzlive::selectionModes();
    // In brush mode the circle is shown only during a stroke or a radius drag.
    if (modes && modes->shape == KZSelectionModes::BrushSelect && !m_brush && !m_radiusDrag)
        m_selectCircle->mesh()->setVisible(false);
    // Hidden first, so the rectangle shows only when the branch below finds it running in the
    // active view.
    m_rectOverlay->mesh()->setVisible(false);
    if (m_rect) {
        if (active) {
            m_rectOverlay->setRect(rect());
            m_rectOverlay->mesh()->setVisible(true);
        }
    } else if (m_brush || m_radiusDrag) {
        m_selectCircle->mesh()->setVisible(active && showSelectCircle);
    } else if (m_lasso) {
        m_lassoOverlay->mesh()->setVisible(active);
    }
}
