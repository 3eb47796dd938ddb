/*
 * Bevels the selected edges by a dragged or a typed amount. Both ways run the same chain:
 * collectEdges fills m_groups and the preview, setAmount slides the corners in both, and
 * applyBevel commits m_groups, so the order can't be changed. In a drag the press selects the
 * edge, the first move past the margin collects, later moves set the amount and the release
 * applies. Flow selection is a separate gesture that touches neither the groups nor the preview.
 */
#include "tools/kztoolbevel.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"
#include "undo/kzundomacro.h"

#include <QVariant>

#include <cmath>
#include <cstdlib>

using zvm::Vector3;

namespace {

// The request for hovering and pressing. It is returned by value, so a caller may change fields on
// its own copy, as the Alt press does with the radius.
KZPickStruct edgePick()
{
    KZPickStruct pick;
    pick.pickEdges = true;
    pick.clearHot = true;
    pick.allElementKinds = true;
    pick.selectedOnly = true;
    pick.radius = 10.0f;
    return pick;
}

// Leaves clearHot off, so the edges marked by earlier moves of a stroke stay hot until the release
// selects them together.
KZPickStruct flowPick()
{
    KZPickStruct pick = edgePick();
    pick.clearHot = false;
    pick.radius = kzlive::vertexClickMargin();
    return pick;
}

} // namespace

KZToolBevel::KZToolBevel(QWidget *parent)
    : KZTool(parent)
{
    setToolId(15);
}

KZToolBevel::~KZToolBevel() = default;

void KZToolBevel::setup()
{
    setupFromEntry();
}

void KZToolBevel::createGizmos()
{
    // A repeated call keeps the existing gizmos; after deleteGizmos the pointer is null and they
    // are built anew.
    if (m_preview)
        return;
    m_preview = std::make_unique<KZMeshNode>();
    m_preview->setOverlayDrawMask(0x2);
    m_preview->setOverrideColor(KZToolMesh::EdgeColorOverride, zvm::Vector4(1.0f, 0.0f, 0.0f, 0.8f));
    m_preview->setDirty(KZMeshNode::DirtyAll);
    m_preview->setVisible(false);
    addGuide(m_preview.get());

    m_brush = std::make_unique<KZToolCircle>();
    m_brush->mesh()->setVisible(false);
    addScreenOverlay(m_brush->mesh());
}

void KZToolBevel::deleteGizmos()
{
    // The records hold vertex indices into the preview, so they go together with it.
    m_groups.clear();
    m_preview.reset();
    m_brush.reset();
}

void KZToolBevel::updateOverlay(KZOpenGLWidget *view)
{
    // This runs for each view, so during a flow stroke the circle shows in the active view only.
    if (m_flowSelect && m_brush && view)
        m_brush->mesh()->setVisible(view->isActive());
}

void KZToolBevel::applyOption(int toolId, const QString &option, const QVariant &value)
{
    if (toolId == this->toolId() && option == QLatin1String("applyBevel"))
        applyAmount(float(value.toDouble()));
}

// --- Gestures -------------------------------------------------------------------------------------

bool KZToolBevel::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // Another button pressed during a drag is swallowed and leaves the press data as it was.
    if (m_pressed)
        return true;
    // buttons() holds the whole set of pressed buttons, so left together with another button is
    // refused too.
    if (!view || !view->camera() || event->buttons() != Qt::LeftButton)
        return false;
    KZCameraNode *camera = view->camera();
    const float x = float(event->pos().x());
    const float y = float(event->pos().y());
    if (KZKeyboard::isAltHeld()) {
        // Unlike the picks of the following moves, this one keeps clearHot on, so marks left by
        // hovering don't enter the stroke.
        KZPickStruct pick = edgePick();
        pick.radius = kzlive::vertexClickMargin();
        pickHotElement(camera, x, y, pick);
        if (pick.mesh && !pick.mesh->isLocked() && m_brush) {
            m_flowSelect = true;
            m_brush->setRadius(kzlive::vertexClickMargin() * 0.5f);
            m_brush->setCenter(x, y);
            m_brush->mesh()->setVisible(true);
            setEditing(true);
            return true;
        }
        return false;
    }
    KZPickStruct pick = edgePick();
    pickHotElement(camera, x, y, pick);
    // An edge of a locked mesh counts as empty space: the release then unselects everything.
    if (pick.mesh && pick.edge && !pick.mesh->isLocked()) {
        view->setCursor(Qt::SizeVerCursor);
        // The press is kept twice: in pixels for the drag margin, and as a plane point from which
        // the amount is measured.
        m_pressPoint = event->pos();
        m_pressed = true;
        m_dragging = false;
        m_pressedOnNothing = false;
        m_pressPlanePoint = camera->screenToPlane(event->pos().x(), event->pos().y(), camera->target());
        pick.mesh->clickSelectEdge(pick.edge);
        setEditing(true);
    } else {
        m_pressedOnNothing = true;
    }
    // False for a press on nothing, yet m_pressedOnNothing still lets the release act on it.
    return m_pressed;
}

