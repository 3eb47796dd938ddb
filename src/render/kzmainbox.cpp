/*
 * Builds the viewport area of the window: a header bar with buttons and menus above three stacked
 * pages that hold seven views between them. The constructor's order matters: createMenus needs the
 * buttons of createHeader, and createCameras needs the views of createPages. Buttons and menus
 * write to the view options, the active view's camera or grid, or the solution's environment flags
 * and snap word. Changes to what is drawn then mark the meshes through markFullRedraw where needed
 * and end in repaintViews. The menus read their check marks back from that state whenever they
 * open.
 */
#include "render/kzmainbox.h"

#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "render/dualsplitter.h"
#include "render/kzgridnode.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/kzstackedwidget.h"
#include "render/kzsvgframe.h"
#include "render/quadsplitter.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "widgets/kzcoloredtoolbar.h"
#include "widgets/kzboxrenderwidget.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzgriddialog.h"
#include "widgets/kzimageutility.h"
#include "widgets/kzmenu.h"
#include "widgets/kzpushbutton.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QtDebug>

#include <cmath>

namespace {

// The complete snap word written by the reset entry; it replaces the old word instead of being
// merged into it.
constexpr quint32 kDefaultSnap = 393;

// The text is only marked for translation here; createMenus passes it to tr(), so the context in
// the table must remain the class name. The flag travels as the action's data, where -1 is taken
// by the reset entry.
struct FilterEntry
{
    const char *text;
    const char *name;
    int flag;
};
// Menu order; the flag is the KZEnvironment byte each action toggles.
const FilterEntry kFilters[] = {
    {QT_TRANSLATE_NOOP("KZMainBox", "Texture"), "boxFilterTex", KZEnvironment::Texture},
    {QT_TRANSLATE_NOOP("KZMainBox", "Outline"), "boxFilterOutline", KZEnvironment::Outline},
    {QT_TRANSLATE_NOOP("KZMainBox", "Flat Texture"), "boxFilterFlat", KZEnvironment::FlatTexture},
    {QT_TRANSLATE_NOOP("KZMainBox", "Unselected Elements"), "boxFilterNElements", KZEnvironment::UnselectedElements},
    {QT_TRANSLATE_NOOP("KZMainBox", "Current mod Edge"), "boxFilterModEdge", KZEnvironment::CurrentModEdge},
    {QT_TRANSLATE_NOOP("KZMainBox", "UV Texture"), "boxFilterUVTex", KZEnvironment::UVTexture},
    {QT_TRANSLATE_NOOP("KZMainBox", "Overwrite Faces"), "boxFilterOverwrite", KZEnvironment::OverwriteFaces},
    {QT_TRANSLATE_NOOP("KZMainBox", "Culling current only"), "boxFilterCulling", KZEnvironment::CullingCurrentOnly},
    {QT_TRANSLATE_NOOP("KZMainBox", "RigidBody"), "boxFilterRigidBody", KZEnvironment::RigidBody},
    {QT_TRANSLATE_NOOP("KZMainBox", "Joint"), "boxFilterJoint", KZEnvironment::Joint},
    {QT_TRANSLATE_NOOP("KZMainBox", "Bone Polygon"), "boxFilterBonePolygon", KZEnvironment::BonePolygon},
};

// The bit travels as the action's data. It must not be 0, because onSnapTriggered takes 0 as the
// reset entry.
struct SnapEntry
{
    const char *text;
    const char *name;
    quint32 bit;
    bool separatorAfter;
};
// The table order is the menu order. registerShortcuts uses another order and finds the actions by
// name, so a name changed here must be changed there too, or the action silently drops out of the
// command list.
const SnapEntry kSnaps[] = {
    {QT_TRANSLATE_NOOP("KZMainBox", "Snap Self"), "boxSnapSelf", KZSolution::SnapSelf, false},
    {QT_TRANSLATE_NOOP("KZMainBox", "Snap All"), "boxSnapAll", KZSolution::SnapAll, false},
    {QT_TRANSLATE_NOOP("KZMainBox", "Snap Modifier"), "boxSnapModifier", KZSolution::SnapModifier, true},
    {QT_TRANSLATE_NOOP("KZMainBox", "Snap Vertex"), "boxSnapVertex", KZSolution::SnapVertex, false},
    {QT_TRANSLATE_NOOP("KZMainBox", "Snap Edge"), "boxSnapEdge", KZSolution::SnapEdge, false},
    {QT_TRANSLATE_NOOP("KZMainBox", "Snap Face"), "boxSnapFace", KZSolution::SnapFace, true},
    {QT_TRANSLATE_NOOP("KZMainBox", "Snap Merge"), "boxSnapMerge", KZSolution::SnapMerge, true},
    {QT_TRANSLATE_NOOP("KZMainBox", "Snap Stop"), "boxSnapStop", KZSolution::SnapStop, true},
};

// View, page and camera kind of the seven views.
const int kViewCameraKinds[7] = {KZCameraNode::Perspective, KZCameraNode::UV, KZCameraNode::Perspective,
                                 KZCameraNode::Top, KZCameraNode::Perspective, KZCameraNode::Front,
                                 KZCameraNode::Right};

// Creates a button of fixed width, by giving it equal minimum and maximum widths. The text doubles
// as tool tip, and the object name is how other code can find the button. The parent owns the
// result.
template <class Button> Button *makeButton(QWidget *parent, const char *name, const QString &text, int width)
{
    auto *button = new Button(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(text);
    button->setMinimumWidth(dpiScaled(width));
    button->setMaximumWidth(dpiScaled(width));
    return button;
}

// Accepts null, so markFullRedraw can pass the output mesh of a modifier or primitive without
// testing it.
void markMesh(KZMeshNode *mesh)
{
    if (!mesh)
        return;
    mesh->setDirty(KZMeshNode::DirtyGeometry);
    mesh->setChanged(KZMeshNode::RenderVertexData | KZMeshNode::RenderView);
}

} // namespace

KZMainBox::KZMainBox(QWidget *parent)
    : QVBoxLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    createHeader(parent);
    createPages(parent);
    createMenus();
    createCameras();

