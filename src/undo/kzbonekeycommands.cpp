/*
 * Puts bone key edits on the undo stack as before and after slots, where a slot is a key plus
 * whether the store holds it. Adding and removing share one slot command and differ only in the
 * slot they aim for. Two further commands change no key themselves: one rebinds the store's bones,
 * the other sets the store to the project's frame. Each step looks the store up again from the
 * container's handle and does nothing without one.
 */
#include "undo/kzbonekeycommands.h"

#include "rig/kzbonecontainer.h"
#include "scene/kzproject.h"
#include "undo/kzhandles.h"

namespace {

using kzundo::handleOf;
using kzundo::resolve;

KZBoneAnimation *storeOf(quint64 container)
{
    auto *skeleton = resolve<KZBoneContainer>(container);
    return skeleton ? skeleton->animation() : nullptr;
}

} // namespace

namespace {

// The slot of the key's bone and frame as the skeleton's store holds it now.
KZBoneKeySlot boneKeySlotOf(const KZBoneContainer *container, const KZBoneKey &key)
{
    KZBoneAnimation *store = container ? container->animation() : nullptr;
    // An absent slot still carries the key, because apply passes it to removeKey.
    if (!store || !store->hasKey(key))
        return {false, key};
    return {true, store->key(key)};
}

} // namespace

// The before slot is read here, so construct the command before the key changes. Adding over an
// existing key records {true, old key}, and undoing then puts the old key back instead of removing
// it.
kzbonekey::SlotCommand::SlotCommand(const QString &text, KZBoneContainer *container, const KZBoneKey &key,
                                    bool sets)
    : KZValueCommand(text, container, boneKeySlotOf(container, key), KZBoneKeySlot{sets, key})
{
}

void kzbonekey::SlotCommand::apply(const KZBoneKeySlot &slot)
{
    KZBoneAnimation *store = storeOf(targetHandle());
    if (!store)
        return;
    if (!slot.present)
        store->removeKey(slot.key);
    else if (store->hasKey(slot.key))
        store->replaceKey(slot.key);
    else
        store->addKey(slot.key);
}

addBoneKeyCommand::addBoneKeyCommand(KZBoneContainer *container, const KZBoneKey &key)
    : SlotCommand(QObject::tr("Edit BoneKey"), container, key, true)
{
}

removeBoneKeyCommand::removeBoneKeyCommand(KZBoneContainer *container, const KZBoneKey &key)
    : SlotCommand(QObject::tr("Remove BoneKey"), container, key, false)
{
}

animationBuildBoneCommand::animationBuildBoneCommand(KZBoneContainer *container)
    : m_container(handleOf(container))
{
    setText(QObject::tr("animationBuildBoneCommand"));
    setTargetNode(container);
}

void animationBuildBoneCommand::redo()
{
    countRedo();
    if (KZBoneAnimation *store = storeOf(m_container))
        store->bindBones();
}

void animationBuildBoneCommand::undo()
{
    countUndo();
    if (KZBoneAnimation *store = storeOf(m_container))
        store->bindBones();
}

animationFrameMoveCommand::animationFrameMoveCommand(KZBoneContainer *container, bool opening)
    : m_container(handleOf(container))
    , m_opening(opening)
{
    setText(QObject::tr("animationFrameMoveCommand"));
    setTargetNode(container);
}

void animationFrameMoveCommand::pose() const
{
    KZBoneAnimation *store = storeOf(m_container);
    const KZProject *project = KZProject::instance();
    // Clamped before the cast: frame -1 becomes 0 instead of wrapping to 4294967295.
    if (store && project)
        store->setFrame(quint32(qMax(0, project->animationFrame())));
}

// With an opening and a closing command around other edits, the closing one poses on redo and the
// opening one on undo, so the pose follows the edits in both directions.
void animationFrameMoveCommand::redo()
{
    countRedo();
    if (!m_opening)
        pose();
}

void animationFrameMoveCommand::undo()
{
    countUndo();
    if (m_opening)
        pose();
}
