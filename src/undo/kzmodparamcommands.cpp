#include "undo/kzmodparamcommands.h"

#include "mesh/kzmeshnode.h"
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
    for (int i = 0; i < anchor->ownedMeshCount(); ++i) {
        if (anchor->ownedMesh(i)->anchorBone() == bone) {
            anchor->resetAnchorMesh(anchor->ownedMesh(i));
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