    // View 1 is the UV view. This has to follow createCameras, since the view gets its camera
    // there.
    if (KZCameraNode *uvCamera = m_container->widget(1)->camera()) {
        KZViewOptions uvOptions;
        uvOptions.showFaces = false;
        uvCamera->setStartViewOptions(uvOptions);
    }
    m_container->onActiveChanged(m_container->widget(0));
    if (KZSolution *solution = KZSolution::instance())
        solution->setViewContainer(m_container);
}

KZMainBox::~KZMainBox()
{
    delete m_container.data();  // deletes the views before the splitters that show them
}

// The buttons are created first and put on the bar afterwards; the order of the addWidget calls
// decides what appears where.
void KZMainBox::createHeader(QWidget *parent)
{
    m_headerBar = new KZColoredToolBar(parent);
    m_cameraButton = makeButton<KZPushButton>(m_headerBar, "boxCamera", tr("Camera"), 80);
    m_headerBar->addWidget(m_cameraButton);
    m_viewButton = makeButton<KZPushButton>(m_headerBar, "boxView", tr("View"), 80);
    m_headerBar->addWidget(m_viewButton);
    m_filterButton = makeButton<KZPushButton>(m_headerBar, "boxFilter", tr("Filter"), 80);
    m_headerBar->addWidget(m_filterButton);
    m_snapButton = makeButton<KZPushButton>(m_headerBar, "boxSnap", tr("Snap"), 80);
    m_headerBar->addWidget(m_snapButton);

    // The expanding spacer takes up the free width and so pushes the option buttons and the box
    // icon to the far end of the bar.
    auto *spacer = new QWidget(m_headerBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // These three are of the class that also reports right clicks, which
    // onViewOptionChangedByRightClick needs. The Front button has no such action.
    m_vertexButton = makeButton<KZRPushButton>(m_headerBar, "boxVertex", tr("Vertex"), 60);
    m_edgeButton = makeButton<KZRPushButton>(m_headerBar, "boxEdge", tr("Edge"), 60);
    m_faceButton = makeButton<KZRPushButton>(m_headerBar, "boxFace", tr("Face"), 60);
    m_frontButton = makeButton<KZPushButton>(m_headerBar, "boxFront", tr("Front"), 60);
    // setChecked does not emit clicked, so setting the initial state never runs
    // onViewOptionChanged.
    for (QPushButton *button : {static_cast<QPushButton *>(m_vertexButton), static_cast<QPushButton *>(m_edgeButton),
                                static_cast<QPushButton *>(m_faceButton), static_cast<QPushButton *>(m_frontButton)}) {
        button->setCheckable(true);
        button->setChecked(true);
        button->setFlat(true);
    }
    // The box icon shows the option buttons' states as a flag word.
    m_boxIcon = new KZBoxRenderWidget(m_headerBar);
    m_boxIcon->setObjectName(QStringLiteral("boxIcon"));
    m_boxIcon->setFixedSize(dpiScaled(20), dpiScaled(20));
    auto *gap = new QWidget(m_headerBar);
    gap->setFixedWidth(dpiScaled(8));

    m_headerBar->addWidget(spacer);
    m_headerBar->addWidget(m_vertexButton);
    m_headerBar->addWidget(m_edgeButton);
    m_headerBar->addWidget(m_faceButton);
    m_headerBar->addWidget(m_frontButton);
    m_headerBar->addWidget(gap);
    m_headerBar->addWidget(m_boxIcon);

    connect(m_cameraButton, &QPushButton::clicked, this, &KZMainBox::onCameraChanged);
    for (KZRPushButton *button : {m_vertexButton, m_edgeButton, m_faceButton}) {
        connect(button, &QPushButton::clicked, this, &KZMainBox::onViewOptionChanged);
        // The signal is routed through a lambda because the handler must know which button was
        // hit.
        connect(button, &KZRPushButton::rightClicked, this,
                [this, button] { onViewOptionChangedByRightClick(button); });
    }
    connect(m_frontButton, &QPushButton::clicked, this, &KZMainBox::onViewOptionChanged);

    addWidget(m_headerBar);
    // findChildren is recursive and sees only widgets that exist already, so this must come after
    // the bar is filled. ClickFocus keeps the Tab key from stopping in the header.
    for (QWidget *child : m_headerBar->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::ClickFocus);
}

// The order of the createView calls numbers the views: 0 on the single page, 1 and 2 on the dual
// page, 3 to 6 on the quad page. kViewCameraKinds, setViewLayout and the constructor rely on these
// numbers, so a view added in between shifts them all.
void KZMainBox::createPages(QWidget *parent)
{
    m_container = new KZOpenGLContainer(parent);
    m_container->setViewBox(this);
    m_pages = new KZStackedWidget(parent);
    m_pages->addWidget(m_container->createView(m_pages, false));
    connect(m_pages, &KZStackedWidget::onResizeEvent, this, &KZMainBox::onResizeEvent);
    m_toolIcon = new KZSVGFrame(parent);
    m_toolCaption = new QLabel(parent);
    m_toolCaption->setObjectName(QStringLiteral("toolCaption"));
    // The caption lies over the views, so mouse events have to pass through it.
    m_toolCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont captionFont = m_toolCaption->font();
    captionFont.setBold(true);
    m_toolCaption->setFont(captionFont);
    // A child widget has no opacity of its own to animate, hence the effect. The animation fades
    // it from 1 to 0 in three seconds, and showToolCaption restarts it.
    auto *captionEffect = new QGraphicsOpacityEffect(m_toolCaption);
    captionEffect->setOpacity(0.0);
    m_toolCaption->setGraphicsEffect(captionEffect);
    m_captionAnimation = new QPropertyAnimation(captionEffect, "opacity", m_toolCaption);
    m_captionAnimation->setDuration(3000);
    m_captionAnimation->setStartValue(1.0);
    m_captionAnimation->setEndValue(0.0);
    m_toolCaption->hide();

    m_dualSplitter = new DualSplitter(m_pages);
    m_dualSplitter->setMargin(0);
    m_dualSplitter->setHandleWidth(dpiScaled(3));
    m_dualSplitter->setWidget(m_container->createView(m_dualSplitter, true), 0);
    m_dualSplitter->setWidget(m_container->createView(m_dualSplitter, false), 1);

    m_quadSplitter = new QuadSplitter(m_pages);
    m_quadSplitter->setMargin(0);
    m_quadSplitter->setHandleWidth(dpiScaled(3));
    // cell / 2 and cell % 2 spread the four views over the 2 x 2 grid: cell 2 goes to (1, 0) and
    // is view 5, the Front view.
    for (int cell = 0; cell < 4; ++cell)
        m_quadSplitter->setWidget(m_container->createView(m_quadSplitter, false), cell / 2, cell % 2);

    // The page index is the layout number used by viewLayout and setViewLayout: 0 single (added
    // above), 1 dual, 2 quad.
    m_pages->addWidget(m_dualSplitter);
    m_pages->addWidget(m_quadSplitter);
    addWidget(m_pages);
}

void KZMainBox::createMenus()
{
    m_viewMenu = new QMenu(m_viewButton);
    // The position in m_layoutActions equals the page index, and onTriggered passes it straight to
    // setViewLayout. Keep the texts in page order.
    for (const QString &text : {tr("Single View"), tr("Dual View"), tr("Quad View")}) {
        QAction *action = m_viewMenu->addAction(text);
        action->setCheckable(true);
        m_layoutActions.append(action);
    }
    m_viewMenu->addSeparator();
    m_showGridAction = m_viewMenu->addAction(tr("Show Grid"));
    m_showGridAction->setCheckable(true);
    m_gridSettingAction = m_viewMenu->addAction(tr("Grid Setting"));
    m_viewButton->setMenu(m_viewMenu);
    // The View and Filter menus share this slot, which tells their actions apart by looking them
    // up in the member lists.
    connect(m_viewMenu, &QMenu::triggered, this, &KZMainBox::onTriggered);
    // The check marks are refreshed each time the menu opens, because the state can also change
    // without going through it.
    connect(m_viewMenu, &QMenu::aboutToShow, this, &KZMainBox::onPreMenuWidget);

    m_filterMenu = new KZMenu(m_filterButton);
    for (const FilterEntry &entry : kFilters) {
        QAction *action = m_filterMenu->addAction(tr(entry.text));
        action->setObjectName(QLatin1String(entry.name));
        action->setCheckable(true);
        action->setData(entry.flag);
        m_filterActions.append(action);
    }
    m_filterMenu->addSeparator();
    QAction *resetFilter = m_filterMenu->addAction(tr("Reset Filter Settings"));
    resetFilter->setObjectName(QStringLiteral("boxFilterReset"));
    // A negative value marks the reset entry; the real flags are used as indices from 0 up.
    resetFilter->setData(-1);
    m_filterActions.append(resetFilter);
    m_filterButton->setMenu(m_filterMenu);
    connect(m_filterMenu, &QMenu::triggered, this, &KZMainBox::onTriggered);
    connect(m_filterMenu, &QMenu::aboutToShow, this, &KZMainBox::onPreMenuFilter);

    m_snapMenu = new QMenu(m_snapButton);
    for (const SnapEntry &entry : kSnaps) {
        QAction *action = m_snapMenu->addAction(tr(entry.text));
        action->setObjectName(QLatin1String(entry.name));
        action->setCheckable(true);
        action->setData(entry.bit);
        m_snapActions.append(action);
        if (entry.separatorAfter)
            m_snapMenu->addSeparator();
    }
    QAction *resetSnap = m_snapMenu->addAction(tr("Reset Snap Settings"));
    resetSnap->setObjectName(QStringLiteral("boxSnapReset"));
    // Zero marks the reset entry, as no snap option has an empty bit.
    resetSnap->setData(0u);
    m_snapActions.append(resetSnap);
    m_snapButton->setMenu(m_snapMenu);
    connect(m_snapMenu, &QMenu::triggered, this, &KZMainBox::onSnapTriggered);
    connect(m_snapMenu, &QMenu::aboutToShow, this, &KZMainBox::onPreMenuSnap);
}

// Creates five cameras for seven views. Views 0, 2 and 4 share the perspective camera, so a change
// to it on one page also applies on the others. m_cameras only observes the cameras: each is
// handed to the project when there is one, else kept in m_ownCameras.
void KZMainBox::createCameras()
{
    KZProject *project = KZProject::instance();
    for (int kind : {KZCameraNode::Perspective, KZCameraNode::Top, KZCameraNode::Front, KZCameraNode::Right,
                     KZCameraNode::UV}) {
        auto camera = std::make_unique<KZCameraNode>(kind);
        m_cameras.append(camera.get());
        if (project)
            project->addCamera(camera.release());
        else
            m_ownCameras.push_back(std::move(camera));
    }
    // The first camera whose type matches the view's entry in kViewCameraKinds is taken, so the
    // order in m_cameras does not matter here.
    for (int i = 0; i < 7; ++i) {
        for (const QPointer<KZCameraNode> &camera : qAsConst(m_cameras)) {
            if (camera && camera->viewType() == kViewCameraKinds[i]) {
                m_container->widget(i)->setCamera(camera);
                break;
            }
        }
    }
}

// Keeps the creation order: Perspective, Top, Front, Right, UV. A camera destroyed meanwhile
// leaves a null entry instead of shifting the others, so callers must test each pointer.
QList<KZCameraNode *> KZMainBox::cameras() const
{
    QList<KZCameraNode *> list;
    for (const QPointer<KZCameraNode> &camera : m_cameras)
        list.append(camera.data());
    return list;
}

KZOpenGLWidget *KZMainBox::activeView() const
{
    return m_container ? m_container->activeView() : nullptr;
}

// Goes through the solution when there is one and otherwise straight to this box's own container,
// so the views are updated without a solution too.
void KZMainBox::repaintViews()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
    else if (m_container)
        m_container->updateViews(31);
}

