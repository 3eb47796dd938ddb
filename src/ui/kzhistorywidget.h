#pragma once

#include <QDockWidget>
#include <QStringList>

class QUndoStack;
class QUndoView;

// The history dock: the undo stack's steps, one row each, the first being the clean state.
class kzhistorywidget : public QDockWidget
{
    Q_OBJECT
public:
    kzhistorywidget(QUndoStack *stack, QWidget *parent = nullptr);
    ~kzhistorywidget() override;

    QUndoView *undoView() const { return m_view; }
    // The text of every row, in order (the crash report lists them).
    QStringList entries() const;

private:
    QUndoView *m_view = nullptr;
};
