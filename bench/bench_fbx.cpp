// Timings of the FBX layer on a document it builds itself: one mesh of n x n quads (default 1000:
// a million quads over 1,002,001 control points) with UVs by polygon vertex (index to direct),
// normals by polygon vertex, a material element by polygon, a skin of 100 clusters and one blend
// shape moving 100,000 points. It is written as binary 7.4, binary 7.5 and ASCII and each file is
// read back, on the calling thread only (the layer runs no parallel work). Sizes, times and the
// peak resident memory of each step are printed; the files go to a temporary folder.
//
//   bench_fbx [n]       (pin it to one core with taskset -c N for the one-core figures)

#include "benchreport.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

using namespace bench;

namespace {

// Fills doc with the whole test scene. A grid of n quads a side has n + 1 points a side, so point
// (x, y) has index y * side + x. The faces, the UV index, the bone bands and the blend shape all
// rely on that numbering.
void buildDocument(KZFbxDocument &doc, int n)
{
    const int side = n + 1;
    KZFbxNode *node = doc.create<KZFbxNode>("Grid");
    doc.rootNode()->addChild(node);
    auto *mesh = doc.create<KZFbxMesh>("GridMesh");
    node->setNodeAttribute(mesh);
    node->addMaterial(doc.create<KZFbxSurfacePhong>("A"));
    node->addMaterial(doc.create<KZFbxMaterial>("B"));
    mesh->controlPoints.resize(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            mesh->controlPoints[std::size_t(y) * std::size_t(side) + std::size_t(x)] = KZFbxVector4(x * 0.01, 0.0, y * 0.01, 1.0);
    // starts holds the offset in corners at which each quad begins, plus a closing entry. It opens
    // with 0 and gains the corner count after each quad, so two quads give 0, 4, 8.
    std::vector<int> corners, starts{0};
    corners.reserve(std::size_t(n) * std::size_t(n) * 4);
    starts.reserve(std::size_t(n) * std::size_t(n) + 1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // With n = 1000, the quad at x = 2, y = 1 has v = 1003 and corners 1003, 2004, 2005,
            // 1004. Going along +z first and then +x makes the face point to +y, which agrees with
            // the normals set below.
            const int v = y * side + x;
            corners.insert(corners.end(), {v, v + side, v + side + 1, v + 1});
            starts.push_back(int(corners.size()));
        }
    // corners is passed as a copy because the UV index and the normal count still need it; starts
    // is not used again and can be moved.
    mesh->setPolygons(corners, std::move(starts));

    KZFbxLayer *layer = mesh->createLayer();
    layer->uvs = std::make_unique<KZFbxLayerElementUV>();
    layer->uvs->mapping = KZFbxMapping::ByPolygonVertex;
    layer->uvs->reference = KZFbxReference::IndexToDirect;
    layer->uvs->direct.resize(mesh->controlPoints.size());
    for (std::size_t i = 0; i < mesh->controlPoints.size(); ++i)
        layer->uvs->direct[i] = KZFbxVector2(mesh->controlPoints[i][0], mesh->controlPoints[i][2]);
    // There is one UV per control point in the same order, so the polygon corners serve unchanged
    // as UV indices.
    layer->uvs->index = corners;
    layer->normals = std::make_unique<KZFbxLayerElementNormal>();
    layer->normals->mapping = KZFbxMapping::ByPolygonVertex;
    layer->normals->reference = KZFbxReference::Direct;
    // Direct mapping by polygon vertex takes one normal per corner, four per quad.
    layer->normals->direct.assign(corners.size(), KZFbxVector4(0.0, 1.0, 0.0, 1.0));
    layer->materials = std::make_unique<KZFbxLayerElementMaterial>();
    layer->materials->mapping = KZFbxMapping::ByPolygon;
    layer->materials->reference = KZFbxReference::IndexToDirect;
    layer->materials->index.resize(std::size_t(n) * std::size_t(n));
    for (std::size_t p = 0; p < layer->materials->index.size(); ++p)
        layer->materials->index[p] = int(p % 2);

    // 100 bones, each weighting one band of rows.
    auto *skin = doc.create<KZFbxSkin>("");
    // Each bone becomes the parent of the next, so the bones form a single chain 100 deep.
    KZFbxNode *parent = doc.rootNode();
    for (int b = 0; b < 100; ++b) {
        KZFbxNode *bone = doc.create<KZFbxNode>("Bone" + QByteArray::number(b));
        bone->setNodeAttribute(doc.create<KZFbxSkeleton>(bone->name));
        bone->lclTranslation = KZFbxVector4(0, 0, 0.1);
        parent->addChild(bone);
        parent = bone;
        auto *cluster = doc.create<KZFbxCluster>("");
        cluster->link = bone;
        // Taken only after the bone has its translation and its parent, since the global transform
        // depends on both.
        cluster->transformLink = bone->evaluateGlobalTransform();
        // Each band ends where the next begins, so every row belongs to exactly one bone. With
        // side = 1001, bone 0 gets rows 0 to 9 and bone 99 gets rows 990 to 1000. Below 100 rows
        // some clusters stay empty.
        const int first = b * side / 100, last = (b + 1) * side / 100;
        for (int y = first; y < last; ++y)
            for (int x = 0; x < side; ++x)
                cluster->addControlPointIndex(y * side + x, 1.0);
        skin->addCluster(cluster);
    }
    mesh->addDeformer(skin);
    auto *blendShape = doc.create<KZFbxBlendShape>("Morph");
    auto *channel = doc.create<KZFbxBlendShapeChannel>("Lift");
    auto *shape = doc.create<KZFbxShape>("LiftShape");
    // The shape starts as a full copy of the mesh's points, so only those raised below differ from
    // it.
    shape->controlPoints = mesh->controlPoints;
    // Small grids have fewer points than this; with n = 10 all 121 are moved.
    const std::size_t moved = std::min<std::size_t>(100000, shape->controlPoints.size());
    for (std::size_t i = 0; i < moved; ++i)
        shape->controlPoints[i][1] += 0.5;
    channel->addTargetShape(shape);
    blendShape->addChannel(channel);
    mesh->addDeformer(blendShape);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Text that is not a number gives 0 from atoi and is raised to 1.
    const int n = argc > 1 ? qMax(1, atoi(argv[1])) : 1000;
    std::printf("FBX layer on %d x %d quads, %u hardware threads (the layer uses one)\n", n, n,
                std::thread::hardware_concurrency());
    QTemporaryDir dir;
    KZFbxDocument doc;
    resetPeakMemory();
    row("build document", ms(1, [&] { buildDocument(doc, n); }), "ms");
    const struct
    {
        const char *name;
        int format;
        const char *version;
    } kinds[] = {{"binary 7.4", KZFbxExporter::BinaryFbx, "FBX201400"},
                 {"binary 7.5", KZFbxExporter::BinaryFbx, "FBX201900"},
                 {"ascii 7.5", KZFbxExporter::AsciiFbx, "FBX201900"}};
    for (const auto &kind : kinds) {
        // All kinds share one path, so the previous file is removed before the next is written.
        const QString path = dir.filePath(QStringLiteral("bench.fbx"));
        QFile::remove(path);
        const QByteArray name(kind.name);
        resetPeakMemory();
        bool ok = false;
        double wall = 0;
        // The wall time is set inside the function whose processor time is measured, so one run
        // gives both figures.
        const double cpu = cpuMs([&] {
            wall = ms(1, [&] {
                KZFbxExporter exporter;
                ok = exporter.initialize(path, kind.format) && exporter.setFileExportVersion(kind.version)
                     && exporter.exportDocument(doc);
            });
        });
        row(name + " write", wall, "ms");
        row(name + " write processor time", cpu, "ms");
        row(name + " write peak memory", peakMemory() / 1048576.0, "MB");
        row(name + " file size", double(QFileInfo(path).size()) / 1048576.0, "MB");
        resetPeakMemory();
        // Declared outside the timed function because the check below needs it; its destruction is
        // not timed either.
        KZFbxDocument read;
        const double readCpu = cpuMs([&] {
            wall = ms(1, [&] {
                KZFbxImporter importer;
                // A failed write skips the read. The rows are still printed, and the check below
                // then ends the program.
                ok = ok && importer.initialize(path) && importer.import(read);
            });
        });
        row(name + " read", wall, "ms");
        row(name + " read processor time", readCpu, "ms");
        row(name + " read peak memory", peakMemory() / 1048576.0, "MB");
        const KZFbxMesh *mesh = nullptr;
        for (const KZFbxNode *node : read.allNodes())
            if (node->mesh())
                mesh = node->mesh();
        // Only the presence of a mesh and its polygon count are compared. A mismatch returns 1
        // without trying the remaining kinds.
        if (!ok || !mesh || mesh->polygonCount() != n * n) {
            std::printf("%s: the file did not read back\n", kind.name);
            return 1;
        }
    }
    return 0;
}
