/*
 * Edits the vertex weights of the current bone with strokes, gradients, value picks and vertex
 * selection. A press fixes the operation for the stroke and starts one kind of drag, moves feed
 * it, and the release commits the stroke or ends the selection. Selection drags are delegated to
 * m_select and weight changes to m_stroke, which both borrow meshes this tool owns. Input is
 * ignored until createGizmos has run, with m_paintCircle serving as the sign that it has. The bone
 * is looked up afresh at each step, so it may be null at any of them.
 */
#include "tools/kztoolboneweight.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"
#include "widgets/kzdialogservice.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using zvm::Vector2;
using zvm::Vector3;

namespace {

Qt::KeyboardModifiers boneWeightModifiers(const KZMouseEvent *event)
{
    // A key counts when either the event or the tracked keyboard state reports it.
    return event->modifiers() | KZKeyboard::modifiers();
}

void boneWeightClearHot()
{
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && mesh->isVisible() && !mesh->isDeleted())
            mesh->clearHotMarks();
    }
}

// The vertex pick of a press or a hover: vertices only, every element switch counted as on.
KZPickStruct boneWeightVertexPick(float radius)
{
    KZPickStruct pick;
    pick.pickVertices = true;
    pick.allElementKinds = true;
    pick.clearHot = true;
    pick.radius = radius;
    return pick;
}

} // namespace

KZToolBoneWeight::KZToolBoneWeight(QWidget *parent)
    : KZTool(parent)
{
    setToolId(IdBoneWeight);
    m_select.flowFollowsEdges = false;
    m_select.radiusChanged = [this](float r) { emit onRadiusChanged(r); };
}

KZToolBoneWeight::~KZToolBoneWeight() = default;

void KZToolBoneWeight::setup()
{
    setupFromEntry();
}

