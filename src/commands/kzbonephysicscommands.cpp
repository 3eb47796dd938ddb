// The bone commands that generate physics tags: rigid bodies with joints, and side joints.

#include "commands/kzbonecommand.h"

#include "app/kzkeyboard.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimpledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Index into the dialog's Sphere, Box, Capsule list and at the same time the value given to
// setShapeType, so the combo box entries must keep the order of KZRigidBodyData's shapes. Both
// remembered settings are shared by all instances and change only on an accepted dialog or a
// reset.
int s_rigidBodyShape = 0;
bool s_rigidBodyWithJoint = true;

QString bonePhysText(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

// The first live rigid body among a bone's tags, in tag order.
KZTagRigidBody *bonePhysFirstBody(const KZBone *bone)
{
    if (!bone)
        return nullptr;
    for (KZTagBase *tag : bone->tags()) {
        // Deleted tags can still be in the list, so each candidate is checked.
        auto *body = qobject_cast<KZTagRigidBody *>(tag);
        if (body && !body->isDeleted())
            return body;
    }
    return nullptr;
}

// One bone of a "Make RigidBody" run with what it got.
struct BonePhysRecord
{
    KZBone *bone = nullptr;
    int parent = -1;  // the record of the bone's parent, when the parent is among the bones
    KZTagRigidBody *body = nullptr;
    KZTagJoint *joint = nullptr;
};

} // namespace

// --- Make RigidBody ----------------------------------------------------------------------------------

BoneComMakeRigidBody::BoneComMakeRigidBody(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComMakeRigidBody", "Make RigidBody");
}

int BoneComMakeRigidBody::rememberedShape()
{
    return s_rigidBodyShape;
}

bool BoneComMakeRigidBody::rememberedWithJoint()
{
    return s_rigidBodyWithJoint;
}

void BoneComMakeRigidBody::resetRemembered()
{
    s_rigidBodyShape = 0;
    s_rigidBodyWithJoint = true;
}

// Works in separate passes over the bones: bodies first, then joints, then the joints'
// connections. A joint connects to the body of the parent bone; with all bodies made beforehand,
// the order of the bones in the list does not matter.
void BoneComMakeRigidBody::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    // Evaluated once before the dialog and again after it, since the bones may change in between.
    const auto eligible = [container] {
        QList<KZBone *> bones;
        for (KZBone *bone : liveBones(container, true)) {
            if (bone->viewType() != KZBone::ViewPoint)
                bones.append(bone);
        }
        return bones;
    };
    if (eligible().isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }

    KZSolutionHost *host = solution->host();
    kzsimpledialog dialog(host ? host->hostWidget() : nullptr);
    dialog.setWindowTitle(text());
    auto *shape = new QComboBox;
    shape->setObjectName(QStringLiteral("ShapeType"));
    shape->addItem(bonePhysText("BoneComMakeRigidBody", "Sphere"));
    shape->addItem(bonePhysText("BoneComMakeRigidBody", "Box"));
    shape->addItem(bonePhysText("BoneComMakeRigidBody", "Capsule"));
    shape->setCurrentIndex(qBound(0, s_rigidBodyShape, 2));
    auto *withJoint = new QCheckBox;
    withJoint->setObjectName(QStringLiteral("WithJoint"));
    withJoint->setChecked(s_rigidBodyWithJoint);
    dialog.addWidget(new QLabel(bonePhysText("BoneComMakeRigidBody", "Shape Type")), 0, 0);
    dialog.addWidget(shape, 0, 1);
    dialog.addWidget(new QLabel(bonePhysText("BoneComMakeRigidBody", "With Joint")), 1, 0);
    dialog.addWidget(withJoint, 1, 1);
    KZDialogService *dialogs = KZDialogService::instance();
    if ((dialogs ? dialogs->exec(dialog) : dialog.exec()) != QDialog::Accepted)
        return;
    // currentIndex() is -1 when nothing is chosen; the bound turns that into 0, Sphere. A
    // cancelled dialog does not get this far, so the remembered values stay.
    s_rigidBodyShape = qBound(0, shape->currentIndex(), 2);
    s_rigidBodyWithJoint = withJoint->isChecked();
    // The dialog may have outlived the skeleton or its bones.
    if (container != targetContainer())
        return;
    // The lambda uses the captured container, so it may run only after the comparison above has
    // shown that this container is still the target.
    const QList<KZBone *> bones = eligible();
    if (bones.isEmpty())
        return;

    QList<BonePhysRecord> records;
    for (KZBone *bone : bones)
        records.append({bone, -1, nullptr, nullptr});
    // Needs the complete list, because parents are stored as indices into it. With bone A at 0 and
    // its child B at 1, B's record gets parent 0, while A keeps -1 unless its own parent is
    // listed.
    for (BonePhysRecord &record : records) {
        const QObject *parent = record.bone->ctrlParent();
        for (int i = 0; i < records.size(); ++i) {
            if (parent && records.at(i).bone == parent)
                record.parent = i;
        }
    }

    KZUndoMacro macro(solution, text());
    for (BonePhysRecord &record : records) {
        KZBone *bone = record.bone;
        auto *body = new KZTagRigidBody;
        body->setName(bone->name());
        bone->addTag(body);
        const float length = (bone->restHead() - bone->restTail()).length();
        body->setShapeType(s_rigidBodyShape);
        // Puts the body halfway between head and tail, as a bone runs along its local -Z: a length
        // of 20 gives (0, 0, -10).
        body->setPosition(Vector3(0.0f, 0.0f, -0.5f * length));
        // For a length of 20 the sphere gets x 20, the box 10 by 20 by 10, and the capsule x 15
        // and y 40. The default branch is the capsule, since the shape was bound to 0..2.
        switch (s_rigidBodyShape) {
        case KZRigidBodyData::Sphere:
            body->setSizeX(length);
            break;
        case KZRigidBodyData::Box:
            body->setSize(0.5f * length, length, 0.5f * length);
            break;
        default:
            body->setSizeX(0.75f * length);
            body->setSizeY(2.0f * length);
            break;
        }
        solution->pushCommand(new addTagBoneContainerCommand(container, bone, body));
        record.body = body;
        bone->updateShape();
        body->setRigidBodyData(body->rigidBodyData(), true);
    }
    if (s_rigidBodyWithJoint) {
        for (BonePhysRecord &record : records) {
            auto *joint = new KZTagJoint;
            joint->setName(record.bone->name());
            record.bone->addTag(joint);
            joint->setSelected(true);
            solution->pushCommand(new addTagBoneContainerCommand(container, record.bone, joint));
            record.joint = joint;
            record.bone->updateShape();
        }
        for (const BonePhysRecord &record : qAsConst(records)) {
            if (!record.joint)
                continue;
            // Copied before the connections are set, so the edit command gets the earlier state.
            const KZJointData before = record.joint->jointData();
            if (record.body) {
                record.joint->setConnectionB(record.body);
                KZTagRigidBody *a = nullptr;
                // A parent in this run supplies the body just made for it, even if it already had
                // an older one. A parent outside the run, such as a skipped ViewPoint bone,
                // supplies its first live body; with none, or with no parent bone, connection A is
                // null.
                if (record.parent >= 0)
                    a = records.at(record.parent).body;
                else if (auto *parent = qobject_cast<KZBone *>(record.bone->ctrlParent()))
                    a = bonePhysFirstBody(parent);
                record.joint->setConnectionA(a);
            }
            solution->pushCommand(new editTagJointCommand(container, record.joint, before));
            record.bone->updateShape();
        }
    }
}

