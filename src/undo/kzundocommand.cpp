/*
 * Ties each undo command to the current solution, which keeps hold counts for the nodes of live
 * commands, a change count and releases put off until later. An edit of the held nodes takes the
 * command's counts off first and puts them back afterwards. With no solution, the counting is
 * skipped and only the command itself changes.
 */
#include "undo/kzundocommand.h"

#include "scene/kzsolution.h"

#include <utility>

// Incremented before use, so the first command gets serial 1.
static quint64 nextCommandSerial = 0;

KZUndoCommand::KZUndoCommand(QUndoCommand *parent)
    : QUndoCommand(parent)
    , m_serial(++nextCommandSerial)
{
}

KZUndoCommand::~KZUndoCommand()
{
    if (m_liveGeneration == 0)
        return;
    if (KZSolution *solution = KZSolution::instance())
        solution->removeCommand(this);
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
    // Must come before the assignment: countHolds is given only the command, so afterwards the old
    // target could no longer be reached through it.
    if (solution)
        solution->countHolds(this, -1);
    m_targetNode = node;
    if (solution)
        solution->countHolds(this, 1);
}

void KZUndoCommand::addHeldNode(KZNode *node)
{
    if (m_heldNodes.contains(node))
        return;
    KZSolution *solution = liveIn(this);
    if (solution)
        solution->countHolds(this, -1);
    m_heldNodes.insert(node);
    if (solution)
        solution->countHolds(this, 1);
}

void KZUndoCommand::clearHeldNodes()
{
    KZSolution *solution = liveIn(this);
    if (solution)
        solution->countHolds(this, -1);
    m_heldNodes.clear();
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

void KZUndoCommand::releaseLater(std::function<void()> release)
{
    if (!release)
        return;
    // With no solution to queue it, the release runs at once, inside this call.
    if (KZSolution *solution = KZSolution::instance())
        solution->releaseLater(m_serial, std::move(release));
    else
        release();
}

// The solution found here is kept, so that begin and end reach the same one.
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
