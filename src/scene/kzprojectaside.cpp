// The project's content set aside while an Open builds the file's document beside it
// (KZProject::takeContent, putContent and the content's deleter).

#include "scene/kzproject.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"

#include "scene/kzblueprint.h"
#include "scene/kzctrlnode.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzdocumentservices.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznullnode.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kztilepanel.h"
#include "scene/kzvaluecontainers.h"

#include <QListWidget>
#include <QTreeWidget>
#include <QVector>

#include <type_traits>
#include <utility>

// The scene as the project keeps it, and what the views of the document held of it.
struct KZProject::Content
{
    std::unique_ptr<Scene> scene;
    // The node tree's top-level items hang below a holder item outside any tree (an item a command
    // frees meanwhile leaves it); their states in pre-order: expanded 1, hidden 2, selected 4.
    QTreeWidgetItem *holder = nullptr;
    QVector<quint8> itemStates;
    QTreeWidgetItem *currentItem = nullptr;
    KZTilePanel::Tiles shaderTiles;
    KZTilePanel::Tiles textureTiles;
    // The setup panel's frame rows, with their hidden and selected states (1, 2); the first
    // rowsShown of them are back in the panel.
    QList<QListWidgetItem *> frameRows;
    QVector<quint8> rowStates;
    int rowsShown = 0;
};

namespace {

enum AsideItemState : quint8 { AsideExpanded = 1, AsideHidden = 2, AsideSelected = 4 };

template <typename T>
void deleteAsideListed(const QList<T *> &nodes, KZDocumentServices *services)
{
    for (T *entry : nodes) {
        KZNode *node = nullptr;
        if constexpr (std::is_same_v<T, KZMeshNode>)
            node = services ? services->containerOf(entry) : nullptr;
        else if constexpr (std::is_same_v<T, KZModifierNode>)
            node = services ? services->containerOf(entry) : nullptr;
        else if constexpr (std::is_same_v<T, KZPrimitiveNode>)
            node = services ? services->containerOf(entry) : nullptr;
        else
            node = entry;
        if (KZNodeRegistry::isLive(node))
            delete node;
    }
}

QListWidget *asideFrameRows()
{
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    return host ? host->displayNodeList() : nullptr;
}

// Runs a step that frees or puts back, trying it again (at most twice) when it runs out of memory
// once what was freed meanwhile is returned; false when it never ran to its end.
template <typename Step>
bool runRetrying(const char *what, Step step)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            step();
            return true;
        } catch (const std::bad_alloc &) {
            qWarning("KZProject: memory ran short while %s", what);
            kzmemory::returnFreeMemory();
        }
    }
    return false;
}

} // namespace

void KZProject::ContentDeleter::operator()(Content *content) const
{
    if (!content)
        return;
    KZProject *project = KZProject::instance();
    const bool clearing = project && project->m_clearing;
    if (project)
        project->m_clearing = true;
    if (content->holder) {
        QList<QTreeWidgetItem *> items;
        appendTreeItems(items, content->holder);
        for (QTreeWidgetItem *item : qAsConst(items))
            if (KZContainerNode *node = containerFromItem(item))
                node->setItem(nullptr);
        deleteItemTree(content->holder);
    }
    for (int i = content->rowsShown; i < content->frameRows.size(); ++i)
        delete content->frameRows.at(i);
    if (const Scene *scene = content->scene.get()) {
        KZDocumentServices *services = KZDocumentServices::instance();
        // In clear()'s order; a node a command freed meanwhile is no longer live.
        deleteAsideListed(scene->displayNodes, services);
        deleteAsideListed(scene->intValues, services);
        deleteAsideListed(scene->floatValues, services);
        deleteAsideListed(scene->boolValues, services);
        deleteAsideListed(scene->nulls, services);
        deleteAsideListed(scene->ctrlNodes, services);
        deleteAsideListed(scene->bluePrints, services);
        deleteAsideListed(scene->meshes, services);
        deleteAsideListed(scene->modifiers, services);
        deleteAsideListed(scene->primitives, services);
        // Deleting a tile deletes its node.
        for (KZTextureNode *texture : qAsConst(scene->textures))
            if (KZNodeRegistry::isLive(texture)) {
                if (QWidget *tile = texture->textureItem())
                    delete tile;
                else
                    delete texture;
            }
        for (KZShaderNode *shader : qAsConst(scene->shaders))
            if (KZNodeRegistry::isLive(shader)) {
                if (QWidget *tile = shader->shaderItem())
                    delete tile;
                else
                    delete shader;
            }
    }
    delete content;
    if (project)
        project->m_clearing = clearing;
}

