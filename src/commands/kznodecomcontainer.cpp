#include "commands/kznodecomcontainer.h"

#include "commands/kznodecommand.h"

#include <QWidget>

KZNodeComContainer::KZNodeComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    // The transform coordinate commands and a separator precede this group once they exist.
    addCommand(new NodeComPolygonize(parent));
}
