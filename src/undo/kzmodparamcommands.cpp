/*
 * Edits a lattice modifier's parameters and adds or removes an anchor's bone, as undoable value
 * commands. The constructors capture or prepare state once; apply then serves both directions. The
 * lattice command relies on its constructor and apply walking meshes and vertices in the same
 * order, because the saved positions carry no index.
 */
#include "undo/kzmodparamcommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodanchornode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "undo/kzhandles.h"

#include <QObject>

using kzundo::resolve;

namespace {

void markSourceDirty(KZModifierNode *node)
{
    if (KZMeshNode *source = node ? node->sourceMesh() : nullptr)
        source->setDirty(KZMeshNode::DirtyAll);
}

} // namespace

editModFFDCommand::editModFFDCommand(KZModFFDNode *node, const KZFFDParams &param)
    : KZValueCommand(QObject::tr("Edit FFDNode"), node, node ? node->param() : KZFFDParams(), param)
{
    if (!node)
        return;
    // Positions of all attached meshes go into one flat list: with two meshes of 8 vertices, the
    // second starts at entry 8.
    for (int i = 0; i < node->attachedMeshCount(); ++i) {
        const KZMeshNode *mesh = node->attachedMesh(i);
        for (int v = 0; mesh && v < mesh->vertexCount(); ++v)
            if (const KZVertex *vertex = mesh->vertexAt(v))
                m_lattice.append(vertex->position);
    }
}

void editModFFDCommand::apply(const KZFFDParams &param)
{
    auto *node = target<KZModFFDNode>();
    if (!node)
        return;
    node->setParam(param);
    // Undo also puts back the lattice as it stood at construction.
    int next = 0;
    // Has to follow setParam, which puts the lattice back on its grid. The index runs on across
    // meshes and steps only for existing vertices, as the constructor did.
    for (int i = 0; isUndoing() && i < node->attachedMeshCount(); ++i) {
        KZMeshNode *mesh = node->attachedMesh(i);
        for (int v = 0; mesh && v < mesh->vertexCount() && next < m_lattice.size(); ++v)
            if (KZVertex *vertex = mesh->vertexAt(v))
                vertex->position = m_lattice.at(next++);
        if (mesh)
            mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
    markSourceDirty(node);
    showOnAttributePanel(node);
}

modAnchorAddBoneCommand::modAnchorAddBoneCommand(KZModAnchorNode *anchor, KZBoneContainer *container, KZBone *bone,
                                                 bool add)
    : KZValueCommand(QObject::tr("Edit Anchor"), anchor, container, !add, add)
    , m_bone(kzundo::handleOf(bone))
{
    if (!anchor || !bone || !add)
        return;
    // At most one box is reset, once at construction, before apply adds the bone.
    for (int i = 0; i < anchor->attachedMeshCount(); ++i) {
        if (anchor->attachedMesh(i)->anchorBone() == bone) {
            anchor->resetAnchorMesh(anchor->attachedMesh(i));
            break;
        }
    }
}

void modAnchorAddBoneCommand::apply(const bool &added)
{
    auto *anchor = target<KZModAnchorNode>();
    auto *bone = resolve<KZBone>(m_bone);
    if (!anchor || !bone)
        return;
    if (added)
        anchor->addBone(bone, true);
    else
        anchor->removeBone(bone, true);
}
