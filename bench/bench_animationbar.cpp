// Stepping the animation bar through a keyed character: the standard 62-bone skeleton keyed every
// 10 frames over 1,000 frames, deforming a 50,000-vertex grid through a bone-deform modifier (each
// vertex weighted to one bone). Each step is Next on the bar (the pose of every skeleton) followed
// by the mesh updates a repaint makes before drawing (the skinned source and the modifier's
// result), without the GL draw. Target on one core: each frame change under 16 ms.
//
//   QT_QPA_PLATFORM=offscreen taskset -c 2 bench_animationbar [frames]

#include "app/kzhugepageheap.h"
#include "benchreport.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "render/kzrenderer.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzanimationpanel.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QMenu>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace bench;

namespace {

QAction *benchAnimationEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    }
    return nullptr;
}

// The updates a repaint makes before it draws: meshes feeding modifiers first, then every drawn mesh.
void benchAnimationRepaintUpdate()
{
    const KZFrameMeshes meshes = KZRenderer::sceneMeshes();
    for (KZMeshNode *mesh : meshes.userMeshes) {
        mesh->flushPendingChange();
        const quint32 bits = mesh->dirty();
        if (!mesh->hasModifiers() || bits == 0)
            continue;
        mesh->update(bits);
        mesh->rebuildDependents();
    }
    for (KZMeshNode *mesh : meshes.drawnMeshes) {
        if (const quint32 bits = mesh->dirty())
            mesh->update(bits);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    KZParallel::setMaxThreads(1);  // one-core figures
    const int frames = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 1000;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();

    window->findChild<QAction *>(QStringLiteral("actionCreateRootBoneNode"))->trigger();
    auto *skeleton = qobject_cast<KZBoneContainer *>(solution->currentNode());
    QAction *inset = benchAnimationEntry(window->findChild<QMenu *>(QStringLiteral("menuBone")),
                                         QStringLiteral("Inset MMD Bone"));
    if (!skeleton || !inset) {
        std::printf("no skeleton\n");
        return 1;
    }
    inset->trigger();
    const QList<KZBone *> bones = skeleton->hierarchy();
    row("bones", double(bones.size()), "bones");

    // A 224 x 224 vertex grid standing in front of the skeleton.
    const int side = 224;
    auto *mesh = new KZMeshNode;
    project->addNode(mesh);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            mesh->appendVertex({float(i) * 0.1f - 11.0f, float(j) * 0.1f, -1.0f});
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            const qint32 c[4] = {i + j * side, i + 1 + j * side, i + 1 + (j + 1) * side, i + (j + 1) * side};
            mesh->appendFace(4, c);
        }
    }
    mesh->update(mesh->dirty());
    auto *skin = new KZTagBoneWeight;
    mesh->appendTag(skin);
    for (int v = 0; v < mesh->vertexCount(); ++v)
        skin->addWeight({v, 1.0f, bones.at(v % bones.size())});
    project->insertModifier(mesh->item(), new KZModBoneDeformNode, true);
    row("mesh", double(mesh->vertexCount()), "vertices");

    for (KZBone *bone : bones) {
        KZBoneKey key;
        key.name = bone->name();
        for (quint32 frame = 0; frame <= 1000; frame += 10) {
            key.frameno = frame;
            key.rotation.setRotate(zvm::Vector3(0, 0, 1), 0.3f * std::sin(0.07f * float(frame) + float(bone->index)));
            skeleton->animation()->addKey(key);
        }
    }
    skeleton->animation()->bindBones();
    kzanimationpanel *bar = window->animationPanel();
    bar->setMaxFrame(1000);
    bar->setFrame(0);
    benchAnimationRepaintUpdate();

    const int stepsBefore = window->undoStack()->count();
    QElapsedTimer timer;
    QElapsedTimer step;
    double worst = 0.0;
    timer.start();
    for (int f = 0; f < frames; ++f) {
        step.start();
        bar->onNextClicked();
        benchAnimationRepaintUpdate();
        worst = std::max(worst, double(step.nsecsElapsed()) / 1e6);
    }
    const double total = double(timer.nsecsElapsed()) / 1e6;
    row("frame change (one core, mean)", total / frames, "ms");
    row("frame change (one core, worst)", worst, "ms");
    row("frames stepped", double(frames), "frames");
    row("undo steps pushed while stepping", double(window->undoStack()->count() - stepsBefore), "steps");
    window.reset();
    return 0;
}
