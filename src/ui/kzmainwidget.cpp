/*
 * Assembles the main window and carries events between its panels, the document and the 3D views.
 * The constructor depends on its order: solution, node tree, project, docks, bars, views, undo
 * stack, then actions and their connections. The destructor takes the scene and the document down
 * while the things they use still exist. Menu toggles find their docks and bars by object name. A
 * choice made in a panel arrives at onNodeChanged(), which passes it to the other panels and the
 * solution. Undo steps arrive at onUndoIndexChanged(), which refreshes the panels from the
 * document.
 */
#include "ui/kzmainwidget.h"

#include "ui_kzmainwidget.h"

#include "app/kzapplication.h"
#include "app/kzutility.h"
#include "commands/kzbonecomcontainer.h"
#include "commands/kzboneweightcomcontainer.h"
#include "commands/kzmorphcomcontainer.h"
#include "commands/kznodecomcontainer.h"
#include "commands/kznormalcomcontainer.h"
#include "commands/kzselcomcontainer.h"
#include "commands/kzuvcomcontainer.h"
#include "io/kzrecoverywriter.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpaste.h"
#include "mesh/kzmeshtopology.h"
#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodhairnode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "primitives/kzprim3dtextnode.h"
#include "render/kzgridnode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/tabletsupport.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "scene/kzblueprint.h"
#include "scene/kzcameranode.h"
#include "scene/kznode.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztilepanel.h"
#include "scene/kzvaluecontainers.h"
#include "script/addons/kzaddonengine.h"
#include "script/kzscript.h"
#include "tools/kztoolsel.h"
#include "tools/kztoolsrt.h"
#include "ui/kzattributewidget.h"
#include "ui/kzbonetreewidget.h"
#include "ui/kzanimationpanel.h"
#include "ui/kzbonewidget.h"
#include "ui/kzsetupwidget.h"
#include "ui/kzcoodinatewidget.h"
#include "ui/kzcustomtoolbar.h"
#include "ui/kzenvtoolbar.h"
#include "tools/kztool.h"
#include "tools/kztool3dpaint.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolbevel.h"
#include "tools/kztoolanimation.h"
#include "tools/kztoolbone.h"
#include "tools/kztoolboneweight.h"
#include "tools/kztoolcutter.h"
#include "tools/kztoolerase.h"
#include "tools/kztoolextrude.h"
#include "tools/kztoolmagnet.h"
#include "tools/kztoolmove.h"
#include "tools/kztoolpen.h"
#include "tools/kztoolpatch.h"
#include "tools/kztoolnormal.h"
#include "tools/kztooluv.h"
#include "tools/kztoolweight.h"
#include "tools/kztoolrotate.h"
#include "tools/kztoolscale.h"
#include "tools/kztooluniv.h"
#include "tools/kztoolwidget.h"
#include "tools/kzundotoolbar.h"
#include "ui/kzhistorywidget.h"
#include "ui/kznodewidget.h"
#include "ui/kzoutputwidget.h"
#include "ui/kzcodeeditorwidget.h"
#include "ui/kzpreferenceswidget.h"
#include "ui/kzshaderwidget.h"
#include "ui/kzschematicwidget.h"
#include "ui/kztexturewidget.h"
#include "ui/kztreewidget.h"
#include "undo/kzmeshedit.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzdockwidget.h"
#include "widgets/kzhelpwidget.h"
#include "widgets/kzimageutility.h"
#include "widgets/kzmessagelabel.h"
#include "widgets/material/qtmaterialdrawer.h"
#include "widgets/material/qtmaterialfilter.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QLayout>
#include <QScrollArea>
#include <QStyle>
#include <QSettings>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <QUndoView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// In milliseconds. It applies to texts on the status bar, not to snackbar notices.
const int statusMessageTimeout = 5000;

// The Widget-menu toggles and the object names of the docks they show and hide.
struct DockToggle
{
    const char *action;
    const char *dock;
};
// Both columns are looked up by name at run time, so they must match the object names letter for
// letter, spellings such as "actionShaderWidet" and "coodinateWidget" included. The compiler does
// not catch a mismatch.
const DockToggle dockToggles[] = {
    {"actionAttributeWidget", "attributeWidget"},   {"actionToolWidget", "toolWidget"},
    {"actionOutputWidget", "outputWidget"},         {"actionCodeEditorWidget", "codeEditorWidget"},
    {"actionTextureWidget", "textureWidget"},       {"actionShaderWidet", "shaderWidget"},
    {"actionNodeWidget", "nodeWidget"},             {"actionSchematicWidget", "schematicWidget"},
    {"actionHistoryWidget", "historyWidget"},       {"actionCoodinateWidget", "coodinateWidget"},
    {"actionBoneWidget", "boneWidget"},             {"actionSetupWidget", "setupWidget"},
    {"actionAnimationWidget", "animationWidget"},
};

} // namespace

