/*
 * Builds the dock around one graphics scene, which the view shows and the connection editor works
 * on. Menu actions go straight to the scene or the view, while the scene's signals come back here,
 * to be passed on as a node change or answered with the port menu. The scene is registered with
 * the project at the end of construction and taken back at the start of destruction. In between,
 * the scene, view and editor point at each other, so the order in which they are wired and deleted
 * matters.
 */
#include "ui/kzschematicwidget.h"

#include <QCoreApplication>

#include "scene/kzcontainernode.h"
#include "scene/kzproject.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"
#include "schematic/qnodeseditor.h"
#include "ui/kzgraphicsview.h"
#include "widgets/kzaction.h"
#include "widgets/kzdialogservice.h"

#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QVBoxLayout>

kzschematicwidget::kzschematicwidget(QWidget *parent)
    : KZDockWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("schematicWidget"));
    resize(400, 300);
    auto *contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    setWidget(contents);
    setWindowTitle(QCoreApplication::translate("schematicWidget", "schematicWidget"));
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));

    m_scene = new KZGraphicsScene(this);
    m_scene->setSceneRect(0, 0, 1024, 1024);

    m_layout = new QVBoxLayout(contents);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_menuBar = new QMenuBar(contents);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    // A native menu bar would leave the dock on platforms with a global menu bar; this one has to
    // stay in the layout above the view.
    m_menuBar->setNativeMenuBar(false);
    m_editMenu = new QMenu(tr("Edit"), m_menuBar);
    m_editMenu->setObjectName(QStringLiteral("menu_Edit"));
    m_viewMenu = new QMenu(tr("View"), m_menuBar);
    m_viewMenu->setObjectName(QStringLiteral("menu_View"));
    m_deleteAction = m_editMenu->addAction(tr("Delete Block"));
    m_deleteAction->setObjectName(QStringLiteral("actionDeleteBlock"));
    m_resetAction = m_viewMenu->addAction(tr("Reset"));
    m_resetAction->setObjectName(QStringLiteral("actionViewReset"));
    m_menuBar->addMenu(m_editMenu);
    m_menuBar->addMenu(m_viewMenu);

    m_stack = new QStackedWidget(contents);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_view = new KZGraphicsView(m_scene, contents);
    m_view->setObjectName(QStringLiteral("graphicsView"));
    m_scene->setView(m_view);

    connect(m_menuBar, &QMenuBar::hovered, this, &kzschematicwidget::onHovered);
    connect(m_deleteAction, &QAction::triggered, this, &kzschematicwidget::onMenuDelete);
    connect(m_resetAction, &QAction::triggered, this, &kzschematicwidget::onMenuViewReset);
    connect(m_scene, &KZGraphicsScene::onNodeChanged, this, &kzschematicwidget::NodeChanged);
    connect(m_scene, &KZGraphicsScene::portMenuRequested, this, &kzschematicwidget::showPortMenu);

    m_stack->addWidget(m_view);
    m_editor = new QNodesEditor(contents);
    m_editor->attachToScene(m_scene);
    connect(m_editor, &QNodesEditor::onCreateConnection, m_scene, &KZGraphicsScene::onCreateConnection);

    m_layout->addWidget(m_menuBar);
    m_layout->addWidget(m_stack);
    m_view->updateSceneRect();
    // findChildren searches the whole tree but sees only what exists now, so the loop runs after
    // the last widget is built. Widgets added later keep their own focus policy.
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::ClickFocus);

    // Registered last, so the project receives a scene that already has its view and editor.
    if (KZProject *project = KZProject::instance())
        project->setSchematicScene(m_scene);
}

// The project's pointer is cleared only if it still names this scene, so a scene registered since
// then by another owner stays. The view belongs to the dock's contents and outlives the scene,
// hence the scene lets go of it first. The editor is attached to the scene and is deleted before
// it.
kzschematicwidget::~kzschematicwidget()
{
    // The scene goes first, while the dock is whole.
    if (KZProject *project = KZProject::instance())
        if (project->schematicScene() == m_scene)
            project->setSchematicScene(nullptr);
    m_scene->setView(nullptr);
    delete m_editor;
    m_editor = nullptr;
    delete m_scene;
    m_scene = nullptr;
}

void kzschematicwidget::setCurrentNode(KZNode *node)
{
    m_scene->setCurrentNode(node);
}

void kzschematicwidget::onHovered(QAction *)
{
    setCursor(Qt::ArrowCursor);
}

void kzschematicwidget::onMenuDelete()
{
    m_scene->deleteNode();
}

void kzschematicwidget::onMenuViewReset()
{
    m_view->setTransform(QTransform());
}

// The scene's own type argument is dropped; listeners of the dock receive 4 whatever the scene
// sent.
void kzschematicwidget::NodeChanged(KZNode *node, int)
{
    emit onNodeChanged(node, 4);
}

// Offers each port entry of the block's container under both Input and Output, ticked where the
// block has a visible port for it. A null block, or one whose node is not a container, gets no
// menu.
void kzschematicwidget::showPortMenu(QNEBlock *block)
{
    auto *container = block ? qobject_cast<KZContainerNode *>(block->node()) : nullptr;
    if (!container)
        return;
    QMenu menu;
    QMenu *input = menu.addMenu(tr("Input"));
    QMenu *output = menu.addMenu(tr("Output"));
    QList<KZAction *> created;
    const QVector<QNEPort *> ports = block->ports();
    for (const KZNodePort &entry : container->nodePorts()) {
        auto *in = new KZAction(m_scene);
        auto *out = new KZAction(m_scene);
        for (KZAction *action : {in, out}) {
            action->setCheckable(true);
            action->setChecked(false);
            action->setText(entry.name);
            action->setItem(reinterpret_cast<qulonglong>(block));
            created.append(action);
        }
        input->addAction(in);
        output->addAction(out);
        for (QNEPort *port : ports) {
            // A block port belongs to an entry when both name the same node; its direction then
            // decides which of the two actions carries the port's address and tick.
            if (port->portKind() == QNEPort::NamePort || port->portNode() != entry.node)
                continue;
            KZAction *action = port->isOutput() ? out : in;
            action->setNode(reinterpret_cast<qulonglong>(port));
            action->setChecked(port->isVisibleTo(block));
        }
    }
    menu.addSeparator();
    // The chosen entry is acted on once, whether or not the menu service triggered it.
    QAction *chosen = KZDialogService::instance()->execMenu(menu, QCursor::pos());
    auto *entry = qobject_cast<KZAction *>(chosen);
    const bool ours = entry && created.contains(entry);
    // Both numbers are copied out before the actions are deleted, because the entry is one of
    // them. The actions are children of the scene, not of the menu, and would pile up there with
    // each menu shown.
    const qulonglong item = ours ? entry->item() : 0;
    const qulonglong port = ours ? entry->node() : 0;
    qDeleteAll(created);
    if (ours)
        m_scene->triggered(item, port);
}
