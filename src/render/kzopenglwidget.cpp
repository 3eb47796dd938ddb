// The view widget: construction, activation, GL lifecycle and the frame.
#include "render/kzopenglwidget.h"

#include "app/kzutility.h"
#include "render/kzgridnode.h"
#include "render/kzhudicon.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglshaderprogram.h"
#include "render/kzrenderer.h"
#include "render/kzviewgizmo.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "scene/kzlivereads.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "widgets/kzfadeoutlabel.h"

#include <QLabel>

#include <QAbstractButton>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace {


// Runs one view from construction to GL teardown and paints its frames. The constructor sets up
// widget attributes, the name label and the grid; initializeGL brings up the shared renderer, the
// gizmo and the icons and then raises m_glReady, which releaseGL lowers again. paintGL draws
// nothing unless that flag, an initialised renderer and a camera are all present, and otherwise
// calls the renderer's passes in a fixed order. Depth clears between groups of passes let later
// layers cover earlier ones, so moving a pass changes what hides what.
const char *const kUVToolIconFiles[] = {
    ":/svg/Resources/fourarrows3.svg", ":/svg/Resources/increase.svg",
    ":/svg/Resources/circle100.svg", ":/svg/Resources/live.svg"};
// The order is the mode number: createHudIcons pairs entry i with the tool's mode button i,
// handlePress sets mode i, and onCommandChanged lights entry mode(). A new icon also needs the
// literal count in createHudIcons raised.
const char *const kPaintToolIconFiles[] = {
    ":/svg/Resources/paint_pencil.svg", ":/svg/Resources/paint_brush.svg",
    ":/svg/Resources/paint_water.svg",  ":/svg/Resources/paint_bucket.svg",
    ":/svg/Resources/paint_eraser.svg", ":/svg/Resources/paint_select.svg"};

// Display colours 0 (active view) and 1 (other views); grey without settings.
QColor viewBackground(bool active)
{
    const KZSettings *settings = KZSettings::instance();
    QColor color = settings ? settings->displayColor(active ? 0 : 1) : QColor(127, 127, 127);
    color.setAlpha(255);
    return color;
}

} // namespace

KZOpenGLWidget::KZOpenGLWidget(QWidget *parent, KZOpenGLContainer *container)
    : QOpenGLWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("KZOpenGLWidget"));
    // Without tracking, Qt delivers moves only while a button is held, and the hover tests of the
    // gizmo, the HUD icons and the camera box in handleMove would not run.
    setMouseTracking(true);
    // Touch reaches the view only with touch enabled: then the view takes the raw touch events
    // itself (Qt delivers them, and the pan and pinch gestures built from them, only to widgets
    // that accept touch).
    const KZSettings *settings = KZSettings::instance();
    const bool touch = settings && settings->enableTouch;
    setAttribute(Qt::WA_AcceptTouchEvents, touch);
    if (touch) {
        grabGesture(Qt::PanGesture);
        grabGesture(Qt::PinchGesture);
    }
    m_cameraBoxSize = float(dpiScaled(18));
    m_hudHit = -1;
    m_nameLabel = new KZFadeOutLabel(this);
    if (settings)
        connect(settings, &KZSettings::DPColorChanged, this, &KZOpenGLWidget::onDPColorChanged);
    m_grid = std::make_unique<KZGridNode>();
    setContextMenuPolicy(Qt::NoContextMenu);
    // Keys reach the current tool through the focused view, and gaining focus also announces the
    // view through onActive.
    setFocusPolicy(Qt::StrongFocus);
    // Filtering itself lets eventFilter see mouse, tablet and touch events before the widget's own
    // handlers; returning true there ends the event.
    installEventFilter(this);
}

KZOpenGLWidget::~KZOpenGLWidget()
{
    // Must run here, while the members and the context still exist; the QOpenGLWidget destructor
    // comes afterwards.
    releaseGL();
    // Covers the cases where releaseGL left the icons alone, such as no renderer or a cleared
    // m_hudView. After a full release both lists are empty and this does nothing.
    deleteHudIcons();
    // The base class deletes the context later; this part of the object is gone by then.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
}

