// Timings of the GLB import on a generated file: one mesh of an n x 2n quad grid cut into
// triangles (default n = 500: 1,000,000 triangles over about 500,000 vertices) with positions,
// normals and TEXCOORD_0 interleaved in one buffer view, 32-bit indices, two materials and two
// 1024 x 1024 PNG images. The file is written to a temporary folder, removed at the end. The
// reading passes (container, JSON, checks and accessor reads, image decoding) are timed on their
// own first; the import figure covers reading the file and building textures, shaders and the
// mesh node; then the mesh's first full update.
//
// Release build, 8 cores, on a shared machine under load (load average about 17): file read 28 ms,
// reading passes 138 ms, read and build 1.6 s (most of it the mesh's edge table), first full update
// 0.77 s, total 2.4 s, peak memory 489 MB. Peer: no other modeller is installed on the build
// machine, so the peer's time for the same file has not been measured here yet.
//
// Skins: "--skins" times instead the import of skins whose joints form one chain (each joint the
// child of the one before) of 1,000 and 4,000 joints, and of 20,000 with "--skins-large", each
// with a triangle weighted to the first joint, into a fresh main window; printed with the ratio
// of the 4,000-joint import to the 1,000-joint one (medians of three rounds, the sizes side by
// side; a linear import gives about 4). Release, one core of an 8-core VM shared with seven
// other builds (load average about 14): 1,000 joints 0.30-0.41 s, 4,000 joints 0.93-0.97 s
// (2.3-3.2 times), 20,000 joints 5.6 s; before the hierarchy was derived once per import,
// 0.82 s and 6.6 s (8.0 times).
//
// Copies: "--copies [MB]" (as root, under Xvfb) imports two small files whose nodes show copies of
// one mesh, each in a child process with the window shown, as Import > .glTF does, and draws a
// frame: 20,000 nodes showing a one-triangle mesh, without a limit and in a memory group of the
// given size (default 400 MB), and 1,000 chained nodes each showing a 20,000-triangle mesh in a
// memory group of 3 GB. Each prints what the import counted beside the resident memory it added,
// the nodes and undo steps it left, what one undo leaves and how long it and the quit took, and
// the process's and group's peaks. "--copies-undo" imports only side-by-side files of 5,000 and of
// 20,000 nodes, without a limit, for the growth of the undo and the quit.
//
//   QT_QPA_PLATFORM=offscreen bench_gltf [n]
//   QT_QPA_PLATFORM=offscreen bench_gltf --skins | --skins-large
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_gltf --copies [MB [chain]]
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_gltf --copies-undo

#include "app/kzhugepageheap.h"
#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "benchcgroup.h"
#include "benchchild.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "kzglbbuilder.h"

#include "io/gltf/kzgltfreader.h"
#include "io/gltf/kzimportgltf.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "render/kzopenglwidget.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kzmemoryguard.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"

#include <QApplication>
#include <QStatusBar>
#include <QThread>
#include <QUndoStack>
#include <QWindow>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMatrix4x4>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace bench;

namespace {

QByteArray gridGlb(int n)
{
    const int columns = 2 * n;
    const int rows = n;
    kztest::GlbBuilder b;
    QVector<float> vertices;
    vertices.reserve((columns + 1) * (rows + 1) * 8);
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) {
            vertices << float(i) * 0.013f << float(j) * 0.017f << 0.0f << 0.0f << 0.0f << 1.0f
                     << float(i) / float(columns) << float(j) / float(rows);
        }
    }
    QVector<quint32> indices;
    indices.reserve(columns * rows * 6);
    const int row = columns + 1;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const quint32 a = quint32(i + j * row);
            indices << a << a + 1 << a + 1 + quint32(row) << a << a + 1 + quint32(row) << a + quint32(row);
        }
    }
    const int count = (columns + 1) * (rows + 1);
    const int view = b.addView(kztest::GlbBuilder::bytesOf(vertices), 32);
    QJsonObject attributes{{"POSITION", b.addAccessor(view, kztest::GlbFloat, count, "VEC3")},
                           {"NORMAL", b.addAccessor(view, kztest::GlbFloat, count, "VEC3", 12)},
                           {"TEXCOORD_0", b.addAccessor(view, kztest::GlbFloat, count, "VEC2", 24)}};
    const int indexAccessor = b.addAccessor(b.addView(kztest::GlbBuilder::bytesOf(indices)), kztest::GlbUInt,
                                            indices.size(), "SCALAR");
    b.addMaterial(QStringLiteral("Front"), b.addTexture(b.addPngImage(QStringLiteral("front.png"), QSize(1024, 1024))));
    b.addMaterial(QStringLiteral("Back"), b.addTexture(b.addPngImage(QStringLiteral("back.png"), QSize(1024, 1024), Qt::blue)));
    b.addMesh(QStringLiteral("Grid"),
              QJsonArray{QJsonObject{{"attributes", attributes}, {"indices", indexAccessor}, {"material", 0}}});
    return b.glb();
}