int KZMainBox::viewLayout() const
{
    return m_pages->currentIndex();
}

void KZMainBox::setViewLayout(int layout)
{
    // A number that matches no page leaves no view active, so code that uses activeView has to
    // cope with null.
    if (layout < 0 || layout > 2) {
        m_pages->setCurrentIndex(layout);
        m_container->setActiveView(nullptr);
        return;
    }
    // Twice the layout gives the perspective view of each page: 0 for single, 2 for dual, 4 for
    // quad. This holds only with the view numbering of createPages.
    KZOpenGLWidget *view = m_container->widget(layout * 2);
    m_container->updateViews(0);
    m_container->onActiveChanged(view);
    m_pages->setCurrentIndex(layout);
}

double KZMainBox::splitterRatio(int index, bool quad) const
{
    return quad ? m_quadSplitter->ratio(index) : m_dualSplitter->ratio(index);
}

void KZMainBox::setSplitterRatio(int index, bool quad, double ratio)
{
    if (quad)
        m_quadSplitter->setRatio(index, ratio);
    else
        m_dualSplitter->setRatio(index, ratio);
}

// Appends to lists held by the settings, in a fixed order. It does not look for earlier entries,
// so a second call would list everything twice. It needs the actions of createMenus.
void KZMainBox::registerShortcuts()
{
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    settings->actionSources.append({m_headerBar, 1, tr("Center Window")});
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_cameraButton),
                                    static_cast<QAbstractButton *>(m_viewButton),
                                    static_cast<QAbstractButton *>(m_filterButton)})
        settings->shortcutButtons.append(button);
    for (QAction *action : qAsConst(m_filterActions))
        settings->commandActions.append(action);
    // Snap actions in the order Self, All, Vertex, Edge, Face, Merge, Stop, Modifier, Reset.
    static const char *const snapOrder[] = {"boxSnapSelf",  "boxSnapAll",  "boxSnapVertex",
                                            "boxSnapEdge",  "boxSnapFace", "boxSnapMerge",
                                            "boxSnapStop",  "boxSnapModifier", "boxSnapReset"};
    for (const char *name : snapOrder) {
        for (QAction *action : qAsConst(m_snapActions)) {
            if (action->objectName() == QLatin1String(name))
                settings->commandActions.append(action);
        }
    }
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_vertexButton),
                                    static_cast<QAbstractButton *>(m_edgeButton),
                                    static_cast<QAbstractButton *>(m_faceButton),
                                    static_cast<QAbstractButton *>(m_frontButton)})
        settings->shortcutButtons.append(button);
}

