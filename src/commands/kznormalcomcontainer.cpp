/*
 * Creates the Normal menu's commands and adds them one by one; each is constructed with the
 * container's parent widget, not the container itself, as its parent object.
 */
#include "commands/kznormalcomcontainer.h"

#include "commands/kznormalcommand.h"

KZNormalComContainer::KZNormalComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    addCommand(new NormalComCrease(parent));
    addCommand(new NormalComUncrease(parent));
    addCommand(new NormalComSelectCrease(parent));
    addCommand(new NormalComFixNormal(parent));
    addCommand(new NormalComUnfixNormal(parent));
    addCommand(new NormalComUnifyNormal(parent));
    addCommand(new NormalComAveragingNormal(parent));
    addCommand(new NormalComInitializeNormal(parent));
    addCommand(new NormalComFlatX(parent));
}
