// The native rows of the million-face benchmark: an n x n quad grid with UVs saved as a native
// file through the document's own save (capture, encoding, the checked write with its sync and
// rename) and opened again (reading, parsing, building the mesh and its first full update: the
// mesh ready to draw; filling the GPU buffers is the frame rows' first frame), each on one core
// and on all cores, with the processor time of all threads beside the wall clock. The file goes
// to the context's folder.

#include "benchgrid.h"
#include "benchreport.h"
#include "million/millionrows.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <string>

namespace million {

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

            solution->newDocument();
            bool opened = false;
            KZMeshNode *mesh = nullptr;
            double openingCpu = 0;
            const double opening = bench::ms(1, [&] {
                openingCpu = bench::cpuMs([&] {
                    opened = solution->open(file);
                    if (opened && !project->meshes().isEmpty()) {
                        mesh = project->meshes().last();
                        mesh->update(mesh->dirty());
                    }
                });
            });
            const std::string openName =
                std::string("native open (file to a mesh ready to draw: read, parse, build, first full update), ")
                + bench::coresName(cores);
            bench::row(openName.c_str(), opened && mesh ? opening : -1.0, "ms");
            bench::row("  processor time, all threads", openingCpu, "ms");
            if (cores == bench::OneCore)
                bench::row("  faces opened", mesh ? mesh->faceCount() : 0, "faces");
        });
    }
    solution->newDocument();
    QFile::remove(file);
}

} // namespace million