void KZMainBox::showToolIcon(const QImage &image)
{
    // Works on a copy, so the brightness change for light palettes does not reach the caller's
    // image.
    QImage icon = image;
    if (!isDarkPalette())
        adjustImageBrightness(&icon, 120);
    m_toolIcon->showImage(icon);
}

// Stopping the animation first lets a new caption start again at full opacity, even while the last
// one is still fading. The label is not hidden afterwards; it merely ends fully transparent.
void KZMainBox::showToolCaption(const QString &text)
{
    m_captionAnimation->stop();
    m_toolCaption->setText(text);
    m_toolCaption->adjustSize();
    const int m = dpiScaled(12);
    // The header height is added because the label is a child of the widget that holds both header
    // and pages.
    m_toolCaption->move(m, m_headerBar->height() + m);
    m_toolCaption->show();
    m_toolCaption->raise();
    m_captionAnimation->start();
}

void KZMainBox::showMessage(const QString &) {}

// The counterpart of onViewOptionChanged: shows a view's options in the buttons. setChecked does
// not emit clicked, so nothing is written back to the views.
void KZMainBox::setViewOptionButtons(const KZViewOptions *options)
{
    if (!options)
        return;
    m_vertexButton->setChecked(options->showVertices);
    m_edgeButton->setChecked(options->showEdges);
    m_faceButton->setChecked(options->showFaces);
    m_frontButton->setChecked(options->frontMode);
    // One bit per button: vertices 1, edges 2, faces 4, front 8, so vertices and faces alone give
    // 5. onViewOptionChanged builds the same word, and the two must agree.
    m_boxFlags = (options->showVertices ? 1 : 0) | (options->showEdges ? 2 : 0) | (options->showFaces ? 4 : 0)
                 | (options->frontMode ? 8 : 0);
    m_boxIcon->setFlags(m_boxFlags);
    m_boxIcon->update();
}

