#include "commands/kzselcomcontainer.h"

#include "commands/kzedgeeditcommands.h"
#include "commands/kzfaceeditcommands.h"
#include "commands/kzselectioncommand.h"
#include "commands/kzvertexcommands.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace {

// An entry whose operation is not built yet: in its place with its text, key and object name. The
// main window's list of unbuilt actions keeps it disabled.
class UnbuiltSelectionCommand : public KZSelectionCommand
{
public:
    UnbuiltSelectionCommand(QObject *parent, const char *objectName, const char *text,
                            const QKeySequence &key = QKeySequence())
        : KZSelectionCommand(parent)
    {
        kzselcom::setUp(this, objectName, text, key);
    }
    void doCommand() {}
};

} // namespace

KZSelComContainer::KZSelComContainer(QWidget *parent)
    : KZComContainer(parent, FamilyOnly())
{
    auto *menu = qobject_cast<QMenu *>(parent);
    auto unbuilt = [this, parent](const char *objectName, const char *text, const QKeySequence &key = QKeySequence()) {
        addCommand(new UnbuiltSelectionCommand(parent, objectName, text, key));
    };
    addCommand(new SelComAlignVertex(parent));
    addCommand(new SelComSeparateVertex(parent));
    addCommand(new SelComMergeVertex(parent));
    addCommand(new SelComMergeSamePosVertex(parent));
    addCommand(new SelComSymmetrizingVertex(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new SelComEdgeExtrude(parent));
    unbuilt("SelComLoopSelectEdge", "Loop Select Edge", QKeySequence(Qt::Key_T));
    unbuilt("SelComRingSelectEdge", "Ring Select Edge");
    unbuilt("SelComBeltFace", "Belt Sellect Face");
    addCommand(new SelComDivideEdge(parent));
    addCommand(new SelComSeparateEdge(parent));
    addCommand(new SelComFillHole(parent));
    unbuilt("SelComRidgeEdge", "Select Ridge Edge");
    addCommand(new SelComSmoothEdge(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new SelComHideFace(parent));
    addCommand(new SelComTriangulate(parent));
    addCommand(new SelComRotateFace(parent));
    addCommand(new SelComAssignShader(parent));
    unbuilt("SelComSurroundedFace", "Select Surrounded By Edge");
    addCommand(new SelComReverseFace(parent));

    // The conversions live in their own submenu but are commands of this family like the others.
    auto *convert = new QMenu(QCoreApplication::translate("KZSelComContainer", "Convert Selection"), parent);
    convert->setObjectName(QStringLiteral("menuConvertSelection"));
    if (menu)
        menu->addMenu(convert);
    auto unbuiltIn = [this, parent, convert](const char *objectName, const char *text) {
        addCommand(convert, new UnbuiltSelectionCommand(parent, objectName, text));
    };
    unbuiltIn("SelComEdgeToVertex", "Edge To Vertex");
    unbuiltIn("SelComEdgeToLinePolygon", "Edge To LinePolygon");
    unbuiltIn("SelComFaceToVertex", "Face To Vertex");
    unbuiltIn("SelComFaceToEdge", "Face To Edge");
    unbuiltIn("SelComExpandVertSel", "Expand Vertex Selection");
    unbuiltIn("SelComExpandFaceSel", "Expand Face Selection");
    unbuiltIn("SelComChainedFace", "Select Chained Face");
}