KZCameraNode *KZOpenGLWidget::camera() const
{
    // A QPointer, so this turns null by itself once the camera is deleted; callers have to test
    // it.
    return m_camera;
}

void KZOpenGLWidget::setCamera(KZCameraNode *camera)
{
    // A null camera is accepted: it is stored, and the previous name stays in m_viewName and on
    // the label.
    if (camera) {
        const bool reverse = camera->isReverse();
        switch (camera->viewType()) {
        case KZCameraNode::Perspective:
            // An orthographic free camera keeps the Perspective view type, so paintGL still gives
            // it the background quad and the blueprints; only the name differs.
            m_viewName = camera->isOrtho() ? tr("Ortho View") : tr("Perspective View");
            break;
        case KZCameraNode::Top:
            m_viewName = reverse ? QStringLiteral("Bottom View") : tr("Top View");
            break;
        case KZCameraNode::Front:
            m_viewName = reverse ? tr("Back View") : tr("Front View");
            break;
        case KZCameraNode::Right:
            m_viewName = reverse ? tr("Left View") : tr("Right View");
            break;
        case KZCameraNode::UV:
            m_viewName = tr("UV View");
            break;
        default:
            break;
        }
        m_nameLabel->showMessage(m_viewName);
        camera->updateMatrices();
    }
    m_camera = camera;
}

void KZOpenGLWidget::setActive(bool on)
{
    // Set before setFocus, because gaining focus runs focusInEvent, which emits onActive: a
    // listener then already sees the new state.
    m_active = on;
    m_backgroundColor = viewBackground(on);
    if (on) {
        setFocus(Qt::OtherFocusReason);
        // Passing the same camera again shows the view name once more and refreshes its matrices.
        setCamera(m_camera);
    }
    updateViews(31);
}

KZViewOptions *KZOpenGLWidget::viewOptions() const
{
    return m_camera ? m_camera->viewOptions() : nullptr;
}

void KZOpenGLWidget::scheduleUpdate()
{
    // Counts requests, not paints: Qt merges several update() calls into one paint, so the count
    // can run ahead of the frames drawn.
    ++m_updateRequests;
    update();
}

void KZOpenGLWidget::updateViews(int flag) const
{
    // Goes through the container alone; a view without one drops the request.
    if (m_container)
        m_container->updateViews(flag);
}

void KZOpenGLWidget::updateGrid()
{
    if (!m_grid || !m_camera)
        return;
    const int kind = m_camera->viewType();
    if (kind == KZCameraNode::UV) {
        m_grid->setCells(16);
        m_grid->setSpacing(25.0f);
        m_grid->setPlane(KZGridNode::UVPlane);
        m_grid->setUVGrid(true);
    } else {
        // The last arm serves perspective and top cameras alike, so both show the ground plane.
        m_grid->setPlane(kind == KZCameraNode::Front ? KZGridNode::FrontPlane
                         : kind == KZCameraNode::Right ? KZGridNode::SidePlane
                                                       : KZGridNode::GroundPlane);
        m_grid->setCells(32);
        m_grid->setSpacing(25.0f);
    }
    // The setters come first, so one rebuild picks up plane, cell count and spacing together.
    m_grid->updateBuffers();
}

void KZOpenGLWidget::onDPColorChanged()
{
    // The background is cached in the view, so a settings change shows only after it is read again
    // with the current active state.
    m_backgroundColor = viewBackground(m_active);
    if (m_grid)
        m_grid->updateBuffers();
}

void KZOpenGLWidget::onCommandChanged(KZTool *tool)
{
    if (!m_hudView || !tool)
        return;
    // Both groups are cleared first, so at most one icon ends up lit; a tool other than UV or 3D
    // paint leaves all of them dark.
    for (KZHUDIcon *icon : qAsConst(m_uvToolIcons))
        icon->setHighlighted(false);
    for (KZHUDIcon *icon : qAsConst(m_paintToolIcons))
        icon->setHighlighted(false);
    const QList<KZHUDIcon *> *group = tool->toolId() == KZTool::IdUV      ? &m_uvToolIcons
                                      : tool->toolId() == KZTool::Id3DPaint ? &m_paintToolIcons
                                                                       : nullptr;
    // A mode without an icon lights nothing: with four UV icons, modes 0 to 3 are accepted and 4
    // is ignored.
    if (group && tool->mode() >= 0 && tool->mode() < group->size())
        group->at(tool->mode())->setHighlighted(true);
}