void KZMainBox::releaseGL()
{
    if (m_container)
        m_container->releaseGL();
}

// Times 20 camera turns on view 0, whichever view is active. The camera's former position is lost,
// as it is reset first and left turned at the end.
void KZMainBox::runBenchmark()
{
    KZOpenGLWidget *view = m_container->widget(0);
    KZCameraNode *camera = view ? view->camera() : nullptr;
    if (!camera)
        return;
    camera->reset();
    QElapsedTimer timer;
    timer.start();
    qDebug("start Benchmark");
    for (int i = 0; i < 20; ++i) {
        camera->rotate(0.0f, 5.0f);
        view->redraw();
    }
    const qint64 elapsed = timer.elapsed();
    qDebug().noquote() << elapsed << "millisec";
    // 20 frames times 1000 ms: an elapsed time of 400 gives 50 fps.
    qDebug().noquote() << 20000.0f / float(elapsed) << "fps";
}

// Marks the project's meshes and the output meshes of its modifiers and primitives as changed. It
// draws nothing itself; the callers here follow it with repaintViews. Without a project only the
// renderer's last node is cleared.
void KZMainBox::markFullRedraw()
{
    if (KZRenderer *renderer = KZRenderer::instance())
        renderer->setLastCurrentNode(nullptr);
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    for (KZMeshNode *mesh : project->meshes())
        markMesh(mesh);
    for (KZModifierNode *modifier : project->modifiers())
        markMesh(modifier->outputMesh());
    for (KZPrimitiveNode *primitive : project->primitives())
        markMesh(primitive->outputMesh());
}

