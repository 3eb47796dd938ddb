// The bone-weight and weight tools' edits on a 1,000 x 1,000 quad grid (about a million vertices)
// in a document (main window) with a 100-bone skeleton and a weight tag (one entry per vertex):
// a Paint stroke of 100 dabs of radius 50 pixels through a front camera that shows one grid unit
// per pixel, then its commit (about 100,000 touched vertices, PNormalize on, undo records
// included); then a weight-tool drag of 50 moves over 100,000 selected vertices and its commit.
// Targets on one core: under 10 ms per dab or move, under 1 s per commit.
//
//   QT_QPA_PLATFORM=offscreen taskset -c 0 bench_weighttools

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"

#include "edit/kzeditweightdrag.h"
#include "edit/kzeditweightpaint.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QTreeWidget>
#include <QUndoStack>

#include <cmath>
#include <memory>

int main(int argc, char **argv)
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    constexpr int n = 1000;
    constexpr int boneCount = 100;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();

    KZMeshNode *mesh = benchGrid(n).release();
    project->addNode(mesh);
    mesh->update(mesh->dirty());
    mesh->setSelected(true);

    auto *skeleton = new KZBoneContainer;
    project->addNode(skeleton);
    QList<KZBone *> bones;
    for (int b = 0; b < boneCount; ++b) {
        KZBone *bone = skeleton->createBone();
        bone->translation = zvm::Vector3(float(b * 10), 0.0f, 0.0f);
        skeleton->addBone(bone);
        QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
        bone->setItem(item);
        if (b == 0)
            skeleton->boneTree()->addTopLevelItem(item);
        else
            bones.last()->item()->addChild(item);
        bone->updateShape();
        bones << bone;
    }
    skeleton->rebuildHierarchy();
    mesh->setSelected(true);
    auto *skin = new KZTagBoneWeight;
    mesh->appendTag(skin);
    for (int v = 0; v < mesh->vertexCount(); ++v)
        skin->addWeight({v, 0.5f, bones.at((v / 10000) % boneCount)});
    KZBone *painted = bones.at(50);
    bench::row("grid vertices", mesh->vertexCount(), "");
    bench::row("weight entries", skin->entryCount(), "");

    // One grid unit per pixel over a 1024 x 1024 view centred on the grid.
    KZCameraNode camera(KZCameraNode::Front);
    camera.setViewportSize(1024, 1024);
    camera.setTarget(zvm::Vector3(n * 0.5f, n * 0.5f, 0.0f));
    camera.updateMatrices();
    for (int pass = 0; pass < 3; ++pass) {
        const float perUnit = std::fabs(camera.project({1, 0, 0}).x - camera.project({0, 0, 0}).x);
        camera.setOrthoScale(camera.orthoScale() / perUnit);
        camera.updateMatrices();
    }
    mesh->projectVertices(&camera);
    for (KZVertex *vertex : mesh->vertices())
        vertex->front = 1;
    const zvm::Vector3 origin = camera.project({0, 0, 0});
    bench::row("pixels per grid unit", std::fabs(camera.project({1, 0, 0}).x - origin.x), "");

    bench::withCores(bench::OneCore, [&] {
        KZMeshNode points;
        kzedit::BoneWeightStroke stroke;
        stroke.setPointMesh(&points);
        stroke.start();
        // 100 dabs 10 pixels apart along a horizontal line through the grid.
        const float y = origin.y - 500.0f;
        const double dabs = bench::ms(1, [&] {
            for (int k = 0; k < 100; ++k)
                stroke.dab(origin.x + 10.0f + 10.0f * float(k), y, 50.0f, painted);
        });
        bench::row("paint dab, radius 50, one core", dabs / 100.0, "ms");
        bench::row("touched vertices", stroke.entries().size(), "");
        bool committed = false;
        const double commit = bench::ms(1, [&] {
            committed = stroke.commit(solution, QStringLiteral("Edit BoneWeight"), painted, true);
        });
        bench::row("stroke commit with PNormalize, one core", commit, "ms");
        bench::row("weight entries after the stroke", skin->entryCount(), "");
        if (committed)
            bench::row("stroke undo, one core", bench::ms(1, [&] { solution->undoStack()->undo(); }), "ms");

        // 100,000 selected vertices: the first hundred rows.
        for (int v = 0; v < 100000; ++v)
            mesh->vertexAt(v)->flags |= KZVertex::Selected;
        kzedit::WeightDrag drag;
        const double collect = bench::ms(1, [&] { drag.collect(kzedit::weightEditMeshes(), false, &camera); });
        bench::row("weight drag collect, one core", collect, "ms");
        bench::row("weight drag targets", drag.targets.size(), "");
        const double moves = bench::ms(1, [&] {
            for (int k = 1; k <= 50; ++k)
                drag.apply(float(k * 2));
        });
        bench::row("weight drag move, one core", moves / 50.0, "ms");
        const double dragCommit = bench::ms(1, [&] { drag.commit(solution, QStringLiteral("Edit Weight")); });
        bench::row("weight drag commit, one core", dragCommit, "ms");
    });

    solution->clearBuffer();
    window.reset();
    settings.reset();
    return 0;
}
