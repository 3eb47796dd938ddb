#include "commands/kzglobalcommand.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "primitives/kzprimitivenode.h"
#include "modifiers/kzmodifiernode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"
#include "scene/kztexturenode.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kznodebatch.h"
#include "undo/kznodecommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"
#include "undo/kzschematiccommands.h"
#include "undo/kzselectcommands.h"
#include "schematic/kzgraphicsscene.h"

#include <QCoreApplication>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <memory>
#include <vector>

KZGlobalCommand::KZGlobalCommand(QObject *parent)
    : QAction(parent)
{
}

namespace {

// Text in the class's translation context, object name, optional default shortcut.
void describe(QAction *action, const char *className, const char *text, const QKeySequence &key = {})
{
    action->setText(QCoreApplication::translate(className, text));
    action->setObjectName(QLatin1String(className));
    if (!key.isEmpty())
        action->setShortcut(key);
}

KZContainerNode *liveContainer(KZNode *node)
{
    if (!node || !KZNodeRegistry::isLive(node) || !isContainer(node->nodeType()))
        return nullptr;
    auto *container = static_cast<KZContainerNode *>(node);
    return container->isDeleted() ? nullptr : container;
}

// The objects that Hide All and Show All switch: every node of the node tree with a transform,
// plain null nodes excepted (skeletons included), in item order.
QList<KZContainerNode *> visibilityCandidates()
{
    QList<KZContainerNode *> candidates;
    for (QTreeWidgetItem *item : allTreeItems(documentNodeTree())) {
        KZContainerNode *node = containerFromItem(item);
        if (!node || !(node->nodeType() & NC_TRANSFORM) || node->nodeType() == N_NULL)
            continue;
        candidates.append(node);
    }
    return candidates;
}

// Pushes one visibility change per candidate that differs from the wanted state; false when none
// differs (no macro then).
void setAllVisible(const QString &title, bool visible)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const QList<KZContainerNode *> candidates = visibilityCandidates();
    QList<KZContainerNode *> changing;
    for (KZContainerNode *node : candidates) {
        if (node->isVisible() != visible)
            changing.append(node);
    }
    if (changing.isEmpty())
        return;
    KZUndoMacro macro(solution, title);
    for (KZContainerNode *node : qAsConst(changing))
        solution->pushCommand(new setVisibleCommand(node, visible));
    rebuildChangedModifierStacks();
}

// Deletes the nodes as one step with the title; nothing for none.
template <typename Node>
void deleteInOneStep(const QString &title, const QList<Node *> &nodes)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project || nodes.isEmpty())
        return;
    KZUndoMacro macro(solution, title);
    for (Node *node : nodes)
        project->deleteNode(node);
}

} // namespace

// --- Do Last Command, Select LastNode -------------------------------------------------------------

ComDoLastCommand::ComDoLastCommand(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComDoLastCommand", "Do Last Command", QKeySequence(Qt::Key_Z));
}

void ComDoLastCommand::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    QAction *last = solution ? solution->lastCommand() : nullptr;
    // The signal itself, not trigger(): the remembered command runs with its own bookkeeping.
    if (last && last != this)
        emit last->triggered(false);
}

ComSelectLastNode::ComSelectLastNode(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComSelectLastNode", "Select LastNode", QKeySequence(Qt::SHIFT + Qt::Key_Y));
}

void ComSelectLastNode::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // A node deleted since it was current is no node to go back to.
    solution->selectNode(liveContainer(solution->lastNode()));
}

// --- Selecting ----------------------------------------------------------------------------------

ComSelectAll::ComSelectAll(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComSelectAll", "Select All", QKeySequence(Qt::CTRL + Qt::Key_A));
}

void ComSelectAll::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    const KZSelectionModes *modes = solution->editFilter();
    const bool vertices = modes && modes->vertex;
    const bool faces = modes && modes->face;
    const bool edges = modes && modes->edge;
    KZUndoMacro macro(solution, text());
    // One command for the whole change (see KZBulkSelectCommand); nothing changes where the
    // document takes no pushes, as with one push per element.
    if (!solution->undoStack() || solution->isApplyingCommand())
        return;
    auto step = std::make_unique<KZBulkSelectCommand>(text(), true);
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh || mesh->isDeleted() || !mesh->isSelected() || mesh->isLocked())
            continue;
        step->addMesh(mesh, vertices, edges, faces);
    }
    if (step->elementCount() > 0)
        solution->pushCommand(step.release());
}

ComUnselectAll::ComUnselectAll(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComUnselectAll", "Unselect All", QKeySequence(Qt::CTRL + Qt::Key_D));
}

void ComUnselectAll::doCommand()
{
    unselectAll();
}

// --- Showing and hiding -------------------------------------------------------------------------

