#include "kztest.h"

#include "app/kzcrashhandler.h"
#include "app/kzcrashtext.h"
#include "app/kzmessagehandler.h"
#include "app/kzparallel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

int writeTo(std::uintptr_t address)
{
    volatile std::uintptr_t where = address;
    *reinterpret_cast<volatile int *>(where) = 1;
    return 1;
}

int divideByZero()
{
    volatile int zero = 0;
    volatile int value = 7 / zero;
    return value;
}

// Runs body in a child process whose stdout goes to outputPath (when given); returns its wait
// status, and its process id in *pid (when given).
template <class Body> int statusOfChild(Body body, const QString &outputPath = QString(), pid_t *pid = nullptr)
{
    const pid_t child = fork();
    if (pid)
        *pid = child;
    if (child == 0) {
        if (!outputPath.isEmpty()) {
            const int fd = open(QFile::encodeName(outputPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
        }
        body();
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Recovery savers, run in the handler's child process.
bool saveWrites(const char *path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && write(fd, "new copy", 8) == 8;
    close(fd);
    return ok;
}
bool saveFails(const char *path)
{
    saveWrites(path);   // leaves a partial file that must not replace the old copy
    return false;
}
bool saveHangs(const char *)
{
    for (;;)
        pause();
}
bool saveFaults(const char *)
{
    return writeTo(0) != 0;
}
// Fills its copy in a parallel loop, as the capture of a large mesh does.
bool saveInParallel(const char *path)
{
    std::vector<char> copy(64, ' ');
    KZParallel::forEach(int(copy.size()), [&copy](int job) { copy[size_t(job)] = char('a' + job % 26); });
    return copy.back() == 'l' && saveWrites(path);
}

// Allocates as a real save does, then writes.
bool saveAllocating(const char *path)
{
    std::vector<char> buffer(1 << 16, 'x');
    return buffer.back() == 'x' && saveWrites(path);
}

// Frees a block twice: the C library's heap check aborts. A small block is caught in the
// per-thread cache, before any lock; a large one (with another after it, so that it does not join
// the heap's top) while the allocator holds its arena's lock.
void freeTwice(void *block)
{
    void *volatile again = block;
    std::free(block);
    std::free(again);
}

// A block of size, with another after it that stays.
void *blockOf(size_t size)
{
    void *block = std::malloc(size);
    void *volatile after = std::malloc(size);
    Q_UNUSED(after)
    return block;
}

// The report process's arguments after the report text, as /bin/echo prints them: the copy
// written (empty: none), the faulted process's id and what became of the copy.
QRegularExpression argumentsTail(const QByteArray &written, pid_t faulted, const char *save)
{
    return QRegularExpression(QStringLiteral("\\n ") + QRegularExpression::escape(QString::fromUtf8(written))
                              + QStringLiteral(" %1 %2\\n$").arg(faulted).arg(QLatin1String(save)));
}

// Where the steps of a fault's race are noted, one line each, in order (set before the fork).
char eventsPath[4096];
void noteEvent(const char *line)
{
    const int fd = open(eventsPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, line, std::strlen(line));
    Q_UNUSED(written)
    close(fd);
}
// Notes "save", then takes its time as the save of a large document does: a background commit the
// handler did not wait for or did not stop comes after it.
bool saveSlowly(const char *path)
{
    noteEvent("save\n");
    usleep(400000);
    return saveWrites(path);
}

// The file's mode bits, -1 when it is missing; links are not followed.
int fileMode(const QString &path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

using Saver = bool (*)(const char *);

// Runs body where nothing catches what it throws, as for an exception that leaves the program's
// event loop (the guard stays as it is).
template <class Body> void uncaught(Body body) noexcept
{
    body();
}

// Waits until the report process, started beside an aborting one, has written its output.
QByteArray reportWhenWritten(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray report = fileBytes(path);
    while (!report.endsWith('\n') && clock.elapsed() < 5000) {
        usleep(10000);
        report = fileBytes(path);
    }
    return report;
}

} // namespace
Q_DECLARE_METATYPE(Saver)
Q_DECLARE_METATYPE(KZCrashOffer)

class tst_KZCrashHandler : public QObject
{
    Q_OBJECT
private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }

    KZCrashSetup setup(Saver saver = nullptr) const
    {
        KZCrashSetup setup;
        setup.dumpPath = path("dump.log");
        setup.recoveryPath = path("_backup_.kzm");
        setup.executable = QStringLiteral("/bin/echo");   // stands for the report process
        setup.saveRecovery = saver;
        setup.saveTimeoutSeconds = 1;
        return setup;
    }

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        crashOutputText().clear();
        crashHistoryText().clear();
        crashHistoryText().setPresent(false);
    }

    void returnsTheBodysResultWhenNothingFaults()
    {
        KZCrashGuard guard(setup());
        QCOMPARE(guard.run([] { return 42; }), 42);
    }

    void aFaultWritesTheDumpAndStartsTheReport_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("history");
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("bad write") << 0 << true << QByteArray("\n\ncode:b flag:1 addr:0x10\nparams:0\n");
        QTest::newRow("integer division by zero") << 1 << true << QByteArray("\n\ncode:8 flag:1 addr:0x");
        QTest::newRow("no history dock") << 0 << false << QByteArray();
    }
    void aFaultWritesTheDumpAndStartsTheReport()
    {
        QFETCH(int, kind);
        QFETCH(bool, history);
        QFETCH(QByteArray, report);
        crashOutputText().set("KZ Version:225\nline two");
        crashHistoryText().set("<empty>\nMove Vertex\n");
        crashHistoryText().setPresent(history);
        const KZCrashSetup crashSetup = setup();
        const int status = statusOfChild([&] {
            KZCrashGuard guard(crashSetup);
            guard.run([kind] { return kind == 0 ? writeTo(0x10) : divideByZero(); });
        }, path("report.txt"));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);   // /bin/echo's

        const QByteArray dump = fileBytes(path("dump.log"));
        QByteArray expected = "KZ Version:225\nline two\n";
        if (history)
            expected += "\n\nHistory-------------------------------\n<empty>\nMove Vertex\n" + report;
        QVERIFY2(dump.startsWith(expected), dump.constData());
        QVERIFY2(dump.endsWith(QByteArray(history ? "\n\n" : "\n") + "The recovery file was not written.\n"),
                 dump.constData());

        // The report process got the hidden argument, the dump file and the report text.
        const QByteArray started = fileBytes(path("report.txt"));
        const QByteArray prefix = "--kz-crash-report " + QFile::encodeName(path("dump.log")) + " \n\ncode:";
        QVERIFY2(started.startsWith(prefix), started.constData());
        if (history)
            QVERIFY(started.contains(report.mid(2)));
    }

    void theRecoveryFileIsSavedInAChild_data()
    {
        QTest::addColumn<Saver>("saver");
        QTest::addColumn<QByteArray>("recovery");
        QTest::addColumn<QByteArray>("logged");
        QTest::addColumn<QByteArray>("save");   // as the report process is told
        QTest::newRow("saved") << Saver(saveWrites) << QByteArray("new copy") << QByteArray() << QByteArray("saved");
        QTest::newRow("failed") << Saver(saveFails) << QByteArray("old copy")
                                << QByteArray("The recovery file was not written.\n") << QByteArray("failed");
        QTest::newRow("a fault in the save ends the child at once")
            << Saver(saveFaults) << QByteArray("old copy") << QByteArray("The recovery file was not written.\n")
            << QByteArray("failed");
        QTest::newRow("a parallel loop runs on the child's one thread")
            << Saver(saveInParallel) << QByteArray("new copy") << QByteArray() << QByteArray("saved");
        QTest::newRow("hanging save is stopped")
            << Saver(saveHangs) << QByteArray("old copy")
            << QByteArray("The recovery file was not written: saving took too long and was stopped.\n")
            << QByteArray("timed-out");
    }
    // The fault makes its files anew, for this user alone: links planted under the names of the
    // report and of the copy's temporary file are replaced, never written through. Once its copy
    // is in place, the run's older copy in another slot goes (with its side file); it stays when
    // no copy was written.
    void theRecoveryFileIsSavedInAChild()
    {
        QFETCH(Saver, saver);
        QFETCH(QByteArray, recovery);
        QFETCH(QByteArray, logged);
        QFETCH(QByteArray, save);
        writeFile(path("_backup_.kzm"), "old copy");
        writeFile(path("_backup_2.kzm"), "older copy");
        writeFile(path("_backup_2.kzm.origin"), "/models/chair.kzm\n");
        writeFile(path("notes.txt"), "notes");
        QVERIFY(QFile::link(path("notes.txt"), path("dump.log")));
        QVERIFY(QFile::link(path("notes.txt"), path("_backup_.kzm.tmp")));
        crashHistoryText().setPresent(true);
        KZCrashSetup crashSetup = setup(saver);
        crashSetup.olderCopyPath = path("_backup_2.kzm");
        QElapsedTimer clock;
        clock.start();
        pid_t faulted = 0;
        const int status = statusOfChild([&] {
            // The process that faults has run parallel loops: its pool holds idle threads, which
            // the save's child does not get.
            KZParallel::setMaxThreads(4);
            std::atomic<int> jobs{0};
            KZParallel::forEach(16, [&jobs](int) { ++jobs; });
            KZCrashGuard guard(crashSetup);
            guard.run([] { return writeTo(0); });
        }, path("report.txt"), &faulted);
        QVERIFY(WIFEXITED(status));
        QVERIFY(clock.elapsed() < 5000);   // the one-second limit holds

        QCOMPARE(fileBytes(path("_backup_.kzm")), recovery);
        QVERIFY(!QFile::exists(path("_backup_.kzm.tmp")));
        QCOMPARE(fileBytes(path("notes.txt")), QByteArray("notes"));
        QCOMPARE(fileMode(path("dump.log")), 0600);
        const bool saved = recovery == "new copy";
        if (saved)
            QCOMPARE(fileMode(path("_backup_.kzm")), 0600);
        QCOMPARE(QFile::exists(path("_backup_2.kzm")), !saved);
        QCOMPARE(QFile::exists(path("_backup_2.kzm.origin")), !saved);
        const QByteArray dump = fileBytes(path("dump.log"));
        QVERIFY2(dump.endsWith("params:0\n\n" + logged), dump.constData());
        // The report process learns where the copy went (or gets an empty argument), which process
        // faulted and what became of the copy.
        const QByteArray report = fileBytes(path("report.txt"));
        QVERIFY(report.startsWith("--kz-crash-report"));
        const QByteArray written = recovery == "new copy" ? QFile::encodeName(path("_backup_.kzm")) : QByteArray();
        QVERIFY2(QString::fromUtf8(report).contains(argumentsTail(written, faulted, save)),
                 report.constData());
    }

    // Nowhere to write "dump.log": the report process starts all the same, told so and where the
    // dump was tried, and the copy written beside it is named.
    void withoutADumpFileTheReportStillStarts_data()
    {
        QTest::addColumn<bool>("aborts");
        QTest::newRow("a fault") << false;
        QTest::newRow("an abort") << true;
    }
    void withoutADumpFileTheReportStillStarts()
    {
        QFETCH(bool, aborts);
        KZCrashSetup crashSetup = setup(saveWrites);
        crashSetup.dumpPath = path("missing/dump.log");
        pid_t faulted = 0;
        const int status = statusOfChild([&] {
            KZCrashGuard guard(crashSetup);
            guard.run([aborts] { return aborts ? (std::abort(), 0) : writeTo(0); });
        }, path("report.txt"), &faulted);
        if (aborts) {
            QVERIFY(WIFSIGNALED(status));
            QCOMPARE(WTERMSIG(status), SIGABRT);
        } else {
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);   // /bin/echo's
        }
        const QByteArray report = reportWhenWritten(path("report.txt"));
        const QByteArray expected = "--kz-crash-report-unwritten " + QFile::encodeName(path("missing/dump.log"))
                                    + " \n\ncode:" + (aborts ? "6" : "b");
        QVERIFY2(report.startsWith(expected), report.constData());
        QVERIFY2(QString::fromUtf8(report).contains(
                     argumentsTail(QFile::encodeName(path("_backup_.kzm")), faulted, "saved")),
                 report.constData());
    }

    void whenTheReportCannotStartTheProcessEndsWithZero()
    {
        KZCrashSetup crashSetup = setup();
        crashSetup.executable = path("no-such-program");
        crashHistoryText().setPresent(true);
        const int status = statusOfChild([&] {
            KZCrashGuard guard(crashSetup);
            guard.run([] { return writeTo(0); });
        });
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(fileBytes(path("dump.log")).contains("code:b flag:1 addr:0x0\n"));
    }

    // A fatal signal on another thread is handled as one on the guarded thread: the guarded thread
    // takes it over (with the report of the thread that got it) even while it waits for that
    // thread, and when it blocks the signal the thread that got it handles it after a while.
    void faultsOnOtherThreadsAreHandled_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("fault on a worker") << "fault" << QByteArray("\n\ncode:b flag:1 addr:0x20\nparams:0\n");
        QTest::newRow("signal sent to a worker") << "sent" << QByteArray("\n\ncode:b flag:fffffffa addr:0x");
        QTest::newRow("guarded thread blocks it") << "blocked" << QByteArray("\n\ncode:b flag:1 addr:0x20\nparams:0\n");
    }
    void faultsOnOtherThreadsAreHandled()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, report);
        crashHistoryText().setPresent(true);
        const KZCrashSetup crashSetup = setup(saveWrites);
        const int status = statusOfChild([&] {
            KZCrashGuard guard(crashSetup);
            guard.run([&kind] {
                if (kind == QLatin1String("sent")) {
                    std::thread worker([] {
                        for (;;)
                            pause();
                    });
                    pthread_kill(worker.native_handle(), SIGSEGV);
                    worker.join();
                    return 0;
                }
                // The worker starts with the signal open (a thread inherits its creator's mask),
                // then the guarded thread blocks it.
                std::atomic<bool> go{false};
                std::thread worker([&go] {
                    while (!go.load())
                        std::this_thread::yield();
                    writeTo(0x20);
                });
                if (kind == QLatin1String("blocked")) {
                    sigset_t faults;
                    sigemptyset(&faults);
                    sigaddset(&faults, SIGSEGV);
                    pthread_sigmask(SIG_BLOCK, &faults, nullptr);
                }
                go.store(true);
                worker.join();
                return 0;
            });
        }, path("report.txt"));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);   // /bin/echo's
        const QByteArray dump = fileBytes(path("dump.log"));
        QVERIFY2(dump.contains("History-------------------------------\n" + report), dump.constData());
        QCOMPARE(fileBytes(path("_backup_.kzm")), QByteArray("new copy"));
        QVERIFY(fileBytes(path("report.txt")).startsWith("--kz-crash-report"));
    }

    // An abort of our own, for an exception nothing caught or a fatal message, first takes the
    // steps of a fault: the dump with the report of SIGABRT and the cause, the recovery copy and
    // the report process; outside the guarded region it aborts at once.
    void anAbortOfOurOwnWritesTheDumpFirst_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<QByteArray>("cause");
        QTest::newRow("uncaught exception") << "throw" << true << QByteArray("Uncaught exception: no memory left\n");
        QTest::newRow("uncaught std::bad_alloc") << "bad_alloc" << true << QByteArray("Uncaught exception: std::bad_alloc\n");
        QTest::newRow("fatal message") << "fatal" << true << QByteArray("Fatal: the document is gone");
        QTest::newRow("outside the guarded region") << "throw" << false << QByteArray();
    }
    void anAbortOfOurOwnWritesTheDumpFirst()
    {
        QFETCH(QString, kind);
        QFETCH(bool, guarded);
        QFETCH(QByteArray, cause);
        writeFile(path("_backup_.kzm"), "old copy");
        crashOutputText().set("KZ Version:225");
        crashHistoryText().set("<empty>\n");
        crashHistoryText().setPresent(true);
        const KZCrashSetup crashSetup = setup(saveWrites);
        const int status = statusOfChild([&] {
            KZCrashGuard guard(crashSetup);
            const auto abortNow = [&kind] {
                uncaught([&kind] {
                    if (kind == QLatin1String("throw"))
                        throw std::runtime_error("no memory left");
                    if (kind == QLatin1String("bad_alloc"))
                        throw std::bad_alloc();
                    qInstallMessageHandler(messageHandler);
                    qFatal("the document is gone");
                });
                return 0;
            };
            if (guarded)
                guard.run(abortNow);
            else
                abortNow();
        }, path("report.txt"));
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);

        if (!guarded) {
            QCOMPARE(fileBytes(path("dump.log")), QByteArray("<missing>"));
            QCOMPARE(fileBytes(path("_backup_.kzm")), QByteArray("old copy"));
            return;
        }
        const QByteArray dump = fileBytes(path("dump.log"));
        const QByteArray expected = "KZ Version:225\n\n\nHistory-------------------------------\n<empty>\n"
                                    "\n\ncode:6 flag:0 addr:0x0\nparams:0\n\n" + cause;
        QVERIFY2(dump.startsWith(expected), dump.constData());
        QCOMPARE(fileBytes(path("_backup_.kzm")), QByteArray("new copy"));
        QVERIFY(!QFile::exists(path("_backup_.kzm.tmp")));
        const QByteArray report = reportWhenWritten(path("report.txt"));
        QVERIFY2(report.startsWith("--kz-crash-report " + QFile::encodeName(path("dump.log")) + " \n\ncode:6 flag:0"),
                 report.constData());
        // The abort that follows ends the process: no second report, no second dump.
        usleep(200000);
        QCOMPARE(fileBytes(path("report.txt")).count('\n'), report.count('\n'));
        QVERIFY(fileBytes(path("dump.log")).contains(cause));
    }

    // An abort of C code (a heap check of the C library, a failed assertion in a library), on the
    // guarded thread or another, or one sent from outside, is handled as a fault: the dump with
    // the report of SIGABRT, the recovery copy and the report process beside; the process still
    // ends as an abort.
    void anAbortIsHandledAsAFault_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("abort on the guarded thread") << "abort" << QByteArray("\n\ncode:6 flag:fffffffa addr:0x");
        QTest::newRow("abort on a worker") << "worker" << QByteArray("\n\ncode:6 flag:fffffffa addr:0x");
        QTest::newRow("sent to the process") << "sent" << QByteArray("\n\ncode:6 flag:0 addr:0x");
    }
    void anAbortIsHandledAsAFault()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, report);
        writeFile(path("_backup_.kzm"), "old copy");
        crashOutputText().set("KZ Version:225");
        crashHistoryText().set("<empty>\nAdd Cube\n");
        crashHistoryText().setPresent(true);
        const KZCrashSetup crashSetup = setup(saveWrites);
        pid_t faulted = 0;
        const int status = statusOfChild([&] {
            KZCrashGuard guard(crashSetup);
            guard.run([&kind] {
                if (kind == QLatin1String("worker")) {
                    std::thread worker([] { std::abort(); });
                    worker.join();
                } else if (kind == QLatin1String("sent")) {
                    kill(getpid(), SIGABRT);
                    for (;;)
                        pause();
                }
                std::abort();
                return 0;
            });
        }, path("report.txt"), &faulted);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
        const QByteArray dump = fileBytes(path("dump.log"));
        const QByteArray expected = "KZ Version:225\n\n\nHistory-------------------------------\n<empty>\nAdd Cube\n" + report;
        QVERIFY2(dump.startsWith(expected), dump.constData());
        QVERIFY2(dump.endsWith("params:0\n\n"), dump.constData());
        QCOMPARE(fileBytes(path("_backup_.kzm")), QByteArray("new copy"));
        const QByteArray started = reportWhenWritten(path("report.txt"));
        QVERIFY2(started.startsWith("--kz-crash-report " + QFile::encodeName(path("dump.log")) + " " + report),
                 started.constData());
        const QRegularExpression tail = argumentsTail(QFile::encodeName(path("_backup_.kzm")), faulted, "saved");
        QVERIFY2(QString::fromUtf8(started).contains(tail), started.constData());
    }

    // A real abort of the C library's heap check (a block freed twice), on the guarded thread or
    // a worker. Caught while the allocator holds the lock of the arena the save allocates from
    // (the guarded thread's), which then stays held in the save's child for ever, the copy cannot
    // be written: the handler finds so within the allocator's answer time (tried twice), not at the
    // save's time limit, keeps the older copy and says why. Caught before any lock (a small block,
    // in the per-thread cache), the copy is written.
    void aHeapCheckAbortIsToldQuickly_data()
    {
        QTest::addColumn<bool>("onWorker");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("recovery");
        QTest::addColumn<QByteArray>("save");
        QTest::newRow("large block, guarded thread")
            << false << 4096 << QByteArray("old copy") << QByteArray("allocator");
        QTest::newRow("the guarded thread's large block, on a worker")
            << true << 4096 << QByteArray("old copy") << QByteArray("allocator");
        QTest::newRow("small block, guarded thread") << false << 64 << QByteArray("new copy") << QByteArray("saved");
    }
    void aHeapCheckAbortIsToldQuickly()
    {
        QFETCH(bool, onWorker);
        QFETCH(int, size);
        QFETCH(QByteArray, recovery);
        QFETCH(QByteArray, save);
        writeFile(path("_backup_.kzm"), "old copy");
        crashHistoryText().set("<empty>\nAdd Cube\n");
        crashHistoryText().setPresent(true);
        KZCrashSetup crashSetup = setup(saveAllocating);
        crashSetup.saveTimeoutSeconds = 8;
        crashSetup.allocatorAnswerMilliseconds = 300;
        QElapsedTimer clock;
        clock.start();
        pid_t faulted = 0;
        const int status = statusOfChild([&] {
            // Threads run beside it, as in the program: the allocator takes its locks.
            std::thread([] {
                for (;;)
                    pause();
            }).detach();
            KZCrashGuard guard(crashSetup);
            guard.run([onWorker, size] {
                void *block = blockOf(size_t(size));
                if (onWorker)
                    std::thread([block] { freeTwice(block); }).join();
                freeTwice(block);
                return 0;
            });
        }, path("report.txt"), &faulted);
        const qint64 elapsed = clock.elapsed();
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
        QVERIFY2(elapsed < 4000, qPrintable(QString::number(elapsed)));
        QCOMPARE(fileBytes(path("_backup_.kzm")), recovery);
        QVERIFY(!QFile::exists(path("_backup_.kzm.tmp")));
        const QByteArray dump = fileBytes(path("dump.log"));
        QVERIFY2(dump.contains("Add Cube\n\n\ncode:6 "), dump.constData());
        const QByteArray line = save == "saved" ? QByteArray("params:0\n\n")
                                                : QByteArray("The recovery file was not written: the memory allocator "
                                                             "could not be used after the fault (it was held at the "
                                                             "fault, or its heap is damaged).\n");
        QVERIFY2(dump.endsWith(line), dump.constData());
        const QByteArray written = save == "saved" ? QFile::encodeName(path("_backup_.kzm")) : QByteArray();
        const QByteArray started = reportWhenWritten(path("report.txt"));
        QVERIFY2(QString::fromUtf8(started).contains(argumentsTail(written, faulted, save.constData())),
                 started.constData());
    }

    // The folder of the report and the copy, reached through a descriptor the program holds, is
    // moved away before the fault: the files land in it, and the report process is told where
    // they are now; a folder still at its name is named as shown.
    void theReportNamesWhereAMovedFolderIs_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("moved") << true;
        QTest::newRow("in place") << false;
    }
    void theReportNamesWhereAMovedFolderIs()
    {
        QFETCH(bool, moved);
        QVERIFY(QDir(m_dir->path()).mkdir("folder"));
        const QString folder = path("folder");
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const QString access = QStringLiteral("/proc/self/fd/%1").arg(fd);
        KZCrashSetup crashSetup = setup(saveWrites);
        crashSetup.dumpPath = access + "/dump.log";
        crashSetup.recoveryPath = access + "/_backup_.kzm";
        crashSetup.shownDumpPath = folder + "/dump.log";
        crashSetup.shownRecoveryPath = folder + "/_backup_.kzm";
        const QString now = moved ? path("moved") : folder;
        const int status = statusOfChild([&] {
            KZCrashGuard guard(crashSetup);
            if (moved)
                std::rename(QFile::encodeName(folder).constData(), QFile::encodeName(now).constData());
            guard.run([] { return writeTo(0); });
        }, path("report.txt"));
        ::close(fd);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(fileBytes(now + "/_backup_.kzm"), QByteArray("new copy"));
        QVERIFY(QFile::exists(now + "/dump.log"));
        const QByteArray report = fileBytes(path("report.txt"));
        QVERIFY2(report.startsWith("--kz-crash-report " + QFile::encodeName(now + "/dump.log") + " \n\ncode:b"),
                 report.constData());
        QVERIFY2(report.contains("params:0\n " + QFile::encodeName(now + "/_backup_.kzm") + " "), report.constData());
    }

    // What the report says of the copies: the fault's, or why none was written, and what the next
    // start offers (a copy other than the fault's with the time it was written), and why it does
    // not offer the fault's copy when that lies outside the folders it searches.
    void theReportSaysWhatTheNextStartOffers_data()
    {
        const QDateTime earlier(QDate(2026, 12, 18), QTime(13, 5, 9));
        const KZCrashOffer kept{"/home/app/_backup_.kzm", earlier};
        const KZCrashOffer fault{"/home/app/_backup_2.kzm", earlier.addSecs(60)};
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("save");
        QTest::addColumn<QList<KZCrashOffer>>("offers");
        QTest::addColumn<QString>("text");
        QTest::newRow("written and offered")
            << fault.path << int(KZCrashSave::Saved) << QList<KZCrashOffer>{fault}
            << "A recovery copy of the document was written to /home/app/_backup_2.kzm.\nThe next start offers it.";
        QTest::newRow("written beside a kept copy")
            << fault.path << int(KZCrashSave::Saved) << QList<KZCrashOffer>{fault, kept}
            << "A recovery copy of the document was written to /home/app/_backup_2.kzm.\n"
               "The next start offers these recovery copies, newest first:\n/home/app/_backup_2.kzm\n"
               "/home/app/_backup_.kzm (written 2026/12/18 13:05:09)";
        QTest::newRow("the allocator unusable, an earlier copy offered")
            << QString() << int(KZCrashSave::AllocatorUnusable) << QList<KZCrashOffer>{kept}
            << "No recovery copy of the document could be written at the fault: the memory allocator could not be "
               "used (it was held at the fault, or its heap is damaged).\n"
               "The next start offers the recovery copy /home/app/_backup_.kzm (written 2026/12/18 13:05:09).";
        QTest::newRow("timed out, nothing offered")
            << QString() << int(KZCrashSave::TimedOut) << QList<KZCrashOffer>{}
            << "No recovery copy of the document was written: saving it took too long and was stopped.\n"
               "The next start offers no recovery copy.";
        QTest::newRow("written to a folder moved away")
            << "/tmp/moved/_backup_.kzm" << int(KZCrashSave::Saved) << QList<KZCrashOffer>{}
            << "A recovery copy of the document was written to /tmp/moved/_backup_.kzm.\n"
               "The next start offers no recovery copy.\n"
               "The next start does not offer the copy written at the fault: it looks for recovery copies only in "
               "/home/app and /tmp/kazuv-1000.";
    }
    void theReportSaysWhatTheNextStartOffers()
    {
        QFETCH(QString, written);
        QFETCH(int, save);
        QFETCH(QList<KZCrashOffer>, offers);
        QFETCH(QString, text);
        KZCrashRecovery recovery;
        recovery.written = written;
        recovery.save = KZCrashSave(save);
        recovery.nextOffers = offers;
        recovery.searchedFolders = QStringList{"/home/app", "/tmp/kazuv-1000"};
        QCOMPARE(crashReportRecoveryText(recovery), text);
        // The save's name passes through the report's argument.
        QCOMPARE(crashSaveFromName(crashSaveName(KZCrashSave(save))), KZCrashSave(save));
    }

    // The copy's owner moves it to another slot after the guard was made: a fault writes the
    // report and the copy where it says now. A background write of the copy that is renaming its
    // files when the fault comes finishes first, so that the crash-time copy is the one left; one
    // that would rename after the fault never does, and its unfinished file goes. The fault's save
    // takes its time, so that a commit the handler let through would come after it.
    void aFaultWritesTheLatestPathsAndItsCopyWins_data()
    {
        QTest::addColumn<bool>("renaming");   // the background write renames at the fault, else later
        QTest::newRow("a background rename in progress") << true;
        QTest::newRow("a background rename after the fault") << false;
    }
    void aFaultWritesTheLatestPathsAndItsCopyWins()
    {
        QFETCH(bool, renaming);
        const QString copy = path("_backup_2.kzm");
        const QString part = backgroundPartPath(copy);
        qstrncpy(eventsPath, QFile::encodeName(path("events")).constData(), sizeof(eventsPath));
        const KZCrashSetup crashSetup = setup(saveSlowly);
        const int status = statusOfChild([&] {
            KZCrashGuard guard(crashSetup);
            setCrashFilePaths(path("dump_2.log"), copy);
            writeFile(part, "background copy");
            std::atomic<bool> started{false};
            std::thread background([&] {
                if (renaming) {
                    // Renames 200 ms into its commit, well after the fault.
                    if (beginBackgroundCommit()) {
                        started = true;
                        usleep(200000);
                        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(copy).constData());
                        noteEvent("commit\n");
                        endBackgroundCommit();
                    }
                    return;
                }
                // Commits again and again until it is stopped.
                for (;;) {
                    if (!beginBackgroundCommit())
                        return;
                    noteEvent("commit\n");
                    endBackgroundCommit();
                    started = true;
                    usleep(1000);
                }
            });
            background.detach();
            while (!started)
                usleep(1000);
            guard.run([] { return writeTo(0x10); });
        });
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(fileBytes(copy), QByteArray("new copy"));
        QVERIFY(!QFile::exists(part));
        QVERIFY(!QFile::exists(path("_backup_.kzm")));
        QVERIFY(QFile::exists(path("dump_2.log")));
        QVERIFY(!QFile::exists(path("dump.log")));
        const QByteArray events = fileBytes(path("events"));
        QVERIFY2(events.endsWith("commit\nsave\n"), events.constData());
    }

    void restoresThePreviousHandlers()
    {
        const int guarded[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
        struct sigaction before[5];
        for (int i = 0; i < 5; ++i)
            sigaction(guarded[i], nullptr, &before[i]);
        {
            KZCrashGuard guard(setup());
            for (int i = 0; i < 5; ++i) {
                struct sigaction during;
                sigaction(guarded[i], nullptr, &during);
                QVERIFY2(during.sa_sigaction != before[i].sa_sigaction, strsignal(guarded[i]));
                QVERIFY(during.sa_flags & SA_ONSTACK);
            }
        }
        for (int i = 0; i < 5; ++i) {
            struct sigaction after;
            sigaction(guarded[i], nullptr, &after);
            QVERIFY2(after.sa_sigaction == before[i].sa_sigaction, strsignal(guarded[i]));
        }
    }

    void formatsTheReport_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("flags");
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<QVector<quint32>>("params");
        QTest::addColumn<QString>("text");
        QTest::newRow("segmentation fault")
            << 11 << 1 << quintptr(0x10) << QVector<quint32>() << "\n\ncode:b flag:1 addr:0x10\nparams:0\n";
        QTest::newRow("sent by another process")
            << 11 << -6 << quintptr(0) << QVector<quint32>() << "\n\ncode:b flag:fffffffa addr:0x0\nparams:0\n";
        QTest::newRow("high address") << 7 << 2 << quintptr(0x7fffdeadbeefull) << QVector<quint32>()
                                      << "\n\ncode:7 flag:2 addr:0x7fffdeadbeef\nparams:0\n";
        QTest::newRow("with parameters") << int(0xc0000005u) << 0 << quintptr(0xabc) << QVector<quint32>({1, 0xdeadbeef})
                                         << "\n\ncode:c0000005 flag:0 addr:0xabc\nparams:2\nparam[0]:1 param[1]:deadbeef ";
    }
    void formatsTheReport()
    {
        QFETCH(int, code);
        QFETCH(int, flags);
        QFETCH(quintptr, address);
        QFETCH(QVector<quint32>, params);
        QFETCH(QString, text);
        KZCrashReport report;
        report.code = code;
        report.flags = flags;
        report.address = reinterpret_cast<const void *>(address);
        report.params = params;
        QCOMPARE(crashReportText(report), text);
        if (params.isEmpty()) {
            // The handler's own formatting gives the same text.
            char buffer[256];
            const int length = formatCrashReport(buffer, sizeof(buffer), code, flags, report.address);
            QCOMPARE(QString::fromLatin1(buffer, length), text);
        }
    }

    void aCrashTextKeepsItsNewestBytes()
    {
        std::vector<char> storage(64);
        KZCrashText text(storage.data(), 64, 16);
        QByteArray expected;
        // Appends of every size wrap the ring many times; the text is the newest 48 bytes.
        for (int i = 0; i < 40; ++i) {
            const QByteArray piece = QByteArray::number(i * 7919).repeated(1 + i % 5);
            text.append(piece);
            expected += piece;
            QCOMPARE(text.text(), expected.right(48));
        }
        text.set("short");
        QCOMPARE(text.text(), QByteArray("short"));
        text.set(QByteArray("a longer text than the margin: ").repeated(3));
        QCOMPARE(text.text(), QByteArray("a longer text than the margin: ").repeated(3).right(48));
        text.clear();
        QCOMPARE(text.text(), QByteArray());

        text.append("0123456789abcdefghijklmnopqrstuvwxyz");
        QTemporaryDir dir;
        QFile file(dir.filePath("out"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(text.writeTo(file.handle()));
        file.seek(0);
        QCOMPARE(file.readAll(), text.text());
    }
};

KZ_TEST(tst_KZCrashHandler)
#include "tst_kzcrashhandler.moc"
