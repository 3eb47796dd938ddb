/*
 * Bulk edits of a mesh's bone weights, each held as one undo command with a compact record per
 * entry. The removal remembers list positions and relies on the list length to tell that the list
 * is still the one it recorded. The write command first reduces its input to one record per
 * (vertex, bone) pair, noting whether the pair was already stored and with what weight; redo and
 * undo then replay those records. Steps that get past their checks finish by marking the mesh's
 * weights as pending and its geometry as dirty.
 */
#include "undo/kzboneweightbulkcommands.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "undo/kzhandles.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <QObject>
#include <QPair>

using kzundo::handleOf;
using kzundo::resolve;

removeBoneWeightEntriesCommand::removeBoneWeightEntriesCommand(KZMeshNode *mesh, KZTagBoneWeight *tag,
                                                               const QVector<int> &positions)
    : m_mesh(handleOf(mesh))
    , m_tag(handleOf(tag))
    , m_countBefore(tag ? tag->entryCount() : 0)
{
    setText(QObject::tr("Delete BoneWeight"));
    setTargetNode(mesh);
    m_removed.reserve(positions.size());
    int previous = -1;
    for (int position : positions) {
        // Keeps the positions strictly ascending and inside the list: with 8 entries, {2, 2, 5, 9}
        // is held as 2 and 5. With a null tag the count is 0, so no position passes and the tag is
        // not dereferenced below.
        if (position <= previous || position >= m_countBefore)
            continue;
        const KZBoneWeightEntry &entry = tag->entryAt(position);
        m_removed.append({position, entry.index, entry.weight, handleOf(entry.bone)});
        previous = position;
    }
}

removeBoneWeightEntriesCommand::~removeBoneWeightEntriesCommand() = default;

