// Timings of the PMX import of bone chains: a one-triangle model whose bones form one chain (each
// bone the child of the one before, its tail the next bone) of 1,000 and 4,000 bones, and of
// 20,000 with "--large", each written through the format layer into a temporary folder and
// imported into a fresh main window. Printed: the import time of each chain and the ratio of the
// 4,000-bone import to the 1,000-bone one (a linear import gives about 4). With "--memory", chains
// of 20,000 and 100,000 bones are each imported in a process of its own instead, and its wall time
// and peak resident memory (the window's start included) are printed; the 100,000-bone chain must
// stay within 1.5 GB. "--memory-shown" does the same in a shown window whose views then draw the
// skeleton (under an X server). "--cgroup [MB]" imports the 100,000-bone chain into a shown window
// inside a memory cgroup of its own (1,400 MB by default; needs root and an X server) and prints
// whether it was refused or opened, when, and the group's peak; a refusal must come within 20 s.
// Run with QT_QPA_PLATFORM=offscreen, the shown modes under xvfb-run:
//
//   QT_QPA_PLATFORM=offscreen bench_pmxbones [--large | --memory]
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_pmxbones --memory-shown | --cgroup [MB]

#include "app/kzhugepageheap.h"
#include "benchcgroup.h"
#include "benchchild.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "io/pmx/kzimportpmx.h"
#include "io/pmx/kzpmxformat.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzmemoryguard.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace bench;

namespace {

// A model of one triangle weighted to the first bone, with a chain of bones bones.
QByteArray chainModel(int bones)
{
    KZPmxModel model;
    model.header.name = QStringLiteral("chain");
    KZPmxVertex vertex;
    vertex.deformType = 0;
    vertex.bones[0] = 0;
    vertex.weights[0] = 1.0f;
    for (int i = 0; i < 3; ++i) {
        vertex.position = zvm::Vector3(float(i % 2), float(i / 2), 0.0f);
        model.mesh.appendVertex(vertex);
    }
    model.triangles << 0 << 1 << 2;
    KZPmxMaterial material;
    material.name = QStringLiteral("material");
    material.indexCount = 3;
    model.materials << material;
    for (int b = 0; b < bones; ++b) {
        KZPmxBone bone;
        bone.name = QStringLiteral("bone%1").arg(b);
        bone.position = zvm::Vector3(0.0f, float(b) * 0.1f, 0.0f);
        bone.parent = b - 1;
        bone.flags = KZPmxBone::Rotatable | KZPmxBone::Visible | KZPmxBone::Operable;
        if (b + 1 < bones) {
            bone.flags |= KZPmxBone::TailIsBone;
            bone.tailBone = b + 1;
        } else {
            bone.tailOffset = zvm::Vector3(0.0f, 0.1f, 0.0f);
        }
        model.bones << bone;
    }
    return kzpmx::writeModel(model);
}

class BenchDialogs : public KZDialogService
{
public:
    QMessageBox::StandardButton ask(QWidget *, const Message &) override { return QMessageBox::Ok; }
};

// Milliseconds of the import of a chain of bones bones into a fresh main window; negative when
// it failed.
double importChain(const QTemporaryDir &folder, int bones)
{
    const QString path = folder.filePath(QStringLiteral("chain%1.pmx").arg(bones));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(chainModel(bones)) < 0)
            return -1.0;
    }
    auto window = std::make_unique<kzmainwidget>();
    KZImportPMX reader;
    bool imported = false;
    const double elapsed = ms(1, [&] { imported = reader.importFile(path); });
    if (!imported) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(reader.errorString()));
        return -1.0;
    }
    if (!reader.boneContainer() || reader.boneContainer()->hierarchy().size() != bones) {
        std::fprintf(stderr, "import of %d bones made another hierarchy\n", bones);
        return -1.0;
    }
    return elapsed;
}

// The child of "--memory" ("--import") and of the shown modes ("--import-shown"): imports the
// chain file at path into a fresh main window, as Import > PMX does; a shown window's views then
// draw it. Exits 0 when imported, 2 when refused.
int importOne(int argc, char *argv[], const QString &path, bool shown)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    BenchDialogs dialogs;
    KZDialogService::install(&dialogs);
    const BenchWindow window = makeWindow(shown);
    if (shown) {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            app.processEvents(QEventLoop::AllEvents, 50);
    }
    KZImportPMX reader;
    bool imported = false;
    const double elapsed = ms(1, [&] {
        kzRunGuardingMemory(KZSolution::instance(), QStringLiteral("Not enough memory to import the chain."),
                            [&] { imported = reader.importFile(path); });
    });
    const int bones = reader.boneContainer() ? int(reader.boneContainer()->hierarchy().size()) : 0;
    std::printf("  import: %.1f ms, %s at %.1f s, %d bones\n", elapsed, imported ? "imported" : "refused",
                double(clock.elapsed()) / 1000.0, bones);
    if (!imported)
        std::printf("  told: %s\n", qPrintable(reader.errorString()));
    std::fflush(stdout);
    if (shown && imported) {
        // The active view draws the skeleton, then every view does.
        const double drawn = ms(1, [&] {
            window->grabActiveView();
            QElapsedTimer paint;
            paint.start();
            while (paint.elapsed() < 1000)
                app.processEvents(QEventLoop::AllEvents, 50);
        });
        std::printf("  first draw and a second of the event loop: %.1f ms\n", drawn);
        std::fflush(stdout);
    }
    return imported ? 0 : 2;
}

