#pragma once

// Meshes and chains for the modifier kinds' tests. Header-only; one copy per test executable.

#include "kzscenefixture.h"

#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kznodetree.h"

#include <initializer_list>
#include <vector>

namespace kzmod {

inline int addFace(KZMeshNode *mesh, std::initializer_list<qint32> corners)
{
    const std::vector<qint32> list(corners);
    return mesh->appendFace(int(list.size()), list.data());
}

// Brings a mesh and every result of its chain up to date, as a frame would.
inline void settle(KZMeshNode *mesh)
{
    mesh->update(mesh->dirty());
    mesh->flushPendingChange();
    for (const KZModifierStackEntry &entry : mesh->modifierStack()) {
        if (KZMeshNode *result = entry.modifier ? entry.modifier->outputMesh() : nullptr) {
            result->update(result->dirty());
            result->flushPendingChange();
        }
    }
}

// A position-only refresh of the chain (the input moved), then the results' updates.
inline bool refreshPositions(KZMeshNode *mesh)
{
    mesh->update(mesh->dirty());
    const bool rebuilt = mesh->rebuildDependents();
    settle(mesh);
    return rebuilt;
}

// Puts the modifiers under the mesh in order, links the chain and runs a full update.
inline void chain(kzscene::Document &doc, KZMeshNode *mesh, std::initializer_list<KZModifierNode *> modifiers)
{
    for (KZModifierNode *m : modifiers)
        doc.project()->insertModifier(mesh->item(), m, true);
    doc.solution()->beginMacro(QStringLiteral("Check"));
    rebuildChangedModifierStacks();
    doc.solution()->endMacro();
    mesh->setDirty(KZMeshNode::DirtyAll);
    settle(mesh);
}

// The half of a cube of side 2 on the +X side: x in [0, 1], open at x = 0 (8 vertices, 5 quads
// facing outwards).
inline void makeHalfCube(KZMeshNode *mesh)
{
    for (float x : {0.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
                mesh->appendVertex(zvm::Vector3(x, y, z));
    // index = 4 * (x > 0) + 2 * (y > 0) + (z > 0)
    addFace(mesh, {4, 6, 7, 5});  // +X
    addFace(mesh, {0, 4, 5, 1});  // -Y
    addFace(mesh, {2, 3, 7, 6});  // +Y
    addFace(mesh, {0, 2, 6, 4});  // -Z
    addFace(mesh, {1, 5, 7, 3});  // +Z
}

// A closed cube of side 2 around the origin (8 vertices, 6 quads).
inline void makeCube(KZMeshNode *mesh)
{
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
                mesh->appendVertex(zvm::Vector3(x, y, z));
    addFace(mesh, {4, 6, 7, 5});
    addFace(mesh, {0, 1, 3, 2});
    addFace(mesh, {0, 4, 5, 1});
    addFace(mesh, {2, 3, 7, 6});
    addFace(mesh, {0, 2, 6, 4});
    addFace(mesh, {1, 5, 7, 3});
}

// One quad in the z = 0 plane whose front side faces +z from the renderer's point of view
// (corners run clockwise seen from there).
inline void makeQuad(KZMeshNode *mesh)
{
    mesh->appendVertex(zvm::Vector3(0, 0, 0));
    mesh->appendVertex(zvm::Vector3(0, 1, 0));
    mesh->appendVertex(zvm::Vector3(1, 1, 0));
    mesh->appendVertex(zvm::Vector3(1, 0, 0));
    addFace(mesh, {0, 1, 2, 3});
}

// A bone at rest with the given head, lying along -z over 100 * length.
inline KZBone *addBone(KZBoneContainer *container, const QString &name, const zvm::Vector3 &head,
                       float length = 1.0f, KZBone *parent = nullptr)
{
    KZBone *bone = container->createBone();
    bone->setName(name);
    bone->translation = head;
    bone->lengthScale = length;
    bone->setCtrlParent(parent);
    container->addBone(bone);
    bone->updateShape();
    return bone;
}

inline KZTagBoneWeight *addWeights(KZMeshNode *mesh)
{
    auto *tag = new KZTagBoneWeight;
    mesh->appendTag(tag);
    return tag;
}

// The entries of a tag as (vertex, bone) -> weight.
inline QHash<QPair<qint32, const KZBone *>, float> weightsOf(const KZTagBoneWeight *tag)
{
    QHash<QPair<qint32, const KZBone *>, float> map;
    for (int i = 0; i < tag->entryCount(); ++i)
        map.insert(qMakePair(tag->entryAt(i).index, static_cast<const KZBone *>(tag->entryAt(i).bone)),
                   tag->entryAt(i).weight);
    return map;
}

} // namespace kzmod
