/*
 * Fills the bone weight menu while the container is being constructed. Each command is created
 * with the parent widget as its QObject parent and handed to addCommand, and separators are put
 * into the menu between the groups. The sequence of calls is therefore the layout of the menu, and
 * moving a line moves the entry.
 */
#include "commands/kzboneweightcomcontainer.h"

#include "commands/kzboneweightcommand.h"

#include <QMenu>

KZBoneWeightComContainer::KZBoneWeightComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    // Null when the parent is not a QMenu; the commands are still added then, only the separators
    // are left out.
    auto *menu = qobject_cast<QMenu *>(parent);
    const auto separator = [menu] {
        if (menu)
            menu->addSeparator();
    };
    addCommand(new BoneWeightComNormalize(parent));
    addCommand(new BoneWeightComFitToChildren(parent));
    separator();
    addCommand(new BoneWeightComSetSdefFlag(parent));
    addCommand(new BoneWeightComRemoveSdefFlag(parent));
    addCommand(new BoneWeightComSelectSdefVertex(parent));
    separator();
    addCommand(new BoneWeightComRemoveInvalidWeight(parent));
    addCommand(new BoneWeightComSelectOverThreeVertex(parent));
    addCommand(new BoneWeightComSelectOverFiveVertex(parent));
    addCommand(new BoneWeightComSelectAffectedBone(parent));
    addCommand(new BoneWeightComSelVertFromBone(parent));
    addCommand(new BoneWeightComEraseWeightFromVertex(parent));
    addCommand(new BoneWeightComSelectWhiteVertex(parent));
    addCommand(new BoneWeightComTransfer(parent));
    addCommand(new BoneWeightComBlur(parent));
    addCommand(new BoneWeightComTransferOther(parent));
    separator();
    addCommand(new BoneWeightComEnableAllBoneMod(parent));
    addCommand(new BoneWeightComDisableAllBoneMod(parent));
}