// The library is static: its resources are registered by hand (registering twice is harmless).
namespace {

// The width a dock needs to show the whole width of its scroll area's contents (a column of
// widgets), with room for the vertical scroll bar; 0 for a dock without one. Measured from the
// column's widgets: before the window is first shown, its layout counts them as hidden.
int panelWidth(const QDockWidget *dock)
{
    const auto *scroll = dock->findChild<QScrollArea *>();
    const QWidget *content = scroll ? scroll->widget() : nullptr;
    if (!content)
        return 0;
    // Polishing applies style and font first; otherwise the size hints could be those of an
    // unstyled widget.
    content->ensurePolished();
    int width = 0;
    // Only direct children count: the page is a column, so its widest member sets the width.
    for (const QWidget *child : content->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        width = std::max(width, child->minimumSizeHint().width());
    const QMargins margins = content->layout() ? content->layout()->contentsMargins() : QMargins();
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    // For example, a widest child of 180 with margins of 9 on each side, a 16 pixel scroll bar and
    // a frame of 1 gives 180 + 18 + 16 + 2 + 4 = 220.
    return width + margins.left() + margins.right() + bar + 2 * scroll->frameWidth() + 4;
}

// How much taller the dock's scrolled page is than the room it has; negative: room to spare.
int panelShortfall(const QDockWidget *dock)
{
    const auto *scroll = dock->findChild<QScrollArea *>();
    const QWidget *content = scroll ? scroll->widget() : nullptr;
    if (!content)
        return 0;
    // A page that needs 500 in a viewport of 420 gives 80; one that needs 300 gives -120.
    return content->minimumSizeHint().height() - scroll->viewport()->height();
}

// The preferences dialog of a main window; its custom-panel captions go to the window.
KZPreferencesEditor *createPreferencesDialog(QWidget *mainWindow)
{
    auto *dialog = new kzpreferenceswidget(mainWindow);
    // Any widget can be the dialog's parent, but the panel captions are connected only when it is
    // this window class.
    if (auto *window = qobject_cast<kzmainwidget *>(mainWindow)) {
        QObject::connect(dialog, &kzpreferenceswidget::panelNameChanged, window,
                         &kzmainwidget::onPanelNameChanged);
    }
    return dialog;
}

} // namespace

kzmainwidget::kzmainwidget(QStyle *style, QWidget *parent)
    : QMainWindow(parent)
    , m_form(new Ui::KZMainWidgetClass)
    , m_style(style)
{
    initImageResources();
    setAttribute(Qt::WA_AcceptTouchEvents);
    hide();

    m_form->setupUi(this);
    // Pen pressure for the views (pen mode 1); installed once the window is built.
    m_tablet = new TabletSupport(this, this);

    // The settings make the preferences dialog through this window's factory.
    KZSettings::setPreferencesFactory(&createPreferencesDialog);
    // A group tag's double-click shows and hides nodes with the undoable visibility edit.
    KZTagGroup::setVisibilityEdit(&setNodeVisible);
    // A topology OpenSubdiv refuses is shown in a critical message box over this window.
    KZModSdvNode::setRefusalReporter([this](const QString &text) { showErrorMessage(text); });
    // The document comes first: everything created below may reach it.
    new KZSolution(this);
    // The nodes that the project creates connect to the node tree, so the tree comes first; the
    // node panel takes it over.
    m_nodeTree = new KZTreeWidget(this);
    // Hidden, because a child without a layout would otherwise appear in the window's corner until
    // the node panel takes it.
    m_nodeTree->hide();
    m_project = std::make_unique<KZProject>();

    // The docks come before the bars: createBars() hands the tool panel to the tool bar and
    // connects the coordinate panel to it.
    createDocks();
    createBars();

    KZSettings *settings = KZSettings::instance();
    resize(dpiScaled(1280), dpiScaled(680));
    if (settings && !settings->animateGui) {
        setDockOptions(dockOptions() & ~QMainWindow::AnimatedDocks);
        setAnimated(false);
    }

    // The view box with the views. Its widget belongs to this window from the start: a view moved
    // into another window would lose its OpenGL context.
    auto *boxLayout = new QVBoxLayout(m_form->centralWidget);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    m_mainBox = new QWidget(m_form->centralWidget);
    m_mainBox->setObjectName(QStringLiteral("mainBox"));
    boxLayout->addWidget(m_mainBox);
    m_viewBox = new KZMainBox(m_mainBox);
    // Each view listens to the tool bar itself, so createBars() must have run by now.
    for (KZOpenGLWidget *view : m_viewBox->container()->views())
    {
        connect(view, &KZOpenGLWidget::cameraBoxClicked, this, &kzmainwidget::onCameraBoxClicked);
        connect(m_toolBar, &KZToolBar::commandChanged, view, &KZOpenGLWidget::onCommandChanged);
    }

    // QUndoStack accepts a new limit only while it is empty, so it is set right after creation. To
    // Qt, 0 means no limit, and a negative setting is raised to 0.
    m_undoStack = new QUndoStack(this);
    if (settings)
        m_undoStack->setUndoLimit(qMax(0, settings->undoCount));
    m_undoView = new QUndoView(m_undoStack);
    m_historyWidget->setUndoView(m_undoView);

    // From here on the actions are gathered and wired. setupActions() needs the undo stack, and
    // connectForm() needs the panels, the view box and the stack, so these calls cannot move
    // further up.
    registerMenuActions();
    m_nodeWidget->registerActions();
    m_textureWidget->registerActions();
    m_shaderWidget->registerActions();
    m_boneWidget->registerActions();
    setupActions();
    setupToolBars();
    connectForm();
    setupFileActions();
    setupFormatActions();
    // Installed on the application, so this window's event filter also sees events meant for other
    // objects.
    qApp->installEventFilter(this);

    setContextMenuPolicy(Qt::NoContextMenu);
    for (int i = 1; i <= 4; ++i)
        customPanel(i)->hide();
    setFocus();
    // Keyboard focus moves only on clicks.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    // Widgets that refuse focus keep refusing it. Only widgets that exist now are covered; the
    // overlays made below are not.
    for (QWidget *widget : widgets) {
        if (widget->focusPolicy() != Qt::NoFocus)
            widget->setFocusPolicy(Qt::ClickFocus);
    }

    // The environment editor's light and outline reach the solution from the start; later the
    // editor follows the solution's (an opened file's).
    m_toolWidget->applyEnvironment();
    connect(KZSolution::instance(), &KZSolution::lightChanged, m_toolWidget, &kztoolwidget::showSolutionLight);
    KZSolution::instance()->initLightFromPanel();

    createOverlays();
    resize(dpiScaled(1280), dpiScaled(680));
    m_viewBox->registerShortcuts();
    // The help widget needs the settings' folder, so without settings it is not created.
    if (settings)
        m_helpWidget = new KZHelpWidget(settings->folder(), this);
    // The add-on entries join the registered actions before their shortcuts are read.
    loadAddonPackages(m_form->menuAddon);
    loadShortcuts();
    restoreLayout();
    m_tablet->install();
}

kzmainwidget::~kzmainwidget()
{
    // Not closed in order (an orderly close has let the copy go already): the recovery copy stays
    // as it is while the document is torn down, for the next start to offer.
    delete m_recoveryWriter;
    m_recoveryWriter = nullptr;
    unloadAddonPackages();
    // The reporter's lambda holds this window's pointer; left in place, a later refusal would call
    // into a destroyed window.
    KZModSdvNode::setRefusalReporter(nullptr);
    // Skeletons made after this window get plain trees.
    KZBoneContainer::setBoneTreeFactory(nullptr);
    for (int i = 1; i <= 4; ++i)
        customPanel(i)->hide();
    m_setupWidget->hide();
    // The window is going: no undo-index handling (title, waiting auto-save) runs any more.
    disconnect(m_undoStack, nullptr, this, nullptr);
    // The scene goes next: it clears the undo history and deletes its nodes while the document
    // and the node tree still exist.
    m_project.reset();
    // Commands die while the document still exists, so that what they own is released in order;
    // then the document goes. The settings live on until after the event loop.
    if (KZSolution *solution = KZSolution::instance()) {
        // Only a document that belongs to this window is deleted; one that has another main window
        // stays.
        if (solution->mainWidget() == this) {
            solution->clearUndoStack();
            delete solution;
        }
    }
    // The renderer, like the settings, lives until after the event loop (destroySingletons).
}

// For the end of the program. The window's undo connection is cut first, so that taking the
// project down does not call back into the panels, and the project goes while its document still
// exists. Deleting null is harmless, so singletons that are already gone need no check. The
// settings are deleted last.
void kzmainwidget::destroySingletons()
{
    // The project belongs to the main window of its document.
    if (KZSolution *solution = KZSolution::instance()) {
        if (kzmainwidget *window = solution->mainWidget()) {
            window->disconnect(window->m_undoStack, nullptr, window, nullptr);
            window->m_project.reset();
        }
    }
    delete KZSolution::instance();
    delete KZRenderer::instance();
    delete KZSettings::instance();
}

// Panels are numbered from 1 to 4 and any other index gives null. The loops in this class stay
// within that range and use the result unchecked.
KZCustomToolbar *kzmainwidget::customPanel(int index) const
{
    switch (index) {
    case 1:
        return m_form->customPanel1;
    case 2:
        return m_form->customPanel2;
    case 3:
        return m_form->customPanel3;
    case 4:
        return m_form->customPanel4;
    default:
        return nullptr;
    }
}

// --- Construction --------------------------------------------------------------------------------

KZDockWidget *kzmainwidget::addDock(KZDockWidget *dock, Qt::DockWidgetArea area, bool floating,
                                    const QRect &geometry, bool shown)
{
    // A dock that will float is still added to an area first, which makes it part of the window's
    // dock layout.
    addDockWidget(area, dock);
    m_docks.append(dock);
    if (floating) {
        dock->setFloating(true);
        // A null rectangle means that the dock keeps the place Qt gives it. Otherwise position and
        // size are scaled for the screen.
        if (!geometry.isNull())
            dock->setGeometry(dpiScaled(geometry.x()), dpiScaled(geometry.y()), dpiScaled(geometry.width()),
                              dpiScaled(geometry.height()));
    }
    // Hidden only after it has been placed, so it opens at that spot when first shown.
    if (!shown)
        dock->hide();
    return dock;
}

// Creates the panels and gives them their starting places. Some need others made earlier: the
// attribute panel is handed the coordinate panel, and the tile panels get the texture and shader
// panels as soon as those exist.
void kzmainwidget::createDocks()
{
    const double scale = KZSettings::instance() ? KZSettings::instance()->uiScale : 1.0;
    // Widths follow the interface scale: at 1.5 they become 330 and 270. Without settings the
    // scale is 1.
    const int w220 = static_cast<int>(220 * scale);
    const int w180 = static_cast<int>(180 * scale);

    m_outputWidget = new kzoutputwidget(this);
    addDock(m_outputWidget, Qt::RightDockWidgetArea, true, QRect(0, 120, 260, 300), false);
    m_codeEditorWidget = addDock(new kzcodeeditorwidget(this), Qt::RightDockWidgetArea, true, QRect(), false);
    auto *schematic = new kzschematicwidget(this);
    m_schematicWidget = addDock(schematic, Qt::RightDockWidgetArea, true, QRect(), false);
    connect(schematic, &kzschematicwidget::onNodeChanged, this, &kzmainwidget::onNodeChanged);
    // Takes over the tree that the constructor made before the project.
    m_nodeWidget = new kznodewidget(m_nodeTree, this);
    addDock(m_nodeWidget, Qt::LeftDockWidgetArea, false, QRect(), true);
    m_nodeWidget->setMinimumWidth(w180);
    m_historyWidget = new kzhistorywidget(this);
    addDock(m_historyWidget, Qt::RightDockWidgetArea, true, QRect(0, 400, 260, 260), false);
    m_boneWidget = new kzbonewidget(this);
    addDock(m_boneWidget, Qt::LeftDockWidgetArea, true, QRect(0, 320, 260, 260), false);
    // Every skeleton made from now on gets its bone tree on this panel.
    KZBoneContainer::setBoneTreeFactory([dock = QPointer<kzbonewidget>(m_boneWidget)](KZBoneContainer *container) {
        // dock is a guarded pointer. Once the panel is destroyed it reads as null; the tree is
        // then created without a parent and only returned.
        auto *tree = new KZBoneTreeWidget(dock);
        tree->setContainer(container);
        if (dock)
            dock->addBoneTree(tree);
        return static_cast<QTreeWidget *>(tree);
    });
    m_toolWidget = new kztoolwidget(this);
    addDock(m_toolWidget, Qt::RightDockWidgetArea, false, QRect(), true);
    m_textureWidget = new kztexturewidget(this);
    addDock(m_textureWidget, Qt::LeftDockWidgetArea, false, QRect(), true);
    KZTilePanel::setTexturePanel(m_textureWidget);
    connect(m_textureWidget, &kztexturewidget::onNodeChanged, this, &kzmainwidget::onNodeChanged);
    m_shaderWidget = new kzshaderwidget(this);
    addDock(m_shaderWidget, Qt::LeftDockWidgetArea, false, QRect(), true);
    KZTilePanel::setShaderPanel(m_shaderWidget);
    connect(m_shaderWidget, &kzshaderwidget::onNodeChanged, this, &kzmainwidget::onNodeChanged);
    // An explicit minimum replaces the larger one from the size hint, so the layout may squeeze
    // this panel.
    m_shaderWidget->setMinimumHeight(1);
    m_coodinateWidget = new kzcoodinatewidget(this);
    addDock(m_coodinateWidget, Qt::LeftDockWidgetArea, false, QRect(), false);
    m_attributeWidget = new kzattributewidget(this);
    m_attributeWidget->setCoordinateWidget(m_coodinateWidget);
    addDock(m_attributeWidget, Qt::RightDockWidgetArea, false, QRect(), true);
    m_attributeWidget->setMinimumWidth(w180);
    m_animationWidget = addDock(new kzanimationwidget(this), Qt::LeftDockWidgetArea, true, QRect(0, 620, 260, 260),
                                false);
    // The model-information panel has a locked title bar and docks nowhere.
    m_setupWidget = new kzsetupwidget(this);
    addDock(m_setupWidget, Qt::RightDockWidgetArea, true, QRect(620, 620, 420, 300), false);
    m_setupWidget->setAllowedAreas(Qt::NoDockWidgetArea);

    // The shader panel shares the texture panel's place as a second tab.
    tabifyDockWidget(m_textureWidget, m_shaderWidget);
    resizeDocks({m_nodeWidget, m_shaderWidget}, {w220, w220}, Qt::Horizontal);
    resizeDocks({m_coodinateWidget}, {100}, Qt::Vertical);
    // The right-hand panels are wide enough for their widest page, so that nothing scrolls
    // sideways, and the attributes take the larger share of the height: their pages are longer.
    const int right = std::max({w220, panelWidth(m_attributeWidget), panelWidth(m_toolWidget)});
    resizeDocks({m_attributeWidget, m_toolWidget}, {right, right}, Qt::Horizontal);
    // Only the ratio of 2 to 3 matters here; Qt scales the numbers to the height the column really
    // has.
    resizeDocks({m_toolWidget, m_attributeWidget}, {2, 3}, Qt::Vertical);
    // Checked once the new page is laid out.
    for (QStackedWidget *pages : {m_toolWidget->stackedWidget(), m_attributeWidget->stackedWidget()})
        connect(pages, &QStackedWidget::currentChanged, this,
                [this] { QTimer::singleShot(0, this, &kzmainwidget::giveRightPanelsTheirRoom); });
}

// Shares out the height of the right-hand column after a page change. It acts only when both
// panels are visible, docked in the same area and stacked: the same x with a different y.
// Floating, side by side or tabbed panels are left as they are.
void kzmainwidget::giveRightPanelsTheirRoom()
{
    QDockWidget *tool = m_toolWidget;
    QDockWidget *attributes = m_attributeWidget;
    if (!tool->isVisible() || !attributes->isVisible() || tool->isFloating() || attributes->isFloating()
        || dockWidgetArea(tool) != dockWidgetArea(attributes) || tool->x() != attributes->x()
        || tool->y() == attributes->y())
        return;
    const int toolShort = panelShortfall(tool);
    const int attributesShort = panelShortfall(attributes);
    int toTool = 0;  // height that goes from the attributes to the tool options
    if (toolShort > 0) {
        // The page of the tool in use comes whole first: the attributes give their room to spare,
        // and beyond it down to two fifths of the column, below which they scroll.
        const int column = tool->height() + attributes->height();
        // Example: the tool has 400 and lacks 300, the attributes have 600 with 150 to spare. The
        // column is 1000, the floor is min(450, 400) = 400, and 200 moves over, leaving 600 and
        // 400. With 300 to spare the floor would be 300, below two fifths, because a page that
        // still fits loses nothing.
        const int floor = std::min(attributes->height() + attributesShort, column * 2 / 5);
        toTool = std::min(toolShort, std::max(0, attributes->height() - floor));
    } else if (attributesShort > 0 && toolShort < 0)
        toTool = -std::min(attributesShort, -toolShort);
    // A negative amount moves height the other way. If the attributes lack 100 and the tool has 40
    // to spare, it is -40, so the tool gives up only what its page does not need. At zero the
    // present sizes stay untouched.
    if (toTool != 0)
        resizeDocks({tool, attributes}, {tool->height() + toTool, attributes->height() - toTool}, Qt::Vertical);
}

// Creates the bars and their connections only; setupToolBars() places them in the window later.
// Needs the tool and coordinate panels from createDocks().
void kzmainwidget::createBars()
{
    // The tool framework, the environment tool bar and the animation panel fill these later.
    m_toolBar = new KZToolBar(this);
    m_toolBar->setToolPanel(m_toolWidget);
    // Every chosen tool reaches the coordinate panel.
    connect(m_toolBar, &KZToolBar::commandChanged, m_coodinateWidget, &kzcoodinatewidget::setCurrentTool);
    m_envToolBar = new KZEnvToolBar(this);
    m_envToolBar->setWindowTitle(tr("Operation Panel"));
    m_envToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_undoToolBar = new KZUndoToolBar(this);
    m_undoToolBar->setWindowTitle(tr("Undo Panel"));
    // The solution reports frames as an unsigned number. It is cut to INT_MAX before the
    // conversion below, so 3000000000 arrives as 2147483647 and not as a negative count.
    m_animationPanel = new kzanimationpanel(this);
    // A loaded motion or document sets the bar's last frame.
    if (KZSolution *solution = KZSolution::instance())
        connect(solution, &KZSolution::maxFrameChanged, m_animationPanel,
                [bar = m_animationPanel](quint32 frames) { bar->setMaxFrame(int(qMin<quint32>(frames, INT_MAX))); });
    if (KZSolution *solution = KZSolution::instance())
        connect(solution, &KZSolution::documentOpened, this, &kzmainwidget::showAnimationBarForKeys);

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("statusBar"));
    // Permanent labels of the status line; nothing writes into them.
    auto *first = new KZMessageLabel(bar);
    auto *second = new KZMessageLabel(bar);
    auto *third = new KZMessageLabel(bar);
    // Permanent widgets line up from left to right in the order they are added, so "first" ends up
    // at the right edge.
    bar->addPermanentWidget(third);
    bar->addPermanentWidget(second);
    bar->addPermanentWidget(first);
    setStatusBar(bar);
}

