/*
 * Exercises the bone tree with mouse and key events and measures the results on the undo stack,
 * the bones and the tree items. The fixture supplies the window, the skeletons, bones and tags,
 * and the helpers that turn a bone or tag slot into a point. A typical test builds its skeleton,
 * notes the stack's count, acts, and then compares the count, the step's text and the state; many
 * also undo once and expect the earlier state back. The count has to be taken after the setup,
 * because building and hiding bones push steps of their own. Tests with a _data slot run once for
 * each row of their table.
 */
#include "kzbonetreefixture.h"
#include "kztest.h"

#include "rig/kztagtext.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kzproject.h"
#include "ui/kzattributewidget.h"
#include "undo/kznodecommands.h"

#include <QLineEdit>
#include <QPointer>

namespace {

// A text tag that counts the runs of its command.
class CountingTag : public KZTagText
{
public:
    // Replaces the tag's real command with a counter, so that a double click can be checked by the
    // number of runs.
    void doCommand() override { ++runs; }
    int runs = 0;
};

} // namespace

// The bone tree through the real main window: clicks, sweeps, renames, bone and tag drops (driven
// from inside the tree's own drag through the drag seam) and refused payloads. Every change is one
// undo step.
class tst_KZBoneTree : public QObject, private kzbones::Fixture
{
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each test function and also around each data row, so
    // every row of a table gets its own start and stop.
    void init() { start(); }
    void cleanup() { stop(); }

    // --- Selection ---

    void plainAndControlClicks()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *b = bone(s, "B");
        KZBone *c = bone(s, "C");
        // The expected count. Each ++steps below raises it by the one step that the click before
        // it must have pushed.
        int steps = stack()->count();
        click(a);
        QCOMPARE(selected(s), QList<KZBone *>({a}));
        QCOMPARE(stack()->count(), ++steps);
        QCOMPARE(stack()->undoText(), QStringLiteral("Select Bone"));
        // Again on the only selected bone: still exactly one step.
        click(a);
        QCOMPARE(selected(s), QList<KZBone *>({a}));
        QCOMPARE(stack()->count(), ++steps);
        QCOMPARE(stack()->undoText(), QStringLiteral("Select Bone"));
        // The clicked row is the document's current bone and shows on the attribute panel.
        QCOMPARE(solution()->currentBone(), static_cast<KZNode *>(a));
        QCOMPARE(window->attributePanelObject(), static_cast<KZNode *>(a));

