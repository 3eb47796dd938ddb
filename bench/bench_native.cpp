// Native Open and Save of an n x n quad grid with UVs (default 1,000 x 1,000) beside Blender, in
// paired rounds of one run. The grid is saved through the document's own save; each round then
// times, one after the other:
//   - the floor of an Open (reading the file's bytes and faulting in as much fresh memory as the
//     mesh takes) in the empty document, our Open into it, to the mesh ready to draw (read, parse,
//     build, first full update), and Blender opening a .blend of the same grid and evaluating it;
//   - our Open into a document that holds the same grid;
//   - our Save of that document (capture, encoding, the checked write with its sync and rename),
//     the floor (a plain write of as many bytes, fsync, close, on the same disk) and Blender's
//     save of its file.
// Blender (/usr/bin/blender, or the path in KZ_BLENDER) builds its .blend itself from the same
// vertices, faces and UVs (a raw file this benchmark writes) and then stays up, timing each open
// or save it is sent on its standard input, so that its start-up is not counted. Without Blender
// the rounds time ours alone. Medians of the rounds and their ratios close the output.
//
// "bench_native fan [rounds]" instead opens, in paired rounds (default 3), a 400 x 400 quad grid
// and a fan of as many triangles around one vertex, its faces in shuffled order, each into an empty
// document, and gives the medians and the median of the rounds' ratios (target: the fan at most
// three times the grid).
//
// "bench_native stages [n] [rounds]" times the stages of the Open of the grid one by one, each
// round: reading the file's bytes, the parse, the build (records, face lists, edge table and
// stored values), the first full update; then, apart, the face lists alone and with the edge table
// from the stored edges (their difference is the edge table's share of the build), and the floor:
// reading the bytes and faulting in as much fresh memory as the mesh takes (huge pages, all threads).
//
//   QT_QPA_PLATFORM=offscreen bench_native [n] [rounds]
//   QT_QPA_PLATFORM=offscreen bench_native fan [rounds]
//   QT_QPA_PLATFORM=offscreen bench_native stages [n] [rounds]

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"
#include "io/kzfilereader.h"
#include "io/kzloadcontext.h"
#include "io/kznoderecords.h"
#include "io/kzrecordbuild.h"
#include "modifiers/kzresultlimit.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace bench;

namespace {

// Builds the .blend from the raw grid, then answers "open <path>" (open_mainfile and the
// evaluated mesh of the grid's object) and "save <path>" with "KZB <op> <ms>" lines.
const char *kBlenderScript = R"PY(
import bpy, sys, time
import numpy as np
raw, blend = sys.argv[sys.argv.index('--') + 1:][:2]
data = open(raw, 'rb').read()
nv, nf = (int(x) for x in np.frombuffer(data, np.int32, 2))
off = 8
co = np.frombuffer(data, np.float32, nv * 3, off); off += nv * 12
corners = np.frombuffer(data, np.int32, nf * 4, off); off += nf * 16
uv = np.frombuffer(data, np.float32, nf * 8, off)
bpy.ops.wm.read_factory_settings(use_empty=True)
me = bpy.data.meshes.new('Grid')
me.vertices.add(nv)
me.vertices.foreach_set('co', co)
me.loops.add(nf * 4)
me.loops.foreach_set('vertex_index', corners)
me.polygons.add(nf)
me.polygons.foreach_set('loop_start', np.arange(0, nf * 4, 4, dtype=np.int32))
me.polygons.foreach_set('loop_total', np.full(nf, 4, np.int32))
me.update(calc_edges=True)
me.uv_layers.new(name='UVMap').data.foreach_set('uv', uv)
ob = bpy.data.objects.new('Grid', me)
bpy.context.scene.collection.objects.link(ob)
bpy.ops.wm.save_as_mainfile(filepath=blend, check_existing=False)
print('KZB ready %d %d' % (len(me.polygons), len(me.edges)), flush=True)
for line in sys.stdin:
    cmd = line.split()
    if not cmd or cmd[0] == 'quit':
        break
    t = time.perf_counter()
    if cmd[0] == 'open':
        bpy.ops.wm.open_mainfile(filepath=cmd[1])
        dg = bpy.context.evaluated_depsgraph_get()
        n = len(bpy.data.objects['Grid'].evaluated_get(dg).data.polygons)
    else:
        bpy.ops.wm.save_as_mainfile(filepath=cmd[1], check_existing=False)
        n = 0
    print('KZB %s %.3f %d' % (cmd[0], (time.perf_counter() - t) * 1e3, n), flush=True)
)PY";