void kzmainwidget::createOverlays()
{
    // Until this exists, showStatusMessage() drops notices of level 4.
    m_snackbar = new QtMaterialSnackbar(m_form->centralWidget);

    m_drawer = new QtMaterialDrawer(this);
    m_drawer->setCloseOnOutsideClick(true);
    m_drawer->setOverlayMode(true);
    // Created without a parent, since the drawer receives the finished layout below.
    auto *layout = new QVBoxLayout;
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(12);
    for (const QString &text : {tr("Attribute"), tr("Nodes"), tr("Shader & Texture"), tr("Setup"), tr("Bones"),
                                tr("History")}) {
        auto *label = new QLabel(text);
        label->setMinimumHeight(30);
        label->setFont(font);
        layout->addWidget(label);
    }
    // The stretch takes the space left over and keeps the captions at the top.
    layout->addStretch(3);
    m_drawer->setDrawerLayout(layout);
    m_drawer->setContentsMargins(10, 0, 0, 0);
    m_drawer->hide();

    m_filter = new QtMaterialFilter(this);
    m_filter->setCloseOnOutsideClick(true);
    m_filter->setOverlayMode(true);
    m_filter->hide();
}

// Enters the menus and their actions into the settings' lists, under the caption given for each
// group. It runs before loadShortcuts(), which works on the registered actions.
void kzmainwidget::registerMenuActions()
{
    KZSettings *settings = KZSettings::instance();
    Ui::KZMainWidgetClass *f = m_form.get();
    // An empty action list registers just the menu; the Edit, Nodes, UV and similar menus get
    // their commands later from setupActions(). Reparenting happens even without settings. The
    // actions stay below the window in the object tree, so findChild() on the window still reaches
    // them.
    const auto group = [settings](const QString &caption, QMenu *menu, const QList<QAction *> &actions) {
        if (settings)
            settings->actionSources.append({menu, 0, caption});
        for (QAction *action : actions) {
            action->setParent(menu);
            if (settings)
                settings->commandActions.append(action);
        }
    };
    group(tr("Menu File"), f->menuFile, {f->actionNew, f->actionOpen, f->actionSave, f->actionSaveAs, f->actionQuit});
    group(tr("Export"), f->menuExport,
          {f->actionExportOBJ, f->actionExportMQO, f->actionExportSTL, f->actionExportPMX, f->actionExportFBX,
           f->actionExportDAE, f->actionExportDotX, f->actionExportKZMVer1});
    group(tr("Import"), f->menuImport,
          {f->actionImportKZM, f->actionImportOBJ, f->actionImportMQO, f->actionImportVPD, f->actionImportFBX});
    group(tr("Menu Edit"), f->menuEdit, {});
    group(tr("Menu Create"), f->menuCreate,
          {f->actionCreatePrimCube, f->actionCreatePrimSphere, f->actionCreatePrimCylinder, f->actionCreatePrimPlane,
           f->actionCreatePrimTorus, f->actionCreatePrim3DText, f->actionCreateSubdivisionNode,
           f->actionCreateSymmetryNode, f->actionCreateFFDNode, f->actionCreatePipeNode, f->actionCreateHairNode,
           f->actionCreateSolidifyNode, f->actionCreateClonerNode, f->actionCreateBoneDeformNode,
           f->actionCreaateAnchorNode, f->actionCreateMeshNode, f->actionCreateBoolNode, f->actionCreateIntNode,
           f->actionCreateFloatNode, f->actionCreateNullNode, f->actionCreateShaderNode,
           f->actionCreateRootBoneNode});
    // Reparented like the others, but not entered in the settings' list of commands.
    f->actionCreatePBRShaderNode->setParent(f->menuCreate);
    f->actionCreateMorphNode->setVisible(false);
    group(tr("Menu Selection"), f->menuSelection,
          {f->actionCopy, f->actionPaste, f->actionCut, f->actionInsertPaste, f->actionMirrorPaste,
           f->actionDeleteSelection});
    group(tr("Menu Nodes"), f->menuNodes, {});
    group(tr("Menu UV"), f->menuUV, {});
    group(tr("Menu Bone"), f->menuBone, {});
    group(tr("Menu BoneWeight"), f->menuBoneWeight, {});
    group(tr("Menu Morph"), f->menuMorph, {});
    group(tr("Menu Normal"), f->menuNormal, {});
    group(tr("Menu Add-on"), f->menuAddon, {f->actionRun});
    // Whatever is appended to this menu later stands below the separator, apart from the Run
    // entry.
    f->menuAddon->addSeparator();
    group(tr("Menu Widget"), f->menuWidget,
          {f->actionAttributeWidget, f->actionToolWidget, f->actionOutputWidget, f->actionCodeEditorWidget,
           f->actionTextureWidget, f->actionShaderWidet, f->actionNodeWidget, f->actionSchematicWidget,
           f->actionHistoryWidget, f->actionCoodinateWidget, f->actionNavigationWidget, f->actionBoneWidget,
           f->actionSetupWidget, f->actionStatusbar});
    group(tr("Menu Panel"), f->menuPanel,
          {f->actionUndoPanel, f->actionToolPanel, f->actionOperationPanel, f->actionCustomPanel1,
           f->actionCustomPanel2, f->actionCustomPanel3, f->actionCustomPanel4, f->actionShowPanel1,
           f->actionShowPanel2, f->actionShowPanel3, f->actionShowPanel4});
    group(tr("Menu View"), f->menuView,
          {f->actionSingleView, f->actionDualView, f->actionQuadView, f->actionCameraRight, f->actionCameraLeft,
           f->actionCameraTop, f->actionCameraBottom, f->actionCameraFront, f->actionCameraBack,
           f->actionCameraChange, f->actionCameraReset, f->actionCameraAutoOrtho, f->actionCameraCentering});
    group(tr("Menu Help"), f->menuHelp, {f->actionAbout, f->actionAboutQt, f->actionProject, f->actionPreferences});
    // These three also join the menu's children without becoming registered commands.
    for (QAction *action : {f->actionHelpIndex, f->actionDebug, f->actionBenchMark})
        action->setParent(f->menuHelp);

    // The stored names count from 0 and the panels from 1. value() returns an empty string for a
    // missing entry, which leads to the default caption.
    for (int i = 1; i <= 4; ++i)
        onPanelNameChanged(settings ? settings->customPanelNames.value(i - 1) : QString(), i);
}