        // Control toggles a single row and leaves the others alone: {A} becomes {A, C}, and the
        // second click, on A, leaves {C}.
        click(c, Qt::ControlModifier);
        QCOMPARE(selected(s), QList<KZBone *>({a, c}));
        click(a, Qt::ControlModifier);
        QCOMPARE(selected(s), QList<KZBone *>({c}));
        QVERIFY(!a->item()->isSelected());
        click(b);
        QCOMPARE(selected(s), QList<KZBone *>({b}));
        // One undo brings back the whole earlier selection, so C is selected again and B isn't, in
        // the bones as well as in the items.
        stack()->undo();
        QCOMPARE(selected(s), QList<KZBone *>({c}));
        QVERIFY(c->item()->isSelected() && !b->item()->isSelected());
    }

    void shiftClickSelectsTheVisibleRowsBetween()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *b = bone(s, "B");
        KZBone *hidden = bone(s, "B1", b);
        KZBone *c = bone(s, "C");
        KZBone *d = bone(s, "D");
        KZBone *e = bone(s, "E");
        // With B collapsed, B1 has no visible row, although it lies between A and D in the
        // hierarchy.
        tree(s)->collapseItem(b->item());
        click(e);
        // Adds A to the selected E and makes A the current row, from which the Shift click then
        // reaches.
        click(a, Qt::ControlModifier);
        click(d, Qt::ShiftModifier);
        // From the current row A down to D; the collapsed branch stays out, E stays selected.
        QCOMPARE(selected(s), QList<KZBone *>({a, b, c, d, e}));
        QVERIFY(!hidden->isSelected());
        QCOMPARE(stack()->undoText(), QStringLiteral("Select Bone"));
    }

    void aChoiceInOneSkeletonDeselectsTheOthers_data()
    {
        QTest::addColumn<bool>("fromSchematic");
        QTest::newRow("click") << false;
        QTest::newRow("schematic") << true;
    }
    void aChoiceInOneSkeletonDeselectsTheOthers()
    {
        QFETCH(bool, fromSchematic);
        KZBoneContainer *first = skeleton();
        KZBone *a = bone(first, "A");
        KZBone *b = bone(first, "B");
        KZBoneContainer *second = skeleton();
        KZBone *x = bone(second, "X");
        bone(second, "Y");
        // Points are taken in the tree on show, so the panel has to display the first skeleton
        // before its bones are clicked.
        dock()->setCurrentNode(first);
        click(a);
        click(b, Qt::ControlModifier);
        QCOMPARE(selected(first), QList<KZBone *>({a, b}));
        dock()->setCurrentNode(second);
        QCOMPARE(dock()->currentTree(), tree(second));
        // Taken after the panel has switched skeletons, so that only the choice itself is counted.
        const int steps = stack()->count();
        // Both routes must give the same result: one step that selects X and also clears A and B
        // in the other skeleton.
        if (fromSchematic)
            window->onNodeChanged(x, 4);
        else
            click(x);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Select Bone"));
        QVERIFY(selected(first).isEmpty());
        QCOMPARE(selected(second), QList<KZBone *>({x}));
        // Since both halves belong to one step, a single undo selects A and B again and deselects
        // X.
        stack()->undo();
        QCOMPARE(selected(first), QList<KZBone *>({a, b}));
        QVERIFY(selected(second).isEmpty());
    }

    void schematicNullDeselectsEveryBone()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        const int before = stack()->count();
        // With nothing selected, null must push no step. The same call after a click on A pushes
        // "UnSelect Bone".
        dock()->syncBoneSelection(nullptr);
        QCOMPARE(stack()->count(), before);
        click(a);
        dock()->syncBoneSelection(nullptr);
        QCOMPARE(stack()->undoText(), QStringLiteral("UnSelect Bone"));
        QVERIFY(!a->isSelected() && !a->item()->isSelected());
    }

    // --- Eye and lock ---

    void eyeSweepSpreadsToTheSubtrees_data()
    {
        QTest::addColumn<bool>("startHidden");
        QTest::newRow("hide") << false;
        QTest::newRow("show") << true;
    }
    void eyeSweepSpreadsToTheSubtrees()
    {
        QFETCH(bool, startHidden);
        KZBoneContainer *s = skeleton();
        QList<KZBone *> rows;
        QList<KZBone *> children;
        // Makes six top-level rows R0 to R5, each with one child C0 to C5; rows.last() is the R
        // bone just added.
        for (int i = 0; i < 6; ++i) {
            rows << bone(s, QStringLiteral("R%1").arg(i));
            children << bone(s, QStringLiteral("C%1").arg(i), rows.last());
        }
        // Collapsed, the six R rows lie directly below each other, so the sweep never passes over
        // a child's row.
        tree(s)->collapseAll();
        if (startHidden) {
            // The macro makes the twelve commands one step. It is closed before steps is read, so
            // it doesn't count towards the sweep.
            solution()->beginMacro("hide");
            for (KZBone *b : rows + children)
                solution()->pushCommand(new setVisibleCommand(b, false));
            solution()->endMacro();
        }
        const int steps = stack()->count();
        KZBoneTreeWidget *t = tree(s);
        // The press on R0 begins the sweep and four moves take it over R1 to R4. R5 is never
        // touched and serves as the control.
        send(t, QEvent::MouseButtonPress, columnPoint(rows[0], 1), Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i < 5; ++i)
            send(t, QEvent::MouseMove, columnPoint(rows[i], 1), Qt::NoButton, Qt::LeftButton);
        // Before the release only the swept rows changed.
        QCOMPARE(children[0]->isVisible(), !startHidden);
        send(t, QEvent::MouseButtonRelease, columnPoint(rows[4], 1), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Set Visible"));
        for (int i = 0; i < 6; ++i) {
            const bool swept = i < 5;
            // In the "hide" row, startHidden is false: R0 to R4 and their children must be hidden,
            // while R5 and C5 stay visible. The "show" row expects the reverse.
            QCOMPARE(rows[i]->isVisible(), swept ? startHidden : !startHidden);
            QCOMPARE(children[i]->isVisible(), swept ? startHidden : !startHidden);
            QCOMPARE(rows[i]->item()->checkState(1) == Qt::Checked, rows[i]->isVisible());
        }
        // The children changed at the release, but in the same step, so one undo restores all
        // twelve bones.
        stack()->undo();
        for (KZBone *b : rows + children)
            QCOMPARE(b->isVisible(), !startHidden);
    }

    void lockSweepStaysOnTheVisitedRows()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *child = bone(s, "A1", a);
        KZBone *b = bone(s, "B");
        tree(s)->collapseAll();
        KZBoneTreeWidget *t = tree(s);
        // The sweep runs from A to B with A1 collapsed out of sight. A1 must stay unlocked, since
        // a lock isn't passed down as visibility is.
        send(t, QEvent::MouseButtonPress, columnPoint(a, 2), Qt::LeftButton, Qt::LeftButton);
        send(t, QEvent::MouseMove, columnPoint(b, 2), Qt::NoButton, Qt::LeftButton);
        send(t, QEvent::MouseButtonRelease, columnPoint(b, 2), Qt::LeftButton, Qt::NoButton);
        QVERIFY(a->isLocked() && b->isLocked());
        QVERIFY(!child->isLocked());
        QCOMPARE(stack()->undoText(), QStringLiteral("Set Lock"));
    }

    void leavingTheTreeEndsTheSweep()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *b = bone(s, "B");
        KZBone *c = bone(s, "C");
        KZBoneTreeWidget *t = tree(s);
        const int steps = stack()->count();
        send(t, QEvent::MouseButtonPress, columnPoint(a, 1), Qt::LeftButton, Qt::LeftButton);
        send(t, QEvent::MouseMove, columnPoint(b, 1), Qt::NoButton, Qt::LeftButton);
        // x = -20 lies left of the viewport. The sweep has to close its macro at this move,
        // without waiting for the release, hence the depth of 0 on the next line.
        send(t, QEvent::MouseMove, QPoint(-20, columnPoint(b, 1).y()), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(solution()->macroDepth(), 0);
        QCOMPARE(stack()->count(), steps + 1);
        // Back over a row with the button still down: nothing more happens.
        send(t, QEvent::MouseMove, columnPoint(c, 1), Qt::NoButton, Qt::LeftButton);
        send(t, QEvent::MouseButtonRelease, columnPoint(c, 1), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!a->isVisible() && !b->isVisible());
        QVERIFY(c->isVisible());
        QCOMPARE(stack()->count(), steps + 1);
    }

    void doubleClickOnAnEyeTogglesTwice()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *child = bone(s, "A1", a);
        // The child starts out hidden while its parent is visible, so the last check can tell
        // whether the parent's final state really reached it.
        solution()->pushCommand(new setVisibleCommand(child, false));
        tree(s)->collapseAll();
        KZBoneTreeWidget *t = tree(s);
        const QPoint eye = columnPoint(a, 1);
        const int steps = stack()->count();
        // Qt reports the second press of a double click as MouseButtonDblClick, so these four
        // events are two full clicks. A goes from visible to hidden and back, in two steps.
        send(t, QEvent::MouseButtonPress, eye, Qt::LeftButton, Qt::LeftButton);
        send(t, QEvent::MouseButtonRelease, eye, Qt::LeftButton, Qt::NoButton);
        send(t, QEvent::MouseButtonDblClick, eye, Qt::LeftButton, Qt::LeftButton);
        send(t, QEvent::MouseButtonRelease, eye, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(stack()->count(), steps + 2);
        QVERIFY(a->isVisible());
        // The subtree took the final state.
        QVERIFY(child->isVisible());
    }

    void doubleClickOnANameExpandsAndCollapses()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        bone(s, "A1", a);
        tree(s)->collapseAll();
        KZBoneTreeWidget *t = tree(s);
        // Only the double click events are sent; the first has to open the branch and the second
        // to close it.
        send(t, QEvent::MouseButtonDblClick, namePoint(a), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(a->item()->isExpanded());
        send(t, QEvent::MouseButtonDblClick, namePoint(a), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!a->item()->isExpanded());
    }

    // --- Renaming ---

    void renamePushesOnlyAChange()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBoneTreeWidget *t = tree(s);
        const int steps = stack()->count();
        // The middle press both selects the bone and opens the editor. Return without a change of
        // text must add no rename step.
        send(t, QEvent::MouseButtonPress, namePoint(a), Qt::MiddleButton, Qt::MiddleButton);
        send(t, QEvent::MouseButtonRelease, namePoint(a), Qt::MiddleButton, Qt::NoButton);
        auto *editor = t->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view may delete the closed editor later. The QPointer becomes null in that case, so
        // the wait accepts a deleted editor as well as a hidden one.
        QPointer<QLineEdit> closing = editor;
        QTRY_VERIFY(!closing || !closing->isVisible());
        QCOMPARE(a->name(), QStringLiteral("A"));
        QCOMPARE(stack()->count(), steps + 1);   // the middle press's "Select Bone"
        // The item may be editable only while it is being renamed; otherwise the flag has to be
        // off.
        QVERIFY(!(a->item()->flags() & Qt::ItemIsEditable));

        // The second way into the editor: Return on the current row, which needs the keyboard
        // focus on the tree.
        t->setFocus();
        t->setCurrentItem(a->item());
        QTest::keyClick(t, Qt::Key_Return);
        editor = nullptr;
        // The first editor may still be among the children, so it is passed over and only another,
        // visible one is taken.
        for (QLineEdit *open : t->findChildren<QLineEdit *>()) {
            if (open != closing && open->isVisible())
                editor = open;
        }
        QVERIFY(editor);
        editor->setText(QStringLiteral("Arm"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(a->name(), QStringLiteral("Arm"));
        QCOMPARE(stack()->undoText(), QStringLiteral("Rename Node"));
        QCOMPARE(a->item()->text(0), QStringLiteral("Arm"));
        stack()->undo();
        QCOMPARE(a->name(), QStringLiteral("A"));
    }

    // --- Bone drops ---

    void dropPositions_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QStringList>("expected");  // empty: nothing happens
        // Qt Test checks the type of each value against its column. The bare enumerator
        // Qt::NoModifier isn't a Qt::KeyboardModifiers, so it is converted here, and the Shift row
        // converts its own.
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        // Start: A, B (with B1, B2), C; D is dragged unless the row says otherwise.
        QTest::newRow("upper band of a top-level row") << "top of B" << none
                                                       << QStringList({"A", "D", "B", ".B1", ".B2", "C"});
        QTest::newRow("upper band of a child row") << "top of B2" << none
                                                   << QStringList({"A", "B", ".B1", ".D", ".B2", "C"});
        // Lower in the row the dragged bone becomes a child of that row: D turns into .D below A.
        QTest::newRow("lower in the row") << "bottom of A" << none << QStringList({"A", ".D", "B", ".B1", ".B2", "C"});
        // Shift changes what the lower part means: D goes in front of B1 as its sibling and not
        // below it.
        QTest::newRow("with Shift") << "bottom of B1" << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                    << QStringList({"A", "B", ".D", ".B1", ".B2", "C"});
        // In the empty space the bone becomes the last root, so B1 leaves B and follows D.
        QTest::newRow("below the last row") << "B1 below" << none << QStringList({"A", "B", ".B2", "C", "D", "B1"});
        QTest::newRow("on itself") << "bottom of D" << none << QStringList();
        QTest::newRow("on a descendant") << "B onto B1" << none << QStringList();
        QTest::newRow("right of the name area") << "right of A" << none << QStringList();
        QTest::newRow("the only child onto its parent") << "C1 onto C" << none << QStringList();
        // A drop on its own parent moves the child behind its siblings, so .B1, .B2 becomes .B2,
        // .B1. An only child is already last, which is why the row above expects nothing.
        QTest::newRow("a child with siblings onto its parent") << "B1 onto B" << none
                                                               << QStringList({"A", "B", ".B2", ".B1", "C", ".C1", "D"});
    }
    void dropPositions()
    {
        QFETCH(QString, where);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QStringList, expected);
        KZBoneContainer *s = skeleton();
        QHash<QString, KZBone *> bones;
        bones["A"] = bone(s, "A");
        bones["B"] = bone(s, "B");
        bones["B1"] = bone(s, "B1", bones["B"]);
        bones["B2"] = bone(s, "B2", bones["B"]);
        bones["C"] = bone(s, "C");
        // C1 exists just for these two rows; in the others C has no child, and their expected
        // outlines don't list one.
        if (where == QLatin1String("C1 onto C") || where == QLatin1String("B1 onto B"))
            bones["C1"] = bone(s, "C1", bones["C"]);
        bones["D"] = bone(s, "D");
        KZBoneTreeWidget *t = tree(s);
        t->expandAll();
        const QStringList before = outline(s);

        QString dragged = QStringLiteral("D");
        QPoint drop;
        // 60 pixels into the name column, where a drop counts. The "right of A" row uses a point 4
        // pixels from the column's right edge instead, and that drop must be refused.
        const int x = t->header()->sectionViewportPosition(0) + 60;
        const auto rowOf = [&](const char *name) { return row(bones.value(QLatin1String(name))); };
        // One pixel inside the top edge stands for the upper band, one pixel inside the bottom
        // edge for the lower part. D is dragged unless a branch names another bone.
        if (where == QLatin1String("top of B"))
            drop = QPoint(x, rowOf("B").top() + 1);
        else if (where == QLatin1String("top of B2"))
            drop = QPoint(x, rowOf("B2").top() + 1);
        else if (where == QLatin1String("bottom of A"))
            drop = QPoint(x, rowOf("A").bottom() - 1);
        else if (where == QLatin1String("bottom of B1"))
            drop = QPoint(x, rowOf("B1").bottom() - 1);
        else if (where == QLatin1String("B1 below"))
            dragged = "B1", drop = QPoint(x, t->viewport()->height() - 5);
        else if (where == QLatin1String("bottom of D"))
            drop = QPoint(x, rowOf("D").bottom() - 1);
        else if (where == QLatin1String("right of A"))
            drop = QPoint(t->header()->sectionViewportPosition(0) + t->columnWidth(0) - 4, rowOf("A").bottom() - 1);
        else if (where == QLatin1String("B onto B1"))
            dragged = "B", drop = QPoint(x, rowOf("B1").bottom() - 1);
        else if (where == QLatin1String("C1 onto C"))
            dragged = "C1", drop = QPoint(x, rowOf("C").bottom() - 1);
        else if (where == QLatin1String("B1 onto B"))
            dragged = "B1", drop = QPoint(x, rowOf("B").bottom() - 1);
        // The press on the name selects the bone: one "Select Bone" step before the drop.
        const int steps = stack()->count() + 1;
        dragAndDrop(t, namePoint(bones.value(dragged)), drop, modifiers);
        // A refused drop leaves the outline as it was, and the stack holds just the selection made
        // by the press.
        if (expected.isEmpty()) {
            QCOMPARE(outline(s), before);
            QCOMPARE(stack()->count(), steps);
            return;
        }
        QCOMPARE(outline(s), expected);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Move Node"));
        // The skeleton's hierarchy is the tree's.
        QCOMPARE(names(s->hierarchy()).size(), expected.size());
        // A single undo restores the parent as well as the position among the siblings.
        stack()->undo();
        QCOMPARE(outline(s), before);
    }

    // --- Tags ---

    void tagDrops_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("to");  // a slot number, "row" for another row, "past" beyond the icons
        QTest::addColumn<QStringList>("expected");
        // A tag dropped on another goes in front of it. Without A the list is B, C; A goes in
        // before C, which gives B, A, C.
        QTest::newRow("A onto C") << 0 << "2" << QStringList({"B", "A", "C"});
        QTest::newRow("C onto A") << 2 << "0" << QStringList({"C", "A", "B"});
        // Another bone's row doesn't receive the tag: A stays on its own bone and moves to the
        // end, just as it does past the icons.
        QTest::newRow("A into another row") << 0 << "row" << QStringList({"B", "C", "A"});
        QTest::newRow("A past the icons") << 0 << "past" << QStringList({"B", "C", "A"});
        QTest::newRow("A onto itself") << 0 << "0" << QStringList({"A", "B", "C"});
    }
    void tagDrops()
    {
        QFETCH(int, from);
        QFETCH(QString, to);
        QFETCH(QStringList, expected);
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "Arm");
        KZBone *other = bone(s, "Leg");
        for (const char *name : {"A", "B", "C"})
            tag<KZTagText>(a, QLatin1String(name));
        KZBoneTreeWidget *t = tree(s);
        // Makes room for the "past" drop. At the 18 pixels a tag takes in the width test below,
        // three icons end at 54 and slot 5 begins at 90, well inside 200.
        t->setColumnWidth(3, 200);
        QPoint drop;
        if (to == QLatin1String("row"))
            drop = tagPoint(other, 0);
        else if (to == QLatin1String("past"))
            drop = tagPoint(a, 5);
        else
            drop = tagPoint(a, to.toInt());
        // No step is added for the press, because pressing a tag, unlike pressing a bone's name,
        // leaves the stack alone.
        const int steps = stack()->count();
        dragAndDrop(t, tagPoint(a, from), drop);
        QCOMPARE(tagNames(a), expected);
        // The press made the tag current; a move is one "Move Tag" step.
        QCOMPARE(qobject_cast<KZTagBase *>(solution()->currentTag())->name(), QStringList({"A", "B", "C"}).at(from));
        // A drop of the tag onto itself changes nothing and must push nothing, so there is no step
        // to undo.
        if (expected == QStringList({"A", "B", "C"})) {
            QCOMPARE(stack()->count(), steps);
            return;
        }
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Move Tag"));
        stack()->undo();
        QCOMPARE(tagNames(a), QStringList({"A", "B", "C"}));
    }

    void tagColumnIsAsWideAsTheMostTags()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *b = bone(s, "B");
        KZBoneTreeWidget *t = tree(s);
        t->updateTagColumnWidth();
        // Without tags the width is 1 and not 0.
        QCOMPARE(t->tagColumnWidth(), 1);
        tag<KZTagText>(b, "T");
        for (int i = 0; i < 4; ++i)
            tag<KZTagText>(a, QStringLiteral("T%1").arg(i));
        // A has four tags and B one. The larger number decides, at 16 + 2 pixels a tag: 4 * 18 =
        // 72.
        QCOMPARE(t->tagColumnWidth(), 4 * (16 + 2));
        stack()->undo();
        // The undo takes back the last tag added to A, so three remain: 3 * 18 = 54. The width has
        // to follow without another call to updateTagColumnWidth().
        QCOMPARE(t->tagColumnWidth(), 3 * (16 + 2));
    }

    void tagClicksSelectAndDoubleClickRunsTheCommand()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        auto *first = tag<CountingTag>(a, "T0");
        auto *second = tag<CountingTag>(a, "T1");
        KZBoneTreeWidget *t = tree(s);
        t->setColumnWidth(3, 100);
        click(t, tagPoint(a, 0));
        QVERIFY(first->isSelected() && !second->isSelected());
        QCOMPARE(solution()->currentTag(), static_cast<KZNode *>(first));
        QCOMPARE(window->attributePanelObject(), static_cast<KZNode *>(first));
        click(t, tagPoint(a, 1), Qt::ControlModifier);
        QVERIFY(first->isSelected() && second->isSelected());
        // A plain click on a tag that is already selected still reduces the selection to that tag.
        click(t, tagPoint(a, 1));
        QVERIFY(!first->isSelected() && second->isSelected());
        send(t, QEvent::MouseButtonDblClick, tagPoint(a, 1), Qt::LeftButton, Qt::LeftButton);
        // Exactly one run, and only for the tag under the pointer; the selecting clicks before it
        // must not have run anything.
        QCOMPARE(second->runs, 1);
        QCOMPARE(first->runs, 0);
    }

    // --- Refused payloads ---

    void illegalPayloadsChangeNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tag of another bone") << "other tag";
        QTest::newRow("freed tag") << "freed tag";
        QTest::newRow("deleted tag") << "deleted tag";
        QTest::newRow("another bone") << "other bone";
        QTest::newRow("freed bone") << "freed bone";
        QTest::newRow("deleted bone") << "deleted bone";
        QTest::newRow("drop from outside the tree") << "outside";
        QTest::newRow("drag from another skeleton's tree") << "other tree";
    }
    void illegalPayloadsChangeNothing()
    {
        QFETCH(QString, kind);
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *b = bone(s, "B");
        KZBone *gone = bone(s, "Gone");
        for (const char *name : {"A", "B"})
            tag<KZTagText>(a, QLatin1String(name));
        KZTagText *foreign = tag<KZTagText>(b, "F");
        KZTagText *dead = tag<KZTagText>(a, "Dead");
        // Deleted through the undo stack, the tag and the bone still exist as objects but no
        // longer belong to the skeleton. The "freed" rows cover the other case, where the object
        // itself is gone.
        solution()->pushCommand(new deleteTagBoneContainerCommand(s, a, dead));
        solution()->pushCommand(new deleteBoneCommand(s, gone));
        KZBoneContainer *s2 = skeleton();
        KZBone *z = bone(s2, "Z");
        tag<KZTagText>(z, "ZT");
        // Creating the second skeleton may have changed the page, so the first one is shown again
        // before points are taken in its tree.
        dock()->setCurrentNode(s);
        KZBoneTreeWidget *t = tree(s);
        t->setColumnWidth(3, 120);
        t->expandAll();
        const QStringList before = outline(s);
        const bool tagDrag = kind.contains(QLatin1String("tag")) && kind != QLatin1String("other tree");
        // Tag rows drag from slot 0 to slot 1 of A. Bone rows drag A's name to the lower part of
        // B's row, the place where dropPositions makes a bone a child.
        const QPoint press = tagDrag ? tagPoint(a, 0) : namePoint(a);
        const QPoint drop = tagDrag ? tagPoint(a, 1) : QPoint(namePoint(b).x() - 60, row(b).bottom() - 1);
        // A press on a name selects the bone: one "Select Bone" step before the drop.
        const int steps = stack()->count() + (tagDrag || kind == QLatin1String("outside") || kind == QLatin1String("other tree") ? 0 : 1);
        // Stays null for "outside" and "other tree", whose branches below don't use it.
        QMimeData *data = nullptr;
        if (kind == QLatin1String("other tag")) {
            data = createNodeMimeData(foreign, boneTagMimeType());
        } else if (kind == QLatin1String("freed tag")) {
            // The payload is made while the node lives and the node is deleted before the drop, so
            // the tree receives a reference to something that no longer exists and must not follow
            // it.
            auto *temporary = new KZTagText;
            data = createNodeMimeData(temporary, boneTagMimeType());
            delete temporary;
        } else if (kind == QLatin1String("deleted tag")) {
            data = createNodeMimeData(dead, boneTagMimeType());
        } else if (kind == QLatin1String("other bone")) {
            data = createNodeMimeData(b, boneMimeType());
        } else if (kind == QLatin1String("freed bone")) {
            auto *temporary = new KZBone;
            data = createNodeMimeData(temporary, boneMimeType());
            delete temporary;
        } else if (kind == QLatin1String("deleted bone")) {
            data = createNodeMimeData(gone, boneMimeType());
        }
        // Besides hiding the message, this demands it: Qt Test fails the test if the debug line
        // never arrives. Each row therefore has to reach the refusal and not just do nothing.
        QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
        if (kind == QLatin1String("outside")) {
            // The payload names a real bone of this skeleton, but no drag of the tree is under
            // way, and that alone must be reason to refuse it. The scoped pointer keeps the data
            // alive over both events and frees it afterwards.
            QScopedPointer<QMimeData> own(createNodeMimeData(a, boneMimeType()));
            QDragEnterEvent enter(drop, Qt::MoveAction, own.data(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t->viewport(), &enter);
            QDropEvent event(drop, Qt::MoveAction, own.data(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t->viewport(), &event);
        } else if (kind == QLatin1String("other tree")) {
            // The source tree has to be on show for its tag to be pressed. The drop then goes to
            // the first skeleton's tree, where A's second tag is the target.
            dock()->setCurrentNode(s2);
            KZBoneTreeWidget *t2 = tree(s2);
            t2->setColumnWidth(3, 120);
            dragAndDrop(t2, tagPoint(z, 0), t, tagPoint(a, 1));
        } else {
            // The press and the move are real, but the handmade data replaces the payload that the
            // tree's own drag would carry.
            dragAndDrop(t, press, drop, Qt::NoModifier, data);
        }
        // A refusal has to leave no trace: no step on the stack, the same outline, and both bones
        // with the tags they had.
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(outline(s), before);
        QCOMPARE(tagNames(a), QStringList({"A", "B"}));
        QCOMPARE(tagNames(b), QStringList({"F"}));
    }
};

// The class uses Q_OBJECT inside a source file, so the moc output is included below its
// definition.
KZ_TEST(tst_KZBoneTree)
#include "tst_kzbonetree.moc"