// The grid as Blender's script reads it: counts, positions, corners, corner UVs.
bool writeRawGrid(const QString &path, const KZMeshNode &mesh)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const qint32 counts[2] = {mesh.vertexCount(), mesh.faceCount()};
    std::vector<float> positions;
    positions.reserve(size_t(counts[0]) * 3);
    for (int v = 0; v < counts[0]; ++v) {
        const zvm::Vector3 p = mesh.vertexPosition(v);
        positions.insert(positions.end(), {p.x, p.y, p.z});
    }
    std::vector<qint32> corners;
    std::vector<float> uvs;
    corners.reserve(size_t(counts[1]) * 4);
    uvs.reserve(size_t(counts[1]) * 8);
    for (int f = 0; f < counts[1]; ++f) {
        const KZFace *face = mesh.faceAt(f);
        for (int c = 0; c < 4; ++c) {
            corners.push_back(face->vertexIndices[c]);
            uvs.insert(uvs.end(), {face->uvs[c].x, face->uvs[c].y});
        }
    }
    auto put = [&out](const void *data, size_t bytes) {
        return out.write(static_cast<const char *>(data), qint64(bytes)) == qint64(bytes);
    };
    return put(counts, sizeof counts) && put(positions.data(), positions.size() * 4)
           && put(corners.data(), corners.size() * 4) && put(uvs.data(), uvs.size() * 4);
}

// Blender kept running, sent one command at a time.
class BlenderSide
{
public:
    bool start(const QString &folder, const QString &raw)
    {
        const QString blender = qEnvironmentVariableIsSet("KZ_BLENDER") ? qEnvironmentVariable("KZ_BLENDER")
                                                                       : QStringLiteral("/usr/bin/blender");
        if (!QFileInfo(blender).isExecutable())
            return false;
        const QString script = QDir(folder).filePath(QStringLiteral("grid.py"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(kBlenderScript) < 0)
            return false;
        file.close();
        m_blend = QDir(folder).filePath(QStringLiteral("grid.blend"));
        m_saved = QDir(folder).filePath(QStringLiteral("saved.blend"));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(blender, {QStringLiteral("-b"), QStringLiteral("--factory-startup"), QStringLiteral("--python"),
                                  script, QStringLiteral("--"), raw, m_blend});
        const QByteArray ready = answer();
        if (!ready.startsWith("KZB ready"))
            return false;
        std::printf("Blender built its .blend (faces, edges): %s\n", ready.mid(10).constData());
        return true;
    }
    double open() { return command("open " + m_blend.toLocal8Bit()); }
    double save() { return command("save " + m_saved.toLocal8Bit()); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    // The next "KZB" line, empty when Blender ended or stayed silent for ten minutes.
    QByteArray answer()
    {
        for (;;) {
            while (!m_process.canReadLine()) {
                if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(600000))
                    return QByteArray();
            }
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("KZB "))
                return line;
        }
    }
    double command(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten();
        const QList<QByteArray> words = answer().split(' ');
        return words.size() >= 3 ? words.at(2).toDouble() : -1.0;
    }

    QProcess m_process;
    QString m_blend;
    QString m_saved;
};

// Writes bytes to a new file at path, syncs it and closes it; false on any failure.
bool writeAndSync(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    const bool synced = done == bytes.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

double median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2.0;
}

void loadRow(const char *name)
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (file.open(QIODevice::ReadOnly))
        std::printf("%s: %s", name, file.readAll().constData());
}