// Each chain imported in a child: wall time and peak memory. False when a run fails or the
// 100,000-bone chain passes 1.5 GB.
bool measureMemory(const char *argv0, const QTemporaryDir &folder, bool shown)
{
    bool ok = true;
    for (const int bones : {20000, 100000}) {
        const QString path = folder.filePath(QStringLiteral("chain%1.pmx").arg(bones));
        const QByteArray name = QByteArray("pmx chain of ") + QByteArray::number(bones) + " bones"
                                + (shown ? ", window shown" : "");
        if (!writeInput(path, name.constData(), chainModel(bones)))
            return false;
        const ChildRun run = runSelf(argv0, shown ? "--import-shown" : "--import", path,
                                     "  process wall time (start, import, exit)");
        ok = ok && run.started && run.exitedZero && (bones < 100000 || run.peakMb <= 1536.0);
    }
    return ok;
}

// The 100,000-bone chain imported into a shown window inside a memory cgroup of limitMb: opened,
// or refused within 20 s; never killed.
bool measureInGroup(const QTemporaryDir &folder, qint64 limitMb)
{
    const QString path = folder.filePath(QStringLiteral("chain100000.pmx"));
    if (!writeInput(path, "pmx chain of 100000 bones, window shown", chainModel(100000)))
        return false;
    MemoryGroup group(QStringLiteral("kz-bench-pmxbones"), limitMb << 20);
    if (!group.isValid()) {
        std::printf("no memory cgroup can be made here (run as root)\n");
        return false;
    }
    std::printf("memory cgroup of %lld MB\n", limitMb);
    std::fflush(stdout);
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\" && exec \"$@\" 2>/dev/null"),
                                              group.procs(), self, QStringLiteral("--import-shown"), path});
    const bool ended = process.waitForFinished(300000);
    const double seconds = double(clock.elapsed()) / 1000.0;
    const bool killed = !ended || process.exitStatus() == QProcess::CrashExit;
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    const int code = killed ? -1 : process.exitCode();
    std::printf("  %s after %.1f s, group peak %.0f MB\n",
                killed ? "KILLED or hung" : code == 0 ? "opened" : code == 2 ? "refused" : "failed", seconds,
                group.peakMb());
    std::fflush(stdout);
    return !killed && (code == 0 || (code == 2 && seconds <= 20.0));
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    if (argc > 2 && (std::strcmp(argv[1], "--import") == 0 || std::strcmp(argv[1], "--import-shown") == 0))
        return importOne(argc, argv, QString::fromLocal8Bit(argv[2]), std::strcmp(argv[1], "--import-shown") == 0);
    if (argc > 1 && (std::strcmp(argv[1], "--memory") == 0 || std::strcmp(argv[1], "--memory-shown") == 0)) {
        QTemporaryDir folder;
        return folder.isValid() && measureMemory(argv[0], folder, std::strcmp(argv[1], "--memory-shown") == 0) ? 0 : 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--cgroup") == 0) {
        QCoreApplication app(argc, argv);
        QTemporaryDir folder;
        const qint64 limitMb = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1400;
        return folder.isValid() && measureInGroup(folder, limitMb) ? 0 : 1;
    }
    QApplication app(argc, argv);
    kzRegisterServices();
    BenchDialogs dialogs;
    KZDialogService::install(&dialogs);
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;

    double small = 0.0;
    double medium = 0.0;
    withCores(OneCore, [&] {
        small = importChain(folder, 1000);
        row("pmx import: chain of 1,000 bones (one core)", small, "ms");
        medium = importChain(folder, 4000);
        row("pmx import: chain of 4,000 bones (one core)", medium, "ms");
        if (large)
            row("pmx import: chain of 20,000 bones (one core)", importChain(folder, 20000), "ms");
    });
    if (small <= 0.0 || medium <= 0.0)
        return 1;
    row("pmx import: 4,000 bones / 1,000 bones", medium / small, "times");
    return 0;
}
