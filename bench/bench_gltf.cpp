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
//   QT_QPA_PLATFORM=offscreen bench_gltf [n]

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "kzglbbuilder.h"

#include "io/gltf/kzgltfreader.h"
#include "io/gltf/kzimportgltf.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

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