// --- Camera and option buttons ----------------------------------------------------------------

void KZMainBox::onCameraChanged()
{
    switchProjection();
}

// What is switched depends on the active view's camera: a perspective camera changes between
// perspective and orthographic, while Top, Front and Right turn to the opposite side.
void KZMainBox::switchProjection()
{
    KZOpenGLWidget *view = activeView();
    KZCameraNode *camera = view ? view->camera() : nullptr;
    if (!camera)
        return;
    switch (camera->viewType()) {
    case KZCameraNode::Perspective:
        camera->setOrtho(!camera->isOrtho());
        break;
    case KZCameraNode::Top:
    case KZCameraNode::Front:
    case KZCameraNode::Right:
        camera->setReverse(!camera->isReverse());
        break;
    default:
        return;  // the UV view has no other side
    }
    // The orbit is updated only after the flag has changed, and the view is given the camera again
    // before the repaint.
    camera->updateOrbit();
    camera->finishChange();
    view->setCamera(camera);
    repaintViews();
}

void KZMainBox::onCameraCentering() {}

// Reads all the option buttons instead of the one clicked, so the same slot serves each of them
// and the right-click handler as well.
void KZMainBox::onViewOptionChanged()
{
    markFullRedraw();
    KZViewOptions options;
    options.showVertices = m_vertexButton->isChecked();
    options.showEdges = m_edgeButton->isChecked();
    options.showFaces = m_faceButton->isChecked();
    options.frontMode = m_frontButton->isChecked();
    options.showGrid = true;
    m_boxFlags = (options.showVertices ? 1 : 0) | (options.showEdges ? 2 : 0) | (options.showFaces ? 4 : 0)
                 | (options.frontMode ? 8 : 0);
    m_boxIcon->setFlags(m_boxFlags);
    m_boxIcon->update();
    if (m_container)
        m_container->setViewOptions(options);
    repaintViews();
}

