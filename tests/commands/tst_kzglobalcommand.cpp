/*
 * Drives the application's Edit and Nodes commands through their QActions and checks what they do
 * to the scene, to the selection and to the undo history. Each test builds its own Document,
 * prepares nodes, sets the selected flags and the current node the command goes by, and only then
 * reads the undo stack's count as a baseline. After the trigger it compares that count with the
 * baseline, because whether a command leaves a step is as much part of its contract as the change
 * itself. Undo and redo then have to move the scene between states recorded earlier. Set-up that
 * writes flags straight to elements stays outside the history, so it is the state that undo must
 * come back to.
 */
#include "kztest.h"

#include "kzmaterialfixture.h"
#include "kzscenefixture.h"
#include "mesh/kzmeshfixtures.h"

#include "commands/kzglobalcommand.h"
#include "commands/kznodecomcontainer.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagtext.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztool.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kztagcommands.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QUndoStack>
#include <QWidget>

#include <algorithm>

using namespace kzscene;

namespace {

// receivers() is protected: a member pointer named through a derived class reaches it on any
// action without pretending the action is of that class.
class ActionPeek : public QAction
{
public:
    // Counts connections rather than distinct receivers: a signal connected twice to the same
    // object counts as two, which is what lets the registration test compare plain numbers.
    static int triggeredReceivers(const QAction *action)
    {
        // receivers() is declared in QObject, so the expression already has the type of a QObject
        // member pointer and can be applied to an action that is no ActionPeek.
        int (QObject::*count)(const char *) const = &ActionPeek::receivers;
        return (action->*count)(SIGNAL(triggered(bool)));
    }
};

// Makes the node the one row selected in its tree, selected and current.
void pick(Document &doc, KZContainerNode *node, QTreeWidget *tree = nullptr)
{
    // Bones have their rows in the skeleton's own tree, so a caller picking a bone passes that
    // tree; every other caller gets the document's tree.
    tree = tree ? tree : doc.tree();
    tree->clearSelection();
    // The node's flag, its row in the tree and the solution's current node are set one by one,
    // since commands may go by different ones of them. deleteNode(), for instance, has a row where
    // the node is current but no tree row is selected.
    node->setSelected(true);
    if (node->item())
        node->item()->setSelected(true);
    doc.solution()->setCurrentNode(node);
}

// Puts a named cube of 8 vertices and 6 faces into the project. release() gives up the smart
// pointer's ownership before the raw pointer goes to the project, and the update with the pending
// dirty state runs once the node is in its place.
KZMeshNode *addCube(Document &doc, const QString &name)
{
    KZMeshNode *mesh = kzmesh::cube().release();
    mesh->setName(name);
    doc.project()->addNode(mesh);
    mesh->update(mesh->dirty());
    return mesh;
}

} // namespace

// Qt Test runs the private slots as separate tests. A slot whose name ends in _data is no test
// itself: it supplies the rows for the slot of the same name without that ending, which reads them
// with QFETCH.
class tst_KZGlobalCommand : public QObject
{
    Q_OBJECT

private slots:
    // Every command of the Edit and Nodes menus is in the application's list and answers its
    // triggered() twice more than a plain action shown in the same places: its own operation and
    // the document's bookkeeping.
    void registrationConnectsEachCommandTwice()
    {
        Document doc;
        // Counted so that an empty or shortened menu cannot pass by giving the loop nothing to
        // check.
        int checked = 0;
        for (const char *menuName : {"menuEdit", "menuNodes"}) {
            auto *menu = doc.window->findChild<QMenu *>(QLatin1String(menuName));
            QVERIFY(menu);
            // actions() returns a copy of the list, so adding the probe to this same menu further
            // down does not disturb the loop.
            for (QAction *action : menu->actions()) {
                // Separators carry no command, and Undo and Redo are left out of both the check
                // and the expected total.
                if (action->isSeparator() || action == doc.window->undoAction() || action == doc.window->redoAction())
                    continue;
                // Lives for one turn of the loop only. Its destructor takes it out of the menus
                // and toolbars again, so the next action is measured against unchanged containers.
                QAction probe;
                // Menus and toolbars may connect to triggered() of the actions they show. Putting
                // the probe in the same containers makes its count the share that comes from being
                // shown: if the probe has 1, the command must have 3.
                for (QWidget *shown : action->associatedWidgets()) {
                    if (qobject_cast<QMenu *>(shown) || qobject_cast<QToolBar *>(shown))
                        shown->addAction(&probe);
                }
                const int plain = ActionPeek::triggeredReceivers(&probe);
                QVERIFY2(doc.settings->commandActions.contains(action), qPrintable(action->objectName()));
                QVERIFY2(ActionPeek::triggeredReceivers(action) == plain + 2,
                         qPrintable(action->objectName()));
                ++checked;
            }
        }
        // Only the sum of 30 is compared, so a command moved from one of the two menus to the
        // other still passes.
        QCOMPARE(checked, 12 + 18);
        QCOMPARE(doc.window->doLastCommandAction(), command(doc, "ComDoLastCommand"));
    }

