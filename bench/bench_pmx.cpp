// Timings of the PMX import of a generated model: a 1000 x 500 vertex grid (500,000 vertices with
// BDEF2 weights on 200 bones), 1,000,000 triangles in 20 materials and 50 vertex morphs of 5,000
// offsets, written through the format layer into a temporary folder. Printed: the parse alone, the
// import (parse and scene build, with the undo macro and the history's clearing), the mesh's first
// full update, the total, and the peak memory after each stage. Then the PMX export of that scene
// (its mesh given UV seams along one column, written without its modifier: collection, the skin
// rebuilt aside, vertex splitting, grouping by material and writing), and the export of a
// subdivided 10,000-face grid with 20 morphs through "freeze Mods" (the copied chain runs once
// per morph), with the export's processor time and the written files' SHA-256 checksums, so that
// two builds can be seen to write the same bytes. The parallel loops are held to one thread; pin
// the process to one core for the one-core figures:
//
//   QT_QPA_PLATFORM=offscreen taskset -c 2 bench_pmx

#include "app/kzhugepageheap.h"
#include "app/kzmemory.h"
#include "benchreport.h"
#include "io/pmx/kzexportpmx.h"
#include "io/pmx/kzimportpmx.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodsdvnode.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kznodetree.h"
#include "scene/kzsolution.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>

using namespace bench;

namespace {

constexpr int kColumns = 1000;
constexpr int kRows = 500;
constexpr int kTriangles = 1000000;
constexpr int kBones = 200;
constexpr int kMaterials = 20;
constexpr int kMorphs = 50;
constexpr int kMorphOffsets = 5000;

QByteArray pmxBenchModel()
{
    KZPmxModel model;
    model.header.name = QStringLiteral("bench");
    const int vertices = kColumns * kRows;
    model.mesh.reserve(vertices, 0);
    model.triangles.reserve(3 * kTriangles);
    KZPmxVertex vertex;
    vertex.deformType = 1;
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kColumns; ++i) {
            vertex.position = zvm::Vector3(float(i) * 0.02f, float(j) * 0.04f, 0.0f);
            vertex.uv = zvm::Vector2(float(i) / kColumns, float(j) / kRows);
            vertex.bones[0] = (j * kBones) / kRows;
            vertex.bones[1] = qMin(kBones - 1, vertex.bones[0] + 1);
            vertex.weights[0] = float(i % 10) / 10.0f;
            model.mesh.appendVertex(vertex);
        }
    }
    // Two triangles per grid cell, then the first cells again up to the triangle count.
    int made = 0;
    while (made < kTriangles) {
        for (int j = 0; j + 1 < kRows && made < kTriangles; ++j) {
            for (int i = 0; i + 1 < kColumns && made < kTriangles; ++i) {
                const int a = i + j * kColumns;
                model.triangles << a << a + kColumns << a + 1;
                model.triangles << a + 1 << a + kColumns << a + kColumns + 1;
                made += 2;
            }
        }
    }
    for (int m = 0; m < kMaterials; ++m) {
        KZPmxMaterial material;
        material.name = QStringLiteral("material%1").arg(m);
        material.indexCount = 3 * (kTriangles / kMaterials);
        model.materials << material;
    }
    for (int b = 0; b < kBones; ++b) {
        KZPmxBone bone;
        bone.name = QStringLiteral("bone%1").arg(b);
        bone.position = zvm::Vector3(0.0f, float(b) * 0.1f, 0.0f);
        bone.parent = b - 1;
        bone.tailOffset = zvm::Vector3(0.0f, 0.1f, 0.0f);
        model.bones << bone;
    }
    for (int m = 0; m < kMorphs; ++m) {
        KZPmxMorph morph;
        morph.name = QStringLiteral("morph%1").arg(m);
        morph.kind = KZPmxMorph::Vertex;
        for (int k = 0; k < kMorphOffsets; ++k) {
            morph.indices << (m * 7919 + k * 97) % vertices;
            morph.values << 0.01f << 0.02f * float(k % 3) << 0.0f;
        }
        model.morphs << morph;
    }
    return kzpmx::writeModel(model);
}

// A written file's checksum, so that two builds can be seen to write the same bytes.
void printChecksum(const char *name, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    std::printf("%s: %s\n", name, hash.result().toHex().constData());
    std::fflush(stdout);
}