// Needs the undo stack and the undo tool bar, which the constructor has made by now. The commands
// are created here rather than in the form.
void kzmainwidget::setupActions()
{
    KZSettings *settings = KZSettings::instance();
    // An action made by the stack enables itself and changes its text as the stack moves. Its
    // object name is set by hand, since it does not come from the form.
    m_undoAction = m_undoStack->createUndoAction(m_form->menuEdit, tr("Undo"));
    m_undoAction->setShortcuts(QKeySequence::Undo);
    m_undoAction->setObjectName(QStringLiteral("actionUndo"));
    m_undoAction->setIcon(KZUndoToolBar::tintedIcon(QStringLiteral(":/svg/Resources/undo.svg")));
    m_form->menuEdit->addAction(m_undoAction);
    m_redoAction = m_undoStack->createRedoAction(m_form->menuEdit, tr("Redo"));
    m_redoAction->setShortcuts(QKeySequence::Redo);
    m_redoAction->setObjectName(QStringLiteral("actionRedo"));
    m_redoAction->setIcon(KZUndoToolBar::tintedIcon(QStringLiteral(":/svg/Resources/redo.svg")));
    m_form->menuEdit->addAction(m_redoAction);
    if (settings) {
        settings->commandActions.append(m_undoAction);
        settings->commandActions.append(m_redoAction);
    }
    // The same action objects are in the menu and on the bar, so state, icon and shortcut cannot
    // drift apart.
    m_undoToolBar->addAction(m_undoAction);
    m_undoToolBar->addAction(m_redoAction);

    // The command families, each registering its commands with its menu, in the families' order
    // (Edit, Selection, Nodes, UV, Bone, BoneWeight, Morph, Normal) as they are built.
    auto *globalCommands = new KZComContainer(m_form->menuEdit);
    new KZSelComContainer(m_form->menuSelection);
    // Kept in a member because triggerCommand() looks node commands up in it by name.
    m_nodeCommands = new KZNodeComContainer(m_form->menuNodes);
    new KZUVComContainer(m_form->menuUV);
    new KZBoneComContainer(m_form->menuBone);
    new KZBoneWeightComContainer(m_form->menuBoneWeight);
    m_morphCommands = new KZMorphComContainer(m_form->menuMorph);
    new KZNormalComContainer(m_form->menuNormal);

    // The Edit menu's first command repeats the last one, also from the undo tool bar.
    m_doLastCommand = globalCommands->commands().value(0);
    // value(0) gives null when the family has no commands, and then the undo bar simply has no
    // repeat button.
    if (m_doLastCommand) {
        m_doLastCommand->setIcon(KZUndoToolBar::tintedIcon(QStringLiteral(":/svg/Resources/triangular42.svg")));
        m_undoToolBar->addAction(m_doLastCommand);
    }
}

void kzmainwidget::setupToolBars()
{
    KZSettings *settings = KZSettings::instance();
    // QMainWindow identifies a tool bar by its object name when it saves or restores its state, so
    // this name should stay stable.
    m_toolBar->setObjectName(QStringLiteral("maintoolBar"));
    m_toolBar->setWindowTitle(QCoreApplication::translate("KZMainWidgetClass", "maintoolBar"));
    if (settings) {
        // Tool bars are entered with type 1, where registerMenuActions() enters menus with 0.
        settings->actionSources.append({m_toolBar, 1, tr("Tool Panel")});
        settings->actionSources.append({m_envToolBar, 1, tr("Operation Panel")});
    }
    const int iconSize = dpiScaled(settings ? settings->iconSize : 18);
    for (QToolBar *bar : {static_cast<QToolBar *>(m_toolBar), static_cast<QToolBar *>(m_undoToolBar), static_cast<QToolBar *>(m_envToolBar)})
        bar->setIconSize(QSize(iconSize, iconSize));
    // The animation bar keeps its own fixed icon size and ignores the icon setting.
    m_animationPanel->setIconSize(QSize(dpiScaled(14), dpiScaled(14)));

    addToolBar(m_undoToolBar);
    addToolBar(m_envToolBar);
    addToolBar(m_toolBar);
    addToolBar(Qt::BottomToolBarArea, m_animationPanel);
    // Starts hidden. Opening a document that has bone keys shows it, as does its menu entry.
    m_animationPanel->hide();
    createTools();
}