// A skin of joints joints in one chain, each 0.1 above the one before, with the inverse bind
// matrices of that pose, and a triangle weighted wholly to the first joint.
QByteArray chainGlb(int joints)
{
    kztest::GlbBuilder b;
    QJsonObject prim = b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2});
    QJsonObject attributes = prim["attributes"].toObject();
    attributes["JOINTS_0"] =
        b.addAccessor(b.addView(QByteArray(12, '\0')), kztest::GlbUByte, 3, QStringLiteral("VEC4"));
    attributes["WEIGHTS_0"] = b.addFloats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, QStringLiteral("VEC4"), 4);
    prim["attributes"] = attributes;
    b.addMesh(QStringLiteral("Body"), QJsonArray{prim});
    QJsonArray nodes;
    QJsonArray list;
    QVector<float> inverseBind;
    for (int j = 0; j < joints; ++j) {
        QJsonObject node{{"name", QStringLiteral("joint%1").arg(j)}, {"translation", QJsonArray{0, 0.1, 0}}};
        if (j + 1 < joints)
            node["children"] = QJsonArray{j + 1};
        nodes.append(node);
        list.append(j);
        QMatrix4x4 inverse;
        inverse.translate(0.0f, -0.1f * float(j + 1), 0.0f);
        inverseBind += QVector<float>(inverse.constData(), inverse.constData() + 16);
    }
    nodes.append(QJsonObject{{"name", "body"}, {"mesh", 0}, {"skin", 0}});
    b.json["nodes"] = nodes;
    b.json["skins"] = QJsonArray{
        QJsonObject{{"joints", list}, {"inverseBindMatrices", b.addFloats(inverseBind, QStringLiteral("MAT4"), 16)}}};
    return b.glb();
}

// Milliseconds of the import of a chain of joints joints into a fresh main window; negative when
// it failed or made another skeleton.
double importChain(const QTemporaryDir &folder, int joints)
{
    const QString path = folder.filePath(QStringLiteral("chain%1.glb").arg(joints));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(chainGlb(joints)) < 0)
            return -1.0;
    }
    auto window = std::make_unique<kzmainwidget>();
    bool imported = false;
    const double elapsed = ms(1, [&] { imported = importGLTF(path.toStdString()); });
    KZBoneContainer *container = nullptr;
    for (KZNode *node : window->project()->allNodes())
        container = container ? container : qobject_cast<KZBoneContainer *>(node);
    if (!imported || !container || container->hierarchy().size() != joints) {
        std::fprintf(stderr, "import of %d joints failed or made another skeleton\n", joints);
        return -1.0;
    }
    return elapsed;
}

// The chains' rows; false when an import failed.
bool benchSkins(bool large)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    // Three rounds, the two sizes side by side in each; the medians are compared.
    std::vector<double> small;
    std::vector<double> medium;
    withCores(OneCore, [&] {
        for (int round = 0; round < 3; ++round) {
            small.push_back(importChain(folder, 1000));
            medium.push_back(importChain(folder, 4000));
        }
        if (large)
            row("glb import: skin chain of 20,000 joints (one core)", importChain(folder, 20000), "ms");
    });
    std::sort(small.begin(), small.end());
    std::sort(medium.begin(), medium.end());
    if (small.front() <= 0.0 || medium.front() <= 0.0)
        return false;
    row("glb import: skin chain of 1,000 joints, median of 3 (one core)", small[1], "ms");
    row("glb import: skin chain of 4,000 joints, median of 3 (one core)", medium[1], "ms");
    row("glb import: 4,000 joints / 1,000 joints (medians)", medium[1] / small[1], "times");
    return true;
}

void silence(QtMsgType type, const QMessageLogContext &, const QString &message);

