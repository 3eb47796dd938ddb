// Timings of the OBJ import and export on an n x n quad grid with UVs (default 1000: one million
// quads, a file of about 108 MB). The file is generated in a temporary folder, which is removed at
// the end. The import figure covers parsing, building the mesh (with the undo macro and the
// history's clearing, which compacts every mesh) and the mesh's first full update; the parser's
// own share is timed first, on its own.
//
//   QT_QPA_PLATFORM=offscreen bench_obj [n]

#include "app/kzhugepageheap.h"
#include "benchobjfile.h"
#include "benchreport.h"
#include "io/kzexportobj.h"
#include "io/kzimportobj.h"
#include "io/kzobjparser.h"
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

#include <tiny_obj_loader.h>

#include <cstdio>
#include <fstream>
#include <memory>

using namespace bench;


int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? QString(argv[1]).toInt() : 1000;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString source = folder.filePath(QStringLiteral("grid.obj"));
    if (!benchWriteObjGrid(source, n))
        return 1;
    row("obj file size", double(QFileInfo(source).size()) / 1e6, "MB");

    // The parser alone, as the import calls it (no triangulation), for the share of the import
    // that is not ours.
    {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning;
        std::string error;
        const double parsed = ms(1, [&] {
            std::ifstream stream(QFile::encodeName(source).constData(), std::ios::in | std::ios::binary);
            tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream, nullptr, false, true);
        });
        row("obj parse only (tinyobjloader)", parsed, "ms");
    }

    // The import's own reader on the same file: read into memory, then parsed.
    {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QByteArray text;
        row("obj file read into memory", ms(1, [&] { text = file.readAll(); }), "ms");
        KZObjParseResult result;
        row("obj parse only (ours)", ms(1, [&] { kzobjparser::parse(text.constData(), text.size(), nullptr, result); }),
            "ms");
    }

    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();

    QElapsedTimer timer;
    timer.start();
    KZImportOBJ reader;
    reader.setReverseZ(true);
    reader.setReverseFace(true);
    if (!reader.importOBJ(source))
        return 1;
    const double imported = double(timer.nsecsElapsed()) / 1e6;
    KZMeshNode *mesh = project->meshes().last();
    mesh->update(mesh->dirty());
    const double updated = double(timer.nsecsElapsed()) / 1e6;
    row("obj import: parse and build", imported, "ms");
    row("obj import: first full update", updated - imported, "ms");
    row("obj import: total", updated, "ms");
    row("obj import: faces", mesh->faceCount(), "faces");
    row("obj import: peak memory", peakMemory() / 1e6, "MB");

    const QString target = folder.filePath(QStringLiteral("out.obj"));
    KZExportOBJ writer;
    writer.setReverseZ(true);
    const double exported = ms(1, [&] { writer.write(target); });
    row("obj export", exported, "ms");
    row("obj export: file size", double(QFileInfo(target).size()) / 1e6, "MB");
    row("obj export: peak memory", peakMemory() / 1e6, "MB");
    return 0;
}
