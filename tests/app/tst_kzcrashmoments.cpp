#include "kzgriddocument.h"
#include "kztest.h"

#include "io/kzdocumentrecords.h"
#include "io/kzfilereader.h"
#include "io/kznoderecords.h"
#include "scene/kznodetype.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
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
        qint64 recoveryMilliseconds = -1;   // from the signal to the recovery file; -1: none came
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::NormalExit;
        QByteArray errors;
        QByteArray dump;
        QByteArray recovery;   // the moment's copy ("_backup_.kzm"), empty when none is there
        QByteArray origin;     // its side file ("_backup_.kzm.origin")
    };

    // Where and how the program runs: in its own application folder (a temporary one when home
    // is empty), answering the recovery offer with its default button when acceptDialogs is set.
    struct Moment
    {
        int delayMs = 0;
        int slowPaintMs = 0;
        QString home;
        bool acceptDialogs = false;
        int signal = SIGSEGV;   // SIGKILL: no handler runs, nothing is written; 0: none is sent
        // The line on the program's stderr that says it has started.
        QByteArray startedWhen = "kz-test: event loop running";
        // The copy the fault writes, and its report, in the home folder.
        QString copyName = QStringLiteral("_backup_.kzm");
        QString dumpName = QStringLiteral("dump.log");
        // Waits, after the delay, until the document opened at start-up has been built and shown
        // and has settled (its build record is gone).
        bool waitForSettle = false;
        // Waits, after the delay, for this line on the program's stderr; and sets these test
        // switches (name, value).
        QByteArray waitFor;
        QList<QPair<QString, QString>> switches;
    };

    // The file's inode, 0 when it is missing: a recovery copy renamed into place is a new file.
    static quint64 fileIdentity(const QString &path)
    {
        struct stat status;
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
    }

    static Outcome crashAt(int delayMs, int slowPaintMs)
    {
        Moment moment;
        moment.delayMs = delayMs;
        moment.slowPaintMs = slowPaintMs;
        return crashAt(moment);
    }

    static Outcome crashAt(const Moment &moment)
    {
        Outcome outcome;
        QTemporaryDir temporary;
        const QString home = moment.home.isEmpty() ? temporary.path() : moment.home;
        const QString recoveryPath = QDir(home).filePath(moment.copyName);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");   // the X server, with GL
        env.insert("KAZUV_HOME", home);
        // A temporary folder of its own: no recovery copy of another run in the fallback folder.
        QDir(home).mkpath("tmp");
        env.insert("TMPDIR", QDir(home).filePath("tmp"));
        env.insert("KZ_TEST_CLOSE_DIALOGS", "1");
        env.insert("KZ_TEST_ANNOUNCE", "1");
        if (moment.acceptDialogs)
            env.insert("KZ_TEST_ACCEPT_DIALOGS", "1");
        for (const auto &setting : moment.switches)
            env.insert(setting.first, setting.second);
        if (moment.slowPaintMs > 0)
            env.insert("KZ_TEST_SLOW_PAINT_MS", QString::number(moment.slowPaintMs));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KZ_APP_EXECUTABLE), QStringList());

        QElapsedTimer clock;
        clock.start();
        while (!outcome.errors.contains(moment.startedWhen) && clock.elapsed() < 120000
               && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            outcome.errors += process.readAllStandardError();
        }
        outcome.started = outcome.errors.contains(moment.startedWhen);
        if (!outcome.started) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        clock.restart();
        while (clock.elapsed() < moment.delayMs) {
            process.waitForReadyRead(int(moment.delayMs - clock.elapsed()));
            outcome.errors += process.readAllStandardError();
        }
        clock.restart();
        while (!moment.waitFor.isEmpty() && !outcome.errors.contains(moment.waitFor) && clock.elapsed() < 60000
               && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            outcome.errors += process.readAllStandardError();
        }
        const QString buildRecord = QDir(home).filePath("building.txt");
        clock.restart();
        while (moment.waitForSettle && QFile::exists(buildRecord) && clock.elapsed() < 120000
               && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            outcome.errors += process.readAllStandardError();
        }

        // An accepted offer keeps the recovery file it opened: the fault's copy is a new file.
        const quint64 recoveryBefore = fileIdentity(recoveryPath);
        const auto written = [&] {
            const quint64 now = fileIdentity(recoveryPath);
            return now != 0 && now != recoveryBefore;
        };
        const pid_t pid = pid_t(process.processId());
        if (moment.signal != 0)
            syscall(SYS_tgkill, pid, pid, moment.signal);   // the main thread's id is the process id
        clock.restart();
        while (clock.elapsed() < 15000 && !process.waitForFinished(10)) {
            if (outcome.recoveryMilliseconds < 0 && written())
                outcome.recoveryMilliseconds = clock.elapsed();
        }
        outcome.ended = process.state() == QProcess::NotRunning;
        outcome.milliseconds = clock.elapsed();
        if (!outcome.ended) {
            process.kill();
            process.waitForFinished();
        }
        if (outcome.recoveryMilliseconds < 0 && written())
            outcome.recoveryMilliseconds = outcome.milliseconds;
        outcome.exitCode = process.exitCode();
        outcome.status = process.exitStatus();
        outcome.errors += process.readAllStandardError();
        QFile dump(QDir(home).filePath(moment.dumpName));
        if (dump.open(QIODevice::ReadOnly))
            outcome.dump = dump.readAll();
        QFile recovery(recoveryPath);
        if (recovery.open(QIODevice::ReadOnly))
            outcome.recovery = recovery.readAll();
        QFile origin(recoveryPath + ".origin");
        if (origin.open(QIODevice::ReadOnly))
            outcome.origin = origin.readAll();
        return outcome;
    }

    static KZMeshRecord gridMesh(int n) { return kztest::gridMeshRecord(n); }

    // A document of one mesh, the n x n grid, with a subdivision modifier under it when asked, as
    // the native file holds it.
    static QByteArray gridDocument(int n, bool modifier)
    {
        KZDocumentRecord document;
        KZNodeRecord mesh;
        mesh.type = N_MESH;
        mesh.id = 1;
        mesh.itemId = 1;
        mesh.prefix.name = QStringLiteral("Grid");
        mesh.mesh = gridMesh(n);
        document.nodes.append(mesh);
        if (modifier) {
            KZNodeRecord subdivision;
            subdivision.type = N_MODSDV;
            subdivision.id = 2;
            subdivision.itemId = 2;
            subdivision.parentItemId = 1;
            subdivision.prefix.name = QStringLiteral("Subdivision");
            document.nodes.append(subdivision);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        kzrecord::writeDocument(out, document);
        return bytes;
    }

    // Whether the dump ends as one whose recovery save was stopped: at its time limit, or because
    // the memory allocator's lock was held at the fault.
    static bool saveWasStopped(const QByteArray &dump)
    {
        return dump.endsWith("\n\nThe recovery file was not written: saving took too long and was stopped.\n")
               || dump.endsWith("\n\nThe recovery file was not written: the memory allocator could not be used "
                                "after the fault (it was held at the fault, or its heap is damaged).\n");
    }

    // A kept copy as the report names it among the copies the next start offers.
    static QByteArray offeredWithTime(const QString &path)
    {
        return path.toUtf8() + " (written "
               + QFileInfo(path).lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")).toUtf8() + ")";
    }

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A copy of a real document with its side file naming "mywork.kzm", kept by a run that closed
    // the offer: what a later run must leave byte for byte as it is.
    struct KeptCopy
    {
        explicit KeptCopy(const QString &home)
            : path(QDir(home).filePath("_backup_.kzm"))
            , document(gridDocument(10, false))
            , origin(QDir(home).filePath("mywork.kzm").toUtf8() + '\n')
        {
        }
        bool write() const { return writeFile(path, document) && writeFile(path + ".origin", origin); }
        QString path;
        QByteArray document;
        QByteArray origin;
    };

    // A run that changes its document, waits until the background copy of the change lands in
    // the second slot, and is then killed (no handler runs).
    static Moment killedOnceCopied(const QString &home)
    {
        Moment moment;
        moment.home = home;
        moment.signal = SIGKILL;
        moment.copyName = "_backup_2.kzm";
        moment.switches = {{"KZ_TEST_CHANGE_AFTER_MS", "100"}, {"KZ_TEST_RECOVERY_DELAY_MS", "200"}};
        moment.waitFor = "kz-test: recovery copy written: " + QDir(home).filePath(moment.copyName).toUtf8() + '\n';
        return moment;
    }

    // What differs between the mesh and the n x n grid of gridDocument (vertex positions, face
    // corners), empty when nothing does.
    static QString gridDifference(const KZMeshRecord &mesh, int n)
    {
        const KZMeshRecord grid = gridMesh(n);
        if (mesh.vertices.size() != grid.vertices.size() || mesh.faces.size() != grid.faces.size())
            return QStringLiteral("%1 vertices and %2 faces, not %3 and %4")
                .arg(mesh.vertices.size())
                .arg(mesh.faces.size())
                .arg(grid.vertices.size())
                .arg(grid.faces.size());
        for (int v = 0; v < grid.vertices.size(); ++v) {
            if (!(mesh.vertices.at(v).position == grid.vertices.at(v).position))
                return QStringLiteral("vertex %1 moved").arg(v);
        }
        for (int f = 0; f < grid.faces.size(); ++f) {
            const KZMeshFaceRecord &a = mesh.faces.at(f);
            const KZMeshFaceRecord &b = grid.faces.at(f);
            bool same = a.count == b.count;
            for (int c = 0; same && c < b.count; ++c)
                same = a.corners[c].vertex == b.corners[c].vertex;
            if (!same)
                return QStringLiteral("face %1 differs").arg(f);
        }
        return QString();
    }

    // The node of the type in the recovery copy, with the reason when it cannot be read.
    static KZNodeRecord recoveredNode(const QByteArray &recovery, quint32 type, QString *error)
    {
        KZDocumentRecord document;
        if (!KZFileReader::parse(recovery, document, error))
            return KZNodeRecord();
        for (const KZNodeRecord &node : qAsConst(document.nodes))
            if (node.type == type)
                return node;
        *error = QStringLiteral("no node of type %1 in the copy").arg(type, 0, 16);
        return KZNodeRecord();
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
        // then waits for ever, the handler stops it (at once for the allocator's lock, else at its
        // time limit) and the report says so: the handler's designed answer, rare, and accepted
        // once. A second stop in a row fails.
        for (int run = 0; run < runs; ++run) {
            Outcome outcome = crashAt(delayMs, slowPaintMs);
            if (outcome.ended && outcome.recovery.isEmpty() && saveWasStopped(outcome.dump)) {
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

    // A modified document with a mesh far above the size at which saving works in parallel: the
    // fault writes its recovery copy anew, and the next start recovers it whole: the copy that
    // start writes at its own fault holds the same mesh, vertex by vertex and face by face. The
    // first start recovers the grid from a copy laid out beforehand, which leaves it untitled and
    // modified.
    void aLargeDocumentIsRecoveredWhole()
    {
        const int n = 300;
        const int runs = qMax(3, qEnvironmentVariableIntValue("KZ_CRASH_RUNS"));
        QVector<qint64> times;
        for (int run = 0; run < runs; ++run) {
            QTemporaryDir home;
            QVERIFY(writeFile(QDir(home.path()).filePath("_backup_.kzm"), gridDocument(n, false)));
            Moment moment;
            // Idle by then: the recovered grid's first frames, whose parallel jobs may hold the
            // allocator's lock that the saving child then waits for, are over once it has settled.
            moment.waitForSettle = true;
            moment.home = home.path();
            moment.acceptDialogs = true;
            for (int start = 0; start < 2; ++start) {
                Outcome outcome = crashAt(moment);
                // A save stopped at its time limit (a lock held at the fault) is accepted once, as
                // above: the start runs again on the grid laid out anew.
                if (outcome.ended && outcome.recoveryMilliseconds < 0 && saveWasStopped(outcome.dump)) {
                    qInfo("run %d, start %d: the recovery save was stopped at its time limit; once more", run, start);
                    QVERIFY(writeFile(QDir(home.path()).filePath("_backup_.kzm"), gridDocument(n, false)));
                    outcome = crashAt(moment);
                }
                QVERIFY2(outcome.started, outcome.errors.constData());
                QVERIFY2(outcome.ended, "the process hung after the fault");
                // The copy the next start finds is the one this fault wrote, not the one it opened.
                QVERIFY2(outcome.recoveryMilliseconds >= 0, outcome.dump.right(300).constData());
                QString error;
                const KZNodeRecord mesh = recoveredNode(outcome.recovery, N_MESH, &error);
                QVERIFY2(error.isEmpty(), qPrintable(error));
                const QString difference = gridDifference(mesh.mesh, n);
                QVERIFY2(difference.isEmpty(), qPrintable(difference));
                if (start == 0)
                    times.append(outcome.recoveryMilliseconds);
            }
        }
        std::sort(times.begin(), times.end());
        qInfo("%d x %d grid, runs %d  fault to recovery copy (ms): min %5lld  median %5lld  max %5lld", n, n, runs,
              times.first(), times.at(times.size() / 2), times.last());
    }

    // The user accepts the recovery copy, and the program is then killed outright (no handler
    // runs): the copy is still there with its side file, and the next start offers it again. The
    // document it recovers carries its own file's name, which the copy written at that start's
    // fault names in turn, and the report says where that copy went.
    void anAcceptedCopySurvivesAKillAndKeepsItsName()
    {
        QTemporaryDir home;
        const QString copy = QDir(home.path()).filePath("_backup_.kzm");
        const QString own = QDir(home.path()).filePath("models/chair.kzm");
        QVERIFY(writeFile(copy, gridDocument(10, false)));
        QVERIFY(writeFile(copy + ".origin", own.toUtf8() + '\n'));
        Moment moment;
        moment.delayMs = 1000;
        moment.home = home.path();
        moment.acceptDialogs = true;
        moment.signal = SIGKILL;
        const Outcome killed = crashAt(moment);
        QVERIFY2(killed.started, killed.errors.constData());
        QVERIFY2(killed.ended, "the process outlived SIGKILL");
        QCOMPARE(killed.recovery, gridDocument(10, false));
        QCOMPARE(killed.origin, own.toUtf8() + '\n');

        moment.signal = SIGSEGV;
        const Outcome crashed = crashAt(moment);
        QVERIFY2(crashed.started, crashed.errors.constData());
        QVERIFY2(crashed.ended, "the process hung after the fault");
        QVERIFY2(crashed.recoveryMilliseconds >= 0, crashed.dump.right(300).constData());
        QCOMPARE(crashed.origin, own.toUtf8() + '\n');
        QString error;
        const QString difference = gridDifference(recoveredNode(crashed.recovery, N_MESH, &error).mesh, 10);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY2(crashed.errors.contains("\nA recovery copy of the document was written to " + copy.toUtf8() + ".\n"),
                 crashed.errors.constData());
    }

    // A copy of a real document with its side file waits; the offer is closed (as Escape does),
    // keeping it for a later start, and the program then faults: the kept copy and its side file
    // are byte for byte as they were, and the fault's copy of this run went to a slot of its own,
    // with its report beside it; the report window names both copies the next start offers.
    void aKeptCopyIsNeverWrittenByAFault()
    {
        QTemporaryDir home;
        const KeptCopy kept(home.path());
        QVERIFY(kept.write());
        Moment moment;
        moment.delayMs = 1000;
        moment.home = home.path();
        moment.copyName = "_backup_2.kzm";
        moment.dumpName = "dump_2.log";
        const Outcome outcome = crashAt(moment);
        QVERIFY2(outcome.started, outcome.errors.constData());
        QVERIFY2(outcome.ended, "the process hung after the fault");
        QVERIFY2(outcome.errors.contains("kz-test: dialog: There is a possibility"), outcome.errors.constData());
        QCOMPARE(readFile(kept.path), kept.document);
        QCOMPARE(readFile(kept.path + ".origin"), kept.origin);
        QVERIFY2(outcome.recoveryMilliseconds >= 0, outcome.dump.right(300).constData());
        KZDocumentRecord written;
        QString error;
        QVERIFY2(KZFileReader::parse(outcome.recovery, written, &error), qPrintable(error));
        QVERIFY(!outcome.dump.isEmpty());
        // The report names both copies the next start offers, the fault's first.
        const QString copy = QDir(home.path()).filePath("_backup_2.kzm");
        QVERIFY2(outcome.errors.contains("\nA recovery copy of the document was written to " + copy.toUtf8()
                                         + ".\nThe next start offers these recovery copies, newest first:\n"
                                         + copy.toUtf8() + '\n' + offeredWithTime(kept.path) + '\n'),
                 outcome.errors.constData());
    }

    // The same, with a change after the offer and a kill no handler sees: the run's changes were
    // copied in the background to a slot of its own, which the next start offers (before the kept
    // copy, being newer), and the kept copy is untouched.
    void aRunThatKeptACopyStillCopiesItsChanges()
    {
        QTemporaryDir home;
        const KeptCopy kept(home.path());
        QVERIFY(kept.write());
        const Moment moment = killedOnceCopied(home.path());
        const Outcome outcome = crashAt(moment);
        QVERIFY2(outcome.started, outcome.errors.constData());
        QVERIFY2(outcome.errors.contains(moment.waitFor), outcome.errors.constData());
        QVERIFY2(outcome.ended, "the process outlived SIGKILL");
        KZDocumentRecord written;
        QString error;
        QVERIFY2(KZFileReader::parse(outcome.recovery, written, &error), qPrintable(error));
        QCOMPARE(readFile(kept.path), kept.document);
        QCOMPARE(readFile(kept.path + ".origin"), kept.origin);
        QVERIFY(QDir(home.path()).entryList({"*.part"}).isEmpty());
    }

    // A copy that cannot be opened fails once; that run's change is copied in the background to a
    // slot of its own, and the run is killed. The next start offers the newer copy, and then the
    // broken one, saying that it failed to open.
    void aBrokenCopyDoesNotHideTheNewerOne()
    {
        QTemporaryDir home;
        const QString broken = QDir(home.path()).filePath("_backup_.kzm");
        const QString newer = QDir(home.path()).filePath("_backup_2.kzm");
        QVERIFY(writeFile(broken, "not a document"));
        Moment moment = killedOnceCopied(home.path());
        moment.acceptDialogs = true;   // Open, and the failed open's message
        const Outcome failing = crashAt(moment);
        QVERIFY2(failing.started, failing.errors.constData());
        QVERIFY2(failing.errors.contains(moment.waitFor), failing.errors.constData());
        QVERIFY2(failing.ended, "the process outlived SIGKILL");
        QCOMPARE(readFile(broken), QByteArray("not a document"));

        Moment next;
        next.home = home.path();
        next.signal = SIGKILL;
        const Outcome outcome = crashAt(next);
        QVERIFY2(outcome.started, outcome.errors.constData());
        const QByteArray offer = "kz-test: dialog: There is a possibility";
        const QByteArray failed = "\nIt failed to open at an earlier start.\n";
        const int first = outcome.errors.indexOf(offer);
        const int second = outcome.errors.indexOf(offer, first + 1);
        QVERIFY2(first >= 0 && second > first, outcome.errors.constData());
        QVERIFY2(!outcome.errors.mid(first, second - first).contains(failed), outcome.errors.constData());
        QVERIFY2(outcome.errors.indexOf(failed, second) > second, outcome.errors.constData());
        KZDocumentRecord written;
        QString error;
        QVERIFY2(KZFileReader::parse(readFile(newer), written, &error), qPrintable(error));
    }

    // A fault while a copy is offered at start-up is reported as any other: the report goes to
    // this run's own slot ("dump_2.log", not the offered copy's report), no copy is written over
    // the offered one, and the report window says the next start offers it.
    void aFaultWhileACopyIsOfferedIsReported()
    {
        QTemporaryDir home;
        const KeptCopy kept(home.path());
        QVERIFY(kept.write());
        QVERIFY(writeFile(QDir(home.path()).filePath("dump.log"), "the report of before\n"));
        Moment moment;
        moment.home = home.path();
        moment.signal = 0;   // the program faults by itself
        moment.startedWhen = "kz-test: dialog: There is a possibility";
        moment.dumpName = "dump_2.log";
        moment.switches = {{"KZ_TEST_CRASH_IN_OFFER", "1"}};
        const Outcome outcome = crashAt(moment);
        QVERIFY2(outcome.started, outcome.errors.constData());
        QVERIFY2(outcome.ended, "the process hung after the fault");
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.dump.contains("KZ Version:225\n"), outcome.dump.constData());
        QCOMPARE(readFile(QDir(home.path()).filePath("dump.log")), QByteArray("the report of before\n"));
        QVERIFY2(outcome.errors.contains("fatal error occurred.\n\ncode:b flag:"), outcome.errors.constData());
        QVERIFY2(outcome.errors.contains("\nNo recovery copy of the document was written.\n"
                                         "The next start offers the recovery copy " + offeredWithTime(kept.path)
                                         + ".\n"),
                 outcome.errors.constData());
        QCOMPARE(readFile(kept.path), kept.document);
        QCOMPARE(readFile(kept.path + ".origin"), kept.origin);
    }

    // An abort (a library's heap check or assertion; here one sent from outside) after a change:
    // the report and the copy are written as at a fault, the process still ends as an abort, and
    // the next start offers the copy.
    void anAbortLeavesACopyTheNextStartOffers()
    {
        QTemporaryDir home;
        Moment moment;
        moment.home = home.path();
        moment.signal = SIGABRT;
        moment.delayMs = 500;
        moment.switches = {{"KZ_TEST_CHANGE_AFTER_MS", "100"}};
        const Outcome aborted = crashAt(moment);
        QVERIFY2(aborted.started, aborted.errors.constData());
        QVERIFY2(aborted.ended, "the process hung after the abort");
        QCOMPARE(aborted.status, QProcess::CrashExit);
        QVERIFY2(aborted.dump.contains("\n\ncode:6 flag:fffffffa addr:0x"), aborted.dump.constData());
        QVERIFY2(aborted.recoveryMilliseconds >= 0, aborted.dump.right(300).constData());
        KZDocumentRecord written;
        QString error;
        QVERIFY2(KZFileReader::parse(aborted.recovery, written, &error), qPrintable(error));

        Moment next;
        next.home = home.path();
        next.signal = SIGKILL;
        const Outcome offered = crashAt(next);
        QVERIFY2(offered.started, offered.errors.constData());
        QVERIFY2(offered.errors.contains("kz-test: dialog: There is a possibility"), offered.errors.constData());
    }

    // The program ended while it built the document a recovery copy holds: the next start offers
    // the copy with its modifiers switched off (its default button), and the document it opens
    // keeps the modifier, hidden.
    void aCopyWhoseBuildEndedTheProgramOpensWithItsModifiersOff()
    {
        QTemporaryDir home;
        QVERIFY(writeFile(QDir(home.path()).filePath("_backup_.kzm"), gridDocument(10, true)));
        QVERIFY(writeFile(QDir(home.path()).filePath("building.txt"), QDir(home.path()).filePath("_backup_.kzm").toUtf8()));
        Moment moment;
        moment.delayMs = 1000;
        moment.home = home.path();
        moment.acceptDialogs = true;
        const Outcome outcome = crashAt(moment);
        QVERIFY2(outcome.started, outcome.errors.constData());
        QVERIFY2(outcome.ended, "the process hung after the fault");
        QString error;
        const KZNodeRecord modifier = recoveredNode(outcome.recovery, N_MODSDV, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!modifier.prefix.visible);
        QCOMPARE(recoveredNode(outcome.recovery, N_MESH, &error).mesh.faces.size(), 100);
    }
};

KZ_TEST(tst_KZCrashMoments)
#include "tst_kzcrashmoments.moc"
