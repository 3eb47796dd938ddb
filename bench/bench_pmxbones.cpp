// Timings of the PMX import of bone chains: a one-triangle model whose bones form one chain (each
// bone the child of the one before, its tail the next bone) of 1,000 and 4,000 bones, and of
// 20,000 with "--large", each written through the format layer into a temporary folder and
// imported into a fresh main window. Printed: the import time of each chain and the ratio of the
// 4,000-bone import to the 1,000-bone one (a linear import gives about 4). With "--memory", chains
// of 20,000 and 100,000 bones are each imported in a process of its own instead, and its wall time
// and peak resident memory (the window's start included) are printed; the 100,000-bone chain must
// stay within 1.5 GB. Run with QT_QPA_PLATFORM=offscreen:
//
//   QT_QPA_PLATFORM=offscreen bench_pmxbones [--large | --memory]

#include "app/kzhugepageheap.h"
#include "benchchild.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "io/pmx/kzimportpmx.h"
#include "io/pmx/kzpmxformat.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzsettings.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"

#include <QApplication>
#include <QFile>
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

// The child of "--memory": imports the chain file at path into a fresh main window.
int importOne(int argc, char *argv[], const QString &path)
{
    QApplication app(argc, argv);
    BenchDialogs dialogs;
    KZDialogService::install(&dialogs);
    const BenchWindow window = makeWindow(false);
    KZImportPMX reader;
    bool imported = false;
    const double elapsed = ms(1, [&] { imported = reader.importFile(path); });
    const int bones = reader.boneContainer() ? int(reader.boneContainer()->hierarchy().size()) : 0;
    std::printf("  import: %.1f ms, %s, %d bones\n", elapsed, imported ? "imported" : "refused", bones);
    std::fflush(stdout);
    return imported ? 0 : 2;
}

// Each chain imported in a child: wall time and peak memory. False when a run fails or the
// 100,000-bone chain passes 1.5 GB.
bool measureMemory(const char *argv0, const QTemporaryDir &folder)
{
    bool ok = true;
    for (const int bones : {20000, 100000}) {
        const QString path = folder.filePath(QStringLiteral("chain%1.pmx").arg(bones));
        const QByteArray name = QByteArray("pmx chain of ") + QByteArray::number(bones) + " bones";
        if (!writeInput(path, name.constData(), chainModel(bones)))
            return false;
        const ChildRun run = runSelf(argv0, "--import", path, "  process wall time (start, import, exit)");
        ok = ok && run.started && run.exitedZero && (bones < 100000 || run.peakMb <= 1536.0);
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    if (argc > 2 && std::strcmp(argv[1], "--import") == 0)
        return importOne(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) {
        QTemporaryDir folder;
        return folder.isValid() && measureMemory(argv[0], folder) ? 0 : 1;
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