// n triangles around vertex 0, each with two rim vertices of its own ring, listed in shuffled
// order (not around the rim): a pole of valence n, as a welded point or a fan-shaped cap gives.
std::unique_ptr<KZMeshNode> shuffledFan(int n)
{
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    std::mt19937 random(20261217u);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<qint32> counts(static_cast<size_t>(n), 3);
    std::vector<qint32> corners(static_cast<size_t>(n) * 4, 0);
    for (int f = 0; f < n; ++f) {
        const int i = order[size_t(f)];
        corners[size_t(f) * 4 + 1] = 1 + i;
        corners[size_t(f) * 4 + 2] = 1 + (i + 1) % n;
    }
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->buildFaces(n + 1, n, counts.data(), corners.data());
    mesh->setVertexPosition(0, {0.0f, 0.0f, 0.0f});
    for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * M_PI * i / n;
        mesh->setVertexPosition(1 + i, {float(std::cos(angle)), float(std::sin(angle)), 0.0f});
    }
    mesh->update(KZMeshNode::DirtyAll);
    return mesh;
}

// Milliseconds of an Open of the file into the document as it stands, to its last mesh ready to
// draw; negative when the open fails or that mesh has not the given number of faces.
double timedOpen(KZSolution *solution, KZProject *project, const QString &file, int faces)
{
    bool ok = false;
    const double t = ms(1, [&] {
        ok = solution->open(file) && !project->meshes().isEmpty();
        if (ok) {
            KZMeshNode *mesh = project->meshes().last();
            mesh->update(mesh->dirty());
        }
    });
    return ok && project->meshes().last()->faceCount() == faces ? t : -1.0;
}

// The grid and the fan of as many faces saved side by side, then opened into an empty document
// in paired rounds.
int fanRounds(KZSolution *solution, KZProject *project, const QString &folder, int rounds)
{
    const int side = 400;
    const int faces = side * side;
    const QString gridFile = QDir(folder).filePath(QStringLiteral("grid400.kzm"));
    const QString fanFile = QDir(folder).filePath(QStringLiteral("fan.kzm"));
    for (int k = 0; k < 2; ++k) {
        solution->newDocument();
        project->addNode((k == 0 ? benchGrid(side) : shuffledFan(faces)).release());
        if (!solution->saveAs(k == 0 ? gridFile : fanFile))
            return 1;
    }
    auto openTimed = [&](const QString &file) {
        solution->newDocument();
        solution->clearBuffer();
        return timedOpen(solution, project, file, faces);
    };
    std::vector<double> grid, fan, ratios;
    for (int r = 0; r < rounds; ++r) {
        grid.push_back(openTimed(gridFile));
        fan.push_back(openTimed(fanFile));
        ratios.push_back(grid.back() > 0 && fan.back() > 0 ? fan.back() / grid.back() : -1.0);
        std::printf("round %d: open 400 x 400 grid %.1f ms, open fan of %d shuffled triangles %.1f ms\n", r + 1,
                    grid.back(), faces, fan.back());
        std::fflush(stdout);
    }
    solution->newDocument();
    row("median: open 400 x 400 quad grid", median(grid), "ms");
    row("median: open fan of 160,000 shuffled triangles around one vertex", median(fan), "ms");
    row("ratio: fan / grid, median of the rounds (target <= 3)", median(ratios), "x");
    loadRow("load average at end");
    return 0;
}

// The floor of an Open: the file's bytes read (as the reader reads them) and the mesh's memory
// faulted in fresh, on huge pages, on every thread.
double floorMs(const QString &file, qint64 meshBytes)
{
    return ms(1, [&] {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return;
        QByteArray bytes = KZFileReader::readFileBytes(in);
        void *memory = std::malloc(size_t(meshBytes));
        if (!memory)
            return;
        kzmemory::adviseHugePages(memory, size_t(meshBytes));
        KZParallel::populate(memory, size_t(meshBytes));
        std::free(memory);
    });
}