// A small file whose nodes show copies of one mesh: a one-triangle mesh shown by wide nodes side
// by side (20,000 unless given), or a 20,000-triangle grid shown by 1,000 nodes each the child of
// the one before ("chain").
QByteArray copiesGlb(bool chain, int wide = 20000)
{
    kztest::GlbBuilder b;
    QVector<float> positions;
    QVector<quint32> indices;
    const int side = chain ? 100 : 1;
    for (int j = 0; j <= side; ++j)
        for (int i = 0; i <= side; ++i)
            positions << float(i) * 0.01f << float(j) * 0.01f << 0.0f;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const quint32 a = quint32(i + j * (side + 1));
            const quint32 up = a + quint32(side + 1);
            indices << a << a + 1 << up + 1;
            if (chain)
                indices << a << up + 1 << up;
        }
    }
    b.addMesh(QStringLiteral("Part"), QJsonArray{b.primitive(positions, {}, indices)});
    const int count = chain ? 1000 : wide;
    QJsonArray nodes;
    for (int n = 0; n < count; ++n) {
        QJsonObject node{{"mesh", 0}, {"translation", QJsonArray{chain ? 0.02 : double(n) * 0.02, 0, 0}}};
        if (chain && n + 1 < count)
            node["children"] = QJsonArray{n + 1};
        nodes.append(node);
    }
    b.json["nodes"] = nodes;
    b.json["scenes"] = QJsonArray{QJsonObject{{"nodes", chain ? QJsonArray{0} : QJsonArray()}}};
    return b.glb();
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The child of --copies: imports the file as the menu does into a shown window, draws a frame and
// prints what the import counted beside what it took, then undoes it once.
// Answers a message box at once: a refusal's box would wait for a click in the child.
class CopiesDialogs : public KZDialogService
{
public:
    QMessageBox::StandardButton ask(QWidget *, const Message &) override { return QMessageBox::Ok; }
};

int copiesRun(int argc, char *argv[], const QString &path)
{
    // The views share their objects through the global share context, as in the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    CopiesDialogs dialogs;
    KZDialogService::install(&dialogs);
    qInstallMessageHandler(silence);
    BenchWindow window = makeWindow(true);
    for (int i = 0; i < 50 && !window->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();
    qint64 counted = 0;
    {
        QFile file(path);
        kzgltf::ImportModel model;
        QString reason;
        if (!file.open(QIODevice::ReadOnly) || !kzgltf::readGLB(file.readAll(), model, &reason))
            return 1;
        counted = gltfImportBytes(model);
    }
    kzmemory::returnFreeMemory();
    const double before = residentMb();
    bool imported = false;
    const double elapsed = ms(1, [&] {
        kzRunGuardingMemory(solution, QStringLiteral("Not enough memory to import %1.").arg(path), [&] {
            kzmemory::requireRoom(2 * QFileInfo(path).size());
            imported = importGLTF(path.toStdString());
        });
        solution->updateViews(31);
        KZOpenGLWidget *view = window->viewBox()->container()->mainView();
        if (view)
            view->grabFramebuffer();
        QCoreApplication::processEvents();
    });
    const double after = residentMb();
    row("  counted", double(counted) / 1048576.0, "MB");
    row("  resident memory added (import and first frame)", after - before, "MB");
    row("  import and first frame", elapsed, "ms");
    std::printf("  %s; %d mesh nodes, %d undo steps; status: %s\n", imported ? "imported" : "not imported",
                int(project->treeMeshes().size()), window->undoStack()->count(),
                qPrintable(window->statusBar()->currentMessage()));
    if (window->undoStack()->canUndo()) {
        const double undone = ms(1, [&] {
            window->undoStack()->undo();
            QCoreApplication::processEvents();
            project->collectSelection();
        });
        std::printf("  after one undo: %d mesh nodes\n", int(project->treeMeshes().size()));
        row("  undo", undone, "ms");
    }
    // Quitting: the window goes with its document, its history and the nodes the undone step
    // holds.
    row("  quit (the window and its document go)", ms(1, [&] {
        window.window.reset();
        QCoreApplication::processEvents();
    }), "ms");
    std::fflush(stdout);
    KZDialogService::install(nullptr);
    return 0;
}

// Runs "<this executable> --copies-run <file>" inside the memory group (none when invalid): wall
// time, peak resident memory and the group's peak.
void runCopies(const char *argv0, const QString &path, const MemoryGroup *group)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        if (group && group->isValid()) {
            QFile procs(group->procs());
            if (!procs.open(QIODevice::WriteOnly) || procs.write(QByteArray::number(getpid())) <= 0)
                _exit(126);
            procs.close();
        }
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            dup2(quiet, 2);
        const QByteArray local = path.toLocal8Bit();
        execl("/proc/self/exe", argv0, "--copies-run", local.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return;
    std::printf("  %s\n", WIFEXITED(status) ? qPrintable(QStringLiteral("exit %1").arg(WEXITSTATUS(status)))
                                              : qPrintable(QStringLiteral("killed by signal %1").arg(WTERMSIG(status))));
    row("  process wall time", double(timer.nsecsElapsed()) / 1e6, "ms");
    row("  peak resident memory", double(usage.ru_maxrss) / 1024.0, "MB");
    if (group && group->isValid())
        row("  memory group peak", group->peakMb(), "MB");
    std::fflush(stdout);
}

// The copies' rows: each file imported in a child of its own, without a limit and, as root, in a
// memory group; false when a file cannot be written.
bool benchCopies(const char *argv0, qint64 limitMb, bool chainOnly)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    row("cores (nproc)", QThread::idealThreadCount(), "");
    for (bool chain : {false, true}) {
        if (chainOnly && !chain)
            continue;
        const QString path = folder.filePath(chain ? QStringLiteral("chain.glb") : QStringLiteral("wide.glb"));
        const QByteArray bytes = copiesGlb(chain);
        if (!writeInput(path, chain ? "1,000 chained nodes showing a 20,000-triangle mesh"
                                    : "20,000 nodes showing a one-triangle mesh", bytes))
            return false;
        if (!chain) {
            std::printf(" without a limit\n");
            runCopies(argv0, path, nullptr);
        }
        const qint64 limit = chain ? 3072 : limitMb;
        const MemoryGroup group(QStringLiteral("kz-bench-gltf"), limit << 20);
        if (!group.isValid()) {
            std::printf(" no memory group can be made here (run as root)\n");
            continue;
        }
        std::printf(" in a memory group of %lld MB\n", limit);
        runCopies(argv0, path, &group);
    }
    return true;
}

