// Timings of the FBX import on a model it writes itself through the FBX layer: one mesh of n x n
// quads (default 1000: a million quads over 1,002,001 control points) with UVs by polygon vertex
// (index to direct) and one material per 100,000 quads, as binary FBX 7.4. The layer's reading of
// the file is timed first, on its own; the import figure covers reading, building the scene (the
// undo macro and the history's clearing included) and the mesh's first full update.
//
//   QT_QPA_PLATFORM=offscreen taskset -c N bench_fbximport [n] [folder]
//
// With a folder the file is written there as grid.fbx and kept, so that another program can import
// the same file. The peer, Blender 3.4.1 (Debian's package), imported that file (n = 1000) on the
// same machine, pinned to one core, with
//   taskset -c N blender -b --factory-startup --python-expr "import bpy,time; t=time.time();
//       bpy.ops.import_scene.fbx(filepath='grid.fbx'); print('peer', time.time()-t)"
// Measured 2026-12-15 on this 8-core machine under a load average of 14 to 19 (other builds
// running), both pinned to one core: the peer took 16.9 s and 17.2 s; this import took 4.8 s and
// 7.5 s in total (layer read 0.65 to 0.87 s, scene build 3.4 to 5.7 s, first full update 0.7 to
// 1.0 s), so it is well ahead of the peer.
//
// The export figure follows: a two-bone skeleton comes in from a second small file, every vertex
// of the imported mesh gets two bone weights, and the scene is written as binary FBX 7.4 with UVs
// (index to direct) and normals, without freezing, from the rest-pose preparation to the
// committed file. Target: under 3 s on one core.

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzexportfbx.h"
#include "io/fbx/kzimportfbx.h"
#include "io/kzriggedexport.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace bench;

