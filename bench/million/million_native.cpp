// The native rows of the million-face benchmark: an n x n quad grid with UVs saved as a native
// file through the document's own save (capture, encoding, the checked write with its sync and
// rename) and opened again (reading, parsing, building the mesh and its first full update: the
// mesh ready to draw; filling the GPU buffers is the frame rows' first frame), each on one core
// and on all cores, with the processor time of all threads beside the wall clock. The stages of
// each are timed apart as well: the save's capture into records, their encoding into memory and
// the checked write of those bytes; the open's reading, parsing, building (the open less the
// other two) and first full update. The whole save is also set against its floor, the plain
// write, fsync and close of a new file of the same size in the same folder, in paired rounds
// (KZ_BENCH_ROUNDS, default 5) with the disk settled before each step. The file goes to the context's folder.

#include "benchgrid.h"
#include "benchreport.h"
#include "million/millionrows.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzdocumentrecords.h"
#include "io/kzfilereader.h"
#include "io/kzfilewriter.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace million {

namespace {

std::string nativeRowName(const char *text, bench::Cores cores)
{
    return std::string(text) + ", " + bench::coresName(cores);
}

// One stage: its wall clock, with the processor time of all threads in a row of its own (on a
// busy machine the steadier figure).
struct NativeStage
{
    double wall = 0;
    double cpu = 0;
};

template<typename Fn>
NativeStage nativeStage(Fn fn)
{
    NativeStage stage;
    stage.wall = bench::ms(1, [&] { stage.cpu = bench::cpuMs(fn); });
    return stage;
}

void nativeStageRows(const char *text, bench::Cores cores, const NativeStage &stage, bool ok = true)
{
    bench::row(nativeRowName(text, cores).c_str(), ok ? stage.wall : -1.0, "ms");
    bench::row("    processor time, all threads", stage.cpu, "ms");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? -1.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The floor of a save: the same number of bytes written plainly to a new file in the same folder,
// synced and closed (no encoding, no temporary file, no rename). False when any step failed.
bool plainSyncedWrite(const QString &file, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written <= 0)
            break;
        at += written;
        left -= written;
    }
    const bool synced = left == 0 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// Lets the disk settle before a timed step: what the last step left to the system (a replaced
// file's freed blocks, its journal) is finished outside the next step's clock.
void settle(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    ::usleep(100000);
}

// The whole save against its floor in paired rounds, the order alternating so that neither
// always follows the other: the medians and their ratio.
void nativeSaveAgainstFloor(const QString &file, bench::Cores cores)
{
    QByteArray bytes;
    {
        QFile saved(file);
        if (saved.open(QIODevice::ReadOnly))
            bytes = saved.readAll();
    }
    const QString floorFile = QFileInfo(file).absoluteDir().filePath(QStringLiteral("floor.bin"));
    KZSolution *solution = KZSolution::instance();
    // KZ_BENCH_ROUNDS sets the number of rounds (default 5).
    const int asked = qEnvironmentVariableIntValue("KZ_BENCH_ROUNDS");
    const int rounds = asked > 0 ? asked : 5;
    std::vector<double> saves;
    std::vector<double> floors;
    bool ok = !bytes.isEmpty();
    for (int round = 0; round < rounds && ok; ++round) {
        for (int step = 0; step < 2; ++step) {
            settle(QFileInfo(file).absolutePath());
            if ((step == 0) == (round % 2 == 0)) {
                floors.push_back(bench::ms(1, [&] { ok = plainSyncedWrite(floorFile, bytes) && ok; }));
                QFile::remove(floorFile);
            } else {
                saves.push_back(bench::ms(1, [&] { ok = solution->saveAs(file) && ok; }));
            }
        }
    }
    const double save = median(saves);
    const double floor = median(floors);
    // Each round's own ratio: steadier than the ratio of the medians while the machine's load
    // drifts between rounds.
    std::vector<double> ratios;
    for (size_t i = 0; i < saves.size() && i < floors.size(); ++i)
        ratios.push_back(floors[i] > 0 ? saves[i] / floors[i] : -1.0);
    bench::row(nativeRowName("  save, median of paired rounds", cores).c_str(), ok ? save : -1.0, "ms");
    bench::row(nativeRowName("  floor: plain write, fsync and close of that size, median", cores).c_str(),
               ok ? floor : -1.0, "ms");
    bench::row(nativeRowName("  save / floor", cores).c_str(), ok && floor > 0 ? save / floor : -1.0, "x");
    bench::row(nativeRowName("  save / floor, median of the rounds' ratios", cores).c_str(), ok ? median(ratios) : -1.0,
               "x");
    bench::row("  paired rounds", double(saves.size()), "rounds");
}

// The save's stages one by one, on the document as it stands.
void nativeSaveStages(const QString &file, bench::Cores cores)
{
    KZFileWriter writer;
    KZDocumentRecord document;
    const NativeStage capturing = nativeStage([&] { document = writer.capture(file, false); });
    QByteArray bytes;
    // Encoding alone: the buffer is at its full size and its pages present before the clock starts.
    bytes.reserve(int(QFileInfo(file).size()));
    bytes.fill('\0', int(QFileInfo(file).size()));
    bytes.resize(0);
    const NativeStage encoding = nativeStage([&] {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        kzrecord::writeDocument(out, document);
    });
    document = KZDocumentRecord();
    bool written = false;
    const NativeStage writing = nativeStage([&] {
        KZCheckedSaveFile target(file);
        written = target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size() && target.commit();
    });
    nativeStageRows("  save stage: capture into records", cores, capturing);
    nativeStageRows("  save stage: encoding into memory", cores, encoding);
    nativeStageRows("  save stage: checked write (write, sync, rename)", cores, writing, written);
}

// The open's reading and parsing one by one; the caller times the whole open.
void nativeOpenStages(const QString &file, bench::Cores cores, NativeStage &reading, NativeStage &parsing)
{
    QByteArray bytes;
    reading = nativeStage([&] {
        QFile source(file);
        if (source.open(QIODevice::ReadOnly))
            bytes = KZFileReader::readFileBytes(source);
    });
    KZDocumentRecord document;
    bool parsed = false;
    parsing = nativeStage([&] { parsed = KZFileReader::parse(bytes, document, nullptr); });
    nativeStageRows("  open stage: read", cores, reading);
    nativeStageRows("  open stage: parse", cores, parsing, parsed);
}

} // namespace