void KZOpenGLWidget::createHudIcons()
{
    const KZSolution *solution = KZSolution::instance();
    const auto addGroup = [&](const char *const *files, int count, int toolId, QList<KZHUDIcon *> &group) {
        for (int i = 0; i < count; ++i) {
            auto *icon = new KZHUDIcon(QLatin1String(files[i]), toolId);
            // An icon may end up without a button; handlePress tests for that before checking it.
            if (QAbstractButton *button = solution ? solution->modeButton(toolId, i) : nullptr) {
                connect(button, &QAbstractButton::toggled, icon, &KZHUDIcon::onToggled);
                icon->setButton(button);
            }
            group.append(icon);
        }
    };
    addGroup(kUVToolIconFiles, 4, KZTool::IdUV, m_uvToolIcons);
    addGroup(kPaintToolIconFiles, 6, KZTool::Id3DPaint, m_paintToolIcons);
    layoutHudIcons(width(), height());
}

void KZOpenGLWidget::deleteHudIcons()
{
    // GL objects go first, then the icons themselves. Clearing the lists makes a second call
    // harmless and lets initializeGL see them empty and create the icons anew.
    for (KZHUDIcon *icon : qAsConst(m_uvToolIcons))
        icon->releaseGL();
    for (KZHUDIcon *icon : qAsConst(m_paintToolIcons))
        icon->releaseGL();
    qDeleteAll(m_uvToolIcons);
    qDeleteAll(m_paintToolIcons);
    m_uvToolIcons.clear();
    m_paintToolIcons.clear();
}

void KZOpenGLWidget::layoutHudIcons(int width, int height)
{
    // UV icons form a centred row at the top, paint icons a centred column at the left. With
    // unscaled gaps, a width of 800 and four icons of 32, the total is 4 * 44 = 176 and x runs
    // 312, 356, 400, 444. The total includes the gap after the last icon, so the visible row sits
    // half a gap left of centre.
    const int g12 = dpiScaled(12);
    const int g8 = dpiScaled(8);
    int total = 0;
    for (const KZHUDIcon *icon : qAsConst(m_uvToolIcons))
        total += icon->toolId() == KZTool::IdUV ? icon->iconSize() + g12 : 0;
    int x = width / 2 - total / 2;
    for (KZHUDIcon *icon : qAsConst(m_uvToolIcons)) {
        if (icon->toolId() != KZTool::IdUV)
            continue;
        icon->setPosition(QPoint(x, g8));
        x += icon->iconSize() + g12;
    }
    total = 0;
    for (const KZHUDIcon *icon : qAsConst(m_paintToolIcons))
        total += icon->toolId() == KZTool::Id3DPaint ? icon->iconSize() + g8 : 0;
    // Likewise with a gap of 8: a height of 600 and six icons of 32 give a total of 240 and a
    // first y of 180.
    int y = height / 2 - total / 2;
    for (KZHUDIcon *icon : qAsConst(m_paintToolIcons)) {
        if (icon->toolId() != KZTool::Id3DPaint)
            continue;
        icon->setPosition(QPoint(g12, y));
        y += icon->iconSize() + g8;
    }
}

void KZOpenGLWidget::releaseGL()
{
    KZRenderer *renderer = KZRenderer::instance();
    // Without a renderer nothing is freed here; the view just stops painting.
    if (!renderer) {
        m_glReady = false;
        return;
    }
    // The view's own context while it still exists (its aboutToBeDestroyed allows that), else the
    // global share context.
    const bool ownContext = context() && context()->isValid();
    if (ownContext)
        makeCurrent();
    else
        KZRenderer::makeShareContextCurrent();
    // Grid, gizmo and icons give up their GL objects while the context chosen above is current, so
    // this has to stay ahead of doneCurrent.
    m_grid.reset();
    if (m_gizmo) {
        m_gizmo->destroyBuffers();
        m_gizmo.reset();
    }
    if (m_hudView)
        deleteHudIcons();
    // The renderer is shared: after this, other views skip their frames too, until an initializeGL
    // finds it uninitialised and builds it again.
    if (renderer->isInitialised())
        renderer->release();
    if (ownContext)
        doneCurrent();
    else
        KZRenderer::doneShareContext();
    m_glReady = false;
}

