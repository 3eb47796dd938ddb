/*
 * Undo commands for a mesh's skin: adding, deleting or changing the weight of one (vertex, bone)
 * pair, setting or clearing SDEF flags, and swapping the tag's settings. Each command records the
 * earlier state when it is built, so it has to be constructed before the change, except for the
 * settings edit, whose caller has already changed the tag. Bones pass through hold and release,
 * which turn pointers into handles and back. Redo and undo look up their objects, change the tag
 * and then notify the mesh, which both the skinning and the tag's records depend on.
 */
#include "undo/kzboneweightcommands.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "scene/kznoderegistry.h"
#include "undo/kzhandles.h"

#include <QDebug>
#include <QObject>

namespace {

using kzundo::resolve;
using kzundo::handleOf;

KZHeldWeightEntry hold(const KZBoneWeightEntry &entry)
{
    return {entry.index, entry.weight, handleOf(entry.bone)};
}

// The entry with its bone resolved; false when the bone was set and no longer exists.
bool release(const KZHeldWeightEntry &held, KZBoneWeightEntry &entry)
{
    // Index and weight are filled in even when the result is false, so callers must check the
    // result before using the entry. A handle of 0 means that there was no bone to begin with, and
    // counts as success.
    entry.index = held.index;
    entry.weight = held.weight;
    entry.bone = resolve<KZBone>(held.bone);
    return !held.bone || entry.bone;
}

// Valid vertices run from 0 to vertexCount() - 1; a null mesh has none.
bool inRange(const KZMeshNode *mesh, qint32 v)
{
    return mesh && v >= 0 && v < mesh->vertexCount();
}

// Needs a non-null mesh; the callers check that first.
void notifyWeightsChanged(KZMeshNode *mesh)
{
    mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// A pair can have more than one entry, so all that the tag reports are copied, in its order. An
// empty result means that the pair had none, or that there is no tag.
QVector<KZHeldWeightEntry> holdPair(const KZTagBoneWeight *tag, const KZBoneWeightEntry &entry)
{
    QVector<KZHeldWeightEntry> held;
    if (!tag)
        return held;
    for (const KZBoneWeightEntry &e : tag->entriesOf(entry.index, entry.bone))
        held.append(hold(e));
    return held;
}

// Puts the pair back as it was: every entry of the pair goes, the held ones come back in order.
void restorePair(KZTagBoneWeight *tag, const KZHeldWeightEntry &pair, const QVector<KZHeldWeightEntry> &held)
{
    // If the pair's own bone is gone there is no key to remove by, and the tag is left as it is.
    KZBoneWeightEntry key;
    if (!release(pair, key))
        return;
    // Removing first keeps the held entries from doubling up with those now stored. If the pair
    // had 0.2 and an add brought 0.5, both go and 0.2 alone returns. The entry's former place in
    // the list is not restored.
    tag->removeWeight(key);
    tag->rebuildIndex();
    for (const KZHeldWeightEntry &h : held) {
        KZBoneWeightEntry entry;
        if (release(h, entry))
            tag->addWeight(entry);
    }
}

} // namespace

// --- addBoneWeightCommand, deleteBoneWeightCommand ---------------------------------------------

kzboneweight::PairCommand::PairCommand(const QString &text, KZMeshNode *mesh, KZTagBoneWeight *tag,
                                       const KZBoneWeightEntry &entry, bool adds)
    : m_mesh(handleOf(mesh))
    , m_tag(handleOf(tag))
    , m_entry(hold(entry))
    , m_before(holdPair(tag, entry))
    , m_adds(adds)
{
    setText(text);
    setTargetNode(mesh);
}

void kzboneweight::PairCommand::redo()
{
    // The count comes ahead of the checks, so a step that finds nothing to change is still
    // counted.
    countRedo();
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    KZBoneWeightEntry entry;
    // The call to release comes last because it also fills in the entry used below.
    if (!mesh || !tag || !inRange(mesh, m_entry.index) || !release(m_entry, entry))
        return;
    if (m_adds)
        tag->addWeight(entry);
    else
        tag->removeWeight(entry);
    notifyWeightsChanged(mesh);
}

void kzboneweight::PairCommand::undo()
{
    countUndo();
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    if (!mesh || !tag || !inRange(mesh, m_entry.index))
        return;
    // For a pair that had no entry at construction m_before is empty, so this only removes. The
    // same call serves both the add and the delete, whatever m_adds says.
    restorePair(tag, m_entry, m_before);
    notifyWeightsChanged(mesh);
}

addBoneWeightCommand::addBoneWeightCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const KZBoneWeightEntry &entry)
    : PairCommand(QObject::tr("Add BoneWeight"), mesh, tag, entry, true)
{
}

deleteBoneWeightCommand::deleteBoneWeightCommand(KZMeshNode *mesh, KZTagBoneWeight *tag,
                                                 const KZBoneWeightEntry &entry)
    : PairCommand(QObject::tr("Delete BoneWeight"), mesh, tag, entry, false)
{
}