// A second call does nothing while the paint circle exists, so the pointers lent to m_select and
// m_stroke stay valid.
void KZToolBoneWeight::createGizmos()
{
    if (m_paintCircle)
        return;
    m_select.createOverlays(this);
    m_paintCircle = std::make_unique<KZToolCircle>();
    m_paintCircle->mesh()->setVisible(false);
    m_paintCircle->mesh()->setOverrideColor(KZToolMesh::EdgeColorOverride, kzlive::actFrameColor());
    addScreenOverlay(m_paintCircle->mesh());
    m_select.extraCircle = m_paintCircle.get();

    m_outline = std::make_unique<KZMeshNode>();
    for (int i = 0; i < 4; ++i)
        m_outline->appendVertex(Vector3(0.0f, 0.0f, 0.0f));
    // The corners lie in two pairs, 0-1 and 2-3; joining 0-2 and 1-3 closes the frame, while 0-3
    // and 1-2 would be its diagonals. Each side is a face of two vertices.
    static const qint32 sides[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
    for (const auto &side : sides)
        m_outline->appendFace(2, side);
    m_outline->setOverrideColor(KZToolMesh::EdgeColorOverride, kzlive::actFrameColor());
    m_outline->setDirty(KZMeshNode::DirtyAll);
    m_outline->setVisible(false);
    addScreenOverlay(m_outline.get());

    m_strokePoints = std::make_unique<KZMeshNode>();
    m_strokePoints->setOverlayDrawMask(0x1);
    m_strokePoints->setDirty(KZMeshNode::DirtyAll);
    m_strokePoints->setVisible(false);
    addPointGizmo(m_strokePoints.get());
    m_stroke.setPointMesh(m_strokePoints.get());
}

// The borrowed pointers are cleared before their meshes are destroyed, so neither helper is left
// holding a dangling one.
void KZToolBoneWeight::deleteGizmos()
{
    m_stroke.setPointMesh(nullptr);
    m_select.extraCircle = nullptr;
    m_select.deleteOverlays();
    m_paintCircle.reset();
    m_outline.reset();
    m_strokePoints.reset();
}

void KZToolBoneWeight::activate()
{
    setCursor(Qt::ArrowCursor);
}

void KZToolBoneWeight::deactivate()
{
    setCursor(Qt::ArrowCursor);
}

void KZToolBoneWeight::setMode(int mode)
{
    m_mode = mode;
}

// Both circles get the same radius: the paint circle sizes the dabs, and the select circle gives
// the half width of the gradient.
void KZToolBoneWeight::setRadius(float radius)
{
    if (m_select.selectCircle())
        m_select.selectCircle()->setRadius(radius);
    if (m_paintCircle)
        m_paintCircle->setRadius(radius);
}

// Without gizmos the radius reads as 25, the same fallback updateGradation uses.
float KZToolBoneWeight::radius() const
{
    return m_paintCircle ? m_paintCircle->radius() : 25.0f;
}

// Options meant for another tool are dropped. Most values are just stored and reach the stroke
// when the next one starts, but "applyWeight" edits the selected vertices at once.
void KZToolBoneWeight::applyOption(int toolId, const QString &option, const QVariant &value)
{
    if (toolId != IdBoneWeight)
        return;
    if (option == QLatin1String("weight"))
        m_weight = float(value.toDouble());
    else if (option == QLatin1String("paintOperation"))
        m_paintOperation = qBound(0, value.toInt(), 2);
    else if (option == QLatin1String("falloff"))
        m_falloff = value.toBool();
    else if (option == QLatin1String("normalize"))
        m_normalize = value.toBool();
    else if (option == QLatin1String("ignoreSelection"))
        m_ignoreSelection = value.toBool();
    else if (option == QLatin1String("limitWidth"))
        m_limitWidth = value.toBool();
    else if (option == QLatin1String("applyWeight"))
        applyWeight(float(value.toDouble()));
}

// Returns null when there is no solution, no container or no current bone, or when the container
// or bone is deleted. Callers have to expect that even in the middle of a stroke.
KZBone *KZToolBoneWeight::currentWeightBone()
{
    const KZSolution *solution = KZSolution::instance();
    auto *container = solution ? qobject_cast<KZBoneContainer *>(solution->currentBoneContainer()) : nullptr;
    if (!container || container->isDeleted())
        return nullptr;
    KZBone *bone = container->currentBone();
    return bone && !bone->isDeleted() ? bone : nullptr;
}

// --- Overlays -------------------------------------------------------------------------------------

void KZToolBoneWeight::updateOverlay(KZOpenGLWidget *view)
{
    if (!m_paintCircle || !view)
        return;
    const bool active = view->isActive();
    const bool paintMode = m_mode == Paint || m_mode == Gradation || m_mode == Eraser;
    m_select.updateOverlay(view, !paintMode);
    // During a brush selection or radius drag the paint circle shows only in the painting modes;
    // otherwise it shows only while a stroke is being painted. In both cases the view has to be
    // active.
    if (m_select.isBrushSelecting() || m_select.isRadiusDragging())
        m_paintCircle->mesh()->setVisible(active && paintMode);
    else
        m_paintCircle->mesh()->setVisible(m_painting && active);
}

// --- Press ----------------------------------------------------------------------------------------

void KZToolBoneWeight::pickWeight(KZCameraNode *camera, const QPoint &at)
{
    float weight = 0.0f;
    // The weight is sent as a percentage, 0.25 as 25.0, and nothing is sent when the pick finds
    // none.
    if (kzedit::pickBoneWeight(camera, float(at.x()), float(at.y()), currentWeightBone(), &weight))
        emit onBoneWeightValueChanged(double(weight) * 100.0);
}

// Starts from the panel's operation and lets the modifiers override it for this press only,
// leaving m_paintOperation alone. False means that Ctrl+Shift picked a weight instead, so the
// press must start no stroke.
bool KZToolBoneWeight::chooseStrokeOperation(KZMouseEvent *event, KZCameraNode *camera)
{
    const Qt::KeyboardModifiers mods = boneWeightModifiers(event);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    m_strokeOperation = m_paintOperation;
    if (event->button() != Qt::LeftButton)
        return true;
    if (ctrl && shift) {
        pickWeight(camera, event->pos());
        return false;
    }
    if (m_mode == Paint || m_mode == Gradation) {
        if (shift && !ctrl)
            m_strokeOperation = kzedit::AddWeight;
        else if (ctrl && !shift)
            m_strokeOperation = kzedit::SubWeight;
    } else if (m_mode == Eraser) {
        // The eraser subtracts whatever the panel or a single modifier says.
        m_strokeOperation = kzedit::SubWeight;
    }
    return true;
}

bool KZToolBoneWeight::pressSet(KZOpenGLWidget *view, const QPoint &at, bool alt)
{
    m_start = at;
    KZPickStruct pick = boneWeightVertexPick(kzlive::vertexClickMargin());
    pickHotElement(view->camera(), float(at.x()), float(at.y()), pick);
    // A vertex on a locked mesh counts as empty space, so the press falls through to the area
    // selection or the radius drag.
    const bool hit = pick.mesh && !pick.mesh->isLocked();
    if (!alt) {
        if (hit) {
            m_press = at;
            // The vertex is selected at the press already; the flag only tracks the button until
            // its release, and m_press is the point the drag distance is measured from.
            m_clickSelect = true;
            m_clickDragStarted = false;
            if (pick.vertexIndex >= 0)
                pick.mesh->clickSelectVertex(pick.vertexIndex);
            return false;
        }
        m_select.startAreaSelect(view, at);
        return false;
    }
    if (hit) {
        m_select.startFlow(at, pick);
        return true;
    }
    m_select.startRadiusDrag(view, at);
    m_paintCircle->mesh()->setVisible(false);
    return true;
}

bool KZToolBoneWeight::pressStroke(KZOpenGLWidget *view, const QPoint &at, bool alt)
{
    // Both circles take part in the radius drag, but only the paint circle is shown, since it is
    // the one these modes use.
    if (alt && m_mode != Eyedropper) {
        // Paint, Gradation and Eraser resize the paint circle.
        m_paintCircle->setRadius(std::min(m_paintCircle->radius(), 1.0f));
        m_paintCircle->setCenter(float(at.x()), float(at.y()));
        m_paintCircle->mesh()->setVisible(true);
        m_select.startRadiusDrag(view, at);
        m_select.selectCircle()->mesh()->setVisible(false);
        return true;
    }
    if (m_mode == Paint || m_mode == Eraser || m_mode == Gradation)
        tellWhatIsMissing(view->camera());
    if (m_mode == Paint || m_mode == Eraser) {
        boneWeightClearHot();
        m_paintCircle->setCenter(float(at.x()), float(at.y()));
        m_paintCircle->mesh()->setVisible(true);
        m_painting = true;
        setEditing(true);
        // The press only prepares the stroke. The first dab comes with the first move, so a click
        // without movement calls none.
        startStroke();
        return false;
    }
    if (m_mode == Gradation) {
        m_start = at;
        boneWeightClearHot();
        // All corners are collapsed onto the press point, so the frame of the previous gradient
        // does not flash up before the first move.
        for (int i = 0; i < 4; ++i)
            m_outline->vertexAt(i)->position = Vector3(float(at.x()), float(at.y()), 0.0f);
        m_outline->setVisible(true);
        m_outline->setDirty(KZMeshNode::DirtyGeometry);
        m_gradation = true;
        setEditing(true);
        m_press = at;
        startStroke();
        return false;
    }
    return false;
}

bool KZToolBoneWeight::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_paintCircle || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const bool alt = boneWeightModifiers(event).testFlag(Qt::AltModifier);
    const QPoint at = event->pos();
    // The operation has to be chosen first, because the cursor below and the options copied by
    // startStroke depend on it.
    if (!chooseStrokeOperation(event, camera))
        return false;
    static const Qt::CursorShape cursors[] = {Qt::ArrowCursor, Qt::DragLinkCursor, Qt::DragCopyCursor};
    view->setCursor(cursors[qBound(0, m_strokeOperation, 2)]);

    m_last = at;
    // A further button pressed during a rectangle or brush selection is swallowed, so it cannot
    // start something else on top.
    if (m_select.isRectSelecting() || m_select.isBrushSelecting())
        return true;
    if (event->buttons() & Qt::RightButton)
        m_rightButton = true;
    if (m_clickSelect)
        return true;
    // Only the left button alone starts an action. A right press added to a gradient stops here,
    // and the move handler reads that button to lock the direction.
    if (event->buttons() != Qt::LeftButton)
        return false;
    if (m_mode == Eyedropper && !alt) {
        pickWeight(camera, at);
        return false;
    }
    if (m_mode == Set)
        return pressSet(view, at, alt);
    return pressStroke(view, at, alt);
}

