#include "scene/kzundocommand.h"

#include "scene/kzsolution.h"

#include <QHash>

#include <utility>

static quint64 nextCommandSerial = 0;

namespace {

// The held nodes of the commands that have any (node commands; never the select commands made by
// the million).
QHash<const KZUndoCommand *, QSet<KZNode *>> &heldTable()
{
    // Never destroyed: a command may outlive the statics (a static command holder).
    static auto *table = new QHash<const KZUndoCommand *, QSet<KZNode *>>;
    return *table;
}

} // namespace

KZUndoCommand::KZUndoCommand(QUndoCommand *parent)
    : QUndoCommand(parent)
    , m_serial(++nextCommandSerial)
{
}

KZUndoCommand::~KZUndoCommand()
{
    if (m_liveGeneration != 0) {
        if (KZSolution *solution = KZSolution::instance())
            solution->removeCommand(this);
    }
    if (m_holdsNodes)
        heldTable().remove(this);
}

const QSet<KZNode *> &KZUndoCommand::heldNodes() const
{
    static const QSet<KZNode *> none;
    if (!m_holdsNodes)
        return none;
    const auto it = heldTable().constFind(this);
    return it == heldTable().constEnd() ? none : it.value();
}

namespace {

// The solution while the command is live in it, or null.
KZSolution *liveIn(const KZUndoCommand *command)
{
    KZSolution *solution = KZSolution::instance();
    return solution && KZSolution::isLiveCommand(command) ? solution : nullptr;
}

} // namespace

void KZUndoCommand::setTargetNode(KZNode *node)
{
    KZSolution *solution = liveIn(this);
    if (solution)
        solution->countHolds(this, -1);
    m_targetNode = node;
    if (solution)
        solution->countHolds(this, 1);
}

void KZUndoCommand::addHeldNode(KZNode *node)
{
    if (heldNodes().contains(node))
        return;
    heldTable()[this].insert(node);
    m_holdsNodes = true;
    // Only the new node's hold changes (counting all of them again would make holding n nodes
    // cost n * n).
    KZSolution *solution = liveIn(this);
    if (solution && targetNode())
        solution->countHold(node, 1);
}

void KZUndoCommand::clearHeldNodes()
{
    KZSolution *solution = liveIn(this);
    if (solution)
        solution->countHolds(this, -1);
    heldTable().remove(this);
    m_holdsNodes = false;
    if (solution)
        solution->countHolds(this, 1);
}

void KZUndoCommand::countRedo()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->incrementChangeCount();
}

void KZUndoCommand::countUndo()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->decrementChangeCount();
}

void KZUndoCommand::showOnAttributePanel(KZNode *node)
{
    KZSolution *solution = KZSolution::instance();
    if (solution && node)
        solution->showEditOnAttributePanel(node);
}

void KZUndoCommand::releaseLater(std::function<void()> release)
{
    if (!release)
        return;
    if (KZSolution *solution = KZSolution::instance())
        solution->releaseLater(m_serial, std::move(release));
    else
        release();
}

KZApplyingScope::KZApplyingScope()
    : m_solution(KZSolution::instance())
{
    if (m_solution)
        m_solution->beginApplyingCommand();
}

KZApplyingScope::~KZApplyingScope()
{
    if (m_solution)
        m_solution->endApplyingCommand();
}
