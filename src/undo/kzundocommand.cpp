#include "undo/kzundocommand.h"

#include "scene/kzsolution.h"

#include <utility>

static quint64 nextCommandSerial = 0;

KZUndoCommand::KZUndoCommand(QUndoCommand *parent)
    : QUndoCommand(parent)
    , m_serial(++nextCommandSerial)
{
}

KZUndoCommand::~KZUndoCommand()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->removeCommand(this);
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