// --- Stroke ---------------------------------------------------------------------------------------

void KZToolBoneWeight::prepareStrokeOptions()
{
    // The options are copied once per stroke, so changing the weight or the operation during a
    // drag affects the next stroke. Normalizing is the exception: commitStroke reads it at the
    // end.
    m_stroke.options.operation = m_strokeOperation;
    m_stroke.options.falloff = m_falloff;
    m_stroke.options.value = m_weight;
    m_stroke.options.ignoreSelection = m_ignoreSelection;
    m_stroke.options.limitWidth = m_limitWidth;
    m_stroke.options.eraser = m_mode == Eraser;
}

bool KZToolBoneWeight::strokeAllowed(const KZCameraNode *camera) const
{
    const KZSelectionModes *modes = kzlive::selectionModes();
    // Missing selection modes count as vertex mode on, and missing view options as vertices shown;
    // only a missing camera refuses outright.
    const bool vertexMode = !modes || modes->vertex;
    return camera && (!camera->viewOptions() || camera->viewOptions()->showVertices) && vertexMode;
}

void KZToolBoneWeight::tellWhatIsMissing(const KZCameraNode *camera) const
{
    QString text;
    // Only the first thing missing is reported, in the order bone, mesh, vertex display, so the
    // user may see the next message after solving one.
    if (!currentWeightBone())
        text = tr("Please Select BoneNode.");
    else if (kzedit::weightPaintMeshes().isEmpty())
        text = tr("Please Select MeshNode.");
    else if (!strokeAllowed(camera))
        text = tr("BoneWeight paints vertices: show the vertices in the view and turn on the vertex selection mode.");
    if (!text.isEmpty())
        kzlive::showMessage(text, 1);
}

