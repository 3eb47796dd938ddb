/*
 * Runs the morph menu's commands through their actions and checks what reaches the undo stack, the
 * dialogs and the snackbar. Each test builds its own MorphScene, makes a node or tag current on
 * the solution, installs any dialog answer, and then triggers the command by object name through
 * run(). The answer has to be in place first because the dialog is executed while the action is
 * being triggered. Refused commands are recognised by an unchanged step count, accepted ones by
 * one new step with the expected text or effect.
 */
#include "kztest.h"
#include "schematic/kzgraphicsscene.h"
#include "kznear.h"
#include "kzscenefixture.h"
#include "kzscripteddialogs.h"

#include "mesh/kzmeshfixtures.h"

#include "commands/kzmorphcomcontainer.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzmorphreoderdialog.h"
#include "widgets/kzmorphtree.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QUndoStack>

namespace {

// One window with its scripted dialogs and the helpers that fill it. dialogs is declared after
// doc, so it is constructed after the document and destroyed before it.
struct MorphScene
{
    MorphScene()
    {
        // The undo test sends Ctrl+Z to this window, and Qt does not match shortcuts in a window
        // that is not visible.
        doc.window->show();
    }
    // A quad (four used vertices) at height z, with n morph tags.
    KZMeshNode *quad(const QString &name, float z, int morphTags)
    {
        KZMeshNode *mesh = doc.addMesh(name);
        // Indices 0 to 3 go round the unit square. Tests that reshape a quad repeat the corner's x
        // and y, so (1, 1, 3) on corner 2 changes its height only.
        for (const zvm::Vector3 &p : {zvm::Vector3(0, 0, z), zvm::Vector3(0, 1, z), zvm::Vector3(1, 1, z),
                                      zvm::Vector3(1, 0, z)})
            mesh->appendVertex(p);
        // The face is what makes the four vertices count as used; a vertex added without one
        // merely exists.
        kzmesh::addFace(*mesh, {0, 1, 2, 3});
        for (int i = 0; i < morphTags; ++i)
            mesh->appendTag(new KZTagMorph);
        mesh->update(mesh->dirty());
        return mesh;
    }
    // Filters the mesh's tags down to morph tags and counts i among those only. An index past the
    // end gives a null pointer, because QList::value() returns a default value.
    KZTagMorph *tagOf(KZMeshNode *mesh, int i = 0) const
    {
        QList<KZTagMorph *> tags;
        for (KZTagBase *tag : mesh->tags()) {
            if (auto *m = qobject_cast<KZTagMorph *>(tag))
                tags << m;
        }
        return tags.value(i);
    }
    // Adds a morph with a single offset: vertex 1, length 1 along +Z. Tests rely on that index,
    // both to tell old offsets from replaced ones and to know which vertex Select Affected Vertex
    // must mark.
    KZMorph *morph(KZTagMorph *tag, const QString &name, float value = 0.0f, bool selected = false)
    {
        auto *m = new KZMorph;
        m->setName(name);
        tag->addMorph(m);
        m->setValue(value);
        m->setSelected(selected);
        KZMorphOffset o;
        o.index = 1;
        o.length = 1.0f;
        o.direction = zvm::Vector3(0, 0, 1);
        m->offsets() << o;
        return m;
    }
    // Triggers synchronously, so results can be compared right after the call. A failed QVERIFY
    // returns from this helper only; the calling test goes on to its next line.
    void run(const char *name)
    {
        QAction *action = doc.window->morphCommands()->findCommand(QLatin1String(name));
        QVERIFY(action);
        action->trigger();
    }
    QStringList notices() const { return doc.window->snackbar()->messages(); }
    // Counts undone commands too, as QUndoStack::count() does, so the number stays the same after
    // an undo.
    int steps() const { return doc.stack()->count(); }

    kzscene::Document doc;
    KZScriptedDialogs dialogs;
};

} // namespace