// Wires the form's actions to their slots. Runs once the panels, the view box and the undo stack
// exist, since the connections name them directly.
void kzmainwidget::connectForm()
{
    Ui::KZMainWidgetClass *f = m_form.get();
    connect(f->actionQuit, &QAction::triggered, this, &QWidget::close);
    connectCreateActions();
    connect(f->actionBenchMark, &QAction::triggered, m_viewBox, &KZMainBox::runBenchmark);
    connect(f->actionDeleteSelection, &QAction::triggered, this, &kzmainwidget::onMenuSelectionDelete);
    connect(f->actionCopy, &QAction::triggered, this, &kzmainwidget::onMenuCopy);
    connect(f->actionCut, &QAction::triggered, this, &kzmainwidget::onMenuCut);
    connect(f->actionPaste, &QAction::triggered, this, &kzmainwidget::onMenuPaste);
    connect(f->actionMirrorPaste, &QAction::triggered, this, &kzmainwidget::onMenuMirrorPaste);
    connect(f->actionInsertPaste, &QAction::triggered, this, &kzmainwidget::onMenuInsertPaste);
    // Connected to triggered(), which setChecked() does not emit. That lets onPreMenuWidget()
    // correct the check marks without showing or hiding anything.
    for (const DockToggle &toggle : dockToggles) {
        QAction *action = findChild<QAction *>(QLatin1String(toggle.action));
        connect(action, &QAction::triggered, this, [this, action] { onToggleDockWidgets(action); });
    }
    connect(f->actionStatusbar, &QAction::triggered, this, [this, f] { onToggleDockWidgets(f->actionStatusbar); });
    for (QAction *action : {f->actionUndoPanel, f->actionOperationPanel, f->actionToolPanel, f->actionAnimationPanel,
                            f->actionCustomPanel1, f->actionCustomPanel2, f->actionCustomPanel3, f->actionCustomPanel4})
        connect(action, &QAction::triggered, this, [this, action] { onToobarVisibleChanged(action); });

    // Panels can be closed without their menu entry, so the check marks are worked out afresh each
    // time one of these menus opens.
    for (QMenu *menu : {f->menuWidget, f->menuView, f->menuEdit})
        connect(menu, &QMenu::aboutToShow, this, &kzmainwidget::onPreMenuWidget);
    connect(f->menuPanel, &QMenu::aboutToShow, this, &kzmainwidget::onPreMenuToolBar);
    connect(m_undoStack, &QUndoStack::indexChanged, this, &kzmainwidget::onUndoIndexChanged);
    connect(m_nodeWidget, &kznodewidget::onNodeChanged, this, &kzmainwidget::onNodeChanged);
    connect(f->actionZen, &QAction::triggered, this, &kzmainwidget::onMenuZen);
    connect(f->actionAbout, &QAction::triggered, this, &kzmainwidget::onMenuAbout);
    connect(f->actionAboutQt, &QAction::triggered, this, &kzmainwidget::onMenuAboutQt);
    connect(f->actionHelpIndex, &QAction::triggered, this, &kzmainwidget::onMenuHelpIndex);
    connect(f->actionProject, &QAction::triggered, this, &kzmainwidget::onMenuProject);
    connect(f->actionPreferences, &QAction::triggered, this, &kzmainwidget::onMenuPreferences);
    connect(f->actionDebug, &QAction::triggered, this, &kzmainwidget::onMenuDebug);
    connect(f->actionAddonList, &QAction::triggered, this, &kzmainwidget::onMenuAddonList);
    if (auto *codeEditor = qobject_cast<kzcodeeditorwidget *>(m_codeEditorWidget)) {
        // Run runs the code editor's script; during the run it reads "Stop" and its shortcut stops it.
        connect(f->actionRun, &QAction::triggered, codeEditor, &kzcodeeditorwidget::onMenuRun);
        // The normal caption is stored before any run, so it can be put back when the script ends.
        const QString runText = f->actionRun->text();
        connect(codeEditor, &kzcodeeditorwidget::runningChanged, f->actionRun, [action = f->actionRun, runText](bool running) {
            action->setText(running ? QCoreApplication::translate("DockWidget", "Stop") : runText);
        });
        KZScript::addStopControl(f->actionRun);
    }
    connect(f->actionCheckUpdate, &QAction::triggered, this, &kzmainwidget::onMenuCheckUpdate);
    const QAction *const showPanels[] = {f->actionShowPanel1, f->actionShowPanel2, f->actionShowPanel3,
                                         f->actionShowPanel4};
    // The array counts from 0 and the panels from 1, hence i + 1. The index is captured by value,
    // as the loop variable is gone when the action fires.
    for (int i = 0; i < 4; ++i)
        connect(showPanels[i], &QAction::triggered, this, [this, i] { onMenuShowPanel(i + 1); });
    connect(f->actionSingleView, &QAction::triggered, this, &kzmainwidget::onMenuSingleView);
    connect(f->actionDualView, &QAction::triggered, this, &kzmainwidget::onMenuDualView);
    connect(f->actionQuadView, &QAction::triggered, this, &kzmainwidget::onMenuQuadView);
    connect(f->actionCameraRight, &QAction::triggered, this, &kzmainwidget::onMenuCameraRight);
    connect(f->actionCameraLeft, &QAction::triggered, this, &kzmainwidget::onMenuCameraLeft);
    connect(f->actionCameraTop, &QAction::triggered, this, &kzmainwidget::onMenuCameraTop);
    connect(f->actionCameraBottom, &QAction::triggered, this, &kzmainwidget::onMenuCameraBottom);
    connect(f->actionCameraFront, &QAction::triggered, this, &kzmainwidget::onMenuCameraFront);
    connect(f->actionCameraBack, &QAction::triggered, this, &kzmainwidget::onMenuCameraBack);
    connect(f->actionCameraCentering, &QAction::triggered, this, &kzmainwidget::onMenuCameraCentering);
    connect(f->actionCameraChange, &QAction::triggered, this, &kzmainwidget::onMenuCameraOrtho);
    connect(f->actionCameraAutoOrtho, &QAction::triggered, this, &kzmainwidget::onMenuCameraAutoOrtho);
    connect(f->actionCameraReset, &QAction::triggered, this, &kzmainwidget::onMenuCameraReset);
    disableUnbuiltActions();
}

void kzmainwidget::disableUnbuiltActions()
{
    // The menu actions the program leaves out on purpose: the form hides them (the morph node's
    // entry is hidden at start-up) and they are disabled here as well, so that neither a shortcut
    // nor a script's trigger reaches an action that does nothing.
    static const char *const unbuilt[] = {
        // File
        "actionExportGLTF", "actionExportVRM",
        // Create
        "actionCreatePrimSVG",
        "actionCreateMorphNode",
        "actionCreateScluptMeshNode",
        "actionCreatePTextureNode", "actionCreatePBRShaderNode", "actionCreateEmbeddedTextureNode",
        "actionCreateXToonShaderNode", "actionCreateProcedualTextureNode", "actionCreateCameraNode",
        // Widget: the navigation view
        "actionNavigationWidget",
    };
    for (const char *name : unbuilt) {
        // A name that matches no action is passed over.
        if (QAction *action = findChild<QAction *>(QLatin1String(name)))
            action->setEnabled(false);
    }
}

void kzmainwidget::onMenuCopy()
{
    copySelectionToClipboard();
}

// The three paste entries share one function and differ in its two flags: plain paste sets the
// first, mirror paste the second, insert paste neither.
void kzmainwidget::onMenuPaste()
{
    pasteFromClipboard(true, false);
}

void kzmainwidget::onMenuCut()
{
    cutSelectionToClipboard();
}

void kzmainwidget::onMenuInsertPaste()
{
    pasteFromClipboard(false, false);
}

void kzmainwidget::onMenuMirrorPaste()
{
    pasteFromClipboard(false, true);
}

void kzmainwidget::onMenuSelectionDelete()
{
    // The flags are combined, so one call covers vertices, edges and faces.
    deleteSelection(DeleteVertices | DeleteEdges | DeleteFaces);
}

void kzmainwidget::onMenuAboutQt()
{
    QApplication::aboutQt();
}

// The three layout entries are kept exclusive by hand: each handler unchecks the other two. The
// layout numbers 0, 1 and 2 are also the array positions that onPreMenuWidget() compares with.
void kzmainwidget::onMenuSingleView()
{
    m_viewBox->setViewLayout(0);
    m_form->actionDualView->setChecked(false);
    m_form->actionQuadView->setChecked(false);
}

void kzmainwidget::onMenuDualView()
{
    m_viewBox->setViewLayout(1);
    m_form->actionSingleView->setChecked(false);
    m_form->actionQuadView->setChecked(false);
}

void kzmainwidget::onMenuQuadView()
{
    m_viewBox->setViewLayout(2);
    m_form->actionSingleView->setChecked(false);
    m_form->actionDualView->setChecked(false);
}

// --- Menus ---------------------------------------------------------------------------------------

