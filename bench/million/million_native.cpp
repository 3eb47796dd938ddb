// The native rows of the million-face benchmark: an n x n quad grid with UVs saved as a native
// file through the document's own save (capture, encoding, the checked write with its sync and
// rename) and opened again (reading, parsing, building the mesh and its first full update: the
// mesh ready to draw; filling the GPU buffers is the frame rows' first frame), each on one core
// and on all cores, with the processor time of all threads beside the wall clock. The stages of
// each are timed apart as well: the save's capture into records, their encoding into memory and
// the checked write of those bytes; the open's reading, parsing, building (the open less the
// other two) and first full update. The file goes to the context's folder.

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

#include <memory>
#include <string>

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
