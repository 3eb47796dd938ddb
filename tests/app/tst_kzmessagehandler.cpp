/*
 * Tests how Qt log messages become text lines and where those lines go. The handler is installed
 * around each test; a line it formats lands in a start-up log while no view is registered, and in
 * the registered view afterwards. Flushing moves the collected log into the view, so a view must
 * be registered before the flush. A second copy of the view's text, kept for the crash handler, is
 * compared with the view after each edit. The log, the registered view and the handler are
 * process-wide, so every test starts and ends by resetting them.
 */
#include "kztest.h"

#include "app/kzcrashhandler.h"
#include "app/kzcrashtext.h"
#include "app/kzmessagehandler.h"

#include <QPlainTextEdit>
#include <QThread>

#include <cstdio>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QMessageLogContext context(const char *file, int line, const char *function)
{
    return QMessageLogContext(file, line, function, "default");
}

// Starts each test with an empty start-up log and no view.
void resetLog()
{
    // The flush needs a view to empty the log into, so a throwaway one takes the text. It is
    // unregistered before it goes out of scope.
    QPlainTextEdit sink;
    setOutputView(&sink);
    flushStartupLog();
    setOutputView(nullptr);
}

} // namespace

class tst_KZMessageHandler : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init and cleanup around every test function and every data row, so no row sees
    // lines logged by the one before.
    void init()
    {
        resetLog();
        m_previous = qInstallMessageHandler(messageHandler);
    }
    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        setOutputView(nullptr);
        resetLog();
    }

    void formatsOneLinePerType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withContext");
        QTest::addColumn<QByteArray>("line");
        // A context is passed here too: debug lines leave it out even when it is known.
        QTest::newRow("debug is the text alone") << int(QtDebugMsg) << true << QByteArray("hello");
        QTest::newRow("warning") << int(QtWarningMsg) << true << QByteArray("Warning: hello (a.cpp:12, void f())");
        QTest::newRow("critical") << int(QtCriticalMsg) << true << QByteArray("Critical: hello (a.cpp:12, void f())");
        QTest::newRow("fatal") << int(QtFatalMsg) << true << QByteArray("Fatal: hello (a.cpp:12, void f())");
        QTest::newRow("warning without context") << int(QtWarningMsg) << false << QByteArray("Warning: hello");
        QTest::newRow("info is dropped") << int(QtInfoMsg) << true << QByteArray();
    }
    void formatsOneLinePerType()
    {
        QFETCH(int, type);
        QFETCH(bool, withContext);
        QFETCH(QByteArray, line);
        const QMessageLogContext ctx = withContext ? context("a.cpp", 12, "void f()") : QMessageLogContext();
        QCOMPARE(formatLogLine(QtMsgType(type), ctx, "hello"), line);
    }

    void cutsLongLinesAtACharacterBoundary()
    {
        const QByteArray plain = formatLogLine(QtDebugMsg, QMessageLogContext(), QString(2000, 'a'));
        QCOMPARE(plain.size(), int(maxLogLineBytes));

        // "é" is two bytes in UTF-8 and would straddle the limit.
        const QString text = QString(maxLogLineBytes - 1, 'a') + QString::fromUtf8("é");
        // The text is one byte over the limit. Cutting exactly at the limit would keep the first
        // byte of the two-byte character, so the whole character goes and the line ends one byte
        // short.
        const QByteArray cut = formatLogLine(QtDebugMsg, QMessageLogContext(), text);
        QCOMPARE(cut.size(), int(maxLogLineBytes) - 1);
        QCOMPARE(QString::fromUtf8(cut), QString(maxLogLineBytes - 1, 'a'));

        const QByteArray warning = formatLogLine(QtWarningMsg, context("f.cpp", 1, "g"), QString(3000, 'b'));
        QVERIFY(warning.size() <= int(maxLogLineBytes));
        QVERIFY(warning.startsWith("Warning: bbb"));
    }

    void linesBeforeTheViewCollectAndFollowAsOneBlock()
    {
        qDebug("first");
        qInfo("never shown");
        qDebug("second");
        QCOMPARE(startupLog(), QString("firstsecond"));

        QPlainTextEdit view;
        setOutputView(&view);
        // With a view registered this line goes straight to it, ahead of the older lines, which
        // wait in the log until the flush.
        qDebug("KZ Version:225");
        flushStartupLog();
        qDebug("after");
        QCOMPARE(view.toPlainText(), QString("KZ Version:225\nfirstsecond\nafter"));
        QVERIFY(startupLog().isEmpty());
    }

    void aDestroyedViewIsNoLongerWritten()
    {
        {
            QPlainTextEdit view;
            setOutputView(&view);
            qDebug("into the view");
        }
        QVERIFY(outputView() == nullptr);
        qDebug("into the log");
        QCOMPARE(startupLog(), QString("into the log"));
    }

    void workerThreadLinesAreQueuedToTheGuiThread()
    {
        QPlainTextEdit view;
        setOutputView(&view);
        // QThread::create hands ownership to the caller, hence the unique_ptr.
        std::unique_ptr<QThread> worker(QThread::create([] { qWarning("from a worker"); }));
        worker->start();
        QVERIFY(worker->wait(5000));
        // Nothing touched the view from the worker; the line arrives with the event loop.
        QVERIFY(view.toPlainText().isEmpty());
        QTRY_VERIFY(view.toPlainText().startsWith("Warning: from a worker"));
    }

    // The crash handler's copy of the registered view's text follows every kind of change.
    void theCrashCopyFollowsTheView()
    {
        QPlainTextEdit view;
        view.setPlainText("before registration");
        setOutputView(&view);
        // Compares bytes, not characters, because the crash copy is held as UTF-8.
        auto same = [&view] { return crashOutputText().text() == view.toPlainText().toUtf8(); };
        QVERIFY(same());
        qDebug("KZ Version:225");
        // Covers two-byte characters and a no-break space, which toPlainText returns as an
        // ordinary space; the copy has to match that.
        qWarning("\u00e9t\u00e9 \u00a0and more");
        flushStartupLog();
        QVERIFY(same());
        view.clear();
        QVERIFY(same());
        qDebug("first after clearing");
        view.appendPlainText("line one\nline two");
        QVERIFY(same());
        // A new cursor stands at position 0, so this edit changes the front of the text, and a
        // copy that only appended would differ.
        QTextCursor cursor(view.document());
        cursor.insertText("inserted at the start ");
        QVERIFY(same());
        QVERIFY(crashOutputText().text().startsWith("inserted at the start first after clearing\nline one"));
        setOutputView(nullptr);
        QCOMPARE(crashOutputText().text(), QByteArray());
    }

    void fatalMessageAborts()
    {
        // The abort must end a process of its own, or it would take the test run with it.
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stderr);
            messageHandler(QtFatalMsg, context("a.cpp", 1, "f"), "stop");
            // Reached only if the handler returns; the child then exits normally and the
            // WIFSIGNALED check fails.
            _exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
    }

private:
    QtMessageHandler m_previous = nullptr;
};

KZ_TEST(tst_KZMessageHandler)
#include "tst_kzmessagehandler.moc"