    // Z before any command does nothing; afterwards it repeats the last command, is never
    // remembered itself and repeats "clear Buffer" too.
    void doLastCommandRepeats()
    {
        Document doc;
        QAction *doLast = doc.window->doLastCommandAction();
        KZMeshNode *mesh = addCube(doc, QStringLiteral("Cube"));
        pick(doc, mesh);
        // Read after the cube and the pick, so that whatever the set-up left in the history does
        // not count.
        const int steps = doc.stack()->count();
        // With no command remembered the action must change nothing: the step count and the label
        // stay as they are and lastCommand() stays null.
        doLast->trigger();
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(doLast->text(), QStringLiteral("Do Last Command"));
        QVERIFY(!doc.solution()->lastCommand());

        command(doc, "ComSelectAll")->trigger();
        QCOMPARE(doLast->text(), QStringLiteral("Select All"));
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Select All"));
        // Leaves no vertex selected, so the repeat that follows finds nothing to clear.
        command(doc, "ComUnselectAll")->trigger();
        QCOMPARE(kzmesh::selectedVertexCount(mesh), 0);
        doLast->trigger();  // Unselect All again: nothing selected, nothing to do
        QCOMPARE(doLast->text(), QStringLiteral("Unselect All"));
        command(doc, "ComSelectAll")->trigger();
        const int afterSelect = doc.stack()->count();
        // Each repeat adds a step although all vertices are selected already, because Select All
        // records its step even when it changes nothing. Two triggers therefore give afterSelect +
        // 2, while the remembered command remains Select All and not the repeating action.
        doLast->trigger();
        doLast->trigger();
        QCOMPARE(doc.stack()->count(), afterSelect + 2);
        QCOMPARE(doc.solution()->lastCommand(), command(doc, "ComSelectAll"));
        QCOMPARE(doLast->text(), QStringLiteral("Select All"));
        QCOMPARE(kzmesh::selectedVertexCount(mesh), 8);

        // This command empties the history instead of adding to it, yet it is remembered like the
        // others, and its label is taken over with its own spelling.
        command(doc, "ComClearBuffer")->trigger();
        QCOMPARE(doc.stack()->count(), 0);
        QCOMPARE(doLast->text(), QStringLiteral("clear Buffer"));
        doc.addNull();  // a step made without a command
        QCOMPARE(doc.stack()->count(), 1);
        // The count going from 1 back to 0 proves that the clearing really ran again; without the
        // step added just before, the repeat would leave no trace.
        doLast->trigger();
        QCOMPARE(doc.stack()->count(), 0);
        QCOMPARE(doc.solution()->lastCommand(), command(doc, "ComClearBuffer"));
    }

    // While a tool edits, neither a command nor Undo runs; afterwards both do.
    void commandsAreBlockedWhileAToolEdits()
    {
        Document doc;
        KZMeshNode *mesh = addCube(doc, QStringLiteral("Cube"));
        pick(doc, mesh);
        KZTool *tool = doc.solution()->tool(6);
        QVERIFY(tool);
        // Baseline for both halves of the test: it must hold while the tool edits and grow by
        // exactly one afterwards.
        const int steps = doc.stack()->count();
        tool->setEditing(true);
        command(doc, "ComSelectAll")->trigger();
        doc.window->undoAction()->trigger();
        QCOMPARE(doc.stack()->count(), steps);
        // The count alone would miss an undo that slipped through, since undoing keeps the step in
        // the stack and only lowers the index.
        QCOMPARE(doc.stack()->index(), steps);
        QCOMPARE(kzmesh::selectedVertexCount(mesh), 0);
        tool->setEditing(false);
        command(doc, "ComSelectAll")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        doc.window->undoAction()->trigger();
        // Here the undo does run: the index falls back to the baseline while the undone step still
        // sits in the stack for redo.
        QCOMPARE(doc.stack()->index(), steps);
    }