bool KZToolBevel::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const float x = float(event->pos().x());
    const float y = float(event->pos().y());
    if (m_flowSelect) {
        if (m_brush)
            m_brush->setCenter(x, y);
        KZPickStruct pick = flowPick();
        pickHotElement(camera, x, y, pick);
        return true;
    }
    if (!m_pressed) {
        KZPickStruct pick = edgePick();
        pickHotElement(camera, x, y, pick);
        return false;
    }
    if (!m_dragging) {
        // Below the margin the gesture stays a click. The move that crosses it only collects the
        // edges, once per drag and after the press has changed the selection; the amount follows
        // from the next move on.
        if ((event->pos() - m_pressPoint).manhattanLength() >= int(operationMargin())) {
            m_dragging = true;
            collectEdges();
        }
        return true;
    }
    const Vector3 at = camera->screenToPlane(event->pos().x(), event->pos().y(), camera->target());
    // Only the world x distance counts.
    m_amount = std::fabs(at.x - m_pressPlanePoint.x);
    // Dragging either way widens the bevel: from a press at x 2.0, a cursor at 1.5 or at 2.5 gives
    // 0.5.
    setAmount(m_amount);
    emit onBevelValueChanged(m_amount);
    return true;
}

bool KZToolBevel::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // On a release buttons() lists what is still held, so here another button went up and the
    // gesture goes on.
    if (event->buttons() == Qt::LeftButton)
        return false;
    if (m_flowSelect) {
        m_flowSelect = false;
        {
            // The inner braces end the macro before editing is switched off.
            KZUndoMacro macro(tr("Flow Select"));
            KZPickStruct pick = flowPick();
            selectHotElements(pick, true);
        }
        setEditing(false);
        if (m_brush)
            m_brush->mesh()->setVisible(false);
        return true;
    }
    if (m_pressed) {
        if (view)
            view->setCursor(Qt::ArrowCursor);
        // A press that never passed the margin has only selected its edge, so there is nothing to
        // apply.
        if (m_dragging)
            applyBevel();
        m_pressed = false;
        m_dragging = false;
        if (m_preview)
            m_preview->setVisible(false);
        setEditing(false);
        return true;
    }
    if (m_pressedOnNothing) {
        m_pressedOnNothing = false;
        unselectAll();
        setEditing(false);
        return true;
    }
    return false;
}

// --- Collecting and sliding -----------------------------------------------------------------------

void KZToolBevel::collectEdges()
{
    // Emptied before the project test, so an early return leaves no records of an earlier drag.
    m_groups.clear();
    if (m_preview)
        m_preview->clear();
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    QList<KZMeshNode *> meshes;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && mesh->isSelected() && !mesh->isLocked())
            meshes.append(mesh);
    }
    m_groups = kzedit::collectBevelEdges(meshes);
    // The groups alone are enough for applyBevel; the preview is optional.
    if (!m_preview)
        return;
    bool any = false;
    for (KZBevelGroup &group : m_groups) {
        for (KZBevelEdge &record : group.edges) {
            // Each edge gets a quad with four vertices of its own, placed at amount 0. The record
            // keeps their indices so that setAmount can move them later.
            qint32 corners[4];
            for (int k = 0; k < 4; ++k) {
                corners[k] = m_preview->appendVertex(record.base[k]);
                record.previewCorner[k] = corners[k];
            }
            record.previewFace = m_preview->appendFace(4, corners);
            any = true;
        }
    }
    m_preview->rebuildEdges();
    m_preview->setDirty(KZMeshNode::DirtyAll);
    m_preview->setVisible(any);
}

void KZToolBevel::setAmount(float amount)
{
    kzedit::setBevelAmount(m_groups, amount);
    if (!m_preview)
        return;
    for (const KZBevelGroup &group : m_groups) {
        for (const KZBevelEdge &record : group.edges) {
            for (int k = 0; k < 4; ++k) {
                // Passes over indices the preview doesn't have, as after applyBevel has cleared
                // it.
                if (record.previewCorner[k] >= 0 && record.previewCorner[k] < m_preview->vertexCount())
                    m_preview->setVertexPosition(record.previewCorner[k], record.position[k]);
            }
        }
    }
    // Only positions moved and the faces are the same, so this needs less than the DirtyAll of
    // collectEdges.
    m_preview->setDirty(KZMeshNode::DirtyGeometry);
}

void KZToolBevel::applyAmount(float value)
{
    if (value == 0.0f)
        return;
    // The sign is dropped: -0.3 bevels like 0.3.
    m_amount = std::fabs(value);
    collectEdges();
    setAmount(m_amount);
    applyBevel();
    if (m_preview)
        m_preview->setVisible(false);
}

// --- Applying -------------------------------------------------------------------------------------

void KZToolBevel::applyBevel()
{
    // If the operation reports failure the preview keeps its content; the callers hide it either
    // way.
    if (!kzedit::bevel(KZSolution::instance(), m_groups))
        return;
    if (m_preview) {
        m_preview->clear();
        m_preview->setDirty(KZMeshNode::DirtyAll);
    }
}
