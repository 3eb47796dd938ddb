// The project's content set aside while an Open builds the file's document beside it
// (KZProject::takeContent, putContent and the content's deleter).

#include "scene/kzproject.h"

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

// The lists as the project keeps them, and what the views of the document held of them.
struct KZProject::Content
{
    QList<KZNode *> allNodes;
    QList<KZIntNodeContainer *> intValues;
    QList<KZFloatNodeContainer *> floatValues;
    QList<KZBoolNodeContainer *> boolValues;
    QList<KZNullNode *> nulls;
    QList<KZMeshNode *> meshes;
    QList<KZMeshNode *> treeMeshes;
    QList<KZMeshNode *> renderMeshes;
    QList<KZModifierNode *> modifiers;
    QList<KZModifierNode *> treeModifiers;
    QList<KZPrimitiveNode *> primitives;
    QList<KZPrimitiveNode *> treePrimitives;
    QList<KZCtrlNode *> ctrlNodes;
    QList<KZCtrlNode *> treeCtrlNodes;
    QList<KZTextureNode *> textures;
    QList<KZTextureNode *> liveTextures;
    QList<KZShaderNode *> liveShaders;
    QList<KZShaderNode *> shaders;
    QList<KZDisplayNode *> displayNodes;
    QList<KZBluePrint *> bluePrints;
    QSet<qint32> nodeIds;
    qint32 animationFrame = 0;
    QHash<int, QHash<QString, int>> nameHints;

    // The node tree's top-level items hang below a holder item outside any tree (an item a command
    // frees meanwhile leaves it); their states in pre-order: expanded 1, hidden 2, selected 4.
    QTreeWidgetItem *holder = nullptr;
    QVector<quint8> itemStates;
    QTreeWidgetItem *currentItem = nullptr;
    KZTilePanel::Tiles shaderTiles;
    KZTilePanel::Tiles textureTiles;
    // The setup panel's frame rows, with their hidden and selected states (1, 2).
    QList<QListWidgetItem *> frameRows;
    QVector<quint8> rowStates;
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
    qDeleteAll(content->frameRows);
    KZDocumentServices *services = KZDocumentServices::instance();
    // In clear()'s order; a node a command freed meanwhile is no longer live.
    deleteAsideListed(content->displayNodes, services);
    deleteAsideListed(content->intValues, services);
    deleteAsideListed(content->floatValues, services);
    deleteAsideListed(content->boolValues, services);
    deleteAsideListed(content->nulls, services);
    deleteAsideListed(content->ctrlNodes, services);
    deleteAsideListed(content->bluePrints, services);
    deleteAsideListed(content->meshes, services);
    deleteAsideListed(content->modifiers, services);
    deleteAsideListed(content->primitives, services);
    // Deleting a tile deletes its node.
    for (KZTextureNode *texture : qAsConst(content->textures))
        if (KZNodeRegistry::isLive(texture)) {
            if (QWidget *tile = texture->textureItem())
                delete tile;
            else
                delete texture;
        }
    for (KZShaderNode *shader : qAsConst(content->shaders))
        if (KZNodeRegistry::isLive(shader)) {
            if (QWidget *tile = shader->shaderItem())
                delete tile;
            else
                delete shader;
        }
    delete content;
    if (project)
        project->m_clearing = clearing;
}

void KZProject::swapContent(Content &content)
{
    using std::swap;
    swap(m_allNodes, content.allNodes);
    swap(m_intValues, content.intValues);
    swap(m_floatValues, content.floatValues);
    swap(m_boolValues, content.boolValues);
    swap(m_nulls, content.nulls);
    swap(m_meshes, content.meshes);
    swap(m_treeMeshes, content.treeMeshes);
    swap(m_renderMeshes, content.renderMeshes);
    swap(m_modifiers, content.modifiers);
    swap(m_treeModifiers, content.treeModifiers);
    swap(m_primitives, content.primitives);
    swap(m_treePrimitives, content.treePrimitives);
    swap(m_ctrlNodes, content.ctrlNodes);
    swap(m_treeCtrlNodes, content.treeCtrlNodes);
    swap(m_textures, content.textures);
    swap(m_liveTextures, content.liveTextures);
    swap(m_liveShaders, content.liveShaders);
    swap(m_shaders, content.shaders);
    swap(m_displayNodes, content.displayNodes);
    swap(m_bluePrints, content.bluePrints);
    swap(m_nodeIds, content.nodeIds);
    swap(m_animationFrame, content.animationFrame);
    swap(m_nameHints, content.nameHints);
}

KZProject::ContentAside KZProject::takeContent()
{
    ContentAside content(new Content);
    m_clearing = true;
    if (QTreeWidget *tree = documentNodeTree()) {
        const QList<QTreeWidgetItem *> items = allTreeItems(tree);
        content->itemStates.reserve(items.size());
        for (const QTreeWidgetItem *item : items)
            content->itemStates.append(quint8((item->isExpanded() ? AsideExpanded : 0) | (item->isHidden() ? AsideHidden : 0)
                                              | (item->isSelected() ? AsideSelected : 0)));
        content->currentItem = tree->currentItem();
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
        content->holder = new QTreeWidgetItem;
        content->holder->addChildren(tree->invisibleRootItem()->takeChildren());
    }
    if (KZTilePanel *panel = KZTilePanel::shaderPanel())
        content->shaderTiles = panel->takeTiles();
    if (KZTilePanel *panel = KZTilePanel::texturePanel())
        content->textureTiles = panel->takeTiles();
    if (QListWidget *rows = asideFrameRows()) {
        for (int i = 0; i < rows->count(); ++i)
            content->rowStates.append(
                quint8((rows->item(i)->isHidden() ? 1 : 0) | (rows->item(i)->isSelected() ? 2 : 0)));
        while (rows->count() > 0)
            content->frameRows.append(rows->takeItem(0));
    }
    swapContent(*content);
    m_clearing = false;
    return content;
}

void KZProject::putContent(ContentAside content)
{
    clear();
    if (!content)
        return;
    m_clearing = true;
    swapContent(*content);
    if (QListWidget *rows = asideFrameRows()) {
        for (int i = 0; i < content->frameRows.size(); ++i) {
            rows->addItem(content->frameRows.at(i));
            content->frameRows.at(i)->setHidden(content->rowStates.value(i) & 1);
            content->frameRows.at(i)->setSelected(content->rowStates.value(i) & 2);
        }
    }
    content->frameRows.clear();
    if (KZTilePanel *panel = KZTilePanel::shaderPanel())
        panel->putTiles(content->shaderTiles);
    if (KZTilePanel *panel = KZTilePanel::texturePanel())
        panel->putTiles(content->textureTiles);
    QTreeWidget *tree = documentNodeTree();
    if (tree && content->holder) {
        tree->addTopLevelItems(content->holder->takeChildren());
        const QList<QTreeWidgetItem *> items = allTreeItems(tree);
        QList<QTreeWidgetItem *> selected;
        for (int i = 0; i < items.size() && i < content->itemStates.size(); ++i) {
            const quint8 state = content->itemStates.at(i);
            if (state & AsideHidden)
                items.at(i)->setHidden(true);
            if (state & AsideExpanded)
                items.at(i)->setExpanded(true);
            if (state & AsideSelected)
                selected.append(items.at(i));
        }
        if (content->currentItem && content->currentItem->treeWidget() == tree)
            tree->setCurrentItem(content->currentItem, 0, QItemSelectionModel::NoUpdate);
        selectTreeItems(tree, selected);
    }
    m_clearing = false;
}