// The undo and the quit after the import of 5,000 and of 20,000 copies side by side, each file in
// a child of its own without a limit (a linear undo and quit give about 4 times); false when a
// file cannot be written.
bool benchCopiesUndo(const char *argv0)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    row("cores (nproc)", QThread::idealThreadCount(), "");
    for (int wide : {5000, 20000}) {
        const QString path = folder.filePath(QStringLiteral("wide%1.glb").arg(wide));
        const QByteArray label = QByteArray::number(wide) + " nodes showing a one-triangle mesh";
        if (!writeInput(path, label.constData(), copiesGlb(false, wide)))
            return false;
        runCopies(argv0, path, nullptr);
    }
    return true;
}

void silence(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    if (argc > 2 && std::strcmp(argv[1], "--copies-run") == 0)
        return copiesRun(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc > 1 && std::strcmp(argv[1], "--copies-undo") == 0)
        return benchCopiesUndo(argv[0]) ? 0 : 1;
    if (argc > 1 && std::strcmp(argv[1], "--copies") == 0)
        return benchCopies(argv[0], argc > 2 ? std::atoll(argv[2]) : 400, argc > 3 && std::strcmp(argv[3], "chain") == 0)
                   ? 0
                   : 1;
    QApplication app(argc, argv);
    kzRegisterServices();
    if (argc > 1 && std::strncmp(argv[1], "--skins", 7) == 0) {
        qInstallMessageHandler(silence);
        auto settings = std::make_unique<KZSettings>();
        settings->autoSaveShowDialog = false;
        return benchSkins(std::strcmp(argv[1], "--skins-large") == 0) ? 0 : 1;
    }
    const int n = argc > 1 ? QString(argv[1]).toInt() : 500;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString path = folder.filePath(QStringLiteral("grid.glb"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(gridGlb(n)) < 0)
            return 1;
    }
    row("glb file size", double(QFileInfo(path).size()) / 1e6, "MB");
    qInstallMessageHandler(silence);

    {
        kzgltf::ImportModel model;
        QString reason;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QElapsedTimer timer;
        timer.start();
        QByteArray bytes = file.readAll();
        const double read = double(timer.nsecsElapsed()) / 1e6;
        if (!kzgltf::readGLB(std::move(bytes), model, &reason)) {
            std::fprintf(stderr, "refused: %s\n", qPrintable(reason));
            return 1;
        }
        row("glb import: file read", read, "ms");
        row("glb import: reading passes", double(timer.nsecsElapsed()) / 1e6 - read, "ms");
        row("glb import: reading passes peak memory", peakMemory() / 1e6, "MB");
    }

    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();

    QElapsedTimer timer;
    timer.start();
    if (!importGLTF(path.toStdString()))
        return 1;
    const double imported = double(timer.nsecsElapsed()) / 1e6;
    KZMeshNode *mesh = project->meshes().last();
    mesh->update(mesh->dirty());
    const double updated = double(timer.nsecsElapsed()) / 1e6;
    row("glb import: read and build", imported, "ms");
    row("glb import: first full update", updated - imported, "ms");
    row("glb import: total", updated, "ms");
    row("glb import: faces", mesh->faceCount(), "faces");
    row("glb import: vertices", mesh->vertexCount(), "vertices");
    row("glb import: peak memory", peakMemory() / 1e6, "MB");
    return 0;
}