// Closes the model information box at once.
class PmxBenchDialogs : public KZDialogService
{
public:
    QMessageBox::StandardButton ask(QWidget *, const Message &) override { return QMessageBox::Ok; }
};

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    PmxBenchDialogs dialogs;
    KZDialogService::install(&dialogs);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString source = folder.filePath(QStringLiteral("bench.pmx"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(pmxBenchModel()) < 0)
            return 1;
    }
    row("pmx file size", double(QFileInfo(source).size()) / 1e6, "MB");

    withCores(OneCore, [&] {
        resetPeakMemory();
        const double parsed = ms(1, [&] {
            QFile file(source);
            file.open(QIODevice::ReadOnly);
            KZPmxModel model;
            QString error;
            if (!KZImportPMX::parse(file.readAll(), model, &error))
                std::fprintf(stderr, "parse failed: %s\n", qPrintable(error));
        });
        row("pmx parse (one core)", parsed, "ms");
        row("pmx parse: peak memory", peakMemory() / 1e6, "MB");
        // The import below starts from a trimmed heap, not from the pages the parse just freed.
        kzmemory::returnFreeMemory();

        auto settings = std::make_unique<KZSettings>();
        settings->autoSaveShowDialog = false;
        auto window = std::make_unique<kzmainwidget>();
        resetPeakMemory();
        // Processor time beside the wall clock: on a shared machine it leaves out the waits.
        const auto processorMs = [] {
            timespec t{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        const double cpuStart = processorMs();
        QElapsedTimer timer;
        timer.start();
        KZImportPMX reader;
        if (!reader.importFile(source)) {
            std::fprintf(stderr, "import failed: %s\n", qPrintable(reader.errorString()));
            return;
        }
        const double imported = double(timer.nsecsElapsed()) / 1e6;
        const double importedCpu = processorMs() - cpuStart;
        row("pmx import: parse and build (one core)", imported, "ms");
        row("pmx import: peak memory", peakMemory() / 1e6, "MB");
        KZMeshNode *mesh = reader.mesh();
        mesh->update(mesh->dirty());
        const double updated = double(timer.nsecsElapsed()) / 1e6;
        const double updatedCpu = processorMs() - cpuStart;
        row("pmx import: first full update (one core)", updated - imported, "ms");
        row("pmx import: total (one core)", updated, "ms");
        row("pmx import: parse and build, processor time", importedCpu, "ms");
        row("pmx import: first full update, processor time", updatedCpu - importedCpu, "ms");
        row("pmx import: total, processor time", updatedCpu, "ms");
        row("pmx import: faces", mesh->faceCount(), "faces");
        row("pmx import: peak memory after update", peakMemory() / 1e6, "MB");

        // UV seams: the faces right of column 500 take their UVs shifted by one.
        for (KZFace *face : mesh->faces()) {
            if (!face)
                continue;
            const int column = mesh->vertexAt(face->vertexIndices[0])->position.x >= 10.0f ? 1 : 0;
            for (int c = 0; c < face->cornerCount; ++c)
                face->uvs[c].x += float(column);
        }
        const QString target = folder.filePath(QStringLiteral("export.pmx"));
        resetPeakMemory();
        KZExportPMX writer;
        writer.setRootContainer(reader.boneContainer());
        writer.setFreezeMods(false);
        writer.setScale(0.1f);
        bool written = false;
        double exported = 0.0;
        const double exportedCpu = cpuMs([&] { exported = ms(1, [&] { written = writer.exportFile(target); }); });
        if (!written)
            std::fprintf(stderr, "export failed: %s\n", qPrintable(writer.errorString()));
        row("pmx export: 500,000 vertices, 1,000,000 triangles (one core)", exported, "ms");
        row("pmx export: processor time (one core)", exportedCpu, "ms");
        row("pmx export: vertices written", double(writer.vertices().size()), "vertices");
        row("pmx export: file size", double(QFileInfo(target).size()) / 1e6, "MB");
        printChecksum("pmx export: file SHA-256", target);
        row("pmx export: peak memory", peakMemory() / 1e6, "MB");
        window.reset();

        // A 100 x 100 quad grid with 20 morphs under a subdivision modifier, frozen on export.
        window = std::make_unique<kzmainwidget>();
        KZProject *project = KZProject::instance();
        auto *skeleton = new KZBoneContainer;
        project->addNode(skeleton);
        skeleton->addBone(skeleton->createBone());
        auto *grid = new KZMeshNode;
        project->addNode(grid);
        constexpr int kCells = 100;
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i)
                grid->appendVertex(zvm::Vector3(float(i), float(j), 0.0f));
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                const int a = i + j * (kCells + 1);
                const qint32 quad[4] = {a, a + kCells + 1, a + kCells + 2, a + 1};
                grid->appendFace(4, quad);
            }
        }
        auto *morphs = new KZTagMorph;
        grid->appendTag(morphs);
        for (int m = 0; m < 20; ++m) {
            auto *morph = new KZMorph;
            morph->setName(QStringLiteral("morph%1").arg(m));
            QVector<KZMorphOffset> offsets;
            for (int k = 0; k < 500; ++k)
                offsets.append({(m * 997 + k * 13) % grid->vertexCount(), 0.5f, zvm::Vector3(0, 0, 1)});
            morph->setOffsets(offsets);
            morphs->addMorph(morph);
        }
        auto *sdv = new KZModSdvNode;
        sdv->setLevel(1);
        project->insertModifier(grid->item(), sdv, true);
        KZSolution::instance()->beginMacro(QStringLiteral("Bench"));
        rebuildChangedModifierStacks();
        KZSolution::instance()->endMacro();
        grid->update(grid->dirty());
        grid->flushPendingChange();
        KZExportPMX frozen;
        frozen.setRootContainer(skeleton);
        frozen.setFreezeMods(true);
        const double baked = ms(1, [&] { written = frozen.exportFile(folder.filePath(QStringLiteral("frozen.pmx"))); });
        if (!written)
            std::fprintf(stderr, "frozen export failed: %s\n", qPrintable(frozen.errorString()));
        row("pmx export: subdivided 10,000 faces, 20 morphs, freeze Mods (one core)", baked, "ms");
        row("pmx export: frozen vertices written", double(frozen.vertices().size()), "vertices");
        printChecksum("pmx export: frozen file SHA-256", folder.filePath(QStringLiteral("frozen.pmx")));
    });
    KZDialogService::install(nullptr);
    return 0;
}