void KZOpenGLWidget::initializeGL()
{
    // Unique, so that running again on the same context does not connect releaseGL twice.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &KZOpenGLWidget::releaseGL,
            Qt::UniqueConnection);
    KZRenderer *renderer = KZRenderer::instance();
    if (!renderer)
        renderer = new KZRenderer;  // the process's renderer, released at shut-down
    // A view whose context went away released the shared programs and quads: the next view to
    // start builds them again.
    if (!renderer->isInitialised())
        renderer->initialize(this);
    // Skipped when no camera has been set yet; the grid then stays unconfigured until updateGrid
    // is called.
    if (m_camera) {
        m_camera->updateMatrices();
        updateGrid();
        // Only perspective views get a gizmo, hence the null tests on m_gizmo elsewhere.
        if (!m_gizmo && m_camera->viewType() == KZCameraNode::Perspective) {
            m_gizmo = std::make_unique<KZViewGizmo>();
            m_gizmo->build(m_camera);
        }
    }
    // The icons are built only if setHudView(true) came before this point, and the empty test
    // keeps a repeated run from doubling them.
    if (m_hudView && m_uvToolIcons.isEmpty() && m_paintToolIcons.isEmpty())
        createHudIcons();
    m_glReady = true;
}

void KZOpenGLWidget::resizeGL(int width, int height)
{
    if (m_camera) {
        // The size goes in before the gizmo is built, since the gizmo is built from the camera.
        m_camera->setViewportSize(width, height);
        if (m_gizmo)
            m_gizmo->build(m_camera);
    }
    layoutHudIcons(width, height);
}

void KZOpenGLWidget::redraw()
{
    makeCurrent();
    if (m_camera && m_gizmo) {
        m_gizmo->build(m_camera);
        m_gizmo->invalidateRotation();
    }
    // repaint() paints before it returns, unlike scheduleUpdate, and is not counted in
    // m_updateRequests.
    repaint();
    doneCurrent();
}

