// Timings of the native file on a document it builds itself: an n x n quad grid with UVs (default
// 1000: one million quads) and a skeleton of 100 bones in a chain, each keyed at 30 frames. The
// document is saved and opened again through the solution (one core); the open figure covers
// parsing, building and the mesh's first full update. The file goes to a temporary folder, which
// is removed at the end.
//
//   QT_QPA_PLATFORM=offscreen bench_kzm [n]

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

using namespace bench;

namespace {

KZBoneContainer *chainSkeleton(int bones, int keys)
{
    auto *skeleton = new KZBoneContainer;
    KZBone *parent = nullptr;
    for (int b = 0; b < bones; ++b) {
        KZBone *bone = skeleton->createBone();
        bone->setTranslation(zvm::Vector3(0.0f, float(b) * 10.0f, 0.0f));
        QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
        bone->setItem(item);
        skeleton->addBone(bone);
        if (parent)
            parent->item()->addChild(item);
        else
            skeleton->boneTree()->addTopLevelItem(item);
        parent = bone;
    }
    skeleton->rebuildHierarchy();
    for (KZBone *bone : skeleton->hierarchy())
        for (int k = 0; k < keys; ++k) {
            KZBoneKey key;
            key.name = bone->name();
            key.frameno = quint32(k * 10);
            key.position = zvm::Vector3(0.0f, float(k), 0.0f);
            key.rotation.setRotate(0.0f, 1.0f, 0.0f, 0.01f * float(k));
            skeleton->animation()->addKey(key);
        }
    skeleton->rebuildHierarchy();
    return skeleton;
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    const int n = argc > 1 ? QString(argv[1]).toInt() : 1000;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;

    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    settings->enableBackup = false;
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();
    KZSolution *solution = KZSolution::instance();
    project->addNode(benchGrid(n).release());
    project->addNode(chainSkeleton(100, 30));

    const QString file = folder.filePath(QStringLiteral("grid.kzm"));
    withCores(OneCore, [&] {
        bool saved = false;
        double savingCpu = 0;
        const double saving = ms(1, [&] { savingCpu = cpuMs([&] { saved = solution->saveAs(file); }); });
        if (!saved)
            std::printf("save failed\n");
        row("kzm save (one core)", saving, "ms");
        row("kzm save: processor time (one core)", savingCpu, "ms");
        row("kzm file size", double(QFileInfo(file).size()) / 1e6, "MB");

        solution->newDocument();
        resetPeakMemory();
        bool opened = false;
        KZMeshNode *mesh = nullptr;
        double openingCpu = 0;
        const double opening = ms(1, [&] {
            openingCpu = cpuMs([&] {
                opened = solution->open(file);
                if (opened && !project->meshes().isEmpty()) {
                    mesh = project->meshes().last();
                    mesh->update(mesh->dirty());
                }
            });
        });
        if (!opened || !mesh)
            std::printf("open failed\n");
        row("kzm open: parse, build and first full update (one core)", opening, "ms");
        row("kzm open: processor time (one core)", openingCpu, "ms");
        row("kzm open: faces", mesh ? mesh->faceCount() : 0, "faces");
        row("kzm open: peak memory", peakMemory() / 1e6, "MB");
    });
    return 0;
}