namespace {

bool writeFbxGrid(const QString &path, int n)
{
    const int side = n + 1;
    KZFbxDocument doc;
    KZFbxNode *node = doc.create<KZFbxNode>("Grid");
    doc.rootNode()->addChild(node);
    auto *mesh = doc.create<KZFbxMesh>("GridMesh");
    node->setNodeAttribute(mesh);
    const std::size_t quads = std::size_t(n) * std::size_t(n);
    const int materials = int(qMax<std::size_t>(1, (quads + 99999) / 100000));
    for (int m = 0; m < materials; ++m)
        node->addMaterial(doc.create<KZFbxSurfacePhong>("Material" + QByteArray::number(m)));
    mesh->controlPoints.resize(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            mesh->controlPoints[std::size_t(y) * std::size_t(side) + std::size_t(x)] = KZFbxVector4(x * 0.01, 0.0, y * 0.01, 1.0);
    std::vector<int> corners, starts{0};
    corners.reserve(quads * 4);
    starts.reserve(quads + 1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int v = y * side + x;
            corners.insert(corners.end(), {v, v + 1, v + side + 1, v + side});
            starts.push_back(int(corners.size()));
        }
    KZFbxLayer *layer = mesh->createLayer();
    layer->uvs = std::make_unique<KZFbxLayerElementUV>();
    layer->uvs->mapping = KZFbxMapping::ByPolygonVertex;
    layer->uvs->reference = KZFbxReference::IndexToDirect;
    layer->uvs->direct.resize(mesh->controlPoints.size());
    for (std::size_t i = 0; i < mesh->controlPoints.size(); ++i)
        layer->uvs->direct[i] = KZFbxVector2(mesh->controlPoints[i][0], mesh->controlPoints[i][2]);
    layer->uvs->index = corners;
    layer->materials = std::make_unique<KZFbxLayerElementMaterial>();
    layer->materials->mapping = KZFbxMapping::ByPolygon;
    layer->materials->reference = KZFbxReference::IndexToDirect;
    layer->materials->index.resize(quads);
    for (std::size_t p = 0; p < quads; ++p)
        layer->materials->index[p] = int(p / 100000);
    mesh->setPolygons(std::move(corners), std::move(starts));
    KZFbxExporter exporter;
    return exporter.initialize(path, KZFbxExporter::BinaryFbx) && exporter.setFileExportVersion("FBX201400")
           && exporter.exportDocument(doc);
}

// Two bones, Hips > Spine, for the export's skin.
bool writeFbxSkeleton(const QString &path)
{
    KZFbxDocument doc;
    KZFbxNode *hips = doc.create<KZFbxNode>("Hips");
    hips->setNodeAttribute(doc.create<KZFbxSkeleton>("Hips"));
    doc.rootNode()->addChild(hips);
    KZFbxNode *spine = doc.create<KZFbxNode>("Spine");
    spine->setNodeAttribute(doc.create<KZFbxSkeleton>("Spine"));
    spine->lclTranslation = KZFbxVector4(0, 1, 0);
    hips->addChild(spine);
    KZFbxExporter exporter;
    return exporter.initialize(path, KZFbxExporter::BinaryFbx) && exporter.exportDocument(doc);
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? qMax(1, QString(argv[1]).toInt()) : 1000;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString source = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("grid.fbx"))
                                    : folder.filePath(QStringLiteral("grid.fbx"));
    if (!writeFbxGrid(source, n))
        return 1;
    row("fbx file size", double(QFileInfo(source).size()) / 1e6, "MB");

    // The layer's reading alone, for the share of the import before the scene is touched.
    double layerRead = 0.0;
    {
        resetPeakMemory();
        KZFbxDocument doc;
        KZFbxImporter importer;
        bool read = false;
        layerRead = ms(1, [&] { read = importer.initialize(source) && importer.import(doc); });
        row("fbx read only (layer)", layerRead, "ms");
        row("fbx read only: peak memory", peakMemory() / 1e6, "MB");
        if (!read)
            return 1;
    }

    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();

    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    KZImportFBX reader;
    if (!reader.importFile(source) || project->meshes().isEmpty())
        return 1;
    const double imported = double(timer.nsecsElapsed()) / 1e6;
    KZMeshNode *mesh = project->meshes().last();
    mesh->update(mesh->dirty());
    const double updated = double(timer.nsecsElapsed()) / 1e6;
    row("fbx import: read and build", imported, "ms");
    row("fbx import: build (read and build less the layer's read)", imported - layerRead, "ms");
    row("fbx import: first full update", updated - imported, "ms");
    row("fbx import: total", updated, "ms");
    row("fbx import: faces", mesh->faceCount(), "faces");
    row("fbx import: peak memory", peakMemory() / 1e6, "MB");

    // The export: two weights per vertex on a two-bone skeleton, binary 7.4, no freeze.
    const QString skeletonFile = folder.filePath(QStringLiteral("skeleton.fbx"));
    KZImportFBX skeletonReader;
    if (!writeFbxSkeleton(skeletonFile) || !skeletonReader.importFile(skeletonFile))
        return 1;
    const QList<KZBoneContainer *> containers = kzio::exportBoneContainers(project);
    if (containers.isEmpty() || containers.first()->hierarchy().size() < 2)
        return 1;
    KZBone *first = containers.first()->hierarchy().at(0);
    KZBone *second = containers.first()->hierarchy().at(1);
    auto *weights = new KZTagBoneWeight;
    mesh->appendTag(weights);
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        weights->appendWeight({v, 0.25f, first});
        weights->appendWeight({v, 0.75f, second});
    }
    weights->onMeshChanged(0xffff);
    const QString target = folder.filePath(QStringLiteral("export.fbx"));
    resetPeakMemory();
    timer.restart();
    bool exported = false;
    {
        const KZRestPoseScope restPose(project);
        kzio::resetMorphsForExport(project);
        KZExportFBX writer;
        writer.setBoneContainer(containers.first());
        writer.setScale(0.1f);
        writer.setFreeze(false);
        writer.setNormals(true);
        writer.setUVReference(2);
        writer.setFileFormat(-1);
        writer.setVersion("FBX201400");
        exported = writer.exportFile(target);
    }
    const double exportTime = double(timer.nsecsElapsed()) / 1e6;
    if (!exported)
        return 1;
    row("fbx export (binary 7.4, two weights per vertex): total", exportTime, "ms");
    row("fbx export: file size", double(QFileInfo(target).size()) / 1e6, "MB");
    row("fbx export: peak memory", peakMemory() / 1e6, "MB");
    std::printf("note: the peer (Blender 3.4.1) imported the same n = 1000 file in 16.9 to 17.2 s on one core "
                "of the machine these figures were first taken on (see the notes at the top of this file)\n");
    return 0;
}