// One round of the stages; false when a stage fails.
bool stageRound(const QString &file, int round, std::vector<std::vector<double>> &figures)
{
    QByteArray bytes;
    const double read = ms(1, [&] {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly))
            bytes = KZFileReader::readFileBytes(in);
    });
    KZDocumentRecord document;
    bool ok = false;
    const double parse = ms(1, [&] { ok = KZFileReader::parse(bytes, document, nullptr, nullptr, false, true); });
    bytes = QByteArray();
    auto found = std::find_if(document.nodes.begin(), document.nodes.end(),
                              [](const KZNodeRecord &node) { return node.mesh.faceCount() > 0; });
    if (!ok || found == document.nodes.end())
        return false;
    const KZNodeRecord &record = *found;
    KZLoadContext context;
    std::unique_ptr<KZNode> node;
    const double build = ms(1, [&] { node = kzrecord::buildNode(record, context); });
    auto *mesh = qobject_cast<KZMeshNode *>(node.get());
    if (!mesh)
        return false;
    const double update = ms(1, [&] { mesh->update(mesh->dirty()); });
    node.reset();
    // The face lists alone, then with the edge table from the stored edges, from the same arrays.
    const int faces = record.mesh.faceCount();
    std::vector<qint32> counts(static_cast<size_t>(faces));
    std::vector<qint32> corners(static_cast<size_t>(faces) * 4, 0);
    if (record.mesh.blocks) {
        kzrecord::forEachFaceBlock(*record.mesh.blocks, [&](int f, const char *at) {
            counts[size_t(f)] = kzrecord::blockI32(at);
            for (int c = 0; c < counts[size_t(f)]; ++c)
                corners[size_t(f) * 4 + size_t(c)] = kzrecord::blockI32(at + 4 + 28 * c);
        });
    }
    std::vector<quint64> keys;
    for (const KZMeshEdgeRecord &e : record.mesh.edges)
        keys.push_back(KZEdge::makeKey(e.lower, e.higher));
    const int vertices = record.mesh.vertexCount();
    double lists = 0.0, withEdges = 0.0;
    {
        KZMeshNode alone;
        lists = ms(1, [&] { alone.buildFaces(vertices, faces, counts.data(), corners.data()); });
    }
    {
        KZMeshNode both;
        withEdges = ms(1, [&] {
            both.buildFaces(vertices, faces, counts.data(), corners.data(), true, {}, {keys.data(), int(keys.size())});
        });
    }
    document = KZDocumentRecord();
    const double floor = floorMs(file, kzresultlimit::bytesFor(vertices, faces));
    const double all[] = {read, parse, build, update, lists, withEdges - lists, read + parse + build + update, floor};
    for (size_t i = 0; i < figures.size(); ++i)
        figures[i].push_back(all[i]);
    std::printf("round %d: read %.1f ms, parse %.1f ms, build %.1f ms (face lists %.1f ms, edge table %.1f ms), "
                "first update %.1f ms; sum %.1f ms, floor %.1f ms\n",
                round, read, parse, build, lists, withEdges - lists, update, all[6], floor);
    std::fflush(stdout);
    return true;
}