ComShowCurrentOnly::ComShowCurrentOnly(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComShowCurrentOnly", "Show current only", QKeySequence(Qt::Key_F10));
}

void ComShowCurrentOnly::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZContainerNode *current = solution ? liveContainer(solution->currentNode()) : nullptr;
    if (!current || current->nodeType() == N_NULL || !isSceneNode(current->nodeType()))
        return;
    const QList<QTreeWidgetItem *> items = allTreeItems(documentNodeTree());
    QTreeWidgetItem *currentItem = nullptr;
    for (QTreeWidgetItem *item : items) {
        if (nodeFromItem(item) == current) {
            currentItem = item;
            break;
        }
    }
    if (!currentItem)
        return;

    KZUndoMacro macro(solution, text());
    for (KZContainerNode *node : visibilityCandidates()) {
        if (node->isVisible())
            solution->pushCommand(new setVisibleCommand(node, false));
    }
    solution->pushCommand(new setVisibleCommand(current, true));
    if (current->nodeType() == N_MESH) {
        // The mesh's own modifiers show with it; what hangs below them stays hidden.
        for (int i = 0; i < currentItem->childCount(); ++i) {
            KZNode *child = nodeFromItem(currentItem->child(i));
            if (child && isModifier(child->nodeType()))
                solution->pushCommand(new setVisibleCommand(child, true));
        }
    }
    rebuildChangedModifierStacks();
}

ComShowAll::ComShowAll(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComShowAll", "Show All", QKeySequence(Qt::SHIFT + Qt::Key_F10));
}

void ComShowAll::doCommand()
{
    setAllVisible(text(), true);
}

ComHideAll::ComHideAll(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComHideAll", "Hide All", QKeySequence(Qt::CTRL + Qt::Key_F10));
}

void ComHideAll::doCommand()
{
    setAllVisible(text(), false);
}

// --- Deleting -----------------------------------------------------------------------------------

ComDeleteCurrentNode::ComDeleteCurrentNode(QObject *parent)
    : KZGlobalCommand(parent)
{
    // Only the first binding of the platform's Delete: on X11 the set also holds Ctrl+D, which
    // would clash with "Unselect All".
    const QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Delete);
    describe(this, "ComDeleteCurrentNode", "Delete Node",
             keys.isEmpty() ? QKeySequence(Qt::Key_Delete) : keys.first());
}

void ComDeleteCurrentNode::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    KZNode *node = solution ? solution->attributeNode() : nullptr;
    if (!project || !node || !KZNodeRegistry::isLive(node) || node->nodeType() == N_PROJECT)
        return;
    const quint32 code = node->nodeType();
    // A connection of the schematic is deleted there.
    if (code == N_CONNECTIONNODE) {
        if (KZGraphicsScene *scene = projectSchematicScene())
            scene->deleteNode();
        return;
    }

    QList<QTreeWidgetItem *> roots;
    if (isSceneNode(code)) {
        const QTreeWidget *tree = documentNodeTree();
        if (code == N_BONE) {
            auto *bone = qobject_cast<KZBone *>(node);
            auto *skeleton = bone ? qobject_cast<KZBoneContainer *>(bone->ctrlContainer()) : nullptr;
            if (!skeleton)
                return;
            tree = skeleton->boneTree();
        }
        roots = selectedRootItems(tree);
        if (roots.isEmpty())
            return;
    }

    KZUndoMacro macro(solution, text());
    if (isShader(code)) {
        const QList<KZShaderNode *> selected = project->selectedShaders();
        if (selected.size() == 1)
            project->deleteNode(node);
        else
            project->deleteShaders(selected);
    } else if (isTexture(code)) {
        const QList<KZTextureNode *> selected = project->selectedTextures();
        KZUndoMacro textureMacro(solution, tr("Delete Node"));
        for (KZTextureNode *texture : selected)
            project->deleteNode(texture);
    } else if (isSceneNode(code)) {
        // Nodes are read first: a deletion changes the tree the items belong to.
        QList<KZNode *> nodes;
        for (QTreeWidgetItem *item : qAsConst(roots)) {
            if (KZNode *member = nodeFromItem(item))
                nodes.append(member);
        }
        // Many selected rows go as one batch: the node tree's selection, current item and the
        // project's lists in tree order change once, not once per node, and so on undo and redo.
        std::unique_ptr<KZNodeBatch> batch;
        if (code != N_BONE)
            batch = std::make_unique<KZNodeBatch>();
        for (KZNode *member : qAsConst(nodes)) {
            if (KZNodeRegistry::isLive(member))
                project->deleteNode(member);
        }
        if (batch)
            batch->end();
    } else if (isTag(code)) {
        auto *tag = qobject_cast<KZTagBase *>(node);
        KZNode *owner = tag ? tag->owner() : nullptr;
        auto *bone = owner && owner->nodeType() == N_BONE ? qobject_cast<KZBone *>(owner) : nullptr;
        if (bone) {
            // The selected tags of the skeleton's bones.
            auto *skeleton = qobject_cast<KZBoneContainer *>(bone->ctrlContainer());
            for (KZTagBase *selected : selectedTags(skeleton ? skeleton->boneTree() : nullptr)) {
                if (auto *tagBone = qobject_cast<KZBone *>(selected->owner()))
                    solution->pushCommand(new deleteTagBoneContainerCommand(skeleton, tagBone, selected));
            }
        } else {
            for (KZTagBase *selected : selectedTags(documentNodeTree())) {
                if (auto *tagOwner = qobject_cast<KZContainerNode *>(selected->owner())) {
                    // A morph tag's morphs lose their blocks.
                    pushSchematicMorphRemoval(selected);
                    solution->pushCommand(new deleteTagCommand(tagOwner, selected));
                }
            }
        }
    }
}

