#pragma once

#include "scene/kzundocommand.h"

#include <QList>

// Adding nodes in bulk (Open, the imports, Paste, Clone, scripts): the scope of a batch. Inside
// it the node commands still push one step per node, but the node tree's current item, its
// selection signals, the project's lists in tree order and the modifier-stack rebuilds are brought
// up to date once, when the scope ends (see KZProject::isBatching). The scope pushes a mark at
// each end, so that undoing and redoing the whole step run as one batch as well; opened outside a
// macro it pushes no marks and only lasts as long as the scope. Scopes nest.
class KZNodeBatch
{
public:
    KZNodeBatch();
    ~KZNodeBatch();
    KZNodeBatch(const KZNodeBatch &) = delete;
    KZNodeBatch &operator=(const KZNodeBatch &) = delete;

    // Ends the batch before the scope does: the current item and the lists are up to date, and
    // the put-off modifier-stack rebuilds are pushed.
    void end();

private:
    bool m_open = false;
    bool m_marks = false;
    int m_exceptions = 0;
};

namespace kznode {

// The marks of a batch ("Add Node", no change of their own). The first opens the batch on redo
// and closes it on undo, making the node current that was current before; the last closes it on
// redo, making the batch's last current node current, and opens it on undo.
class BatchMarkCommand : public KZUndoCommand
{
public:
    BatchMarkCommand(bool first, KZNode *current);
    void redo() override;
    void undo() override;

private:
    bool m_first = false;
    quint64 m_current = 0;
    QList<quint64> m_selection;  // the first mark's: the selected items' nodes before the batch
};

} // namespace kznode
