#include "kztest.h"

#include "app/kzmessagehandler.h"
#include "ui/kzhistorywidget.h"
#include "ui/kzoutputwidget.h"

#include <QPlainTextEdit>
#include <QUndoCommand>
#include <QUndoStack>

#include <memory>

class tst_KZOutputWidget : public QObject
{
    Q_OBJECT
private slots:
    void outputDockReceivesTheLogWhileItLives()
    {
        const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
        {
            kzoutputwidget dock;
            QCOMPARE(outputView(), dock.textView());
            qDebug("line one");
            qWarning("line two");
            QVERIFY(dock.textView()->isReadOnly());
            QCOMPARE(dock.textView()->toPlainText().section('\n', 0, 0), QString("line one"));
            QVERIFY(dock.textView()->toPlainText().section('\n', 1, 1).startsWith("Warning: line two"));
        }
        QVERIFY(outputView() == nullptr);
        qInstallMessageHandler(previous);
    }

    void historyDockListsEveryStep()
    {
        QUndoStack stack;
        kzhistorywidget dock(&stack);
        stack.push(new QUndoCommand(QStringLiteral("Move Vertex")));
        stack.push(new QUndoCommand(QStringLiteral("Delete Selection Node")));
        stack.undo();
        QCOMPARE(dock.entries(), QStringList({"<empty>", "Move Vertex", "Delete Selection Node"}));
    }
};

KZ_TEST(tst_KZOutputWidget)
#include "tst_kzoutputwidget.moc"