void KZOpenGLWidget::paintGL()
{
    // The frame-in-progress test refuses a paint that arrives inside another one. Past this guard
    // no path returns early, so endFrame is reached; keep it that way when adding passes.
    KZRenderer *renderer = KZRenderer::instance();
    if (!m_glReady || !renderer || !renderer->isInitialised() || !m_camera
        || renderer->isFrameInProgress())
        return;
    renderer->bindVertexArray();
    QOpenGLFunctions *f = context()->functions();
    const KZSettings *settings = KZSettings::instance();
    if (settings && settings->glSamples != 0)
        f->glEnable(0x809D);  // GL_MULTISAMPLE

    // Repeated from resizeGL because a camera set after the last resize would still hold another
    // size.
    m_camera->setViewportSize(width(), height());
    m_camera->updateMatrices();

    // Background: the gradient quad of perspective views; otherwise, or when the quad could not
    // be written, the flat background colour.
    const bool perspective = m_camera->viewType() == KZCameraNode::Perspective;
    const bool uvView = m_camera->viewType() == KZCameraNode::UV;
    // The quad has already filled the colour buffer, so only depth is cleared; clearing colour
    // would wipe it.
    if (perspective && renderer->drawBackground(m_camera, m_backgroundColor)) {
        f->glClear(GL_DEPTH_BUFFER_BIT);
    } else {
        f->glClearColor(float(m_backgroundColor.redF()), float(m_backgroundColor.greenF()),
                        float(m_backgroundColor.blueF()), 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    f->glEnable(GL_DEPTH_TEST);
    f->glFrontFace(GL_CCW);
    f->glDisable(GL_CULL_FACE);
    // Source alpha a mixes as a * new + (1 - a) * old: at 0.25 a quarter of the new colour shows,
    // so translucent items depend on what was drawn before them.
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glEnable(GL_BLEND);

    renderer->prepareFrame(m_camera);

    const KZSolution *solution = KZSolution::instance();
    const KZEnvironment *environment = solution ? solution->environment() : nullptr;
    const bool overwrite = environment && environment->overwriteFaces;
    const auto clearDepth = [f] { f->glClear(GL_DEPTH_BUFFER_BIT); };
    const KZViewOptions *options = m_camera->viewOptions();

    if (perspective)
        renderer->drawBluePrints(m_camera, false);
    if (options && options->showGrid)
        renderer->drawGrid(m_grid.get(), m_camera);
    if (!uvView) {
        renderer->drawMeshes(m_camera);
        // Dropping the depth of the faces lets the edges, and after the later clears the points
        // and normals, show through the meshes in front of them.
        if (overwrite)
            clearDepth();
        renderer->drawEdges(m_camera);
    } else {
        if (solution && solution->currentTexture())
            renderer->drawUVTexture(m_camera);
        // With the depth test off, call order alone decides what is on top: texture, edges,
        // points, then the mesh overlay.
        f->glDisable(GL_DEPTH_TEST);
        renderer->drawUVEdges(m_camera);
        f->glEnable(GL_DEPTH_TEST);
    }
    if (!uvView) {
        if (overwrite)
            clearDepth();
        renderer->drawPoints(m_camera);
        if (overwrite)
            clearDepth();
        renderer->drawNormals(m_camera);
    } else {
        f->glDisable(GL_DEPTH_TEST);
        renderer->drawUVPoints(m_camera);
        const KZOpenGLWidget *dualView = m_container ? m_container->widget(2) : nullptr;
        renderer->drawUVMeshOverlay(m_camera, dualView ? dualView->camera() : nullptr);
        f->glEnable(GL_DEPTH_TEST);
    }
    if (!uvView) {
        // Bones and modifier displays start with empty depth, so the meshes cannot hide them.
        clearDepth();
        renderer->drawBones(m_camera);
        renderer->drawModifierDisplays(m_camera);
    }
    if (perspective)
        renderer->drawBluePrints(m_camera, true);

    if (m_hudView)
        drawHudIcons();

    if (KZTool *tool = kzlive::currentTool()) {
        clearDepth();
        // Runs before the tool passes and hands the tool the view being painted. Faces, lines and
        // points of the gizmo then share one depth buffer and can hide each other, while guides
        // and screen overlays each start from a cleared one.
        tool->updateOverlay(this);
        if (!uvView)
            renderer->drawToolPointGizmos(m_camera);
        clearDepth();
        renderer->drawToolGizmoFaces(m_camera);
        renderer->drawToolGizmoLines(m_camera);
        renderer->drawToolGizmoPoints(m_camera);
        clearDepth();
        renderer->drawToolGuides(m_camera);
        clearDepth();
        renderer->drawToolScreenOverlays(m_camera);
    }

    clearDepth();
    renderer->drawCameraBox(m_camera, m_cameraBoxState);

    if (m_gizmo)
        drawGizmo();

    renderer->endFrame();
}

void KZOpenGLWidget::drawHudIcons()
{
    KZOpenGLShaderProgram *program = KZRenderer::instance()->program(KZRenderer::HUDProgram);
    // bindLinked has to succeed before setVertMatrix, which writes to the bound program; with an
    // unlinked program the icons are left out of the frame.
    if (!program || !program->bindLinked())
        return;
    program->setVertMatrix(m_camera->screenMatrix().data());
    for (KZHUDIcon *icon : qAsConst(m_uvToolIcons))
        icon->draw(program);
    for (KZHUDIcon *icon : qAsConst(m_paintToolIcons))
        icon->draw(program);
    program->release();
}

void KZOpenGLWidget::drawGizmo()
{
    QOpenGLFunctions *f = context()->functions();
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glEnable(GL_BLEND);
    // The built geometry is reused only after a first button release, with an unchanged rotation
    // and a hover part of 0 or more. While the camera turns, the rotation differs and the gizmo is
    // rebuilt.
    const bool current = m_releasedOnce && m_camera->rotation() == m_gizmo->builtRotation()
                         && m_gizmo->hoverPart() >= 0;
    if (!current)
        m_gizmo->build(m_camera);
    m_gizmo->draw(KZRenderer::instance()->program(KZRenderer::Face2DProgram));
}