ComDeleteUnusedShader::ComDeleteUnusedShader(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComDeleteUnusedShader", "Delete unused shader");
}

void ComDeleteUnusedShader::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    // Every mesh that is drawn or could be (hidden ones included), the results of modifiers and
    // primitives among them, and the materials the primitives are given.
    QSet<KZMeshNode *> meshes;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && !mesh->isDeleted())
            meshes.insert(mesh);
    }
    for (KZMeshNode *mesh : project->renderMeshes())
        meshes.insert(mesh);
    QSet<int> used;
    for (KZPrimitiveNode *primitive : project->treePrimitives()) {
        if (!primitive)
            continue;
        used.insert(primitive->shaderIndex());
        meshes.insert(primitive->outputMesh());
    }
    for (KZModifierNode *modifier : project->treeModifiers()) {
        if (modifier)
            meshes.insert(modifier->outputMesh());
    }
    for (KZMeshNode *mesh : qAsConst(meshes)) {
        if (!mesh)
            continue;
        for (const KZFace *face : mesh->faces()) {
            if (face)
                used.insert(face->shaderIndex);
        }
    }
    QList<KZShaderNode *> unused;
    for (int i = 0; i < project->shaderCount(); ++i) {
        KZShaderNode *shader = project->shader(i);
        if (shader && !used.contains(i))
            unused.append(shader);
    }
    deleteInOneStep(text(), unused);
}

ComDeleteUnusedTexture::ComDeleteUnusedTexture(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComDeleteUnusedTexture", "Delete unused texture");
}

void ComDeleteUnusedTexture::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    // Every slot of every material counts (the physically based material has none yet).
    QSet<int> used;
    for (int i = 0; i < project->shaderCount(); ++i) {
        const auto *basic = qobject_cast<const KZBasicShaderNode *>(project->shader(i));
        if (!basic)
            continue;
        for (int slot = 0; slot < KZBasicShaderNode::TextureSlotCount; ++slot) {
            if (basic->textureSlot(slot) >= 0)
                used.insert(basic->textureSlot(slot));
        }
    }
    QList<KZTextureNode *> unused;
    for (int i = 0; i < project->textureCount(); ++i) {
        KZTextureNode *texture = project->texture(i);
        if (texture && !used.contains(i))
            unused.append(texture);
    }
    deleteInOneStep(text(), unused);
}

ComDeleteNull::ComDeleteNull(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComDeleteNull", "delete StandAlone NullNode");
}

namespace {

bool isStandAloneNull(const QTreeWidgetItem *item)
{
    const KZContainerNode *node = containerFromItem(item);
    return node && node->nodeType() == N_NULL && !node->isLocked() && item->childCount() == 0;
}

} // namespace

void ComDeleteNull::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    const QList<QTreeWidgetItem *> items = allTreeItems(documentNodeTree());
    // The nodes, not the items: a deletion takes items out of the tree. A parent is tested before
    // its children go, so it stays even when this run leaves it childless.
    QList<KZNode *> nodes;
    for (QTreeWidgetItem *item : items)
        nodes.append(nodeFromItem(item));
    bool any = false;
    for (QTreeWidgetItem *item : items)
        any = any || isStandAloneNull(item);
    if (!any)
        return;
    KZUndoMacro macro(solution, text());
    for (KZNode *node : qAsConst(nodes)) {
        KZContainerNode *container = liveContainer(node);
        if (container && container->item() && container->item()->treeWidget()
            && isStandAloneNull(container->item()))
            project->deleteNode(container);
    }
}

ComClearBuffer::ComClearBuffer(QObject *parent)
    : KZGlobalCommand(parent)
{
    describe(this, "ComClearBuffer", "clear Buffer");
}

void ComClearBuffer::doCommand()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->clearBuffer();
}
