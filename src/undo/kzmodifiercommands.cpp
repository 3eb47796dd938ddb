/*
 * Relinks a mesh's modifier chain, changes a primitive's shader index and edits a subdivision
 * modifier's parameters, all undoably. Nodes are looked up again on each run, and a command whose
 * node can't be found does nothing. The chain command has the same two steps in redo and undo: the
 * old chain is taken apart, then a list of entries is linked and recorded. The other two write a
 * single value through apply.
 */
#include "undo/kzmodifiercommands.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "undo/kzhandles.h"

#include <QDebug>
#include <QObject>
#include <QTreeWidgetItem>

namespace {

// Takes the mesh's current chain apart and empties its recorded stack. Modifiers that no longer
// exist are skipped.
void detachChain(KZMeshNode *mesh)
{
    for (const KZModifierStackEntry &entry : mesh->modifierStack()) {
        KZModifierNode *modifier = entry.modifier;
        // A modifier whose source is now another mesh belongs to that mesh's chain and is left
        // untouched.
        if (!KZNodeRegistry::isLive(modifier) || modifier->sourceMesh() != mesh)
            continue;
        modifier->reset();
        modifier->setLast(false);
        modifier->setNextModifier(nullptr);
    }
    // Cleared only after the loop, which is still reading these entries.
    mesh->clearModifierStack();
}

// Links the modifiers of the list, in order, into the mesh's chain and records them.
void linkChain(KZMeshNode *mesh, const QList<KZModifierStackEntry> &entries)
{
    QList<KZModifierStackEntry> stack;
    for (const KZModifierStackEntry &entry : entries) {
        // Dead entries are dropped before any linking, so their neighbours are joined across the
        // gap: from A, a dead B and C the list becomes A, C, and C takes A as its input.
        if (KZNodeRegistry::isLive(entry.modifier)) {
            stack.append(entry);
            mesh->appendModifierStackEntry(entry);
        }
    }
    for (int i = 0; i < stack.size(); ++i) {
        KZModifierNode *modifier = stack.at(i).modifier;
        modifier->setInput(mesh, i > 0 ? stack.at(i - 1).modifier : nullptr);
        if (i == stack.size() - 1) {
            modifier->setLast(true);
            modifier->setNextModifier(nullptr);
            if (KZMeshNode *output = modifier->outputMesh())
                output->setDirty(0x7fff);
        } else {
            modifier->setLast(false);
            modifier->setNextModifier(stack.at(i + 1).modifier);
        }
    }
    // Reached with an empty list too, so a mesh that has just lost its whole chain is still
    // updated.
    mesh->setDirty(0x7fff);
    mesh->addPendingChange(0x8000);
}

} // namespace

buildModifierCommand::buildModifierCommand(KZNode *mesh)
    : m_mesh(mesh ? mesh->handle() : 0)
{
    setText(QObject::tr("Build Modifier"));
    setTargetNode(mesh);
    // Copied before the first redo changes the stack; undo links this list again.
    if (KZMeshNode *node = KZNodeRegistry::resolveAs<KZMeshNode>(m_mesh))
        m_recorded = node->modifierStack();
}

buildModifierCommand::~buildModifierCommand() = default;

void buildModifierCommand::redo()
{
    countRedo();
    KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(m_mesh);
    if (!mesh)
        return;
    detachChain(mesh);
    QList<KZModifierStackEntry> built;
    if (QTreeWidgetItem *item = mesh->item()) {
        // Only direct children count, and tree order becomes chain order: with A visible, B hidden
        // and C visible, the chain is A then C.
        for (int i = 0; i < item->childCount(); ++i) {
            KZNode *child = nodeFromItem(item->child(i));
            if (!child || !isModifier(child->nodeType()))
                continue;
            auto *modifier = qobject_cast<KZModifierNode *>(child);
            if (modifier && modifier->isVisible() && !modifier->isDeleted())
                built.append({true, modifier});
        }
    }
    linkChain(mesh, built);
}

void buildModifierCommand::undo()
{
    countUndo();
    KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(m_mesh);
    if (!mesh)
        return;
    detachChain(mesh);
    linkChain(mesh, m_recorded);
}

// --- primAssignShaderCommand -------------------------------------------------------------------

primAssignShaderCommand::primAssignShaderCommand(KZPrimitiveNode *primitive, int shader)
    : KZValueCommand(QObject::tr("Assign Shader"), primitive, primitive ? primitive->shaderIndex() : -1,
                     shader)
{
}

void primAssignShaderCommand::apply(const qint32 &shader)
{
    const bool reportMissingMesh = !isUndoing();
    auto *primitive = target<KZPrimitiveNode>();
    if (!primitive)
        return;
    primitive->setShaderIndex(shader);
    KZMeshNode *mesh = primitive->outputMesh();
    if (!mesh) {
        if (reportMissingMesh)
            qDebug("not found mesh");
        return;
    }
    // All faces get the one index, in undo as in redo, since no per-face indices are kept. Empty
    // face slots are skipped.
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (mesh->faceAt(f))
            mesh->setFaceShaderIndex(f, shader);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- editModSdvCommand -------------------------------------------------------------------------

editModSdvCommand::editModSdvCommand(KZModSdvNode *node, const KZModSdvParam &previous)
    : KZValueCommand(QObject::tr("Edit SdvNode"), node, previous, node ? node->param() : previous)
{
}

void editModSdvCommand::apply(const KZModSdvParam &param)
{
    auto *node = target<KZModSdvNode>();
    if (!node)
        return;
    node->setParam(param);
    // A modifier without a source mesh still gets its parameters.
    if (KZMeshNode *source = node->sourceMesh())
        source->setDirty(KZMeshNode::DirtyAll);
    showOnAttributePanel(node);
}
