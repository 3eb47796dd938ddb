/*
 * Fills a tile grid with shader nodes and keeps it in step with the project's shaders and the
 * solution's current shader. Tiles come about in three ways: a new shader, a clone of the current
 * one, or a tile wrapped around a node that already exists. The first two append the tile and then
 * add its node to the project, while the third only adopts the tile. Menu bar actions and the tile
 * context menu end in the same slots, which look up the singletons on every call and do nothing
 * when one they need is missing.
 */
#include "ui/kzshaderwidget.h"

#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "ui/kztreewidget.h"
#include "widgets/kzdialogservice.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>

namespace {

// The tile size before the first tile: a medium tile for the application font.
QSize startTileSize()
{
    // The sums are in unscaled units and dpiScaled is applied once to each total. With a font
    // height of 16 the width is 8 + 48 = 56 and the height 16 + 3 * 20 = 76, both before scaling.
    const int h = QFontMetrics(QApplication::font()).height();
    return QSize(dpiScaled(2 * 4 + 48), dpiScaled(h + 3 * (4 + 16)));
}

} // namespace

kzshaderwidget::kzshaderwidget(QWidget *parent)
    : KZTypedTileGrid(3, startTileSize(), true, parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("shaderWidget"));
    resize(400, 300);
    setMinimumSize(80, 1);
    // The title from the catalogue's dock context, as the bare docks get theirs.
    setWindowTitle(QCoreApplication::translate("shaderWidget", "shaderWidget"));

    QMenuBar *bar = createMenuBar();
    QMenu *edit = createMenu(bar, "menu_Edit", tr("Edit"));
    createViewMenu(bar, QStringLiteral("shaderWidget"));
    m_delete = createAction(edit, "shaderWidgetDelete", tr("Delete"));
    m_sort = createAction(edit, "shaderWidgetSort", tr("Sort"));
    m_clone = createAction(edit, "shaderWidgetClone", tr("Clone"));
    m_selectUsed = createAction(edit, "shaderWidgetSelectContainer", tr("Select Used Node"));

    connect(m_delete, &QAction::triggered, this, &kzshaderwidget::onMenuDelete);
    connect(m_sort, &QAction::triggered, this, &kzshaderwidget::onMenuSort);
    connect(m_clone, &QAction::triggered, this, &kzshaderwidget::onMenuClone);
    connect(m_selectUsed, &QAction::triggered, this, &kzshaderwidget::onMenuSelectContainer);
    finishForm();
}

kzshaderwidget::~kzshaderwidget() = default;

void kzshaderwidget::registerActions()
{
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    // Entries are appended without a check for duplicates, so a second call would list them again.
    // Of the panel's own edit actions only Delete joins the command list, together with the three
    // tile sizes.
    settings->actionSources.append({widget(), 2, QCoreApplication::translate("kzshaderwidget", "Shader Widget")});
    for (QAction *action : {m_delete, sizeAction(0), sizeAction(1), sizeAction(2)})
        settings->commandActions.append(action);
}

// --- Hooks -------------------------------------------------------------------------------------

void kzshaderwidget::connectTile(QWidget *tile)
{
    if (KZShaderItem *shader = qobject_cast<KZShaderItem *>(tile)) {
        // The unique connection type lets this hook run again for a tile that is already connected
        // without one click reaching the slot twice.
        connect(shader, &KZShaderItem::onSelect, this, &kzshaderwidget::onClickItem, Qt::UniqueConnection);
        connect(shader, &KZShaderItem::onContext, this, &kzshaderwidget::onContextItem, Qt::UniqueConnection);
    }
}

bool kzshaderwidget::isReorderable(const KZNode *node) const
{
    return node && isShader(node->nodeType());
}

QStringList kzshaderwidget::liveNames() const
{
    QStringList names;
    if (const KZProject *project = KZProject::instance()) {
        for (int i = 0; i < project->shaderCount(); ++i)
            names.append(project->shader(i)->name());
    }
    return names;
}

void kzshaderwidget::setDocumentCurrent(KZNode *node)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentShader(node);
}

// --- Adding ------------------------------------------------------------------------------------

KZShaderItem *kzshaderwidget::addShader(int type)
{
    auto *tile = new KZShaderItem(quint32(type), tileArea());
    tile->setName(tr("shader"));
    // The name is read back from the tile, so uniqueName works on the text the tile really holds.
    tile->setName(uniqueName(tile->name()));
    appendTile(tile);
    if (KZProject *project = KZProject::instance())
        project->addNode(tile->node());
    return tile;
}

