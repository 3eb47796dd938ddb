/*
 * Tests the undo history panel with a command stack of its own and no main window. Commands are
 * pushed, undone and cleared on the stack, and the tests read the result from the panel's rows and
 * from the copy kept for the crash handler. Other tests cover the form, the row height, clicking a
 * row and swapping the view.
 */
#include "kztest.h"

#include "app/kzcrashhandler.h"
#include "app/kzcrashtext.h"
#include "ui/kzhistorywidget.h"

#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUndoView>

#include <memory>

class tst_KZHistoryWidget : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<kzhistorywidget> m_panel;
    std::unique_ptr<QUndoStack> m_stack;

private slots:
    void init()
    {
        m_stack = std::make_unique<QUndoStack>();
        m_panel = std::make_unique<kzhistorywidget>();
        // The panel makes the view a child of its contents widget, as formAndTitleBar() checks, so
        // the view is not deleted here.
        m_panel->setUndoView(new QUndoView(m_stack.get()));
    }
    void cleanup()
    {
        // The panel's view shows the stack, so the panel goes first.
        m_panel.reset();
        m_stack.reset();
    }

    void formAndTitleBar()
    {
        QCOMPARE(m_panel->objectName(), QString("historyWidget"));
        QCOMPARE(m_panel->windowTitle(), QString("historyWidget"));
        QVERIFY(qobject_cast<KZDockWidgetTitleBar *>(m_panel->titleBarWidget()));
        QCOMPARE(m_panel->widget()->objectName(), QString("dockWidgetContents"));
        QCOMPARE(m_panel->undoView()->parentWidget(), m_panel->widget());
        QCOMPARE(m_panel->undoView()->selectionMode(), QAbstractItemView::NoSelection);
    }

    // The crash handler's copy of the rows follows the list while the panel exists.
    void theCrashCopyFollowsTheRows()
    {
        QVERIFY(crashHistoryText().present());
        QCOMPARE(crashHistoryText().text(), QByteArray("<empty>\n"));
        m_stack->push(new QUndoCommand(QStringLiteral("Move Vertex")));
        m_stack->push(new QUndoCommand(QStringLiteral("Delete Selection Node")));
        QCOMPARE(crashHistoryText().text(), QByteArray("<empty>\nMove Vertex\nDelete Selection Node\n"));
        m_stack->undo();
        // Pushing after an undo drops the undone command, so "Add Node" takes the place of "Delete
        // Selection Node".
        m_stack->push(new QUndoCommand(QStringLiteral("Add Node")));
        QCOMPARE(crashHistoryText().text(), QByteArray("<empty>\nMove Vertex\nAdd Node\n"));
        m_stack->clear();
        QCOMPARE(crashHistoryText().text(), QByteArray("<empty>\n"));
        m_panel.reset();
        QVERIFY(!crashHistoryText().present());
    }

    void emptyStackShowsTheEmptyStateRow()
    {
        QCOMPARE(m_panel->historyTexts(), QStringList("<empty>"));
    }

    void listsEveryStepAndClickingMovesTheStack()
    {
        m_stack->push(new QUndoCommand(QStringLiteral("Move Vertex")));
        m_stack->push(new QUndoCommand(QStringLiteral("Delete Selection Node")));
        m_stack->undo();
        // An undone step stays listed until something new is pushed.
        QCOMPARE(m_panel->historyTexts(), QStringList({"<empty>", "Move Vertex", "Delete Selection Node"}));

        m_panel->resize(300, 300);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QUndoView *view = m_panel->undoView();
        // Row 0 is the empty state, before any command. The click must take the index from 1 to 0,
        // although the view does not allow selection.
        const QRect row = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCOMPARE(m_stack->index(), 0);
    }

    void rowsAreTwoPixelsTaller()
    {
        QUndoView *view = m_panel->undoView();
        QStyleOptionViewItem option;
        option.initFrom(view);
        const QModelIndex index = view->model()->index(0, 0);
        QStyledItemDelegate plain;
        // A plain delegate measures the same row with the same option, so the two extra pixels are
        // checked without depending on font or style.
        QCOMPARE(view->itemDelegate()->sizeHint(option, index), plain.sizeHint(option, index) + QSize(0, 2));
    }

    void secondViewReplacesTheFirst()
    {
        QPointer<QUndoView> first = m_panel->undoView();
        QUndoStack other;
        other.push(new QUndoCommand(QStringLiteral("Add Node")));
        m_panel->setUndoView(new QUndoView(&other));
        // The guarded pointer turns null only when the first view is destroyed, so this proves it
        // is deleted at once and not just hidden.
        QVERIFY(first.isNull());
        QCOMPARE(m_panel->historyTexts(), QStringList({"<empty>", "Add Node"}));
    }
};

KZ_TEST(tst_KZHistoryWidget)
#include "tst_kzhistorywidget.moc"
