// Timings of posing a skeleton from its keys: 500 bones in five chains of 100, each bone keyed
// 2,000 times (every third frame, with eased curves), posed at 1,000 successive frames (keys,
// global matrices down the chains, shapes of the bones whose pose changed). One core: posing
// runs on the calling thread. Then two posing drags of the animation tool, 100 moves each with
// the pose update: an IK pull of the last bone of a 200-bone chain toward a reachable target, and
// a ring turn of one bone of the keyed skeleton.
//
//   QT_QPA_PLATFORM=offscreen bench_bones [chains] [bones per chain] [keys per bone] [frames]

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "edit/kzeditpose.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "shell/kzservices.h"

#include <QApplication>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace bench;

namespace {

int argument(int argc, char *argv[], int i, int fallback)
{
    return argc > i ? std::max(1, QString(argv[i]).toInt()) : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    const int chains = argument(argc, argv, 1, 5);
    const int length = argument(argc, argv, 2, 100);
    const int keysPerBone = argument(argc, argv, 3, 2000);
    const int frames = argument(argc, argv, 4, 1000);
    const quint32 spacing = 3;

    auto container = std::make_unique<KZBoneContainer>();
    QElapsedTimer timer;
    timer.start();
    for (int c = 0; c < chains; ++c) {
        KZBone *parent = nullptr;
        for (int i = 0; i < length; ++i) {
            auto *bone = new KZBone;
            bone->setName(QStringLiteral("chain%1_bone%2").arg(c).arg(i));
            bone->translation = zvm::Vector3(float(c) * 50.0f, float(i) * 10.0f, 0.0f);
            bone->rotation.setRotate(zvm::Vector3(1, 0, 0), -1.5707963f);
            bone->lengthScale = 0.1f;
            bone->movable = true;
            bone->updateShape();
            container->addBone(bone);
            QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
            bone->setItem(item);
            if (parent)
                parent->item()->addChild(item);
            else
                container->boneTree()->addTopLevelItem(item);
            parent = bone;
        }
    }
    container->rebuildHierarchy();
    row("skeleton build (bones)", double(chains * length), "bones");
    row("skeleton build", double(timer.nsecsElapsed()) / 1e6, "ms");

    // Keys in frame order, as a motion loads them; eased curves as a motion file writes them.
    KZBoneAnimation *animation = container->animation();
    timer.restart();
    for (KZBone *bone : container->hierarchy()) {
        KZBoneKey key;
        key.name = bone->name();
        for (float &f : key.interpolation)
            f = 0.0f;
        for (int curve = 0; curve < 4; ++curve) {
            key.interpolation[4 * curve + 0] = 20.0f / 127.0f;   // x1
            key.interpolation[4 * curve + 1] = 107.0f / 127.0f;  // x2
            key.interpolation[4 * curve + 2] = 20.0f / 127.0f;   // y1
            key.interpolation[4 * curve + 3] = 107.0f / 127.0f;  // y2
        }
        for (int k = 0; k < keysPerBone; ++k) {
            key.frameno = quint32(k) * spacing;
            key.rotation.setRotate(zvm::Vector3(0, 0, 1), 0.2f * std::sin(0.05f * float(k) + float(bone->index)));
            key.position = zvm::Vector3(0.1f * std::sin(0.1f * float(k)), 0.0f, 0.0f);
            animation->addKey(key);
        }
    }
    animation->bindBones();
    row("key load (all tracks)", double(timer.nsecsElapsed()) / 1e6, "ms");
    row("keys", double(chains * length) * keysPerBone, "keys");

    // Successive frames from the middle of the keyed range: two of three lie between keys.
    const quint32 first = quint32(keysPerBone) * spacing / 2;
    double worst = 0.0;
    timer.restart();
    QElapsedTimer frameTimer;
    for (int f = 0; f < frames; ++f) {
        frameTimer.start();
        container->setAnimationFrame(first + quint32(f));
        worst = std::max(worst, double(frameTimer.nsecsElapsed()) / 1e6);
    }
    const double total = double(timer.nsecsElapsed()) / 1e6;
    row("pose per frame (one core, mean)", total / frames, "ms");
    row("pose per frame (one core, worst)", worst, "ms");
    row("posed frames", double(frames), "frames");

    row("reset to rest", ms(20, [&] { container->resetAnimation(); }), "ms");

    // A ring turn of a bone in the middle of the first chain, every bone keyed: each move poses
    // the whole skeleton again from the keys.
    const int moves = 100;
    container->setAnimationFrame(first);
    KZBone *turned = container->hierarchy().at(length / 2);
    turned->setSelected(true);
    turned->partFlags = 5;
    const KZBonePoseChain ringChain = kzedit::buildBonePoseChain(container.get());
    timer.restart();
    for (int m = 1; m <= moves; ++m)
        kzedit::turnPoseBone(container.get(), ringChain, zvm::Vector3(0, 0, 1), 0.005f * float(m), false);
    row("ring turn per move (one core, mean)", double(timer.nsecsElapsed()) / 1e6 / moves, "ms");
    turned->setSelected(false);

    // An IK pull of the end of a 200-bone chain, 10 long each, toward a target within reach.
    const int ikLength = 200;
    auto ikSkeleton = std::make_unique<KZBoneContainer>();
    KZBone *ikParent = nullptr;
    for (int i = 0; i < ikLength; ++i) {
        auto *bone = new KZBone;
        bone->setName(QStringLiteral("ik_bone%1").arg(i));
        bone->translation = zvm::Vector3(0.0f, float(i) * 10.0f, 0.0f);
        bone->rotation.setVectorToVector(zvm::Vector3(0, 0, -1), zvm::Vector3(0, 1, 0));
        bone->lengthScale = 0.1f;
        bone->updateShape();
        ikSkeleton->addBone(bone);
        QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
        bone->setItem(item);
        if (ikParent)
            ikParent->item()->addChild(item);
        else
            ikSkeleton->boneTree()->addTopLevelItem(item);
        ikParent = bone;
    }
    ikSkeleton->rebuildHierarchy();
    ikParent->setSelected(true);
    ikParent->partFlags = 2;
    const KZBonePoseChain ikChain = kzedit::buildBonePoseChain(ikSkeleton.get());
    const zvm::Vector3 start = ikParent->tailPosition();
    const zvm::Vector3 goal(600.0f, 1200.0f, 300.0f);
    worst = 0.0;
    timer.restart();
    for (int m = 1; m <= moves; ++m) {
        frameTimer.start();
        kzedit::ikPoseChain(ikSkeleton.get(), ikChain, start + (goal - start) * (float(m) / moves));
        worst = std::max(worst, double(frameTimer.nsecsElapsed()) / 1e6);
    }
    row("IK pull per move, 200-bone chain (one core, mean)", double(timer.nsecsElapsed()) / 1e6 / moves, "ms");
    row("IK pull per move, 200-bone chain (one core, worst)", worst, "ms");
    row("IK end distance to the target", double((ikParent->tailPosition() - goal).length()), "units");
    return 0;
}
