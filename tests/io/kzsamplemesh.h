/*
 * Builds real nodes, bones and tags through their setters, where the samples in kzrecordtestutil.h
 * only fill plain records. sampleMeshNode and sampleSkeleton each return an object made with new
 * that nothing here deletes, so the caller has to take charge of it. addSkin ties the two together
 * and comes last: it needs the six vertices of the mesh and the finished bone hierarchy of the
 * skeleton.
 */
#pragma once

// Live sample nodes for the native file tests: a placed transform, a group tag and a mesh of two
// quads carrying one tag of every kind the file builds. Header-only.

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagfloatvalue.h"
#include "rig/kztaggroup.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"

#include <QTreeWidget>

#include <cstring>

namespace kzio {

inline void addGroupTag(KZContainerNode &node, const QString &name, int group)
{
    auto *tag = new KZTagGroup;
    tag->setName(name);
    tag->setGroup(group);
    node.appendTag(tag);
}

// Returns the pointer with its own type, so that a node can be created, set up and stored in one
// expression without a cast.
template<typename Node>
inline Node *prefixed(Node *node, const QString &name)
{
    node->setName(name);
    node->setLocked(true);
    node->setVisible(false);
    node->setScale(zvm::Vector3(2.0f, 3.0f, 4.0f));
    node->setRotation(zvm::Quaternion(0.5f, 0.5f, -0.5f, 0.5f));
    node->setTranslation(zvm::Vector3(10.0f, -20.0f, 30.5f));
    return node;
}

// Two quads over six vertices, with a vertex weight, UVs, colours, shaders and edge weights.
inline KZMeshNode *sampleMeshNode()
{
    auto *mesh = prefixed(new KZMeshNode, QStringLiteral("mesh"));
    for (int i = 0; i < 6; ++i)
        mesh->appendVertex({float(i % 3), float(i / 3), 0.5f});
    mesh->vertexAt(4)->weight = 0.75f;
    const qint32 quads[2][4] = {{0, 3, 4, 1}, {1, 4, 5, 2}};
    for (const auto &quad : quads)
        mesh->appendFace(4, quad);
    // UVs go only to the first face and colours only to the second, so each is covered on a face
    // that was not given the other.
    for (int c = 0; c < 4; ++c) {
        mesh->faceAt(0)->uvs[c] = {0.25f * c, 0.5f};
        mesh->faceAt(1)->colors[c] = {1.0f, 0.5f, 0.25f, 1.0f};
    }
    mesh->faceAt(1)->shaderIndex = 0;
    // The edges have to be built from the faces before findEdge can look up 1-4, the edge both
    // quads share, for the weight here and for the crease below.
    mesh->rebuildEdges();
    mesh->storeEdgeWeight(mesh->findEdge(1, 4), 0.5f);
    mesh->setSmoothAngle(30.0f);
    addGroupTag(*mesh, QStringLiteral("Group"), 3);
    auto *text = new KZTagText;
    text->setName(QStringLiteral("Note"));
    text->setText(QStringLiteral("a note"));
    mesh->appendTag(text);
    auto *marker = new KZTagFloatValue;
    marker->setName(QStringLiteral("Float"));
    mesh->appendTag(marker);
    auto *selection = new KZTagSelection;
    selection->setName(QStringLiteral("Sel"));
    // Every entry exists in the mesh: vertices run to 5, faces to 1 and corners to 3. The keys
    // come from the classes' own functions, so their packing is not repeated here.
    selection->setStored({1, 5}, {1}, {KZEdge::makeKey(1, 4)}, {KZTagSelection::uvCornerKey(1, 2)});
    mesh->appendTag(selection);
    auto *normal = new KZTagNormal;
    normal->setName(QStringLiteral("Normal"));
    // Attached before the crease and the rebuild, because rebuild is given no mesh and the tag has
    // to belong to one by then.
    mesh->appendTag(normal);
    normal->addCreaseEdge(mesh->findEdge(1, 4));
    normal->rebuild();
    // Set after rebuild, so that the fixed corner is the last thing written to the face's normal
    // data.
    normal->faceNormal(1)->cornerMode[2] = KZFaceNormalData::Fixed;
    normal->faceNormal(1)->cornerValue[2] = zvm::Quaternion(0.0f, 0.0f, 1.0f, 0.0f);
    return mesh;
}

// A skeleton of three bones (Hip, Spine under Hip, Tail at the top level) built as the reader
// builds one: a rigid body on Hip and one on Spine, a joint on Spine between them, an IK
// constraint on Tail aiming at Spine, a group tag on the container; limits, flags and two keyed
// frames of Spine (one interpolation group reads as a NaN).
inline KZBoneContainer *sampleSkeleton()
{
    auto *skeleton = new KZBoneContainer;
    skeleton->setName(QStringLiteral("Skeleton"));
    skeleton->setTranslation(zvm::Vector3(1.0f, 2.0f, 3.0f));
    addGroupTag(*skeleton, QStringLiteral("Group"), 2);
    // The place of the item in the tree is the only thing here that records the parent. A parent
    // therefore has to be added before its children, and rebuildHierarchy has to run once the
    // items are in place.
    const auto addBone = [skeleton](const QString &name, KZBone *parent, const zvm::Vector3 &head) {
        KZBone *bone = skeleton->createBone();
        bone->setName(name);
        bone->setTranslation(head);
        bone->setRotation(zvm::Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
        QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
        bone->setItem(item);
        skeleton->addBone(bone);
        if (parent)
            parent->item()->addChild(item);
        else
            skeleton->boneTree()->addTopLevelItem(item);
        return bone;
    };
    KZBone *hip = addBone(QStringLiteral("Hip"), nullptr, {0.0f, 10.0f, 0.0f});
    KZBone *spine = addBone(QStringLiteral("Spine"), hip, {0.0f, 20.0f, 0.0f});
    KZBone *tail = addBone(QStringLiteral("Tail"), nullptr, {0.0f, 5.0f, -5.0f});
    // Works only because the item is already in the tree widget; QTreeWidgetItem ignores the call
    // while it has no view.
    hip->item()->setExpanded(true);
    skeleton->rebuildHierarchy();
    spine->lengthScale = 0.5f;
    spine->movable = true;
    spine->floating = true;
    tail->setViewType(KZBone::ViewLine);
    KZBoneLimitHPB limit;
    limit.enabled = true;
    limit.limits[0] = 1.0f;
    limit.limits[1] = -0.5f;
    limit.limits[5] = -0.25f;
    spine->setLimitHPB(limit);

    KZRigidBodyData data;
    data.shapeType = KZRigidBodyData::Capsule;
    data.rigidType = KZRigidBodyData::PhysFix;
    data.size = zvm::Vector3(4.0f, 8.0f, 2.0f);
    data.friction = 0.25f;
    data.restitution = 0.125f;
    data.group = 3;
    data.collisionMask = 0xfff7;
    data.position = zvm::Vector3(0.0f, 1.0f, 0.0f);
    // Both bodies are made before the joint, which stores pointers to them. The same data serves
    // both, and only rigidType is changed in between.
    auto *hipBody = new KZTagRigidBody;
    hipBody->setName(QStringLiteral("HipBody"));
    hip->appendTag(hipBody);
    hipBody->setRigidBodyData(data, true);
    auto *spineBody = new KZTagRigidBody;
    spineBody->setName(QStringLiteral("SpineBody"));
    spine->appendTag(spineBody);
    data.rigidType = KZRigidBodyData::Physics;
    spineBody->setRigidBodyData(data, true);
    auto *joint = new KZTagJoint;
    joint->setName(QStringLiteral("Joint"));
    spine->appendTag(joint);
    KZJointData link;
    link.connectionA = hipBody;
    link.connectionB = spineBody;
    link.linearLimit[1] = 2.0f;
    link.angularLimit[4] = -30.0f;
    link.angularSpring = zvm::Vector3(1.0f, 2.0f, 3.0f);
    link.position = zvm::Vector3(0.0f, 15.0f, 0.0f);
    joint->setJointData(link, false);
    auto *ik = new KZTagConstraint;
    ik->setName(QStringLiteral("IK"));
    ik->setConstraintData({spine, 0.5f, 40, KZConstraintData::IK, 2});
    tail->appendTag(ik);

    for (quint32 frame : {0u, 30u}) {
        KZBoneKey key;
        key.name = spine->name();
        key.frameno = frame;
        key.position = zvm::Vector3(0.0f, float(frame) * 0.1f, 0.0f);
        key.rotation = zvm::Quaternion(0.5f, 0.5f, -0.5f, 0.5f);
        // Stays below 1 and is exact in binary: the largest is (15 + 30) / 64 = 0.703125. Slot 3
        // is overwritten below.
        for (int i = 0; i < 16; ++i)
            key.interpolation[i] = float(i + frame) / 64.0f;
        const quint32 nan = 0x7f800001;
        // Copies the bits as they are; a conversion from the integer would store an ordinary large
        // number instead of a NaN.
        std::memcpy(&key.interpolation[3], &nan, 4);
        skeleton->animation()->addKey(key);
    }
    skeleton->rebuildHierarchy();
    return skeleton;
}

// A morph tag of two morphs and a bone-weight tag with an SDEF vertex on the skeleton's bones.
inline void addSkin(KZMeshNode &mesh, const KZBoneContainer &skeleton)
{
    auto *morphs = new KZTagMorph;
    morphs->setName(QStringLiteral("Morph"));
    for (int i = 0; i < 2; ++i) {
        auto *morph = new KZMorph;
        morph->setName(QStringLiteral("smile%1").arg(i));
        morph->setValue(0.25f * float(i + 1));
        morph->setPanelNumber(i + 1);
        // The entry for index 4 is in both morphs, so their offsets overlap there; the other entry
        // is 0 in the first morph and 1 in the second.
        morph->setOffsets({{i, 2.0f, {0.0f, 1.0f, 0.0f}}, {4, 0.5f, {1.0f, 0.0f, 0.0f}}});
        morphs->addMorph(morph);
    }
    mesh.appendTag(morphs);
    auto *weights = new KZTagBoneWeight;
    weights->setName(QStringLiteral("Weight"));
    mesh.appendTag(weights);
    KZBone *hip = skeleton.hierarchy().at(0);
    KZBone *spine = skeleton.hierarchy().at(1);
    // The two weights of a vertex add up to 1: vertex 0 gets 1 and 0, vertex 5 gets 0.375 and
    // 0.625. The weight of 0 is still added as an entry.
    for (int v = 0; v < 6; ++v) {
        weights->addWeight({v, 1.0f - 0.125f * float(v), hip});
        weights->addWeight({v, 0.125f * float(v), spine});
    }
    // SDEF blends two bones, and vertex 4 has two equal weights of 0.5.
    weights->insertSdefVertex(4);
    weights->setSettings({1, true, 50.0f});
    // Comes last, when both tags are attached and filled.
    mesh.applyTags();
}

} // namespace kzio