QWidget *kzmainwidget::widgetOfToggle(const QString &actionName) const
{
    // The status bar is no dock and is not in the table, so it is tested first.
    if (actionName == QLatin1String("actionStatusbar"))
        return statusBar();
    // Only direct children of the window are searched. A floating dock still qualifies, because
    // floating does not change its parent.
    for (const DockToggle &toggle : dockToggles) {
        if (actionName == QLatin1String(toggle.action))
            return findChild<KZDockWidget *>(QLatin1String(toggle.dock), Qt::FindDirectChildrenOnly);
    }
    // Null means that the name belongs to no toggle. onPreMenuWidget() relies on this, as it asks
    // for every entry of the menu, separators included.
    return nullptr;
}

// The counterpart of widgetOfToggle() for tool bars, with null for unknown names as well.
QToolBar *kzmainwidget::toolBarOfToggle(const QString &actionName) const
{
    if (actionName == QLatin1String("actionUndoPanel"))
        return m_undoToolBar;
    if (actionName == QLatin1String("actionToolPanel"))
        return m_toolBar;
    if (actionName == QLatin1String("actionOperationPanel"))
        return m_envToolBar;
    if (actionName == QLatin1String("actionAnimationPanel"))
        return m_animationPanel;
    for (int i = 1; i <= 4; ++i) {
        // For i = 2 this compares with "actionCustomPanel2" and returns the second panel.
        if (actionName == QStringLiteral("actionCustomPanel%1").arg(i))
            return customPanel(i);
    }
    return nullptr;
}

// Sets the check marks from what is really on screen. It serves the Widget, View and Edit menus
// alike and also runs from createToolGizmos(), so it must not depend on which menu is opening.
void kzmainwidget::onPreMenuWidget()
{
    const QList<QAction *> actions = m_form->menuWidget->actions();
    for (QAction *action : actions) {
        if (QWidget *widget = widgetOfToggle(action->objectName()))
            action->setChecked(widget->isVisible());
    }
    QAction *const layouts[] = {m_form->actionSingleView, m_form->actionDualView, m_form->actionQuadView};
    // Exactly the entry whose position equals the current layout gets checked; without a view box
    // none does.
    for (int i = 0; i < 3; ++i)
        layouts[i]->setChecked(m_viewBox && m_viewBox->viewLayout() == i);
    if (const KZSettings *settings = KZSettings::instance())
        m_form->actionCameraAutoOrtho->setChecked(settings->autoOrtho);
}

void kzmainwidget::onPreMenuToolBar()
{
    const QList<QAction *> actions = m_form->menuPanel->actions();
    for (QAction *action : actions) {
        if (QToolBar *bar = toolBarOfToggle(action->objectName()))
            action->setChecked(bar->isVisible());
    }
    // Set directly, so it is right whether or not the loop above met this action in the menu.
    m_form->actionAnimationPanel->setChecked(m_animationPanel->isVisible());
}

// Qt has already flipped the check mark when triggered() arrives, so isChecked() is the state the
// user wants.
void kzmainwidget::onToggleDockWidgets(QAction *action)
{
    if (!action)
        return;
    QWidget *widget = widgetOfToggle(action->objectName());
    if (!widget)
        return;
    widget->setVisible(action->isChecked());
    // A dock behind another tab comes to the front.
    if (action->isChecked() && widget != statusBar())
        widget->raise();
}

// Shows the animation bar as soon as one live skeleton has a track with a key, and stops looking
// there. It never hides the bar, so a document without keys leaves it as it is.
void kzmainwidget::showAnimationBarForKeys()
{
    const KZProject *project = KZProject::instance();
    if (!project || !m_animationPanel)
        return;
    for (KZCtrlNode *node : project->ctrlNodes()) {
        const auto *skeleton = qobject_cast<KZBoneContainer *>(node);
        // The project's list can still hold nodes marked as deleted; their keys do not count.
        if (!skeleton || skeleton->isDeleted())
            continue;
        for (const KZBoneKeyTrack *track : skeleton->animation()->tracks()) {
            if (!track->keys().isEmpty()) {
                m_animationPanel->show();
                return;
            }
        }
    }
}

void kzmainwidget::onToobarVisibleChanged(QAction *action)
{
    if (!action)
        return;
    if (QToolBar *bar = toolBarOfToggle(action->objectName()))
        bar->setVisible(action->isChecked());
}

// Renames both menu entries of a custom panel. An index outside 1 to 4, or an entry that is not
// found, changes nothing.
void kzmainwidget::onPanelNameChanged(const QString &name, int index)
{
    if (index < 1 || index > 4)
        return;
    QAction *panel = findChild<QAction *>(QStringLiteral("actionCustomPanel%1").arg(index));
    QAction *show = findChild<QAction *>(QStringLiteral("actionShowPanel%1").arg(index));
    if (!panel || !show)
        return;
    // With index 2, an empty name gives "Custom Panel2" and "Show Panel2" before translation; the
    // name "Rig" gives "Rig" and "Show Panel2 (Rig)".
    if (name.isEmpty()) {
        panel->setText(tr("Custom Panel") + QString::number(index));
        show->setText(tr("Show Panel") + QString::number(index));
    } else {
        panel->setText(name);
        show->setText(QStringLiteral("Show Panel") + QString::number(index) + QStringLiteral(" (") + name
                      + QLatin1Char(')'));
    }
}

// --- Document and panels -------------------------------------------------------------------------

QAction *kzmainwidget::doLastCommandAction() const
{
    return m_doLastCommand;
}

QTreeWidget *kzmainwidget::nodeItemTree() const
{
    return m_nodeTree;
}

// Emits the tree's own signal on its behalf, so listeners need to be connected only to the tree.
void kzmainwidget::announceNodeUpdate(KZNode *node)
{
    if (m_nodeTree)
        emit m_nodeTree->onNodeUpdate(node);
}

void kzmainwidget::connectFlagPorts(KZContainerNode *node)
{
    KZTreeWidget::connectFlagPorts(node);
}

// Returns false and leaves the list untouched when there is no history panel. The caller must pass
// a valid pointer, as it is not checked.
bool kzmainwidget::historyTexts(QStringList *texts) const
{
    const kzhistorywidget *history = findChild<kzhistorywidget *>();
    if (!history)
        return false;
    *texts = history->historyTexts();
    return true;
}

// Collected through the object tree, so a tool counts only while it has a parent somewhere below
// this window.
QList<KZTool *> kzmainwidget::tools() const
{
    return findChildren<KZTool *>();
}

void kzmainwidget::resetTool()
{
    if (m_toolBar)
        m_toolBar->resetTool();
}

void kzmainwidget::setDoLastCommandAction(QAction *action)
{
    m_doLastCommand = action;
}

// Only family 2, the node commands, is served. Other families and unknown names are ignored
// without a message.
void kzmainwidget::triggerCommand(const QString &name, int family)
{
    if (family != 2 || !m_nodeCommands)
        return;
    if (QAction *command = m_nodeCommands->findCommand(name))
        command->trigger();
}

// The level picks both look and place: 1 is bold red on the status bar, 4 is a light blue notice
// in the snackbar, and other levels use the palette's text colour on the status bar.
void kzmainwidget::showStatusMessage(const QString &text, int level)
{
    // A text that is already on the bar is ignored at any level, so repeating it does not restart
    // its timeout.
    QStatusBar *bar = statusBar();
    if (!bar || bar->currentMessage() == text)
        return;

    QColor color;
    if (level == 1)
        color = QColor(255, 0, 0);
    else if (level == 4)
        color = QColor(128, 255, 255);
    else
        color = QApplication::palette().color(QPalette::Text);
    // Pure red already has full brightness, so lighter() reduces its saturation instead, and it
    // turns paler and easier to read on a dark background.
    if (isDarkPalette() && (level == 1 || level == 4))
        color = color.lighter(150);

    if (level == 4) {
        if (!m_snackbar)
            return;
        m_snackbar->setMessageColor(color);
        // Three notices are queued already: this one is dropped from the screen but not lost.
        if (!m_snackbar->addInstantMessage(text))
            qDebug("%s", qUtf8Printable(text));
        return;
    }
    // Both cases name a font weight, because the style sheet stays on the bar: a normal message
    // has to undo the bold of an earlier error.
    bar->setStyleSheet(QStringLiteral("QStatusBar{color: %1;%2}")
                           .arg(color.name(), level == 1 ? QStringLiteral("font-weight:bold;")
                                                         : QStringLiteral("font-weight:normal;")));
    bar->showMessage(text, statusMessageTimeout);
}

void kzmainwidget::showInformationMessage(const QString &title, const QString &text)
{
    KZDialogService::Message message;
    message.icon = QMessageBox::Information;
    message.title = title;
    message.text = text;
    // Plain text shows markup characters as they were written. showErrorMessage() leaves the
    // format at the message's default.
    message.textFormat = Qt::PlainText;
    message.buttons = QMessageBox::Ok;
    KZDialogService::instance()->ask(this, message);
}

