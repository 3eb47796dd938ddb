#include "undo/kznodebatch.h"

#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"

#include <QObject>
#include <QTreeWidget>

#include <exception>

KZNodeBatch::KZNodeBatch()
    : m_exceptions(std::uncaught_exceptions())
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project || !solution->undoStack() || solution->isApplyingCommand())
        return;
    m_open = true;
    // Outside a macro the steps stay apart: no marks, the batch only lasts as long as the scope.
    m_marks = solution->macroDepth() > 0;
    if (!m_marks) {
        project->openBatch();
        return;
    }
    QTreeWidget *tree = documentNodeTree();
    KZNode *current = project->isBatching() ? project->batchCurrent()
                                            : (tree ? nodeFromItem(tree->currentItem()) : nullptr);
    const int depth = project->batchDepth();
    solution->pushCommand(new kznode::BatchMarkCommand(true, current));
    m_open = project->batchDepth() > depth;
}

KZNodeBatch::~KZNodeBatch()
{
    // end() may push a step, and a push may run out of memory: callers end the batch themselves
    // (an explicit end() passes the failure on), so that this only closes a batch on unwinding.
    try {
        end();
    } catch (...) {
    }
}

void KZNodeBatch::end()
{
    if (!m_open)
        return;
    m_open = false;
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    if (std::uncaught_exceptions() > m_exceptions) {
        // Unwinding (out of memory): the level closes without a step; whoever catches takes the
        // batch's steps back.
        try {
            project->closeBatch(project->batchCurrent());
        } catch (...) {
        }
        return;
    }
    if (m_marks) {
        const int depth = project->batchDepth();
        try {
            solution->pushCommand(new kznode::BatchMarkCommand(false, project->batchCurrent()));
        } catch (...) {
            // Out of memory before the closing step ran: the level closes without it, so that the
            // project does not stay batching, and the failure goes on.
            if (project->batchDepth() >= depth)
                project->closeBatch(project->batchCurrent());
            try {
                if (project->takeBatchUpdate())
                    project->updateSelection();
            } catch (...) {
            }
            throw;
        }
    } else
        project->closeBatch(project->batchCurrent());
    if (project->takeBatchUpdate())
        project->updateSelection();
}

kznode::BatchMarkCommand::BatchMarkCommand(bool first, KZNode *current)
    : m_first(first)
    , m_current(KZNodeRegistry::handleOf(current))
{
    setText(QObject::tr("Add Node"));
    QTreeWidget *tree = first ? documentNodeTree() : nullptr;
    if (!tree)
        return;
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    for (QTreeWidgetItem *item : selected)
        m_selection.append(KZNodeRegistry::handleOf(nodeFromItem(item)));
}

void kznode::BatchMarkCommand::redo()
{
    countRedo();
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    if (m_first)
        project->openBatch();
    else
        project->closeBatch(KZNodeRegistry::resolve(m_current));
}

void kznode::BatchMarkCommand::undo()
{
    countUndo();
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    if (m_first)
        project->closeBatch(KZNodeRegistry::resolve(m_current), &m_selection);
    else
        project->openBatch();
}
