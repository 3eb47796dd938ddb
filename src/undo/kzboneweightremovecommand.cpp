/*
 * Deletes chosen entries from a bone weight tag and can put them back. The constructor copies the
 * entries while the tag still holds them, redo removes them by position, and undo inserts the
 * copies again. Mesh, tag and bones are kept as handles and resolved at each use, so a step whose
 * mesh or tag is gone changes nothing.
 */
#include "undo/kzboneweightremovecommand.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "undo/kzhandles.h"

#include <QObject>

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
        // Keeps the positions strictly rising and in range: with 5 entries, {1, 1, 4, 3, 7} leaves
        // 1 and 4. A null tag counts 0 entries, so the loop skips every position before it would
        // read the tag.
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
    // The held positions refer to the full list, so they fit a tag that is short by exactly the
    // removed entries and no other.
    if (!mesh || !tag || m_removed.isEmpty() || tag->entryCount() != m_countBefore - m_removed.size())
        return;
    QVector<QPair<int, KZBoneWeightEntry>> entries;
    entries.reserve(m_removed.size());
    for (const Held &held : qAsConst(m_removed)) {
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