void removeBoneWeightEntriesCommand::redo()
{
    countRedo();
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    // Positions only mean something in a list of the recorded length; with another length they
    // could name other entries, so nothing is removed.
    if (!mesh || !tag || m_removed.isEmpty() || tag->entryCount() != m_countBefore)
        return;
    QVector<int> positions;
    positions.reserve(m_removed.size());
    for (const Held &held : qAsConst(m_removed))
        positions.append(held.position);
    tag->removeEntriesAt(positions);
    mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void removeBoneWeightEntriesCommand::undo()
{
    countUndo();
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    // Undo expects the shortened list: 8 entries before and 2 removed means exactly 6 now.
    if (!mesh || !tag || m_removed.isEmpty() || tag->entryCount() != m_countBefore - m_removed.size())
        return;
    QVector<QPair<int, KZBoneWeightEntry>> entries;
    entries.reserve(m_removed.size());
    for (const Held &held : qAsConst(m_removed)) {
        // A held handle of 0 stands for an entry that had no bone. Such an entry is put back,
        // while a nonzero handle that resolves to null marks a freed bone.
        KZBoneWeightEntry entry{held.index, held.weight, resolve<KZBone>(held.bone)};
        // An entry whose bone has been freed since stays out (the purge dropped its like).
        if (held.bone && !entry.bone)
            continue;
        entries.append({held.position, entry});
    }
    tag->insertEntriesAt(entries);
    mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// --- writeBoneWeightsCommand -------------------------------------------------------------------

namespace {

// Bones by handle, each resolved once per step.
class KZBulkBoneCache
{
public:
    KZBone *bone(quint64 handle)
    {
        // Null results are stored too, so a freed bone is also looked up just once however many
        // pairs name it. The cache lives for a single step, because a bone may be freed between
        // steps.
        auto it = m_bones.constFind(handle);
        if (it != m_bones.constEnd())
            return it.value();
        KZBone *bone = resolve<KZBone>(handle);
        m_bones.insert(handle, bone);
        return bone;
    }

private:
    QHash<quint64, KZBone *> m_bones;
};

} // namespace

writeBoneWeightsCommand::writeBoneWeightsCommand(KZMeshNode *mesh, KZTagBoneWeight *tag,
                                                 const QVector<KZBoneWeightEntry> &writes)
    : m_mesh(handleOf(mesh))
    , m_tag(handleOf(tag))
{
    setText(QObject::tr("Edit BoneWeight"));
    setTargetNode(mesh);
    if (!mesh || !tag)
        return;
    // The lookups further down go through the tag's index, so it is brought up to date with the
    // list first.
    tag->rebuildIndex();
    // Writes grouped by pair with a stable sort: each pair is kept at its first write, with the
    // weight of its last.
    const int vertexCount = mesh->vertexCount();
    // Holds indices into writes rather than copies of the entries. Writes with a vertex outside
    // the mesh or without a bone are dropped here, so later steps need not test for a negative
    // index.
    QVector<int> order;
    order.reserve(writes.size());
    for (int i = 0; i < writes.size(); ++i) {
        const KZBoneWeightEntry &w = writes.at(i);
        if (w.index >= 0 && w.index < vertexCount && w.bone)
            order.append(i);
    }
    // std::less gives a total order even for pointers to unrelated objects, which the plain <
    // operator does not guarantee.
    const auto pairLess = [&writes](int a, int b) {
        const KZBoneWeightEntry &x = writes.at(a);
        const KZBoneWeightEntry &y = writes.at(b);
        return x.index != y.index ? x.index < y.index : std::less<const KZBone *>()(x.bone, y.bone);
    };
    std::stable_sort(order.begin(), order.end(), pairLess);
    // Indexed by write: the first write of a pair gets the index of its last one, and the rest
    // stay at -1. For writes 0 (vertex 3, bone A, 0.2), 1 (vertex 1, bone A, 0.5) and 2 (vertex 3,
    // bone A, 0.7), order is {1, 0, 2} and lastOf is {2, 1, -1}. The pairs become vertex 3 with
    // 0.7, then vertex 1 with 0.5.
    QVector<int> lastOf(writes.size(), -1);
    for (int g = 0; g < order.size();) {
        int end = g + 1;
        while (end < order.size() && !pairLess(order.at(g), order.at(end)))
            ++end;
        lastOf[order.at(g)] = order.at(end - 1);
        g = end;
    }
    m_pairs.reserve(order.size());
    for (int i = 0; i < writes.size(); ++i) {
        if (lastOf.at(i) < 0)
            continue;
        const KZBoneWeightEntry &write = writes.at(i);
        Pair pair;
        pair.index = write.index;
        pair.newWeight = writes.at(lastOf.at(i)).weight;
        pair.bone = handleOf(write.bone);
        // The stored weight is read now, before the first redo changes it; undo has no other
        // source for it.
        if (const KZBoneWeightEntry *stored = tag->weight(write)) {
            pair.existed = true;
            pair.oldWeight = stored->weight;
        }
        m_pairs.append(pair);
    }
}

writeBoneWeightsCommand::~writeBoneWeightsCommand() = default;

void writeBoneWeightsCommand::redo()
{
    countRedo();
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    if (!mesh || !tag || m_pairs.isEmpty())
        return;
    tag->rebuildIndex();
    KZBulkBoneCache bones;
    for (const Pair &pair : qAsConst(m_pairs)) {
        KZBone *bone = bones.bone(pair.bone);
        if (!bone || pair.index >= mesh->vertexCount())
            continue;
        const KZBoneWeightEntry key{pair.index, pair.newWeight, bone};
        // A pair that existed at construction but has no entry now is left alone; only pairs
        // recorded as new are appended.
        if (KZBoneWeightEntry *stored = tag->weight(key))
            stored->weight = pair.newWeight;
        else if (!pair.existed)
            tag->addWeight(key);
    }
    mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void writeBoneWeightsCommand::undo()
{
    countUndo();
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    if (!mesh || !tag || m_pairs.isEmpty())
        return;
    tag->rebuildIndex();
    KZBulkBoneCache bones;
    // Newest additions first, so that each is the last entry of the list when it goes.
    for (int i = m_pairs.size() - 1; i >= 0; --i) {
        const Pair &pair = m_pairs.at(i);
        KZBone *bone = bones.bone(pair.bone);
        if (!bone || pair.index >= mesh->vertexCount())
            continue;
        const KZBoneWeightEntry key{pair.index, pair.oldWeight, bone};
        // The existed flag decides between the two ways back: a pair that redo appended is
        // removed, and an edited one gets its old weight if it is still stored.
        if (!pair.existed) {
            tag->removeWeight(key);
        } else if (KZBoneWeightEntry *stored = tag->weight(key)) {
            stored->weight = pair.oldWeight;
        }
    }
    mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}
