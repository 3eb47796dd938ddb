#pragma once

// Rigs built in the scene for the tests of the rig exports: bones given by head and tail, and a
// tower of two bones whose mesh is weighted to the upper bone only.

#include "kzscenefixture.h"
#include "modifiers/kzmodfixtures.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzbonecommands.h"

namespace kzrigtest {

// A bone from head to tail (scene terms) below parent, added as the bone tool adds one; a tail on
// the head makes a point bone.
inline KZBone *addLimb(KZBoneContainer *container, const QString &name, const zvm::Vector3 &head,
                       const zvm::Vector3 &tail, KZBone *parent = nullptr)
{
    KZBone *bone = container->createBone();
    bone->setName(name);
    bone->translation = head;
    const zvm::Vector3 d = tail - head;
    const float length = d.length();
    if (length > 0.0f) {
        zvm::Quaternion q;
        q.setVectorToVector(zvm::Vector3(0.0f, 0.0f, -1.0f), d * (1.0f / length));
        bone->rotation = q;
        bone->lengthScale = 0.01f * length;
    } else {
        bone->setViewType(KZBone::ViewPoint);
    }
    bone->updateShape();
    KZSolution::instance()->pushCommand(new addBoneCommand(container, bone, parent));
    return bone;
}

// The tower: a bone container "Rig" with Root (0 .. 100 up the y axis) and Top (100 .. 200), and a
// square tube "Tower" 40 wide from y = 0 to 200 in five rings, every vertex weighted to Top alone,
// with a morph "Lean" that moves the top ring 10 along x.
inline KZMeshNode *buildTower(kzscene::Document &doc, KZBoneContainer **rig)
{
    auto *container = new KZBoneContainer;
    doc.project()->addNode(container);
    container->setName(QStringLiteral("Rig"));
    KZBone *root = addLimb(container, QStringLiteral("Root"), zvm::Vector3(0, 0, 0), zvm::Vector3(0, 100, 0));
    KZBone *top = addLimb(container, QStringLiteral("Top"), zvm::Vector3(0, 100, 0), zvm::Vector3(0, 200, 0), root);
    KZMeshNode *tower = doc.addMesh(QStringLiteral("Tower"));
    const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
    for (int ring = 0; ring < 5; ++ring)
        for (const auto &c : corners)
            tower->appendVertex(zvm::Vector3(c[0], 50.0f * ring, c[1]));
    for (int ring = 0; ring < 4; ++ring)
        for (int k = 0; k < 4; ++k)
            kzmod::addFace(tower, {ring * 4 + k, (ring + 1) * 4 + k, (ring + 1) * 4 + (k + 1) % 4, ring * 4 + (k + 1) % 4});
    KZTagBoneWeight *weights = kzmod::addWeights(tower);
    for (int v = 0; v < tower->vertexCount(); ++v)
        weights->addWeight({v, 1.0f, top});
    // The morph "Lean" moves the top ring 10 along x.
    auto *morphs = new KZTagMorph;
    tower->appendTag(morphs);
    auto *lean = new KZMorph;
    lean->setName(QStringLiteral("Lean"));
    QVector<KZMorphOffset> offsets;
    for (int v = 16; v < 20; ++v)
        offsets.append({v, 10.0f, zvm::Vector3(1, 0, 0)});
    lean->setOffsets(offsets);
    morphs->addMorph(lean);
    if (rig)
        *rig = container;
    return tower;
}

} // namespace kzrigtest
