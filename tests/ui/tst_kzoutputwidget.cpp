#include "kztest.h"

#include "app/kzmessagehandler.h"
#include "ui/kzoutputwidget.h"

#include <QPlainTextEdit>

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
};

KZ_TEST(tst_KZOutputWidget)
#include "tst_kzoutputwidget.moc"