void kzmainwidget::showErrorMessage(const QString &text)
{
    KZDialogService::Message message;
    message.icon = QMessageBox::Critical;
    message.title = QApplication::applicationName();
    message.text = text;
    message.buttons = QMessageBox::Ok;
    KZDialogService::instance()->ask(this, message);
}

// Creates the tools in the order they take on the bar, then completes the bar. Their gizmos are
// made separately, in createToolGizmos().
void kzmainwidget::createTools()
{
    // Bar order; the later tools with their keys.
    KZTool *const tools[] = {
        new KZToolUniv,       new KZToolMove,       new KZToolScale, new KZToolRotate, new KZToolSRT,
        new KZToolSel,
        new KZToolPen,        // F
        new KZToolErase,      // D
        new KZToolCutter,     // K
        new KZToolPatch,      // P
        new KZToolExtrude,    // E
        new KZToolBevel,      // L
        new KZToolMagnet,     // G
        new KZToolWeight,     // W
        new KZToolUV,         // U
        new KZToolBoneWeight, // H
        new KZToolBone,       // B
        new KZToolAnimation,  // A
        new KZToolNormal,     // O
    };
    for (KZTool *tool : tools)
        m_toolBar->addTool(tool);
    // Must stay the last tool added: the hiding below applies to tools().last(), so a tool added
    // after this one would be hidden in its place.
    m_toolBar->addTool(new KZTool3DPaint);
    // The 3D paint tool is chosen through the views' icons and its key, not on the bar.
    m_toolBar->setToolVisible(m_toolBar->tools().last(), false);
    if (KZSolution *solution = KZSolution::instance())
        connect(m_toolBar, &KZToolBar::onSpeech, solution, &KZSolution::speech);
    // Both calls come after the last addTool(), when the set of tools is complete.
    m_toolBar->finishSetup();
    m_toolWidget->registerSubToolShortcuts();
}

// Second stage of setting up the tools, separate from their creation in the constructor. It also
// brings the menu check marks up to date and adds the shortcuts to the tool tips, which needs the
// shortcuts loaded.
void kzmainwidget::createToolGizmos()
{
    if (m_toolBar) {
        for (KZTool *tool : m_toolBar->tools())
            tool->createGizmos();
    }
    onPreMenuWidget();
    if (KZSettings *settings = KZSettings::instance())
        settings->appendShortcutsToToolTips();
}

// This and the following forwards test their panel first, because the document is created before
// the docks and may call the window while the panels do not exist yet.
void kzmainwidget::updateTagColumnWidth()
{
    if (m_nodeTree)
        m_nodeTree->updateTagColumnWidth();
}

KZNode *kzmainwidget::boneDockContainer() const
{
    return m_boneWidget ? m_boneWidget->currentBoneContainer() : nullptr;
}

// Goes through the same setCurrentNode() that onNodeChanged() uses for the bone panel.
void kzmainwidget::showBoneContainer(KZNode *container)
{
    if (m_boneWidget)
        m_boneWidget->setCurrentNode(container);
}

void kzmainwidget::showTagOnAttributePanel(KZNode *tag)
{
    if (m_attributeWidget)
        m_attributeWidget->setCurrentNode(tag);
}

void kzmainwidget::showEditOnAttributePanel(KZNode *node)
{
    if (m_attributeWidget)
        m_attributeWidget->showEditedNode(node);
}

// Both tags go to the panel together, so that one call can update the items of the old and the new
// choice.
void kzmainwidget::refreshTagItems(KZNode *tag, KZNode *otherTag)
{
    if (m_nodeWidget)
        m_nodeWidget->setCurrentTag(tag, otherTag);
}

// Gives a null image when there is no current view or its OpenGL context is not ready, so callers
// should test isNull().
QImage kzmainwidget::grabActiveView()
{
    KZSolution *solution = KZSolution::instance();
    KZOpenGLWidget *view = solution ? solution->currentView() : nullptr;
    if (!view || !view->isValid() || !view->context())
        return QImage();
    return view->grabFramebuffer();
}

// Returns one entry per view, in view order. A view without a grid still gets a default entry, so
// positions in the list stay equal to the view index that applyViewGrid() takes.
QVector<KZViewGridState> kzmainwidget::viewGrids() const
{
    QVector<KZViewGridState> grids;
    KZSolution *solution = KZSolution::instance();
    KZOpenGLContainer *container = solution ? solution->viewContainer() : nullptr;
    if (!container)
        return grids;
    for (KZOpenGLWidget *view : container->views()) {
        KZViewGridState state;
        if (const KZGridNode *grid = view ? view->grid() : nullptr) {
            state.plane = grid->plane();
            state.cells = grid->cells();
            state.cellSize = grid->spacing();
        }
        grids.append(state);
    }
    return grids;
}

void kzmainwidget::applyViewGrid(int view, int cells, float cellSize)
{
    KZSolution *solution = KZSolution::instance();
    KZOpenGLContainer *container = solution ? solution->viewContainer() : nullptr;
    // With four views, 0 to 3 are valid; -1 or 4 gives null and the call has no effect.
    KZOpenGLWidget *widget = container && view >= 0 && view < container->viewCount() ? container->widget(view) : nullptr;
    KZGridNode *grid = widget ? widget->grid() : nullptr;
    if (!grid)
        return;
    grid->setCells(cells);
    grid->setSpacing(cellSize);
    // Marks the grid as changed after both values are set, so it is not marked with only one of
    // them new.
    grid->setDirty(1);
}

// Applies to the document's current node; with none, the check box stays as it is.
// setAttributeLockCheck() works the same way.
void kzmainwidget::setAttributeVisibleCheck(bool visible)
{
    KZSolution *solution = KZSolution::instance();
    if (m_attributeWidget && solution && solution->currentNode())
        m_attributeWidget->setVisibleChecked(solution->currentNode(), visible);
}

KZNode *kzmainwidget::attributePanelObject() const
{
    return m_attributeWidget ? m_attributeWidget->shownObject() : nullptr;
}

void kzmainwidget::setAttributeLockCheck(bool locked)
{
    KZSolution *solution = KZSolution::instance();
    if (m_attributeWidget && solution && solution->currentNode())
        m_attributeWidget->setLockChecked(solution->currentNode(), locked);
}

// The type tells which panel the choice came from: 0 the node panel, 2 textures, 3 shaders, 4 the
// schematic, 5 the bone panel. It decides which part of the document becomes current and which
// panel is skipped because it shows the choice already. Other values change nothing in the
// document, but the panels still follow.
void kzmainwidget::onNodeChanged(KZNode *node, int type)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    {
        // Updating a panel can make it signal a change of its own, which could lead straight back
        // here. The blockers last to the end of this scope, before the attribute panel is updated.
        const QSignalBlocker blockWindow(this);
        const QSignalBlocker blockNodes(m_nodeWidget);
        const QSignalBlocker blockAttributes(m_attributeWidget);
        // The panels that show the node follow it (the schematic and the bone panel below); the
        // document's side is made here. A panel that sent the node has made it current itself.
        if (type != 3)
            m_shaderWidget->setCurrentNode(node);
        if (type != 2)
            m_textureWidget->setCurrentNode(node);
        switch (type) {
        case 0:
            if (node) {
                // The tree and the document move together. A null node from the node panel changes
                // neither.
                m_nodeWidget->setCurrentNode(node);
                solution->setCurrentNode(node);
            }
            break;
        case 2:
            solution->setCurrentTexture(node);
            break;
        case 3:
            solution->setCurrentShader(node);
            break;
        case 4:
            // An empty choice in the schematic does clear the current node, both in the tree and
            // in the document.
            if (!node) {
                m_nodeTree->setCurrentItem(nullptr);
                solution->setCurrentNode(nullptr);
                break;
            }
            // The schematic shows many kinds of node, so the kind decides what becomes current:
            // the shader, the texture, the morph or, by default, the node itself. Connections and
            // bones change nothing here; the bone panel receives bones further down.
            switch (node->nodeType()) {
            case N_BASICSHADER:
            case N_PBRSHADER:
                solution->setCurrentShader(node);
                break;
            case N_FILETEXTURE:
            case N_EMBEDDEDTEXTURE:
                solution->setCurrentTexture(node);
                break;
            case N_MORPH:
                makeMorphCurrent(node);
                break;
            case N_CONNECTIONNODE:
            case N_BONE:
                break;
            default:
                m_nodeWidget->setCurrentNode(node);
                solution->setCurrentNode(node);
                break;
            }
            break;
        case 5:
            // A tag chosen on a bone tree shows on the attribute panel; it is no bone.
            if (!node || !isTag(node->nodeType()))
                solution->setCurrentBone(node);
            break;
        default:
            break;
        }
        // The schematic follows every choice but its own: nodes, textures, shaders and bones.
        if (((type >= 0 && type <= 3) || type == 5) && node)
            if (auto *schematic = qobject_cast<kzschematicwidget *>(m_schematicWidget))
                schematic->setCurrentNode(node);
        // The bone panel follows every choice but its own; a schematic choice also selects bones.
        if (type != 5 && m_boneWidget) {
            // The panel gets the node first, and its bone selection is matched to it afterwards.
            m_boneWidget->setCurrentNode(node);
            if (type == 4)
                m_boneWidget->syncBoneSelection(node);
        }
    }
    // The attribute panel shows the node and fills the coordinate panel.
    if (m_attributeWidget)
        m_attributeWidget->setCurrentNode(node);
    // The tool is told after the panels and the document have been updated, so it can rely on
    // their new state. The views are redrawn last.
    if (KZTool *tool = solution->currentTool())
        tool->onCurrentNodeChanged(node);
    solution->updateViews(31);
}