// The stage rounds and their medians.
int stageRounds(KZSolution *solution, const QString &file, int rounds)
{
    solution->newDocument();
    const char *names[] = {"median: read the file's bytes", "median: parse", "median: build (records, lists, edges, values)",
                           "median: first full update", "median: of the build, face lists alone",
                           "median: of the build, edge table from the stored edges", "median: sum of the stages",
                           "median: floor (read the bytes, fault in the mesh's memory)"};
    std::vector<std::vector<double>> figures(sizeof names / sizeof names[0]);
    for (int r = 0; r < rounds; ++r) {
        if (!stageRound(file, r + 1, figures))
            return 1;
    }
    for (size_t i = 0; i < figures.size(); ++i)
        row(names[i], median(figures[i]), "ms");
    loadRow("load average at end");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const bool fanCase = argc > 1 && std::strcmp(argv[1], "fan") == 0;
    const bool stageCase = argc > 1 && std::strcmp(argv[1], "stages") == 0;
    if (stageCase) {
        --argc;
        ++argv;
    }
    const int n = argc > 1 && !fanCase ? qMax(2, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : fanCase ? 3 : 5;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    settings->enableBackup = false;
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();
    KZSolution *solution = KZSolution::instance();

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : QThread::idealThreadCount();
    if (!fanCase)
        row("grid", double(n) * n, "quads");
    row("cores", cores, "cores");
    loadRow("load average at start");
    if (fanCase)
        return fanRounds(solution, project, folder.path(), rounds);

    const QString file = folder.filePath(QStringLiteral("grid.kzm"));
    const QString saved = folder.filePath(QStringLiteral("saved.kzm"));
    const QString floorFile = folder.filePath(QStringLiteral("floor.bin"));
    const QString raw = folder.filePath(QStringLiteral("grid.raw"));
    solution->newDocument();
    {
        std::unique_ptr<KZMeshNode> grid = benchGrid(n);
        // Updated as a drawn document's mesh is: the file then holds its edges.
        grid->update(KZMeshNode::DirtyAll);
        if (!writeRawGrid(raw, *grid))
            return 1;
        project->addNode(grid.release());
    }
    if (!solution->saveAs(file))
        return 1;
    QByteArray bytes;
    {
        QFile source(file);
        if (source.open(QIODevice::ReadOnly))
            bytes = source.readAll();
    }
    row("native file size", double(bytes.size()) / 1e6, "MB");
    if (stageCase)
        return stageRounds(solution, file, rounds);

    BlenderSide blender;
    const bool withBlender = blender.start(folder.path(), raw);
    if (!withBlender)
        std::printf("Blender was not found (or did not start): our figures alone\n");
    QFile::remove(raw);

    std::vector<double> openEmpty, openHeld, save, floor, blenderOpen, blenderSave, openFloor;
    const qint64 meshBytes = kzresultlimit::bytesFor(qint64(n + 1) * (n + 1), qint64(n) * n);
    auto openTimed = [&]() { return timedOpen(solution, project, file, n * n); };
    for (int r = 0; r < rounds; ++r) {
        solution->newDocument();
        solution->clearBuffer();
        // The floor is taken in the state the open into an empty document starts from: right after
        // an open, the first fresh memory faults in several times slower on this kind of machine
        // for a moment, which would flatter the ratio.
        openFloor.push_back(floorMs(file, meshBytes));
        openEmpty.push_back(openTimed());
        if (withBlender)
            blenderOpen.push_back(blender.open());
        openHeld.push_back(openTimed());
        bool ok = false;
        const double s = ms(1, [&] { ok = solution->saveAs(saved); });
        save.push_back(ok ? s : -1.0);
        const double w = ms(1, [&] { ok = writeAndSync(floorFile, bytes); });
        floor.push_back(ok ? w : -1.0);
        QFile::remove(floorFile);
        if (withBlender)
            blenderSave.push_back(blender.save());
        std::printf("round %d: open into empty %.1f ms, Blender open+evaluate %.1f ms, open into held %.1f ms, "
                    "save %.1f ms, write+fsync floor %.1f ms, Blender save %.1f ms\n",
                    r + 1, openEmpty.back(), withBlender ? blenderOpen.back() : -1.0, openHeld.back(), save.back(),
                    floor.back(), withBlender ? blenderSave.back() : -1.0);
        std::fflush(stdout);
    }
    blender.stop();
    solution->newDocument();

    row("median: our open into an empty document (to a mesh ready to draw)", median(openEmpty), "ms");
    row("median: our open into a document holding the grid", median(openHeld), "ms");
    row("median: floor of the open (read the bytes, fault in the mesh's memory)", median(openFloor), "ms");
    row("median: our save (checked write with sync and rename)", median(save), "ms");
    row("median: floor (write + fsync + close of as many bytes)", median(floor), "ms");
    if (withBlender) {
        row("median: Blender 3.4 open_mainfile + evaluated mesh", median(blenderOpen), "ms");
        row("median: Blender 3.4 save_as_mainfile (no sync)", median(blenderSave), "ms");
    }
    // Ratios of the paired rounds' figures, then their median.
    auto ratio = [&](const std::vector<double> &a, const std::vector<double> &b) {
        std::vector<double> out;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            out.push_back(a[i] > 0 && b[i] > 0 ? a[i] / b[i] : -1.0);
        return median(out);
    };
    if (withBlender) {
        row("ratio: open into empty / Blender open (target <= 0.6)", ratio(openEmpty, blenderOpen), "x");
        row("ratio: open into held / Blender open (target <= 0.7)", ratio(openHeld, blenderOpen), "x");
        row("ratio: save / Blender save", ratio(save, blenderSave), "x");
    }
    row("ratio: open into empty / its floor (target <= 4)", ratio(openEmpty, openFloor), "x");
    row("ratio: save / write+fsync floor (target <= 1.2)", ratio(save, floor), "x");
    loadRow("load average at end");
    return 0;
}
