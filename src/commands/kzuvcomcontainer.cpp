/*
 * Fills the UV menu in one pass of the constructor, grouping the commands with separators.
 * Commands that get a shortcut here pass through a small template helper; the others are created
 * directly. Every one goes to addCommand with the same parent, and the statement order is the
 * order in which they are handed over.
 */
#include "commands/kzuvcomcontainer.h"

#include "commands/kzuvcommand.h"

#include <QKeySequence>
#include <QMenu>

namespace {

// Command must be constructible from a QWidget pointer. The key is set after construction, so it
// replaces a shortcut the constructor may have set.
template <typename Command>
Command *uvCommandWithKey(QWidget *parent, const char *key)
{
    auto *command = new Command(parent);
    // The text is parsed by QKeySequence, so "Ctrl+Shift+A" becomes one chord, not three keys.
    command->setShortcut(QKeySequence(QLatin1String(key)));
    return command;
}

} // namespace

KZUVComContainer::KZUVComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    auto *menu = qobject_cast<QMenu *>(parent);
    // Does nothing when the parent is not a QMenu, which spares each group its own null check.
    auto separator = [menu] {
        if (menu)
            menu->addSeparator();
    };
    addCommand(uvCommandWithKey<UVComSelectAllUV>(parent, "Ctrl+Shift+A"));
    addCommand(uvCommandWithKey<UVComUnSelectAllUV>(parent, "Ctrl+Shift+D"));
    separator();
    addCommand(uvCommandWithKey<UVComLSCMUnwrap>(parent, "Ctrl+U"));
    addCommand(uvCommandWithKey<UVComLSCMRelax>(parent, "Shift+U"));
    addCommand(new UVComGridUV(parent));
    separator();
    addCommand(new UVComApplyValue(parent));
    addCommand(new UVComMerge(parent));
    addCommand(new UVComDevide(parent));
    addCommand(new UVComAlignUV(parent));
    addCommand(new UVComEvenlyAlignUV(parent));
    addCommand(new UVComFlipUV(parent));
    addCommand(new UVComFlipUVsV(parent));
    addCommand(new UVComPatch(parent));
    addCommand(new UVComBakeUV(parent));
    separator();
    addCommand(new UVComPinnedUV(parent));
    addCommand(new UVComUnPinnedUV(parent));
    addCommand(new UVComUnPinnedUVAll(parent));
    addCommand(new UVComTogglePinnedUV(parent));
    separator();
    addCommand(new UVComGroupSelect(parent));
    addCommand(new UVComSelUV2Poly(parent));
    addCommand(new UVComSelPoly2UV(parent));
    addCommand(new UVComSelEdge2UV(parent));
    addCommand(new UVComSelVert2UV(parent));
    addCommand(new UVComSelUV2Edge(parent));
    separator();
    addCommand(new UVComClipImage(parent));
    addCommand(new UVComExportImage(parent));
}