    void selectAll_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("faces");
        // 9 is the cube's 8 corners plus the loose vertex that was selected beforehand. In the
        // other two rows the command may select nothing, which leaves that loose vertex as the 1.
        QTest::newRow("selected mesh, loose and selected vertices skipped") << "loose" << 9 << 6;
        QTest::newRow("no selected mesh") << "unselected" << 1 << 0;
        QTest::newRow("only a locked mesh") << "locked" << 1 << 0;
    }

    // Select All selects the elements of the selected, unlocked meshes; a second run adds no select
    // command but still its step.
    void selectAll()
    {
        QFETCH(QString, scene);
        QFETCH(int, vertices);
        QFETCH(int, faces);
        Document doc;
        KZMeshNode *mesh = kzmesh::cube().release();
        // Appended before the mesh is updated and used by no face. The returned index is kept to
        // reach the vertex again below.
        const int loose = mesh->appendVertex({5, 5, 5});
        doc.project()->addNode(mesh);
        mesh->update(mesh->dirty());
        mesh->vertexAt(loose)->flags |= KZVertex::Selected;  // loose and selected: left alone
        pick(doc, mesh);
        // pick() has set the flag, so it is taken back here. The mesh was made current, yet the
        // row still expects none of its elements to be picked up.
        if (scene == QLatin1String("unselected"))
            mesh->setSelected(false);
        if (scene == QLatin1String("locked"))
            mesh->setLocked(true);
        // The filter is set explicitly instead of relying on its defaults. Edges are off, so they
        // add nothing to the change count checked below.
        doc.solution()->editFilter()->vertex = 1;
        doc.solution()->editFilter()->face = 1;
        doc.solution()->editFilter()->edge = 0;

        const qint64 changesBefore = doc.solution()->changeCount();
        command(doc, "ComSelectAll")->trigger();
        QCOMPARE(kzmesh::selectedVertexCount(mesh), vertices);
        QCOMPARE(kzmesh::selectedFaceCount(mesh), faces);
        if (scene != QLatin1String("loose"))
            return;
        // 14 changes: 8 corners and 6 faces. The loose vertex was selected already and is left
        // alone, so it must not count.
        QCOMPARE(doc.solution()->changeCount() - changesBefore, qint64(8 + 6));  // one per element
        const int steps = doc.stack()->count();
        command(doc, "ComSelectAll")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Select All"));
        // The topmost step is there but has no child commands, which shows that the second run
        // recorded itself without any selection change inside.
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->childCount(), 0);
        // The first undo takes back the empty step, the second the real one. What remains is the
        // loose vertex, whose flag was set without a step.
        doc.stack()->undo();
        doc.stack()->undo();
        QCOMPARE(kzmesh::selectedVertexCount(mesh), 1);
    }

    void selectAllUndoRestoresExactly_data()
    {
        QTest::addColumn<QString>("modes");       // the element switches: v, e, f
        QTest::addColumn<QString>("selection");   // what is selected before: none, partial, all
        QTest::addColumn<bool>("hidden");         // two faces hidden, one of them selected
        QTest::addColumn<bool>("secondMesh");     // a second selected mesh and a locked third
        QTest::newRow("all modes, partial") << "vef" << "partial" << false << false;
        QTest::newRow("all modes, nothing selected") << "vef" << "none" << false << false;
        QTest::newRow("all modes, everything selected") << "vef" << "all" << false << false;
        QTest::newRow("vertices only, partial") << "v" << "partial" << false << false;
        QTest::newRow("edges only, partial") << "e" << "partial" << false << false;
        QTest::newRow("faces only, hidden faces") << "f" << "partial" << true << false;
        QTest::newRow("all modes, hidden faces") << "vef" << "partial" << true << false;
        // With every switch off Select All changes nothing but still adds its step, while Unselect
        // All clears all three kinds whatever the switches say.
        QTest::newRow("no mode, partial") << "" << "partial" << false << false;
        QTest::newRow("three meshes, partial") << "vef" << "partial" << true << true;
    }

    // Select All then Unselect All, undone and redone step by step: every step brings back exactly
    // the selected bits of every vertex, edge and face it had (hidden faces, loose vertices, a
    // locked mesh and the kinds the modes leave out included), the change counter runs back to
    // where it was, and the gathered selection follows.
    void selectAllUndoRestoresExactly()
    {
        QFETCH(QString, modes);
        QFETCH(QString, selection);
        QFETCH(bool, hidden);
        QFETCH(bool, secondMesh);
        Document doc;
        // Builds one mesh of the scene. Going by the counts for size 3 in the next test, size 5
        // gives 36 vertices, 60 edges and 25 faces, and the loose vertex comes on top as index 36.
        auto makeGrid = [&](const QString &name) {
            auto *mesh = new KZMeshNode;
            mesh->setName(name);
            kzmesh::addGrid(mesh, 5, 0.0f, 0.0f, 1.0f);
            mesh->appendVertex({9, 9, 9});  // loose: Select All leaves it
            doc.project()->addNode(mesh);
            mesh->update(mesh->dirty());
            int i = 0;
            for (KZVertex *vertex : mesh->vertices()) {
                // Partial takes vertices 0, 3, 6 and so on. The loose vertex at index 36 is among
                // them, so these rows also show that its bit survives Select All.
                if (selection == QLatin1String("all") || (selection == QLatin1String("partial") && i % 3 == 0))
                    vertex->flags |= KZVertex::Selected;
                ++i;
            }
            i = 0;
            for (KZEdge *edge : mesh->edges()) {
                // A different stride for each kind (edges 1, 5, 9 and faces 2, 7, 12) keeps a
                // mix-up between the kinds from passing unnoticed.
                if (selection == QLatin1String("all") || (selection == QLatin1String("partial") && i % 4 == 1))
                    edge->flags |= KZEdge::Selected;
                ++i;
            }
            for (int f = 0; f < mesh->faceCount(); ++f) {
                if (selection == QLatin1String("all") || (selection == QLatin1String("partial") && f % 5 == 2))
                    mesh->faceAt(f)->flags |= KZFace::Selected;
            }
            if (hidden) {
                // One hidden face starts selected and the other unselected, whatever the selection
                // column says, so both values of the bit must survive Select All on a face it
                // passes over.
                mesh->faceAt(2)->flags |= KZFace::Hidden | KZFace::Selected;
                // The bit operators promote the flags to int, hence the cast back to the field's
                // narrow type.
                mesh->faceAt(3)->flags = quint8((mesh->faceAt(3)->flags | KZFace::Hidden) & ~KZFace::Selected);
            }
            return mesh;
        };
        QList<KZMeshNode *> meshes{makeGrid(QStringLiteral("A"))};
        if (secondMesh) {
            meshes << makeGrid(QStringLiteral("B")) << makeGrid(QStringLiteral("Locked"));
            meshes.last()->setLocked(true);
        }
        doc.tree()->clearSelection();
        doc.solution()->setCurrentNode(meshes.first());
        // The locked mesh is selected like the others, so its lock is the only thing that can keep
        // the command away from it.
        for (KZMeshNode *mesh : qAsConst(meshes)) {
            if (mesh->item())
                mesh->item()->setSelected(true);
            mesh->setSelected(true);
        }
        doc.solution()->editFilter()->vertex = modes.contains(QLatin1Char('v'));
        doc.solution()->editFilter()->edge = modes.contains(QLatin1Char('e'));
        doc.solution()->editFilter()->face = modes.contains(QLatin1Char('f'));

        // Every selected and hidden bit of every mesh, edges by vertex pair.
        auto state = [&] {
            QStringList lines;
            for (const KZMeshNode *mesh : qAsConst(meshes)) {
                QString line = mesh->name() + QLatin1Char(':');
                for (const KZVertex *vertex : mesh->vertices())
                    line += vertex->flags & KZVertex::Selected ? QLatin1Char('1') : QLatin1Char('0');
                line += QLatin1Char('|');
                // One digit per face: 1 for selected plus 2 for hidden. With the hidden column on,
                // face 2 starts as 3 and face 3 as 2.
                for (const KZFace *face : mesh->faces())
                    line += QString::number((face->flags & KZFace::Selected ? 1 : 0) + (face->flags & KZFace::Hidden ? 2 : 0));
                QStringList edges;
                for (const KZEdge *edge : mesh->edges()) {
                    if (edge->flags & KZEdge::Selected)
                        edges << QStringLiteral("%1-%2").arg(edge->lower).arg(edge->higher);
                }
                // Sorted, so that a different order of the edge list does not count as a
                // difference; an edge is known by its vertex pair and not by its position.
                edges.sort();
                lines << line + QLatin1Char('|') + edges.join(QLatin1Char(','));
            }
            return lines;
        };
        // Compares the size of the face set that the mesh keeps with the number of faces carrying
        // the flag. It is first called after both commands have run, not on the flags written by
        // hand above.
        auto gatheredMatches = [&] {
            for (KZMeshNode *mesh : qAsConst(meshes)) {
                if (mesh->selectedFaceSet().size() != kzmesh::selectedFaceCount(mesh))
                    return false;
            }
            return true;
        };

        QUndoStack *stack = doc.stack();
        const int steps = stack->count();
        // The counter is read before the first command. It must return to this very value once
        // both steps are undone, so undo has to lower it by what the command added.
        const qint64 changes = doc.solution()->changeCount();
        const QStringList before = state();
        const KZMeshNode *a = meshes.first();
        // The loose vertex was appended last, so it is the one at the highest index.
        const bool looseSelected = a->vertexAt(a->vertexCount() - 1)->flags & KZVertex::Selected;
        command(doc, "ComSelectAll")->trigger();
        QCOMPARE(stack->count(), steps + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Select All"));
        const QStringList selected = state();
        if (modes.contains(QLatin1Char('f'))) {
            // Every face but the hidden ones (which keep their bit).
            for (int f = 0; f < a->faceCount(); ++f) {
                // Only matters for the two hidden faces. With a partial selection face 2 gives
                // true and face 3 gives false, matching the bits set in makeGrid; for visible
                // faces the comparison expects true regardless.
                const bool wasSelected = selection != QLatin1String("none") && (selection == QLatin1String("all") || f % 5 == 2 || (hidden && f == 2)) && !(hidden && f == 3);
                QCOMPARE(bool(a->faceAt(f)->flags & KZFace::Selected), (hidden && (f == 2 || f == 3)) ? wasSelected : true);
            }
        }
        // With a partial selection that is 37 - 1 + 1 = 37, and with nothing selected before it is
        // 37 - 1 + 0 = 36.
        if (modes.contains(QLatin1Char('v')))  // every vertex but the loose one, which keeps its bit
            QCOMPARE(kzmesh::selectedVertexCount(a), a->vertexCount() - 1 + (looseSelected ? 1 : 0));
        // No edge is left out, not even those around hidden faces.
        if (modes.contains(QLatin1Char('e')))
            QCOMPARE(kzmesh::selectedEdgeCount(a), a->edgeCount());
        if (secondMesh)
            QCOMPARE(selected.last(), before.last());  // the locked mesh stays as it was

        // Has to be worked out before Unselect All runs, because that command clears the bits
        // looked at here. The locked mesh is ignored, as its selection is out of the command's
        // reach.
        const bool anySelected = std::any_of(meshes.begin(), meshes.end(), [](const KZMeshNode *mesh) {
            return !mesh->isLocked() && (kzmesh::selectedVertexCount(mesh) + kzmesh::selectedEdgeCount(mesh) + kzmesh::selectedFaceCount(mesh)) > 0;
        });
        command(doc, "ComUnselectAll")->trigger();
        // Unlike Select All, this command adds a step only when it has something to clear.
        QCOMPARE(stack->count(), steps + (anySelected ? 2 : 1));
        const QStringList unselected = state();
        for (KZMeshNode *mesh : qAsConst(meshes)) {
            if (mesh->isLocked())
                continue;
            QCOMPARE(kzmesh::selectedVertexCount(mesh) + kzmesh::selectedEdgeCount(mesh) + kzmesh::selectedFaceCount(mesh), 0);
        }
        if (!anySelected)
            return;
        // The step's text is spelled differently from the label of the action, which is "Unselect
        // All".
        QCOMPARE(stack->undoText(), QStringLiteral("UnSelectAll"));
        QVERIFY(gatheredMatches());

        // Walks the history both ways between the three recorded states: back from unselected to
        // selected to before, forward again, and back once more, so that a step which works only
        // the first time is caught.
        stack->undo();
        QCOMPARE(state(), selected);
        QVERIFY(gatheredMatches());
        stack->undo();
        QCOMPARE(state(), before);
        QVERIFY(gatheredMatches());
        QCOMPARE(doc.solution()->changeCount(), changes);
        stack->redo();
        QCOMPARE(state(), selected);
        stack->redo();
        QCOMPARE(state(), unselected);
        QVERIFY(gatheredMatches());
        stack->undo();
        stack->undo();
        QCOMPARE(state(), before);
    }

    // The step finds its elements again after the mesh changed under it: an emptied face slot and
    // the edges that went with it are passed over, every other element is restored.
    void selectAllUndoPassesOverGoneElements()
    {
        Document doc;
        auto *mesh = new KZMeshNode;
        // Size 3 gives 9 faces, 16 vertices and 24 edges, all of which the coming Select All picks
        // up.
        kzmesh::addGrid(mesh, 3, 0.0f, 0.0f, 1.0f);
        doc.project()->addNode(mesh);
        mesh->update(mesh->dirty());
        pick(doc, mesh);
        doc.solution()->editFilter()->vertex = 1;
        doc.solution()->editFilter()->edge = 1;
        doc.solution()->editFilter()->face = 1;
        command(doc, "ComSelectAll")->trigger();
        QCOMPARE(kzmesh::selectedEdgeCount(mesh), 24);

        // Face 0 goes without a step, and with it its two outer sides.
        mesh->removeFace(0);
        // Brings the edges in line with the remaining faces. Face 0 sits in a corner: two of its
        // sides are shared with neighbours and stay, the other two go, so 24 becomes 22. The step
        // must therefore look its edges up again rather than rely on what it found when it was
        // made.
        mesh->rebuildEdges();
        QCOMPARE(mesh->edgeCount(), 22);
        doc.stack()->undo();
        QCOMPARE(kzmesh::selectedVertexCount(mesh), 0);
        QCOMPARE(kzmesh::selectedEdgeCount(mesh), 0);
        QCOMPARE(kzmesh::selectedFaceCount(mesh), 0);
        doc.stack()->redo();
        // All 16 vertices come back, even the corner that no face uses any more, because the step
        // recorded it while the face still existed. Of the 9 faces the 8 remaining ones are
        // selected.
        QCOMPARE(kzmesh::selectedVertexCount(mesh), 16);
        QCOMPARE(kzmesh::selectedEdgeCount(mesh), 22);
        QCOMPARE(kzmesh::selectedFaceCount(mesh), 8);
    }

    // Hide All and Show All switch every object but plain null nodes, skeletons included; with
    // nothing to switch they leave the history alone.
    void hideAndShowAll()
    {
        Document doc;
        KZMeshNode *mesh = addCube(doc, QStringLiteral("Cube"));
        KZNullNode *null = doc.addNull();
        // Set to a known value that Hide All would change if it touched null nodes.
        null->setVisible(true);
        auto *skeleton = new KZBoneContainer;
        doc.project()->addNode(skeleton);
        int steps = doc.stack()->count();
        command(doc, "ComHideAll")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(!mesh->isVisible());
        QVERIFY(!skeleton->isVisible());
        QVERIFY(null->isVisible());
        steps = doc.stack()->count();
        // Everything it could hide is hidden already, so no step may appear.
        command(doc, "ComHideAll")->trigger();
        QCOMPARE(doc.stack()->count(), steps);

        // Turned round for the second half: now Show All would be caught if it switched the null
        // node.
        null->setVisible(false);
        command(doc, "ComShowAll")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(mesh->isVisible());
        QVERIFY(skeleton->isVisible());
        QVERIFY(!null->isVisible());
        doc.stack()->undo();
        QVERIFY(!mesh->isVisible());
        QVERIFY(!skeleton->isVisible());
    }

    // On a mesh with a modifier: the mesh and that modifier show, everything else hides, the
    // modifier's own child modifier too. Nothing on a null node or a material.
    void showCurrentOnly()
    {
        Document doc;
        KZMeshNode *mesh = addCube(doc, QStringLiteral("Cube"));
        // Nested two deep, mesh over modifier over inner modifier, to tell the mesh's direct
        // modifier from the one below it.
        auto *modifier = doc.insert(mesh, new TestModifier(QStringLiteral("Sub")));
        auto *inner = doc.insert(modifier, new TestModifier(QStringLiteral("Inner")));
        KZMeshNode *other = addCube(doc, QStringLiteral("Other"));
        KZNullNode *null = doc.addNull();
        null->setVisible(true);
        QWidget panel;
        KZBasicShaderNode *material = addMaterial(doc, panel, QStringLiteral("Material"));

        // The casts give the list one element type, which the braces need since the two pointers
        // are of different classes.
        for (KZNode *refused : {static_cast<KZNode *>(null), static_cast<KZNode *>(material)}) {
            doc.solution()->setCurrentNode(refused);
            const int steps = doc.stack()->count();
            command(doc, "ComShowCurrentOnly")->trigger();
            QCOMPARE(doc.stack()->count(), steps);
        }

        // Hidden beforehand, so the command has to switch it on, and undo has to hide it again
        // instead of simply showing everything.
        modifier->setVisible(false);
        doc.solution()->setCurrentNode(mesh);
        const int steps = doc.stack()->count();
        command(doc, "ComShowCurrentOnly")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(mesh->isVisible());
        QVERIFY(modifier->isVisible());
        QVERIFY(!inner->isVisible());
        QVERIFY(!other->isVisible());
        QVERIFY(null->isVisible());
        // Each node goes back to its own earlier state: the other mesh and the inner modifier
        // visible, the modifier hidden.
        doc.stack()->undo();
        QVERIFY(other->isVisible());
        QVERIFY(inner->isVisible());
        QVERIFY(!modifier->isVisible());
    }

    void deleteNode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("project shown") << "project" << false;
        QTest::newRow("mesh, nothing selected in the tree") << "unselected" << false;
        QTest::newRow("mesh") << "mesh" << true;
        QTest::newRow("bone") << "bone" << true;
        QTest::newRow("material") << "material" << true;
        QTest::newRow("texture") << "texture" << true;
        QTest::newRow("tag") << "tag" << true;
        QTest::newRow("tag on a bone") << "bone tag" << true;
    }

    // Delete Node decides by the node the attribute panel shows; each deletion is one step that
    // undo reverses.
    void deleteNode()
    {
        QFETCH(QString, kind);
        QFETCH(bool, deletes);
        Document doc;
        QWidget panel;
        KZMeshNode *mesh = addCube(doc, QStringLiteral("Cube"));
        // What the deletion is checked on. The first two kinds leave it at the mesh, which must
        // then survive; the tag kinds fill tag instead, and that takes precedence.
        KZContainerNode *target = mesh;
        KZTagText *tag = nullptr;
        if (kind == QLatin1String("project")) {
            doc.solution()->setCurrentNode(doc.project());
        } else if (kind == QLatin1String("unselected")) {
            pick(doc, mesh);
            // The mesh has been made current, but with no row selected in the tree the command
            // must refuse to delete it.
            doc.tree()->clearSelection();
        } else if (kind == QLatin1String("mesh")) {
            pick(doc, mesh);
        } else if (kind == QLatin1String("bone")) {
            auto *skeleton = new KZBoneContainer;
            doc.project()->addNode(skeleton);
            KZBone *bone = skeleton->createBone();
            bone->setName(QStringLiteral("Bone"));
            doc.solution()->pushCommand(new addBoneCommand(skeleton, bone, nullptr));
            pick(doc, bone, skeleton->boneTree());
            target = bone;
        } else if (kind == QLatin1String("material")) {
            KZBasicShaderNode *material = addMaterial(doc, panel, QStringLiteral("Material"));
            // Materials and textures do not go through pick(): the flag and the current node are
            // set directly, with no tree row involved.
            material->setSelected(true);
            doc.solution()->setCurrentNode(material);
            target = material;
        } else if (kind == QLatin1String("texture")) {
            KZTextureNode *texture = addTexture(doc, panel, QStringLiteral("Texture"));
            texture->setSelected(true);
            doc.solution()->setCurrentNode(texture);
            target = texture;
        } else if (kind == QLatin1String("bone tag")) {
            auto *skeleton = new KZBoneContainer;
            doc.project()->addNode(skeleton);
            KZBone *bone = skeleton->createBone();
            doc.solution()->pushCommand(new addBoneCommand(skeleton, bone, nullptr));
            tag = new KZTagText;
            // The tag is marked deleted before it is attached and before its adding step is
            // pushed, in this order, which differs from the tag on a mesh below.
            tag->setDeleted(true);
            bone->appendTag(tag);
            doc.solution()->pushCommand(new addTagBoneContainerCommand(skeleton, bone, tag));
            tag->setSelected(true);
            doc.solution()->setCurrentTag(tag);
        } else if (kind == QLatin1String("tag")) {
            pick(doc, mesh);
            tag = new KZTagText;
            mesh->appendTag(tag);
            doc.solution()->pushCommand(new addTagCommand(mesh, tag));
            tag->setSelected(true);
            // The mesh is picked as well, so making the tag current is what turns the deletion
            // from the mesh to the tag.
            doc.solution()->setCurrentTag(tag);
        }
        // Read after the steps that added the bone or the tag, so that only the deletion is
        // counted.
        const int steps = doc.stack()->count();
        command(doc, "ComDeleteCurrentNode")->trigger();
        QCOMPARE(doc.stack()->count(), steps + (deletes ? 1 : 0));
        auto deleted = [&] { return tag ? tag->isDeleted() : target->isDeleted(); };
        QCOMPARE(deleted(), deletes);
        if (!deletes)
            return;
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Delete Node"));
        doc.stack()->undo();
        QVERIFY(!deleted());
        QVERIFY(!mesh->isDeleted());
    }

    // Many selected rows (siblings, a chain with a row inside it selected too, a parent with the
    // meshes below it) go as one step and one batch: undo brings back exactly the tree, the
    // selection and the current row, redo takes the rows out again, and the meshes brought back
    // are held against compaction until the history goes.
    void deleteManySelectedRows()
    {
        Document doc;
        // Names a node and hands the same pointer back, which allows creating, naming and
        // inserting in one expression. Meshes pass through it as null nodes.
        const auto named = [](KZNullNode *node, const char *name) {
            node->setName(QLatin1String(name));
            return node;
        };
        KZNullNode *a = doc.addNull(QStringLiteral("A"));
        QList<KZNullNode *> as;
        for (const char *name : {"a0", "a1", "a2", "a3", "a4"})
            as << doc.insert(a, named(new KZNullNode, name));
        KZNullNode *b = doc.addNull(QStringLiteral("B"));
        KZNullNode *b1 = doc.insert(b, named(new KZNullNode, "b1"));
        KZNullNode *b2 = doc.insert(b1, named(new KZMeshNode, "b2"));
        doc.insert(b2, named(new KZNullNode, "b3"));
        KZNullNode *c = doc.addNull(QStringLiteral("C"));
        QList<KZNullNode *> meshes;
        for (const char *name : {"m0", "m1", "m2"})
            meshes << doc.insert(c, named(new KZMeshNode, name));
        KZNullNode *d = doc.addNull(QStringLiteral("D"));
        // Row states that belong to the tree and not to the node. They are set to unusual values
        // so that undo has to restore them along with the rows.
        b->item()->setExpanded(true);
        b1->item()->setHidden(true);

        // Comes before the rows are selected, since setting the current item can replace the
        // tree's selection.
        doc.tree()->setCurrentItem(c->item());
        doc.solution()->setCurrentNode(c);
        // b2 lies below the selected b with the unselected b1 between them, so it is reached both
        // by itself and through its ancestor and must still be deleted only once. The meshes under
        // c are not selected and go with their parent.
        for (KZNullNode *node : {as.at(1), as.at(3), b, b2, c}) {
            node->setSelected(true);
            node->item()->setSelected(true);
        }
        const auto selectedNames = [&doc] {
            QStringList names;
            for (QTreeWidgetItem *item : doc.tree()->selectedItems())
                names << containerFromItem(item)->name();
            // Sorted because only the set of selected rows matters, not the order the tree lists
            // them in.
            std::sort(names.begin(), names.end());
            return names;
        };
        const QStringList outline = doc.outline();
        const QStringList selected = selectedNames();
        QStringList chosen;
        for (KZNullNode *node : {as.at(1), as.at(3), b, b2, c})
            chosen << node->name();
        std::sort(chosen.begin(), chosen.end());
        // Confirms the set-up itself before anything is deleted; the names are read back from the
        // nodes because the project may have changed them.
        QCOMPARE(selected, chosen);
        // The project names the nodes uniquely: the outline without the deleted rows.
        QStringList left;
        // A leading dot stands for one level of depth. Of the fifteen nodes built above A, a0, a2,
        // a4 and D remain, which is the 5 checked below.
        for (const QString &line : outline) {
            if (line == a->name() || line == QLatin1Char('.') + as.at(0)->name() || line == QLatin1Char('.') + as.at(2)->name()
                || line == QLatin1Char('.') + as.at(4)->name() || line == d->name())
                left << line;
        }
        QCOMPARE(left.size(), 5);
        const int steps = doc.stack()->count();

        command(doc, "ComDeleteCurrentNode")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.outline(), left);
        QCOMPARE(doc.listsOutOfStep(), QString());
        QVERIFY(!doc.project()->isBatching());
        // The second round undoes a deletion made by redo instead of by the command, which has to
        // restore just as much.
        for (int round = 0; round < 2; ++round) {
            doc.stack()->undo();
            QCOMPARE(doc.outline(), outline);
            QCOMPARE(selectedNames(), selected);
            QCOMPARE(doc.tree()->currentItem(), c->item());
            QVERIFY(b->item()->isExpanded());
            QVERIFY(b1->item()->isHidden());
            // A row that was never expanded must not come back expanded either.
            QVERIFY(!meshes.at(1)->item()->isExpanded());
            QCOMPARE(doc.listsOutOfStep(), QString());
            for (KZNullNode *mesh : meshes)
                QVERIFY(doc.solution()->isHeldByCommands(mesh));
            QVERIFY(doc.solution()->isHeldByCommands(b2));
            doc.stack()->redo();
            QCOMPARE(doc.outline(), left);
            QCOMPARE(doc.listsOutOfStep(), QString());
            QVERIFY(!doc.project()->isBatching());
        }
        // The loop ends on a redo, so the rows are brought back once more before the history is
        // dropped.
        doc.stack()->undo();
        // Clearing the history must release every held node and leave the restored tree as it is.
        doc.solution()->clearUndoStack();
        QVERIFY(doc.solution()->nodesHeldByCommands().isEmpty());
        QCOMPARE(doc.outline(), outline);
    }

    // Materials used by a hidden mesh or only by a primitive stay; unused ones go in one step.
    void deleteUnusedShader()
    {
        Document doc;
        QWidget panel;
        // The order of these four calls gives the materials their indices 0 to 3, which the mesh
        // and the primitive below refer to.
        KZBasicShaderNode *hiddenUse = addMaterial(doc, panel, QStringLiteral("Hidden"));
        KZBasicShaderNode *unused = addMaterial(doc, panel, QStringLiteral("Unused"));
        KZBasicShaderNode *primitiveUse = addMaterial(doc, panel, QStringLiteral("Primitive"));
        KZBasicShaderNode *unused2 = addMaterial(doc, panel, QStringLiteral("Unused2"));
        KZMeshNode *mesh = addMeshWithShaders(doc, QStringLiteral("Mesh"), {0});
        mesh->setVisible(false);
        auto *primitive = new TestPrimitive;
        doc.project()->addNode(primitive);
        // Index 2 is the material named Primitive; no mesh face uses it, so this reference alone
        // has to keep it.
        primitive->setShaderIndex(2);
        const int steps = doc.stack()->count();
        command(doc, "ComDeleteUnusedShader")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Delete unused shader"));
        QVERIFY(!hiddenUse->isDeleted());
        QVERIFY(!primitiveUse->isDeleted());
        QVERIFY(unused->isDeleted());
        QVERIFY(unused2->isDeleted());
        // The faces follow the renumbering.
        QCOMPARE(faceShaders(mesh), QList<int>({0}));
        // Nothing unused is left, so the second run adds no step, and the single undo below brings
        // both materials back.
        command(doc, "ComDeleteUnusedShader")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        doc.stack()->undo();
        QVERIFY(!unused->isDeleted());
        QVERIFY(!unused2->isDeleted());
    }

    // A texture referred to only from a normal or multi slot stays; an unused one goes.
    void deleteUnusedTexture()
    {
        Document doc;
        QWidget panel;
        KZTextureNode *normal = addTexture(doc, panel, QStringLiteral("Normal"));
        KZTextureNode *unused = addTexture(doc, panel, QStringLiteral("Unused"));
        KZTextureNode *multi = addTexture(doc, panel, QStringLiteral("Multi"));
        KZTextureNode *toon = addTexture(doc, panel, QStringLiteral("Toon"));
        KZBasicShaderNode *material = addMaterial(doc, panel, QStringLiteral("Material"));
        // The slots hold texture indices in the order of creation: 0, 2 and 3 are referred to, 1
        // is not. Each of the three slots alone must be enough to keep its texture.
        material->normalTexture = 0;
        material->multiTexture = 2;
        material->toonTexture = 3;
        const int steps = doc.stack()->count();
        command(doc, "ComDeleteUnusedTexture")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(!normal->isDeleted());
        QVERIFY(!multi->isDeleted());
        QVERIFY(!toon->isDeleted());
        QVERIFY(unused->isDeleted());
        // A run without anything to delete leaves the history alone, so the undo that follows
        // still reaches the deletion.
        command(doc, "ComDeleteUnusedTexture")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        doc.stack()->undo();
        QVERIFY(!unused->isDeleted());
    }

    // A childless null node goes; a locked one stays, and so does a parent whose only child goes.
    void deleteStandAloneNull()
    {
        Document doc;
        KZNullNode *alone = doc.addNull(QStringLiteral("Alone"));
        KZNullNode *locked = doc.addNull(QStringLiteral("Locked"));
        locked->setLocked(true);
        KZNullNode *parent = doc.addNull(QStringLiteral("Parent"));
        // The child has no children and goes. Its parent becomes childless only through that
        // deletion and must stay, so the command may not go on to nodes it has just emptied.
        KZNullNode *child = doc.insert(parent, new KZNullNode);
        // The cube has no children either and is usable as a null node by type, so the command has
        // to tell plain null nodes from classes derived from them.
        KZMeshNode *mesh = addCube(doc, QStringLiteral("Cube"));
        const int steps = doc.stack()->count();
        command(doc, "ComDeleteNull")->trigger();
        // Two nodes go, but in one step, and one undo brings both back.
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(alone->isDeleted());
        QVERIFY(!locked->isDeleted());
        QVERIFY(!parent->isDeleted());
        QVERIFY(child->isDeleted());
        QVERIFY(!mesh->isDeleted());
        doc.stack()->undo();
        QVERIFY(!alone->isDeleted());
        QVERIFY(!child->isDeleted());
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is declared in a source
// file, and it has to come after the class definition.
KZ_TEST(tst_KZGlobalCommand)
#include "tst_kzglobalcommand.moc"