KZProject::ContentAside KZProject::takeContent()
{
    // Everything the content needs is made first: until the views let go of the rows and tiles
    // nothing has changed.
    ContentAside content(new Content);
    content->scene = std::make_unique<Scene>();
    content->holder = new QTreeWidgetItem;
    QTreeWidget *tree = documentNodeTree();
    if (tree) {
        const QList<QTreeWidgetItem *> items = allTreeItems(tree);
        content->itemStates.reserve(items.size());
        for (const QTreeWidgetItem *item : items)
            content->itemStates.append(quint8((item->isExpanded() ? AsideExpanded : 0) | (item->isHidden() ? AsideHidden : 0)
                                              | (item->isSelected() ? AsideSelected : 0)));
        content->currentItem = tree->currentItem();
    }
    QListWidget *rows = asideFrameRows();
    if (rows) {
        content->rowStates.reserve(rows->count());
        for (int i = 0; i < rows->count(); ++i)
            content->rowStates.append(
                quint8((rows->item(i)->isHidden() ? 1 : 0) | (rows->item(i)->isSelected() ? 2 : 0)));
        content->frameRows.reserve(rows->count());
    }
    m_clearing = true;
    try {
        // Into the room reserved above.
        while (rows && rows->count() > 0)
            content->frameRows.append(rows->takeItem(0));
        if (KZTilePanel *panel = KZTilePanel::shaderPanel())
            content->shaderTiles = panel->takeTiles();
        if (KZTilePanel *panel = KZTilePanel::texturePanel())
            content->textureTiles = panel->takeTiles();
        if (tree) {
            tree->setCurrentItem(nullptr);
            tree->clearSelection();
            const QList<QTreeWidgetItem *> items = tree->invisibleRootItem()->takeChildren();
            try {
                kzmemory::allocationCheck(kzmemory::CheckSite::Aside);
                content->holder->addChildren(items);
            } catch (const std::bad_alloc &) {
                tree->invisibleRootItem()->addChildren(items);
                throw;
            }
        }
    } catch (const std::bad_alloc &) {
        // What has left the views goes back as it was. Should even that fail, the rows it still
        // holds stay allocated rather than be freed from under their nodes.
        qWarning("KZProject: memory ran short while setting the document aside; it stays in place");
        if (!runRetrying("putting back what was set aside", [&] { showContent(*content); }))
            (void)content.release();
        m_clearing = false;
        throw;
    }
    // The scene goes aside whole, with the project's name and information (their texts shared,
    // not copied); the build starts with an empty one.
    std::swap(m_scene, content->scene);
    content->scene->projectName = name();
    content->scene->information = information();
    // Its rows leave the tree: they are walked again once back.
    content->scene->listsInStep = false;
    m_clearing = false;
    return content;
}

void KZProject::putContent(Content &content)
{
    // What was built goes first, history first.
    if (!runRetrying("freeing what an Open built", [this] { clear(); }))
        qWarning("KZProject: what an Open built could not be freed whole");
    // The scene comes back whole, with the project's name and information; the content keeps the
    // build's emptied one.
    std::swap(m_scene, content.scene);
    setName(m_scene->projectName);
    setInformation(m_scene->information);
    m_scene->listsInStep = false;
    m_clearing = true;
    if (!runRetrying("showing the document again", [&] { showContent(content); }))
        qWarning("KZProject: the views could not show the whole document again");
    m_clearing = false;
}

void KZProject::showContent(Content &content)
{
    if (QListWidget *rows = asideFrameRows()) {
        for (; content.rowsShown < content.frameRows.size(); ++content.rowsShown) {
            QListWidgetItem *row = content.frameRows.at(content.rowsShown);
            const quint8 state = content.rowStates.value(content.rowsShown);
            rows->addItem(row);
            row->setHidden(state & 1);
            row->setSelected(state & 2);
        }
    }
    // The panels skip the tiles they hold already.
    if (KZTilePanel *panel = KZTilePanel::shaderPanel())
        panel->putTiles(content.shaderTiles);
    content.shaderTiles = KZTilePanel::Tiles();
    if (KZTilePanel *panel = KZTilePanel::texturePanel())
        panel->putTiles(content.textureTiles);
    content.textureTiles = KZTilePanel::Tiles();
    QTreeWidget *tree = documentNodeTree();
    if (!tree)
        return;
    if (content.holder && content.holder->childCount() > 0) {
        const QList<QTreeWidgetItem *> items = content.holder->takeChildren();
        try {
            tree->addTopLevelItems(items);
        } catch (const std::bad_alloc &) {
            content.holder->addChildren(items);
            throw;
        }
    }
    // The states once more (the same again on a second try).
    kzmemory::allocationCheck(kzmemory::CheckSite::Aside);
    const QList<QTreeWidgetItem *> items = allTreeItems(tree);
    QList<QTreeWidgetItem *> selected;
    for (int i = 0; i < items.size() && i < content.itemStates.size(); ++i) {
        const quint8 state = content.itemStates.at(i);
        if (state & AsideHidden)
            items.at(i)->setHidden(true);
        if (state & AsideExpanded)
            items.at(i)->setExpanded(true);
        if (state & AsideSelected)
            selected.append(items.at(i));
    }
    if (content.currentItem && content.currentItem->treeWidget() == tree)
        tree->setCurrentItem(content.currentItem, 0, QItemSelectionModel::NoUpdate);
    selectTreeItems(tree, selected);
}
