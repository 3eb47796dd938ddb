// The program inside a memory cgroup of its own (no ulimit), where the kernel kills a process
// outright at the group's limit: each input is opened by the real program (kazuv) in a shown
// window, and a script that allocates in a loop runs in a shown main window of this benchmark's
// own child. Prints per input whether the process was alive after the wait, the group's peak
// memory, and what the program said it refused. Needs root (to make the cgroup) and an X server:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_memorylimit [limit-MB [wait-s [script]]]
//   (1400 MB, 25 s; "script": the script alone)
//   bench_memorylimit --write <folder>                                             the files alone
//
// The inputs: a chain of 1,000 two-point line faces under a pipe of 200,000 sectors (about 80 KB;
// its result would hold 200 million vertices), a 1500 x 1500 quad grid (2.25 million quads,
// about 300 MB) and 10,000 hair strands of five points at level 16 (3.4 MB; two million vertices
// at the level 4 it is held to).

#include "benchcgroup.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "kzbuildlimitfiles.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzproject.h"
#include "script/kzscript.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScriptEngine>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray pipeFile()
{
    using namespace kzbuildlimitfiles;
    KZDocumentRecord d;
    KZNodeRecord chain;
    chain.type = N_MESH;
    chain.id = 1;
    chain.itemId = 1;
    chain.prefix.name = QStringLiteral("Chain");
    for (int i = 0; i <= 1000; ++i)
        chain.mesh.vertices.append({zvm::Vector3(float(i), 0.0f, 0.0f), 0.0f});
    for (int i = 0; i < 1000; ++i) {
        KZMeshFaceRecord face;
        face.count = 2;
        face.corners[0].vertex = i;
        face.corners[1].vertex = i + 1;
        chain.mesh.faces.append(face);
    }
    d.nodes.append(chain);
    KZNodeRecord pipe = modifier(N_MODPIPE, 2, QStringLiteral("Pipe"));
    pipe.pipe.sectors = 200000;
    d.nodes.append(pipe);
    return written(d);
}

QByteArray gridFile()
{
    return kzbuildlimitfiles::meshFile(1500, {});
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Prints what the program says it refused, as it says it.
void printRefusals(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("Not enough memory")) || message.contains(QLatin1String(" is not built: "))) {
        std::printf("  told: %s\n", qPrintable(message));
        std::fflush(stdout);
    }
}

// The opening child: a shown main window opens the file by File > Open's path and keeps its event
// loop running; prints what it refused and how long the open took.
int openChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qInstallMessageHandler(printRefusals);
    const bench::BenchWindow window = bench::makeWindow(true);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        app.processEvents(QEventLoop::AllEvents, 50);
    QElapsedTimer timer;
    timer.start();
    const bool opened = KZSolution::instance()->open(QString::fromLocal8Bit(argv[2]));
    std::printf("  open: %.1f s (%s), %d nodes\n", timer.elapsed() / 1000.0, opened ? "opened" : "refused",
                int(KZProject::instance()->allNodes().size()));
    std::fflush(stdout);
    while (true)
        app.processEvents(QEventLoop::AllEvents, 50);
}

// The script's child: a shown main window with a small document runs a program that allocates
// without end; prints how the run ended and whether the document is still there.
int scriptChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qInstallMessageHandler(printRefusals);
    const bench::BenchWindow window = bench::makeWindow(true);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        app.processEvents(QEventLoop::AllEvents, 50);
    KZSolution *solution = KZSolution::instance();
    solution->open(QString::fromLocal8Bit(argv[2]));
    const int nodes = KZProject::instance()->allNodes().size();
    QElapsedTimer timer;
    timer.start();
    QScriptEngine engine;
    KZScript script;
    const QScriptValue result =
        script.evaluate(&engine, QStringLiteral("var kept = []; while (true) kept.push(new Array(1000000).join('xy'));"));
    std::printf("  script: ended after %.1f s (%s), result %s; nodes %d before, %d after\n", timer.elapsed() / 1000.0,
                script.wasStopped() ? "stopped" : "NOT STOPPED", qPrintable(result.toString()), nodes,
                KZProject::instance()->allNodes().size());
    std::fflush(stdout);
    QElapsedTimer loop;
    loop.start();
    while (loop.elapsed() < 3000)
        app.processEvents(QEventLoop::AllEvents, 50);
    return 0;
}

