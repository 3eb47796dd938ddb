// Opening small native files whose modifiers or 3D text would build far more than any model
// needs (tests/io/kzbuildlimitfiles.h): each file is opened by File > Open's path in a shown main
// window, in a process of its own, and the views paint it; then the event loop must answer. Prints
// per file the open, the first painted frame, the process's wall time (start, open, frames, exit),
// its peak resident memory (ru_maxrss of the child) and the messages that said what was refused.
// Each must be alive and answering within 20 s at a peak of at most 1 GB, with a message.
//
// The larger files (tests/io/kzbuildlimitfiles.h) follow; a file whose result is built says
// nothing. Files named on the command line (fuzzer inputs) come last: each must answer within the
// same bounds, a message or none.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_buildlimits [file...]   the figures
//   bench_buildlimits --write <folder>                            the small files alone (fuzz corpus)
//   bench_buildlimits --write-all <folder>                        all the files

#include "app/kzhugepageheap.h"
#include "benchchild.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "kzbuildlimitfiles.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bench;

namespace {

QStringList *s_told = nullptr;

// Keeps the lines that tell of a refused or failed build; the rest of the window's chatter goes.
void keepTold(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (s_told && (message.contains(QLatin1String(" is not built: ")) || message.startsWith(QLatin1String("Not enough memory"))))
        s_told->append(message);
}

// Milliseconds until a zero timer posted now fires: how long the event loop takes to answer.
double answerMs(QApplication &app)
{
    QElapsedTimer timer;
    timer.start();
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    while (!fired)
        app.processEvents(QEventLoop::AllEvents, 50);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The child: a shown main window opens the file, its views paint, and the loop must answer.
int openOne(int argc, char *argv[], const QString &file, bool toldExpected)
{
    QApplication app(argc, argv);
    QStringList told;
    s_told = &told;
    qInstallMessageHandler(keepTold);
    const bench::BenchWindow window = bench::makeWindow(true);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        app.processEvents(QEventLoop::AllEvents, 50);
    KZSolution *solution = KZSolution::instance();

    QElapsedTimer timer;
    timer.start();
    const bool opened = solution->open(file);
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    // The active view paints the document (its frame builds the modifiers), then every view.
    const bool painted = !window->grabActiveView().isNull();
    const double frameMs = double(timer.nsecsElapsed()) / 1e6 - openMs;
    QElapsedTimer loop;
    loop.start();
    while (loop.elapsed() < 1000)
        app.processEvents(QEventLoop::AllEvents, 50);
    const double answer = answerMs(app);
    std::printf("  open: %.1f ms (%s), first frame: %.1f ms (%s), event loop answers in %.1f ms\n", openMs,
                opened ? "opened" : "REFUSED", frameMs, painted ? "painted" : "NOT PAINTED", answer);
    for (const QString &line : told)
        std::printf("  told: %s\n", qPrintable(line));
    std::fflush(stdout);
    s_told = nullptr;
    return opened && painted && (!toldExpected || !told.isEmpty()) ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && (std::strcmp(argv[1], "--open") == 0 || std::strcmp(argv[1], "--open-quiet") == 0)) {
        kzmemory::useHugePageHeap(argv);
        return openOne(argc, argv, QString::fromLocal8Bit(argv[2]), std::strcmp(argv[1], "--open") == 0);
    }
    if (argc > 2 && (std::strcmp(argv[1], "--write") == 0 || std::strcmp(argv[1], "--write-all") == 0)) {
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        QVector<kzbuildlimitfiles::LimitFile> files = kzbuildlimitfiles::limitFiles();
        if (std::strcmp(argv[1], "--write-all") == 0)
            files += kzbuildlimitfiles::largeLimitFiles();
        for (const kzbuildlimitfiles::LimitFile &file : qAsConst(files)) {
            QFile out(folder.filePath(QString::fromLatin1(file.name)));
            if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size())
                return 1;
        }
        return 0;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    int failures = 0;
    const auto openInChild = [&](const QString &path, bool toldExpected) {
        const bench::ChildRun run = bench::runSelf(argv[0], toldExpected ? "--open" : "--open-quiet", path,
                                                   "  process wall time (start, open, frames, exit)");
        if (!run.started)
            return false;
        if (!run.exitedZero || run.wallMs > 20000.0 || run.peakMb > 1024.0) {
            std::printf("  NOT ANSWERING%s WITHIN 20 s AND 1 GB\n", toldExpected ? " WITH A MESSAGE" : "");
            ++failures;
        }
        return true;
    };
    QVector<kzbuildlimitfiles::LimitFile> files = kzbuildlimitfiles::limitFiles();
    files += kzbuildlimitfiles::largeLimitFiles();
    for (const kzbuildlimitfiles::LimitFile &file : files) {
        const QString path = folder.filePath(QString::fromLatin1(file.name));
        if (!bench::writeInput(path, file.name, file.bytes) || !openInChild(path, !file.refused.isEmpty()))
            return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::printf("%s\n", argv[i]);
        if (!openInChild(QString::fromLocal8Bit(argv[i]), false))
            return 1;
    }
    return failures == 0 ? 0 : 1;
}
