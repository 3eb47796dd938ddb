/*
 * Fills the container with the morph commands, each constructed with the same parent widget, and
 * installs the handler that resets all values of a KZTagMorph.
 */
#include "commands/kzmorphcomcontainer.h"

#include "commands/kzmorphcommand.h"
#include "rig/kztagmorph.h"
#include "undo/kzmorphcommands.h"

#include <QCoreApplication>
#include <QWidget>

KZMorphComContainer::KZMorphComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    addCommand(new MorphComAssignMorph(parent));
    addCommand(new MorphComRemoveMorph(parent));
    addCommand(new MorphComResetMorph(parent));
    addCommand(new MorphComRegistSchematic(parent));
    addCommand(new MorphComSelectVertex(parent));
    addCommand(new MorphComEditAttr(parent));
    // The lambda captures nothing, so it does not depend on this container's lifetime.
    KZTagMorph::setResetHandler([](KZTagMorph *tag) {
        kzmorph::resetAllValues(tag, QCoreApplication::translate("MorphComResetMorph", "Reset All MorphValue"));
    });
}
