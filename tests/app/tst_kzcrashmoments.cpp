#include "kztest.h"

#include "io/kzdocumentrecords.h"
#include "io/kzfilereader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

// Starts the real program on the X server and sends SIGSEGV to its GUI thread at chosen moments:
// whatever the thread is doing (idle, inside the GL driver or the X connection), the process must
// write its report, start the report process and end.
//
// KZ_CRASH_RUNS=<n> repeats every moment n times and prints a table of timings (a benchmark
// run, not part of CI):  KZ_CRASH_RUNS=10 tst_app_gl tst_KZCrashMoments
class tst_KZCrashMoments : public QObject
{
    Q_OBJECT
private:
    struct Outcome
    {
        bool started = false;
        bool ended = false;
        qint64 milliseconds = 0;   // from the signal to the end of the report process
        int exitCode = -1;
        QByteArray errors;
        QByteArray dump;
        QByteArray recovery;   // "_backup_.kzm", empty when none was written
    };

    static Outcome crashAt(int delayMs, int slowPaintMs)
    {
        Outcome outcome;
        QTemporaryDir dir;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");   // the X server, with GL
        env.insert("KAZUV_HOME", dir.path());
        env.insert("KZ_TEST_CLOSE_DIALOGS", "1");
        env.insert("KZ_TEST_ANNOUNCE", "1");
        if (slowPaintMs > 0)
            env.insert("KZ_TEST_SLOW_PAINT_MS", QString::number(slowPaintMs));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KZ_APP_EXECUTABLE), QStringList());

        QElapsedTimer clock;
        clock.start();
        while (!outcome.errors.contains("kz-test: event loop running") && clock.elapsed() < 120000 &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            outcome.errors += process.readAllStandardError();
        }
        outcome.started = outcome.errors.contains("kz-test: event loop running");
        if (!outcome.started) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        clock.restart();
        while (clock.elapsed() < delayMs) {
            process.waitForReadyRead(int(delayMs - clock.elapsed()));
            outcome.errors += process.readAllStandardError();
        }

        const pid_t pid = pid_t(process.processId());
        syscall(SYS_tgkill, pid, pid, SIGSEGV);   // the main thread's id is the process id
        clock.restart();
        outcome.ended = process.waitForFinished(15000);
        outcome.milliseconds = clock.elapsed();
        if (!outcome.ended) {
            process.kill();
            process.waitForFinished();
        }
        outcome.exitCode = process.exitCode();
        outcome.errors += process.readAllStandardError();
        QFile dump(QDir(dir.path()).filePath("dump.log"));
        if (dump.open(QIODevice::ReadOnly))
            outcome.dump = dump.readAll();
        QFile recovery(QDir(dir.path()).filePath("_backup_.kzm"));
        if (recovery.open(QIODevice::ReadOnly))
            outcome.recovery = recovery.readAll();
        return outcome;
    }

private slots:
    void everyMomentEndsWithTheReport_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("slowPaintMs");
        QTest::newRow("as the event loop starts") << 0 << 0;
        QTest::newRow("idle, 1 s after the window appears") << 1000 << 0;
        QTest::newRow("inside the GL driver while a view paints") << 1000 << 400;
    }
    void everyMomentEndsWithTheReport()
    {
        QFETCH(int, delayMs);
        QFETCH(int, slowPaintMs);
        const int runs = qMax(1, qEnvironmentVariableIntValue("KZ_CRASH_RUNS"));
        // The dump ends with the history of the untouched document and the report of a signal
        // sent with tgkill (si_code SI_TKILL); no failure line follows, since the recovery file
        // was written.
        const QRegularExpression tail("\n\nHistory-------------------------------\n<empty>\n"
                                      "\n\ncode:b flag:fffffffa addr:0x[0-9a-f]+\nparams:0\n\n$");
        QVector<qint64> times;
        // The fault can interrupt the thread while it holds a lock the recovery save needs (the
        // allocator's, or one of Qt's while it connects or emits at start-up). The child that saves
        // then waits for ever, the handler stops it at its time limit and the report says so: the
        // handler's designed answer, rare, and accepted once. A second time-out in a row fails.
        const QByteArray timedOut("\n\nThe recovery file was not written: saving took too long and was stopped.\n");
        for (int run = 0; run < runs; ++run) {
            Outcome outcome = crashAt(delayMs, slowPaintMs);
            if (outcome.ended && outcome.recovery.isEmpty() && outcome.dump.endsWith(timedOut)) {
                qInfo("run %d: the recovery save was stopped at its time limit; the fault is sent again", run);
                outcome = crashAt(delayMs, slowPaintMs);
            }
            QVERIFY2(outcome.started, outcome.errors.constData());
            QVERIFY2(outcome.ended, "the process hung after the fault");
            QCOMPARE(outcome.exitCode, 0);
            const QString dump = QString::fromUtf8(outcome.dump);
            QVERIFY(dump.contains("\nKZ Version:225\n") || dump.startsWith("KZ Version:225\n"));
            QVERIFY2(tail.match(dump).hasMatch(), qPrintable(dump.right(200)));
            // The recovery file is a whole native file.
            KZDocumentRecord recovered;
            QString error;
            QVERIFY2(KZFileReader::parse(outcome.recovery, recovered, &error), qPrintable(error));
            QVERIFY2(outcome.errors.contains("fatal error occurred.\n\ncode:b flag:fffffffa addr:0x"),
                     outcome.errors.constData());
            times.append(outcome.milliseconds);
        }
        if (runs > 1) {
            std::sort(times.begin(), times.end());
            qInfo("%-45s runs %2d  fault to end (ms): min %5lld  median %5lld  max %5lld", QTest::currentDataTag(),
                  runs, times.first(), times.at(times.size() / 2), times.last());
        }
    }
};

KZ_TEST(tst_KZCrashMoments)
#include "tst_kzcrashmoments.moc"
