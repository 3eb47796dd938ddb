#include "kztest.h"

#include "app/kzcrashhandler.h"
#include "app/kzcrashtext.h"
#include "app/kzmessagehandler.h"
#include "ui/kzoutputwidget.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace {

// The format the highlighter gave the character at position in block.
QTextCharFormat formatAt(const QTextBlock &block, int position)
{
    const QVector<QTextLayout::FormatRange> ranges = block.layout()->formats();
    for (const QTextLayout::FormatRange &range : ranges) {
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    }
    return QTextCharFormat();
}

// Empties the start-up log so that a test sees only its own lines there.
void drainStartupLog()
{
    QPlainTextEdit sink;
    setOutputView(&sink);
    flushStartupLog();
    setOutputView(nullptr);
}

} // namespace

class tst_KZOutputWidget : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        drainStartupLog();
        m_previous = qInstallMessageHandler(messageHandler);
    }
    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        drainStartupLog();
    }

    void outputDockReceivesTheLogWhileItLives()
    {
        {
            kzoutputwidget dock;
            QCOMPARE(outputView(), dock.textView());
            qDebug("line one");
            qWarning("line two");
            QVERIFY(dock.textView()->isReadOnly());
            QCOMPARE(dock.textView()->objectName(), QString("TextEdit"));
            QCOMPARE(dock.textView()->tabStopDistance(), 20.0);
            QCOMPARE(dock.textView()->toPlainText().section('\n', 0, 0), QString("line one"));
            QVERIFY(dock.textView()->toPlainText().section('\n', 1, 1).startsWith("Warning: line two"));
        }
        QVERIFY(outputView() == nullptr);
    }

    // The Edit menu is the menu bar's only entry, with Copy and then Clear.
    void editMenuHoldsCopyThenClear()
    {
        kzoutputwidget dock;
        const QList<QAction *> bar = dock.menuBar()->actions();
        QCOMPARE(bar.size(), 1);
        QCOMPARE(bar.first()->text(), QString("Edit"));
        QVERIFY(bar.first()->menu());
        const QList<QAction *> entries = bar.first()->menu()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0), dock.copyAction());
        QCOMPARE(entries.at(1), dock.clearAction());
        QCOMPARE(dock.copyAction()->text(), QString("Copy"));
        QCOMPARE(dock.clearAction()->text(), QString("Clear"));
        QVERIFY(!dock.menuBar()->isNativeMenuBar());
    }

    // Each line is its own paragraph in the handler's format; the message kind is bold in the
    // palette's bright text colour, the rest of the line is not.
    void aWarningIsANewParagraphWithItsKindBold()
    {
        kzoutputwidget dock;
        qDebug("before");
        QMessageLogger("model.cpp", 42, "void load()").warning("texture missing");
        QPlainTextEdit *view = dock.textView();
        QCOMPARE(view->blockCount(), 2);
        const QTextBlock block = view->document()->lastBlock();
        QCOMPARE(block.text(), QString("Warning: texture missing (model.cpp:42, void load())"));
        const QTextCharFormat kind = formatAt(block, 0);
        QCOMPARE(kind.fontWeight(), int(QFont::Bold));
        QCOMPARE(kind.foreground().color(), QGuiApplication::palette().brightText().color());
        QVERIFY(formatAt(block, 6).fontWeight() == QFont::Bold);
        QVERIFY(formatAt(block, 7).fontWeight() != QFont::Bold);   // the colon
        QVERIFY(formatAt(block, 10).fontWeight() != QFont::Bold);  // the message
        QMessageLogger("model.cpp", 43, "void load()").critical("no mesh");
        QCOMPARE(formatAt(view->document()->lastBlock(), 0).fontWeight(), int(QFont::Bold));
        // A word that only contains a kind is not a kind.
        qDebug("Warnings");
        QVERIFY(formatAt(view->document()->lastBlock(), 0).fontWeight() != QFont::Bold);
    }

    // Clear starts a fresh log; the crash report is written from the lines logged after it.
    void clearEmptiesTheLogAndTheCrashCopy()
    {
        kzoutputwidget dock;
        qDebug("old line");
        qWarning("old warning");
        dock.clearAction()->trigger();
        QVERIFY(dock.textView()->toPlainText().isEmpty());
        QVERIFY(crashOutputText().text().isEmpty());
        qDebug("new line");
        QCOMPARE(dock.textView()->toPlainText(), QString("new line"));
        QCOMPARE(crashOutputText().text(), QByteArray("new line"));
    }

    void copyTakesTheSelectionOnly()
    {
        kzoutputwidget dock;
        qDebug("copy me");
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText("untouched");
        dock.copyAction()->trigger();
        QCOMPARE(clipboard->text(), QString("untouched"));
        dock.textView()->selectAll();
        dock.copyAction()->trigger();
        QCOMPARE(clipboard->text(), QString("copy me"));
    }

    // Tab walks the window's fields and skips the dock; a click focuses the log.
    void tabNeverEntersTheDock()
    {
        QMainWindow window;
        auto *central = new QWidget(&window);
        auto *layout = new QVBoxLayout(central);
        auto *first = new QLineEdit(central);
        auto *second = new QLineEdit(central);
        layout->addWidget(first);
        layout->addWidget(second);
        window.setCentralWidget(central);
        auto *dock = new kzoutputwidget(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus == first || focus == second);
        }
        QTest::mouseClick(dock->textView()->viewport(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), dock->textView());
    }

    // A line logged on a worker reaches the view through the event loop, and not at all when the
    // dock is gone by then.
    void workerLinesAreQueuedAndDropWithTheDock()
    {
        auto log = [] {
            std::unique_ptr<QThread> worker(QThread::create([] { qWarning("from a worker"); }));
            worker->start();
            return worker->wait(5000);
        };
        {
            kzoutputwidget dock;
            QVERIFY(log());
            QVERIFY(dock.textView()->toPlainText().isEmpty());
            QTRY_VERIFY(dock.textView()->toPlainText().startsWith("Warning: from a worker"));
        }
        {
            auto dock = std::make_unique<kzoutputwidget>();
            QPointer<QPlainTextEdit> view = dock->textView();
            QVERIFY(log());
            dock.reset();
            QVERIFY(view.isNull());
            QTRY_VERIFY(startupLog().startsWith("Warning: from a worker"));
        }
    }

private:
    QtMessageHandler m_previous = nullptr;
};

KZ_TEST(tst_KZOutputWidget)
#include "tst_kzoutputwidget.moc"