void kzshaderwidget::makeTile(KZNode *node)
{
    // A node of another class fails the cast, and a shader that already has an item keeps it, so
    // repeated calls do not create a second tile for one node.
    auto *shader = qobject_cast<KZShaderNode *>(node);
    if (!shader || shader->shaderItem())
        return;
    auto *tile = new KZShaderItem(0, tileArea());
    tile->hide();
    // Ownership of the node moves to the tile here, so the caller must not delete it afterwards.
    tile->takeNode(std::unique_ptr<KZShaderNode>(shader));
    adoptTile(tile);
}

void kzshaderwidget::onMenuClone()
{
    KZSolution *solution = KZSolution::instance();
    auto *source = solution ? qobject_cast<KZShaderNode *>(solution->currentShader()) : nullptr;
    if (!source)
        return;
    auto *tile = new KZShaderItem(source->nodeType(), tileArea());
    tile->setName(source->name());
    tile->setName(uniqueName(tile->name()));
    const auto *basic = qobject_cast<const KZBasicShaderNode *>(source);
    auto *copy = qobject_cast<KZBasicShaderNode *>(tile->node());
    // Values are copied only when both the source and the new node are basic shader nodes;
    // otherwise the clone shares just the type and the name stem.
    if (basic && copy)
        copy->assignValues(*basic->clone());
    // The preview is refreshed after the values are assigned, as one drawn earlier would show the
    // new node's initial values.
    tile->updatePreview();
    appendTile(tile);
    if (KZProject *project = KZProject::instance())
        project->addNode(tile->node());
}

// --- Edit menu ---------------------------------------------------------------------------------

void kzshaderwidget::onMenuDelete()
{
    auto *tile = qobject_cast<KZShaderItem *>(currentTile());
    KZProject *project = KZProject::instance();
    if (!tile || !project)
        return;
    // The tile is deselected while its node still belongs to the project; nothing after deleteNode
    // uses the tile pointer again.
    tile->setSelected(false);
    project->deleteNode(tile->node());
    announce(nullptr);
    tileArea()->hide();
    tileArea()->show();
}

void kzshaderwidget::onMenuSort()
{
    sortTiles();
}

void kzshaderwidget::onMenuSelectContainer()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    KZNode *shader = solution ? solution->currentShader() : nullptr;
    if (!shader || !project)
        return;
    const int index = project->shaderIndex(shader);
    // This only narrows the selection: unselected and deleted nodes are skipped, so none is ever
    // added. With shader index 2, a selected mesh using shaders 0 and 2 stays selected and one
    // using only 1 is dropped.
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (mesh->isSelected() && !mesh->isDeleted())
            mesh->setSelected(mesh->usedShaders().contains(index));
    }
    // A primitive has a single shader index, so equality takes the place of the set lookup used
    // for meshes.
    for (KZPrimitiveNode *primitive : project->treePrimitives()) {
        if (primitive->isSelected() && !primitive->isDeleted())
            primitive->setSelected(primitive->shaderIndex() == index);
    }
    // No null check on solution is needed here, because a non-null shader can only have come from
    // it.
    if (KZTreeWidget *tree = solution->nodeTreeWidget())
        tree->viewport()->update();
}

// --- Tiles -------------------------------------------------------------------------------------

void kzshaderwidget::setCurrentItem(KZShaderItem *tile)
{
    setCurrentTile(tile);
}

void kzshaderwidget::onClickItem(KZShaderItem *tile)
{
    clickTile(tile);
}

// The clicked tile is not used: Delete acts on the grid's current tile, Clone and Select Used Node
// on the solution's current shader.
void kzshaderwidget::onContextItem(KZShaderItem *tile)
{
    Q_UNUSED(tile)
    QMenu menu(this);
    QAction *remove = menu.addAction(tr("Delete"));
    QAction *sort = menu.addAction(tr("Sort"));
    QAction *clone = menu.addAction(tr("Clone"));
    QAction *selectUsed = menu.addAction(tr("Select Used Node"));
    QAction *chosen = KZDialogService::instance()->execMenu(menu, QCursor::pos());
    // A null result, as when the menu is dismissed, matches none of the four actions and nothing
    // happens.
    if (chosen == remove)
        onMenuDelete();
    else if (chosen == sort)
        onMenuSort();
    else if (chosen == clone)
        onMenuClone();
    else if (chosen == selectUsed)
        onMenuSelectContainer();
}

void kzshaderwidget::dropEvent(QDropEvent *event)
{
    dropNode(event);
}