void nativeRows(const Context &context)
{
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    settings->enableBackup = false;
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();
    KZSolution *solution = KZSolution::instance();
    const QString file = QDir(context.folder).filePath(QStringLiteral("million.kzm"));

    for (const bench::Cores cores : {bench::OneCore, bench::AllCores}) {
        solution->newDocument();
        project->addNode(benchGrid(context.n).release());
        bench::withCores(cores, [&] {
            bool saved = false;
            double savingCpu = 0;
            const double saving = bench::ms(1, [&] { savingCpu = bench::cpuMs([&] { saved = solution->saveAs(file); }); });
            const std::string saveName = std::string("native save (grid with UVs, to a file), ") + bench::coresName(cores);
            bench::row(saveName.c_str(), saved ? saving : -1.0, "ms");
            bench::row("  processor time, all threads", savingCpu, "ms");
            if (cores == bench::OneCore)
                bench::row("  native file size", double(QFileInfo(file).size()) / 1e6, "MB");
            nativeSaveAgainstFloor(file, cores);
            nativeSaveStages(file, cores);

            solution->newDocument();
            NativeStage reading;
            NativeStage parsing;
            nativeOpenStages(file, cores, reading, parsing);
            bool opened = false;
            KZMeshNode *mesh = nullptr;
            NativeStage openOnly;
            NativeStage updating;
            const NativeStage opening = nativeStage([&] {
                openOnly = nativeStage([&] { opened = solution->open(file); });
                if (opened && !project->meshes().isEmpty()) {
                    mesh = project->meshes().last();
                    updating = nativeStage([&] { mesh->update(mesh->dirty()); });
                }
            });
            const std::string openName =
                std::string("native open (file to a mesh ready to draw: read, parse, build, first full update), ")
                + bench::coresName(cores);
            bench::row(openName.c_str(), opened && mesh ? opening.wall : -1.0, "ms");
            bench::row("  processor time, all threads", opening.cpu, "ms");
            NativeStage building;
            building.wall = openOnly.wall - reading.wall - parsing.wall;
            building.cpu = openOnly.cpu - reading.cpu - parsing.cpu;
            nativeStageRows("  open stage: build (the open less read and parse)", cores, building);
            nativeStageRows("  open stage: first full update", cores, updating);
            if (cores == bench::OneCore)
                bench::row("  faces opened", mesh ? mesh->faceCount() : 0, "faces");
        });
    }
    solution->newDocument();
    QFile::remove(file);
}

} // namespace million
