#pragma once

#include "widgets/kzdockwidget.h"

#include <QStringList>
#include <QStyledItemDelegate>

#include <memory>

class QUndoView;

namespace Ui {
class historyWidget;
}

// The history panel: the document's undo steps through a standard undo view, which the main
// window creates on its undo stack and hands over. The first row is the view's empty-state row;
// clicking a row moves the stack to that state. While it exists, the crash handler's copy of the
// rows (crashHistoryText) follows the list.
class kzhistorywidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzhistorywidget(QWidget *parent = nullptr);
    ~kzhistorywidget() override;

    // Takes the view over (deleting one set earlier); rows cannot be selected and are 2 pixels
    // taller than the style's.
    void setUndoView(QUndoView *view);
    QUndoView *undoView() const { return m_undoView; }
    // The text of every row, in order (the crash report lists them).
    QStringList historyTexts() const;

private:
    void mirrorHistory();

    const std::unique_ptr<Ui::historyWidget> m_form;
    QUndoView *m_undoView = nullptr;
};

// Rows of the history: the base delegate's painting, 2 pixels taller.
class historyDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit historyDelegate(QObject *parent = nullptr);
    ~historyDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