class tst_KZMorphCommand : public QObject
{
    Q_OBJECT
private slots:
    // Comparing whole lists fixes the order and exact spelling of the entries. A separator would
    // add an empty text and fail the comparison as well.
    void theMenuHoldsSixCommands()
    {
        MorphScene s;
        QStringList texts;
        for (QAction *action : s.doc.window->findChild<QMenu *>(QStringLiteral("menuMorph"))->actions())
            texts << action->text();
        QCOMPARE(texts, QStringList({"Assign MorphNode", "Remove MorphMode", "Reset All MorphValue",
                                     "Regist SchematicView", "Select Affected Vertex", "Edit Attribute"}));
    }

    void assignNeedsAMeshCurrent()
    {
        MorphScene s;
        s.quad(QStringLiteral("Base"), 0, 1);
        s.doc.solution()->setCurrentNode(s.doc.addNull());
        // Read after the setup, so that only steps made by the command itself can change the
        // comparison.
        const int before = s.steps();
        s.run("MorphComAssignMorph");
        QVERIFY(s.dialogs.asked.isEmpty());
        QCOMPARE(s.steps(), before);
        QVERIFY(s.notices().isEmpty());
    }

    // The target has four used and four existing vertices. Twice matches both counts, Loose has
    // five existing ones, and Small has only three used.
    void candidatesMatchUsedAndExistingVertices()
    {
        MorphScene s;
        KZMeshNode *target = s.quad(QStringLiteral("Shape"), 1, 0);
        KZMeshNode *twice = s.quad(QStringLiteral("Twice"), 0, 2);
        KZMeshNode *loose = s.quad(QStringLiteral("Loose"), 0, 1);
        loose->appendVertex(zvm::Vector3(5, 5, 5));  // same used count, one more existing vertex
        KZMeshNode *small = s.doc.addMesh(QStringLiteral("Small"));
        for (int i = 0; i < 4; ++i)
            small->appendVertex(zvm::Vector3(float(i), 0, 0));
        kzmesh::addFace(*small, {0, 1, 2});  // four slots, three used
        small->appendTag(new KZTagMorph);
        s.doc.solution()->setCurrentNode(target);
        QStringList offered;
        // Reads the combo box while the dialog is open, then rejects, so looking at the candidates
        // assigns nothing.
        s.dialogs.onExec = [&](QDialog &dialog) {
            auto *box = dialog.findChild<KZComboBox *>(QStringLiteral("BaseMesh"));
            // If the box is not found, offered stays empty and the comparison below fails instead
            // of a null pointer being used.
            for (int i = 0; box && i < box->count(); ++i)
                offered << box->itemText(i);
            return int(QDialog::Rejected);
        };
        s.run("MorphComAssignMorph");
        QCOMPARE(s.dialogs.asked, QStringList({"dialog: Assign MorphNode"}));
        // A mesh is offered once per morph tag, so two tags give two entries with the same name.
        QCOMPARE(offered, QStringList({twice->name(), twice->name()}));

        // Without any candidate: the notice.
        s.doc.solution()->setCurrentNode(small);
        // The other three meshes have four used vertices against Small's three, so none fits.
        // Small's own morph tag does not make it a candidate for itself.
        s.run("MorphComAssignMorph");
        QCOMPARE(s.notices().last(), QStringLiteral("Not found a candidate meshs."));
    }

    void assignAddsAMorphAndUndoTakesItBack()
    {
        MorphScene s;
        KZMeshNode *base = s.quad(QStringLiteral("Base"), 0, 1);
        KZMeshNode *target = s.quad(QStringLiteral("Smile"), 0, 0);
        // Only corner 2 differs from the base, at z 3 instead of 0, so the morph must hold exactly
        // one offset, with index 2.
        target->setVertexPosition(2, zvm::Vector3(1, 1, 3));
        s.doc.solution()->setCurrentNode(target);
        s.dialogs.onExec = [](QDialog &dialog) {
            dialog.findChild<QLineEdit *>(QStringLiteral("MorphName"))->setText(QStringLiteral("Smile"));
            return int(QDialog::Accepted);
        };
        s.run("MorphComAssignMorph");
        KZTagMorph *tag = s.tagOf(base);
        QCOMPARE(tag->liveMorphs().size(), 1);
        // This pointer is read again after the undo, which relies on undo marking the morph
        // deleted and not freeing it.
        KZMorph *morph = tag->liveMorphs().first();
        QCOMPARE(morph->name(), QStringLiteral("Smile"));
        QCOMPARE(morph->offsets().size(), 1);
        QCOMPARE(morph->offsets().first().index, 2);
        QVERIFY(!target->isVisible());
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Assign MorphNode"));
        // Ctrl+Z through the window takes it back.
        s.doc.window->activateWindow();
        QTest::keyClick(s.doc.window.get(), Qt::Key_Z, Qt::ControlModifier);
        // The deleted state shows whether the shortcut arrived, so exactly one undo happens either
        // way. A second one would take back an earlier step, if there is one.
        if (!morph->isDeleted())
            s.doc.stack()->undo();  // the offscreen platform may not route the shortcut
        QVERIFY(morph->isDeleted());
        QVERIFY(tag->liveMorphs().isEmpty());
        QVERIFY(target->isVisible());
    }