// A right click shows one element kind alone, and a second one brings all three back. With Vertex
// and Edge on, a right click on Vertex leaves only Vertex; the next finds both others off and
// turns all three on. The Front button is not touched.
void KZMainBox::onViewOptionChangedByRightClick(QAbstractButton *sender)
{
    QList<QAbstractButton *> others;
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_vertexButton),
                                    static_cast<QAbstractButton *>(m_edgeButton),
                                    static_cast<QAbstractButton *>(m_faceButton)}) {
        if (button != sender)
            others.append(button);
    }
    // A sender that is none of the three buttons leaves three others and is ignored.
    if (others.size() != 2)
        return;
    if (!others[0]->isChecked() && !others[1]->isChecked()) {
        sender->setChecked(true);
        others[0]->setChecked(true);
        others[1]->setChecked(true);
    } else {
        others[0]->setChecked(false);
        others[1]->setChecked(false);
        sender->setChecked(true);
    }
    // Called directly because setChecked does not emit clicked.
    onViewOptionChanged();
}

// --- View and Filter menus ----------------------------------------------------------------------

void KZMainBox::onTriggered(QAction *action)
{
    // indexOf gives -1 for an action that is no layout entry, which leads on to the other cases.
    const int layout = m_layoutActions.indexOf(action);
    if (layout >= 0) {
        setViewLayout(layout);
        // Qt has already toggled the clicked action, so choosing the current layout again would
        // uncheck it. The loop restores exactly one mark.
        for (int i = 0; i < m_layoutActions.size(); ++i)
            m_layoutActions[i]->setChecked(i == layout);
    } else if (action == m_showGridAction) {
        if (KZViewOptions *options = activeView() ? activeView()->viewOptions() : nullptr)
            options->showGrid = !options->showGrid;
    } else if (action == m_gridSettingAction) {
        runGridDialog();
    } else if (m_filterActions.contains(action)) {
        KZSolution *solution = KZSolution::instance();
        KZEnvironment *environment = solution ? solution->environment() : nullptr;
        if (environment) {
            const int flag = action->data().toInt();
            if (flag < 0) {
                // Everything but "Bone Polygon" back to its default.
                static const bool defaults[10] = {false, true, true, true, true, false, false, true, true, true};
                // The defaults are indexed by the value of the environment flag, not by the
                // position in kFilters, so reordering the menu does not affect them.
                for (int i = 0; i < 10; ++i)
                    environment->setFlag(KZEnvironment::Flag(i), defaults[i]);
            } else {
                const auto f = KZEnvironment::Flag(flag);
                environment->setFlag(f, !environment->flag(f));
                // The mark is taken from the stored flag rather than from Qt's own toggle, so the
                // two agree.
                action->setChecked(environment->flag(f));
            }
        }
    }
    // Runs after each action of both menus. For the grid dialog, this repaint is what gets the
    // grid marked dirty rebuilt.
    markFullRedraw();
    repaintViews();
}

