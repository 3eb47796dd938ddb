#include "commands/kzbonecomcontainer.h"

#include "commands/kzbonecommand.h"

#include <QWidget>

KZBoneComContainer::KZBoneComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    // The selection, creation, alignment and physics commands precede this one once they exist.
    addCommand(new BoneComInsertMMDBone(parent));
}
