/*
 * Fills the container with the bone commands in one constructor, creating each with parent as its
 * QObject parent and passing it to addCommand in display order, in three groups split by
 * separators.
 */
#include "commands/kzbonecomcontainer.h"

#include "commands/kzbonecommand.h"

#include <QMenu>
#include <QWidget>

KZBoneComContainer::KZBoneComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    // The cast is null when the parent is some other widget; the commands are still added then,
    // and the separator calls do nothing. Each separator lands after the commands added so far, so
    // its place among these calls matters.
    auto *menu = qobject_cast<QMenu *>(parent);
    const auto separator = [menu] {
        if (menu)
            menu->addSeparator();
    };
    addCommand(new BoneComSelectAll(parent));
    addCommand(new BoneComUnSelectAll(parent));
    addCommand(new BoneComInsert(parent));
    addCommand(new BoneComClone(parent));
    addCommand(new BoneComCreateSymBone(parent));
    addCommand(new BoneComHide(parent));
    addCommand(new BoneComShowAll(parent));
    addCommand(new BoneComDeleteSelBone(parent));
    addCommand(new BoneComEditViewMode(parent));
    separator();
    addCommand(new BoneComAlignUpVector(parent));
    addCommand(new BoneComAlignPosition(parent));
    addCommand(new BoneComLinearize(parent));
    addCommand(new BoneComSymmetrize(parent));
    addCommand(new BoneComFitToParent(parent));
    addCommand(new BoneComFitToFirstChildren(parent));
    addCommand(new BoneComAlignReflectBone(parent));
    addCommand(new BoneComConvertAxis(parent));
    separator();
    addCommand(new BoneComBoneFromEdge(parent));
    addCommand(new BoneComMakeRigidBody(parent));
    addCommand(new BoneComMakeSideJoint(parent));
    addCommand(new BoneComInsertMMDBone(parent));
}
