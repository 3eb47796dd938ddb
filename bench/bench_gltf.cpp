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
//   QT_QPA_PLATFORM=offscreen bench_gltf [n]
//   QT_QPA_PLATFORM=offscreen bench_gltf --skins | --skins-large

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "kzglbbuilder.h"

#include "io/gltf/kzgltfreader.h"
#include "io/gltf/kzimportgltf.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMatrix4x4>
#include <QTemporaryDir>

#include <algorithm>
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

void silence(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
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