// --- Make Side Joint ---------------------------------------------------------------------------------

BoneComMakeSideJoint::BoneComMakeSideJoint(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComMakeSideJoint", "Make Side Joint");
}

// Joins two selected rigid bodies with a joint placed midway between their bones; the joint tag
// belongs to the first body's bone.
void BoneComMakeSideJoint::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    QList<KZTagRigidBody *> found;
    for (KZBone *bone : liveBones(container, false)) {
        for (KZTagBase *tag : bone->tags()) {
            auto *body = qobject_cast<KZTagRigidBody *>(tag);
            // Takes the first two selected bodies in bone and tag order; further ones are ignored.
            if (body && !body->isDeleted() && body->isSelected() && found.size() < 2)
                found.append(body);
        }
    }
    if (found.size() < 2) {
        solution->message(bonePhysText("BoneComMakeSideJoint", "Two RigidBody Selection not found."), 4);
        return;
    }
    // Shift exchanges the roles: the other bone receives the joint and lends it its name and
    // frame, and its body becomes connection A.
    const bool swap = KZKeyboard::isShiftHeld();
    KZTagRigidBody *first = swap ? found.at(1) : found.at(0);
    KZTagRigidBody *second = swap ? found.at(0) : found.at(1);
    auto *bone1 = qobject_cast<KZBone *>(first->owner());
    auto *bone2 = qobject_cast<KZBone *>(second->owner());
    if (!bone1 || !bone2)
        return;

    // Halfway between the two bones' rotations, in bone 1's frame, turned a quarter about -X.
    Quaternion halfway = bone1->rotation;
    halfway.slerp(bone2->rotation, 0.5f);
    // The conjugate serves as the inverse, which holds for unit quaternions. If both bones have
    // the same rotation, the first two factors cancel and only the quarter turn remains.
    const Quaternion rotation =
        bone1->rotation.conjugate() * halfway * Quaternion(0.70710677f, -0.70710677f, 0.0f, 0.0f);
    // The mean of four points: with heads at (0, 0, 0) and (20, 0, 0) and tails at (0, 0, -10) and
    // (20, 0, -10) it is (10, 0, -5).
    const Vector3 middle =
        (bone1->restHead() + bone1->restTail() + bone2->restHead() + bone2->restTail()) * 0.25f;
    // From scene space to bone 1's frame: subtract its head, then undo its rotation.
    const Vector3 position = (middle - bone1->restHead()) * bone1->rotation.conjugate();

    auto *joint = new KZTagJoint;
    joint->setName(bone1->name());
    bone1->addTag(joint);
    joint->setSelected(true);
    joint->setPosition(position);
    joint->setRotation(rotation);
    joint->setConnectionA(first);
    joint->setConnectionB(second);

    // Opened only after the last early return, so a run that stops early leaves no empty macro
    // behind.
    KZUndoMacro macro(solution, text());
    solution->pushCommand(new addTagBoneContainerCommand(container, bone1, joint));
    bone1->updateShape();
    solution->pushCommand(new editTagJointCommand(container, joint, joint->jointData()));
    bone1->updateShape();
}