// Works on the active view's grid alone and starts the dialog with its current values. Cancelling
// changes nothing.
void KZMainBox::runGridDialog()
{
    KZOpenGLWidget *view = activeView();
    if (!view || !view->grid() || !view->camera())
        return;
    const bool uv = view->camera()->viewType() == KZCameraNode::UV;
    kzgriddialog dialog(m_viewButton, uv);
    dialog.setGridRows(view->grid()->cells());
    dialog.setGridSpace(view->grid()->spacing());
    dialog.move(m_viewMenu->pos());
    if (KZDialogService::instance()->exec(dialog) == QDialog::Accepted)
        applyGridSetting(dialog.gridRows(), double(dialog.gridSpace()));
}

// The spacing is cut to a whole number: 25.9 becomes 25. A size below 1 becomes 0, which
// setSpacing refuses, so the old spacing stays while the line count is still applied. The grid is
// only marked dirty; the caller must ask for the repaint.
void KZMainBox::applyGridSetting(int lineCount, double cellSize)
{
    KZOpenGLWidget *view = activeView();
    KZGridNode *grid = view ? view->grid() : nullptr;
    if (!grid)
        return;
    grid->setCells(lineCount);
    grid->setSpacing(float(int(cellSize)));
    grid->setDirty(1);
}

void KZMainBox::onPreMenuWidget()
{
    for (int i = 0; i < m_layoutActions.size(); ++i)
        m_layoutActions[i]->setChecked(i == viewLayout());
    const KZViewOptions *options = activeView() ? activeView()->viewOptions() : nullptr;
    // Without an active view or its options, the entry is shown unchecked.
    m_showGridAction->setChecked(options && options->showGrid);
}

void KZMainBox::onPreMenuFilter()
{
    const KZSolution *solution = KZSolution::instance();
    const KZEnvironment *environment = solution ? solution->environment() : nullptr;
    if (!environment)
        return;
    for (QAction *action : qAsConst(m_filterActions)) {
        const int flag = action->data().toInt();
        // Skips the reset entry, which carries -1 and has no state to show.
        if (flag >= 0)
            action->setChecked(environment->flag(KZEnvironment::Flag(flag)));
    }
}

// --- Snap menu ----------------------------------------------------------------------------------

void KZMainBox::onPreMenuSnap()
{
    const KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const quint32 snap = solution->snapOptions();
    for (QAction *action : qAsConst(m_snapActions)) {
        const quint32 bit = action->data().toUInt();
        // Snap All is shown as the opposite of the SnapSelf bit instead of by its own bit, so
        // exactly one of the two entries is checked, whatever the word holds.
        if (bit == KZSolution::SnapAll)
            action->setChecked(!(snap & KZSolution::SnapSelf));
        else if (bit != 0)
            action->setChecked(snap & bit);
    }
}

void KZMainBox::onSnapOptionChanged() {}

// Self and All exclude each other: choosing one sets its bit and clears the other's, and choosing
// it again keeps it set. The remaining options flip independently. The marks are not corrected
// here, since onPreMenuSnap sets them when the menu next opens.
void KZMainBox::onSnapTriggered(QAction *action)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    quint32 snap = solution->snapOptions();
    const quint32 bit = action->data().toUInt();
    if (bit == 0)
        snap = kDefaultSnap;
    else if (bit == KZSolution::SnapSelf)
        snap = (snap | KZSolution::SnapSelf) & ~quint32(KZSolution::SnapAll);
    else if (bit == KZSolution::SnapAll)
        snap = (snap | KZSolution::SnapAll) & ~quint32(KZSolution::SnapSelf);
    else
        snap ^= bit;
    solution->setSnapOptions(snap);
}

// --- Tool icon ----------------------------------------------------------------------------------

void KZMainBox::onResizeEvent(QResizeEvent *event)
{
    const int m = dpiScaled(12);
    const int w = event->size().width();
    const int h = event->size().height();
    // The icon's top left lies (50 + 2m) above and left of the view area's lower right corner.
    // The frame is placed there itself, so its inner frame is not clipped away.
    const int header = m_headerBar->height();
    // The header height turns the y of the view area into that of the common parent. With a margin
    // of 12, a header of 30 and an area of 800 x 600, the frame goes to (726, 556).
    m_toolIcon->setGeometry(w - 100 / 2 - 2 * m, h + header - 100 / 2 - 2 * m, 100, 100);
    m_toolIcon->innerFrame()->move(0, 0);
}
