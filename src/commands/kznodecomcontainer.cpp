/*
 * Fills the node menu by creating its commands in the order in which they are to appear, with
 * separators between the groups. The parent widget also becomes the parent of each command, so Qt
 * deletes them along with it.
 */
#include "commands/kznodecomcontainer.h"

#include "commands/kzmeshcleanupcommands.h"
#include "commands/kznodecommand.h"
#include "commands/kznodecoordinatecommands.h"
#include "commands/kzprojectioncommand.h"

#include <QMenu>
#include <QWidget>

KZNodeComContainer::KZNodeComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    // Null when the parent is not a menu. The commands are then still created and added, and only
    // the separators are left out, so each separator needs this test.
    auto *menu = qobject_cast<QMenu *>(parent);
    addCommand(new NodeComCopyCoodinate(parent));
    addCommand(new NodeComPasteCoodinate(parent));
    addCommand(new NodeComNormalizeCoodinate(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new NodeComPolygonize(parent));
    addCommand(new NodeComFreezeModifier(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new NodeComInvertVertexSelection(parent));
    addCommand(new NodeComInvertEdgeSelection(parent));
    addCommand(new NodeComInvertFaceSelection(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new NodeComAssignShader(parent));
    addCommand(new NodeComViewHideFace(parent));
    addCommand(new NodeComWired(parent));
    addCommand(new NodeComAlignFaces(parent));
    addCommand(new NodeComMergeClosedVertex(parent));
    addCommand(new NodeComDeleteOverlappedFace(parent));
    addCommand(new NodeComDeleteLinePolygon(parent));
    addCommand(new NodeComDeleteXMinus(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new NodeComProjection(parent));
    addCommand(new NodeComFitFFD(parent));
}