void KZToolBoneWeight::startStroke()
{
    prepareStrokeOptions();
    m_stroke.start();
}

// Each move passes the whole line from the press to the cursor, not just the latest step. The
// frame follows the cursor even where strokeAllowed stops the weights from being computed.
void KZToolBoneWeight::updateGradation(KZCameraNode *camera, const QPoint &at)
{
    const Vector2 p0(float(m_press.x()), float(m_press.y()));
    const Vector2 p1(float(at.x()), float(at.y()));
    const float halfWidth = m_select.selectCircle() ? m_select.selectCircle()->radius() : 25.0f;
    Vector3 corners[4];
    kzedit::BoneWeightStroke::gradationOutline(p0, p1, halfWidth, m_limitWidth, corners);
    for (int i = 0; i < 4; ++i)
        m_outline->vertexAt(i)->position = corners[i];
    m_outline->setDirty(KZMeshNode::DirtyGeometry);
    if (strokeAllowed(camera))
        m_stroke.gradation(p0, p1, halfWidth, currentWeightBone());
}

// The message appears only if the stroke touched something that has no bone to go to. The commit
// is called in either case, with a null bone or an empty stroke as well.
void KZToolBoneWeight::commitStroke()
{
    KZBone *bone = currentWeightBone();
    if (!m_stroke.isEmpty() && !bone)
        kzlive::showMessage(tr("Please Select BoneNode."), 1);
    m_stroke.commit(KZSolution::instance(), tr("Edit BoneWeight"), bone, m_normalize);
}

