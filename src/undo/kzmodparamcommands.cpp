#include "undo/kzmodparamcommands.h"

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
