#include "undo/kzmodparamcommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodanchornode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "undo/kzhandles.h"

#include <QObject>

using kzundo::resolve;

editModSymCommand::editModSymCommand(KZModSymNode *node, const KZModSymParam &previous)
    : KZValueCommand(QObject::tr("Edit SymNode"), node, previous, node ? node->param() : KZModSymParam())
{
}

void editModSymCommand::apply(const KZModSymParam &param)
{
    if (auto *node = target<KZModSymNode>())
        node->applyParam(param);
}

editModSolCommand::editModSolCommand(KZModSolidNode *node, const KZModSolidParam &previous)
    : KZValueCommand(QObject::tr("Edit SolidifyNode"), node, previous,
                     node ? node->param() : KZModSolidParam())
{
}

void editModSolCommand::apply(const KZModSolidParam &param)
{
    if (auto *node = target<KZModSolidNode>())
        node->applyParam(param);
}

namespace {

void markSourceDirty(KZModifierNode *node)
{
    if (KZMeshNode *source = node ? node->sourceMesh() : nullptr)
        source->setDirty(KZMeshNode::DirtyAll);
}

} // namespace

editModPipeCommand::editModPipeCommand(KZModPipeNode *node, const KZModPipeParam &previous)
    : KZValueCommand(QObject::tr("Edit PipeNode"), node, previous, node ? node->param() : KZModPipeParam())
{
}

void editModPipeCommand::apply(const KZModPipeParam &param)
{
    if (auto *node = target<KZModPipeNode>())
        node->applyParam(param);
}

editModClonerCommand::editModClonerCommand(KZModClonerNode *node, const KZModClonerParam &previous)
    : KZValueCommand(QObject::tr("Edit ClonerNode"), node, previous,
                     node ? node->param() : KZModClonerParam())
{
}

void editModClonerCommand::apply(const KZModClonerParam &param)
{
    if (auto *node = target<KZModClonerNode>())
        node->applyParam(param);
}

editModFFDCommand::editModFFDCommand(KZModFFDNode *node, const KZFFDParams &param)
    : KZValueCommand(QObject::tr("Edit FFDNode"), node, node ? node->param() : KZFFDParams(), param)
{
    if (!node)
        return;
    for (int i = 0; i < node->attachedMeshCount(); ++i) {
        const KZMeshNode *mesh = node->attachedMesh(i);
        for (int v = 0; mesh && v < mesh->vertexCount(); ++v)
            if (const KZVertex *vertex = mesh->vertexAt(v))
                m_lattice.append(vertex->position);
    }
}

void editModFFDCommand::apply(const KZFFDParams &param)
{
    auto *node = target<KZModFFDNode>();
    if (!node)
        return;
    node->setParam(param);
    // Undo also puts back the lattice as it stood at construction.
    int next = 0;
    for (int i = 0; isUndoing() && i < node->attachedMeshCount(); ++i) {
        KZMeshNode *mesh = node->attachedMesh(i);
        for (int v = 0; mesh && v < mesh->vertexCount() && next < m_lattice.size(); ++v)
            if (KZVertex *vertex = mesh->vertexAt(v))
                vertex->position = m_lattice.at(next++);
        if (mesh)
            mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
    markSourceDirty(node);
}

modAnchorAddBoneCommand::modAnchorAddBoneCommand(KZModAnchorNode *anchor, KZBoneContainer *container, KZBone *bone,
                                                 bool add)
    : m_anchor(kzundo::handleOf(anchor))
    , m_bone(kzundo::handleOf(bone))
    , m_add(add)
{
    setText(QObject::tr("Edit Anchor"));
    setTargetNode(container);
    if (!anchor || !bone || !add)
        return;
    for (int i = 0; i < anchor->attachedMeshCount(); ++i) {
        if (anchor->attachedMesh(i)->anchorBone() == bone) {
            anchor->resetAnchorMesh(anchor->attachedMesh(i));
            break;
        }
    }
}

void modAnchorAddBoneCommand::redo()
{
    countRedo();
    apply(m_add);
}

void modAnchorAddBoneCommand::undo()
{
    countUndo();
    apply(!m_add);
}

void modAnchorAddBoneCommand::apply(bool add)
{
    auto *anchor = resolve<KZModAnchorNode>(m_anchor);
    auto *bone = resolve<KZBone>(m_bone);
    if (!anchor || !bone)
        return;
    if (add)
        anchor->addBone(bone, true);
    else
        anchor->removeBone(bone, true);
}