// Makes the morph's tag current and leaves this morph as the tag's only selected live one. A node
// that is no morph, or a morph without a tag, changes nothing.
void kzmainwidget::makeMorphCurrent(KZNode *node)
{
    auto *morph = qobject_cast<KZMorph *>(node);
    KZTagMorph *tag = morph ? morph->ownerTag() : nullptr;
    KZSolution *solution = KZSolution::instance();
    if (!tag || !solution)
        return;
    // Read before the new tag is set, because the node panel needs both tags to refresh their
    // items.
    KZNode *previous = solution->currentTag();
    solution->setCurrentTag(tag);
    if (m_nodeWidget)
        m_nodeWidget->setCurrentTag(tag, previous);
    for (KZMorph *other : tag->liveMorphs())
        other->setSelected(other == morph);
    // Set once more outside the loop, so it also holds when the morph is not in the list of live
    // morphs.
    morph->setSelected(true);
}

// The solution handles the step first; the attribute, coordinate and setup panels then read the
// updated document. The destructor cuts this connection, so the slot does not run while the scene
// is being taken down.
void kzmainwidget::onUndoIndexChanged(int index)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->onUndoIndexChanged(index);
    // The attribute panel shows the document's current object anew, after every push, undo and
    // redo.
    if (m_attributeWidget)
        m_attributeWidget->refreshFromDocument();
    if (m_coodinateWidget)
        m_coodinateWidget->refresh();
    if (m_setupWidget)
        m_setupWidget->refresh();
}

// Null when there is no setup panel, so callers have to test the result.
QListWidget *kzmainwidget::displayNodeList() const
{
    return m_setupWidget ? m_setupWidget->displayNodeList() : nullptr;
}

void kzmainwidget::clearSetupPanel()
{
    if (m_setupWidget)
        m_setupWidget->clear();
}

void kzmainwidget::showCoordinates(const KZTransformSRT &transform)
{
    if (m_coodinateWidget)
        m_coodinateWidget->setTransform(transform);
}

// Only writes a debug line; it changes no colours and redraws nothing.
void kzmainwidget::onPaletteChanged()
{
    qDebug("onPaletteChanged");
}

// Gives each Create entry its own slot. The names are the form's object names, so the spelling of
// actionCreaateAnchorNode has to stay as it is in the form.
void kzmainwidget::connectCreateActions()
{
    Ui::KZMainWidgetClass *f = m_form.get();
    connect(f->actionCreateMeshNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateMeshNode);
    connect(f->actionCreateBoolNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateBoolNode);
    connect(f->actionCreateIntNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateIntNode);
    connect(f->actionCreateFloatNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateFloatNode);
    connect(f->actionCreateNullNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateNullNode);
    connect(f->actionCreateRootBoneNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateRootBoneNode);
    connect(f->actionCreateBluePrintNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateBluePrintNode);
    connect(f->actionCreatePrimCube, &QAction::triggered, this, &kzmainwidget::onMenuCreateCubeNode);
    connect(f->actionCreatePrimSphere, &QAction::triggered, this, &kzmainwidget::onMenuCreateSphereNode);
    connect(f->actionCreatePrimCylinder, &QAction::triggered, this, &kzmainwidget::onMenuCreateCylinderNode);
    connect(f->actionCreatePrimPlane, &QAction::triggered, this, &kzmainwidget::onMenuCreatePlaneNode);
    connect(f->actionCreatePrimTorus, &QAction::triggered, this, &kzmainwidget::onMenuCreateTorusNode);
    connect(f->actionCreatePrim3DText, &QAction::triggered, this, &kzmainwidget::onMenuCreate3DTextNode);
    connect(f->actionCreateSubdivisionNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateSubdivisionNode);
    connect(f->actionCreateSymmetryNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateSymmetryNode);
    connect(f->actionCreateSolidifyNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateSolidifyNode);
    connect(f->actionCreateFFDNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateFFDNode);
    connect(f->actionCreatePipeNode, &QAction::triggered, this, &kzmainwidget::onMenuCreatePipeNode);
    connect(f->actionCreateHairNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateHairNode);
    connect(f->actionCreateClonerNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateClonerNode);
    connect(f->actionCreateBoneDeformNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateBoneDeformNode);
    connect(f->actionCreaateAnchorNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateAnchorNode);
    connect(f->actionCreateShaderNode, &QAction::triggered, this, &kzmainwidget::onMenuCreateShaderNode);
}

// Unlike the slots below, this one goes through the shader panel and passes a node type instead of
// a finished node.
void kzmainwidget::onMenuCreateShaderNode()
{
    m_shaderWidget->addShader(N_BASICSHADER);
}

// The pattern of the create slots that follow: a node with default values is handed to the
// project, which deletes its nodes when it is taken down, so the slot keeps no pointer. m_project
// exists from early in the constructor until the destructor resets it.
void kzmainwidget::onMenuCreateMeshNode()
{
    m_project->addNode(new KZMeshNode);
}

// The bool, int and float entries create value containers, which join the project the same way as
// visible objects.
void kzmainwidget::onMenuCreateBoolNode()
{
    m_project->addNode(new KZBoolNodeContainer);
}

void kzmainwidget::onMenuCreateIntNode()
{
    m_project->addNode(new KZIntNodeContainer);
}

void kzmainwidget::onMenuCreateFloatNode()
{
    m_project->addNode(new KZFloatNodeContainer);
}

void kzmainwidget::onMenuCreateNullNode()
{
    m_project->addNode(new KZNullNode);
}

// The entry creates a whole skeleton container, not a single bone. Its tree comes from the factory
// that createDocks() installed, which also adds it to the bone panel.
void kzmainwidget::onMenuCreateRootBoneNode()
{
    m_project->addNode(new KZBoneContainer);
}

void kzmainwidget::onMenuCreateBluePrintNode()
{
    m_project->addNode(new KZBluePrint);
}

void kzmainwidget::onMenuCreateCubeNode()
{
    m_project->addNode(new KZPrimCubeNode);
}

void kzmainwidget::onMenuCreateSphereNode()
{
    m_project->addNode(new KZPrimSphereNode);
}

void kzmainwidget::onMenuCreateCylinderNode()
{
    m_project->addNode(new KZPrimCylinderNode);
}

void kzmainwidget::onMenuCreatePlaneNode()
{
    m_project->addNode(new KZPrimPlaneNode);
}

void kzmainwidget::onMenuCreateTorusNode()
{
    m_project->addNode(new KZPrimTorusNode);
}

void kzmainwidget::onMenuCreate3DTextNode()
{
    m_project->addNode(new KZPrim3DTextNode);
}

// If OpenSubdiv later refuses a topology, the reporter set in the constructor shows the reason
// through showErrorMessage().
void kzmainwidget::onMenuCreateSubdivisionNode()
{
    m_project->addNode(new KZModSdvNode);
}

void kzmainwidget::onMenuCreateSymmetryNode()
{
    m_project->addNode(new KZModSymNode);
}

// The modifiers are added like other nodes; no source mesh is passed or chosen here.
void kzmainwidget::onMenuCreateSolidifyNode()
{
    m_project->addNode(new KZModSolidNode);
}

void kzmainwidget::onMenuCreateFFDNode()
{
    m_project->addNode(new KZModFFDNode);
}

void kzmainwidget::onMenuCreatePipeNode()
{
    m_project->addNode(new KZModPipeNode);
}

// Starts with the modifier's own defaults; KZHairPage edits the record afterwards.
void kzmainwidget::onMenuCreateHairNode()
{
    m_project->addNode(new KZModHairNode);
}

void kzmainwidget::onMenuCreateClonerNode()
{
    m_project->addNode(new KZModClonerNode);
}

void kzmainwidget::onMenuCreateBoneDeformNode()
{
    m_project->addNode(new KZModBoneDeformNode);
}

// Reached through the menu action with the unusual spelling, connected in connectCreateActions().
void kzmainwidget::onMenuCreateAnchorNode()
{
    m_project->addNode(new KZModAnchorNode);
}
