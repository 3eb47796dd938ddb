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
    : m_node(kzundo::handleOf(node))
    , m_old(previous)
{
    setText(QObject::tr("Edit SymNode"));
    setTargetNode(node);
    if (node)
        m_new = node->param();
}

void editModSymCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editModSymCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editModSymCommand::apply(const KZModSymParam &param)
{
    if (auto *node = resolve<KZModSymNode>(m_node))
        node->applyParam(param);
}

editModSolCommand::editModSolCommand(KZModSolidNode *node, const KZModSolidParam &previous)
    : m_node(kzundo::handleOf(node))
    , m_old(previous)
{
    setText(QObject::tr("Edit SolidifyNode"));
    setTargetNode(node);
    if (node)
        m_new = node->param();
}

void editModSolCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editModSolCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editModSolCommand::apply(const KZModSolidParam &param)
{
    if (auto *node = resolve<KZModSolidNode>(m_node))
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
    : m_node(kzundo::handleOf(node))
    , m_old(previous)
{
    setText(QObject::tr("Edit PipeNode"));
    setTargetNode(node);
    if (node)
        m_new = node->param();
}

void editModPipeCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editModPipeCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editModPipeCommand::apply(const KZModPipeParam &param)
{
    if (auto *node = resolve<KZModPipeNode>(m_node))
        node->applyParam(param);
}

editModClonerCommand::editModClonerCommand(KZModClonerNode *node, const KZModClonerParam &previous)
    : m_node(kzundo::handleOf(node))
    , m_old(previous)
{
    setText(QObject::tr("Edit ClonerNode"));
    setTargetNode(node);
    if (node)
        m_new = node->param();
}

void editModClonerCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editModClonerCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editModClonerCommand::apply(const KZModClonerParam &param)
{
    if (auto *node = resolve<KZModClonerNode>(m_node))
        node->applyParam(param);
}

editModFFDCommand::editModFFDCommand(KZModFFDNode *node, const KZFFDParams &param)
    : m_node(kzundo::handleOf(node))
    , m_new(param)
{
    setText(QObject::tr("Edit FFDNode"));
    setTargetNode(node);
    if (!node)
        return;
    m_old = node->param();
    for (int i = 0; i < node->attachedMeshCount(); ++i) {
        const KZMeshNode *mesh = node->attachedMesh(i);
        for (int v = 0; mesh && v < mesh->vertexCount(); ++v)
            if (const KZVertex *vertex = mesh->vertexAt(v))
                m_lattice.append(vertex->position);
    }
}

void editModFFDCommand::redo()
{
    countRedo();
    if (auto *node = resolve<KZModFFDNode>(m_node)) {
        node->setParam(m_new);
        markSourceDirty(node);
    }
}

void editModFFDCommand::undo()
{
    countUndo();
    auto *node = resolve<KZModFFDNode>(m_node);
    if (!node)
        return;
    node->setParam(m_old);
    int next = 0;
    for (int i = 0; i < node->attachedMeshCount(); ++i) {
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
