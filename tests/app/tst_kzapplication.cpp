#include "kztest.h"
#include "kztwousers.h"

#include "app/kzapplication.h"
#include "app/kzhugepageheap.h"
#include "scene/kzsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QScreen>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

// Runs the real program as a child process in a temporary application folder (KAZUV_HOME), steered
// by the switches that test builds read from the environment (KZ_TEST_*).
class tst_KZApplication : public QObject
{
    Q_OBJECT
private:
    struct Run
    {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QByteArray errors;
    };

    // The program's environment: offscreen, in the test's application folder, its dialogs closed,
    // then switches: "NAME=value" entries; "NAME" alone removes the variable.
    QProcessEnvironment programEnvironment(const QStringList &switches) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KAZUV_HOME", m_dir->path());
        env.insert("KZ_TEST_CLOSE_DIALOGS", "1");
        for (const QString &entry : switches) {
            if (entry.contains('='))
                env.insert(entry.section('=', 0, 0), entry.section('=', 1));
            else
                env.remove(entry);
        }
        return env;
    }

    // Runs the program with switches (as programEnvironment takes them).
    Run runProgram(const QStringList &switches, const QStringList &arguments = QStringList(),
                   const QString &program = QStringLiteral(KZ_APP_EXECUTABLE))
    {
        QProcess process;
        process.setProcessEnvironment(programEnvironment(switches));
        process.start(program, arguments);
        Run run;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitCode();
        run.status = process.exitStatus();
        run.errors = process.readAllStandardError();
        return run;
    }

    // The program running in the test's application folder, its stderr (and that of the report
    // process it starts) going to a file, so that a report started beside an aborting process is
    // read whole.
    struct Running
    {
        QProcess process;
        QString errorsPath;
        QByteArray errors() const
        {
            QFile file(errorsPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        // Waits up to milliseconds for line on stderr; true when it came.
        bool waitFor(const QByteArray &line, int milliseconds = 120000) const
        {
            QElapsedTimer clock;
            clock.start();
            while (!errors().contains(line) && clock.elapsed() < milliseconds)
                QTest::qWait(20);
            return errors().contains(line);
        }
    };

    // Starts the program with switches as runProgram does.
    void startProgram(Running &running, const QStringList &switches)
    {
        const QProcessEnvironment env = programEnvironment(switches);
        running.errorsPath = m_dir->filePath("stderr.txt");
        QFile::remove(running.errorsPath);
        running.process.setProcessEnvironment(env);
        running.process.setStandardErrorFile(running.errorsPath);
        running.process.start(QStringLiteral(KZ_APP_EXECUTABLE), QStringList());
    }

    // Sends signo to the running program and waits for it to end and for its report window to
    // close; true when both happened.
    static bool faultAndReport(Running &running, int signo)
    {
        ::kill(pid_t(running.process.processId()), signo);
        const bool ended = running.process.waitForFinished(20000);
        if (!ended) {
            running.process.kill();
            running.process.waitForFinished();
        }
        return ended && running.waitFor("kz-test: dialog: fatal error occurred.", 20000);
    }

    QByteArray fileText(const QString &name) const
    {
        QFile file(m_dir->filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The file's mode bits, -1 when it is missing; links are not followed.
    static int fileMode(const QString &path)
    {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    }

    // Ends the processes of the program left to this one (a subreaper) by the runs it started (a
    // writing process held for good); how many there were. open gets what they held open.
    static int endLeftChildren(QStringList *open = nullptr)
    {
        int ended = 0;
        const QString parent = QString::number(::getpid());
        const QString program = QFileInfo(QStringLiteral(KZ_APP_EXECUTABLE)).canonicalFilePath();
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile status("/proc/" + pid + "/status");
            if (pid.toInt() <= 0 || QFile::symLinkTarget("/proc/" + pid + "/exe") != program
                || !status.open(QIODevice::ReadOnly)
                || !QString::fromUtf8(status.readAll()).contains(QRegularExpression("\\nPPid:\\s+" + parent + "\\n")))
                continue;
            const QString fds = "/proc/" + pid + "/fd";
            for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
                if (open)
                    open->append(QFile::symLinkTarget(fds + '/' + fd));
            }
            ::kill(pid.toInt(), SIGKILL);
            ::waitpid(pid.toInt(), nullptr, 0);
            ++ended;
        }
        return ended;
    }

    QScopedPointer<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

    void identity()
    {
        QCOMPARE(applicationName(), QString("KAZUV2"));
        QCOMPARE(applicationVersion(), QString("225"));
        QCOMPARE(applicationVersionNumber(), 225.0f);
    }

    // Where the kernel gives huge pages on request the program starts itself once more with the
    // huge-page heap: the same process, executable and name, with the tunable added to what the
    // user set; a value the user chose stays as it was.
    void restartKeepsTheProcessAndItsName_data()
    {
        QTest::addColumn<QString>("tunables");  // empty: not set
        QTest::newRow("not set") << QString();
        QTest::newRow("other tunables") << QStringLiteral("glibc.malloc.arena_max=4");
        QTest::newRow("the user's choice") << QStringLiteral("glibc.malloc.hugetlb=0");
    }
    void restartKeepsTheProcessAndItsName()
    {
        QFETCH(QString, tunables);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KAZUV_HOME", m_dir->path());
        env.insert("KZ_TEST_CLOSE_DIALOGS", "1");
        env.insert("KZ_TEST_ANNOUNCE", "1");
        env.insert("KZ_TEST_CLOSE_AFTER_MS", "3000");
        if (tunables.isEmpty())
            env.remove("GLIBC_TUNABLES");
        else
            env.insert("GLIBC_TUNABLES", tunables);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KZ_APP_EXECUTABLE), QStringList());
        QByteArray errors;
        QElapsedTimer clock;
        clock.start();
        while (!errors.contains("kz-test: event loop running") && clock.elapsed() < 120000
               && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
        }
        QVERIFY2(errors.contains("kz-test: event loop running"), errors.constData());

        const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
        const auto read = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QString program = QFileInfo(QStringLiteral(KZ_APP_EXECUTABLE)).canonicalFilePath();
        QCOMPARE(QFileInfo(proc + "exe").symLinkTarget(), program);
        QCOMPARE(QString::fromUtf8(read(proc + "comm").trimmed()), QFileInfo(program).fileName().left(15));
        QCOMPARE(read(proc + "cmdline"), QByteArray(KZ_APP_EXECUTABLE) + '\0');

        const QByteArray mode = read(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        const QByteArray given = tunables.toUtf8();
        bool restarts = kzmemory::wantsHugePageHeap(tunables.isEmpty() ? nullptr : given.constData(),
                                                    mode.isEmpty() ? nullptr : mode.constData(), false);
#if defined(__GLIBC__)
#if !__GLIBC_PREREQ(2, 35)
        restarts = false;
#endif
#else
        restarts = false;
#endif
        // The environment the process started with. glibc ends each tunable's value where it
        // stands, so a tunable after the first shows as an entry of its own here.
        const QByteArray environment = read(proc + "environ");
        const QByteArray added = "glibc.malloc.hugetlb=1";
        if (restarts && tunables.isEmpty()) {
            QVERIFY(environment.contains("\0GLIBC_TUNABLES=" + added + '\0'));
        } else if (restarts) {
            QVERIFY(environment.contains("\0GLIBC_TUNABLES=" + given));
            QVERIFY(environment.contains(':' + added + '\0') || environment.contains('\0' + added + '\0'));
        } else if (tunables.isEmpty()) {
            QVERIFY(!environment.contains("GLIBC_TUNABLES="));
        } else {
            QVERIFY(environment.contains("\0GLIBC_TUNABLES=" + given + '\0'));
            QVERIFY(!environment.contains(added));
        }
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
    }

    void closingWritesThePreferencesAndASecondStartKeepsThem()
    {
        const Run first = runProgram({"KZ_TEST_CLOSE_AFTER_MS=300"});
        QCOMPARE(first.status, QProcess::NormalExit);
        QCOMPARE(first.exitCode, 0);

        // The same bytes as the defaults written here for the same screen, so every key, value
        // and place is right.
        QTemporaryDir reference;
        {
            KZSettings defaults;
            defaults.setFolder(reference.path());
            defaults.uiScale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
            defaults.load();
            // The window keeps the selection shape in the same file.
            QSettings(QDir(reference.path()).filePath("kazuv.ini"), QSettings::IniFormat)
                .setValue("Operation/selectionType", 0);
            defaults.save();
        }
        const QByteArray preferences = fileText("kazuv.ini");
        const QByteArray panel = fileText("panel.ini");
        QVERIFY(!preferences.isEmpty());
        QFile referenceFile(QDir(reference.path()).filePath("kazuv.ini"));
        QVERIFY(referenceFile.open(QIODevice::ReadOnly));
        QCOMPARE(preferences, referenceFile.readAll());
        QVERIFY(panel.startsWith("[customPanel1]\nName=\n"));

        const Run second = runProgram({"KZ_TEST_CLOSE_AFTER_MS=300"});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(fileText("kazuv.ini"), preferences);
        QCOMPARE(fileText("panel.ini"), panel);
    }

    // The recent-file list shares "kazuv.ini" with the preferences; saving them keeps it.
    void recentFilesSurviveARun()
    {
        const QStringList files{"/models/a.kzm", "/models/b.kzm"};
        {
            QSettings seeded(m_dir->filePath("kazuv.ini"), QSettings::IniFormat);
            seeded.setValue("recentFileList", files);
        }
        const Run run = runProgram({"KZ_TEST_CLOSE_AFTER_MS=300"});
        QCOMPARE(run.exitCode, 0);
        QSettings stored(m_dir->filePath("kazuv.ini"), QSettings::IniFormat);
        QCOMPARE(stored.value("recentFileList").toStringList(), files);
        QVERIFY(stored.contains("Global/Startup"));
    }

    // Where the settings live: KAZUV_HOME when set, else beside a "portable" executable, else the
    // per-user data folder. Only the chosen folder gets files, and a second start reads them.
    void settingsFolder_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("KAZUV_HOME") << "home";
        QTest::newRow("per-user data folder") << "user";
        QTest::newRow("portable executable") << "portable";
    }
    void settingsFolder()
    {
        QFETCH(QString, where);
        QTemporaryDir userData;
        QTemporaryDir install;
        QVERIFY(userData.isValid() && install.isValid());
        QString program = QStringLiteral(KZ_APP_EXECUTABLE);
        QStringList switches{"KZ_TEST_CLOSE_AFTER_MS=300", "XDG_DATA_HOME=" + userData.path()};
        if (where != "home")
            switches << "KAZUV_HOME";
        if (where == "portable") {
            program = QDir(install.path()).filePath("kazuv");
            QVERIFY(QFile::copy(QStringLiteral(KZ_APP_EXECUTABLE), program));
            QFile marker(QDir(install.path()).filePath("portable"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        const QString expected = where == "home" ? m_dir->path()
                                 : where == "user" ? QDir(userData.path()).filePath("KAZUV2")
                                                   : install.path();

        const Run first = runProgram(switches, {}, program);
        QCOMPARE(first.exitCode, 0);
        const QString ini = QDir(expected).filePath("kazuv.ini");
        QVERIFY2(QFile::exists(ini), qPrintable(ini));
        for (const char *name : {"panel.ini", "geometry.ini"})
            QVERIFY2(QFile::exists(QDir(expected).filePath(name)), name);
        // Nothing lands in the folders not chosen.
        for (const QString &other : {m_dir->path(), QDir(userData.path()).filePath("KAZUV2"), install.path()}) {
            if (other != expected)
                QVERIFY2(!QFile::exists(QDir(other).filePath("kazuv.ini")), qPrintable(other));
        }

        // A value changed between the starts survives the second one: it was read back.
        {
            QSettings stored(ini, QSettings::IniFormat);
            stored.setValue("GL/Samples", 2);
        }
        const Run second = runProgram(switches, {}, program);
        QCOMPARE(second.exitCode, 0);
        QSettings stored(ini, QSettings::IniFormat);
        QCOMPARE(stored.value("GL/Samples").toInt(), 2);
    }

    void shiftAtStartStoresTheSafeGlMode()
    {
        QFile file(m_dir->filePath("kazuv.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[GL]\nCore=2\nSamples=8\n");
        file.close();

        const Run run = runProgram({"KZ_TEST_CLOSE_AFTER_MS=300", "KZ_TEST_SHIFT=1"});
        QCOMPARE(run.exitCode, 0);
        QSettings stored(m_dir->filePath("kazuv.ini"), QSettings::IniFormat);
        QCOMPARE(stored.value("GL/Core").toInt(), 0);
        QCOMPARE(stored.value("GL/Samples").toInt(), 0);
    }

    void faultInTheEventLoopLeavesAReport()
    {
        const Run run = runProgram({"KZ_TEST_CRASH_AFTER_MS=300"});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);

        const QString dump = QString::fromUtf8(fileText("dump.log"));
        QVERIFY2(!dump.isEmpty(), run.errors.constData());

        // The output view's text holds the five version lines together. (Only what the window
        // system says while the main window appears can come before them.)
        const QStringList lines = dump.split('\n');
        const int first = lines.indexOf("KZ Version:225");
        QVERIFY(first >= 0);
        QVERIFY(lines.size() > first + 5);
        QVERIFY(lines.at(first + 1).startsWith("OS Version:"));
        QVERIFY(lines.at(first + 2).startsWith("Qt Version:5."));
        QVERIFY(QRegularExpression("^Osd Version:\\d+\\.\\d+\\.\\d+$").match(lines.at(first + 3)).hasMatch());
        QVERIFY(QRegularExpression("^CPU Threads:\\d+$").match(lines.at(first + 4)).hasMatch());

        // Then the history with its clean state and the report of a write through null; the
        // recovery copy was written, so no failure line follows.
        const QString tail = QStringLiteral("\n\nHistory-------------------------------\n<empty>\n"
                                            "\n\ncode:b flag:1 addr:0x0\nparams:0\n\n");
        QVERIFY2(dump.endsWith(tail), qPrintable(dump.right(200)));
        QVERIFY(QFile::exists(m_dir->filePath("_backup_.kzm")));
        QVERIFY(!QFile::exists(m_dir->filePath("_backup_.kzm.tmp")));
        // No normal close ran, so the preferences were not saved.
        QVERIFY(!QFile::exists(m_dir->filePath("kazuv.ini")));

        // The program started again as the report, which shows the message and the report.
        QVERIFY2(run.errors.contains("fatal error occurred.\n\ncode:b flag:1 addr:0x0\nparams:0\n"),
                 run.errors.constData());
    }

    // Nowhere to write: the application folder cannot be made (a file stands where a folder above
    // it would be) and the fallback folder is not this user's alone. The fault still shows its
    // window, which says that no report or copy was written and where it looked.
    void aFaultWithNowhereToWriteStillShowsTheReport()
    {
        QFile blocker(m_dir->filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString home = m_dir->filePath("file/home");
        const QString fallback = m_dir->filePath(QStringLiteral("tmp/kazuv-%1").arg(::getuid()));
        QVERIFY(QDir().mkpath(fallback));
        QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
        const Run run = runProgram({"KZ_TEST_CRASH_AFTER_MS=300", "KAZUV_HOME=" + home, "TMPDIR=" + m_dir->filePath("tmp")});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.errors.contains("fatal error occurred.\n\ncode:b flag:1 addr:0x0\nparams:0\n\n"
                                     "The crash report could not be written to " + QFile::encodeName(home) + "/dump.log.\n"
                                     + QFile::encodeName(fallback) + " is not used for recovery copies: it is not a "
                                     "folder of this user's alone.\n"
                                     "No recovery copy of the document was written.\n"),
                 run.errors.constData());
        QVERIFY(QDir(fallback).isEmpty());
    }

    // A fatal signal while start-up still goes on, just after the main window shows, is handled as
    // one in the event loop: the report and the copy are written and the report window shows. (A
    // signal that finds the GUI thread inside the allocator, painting the window for the first
    // time, leaves no copy, and the report says why.)
    void aSignalRightAfterTheWindowShowsIsHandled_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGSEGV") << int(SIGSEGV);
        QTest::newRow("SIGABRT") << int(SIGABRT);
    }
    void aSignalRightAfterTheWindowShowsIsHandled()
    {
        QFETCH(int, signo);
        Running running;
        startProgram(running, {"KZ_TEST_HOLD_AFTER_SHOW_MS=60000", "TMPDIR=" + m_dir->path()});
        QVERIFY2(running.waitFor("kz-test: main window shown"), running.errors().constData());
        QTest::qWait(500);
        QVERIFY2(faultAndReport(running, signo), running.errors().constData());
        QCOMPARE(running.process.exitStatus(), signo == SIGABRT ? QProcess::CrashExit : QProcess::NormalExit);
        const QByteArray report = "\n\ncode:" + QByteArray::number(signo, 16) + " flag:0 addr:0x";
        QVERIFY2(fileText("dump.log").contains(report), fileText("dump.log").constData());
        QVERIFY2(QFile::exists(m_dir->filePath("_backup_.kzm"))
                     || fileText("dump.log").endsWith("\nThe recovery file was not written: the memory allocator could "
                                                      "not be used after the fault (it was held at the fault, or its "
                                                      "heap is damaged).\n"),
                 fileText("dump.log").right(300).constData());
        QVERIFY2(running.errors().contains("fatal error occurred." + report), running.errors().constData());
    }

    // The fallback folder holding the report and the copy (the application folder takes none) is
    // moved away during the run, then a fault: the files land in the moved folder, and the report
    // window shows, names where the copy is and says why the next start does not offer it, which
    // it does not.
    void aFaultAfterTheFallbackFolderMovedSaysWhereTheCopyIs()
    {
        QFile blocker(m_dir->filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString home = m_dir->filePath("file/home");
        const QString tmp = m_dir->filePath("tmp");
        QVERIFY(QDir().mkpath(tmp));
        const QString fallback = QDir(tmp).filePath(QStringLiteral("kazuv-%1").arg(::getuid()));
        const QString moved = QDir(tmp).filePath("moved");
        const QStringList switches{"KAZUV_HOME=" + home, "TMPDIR=" + tmp};
        Running running;
        startProgram(running, switches + QStringList{"KZ_TEST_ANNOUNCE=1"});
        QVERIFY2(running.waitFor("kz-test: event loop running"), running.errors().constData());
        QVERIFY(QFile::exists(fallback + "/_backup_.kzm.lock"));
        QVERIFY(QFile::rename(fallback, moved));
        QVERIFY2(faultAndReport(running, SIGSEGV), running.errors().constData());
        QVERIFY(QFile::exists(moved + "/dump.log"));
        QVERIFY(QFile::exists(moved + "/_backup_.kzm"));
        const QByteArray errors = running.errors();
        QVERIFY2(errors.contains("fatal error occurred.\n\ncode:b flag:0 addr:0x"), errors.constData());
        QVERIFY2(errors.contains("\nA recovery copy of the document was written to " + QFile::encodeName(moved)
                                 + "/_backup_.kzm.\nThe next start offers no recovery copy.\nThe next start does "
                                   "not offer the copy written at the fault: it looks for recovery copies only in "
                                 + QFile::encodeName(home) + " and " + QFile::encodeName(fallback) + ".\n"),
                 errors.constData());

        const Run next = runProgram(switches + QStringList{"KZ_TEST_CLOSE_AFTER_MS=300"});
        QCOMPARE(next.exitCode, 0);
        QVERIFY2(!next.errors.contains("kz-test: dialog:"), next.errors.constData());
    }

    // The report of an abort runs beside the aborting process, which may still hold the lock of
    // its copy's slot when the report asks what the next start offers: a lock of the process that
    // faulted (the report's parent) does not count; one of any other live process does.
    void theReportCountsTheCopyOfTheProcessThatFaulted_data()
    {
        QTest::addColumn<bool>("holderFaulted");
        QTest::newRow("held by the process that faulted") << true;
        QTest::newRow("held by another live process") << false;
    }
    void theReportCountsTheCopyOfTheProcessThatFaulted()
    {
        QFETCH(bool, holderFaulted);
        const QString copy = m_dir->filePath("_backup_.kzm");
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QFile dump(m_dir->filePath("dump.log"));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        dump.close();
        // This test holds the slot's lock, as the faulted process did; it starts the report, as
        // the faulted process does for an abort.
        QLockFile lock(copy + ".lock");
        lock.setStaleLockTime(0);
        QVERIFY(lock.tryLock(0));
        const qint64 faulted = holderFaulted ? qint64(::getpid()) : 1;
        const QString report = "\n\ncode:6 flag:0 addr:0x0\nparams:0\n";
        const Run shown = runProgram({"TMPDIR=" + m_dir->path()}, {"--kz-crash-report", dump.fileName(), report, copy,
                                                                 QString::number(faulted), "saved"});
        QCOMPARE(shown.exitCode, 0);
        const QByteArray offers =
            holderFaulted ? "The next start offers it.\n" : "The next start offers no recovery copy.\n";
        QVERIFY2(shown.errors.contains("\nA recovery copy of the document was written to " + QFile::encodeName(copy)
                                       + ".\n" + offers),
                 shown.errors.constData());
    }

    // A real abort of the C library's heap check (a block freed twice) after a change whose copy
    // was written in the background: the copy cannot be written at the fault (the allocator's lock
    // stays held), which the handler finds within a few seconds, not at the save's time limit;
    // the earlier copy stays, the report says so and names it with its time, and the next start
    // offers it.
    void aHeapCheckAbortKeepsTheEarlierCopyAndSaysSo()
    {
        const QString copy = m_dir->filePath("_backup_.kzm");
        Running running;
        startProgram(running, {"TMPDIR=" + m_dir->path(), "KZ_TEST_CHANGE_AFTER_MS=100",
                               "KZ_TEST_RECOVERY_DELAY_MS=100", "KZ_TEST_DOUBLE_FREE_AFTER_COPY=1"});
        QVERIFY2(running.waitFor("kz-test: recovery copy written: " + QFile::encodeName(copy) + "\n"),
                 running.errors().constData());
        QElapsedTimer clock;
        clock.start();
        const bool ended = running.process.waitForFinished(30000);
        const qint64 elapsed = clock.elapsed();
        if (!ended)
            running.process.kill();
        QVERIFY(ended);
        QCOMPARE(running.process.exitStatus(), QProcess::CrashExit);
        QVERIFY2(running.waitFor("kz-test: dialog: fatal error occurred.", 20000), running.errors().constData());
        QVERIFY2(elapsed < 8000, qPrintable(QString::number(elapsed)));   // the save's limit is 10 s

        const QByteArray dump = fileText("dump.log");
        QVERIFY2(dump.contains("\n\ncode:6 flag:"), dump.constData());
        QVERIFY2(dump.endsWith("The recovery file was not written: the memory allocator could not be used after the "
                               "fault (it was held at the fault, or its heap is damaged).\n"),
                 dump.constData());
        const QByteArray written =
            QFileInfo(copy).lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")).toUtf8();
        QVERIFY2(running.errors().contains("\nNo recovery copy of the document could be written at the fault: the "
                                           "memory allocator could not be used (it was held at the fault, or its heap "
                                           "is damaged).\nThe next start offers the recovery copy "
                                           + QFile::encodeName(copy) + " (written " + written + ").\n"),
                 running.errors().constData());

        const Run next = runProgram({"TMPDIR=" + m_dir->path(), "KZ_TEST_CLOSE_AFTER_MS=300"});
        QVERIFY2(next.errors.contains("kz-test: dialog: There is a possibility"), next.errors.constData());
    }

    // The folder the program makes for its files, and the folders above it that it makes, are
    // this user's alone; a folder that is there already keeps its mode.
    void theApplicationFolderIsMadeForThisUserAlone_data()
    {
        QTest::addColumn<QString>("variable");   // KAZUV_HOME or XDG_DATA_HOME
        QTest::addColumn<QString>("made");       // below the test's folder: the folders made
        QTest::addColumn<QString>("folder");     // the application folder
        QTest::newRow("KAZUV_HOME and its parents") << "KAZUV_HOME" << "a/b/home" << "a/b/home";
        QTest::newRow("per-user data folder and its parents") << "XDG_DATA_HOME" << "data/share/KAZUV2"
                                                               << "data/share/KAZUV2";
        QTest::newRow("KAZUV_HOME there already") << "KAZUV_HOME" << "" << "open";
    }
    void theApplicationFolderIsMadeForThisUserAlone()
    {
        QFETCH(QString, variable);
        QFETCH(QString, made);
        QFETCH(QString, folder);
        const QByteArray homeBefore = qgetenv("KAZUV_HOME");
        const QByteArray dataBefore = qgetenv("XDG_DATA_HOME");
        const bool dataWasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const mode_t umaskBefore = ::umask(022);
        QVERIFY(QDir(m_dir->path()).mkdir("open"));
        QCOMPARE(::chmod(QFile::encodeName(m_dir->filePath("open")).constData(), 0755), 0);
        if (variable == "KAZUV_HOME") {
            qputenv("KAZUV_HOME", QFile::encodeName(m_dir->filePath(folder)));
        } else {
            qunsetenv("KAZUV_HOME");
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath("data/share")));
        }
        const QString used = applicationFolder();
        ::umask(umaskBefore);
        qputenv("KAZUV_HOME", homeBefore);
        if (dataWasSet)
            qputenv("XDG_DATA_HOME", dataBefore);
        else
            qunsetenv("XDG_DATA_HOME");

        QCOMPARE(used, m_dir->filePath(folder));
        QCOMPARE(fileMode(m_dir->filePath("open")), 0755);
        QStringList path;
        for (const QString &segment : made.split('/', Qt::SkipEmptyParts)) {
            path << segment;
            QCOMPARE(fileMode(m_dir->filePath(path.join('/'))), 0700);
        }
    }

    // A background write of the recovery copy held by a stalled disk when the user quits and
    // discards the changes: the copy goes at once, and the process ends within ten seconds all the
    // same, whether the write is held in the program (its document being written out) or its
    // writing process is held for good, as in the kernel's write to a disk that never answers. The
    // next start offers nothing, and no unfinished file is left.
    void quittingWithDiscardLeavesWhileAWriteIsHeld_data()
    {
        QTest::addColumn<QStringList>("hold");
        QTest::addColumn<int>("left");   // writing processes held when the program has ended
        QTest::newRow("held in the program") << QStringList{"KZ_TEST_RECOVERY_HOLD_MS=600000"} << 0;
        QTest::newRow("writing process held for good")
            << QStringList{"KZ_TEST_RECOVERY_HOLD_MS=1", "KZ_TEST_RECOVERY_HOLD_WRITER=1"} << 1;
    }
    void quittingWithDiscardLeavesWhileAWriteIsHeld()
    {
        QFETCH(QStringList, hold);
        QFETCH(int, left);
        const QString tmp = m_dir->filePath("tmp");
        QVERIFY(QDir().mkpath(tmp));
        // A writing process the program leaves behind comes to this one, which ends it.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KAZUV_HOME", m_dir->path());
        env.insert("TMPDIR", tmp);
        env.insert("KZ_TEST_RECOVERY_DELAY_MS", "100");
        for (const QString &entry : hold)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        env.insert("KZ_TEST_QUIT_WHEN_HELD", "1");
        // The first change's copy lands; the second one's write is held.
        env.insert("KZ_TEST_CHANGE_AFTER_MS", "100,1500");
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KZ_APP_EXECUTABLE), QStringList());
        QByteArray errors;
        QElapsedTimer clock;
        clock.start();
        while (!errors.contains("kz-test: quit") && clock.elapsed() < 120000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
        }
        QVERIFY2(errors.contains("kz-test: recovery copy written: "), errors.constData());
        QVERIFY2(errors.contains("kz-test: quit"), errors.constData());
        const bool ended = process.waitForFinished(10000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        QStringList open;
        const int held = endLeftChildren(&open);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        QVERIFY2(ended, "still running 10 s after Quit");
        QCOMPARE(held, left);
        // A held writing process keeps nothing of the program open (its lock files, its window
        // system connection, this test's pipes): the files it writes and /dev/null alone.
        for (const QString &file : qAsConst(open))
            QVERIFY2(file == "/dev/null" || file.endsWith(".part"), qPrintable(open.join(' ')));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QStringList copies{"_backup_*.kzm", "_backup_*.origin"};
        QVERIFY(QDir(m_dir->path()).entryList(copies).isEmpty());

        const Run next = runProgram({"KZ_TEST_CLOSE_AFTER_MS=300", "TMPDIR=" + tmp});
        QCOMPARE(next.exitCode, 0);
        QVERIFY2(!next.errors.contains("kz-test: dialog:"), next.errors.constData());
        QVERIFY(QDir(m_dir->path()).entryList({"*.part"}).isEmpty());
    }

    // As two users: this user's run stopped while it opened its copy of the fallback folder (the
    // build record names that copy); since then (the temporary folder is cleared at a reboot)
    // another user made the folder, open to all, with a file at the copy's name. The next start,
    // which presses the default button of every message box, offers nothing of it, opens nothing
    // of it and writes nothing there. Needs root to make the users.
    void aRecordNamingAFallbackCopyOpensNothingOfAnotherUsers()
    {
        if (::geteuid() != 0)
            QSKIP("making two users needs root");
        const int victim = kztest::userId(kztest::victimUser());
        if (victim < 0 || kztest::userId(kztest::otherUser()) < 0)
            QSKIP("the users cannot be made");
        if (QProcess::execute("runuser", {"-u", kztest::victimUser(), "--", "test", "-x", KZ_APP_EXECUTABLE}) != 0)
            QSKIP("the users cannot run the program where it was built");
        kztest::TwoUserFolders folders("/tmp/kzrecovery-record-XXXXXX");
        QVERIFY(folders.make(victim));
        const QString temp = folders.temp;
        const QString home = folders.home;
        const QString planted = temp + "/kazuv-" + QString::number(victim);
        QFile record(home + "/building.txt");
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(QFile::encodeName(planted + "/_backup_.kzm"));
        record.close();
        QCOMPARE(::chown(QFile::encodeName(record.fileName()).constData(), uid_t(victim), gid_t(-1)), 0);
        QCOMPARE(QProcess::execute("runuser", {"-u", kztest::otherUser(), "--", "sh", "-c",
                                               "umask 0; mkdir -m 0777 \"$1\" && printf planted > \"$1/_backup_.kzm\" "
                                               "&& printf '%s\\n' \"$2\" > \"$1/_backup_.kzm.origin\"",
                                               "sh", planted, home + "/mine.kzm"}),
                 0);
        const QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden;
        const QStringList before = QDir(planted).entryList(everything, QDir::Name);
        QCOMPARE(before, QStringList({"_backup_.kzm", "_backup_.kzm.origin"}));

        QProcess process;
        process.start("runuser", {"-u", kztest::victimUser(), "--", "env", "QT_QPA_PLATFORM=offscreen",
                                  "KAZUV_HOME=" + home, "TMPDIR=" + temp, "XDG_RUNTIME_DIR=" + home,
                                  "KZ_TEST_ACCEPT_DIALOGS=1", "KZ_TEST_CLOSE_AFTER_MS=1500", KZ_APP_EXECUTABLE});
        QVERIFY(process.waitForFinished(120000));
        const QByteArray errors = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(!errors.contains("kz-test: dialog:"), errors.constData());
        QCOMPARE(QDir(planted).entryList(everything, QDir::Name), before);
        for (const QFileInfo &entry : QDir(planted).entryInfoList(everything))
            QVERIFY2(entry.ownerId() != uint(victim), qPrintable(entry.filePath()));
        QVERIFY(!QFile::exists(record.fileName()));
    }

    void theReportArgumentNeedsTheDumpFile()
    {
        QFile dump(m_dir->filePath("dump.log"));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        dump.close();
        const QString report = "\n\ncode:b flag:1 addr:0x0\nparams:0\n";
        const Run shown = runProgram({}, {"--kz-crash-report", dump.fileName(), report});
        QCOMPARE(shown.exitCode, 0);
        QVERIFY2(shown.errors.contains("fatal error occurred." + report.toUtf8()), shown.errors.constData());
        QVERIFY(!QFile::exists(m_dir->filePath("kazuv.ini")));   // no main window ran

        // Without it the argument is dropped and the program starts as usual.
        const Run started = runProgram({"KZ_TEST_CLOSE_AFTER_MS=300"},
                                       {"--kz-crash-report", m_dir->filePath("missing.log"), report});
        QCOMPARE(started.exitCode, 0);
        QVERIFY(!started.errors.contains("fatal error occurred."));
        QVERIFY(QFile::exists(m_dir->filePath("kazuv.ini")));
    }
};

KZ_TEST(tst_KZApplication)
#include "tst_kzapplication.moc"
