/*
 * Undo steps for the tags on a skeleton's bones: bringing a tag in, taking it out, and swapping
 * the settings of rigid-body, joint and constraint tags. Adding and deleting share one class that
 * flips the tag's deleted flag and updates the panels; the callback it registers frees a tag that
 * ended up outside the scene. The settings edits keep a before and an after value and write one of
 * them to the tag in apply. Pointers to bones and rigid bodies inside those values are swapped for
 * handles on capture and looked up again on apply.
 */
#include "undo/kzbonetagcommands.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcontainernode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzsolution.h"
#include "undo/kzhandles.h"

#include <QObject>
#include <QTreeWidget>

namespace {

using kzundo::resolve;
using kzundo::handleOf;

// Frees a tag that a bone-tag command took out of the scene, unless the container is gone or
// deleted, no longer holds the bone, the bone no longer lists the tag or the tag is back.
void releaseBoneTag(quint64 containerHandle, quint64 boneHandle, quint64 tagHandle)
{
    auto *container = resolve<KZBoneContainer>(containerHandle);
    auto *bone = resolve<KZBone>(boneHandle);
    auto *tag = resolve<KZTagBase>(tagHandle);
    // The container is tested before it is asked about the bone. A tag whose deleted flag is clear
    // is in the scene again, so it must outlive the command that once took it out.
    if (!container || container->isDeleted() || !bone || !container->containsBone(bone) || !tag
        || !tag->isDeleted())
        return;
    // Joints may still be connected to this body, so those links go before the delete below;
    // otherwise they would point at freed memory.
    if (auto *body = qobject_cast<KZTagRigidBody *>(tag))
        bone->releaseRigidBody(body);
    if (!bone->containsTag(tag))
        return;
    // The bone's list and the solution's current tag both let go of the tag before it is deleted,
    // so that neither is left naming a freed object.
    bone->removeTag(tag);
    KZSolution *solution = KZSolution::instance();
    if (solution && solution->currentTag() == tag)
        solution->setCurrentTag(nullptr);
    delete tag;
}

// The panel steps: the bone's row shows its tags again and the tag column takes its width; the
// tag (or none) becomes current and shows on the attribute panel.
void showBoneTag(KZBoneContainer *container, KZBone *bone, KZTagBase *tag)
{
    if (container && bone) {
        container->refreshBone(bone);
        container->updateTagColumnWidth();
    }
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // This part runs even when the container or bone is gone; a null tag leaves the solution with
    // no current tag.
    solution->setCurrentTag(tag);
    solution->showTagOnAttributePanel(tag);
}

} // namespace

// --- addTagBoneContainerCommand, deleteTagBoneContainerCommand ---------------------------------

kzbonetag::PresenceCommand::PresenceCommand(const QString &text, KZBoneContainer *container, KZBone *bone,
                                            KZTagBase *tag, bool adds)
    : KZPresenceCommand(text, container, adds)
    , m_container(handleOf(container))
    , m_bone(handleOf(bone))
    , m_tag(handleOf(tag))
{
    // The lambda captures copies of the handles rather than this, because it can run once the
    // command has been destroyed.
    const quint64 containerHandle = m_container;
    const quint64 boneHandle = m_bone;
    const quint64 tagHandle = m_tag;
    setRelease([containerHandle, boneHandle, tagHandle] {
        releaseBoneTag(containerHandle, boneHandle, tagHandle);
    });
}

// Undoing an add arrives with present false and adds() true: the tag is flagged deleted and
// deselected, and null goes to the panels. Undoing a delete arrives with present true and adds()
// false: the flag is cleared and the tag becomes current, but its selection is not touched here.
void kzbonetag::PresenceCommand::setPresent(bool present)
{
    auto *tag = resolve<KZTagBase>(m_tag);
    if (!tag)
        return;
    tag->setDeleted(!present);
    // Adding selects the tag; taking an added tag out deselects it.
    if (adds())
        tag->setSelected(present);
    showBoneTag(resolve<KZBoneContainer>(m_container), resolve<KZBone>(m_bone), present ? tag : nullptr);
}

addTagBoneContainerCommand::addTagBoneContainerCommand(KZBoneContainer *container, KZBone *bone, KZTagBase *tag)
    : PresenceCommand(QObject::tr("Add Tag"), container, bone, tag, true)
{
}

deleteTagBoneContainerCommand::deleteTagBoneContainerCommand(KZBoneContainer *container, KZBone *bone,
                                                             KZTagBase *tag)
    : PresenceCommand(QObject::tr("Delete Tag"), container, bone, tag, false)
{
}

// --- editTagRigidBodyCommand -------------------------------------------------------------------

editTagRigidBodyCommand::editTagRigidBodyCommand(KZContainerNode *owner, KZTagRigidBody *tag,
                                                 const KZRigidBodyData &before)
    : KZValueCommand(QObject::tr("Edit RigidBody"), tag, owner, before, tag ? tag->rigidBodyData() : before)
{
}

void editTagRigidBodyCommand::apply(const KZRigidBodyData &data)
{
    if (auto *tag = target<KZTagRigidBody>())
        tag->setRigidBodyData(data, true);
}

// --- editTagJointCommand -----------------------------------------------------------------------

editTagJointCommand::editTagJointCommand(KZContainerNode *owner, KZTagJoint *tag, const KZJointData &before)
    : KZValueCommand(QObject::tr("Edit Joint"), tag, owner, capture(before),
                     capture(tag ? tag->jointData() : before))
{
}

// Splits the settings into plain data and two handles. The pointers in the copy are nulled so that
// the record holds no address that could outlive its rigid body.
editTagJointCommand::Record editTagJointCommand::capture(const KZJointData &data)
{
    Record record;
    record.data = data;
    record.data.connectionA = nullptr;
    record.data.connectionB = nullptr;
    record.connectionA = handleOf(data.connectionA);
    record.connectionB = handleOf(data.connectionB);
    return record;
}

void editTagJointCommand::apply(const kzbonetagrecords::Joint &record)
{
    auto *tag = target<KZTagJoint>();
    if (!tag)
        return;
    KZJointData data = record.data;
    // A rigid body freed since the capture resolves to null, so the joint gets an empty connection
    // on that side.
    data.connectionA = resolve<KZTagRigidBody>(record.connectionA);
    data.connectionB = resolve<KZTagRigidBody>(record.connectionB);
    tag->setJointData(data, true);
}

// --- editTagConstraintCommand ------------------------------------------------------------------

editTagConstraintCommand::editTagConstraintCommand(KZContainerNode *owner, KZTagConstraint *tag,
                                                   const KZConstraintData &before)
    : KZValueCommand(QObject::tr("Edit Constraint"), tag, owner, capture(before),
                     capture(tag ? tag->constraintData() : before))
{
}

editTagConstraintCommand::Record editTagConstraintCommand::capture(const KZConstraintData &data)
{
    Record record;
    record.data = data;
    record.data.targetBone = nullptr;
    record.target = handleOf(data.targetBone);
    return record;
}

void editTagConstraintCommand::apply(const kzbonetagrecords::Constraint &record)
{
    auto *tag = target<KZTagConstraint>();
    if (!tag)
        return;
    // The link is filled in on a copy; the stored record keeps its null pointer and is resolved
    // afresh at the next step.
    KZConstraintData data = record.data;
    data.targetBone = resolve<KZBone>(record.target);
    tag->setConstraintData(data);
}
