/*
 * Fills the Selection menu in a single pass of the constructor. Each command is created with the
 * container's parent as its own parent and handed to addCommand, and separators and the conversion
 * submenu are added between those calls, so the statement order is the layout to preserve. The
 * menu parts depend on the parent being a QMenu; the commands are created either way.
 */
#include "commands/kzselcomcontainer.h"

#include "commands/kzedgeeditcommands.h"
#include "commands/kzfaceeditcommands.h"
#include "commands/kzselectionwalkcommands.h"
#include "commands/kzvertexcommands.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

KZSelComContainer::KZSelComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    // Null when the parent is another kind of widget or null; the separators and the submenu entry
    // are then skipped.
    auto *menu = qobject_cast<QMenu *>(parent);
    addCommand(new SelComAlignVertex(parent));
    addCommand(new SelComSeparateVertex(parent));
    addCommand(new SelComMergeVertex(parent));
    addCommand(new SelComMergeSamePosVertex(parent));
    addCommand(new SelComSymmetrizingVertex(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new SelComEdgeExtrude(parent));
    addCommand(new SelComLoopSelectEdge(parent));
    addCommand(new SelComRingSelectEdge(parent));
    addCommand(new SelComBeltFace(parent));
    addCommand(new SelComDivideEdge(parent));
    addCommand(new SelComSeparateEdge(parent));
    addCommand(new SelComFillHole(parent));
    addCommand(new SelComRidgeEdge(parent));
    addCommand(new SelComSmoothEdge(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new SelComHideFace(parent));
    addCommand(new SelComTriangulate(parent));
    addCommand(new SelComRotateFace(parent));
    addCommand(new SelComAssignShader(parent));
    addCommand(new SelComSurroundedFace(parent));
    addCommand(new SelComReverseFace(parent));

    // The conversions live in their own submenu but are commands of this family like the others.
    auto *convert = new QMenu(QCoreApplication::translate("KZSelComContainer", "Convert Selection"), parent);
    // A fixed name, unlike the title, which changes with the translation.
    convert->setObjectName(QStringLiteral("menuConvertSelection"));
    if (menu)
        menu->addMenu(convert);
    // The submenu is passed as the place for the command, while the command's parent stays the
    // outer widget, as for the commands above.
    addCommand(convert, new SelComEdgeToVertex(parent));
    addCommand(convert, new SelComEdgeToLinePolygon(parent));
    addCommand(convert, new SelComFaceToVertex(parent));
    addCommand(convert, new SelComFaceToEdge(parent));
    addCommand(convert, new SelComExpandVertSel(parent));
    addCommand(convert, new SelComExpandFaceSel(parent));
    addCommand(convert, new SelComChainedFace(parent));
}