// --- editBoneWeightCommand ---------------------------------------------------------------------

editBoneWeightCommand::editBoneWeightCommand(KZMeshNode *mesh, KZTagBoneWeight *tag,
                                             const KZBoneWeightEntry &entry, float weight)
    : KZValueCommand(QObject::tr("Edit BoneWeight"), mesh, entry.weight, weight)
    , m_tag(handleOf(tag))
    , m_entry(hold(entry))
{
}

void editBoneWeightCommand::apply(const float &weight)
{
    // Only the redo direction logs a missing entry; an undo that finds none stays silent.
    const bool report = !isUndoing();
    auto *mesh = target<KZMeshNode>();
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    KZBoneWeightEntry key;
    if (!mesh || !tag || !release(m_entry, key))
        return;
    // The index is refreshed before the lookup, since other steps may have changed the list since
    // this command last ran.
    tag->rebuildIndex();
    // A vertex outside the mesh is treated like a pair without an entry, so both end in the same
    // early return.
    KZBoneWeightEntry *stored = inRange(mesh, key.index) ? tag->weight(key) : nullptr;
    if (!stored) {
        if (report)
            qDebug() << "invalid bone weight.";
        return;
    }
    // The pointer leads into the tag's own storage, so this assignment is the whole edit and no
    // entry is added or moved.
    stored->weight = weight;
    notifyWeightsChanged(mesh);
}

// --- setSdefFlagCommand / removeSdefFlagCommand ------------------------------------------------

setSdefFlagCommand::setSdefFlagCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const QVector<qint32> &vertices)
    : setSdefFlagCommand(mesh, tag, vertices, true)
{
}

// Both flag commands are built here; set chooses the direction of redo, while undo depends only on
// the recorded membership.
setSdefFlagCommand::setSdefFlagCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const QVector<qint32> &vertices,
                                       bool set)
    : m_mesh(handleOf(mesh))
    , m_tag(handleOf(tag))
    , m_set(set)
{
    setText(set ? QObject::tr("Set Sdef Flag") : QObject::tr("Remove Sdef Flag"));
    setTargetNode(mesh);
    for (qint32 v : vertices) {
        if (!inRange(mesh, v))
            continue;
        // The two lists grow together, so that index i means the same vertex in both. On a mesh of
        // 10 vertices where 5 is already flagged, {2, 5, 99} is held as {2, 5} with {false, true}:
        // setting flags both, and undo clears 2 but leaves 5 flagged.
        m_vertices.append(v);
        m_wasSet.append(tag && tag->isSdefVertex(v));
    }
}

setSdefFlagCommand::~setSdefFlagCommand() = default;

void setSdefFlagCommand::redo()
{
    countRedo();
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    if (!mesh || !tag)
        return;
    for (qint32 v : qAsConst(m_vertices)) {
        if (m_set)
            tag->insertSdefVertex(v);
        else
            tag->removeSdefVertex(v);
    }
    notifyWeightsChanged(mesh);
}

void setSdefFlagCommand::undo()
{
    countUndo();
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    if (!mesh || !tag)
        return;
    // A vertex listed twice was recorded twice with the same earlier state, so the repeat does no
    // harm.
    for (int i = 0; i < m_vertices.size(); ++i) {
        if (m_wasSet.at(i))
            tag->insertSdefVertex(m_vertices.at(i));
        else
            tag->removeSdefVertex(m_vertices.at(i));
    }
    notifyWeightsChanged(mesh);
}

removeSdefFlagCommand::removeSdefFlagCommand(KZMeshNode *mesh, KZTagBoneWeight *tag,
                                             const QVector<qint32> &vertices)
    : setSdefFlagCommand(mesh, tag, vertices, false)
{
}

// --- editTagBoneWeightCommand ------------------------------------------------------------------

editTagBoneWeightCommand::editTagBoneWeightCommand(KZMeshNode *mesh, KZTagBoneWeight *tag,
                                                   const KZBoneWeightSettings &before)
    : m_mesh(handleOf(mesh))
    , m_tag(handleOf(tag))
    , m_before(before)
    , m_after(tag ? tag->settings() : before)
{
    setText(QObject::tr("Edit BoneWeight"));
    setTargetNode(mesh);
}

editTagBoneWeightCommand::~editTagBoneWeightCommand() = default;

void editTagBoneWeightCommand::apply(const KZBoneWeightSettings &settings)
{
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *tag = resolve<KZTagBoneWeight>(m_tag);
    if (!tag)
        return;
    // The settings belong to the tag, so they are written even when the mesh is gone; the mesh is
    // needed only for the notification.
    tag->setSettings(settings);
    if (mesh)
        notifyWeightsChanged(mesh);
}

// The first redo writes back the settings that the tag already had at construction; later ones
// bring them back after an undo.
void editTagBoneWeightCommand::redo()
{
    countRedo();
    apply(m_after);
}

void editTagBoneWeightCommand::undo()
{
    countUndo();
    apply(m_before);
}