// Runs the command inside the group and waits; prints whether it was alive after the wait, the
// group's peak and the lines of its standard error that tell what was refused.
void runInGroup(const bench::MemoryGroup &group, const QString &name, const QStringList &command, const QString &home, int waitS)
{
    group.resetPeak();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAZUV_HOME"), home);
    process.setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\" && exec \"$@\""), group.procs()};
    arguments += command;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("/bin/sh"), arguments);
    QByteArray errors, output;
    double firstMessageS = -1.0;
    while (clock.elapsed() < qint64(waitS) * 1000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        errors += process.readAllStandardError();
        output += process.readAllStandardOutput();
        if (firstMessageS < 0 && (errors.contains("Not enough memory") || errors.contains("is not built")))
            firstMessageS = clock.elapsed() / 1000.0;
    }
    const bool alive = process.state() != QProcess::NotRunning;
    const int exitStatus = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
    process.kill();
    process.waitForFinished();
    errors += process.readAllStandardError();
    output += process.readAllStandardOutput();
    std::printf("%s: %s after %d s, group peak %.0f MB, first message at %.1f s\n", qPrintable(name),
                alive ? "alive" : (exitStatus < 0 ? "KILLED" : "ended"), waitS, group.peakMb(), firstMessageS);
    for (const QByteArray &line : errors.split('\n'))
        if (line.contains("Not enough memory") || line.contains("is not built"))
            std::printf("  told: %s\n", line.constData());
    if (!output.isEmpty())
        std::printf("%s", output.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && std::strcmp(argv[1], "--write") == 0) {
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        return writeFile(folder.filePath(QStringLiteral("pipe.kzm")), pipeFile())
                       && writeFile(folder.filePath(QStringLiteral("grid1500.kzm")), gridFile())
                       && writeFile(folder.filePath(QStringLiteral("hair.kzm")),
                                    kzbuildlimitfiles::manyStrandsHairFile())
                   ? 0
                   : 1;
    }
    if (argc > 2 && std::strcmp(argv[1], "--script") == 0)
        return scriptChild(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--open") == 0)
        return openChild(argc, argv);
    const qint64 limitMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1400;
    const int waitS = argc > 2 ? QByteArray(argv[2]).toInt() : 25;
    QTemporaryDir home;
    const QDir folder(home.path());
    const QString pipe = folder.filePath(QStringLiteral("pipe.kzm"));
    const QString grid = folder.filePath(QStringLiteral("grid1500.kzm"));
    const QString hair = folder.filePath(QStringLiteral("hair.kzm"));
    const QByteArray pipeBytes = pipeFile();
    if (!writeFile(pipe, pipeBytes) || !writeFile(grid, gridFile())
        || !writeFile(hair, kzbuildlimitfiles::manyStrandsHairFile()))
        return 1;
    bench::MemoryGroup group(QStringLiteral("kz-bench-memorylimit"), limitMb << 20);
    if (!group.isValid()) {
        std::printf("no memory cgroup can be made here (run as root)\n");
        return 1;
    }
    std::printf("memory cgroup of %lld MB, no ulimit; kazuv in a shown window\n", limitMb);
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString small = folder.filePath(QStringLiteral("small.kzm"));
    writeFile(small, kzbuildlimitfiles::meshFile(10, {}));
    const bool scriptOnly = argc > 3 && std::strcmp(argv[3], "script") == 0;
    if (!scriptOnly) {
    runInGroup(group, QStringLiteral("pipe of 200,000 sectors (%1 bytes)").arg(pipeBytes.size()),
               {QStringLiteral(KZ_APP_EXECUTABLE), pipe}, home.path(), waitS);
    runInGroup(group, QStringLiteral("1500 x 1500 grid (%1 MB)").arg(QFileInfo(grid).size() >> 20),
               {QStringLiteral(KZ_APP_EXECUTABLE), grid}, home.path(), waitS);
    runInGroup(group, QStringLiteral("10,000 hair strands at level 16 (%1 MB)").arg(QFileInfo(hair).size() >> 20),
               {QStringLiteral(KZ_APP_EXECUTABLE), hair}, home.path(), waitS);
    runInGroup(group, QStringLiteral("pipe file in this benchmark's main window (what it says)"),
               {self, QStringLiteral("--open"), pipe}, home.path(), waitS);
    runInGroup(group, QStringLiteral("grid file in this benchmark's main window (what it says)"),
               {self, QStringLiteral("--open"), grid}, home.path(), waitS);
    }
    runInGroup(group, QStringLiteral("script allocating in a loop (main window, a 10 x 10 grid)"),
               {self, QStringLiteral("--script"), small},
               home.path(), waitS);
    return 0;
}