// Works on the selected vertices without a stroke. The bone is checked before the selection, and
// either failure returns before any edit or view refresh.
void KZToolBoneWeight::applyWeight(float weight)
{
    KZBone *bone = currentWeightBone();
    if (!bone) {
        kzlive::showMessage(tr("Please Select BoneNode."), 4);
        return;
    }
    if (!kzedit::hasWeightPaintSelection()) {
        KZDialogService::Message message;
        message.icon = QMessageBox::Information;
        message.title = QApplication::applicationName();
        message.text = tr("Please Select Vertex.");
        KZSolution *solution = KZSolution::instance();
        KZSolutionHost *host = solution ? solution->host() : nullptr;
        KZDialogService::instance()->ask(host ? host->hostWidget() : nullptr, message);
        return;
    }
    kzedit::applyBoneWeight(KZSolution::instance(), tr("Edit BoneWeight"), bone, weight, m_normalize);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

// --- Move and release -----------------------------------------------------------------------------

bool KZToolBoneWeight::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_paintCircle || !view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const QPoint at = event->pos();
    m_last = at;
    // A running selection comes first and takes the move whole, so no dab or gradient step happens
    // alongside it.
    if (m_select.isRunning()) {
        m_select.move(view, at);
        // The move reaches both circles, so the one that does not belong to the mode is hidden
        // again after it.
        if (m_select.isRadiusDragging()) {
            const bool paintMode = m_mode == Paint || m_mode == Gradation || m_mode == Eraser;
            m_select.selectCircle()->mesh()->setVisible(!paintMode);
            m_paintCircle->mesh()->setVisible(paintMode);
        }
        return true;
    }
    if (m_painting) {
        m_paintCircle->setCenter(float(at.x()), float(at.y()));
        // The circle keeps following the cursor where painting is not allowed; only the dab is
        // left out.
        if (strokeAllowed(camera))
            m_stroke.dab(float(at.x()), float(at.y()), m_paintCircle->radius(), currentWeightBone());
        return true;
    }
    if (m_gradation) {
        QPoint end = at;
        // Holding the right button locks the line to the longer axis. From (100,100), a cursor at
        // (160,130) gives dx 60 and dy 30, so the end becomes (160,100); at (110,150) it becomes
        // (100,150). Equal distances choose the horizontal.
        if (event->buttons() & Qt::RightButton) {
            const int dx = std::abs(at.x() - m_start.x());
            const int dy = std::abs(at.y() - m_start.y());
            if (dy <= dx)
                end.setY(m_start.y());
            else
                end.setX(m_start.x());
            m_last = end;
        }
        updateGradation(camera, end);
        return true;
    }
    if (m_clickSelect) {
        if (!m_clickDragStarted) {
            const QPoint d = at - m_press;
            // The distance is the sum of both axes, so a move by (3,-4) counts as 7. Once reached,
            // the flag stays set even if the cursor returns to the press point.
            if (std::abs(d.x()) + std::abs(d.y()) >= int(operationMargin()))
                m_clickDragStarted = true;
        }
        if (m_clickDragStarted)
            setEditing(true);
        return true;
    }
    if (event->buttons() == Qt::NoButton) {
        KZPickStruct pick = boneWeightVertexPick(kzlive::vertexClickMargin());
        // The result is not used; the pick is made for the hot marks it refreshes under the
        // cursor.
        pickHotElement(camera, float(at.x()), float(at.y()), pick);
        return false;
    }
    return false;
}

bool KZToolBoneWeight::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_paintCircle || !view)
        return false;
    const Qt::MouseButtons held = event->buttons();
    if (held == Qt::NoButton)
        m_rightButton = false;
    // A drag lasts while the left button alone remains held. Letting go of the right button during
    // a gradient therefore only unlocks its direction, while letting go of the left ends it even
    // if the right is still down.
    const bool ended = held != Qt::LeftButton;
    // The flow selection is tested before the strokes and ends only under this condition; the
    // other selections reach the general release further down.
    if (m_select.isFlowSelecting() && ended) {
        m_select.release(view, event->pos(), held);
        setEditing(false);
        return true;
    }
    if (m_painting && ended) {
        // The weights are committed before the drag state is reset and editing is switched off.
        commitStroke();
        view->setCursor(Qt::ArrowCursor);
        m_paintCircle->mesh()->setVisible(false);
        m_painting = false;
        view->releaseMouse();
        setEditing(false);
        return true;
    }
    if (m_gradation && ended) {
        commitStroke();
        view->setCursor(Qt::ArrowCursor);
        m_outline->setVisible(false);
        m_gradation = false;
        view->releaseMouse();
        setEditing(false);
        return true;
    }
    if (m_clickSelect && ended) {
        // The selection was made at the press, so only the state is left to clear.
        m_clickSelect = false;
        setEditing(false);
        return true;
    }
    // Area selections and radius drags end here. The held buttons are passed along, since this
    // call is made whether or not the left button is still down.
    if (m_select.release(view, event->pos(), held)) {
        setEditing(false);
        return true;
    }
    setEditing(false);
    return false;
}