    void replacingAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("cancel") << false;
        QTest::newRow("yes") << true;
    }
    // Both rows keep the old morph object with its value 0.5 and panel number 2. Yes exchanges
    // only its offsets, as one step; Cancel leaves offsets, stack and target visibility alone.
    void replacingAsksFirst()
    {
        QFETCH(bool, yes);
        MorphScene s;
        KZMeshNode *base = s.quad(QStringLiteral("Base"), 0, 1);
        KZMeshNode *target = s.quad(QStringLiteral("Smile"), 0, 0);
        // Corner 3 is moved because the old morph's offset is on vertex 1, so the index alone
        // tells whether the offsets were replaced.
        target->setVertexPosition(3, zvm::Vector3(1, 0, 2));
        KZMorph *old = s.morph(s.tagOf(base), QStringLiteral("Smile"), 0.5f);
        old->setPanelNumber(2);
        s.doc.solution()->setCurrentNode(target);
        s.dialogs.onExec = [](QDialog &dialog) {
            dialog.findChild<QLineEdit *>(QStringLiteral("MorphName"))->setText(QStringLiteral("Smile"));
            return int(QDialog::Accepted);
        };
        // The answer is queued before the command runs, since the question appears during the
        // trigger.
        s.dialogs.messageAnswers << (yes ? QMessageBox::Yes : QMessageBox::Cancel);
        const int before = s.steps();
        s.run("MorphComAssignMorph");
        QCOMPARE(s.dialogs.messages.size(), 1);
        QCOMPARE(s.dialogs.messages.first().text,
                 QStringLiteral("\"Smile\"\nalready exists.\nDo you want to replace it?"));
        QCOMPARE(s.dialogs.messages.first().defaultButton, QMessageBox::Yes);
        // The list must still hold the very same object, so deleting the old morph and adding a
        // new one of that name would fail.
        QCOMPARE(s.tagOf(base)->morphs(), QList<KZMorph *>({old}));
        QCOMPARE(old->value(), 0.5f);
        QCOMPARE(old->panelNumber(), 2);
        if (!yes) {
            QCOMPARE(s.steps(), before);
            QCOMPARE(old->offsets().first().index, 1);
            QVERIFY(target->isVisible());
            return;
        }
        QCOMPARE(s.steps(), before + 1);
        QCOMPARE(old->offsets().size(), 1);
        QCOMPARE(old->offsets().first().index, 3);
        s.doc.stack()->undo();
        QCOMPARE(old->offsets().first().index, 1);
    }

    void resetPushesAValueCommandPerLiveMorph()
    {
        MorphScene s;
        KZMeshNode *base = s.quad(QStringLiteral("Base"), 0, 1);
        KZTagMorph *tag = s.tagOf(base);
        s.morph(tag, QStringLiteral("A"));
        s.morph(tag, QStringLiteral("B"));
        s.morph(tag, QStringLiteral("C"))->setDeleted(true);
        // No tag is current yet, so the first run must end in a notice.
        s.run("MorphComResetMorph");
        QCOMPARE(s.notices().last(), QStringLiteral("MorphTag Not Selected."));
        s.doc.solution()->setCurrentTag(tag);
        s.run("MorphComResetMorph");
        // index() is the position of the next command to redo, so the one before it is the step
        // just made.
        const QUndoCommand *macro = s.doc.stack()->command(s.doc.stack()->index() - 1);
        QCOMPARE(macro->text(), QStringLiteral("Reset All MorphValue"));
        // Only the number of children is checked, four with A and B live and C deleted, not what
        // each of them does.
        QCOMPARE(macro->childCount(), 4);
        // The tag's own action does the same.
        const int before = s.steps();
        tag->doCommand();
        // A and B are already at 0 here, yet the reset still has to add a step.
        QCOMPARE(s.steps(), before + 1);
    }

    // The steps build on each other: B is selected and registered before its removal, so that the
    // removal has a block to take out.
    void removeAndSelectWorkOnTheSelectedMorph()
    {
        MorphScene s;
        KZMeshNode *base = s.quad(QStringLiteral("Base"), 0, 1);
        KZTagMorph *tag = s.tagOf(base);
        s.morph(tag, QStringLiteral("A"));
        s.doc.solution()->setCurrentTag(tag);
        s.run("MorphComRemoveMorph");
        QCOMPARE(s.notices().last(), QStringLiteral("MorphNode Not Selected."));
        KZMorph *b = s.morph(tag, QStringLiteral("B"), 1.0f, true);

        // A locked mesh: nothing is selected and nothing pushed.
        base->setLocked(true);
        int before = s.steps();
        s.run("MorphComSelectVertex");
        QCOMPARE(s.steps(), before);
        // Vertex 1 is the one B's single offset refers to.
        QVERIFY(!(base->vertexAt(1)->flags & KZVertex::Selected));
        base->setLocked(false);
        s.run("MorphComSelectVertex");
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Select Affected Vertex"));
        QVERIFY(base->vertexAt(1)->flags & KZVertex::Selected);

        // The selected morph gets its block in the schematic, once.
        before = s.steps();
        s.run("MorphComRegistSchematic");
        QCOMPARE(s.steps(), before + 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Add Block"));
        QVERIFY(projectSchematicScene()->findBlock(b));
        s.run("MorphComRegistSchematic");
        // A morph that already has a block gets no second one, and the stack is left as it was.
        QCOMPARE(s.steps(), before + 1);

        // Removing the morph takes its block out in the same step; undo brings both back. (The
        // block's announcement left the morph panel without a selected row: pick it again.)
        b->setSelected(true);
        s.run("MorphComRemoveMorph");
        QVERIFY(b->isDeleted());
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Remove MorphMode"));
        QVERIFY(!projectSchematicScene()->findBlock(b));
        s.doc.stack()->undo();
        QVERIFY(!b->isDeleted());
        QVERIFY(projectSchematicScene()->findBlock(b));
        s.doc.stack()->redo();
    }

    void editAttributeShowsLiveMorphsOnly()
    {
        MorphScene s;
        KZMeshNode *base = s.quad(QStringLiteral("Base"), 0, 1);
        KZTagMorph *tag = s.tagOf(base);
        s.doc.solution()->setCurrentTag(tag);
        s.run("MorphComEditAttr");
        // The tag holds no morph at all here. Once it holds a deleted one, the dialog does open,
        // but with no rows.
        QVERIFY(s.dialogs.asked.isEmpty());  // an empty list opens nothing
        s.morph(tag, QStringLiteral("A"))->setDeleted(true);
        // Starts at -1 so that a dialog that never ran cannot be mistaken for one showing zero
        // rows.
        int rows = -1;
        s.dialogs.onExec = [&](QDialog &dialog) {
            // The cast is unchecked, so this answer may only be installed while the next dialog to
            // open is the Edit Attribute one.
            rows = static_cast<kzmorphreoderdialog &>(dialog).treeWidget()->topLevelItemCount();
            return int(QDialog::Rejected);
        };
        s.run("MorphComEditAttr");
        QCOMPARE(s.dialogs.asked, QStringList({"dialog: Edit Attribute"}));
        QCOMPARE(rows, 0);
    }
};

// The class uses Q_OBJECT inside a source file, so the moc output has to be included below its
// definition.
KZ_TEST(tst_KZMorphCommand)
#include "tst_kzmorphcommand.moc"
