/*
 * Drives the bone dock of a real main window through its registered actions and clicks on tree
 * rows, then reads the result back from the bones, their tags, the tree items and the undo stack.
 * The fixture supplies the window, the skeleton and bone builders and the scripted dialogs. The
 * tests compare the stack's count before and after an action to show that it pushed one step or
 * none. Selection has to be set up before an action is triggered, because the actions take no
 * arguments.
 */
#include "kzbonetreefixture.h"
#include "kztest.h"

#include "commands/kzbonecommand.h"
#include "mesh/kzmeshnode.h"
#include "rig/kztaggroup.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagtext.h"
#include "scene/kzproject.h"
#include "undo/kztagcommands.h"

#include <QComboBox>
#include <QDialog>
#include <QMessageBox>

// The bone panel: its menus (tags on every selected bone, delete, expand and collapse, the header
// mode), the page it shows for the current node, and the page kept with the document.
class tst_KZBoneWidget : public QObject, private kzbones::Fixture
{
    Q_OBJECT
private:
    // Skips tags flagged deleted, so a check after an undo holds whether the tag has left the
    // bone's list or is still in it with the flag set.
    template <typename Tag>
    static QList<Tag *> liveTags(const KZBone *bone)
    {
        QList<Tag *> tags;
        for (KZTagBase *tag : bone->tags()) {
            if (auto *typed = qobject_cast<Tag *>(tag); typed && !tag->isDeleted())
                tags << typed;
        }
        return tags;
    }

private slots:
    // Qt Test runs init() and cleanup() around every test function and every data row, so both
    // rows of the group test get their own start() and stop().
    void init() { start(); }
    void cleanup() { stop(); }

    void rigidBodyTagOnEverySelectedBoneInOneStep()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *b = bone(s, "B");
        KZBone *c = bone(s, "C");
        KZBone *d = bone(s, "D");
        KZTagText *earlier = tag<KZTagText>(d, "Note");
        QVERIFY(earlier->isSelected());
        // The plain click starts a new selection and the Ctrl clicks extend it to A, B and C. D
        // stays out of it although it carries the selected tag.
        click(a);
        click(b, Qt::ControlModifier);
        click(c, Qt::ControlModifier);
        // Read after the clicks, so that nothing they may push is counted as the action's step.
        const int steps = stack()->count();
        action("boneWidgetCreateTagRigidBody")->trigger();
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Add Tag"));
        // Inside these loops the variable hides the fixture's bone() helper, so no bone can be
        // created in their bodies.
        for (KZBone *bone : {a, b, c})
            QCOMPARE(liveTags<KZTagRigidBody>(bone).size(), 1);
        QVERIFY(liveTags<KZTagRigidBody>(d).isEmpty());
        // C is both the last bone clicked and the last of the three created, so this doesn't tell
        // which of the two orders decides the current tag.
        QCOMPARE(solution()->currentTag(), static_cast<KZNode *>(liveTags<KZTagRigidBody>(c).first()));
        QVERIFY(!earlier->isSelected());
        QCOMPARE(tree(s)->tagColumnWidth(), 16 + 2);
        stack()->undo();
        for (KZBone *bone : {a, b, c})
            QVERIFY(liveTags<KZTagRigidBody>(bone).isEmpty());
    }

    // A exists but is never clicked. An unchanged count also rules out an empty undo step.
    void tagsNeedASelectedBone()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        const int steps = stack()->count();
        for (const char *name : {"boneWidgetCreateTagText", "boneWidgetCreateTagJoint", "boneWidgetCreateTagConstraint"})
            action(name)->trigger();
        QCOMPARE(stack()->count(), steps);
        QVERIFY(a->tags().isEmpty());
    }

    void groupTagTakesTheChosenGroup_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("3") << true;
        QTest::newRow("cancel") << false;
    }
    void groupTagTakesTheChosenGroup()
    {
        QFETCH(bool, accept);
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        click(a);
        QStringList offered;
        // The handler has to be in place before the trigger, since the dialog runs inside it. It
        // only collects the items: QCOMPARE contains a bare return, which a lambda returning int
        // can't have. Without a combo box the list stays empty and the comparison below fails.
        dialogs->onExec = [&](QDialog &dialog) {
            auto *combo = dialog.findChild<QComboBox *>();
            for (int i = 0; combo && i < combo->count(); ++i)
                offered << combo->itemText(i);
            // Index 2 is the item labelled "3". It is chosen in the cancel row too, which shows
            // that a changed choice is dropped on Rejected.
            if (combo)
                combo->setCurrentIndex(2);
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        const int steps = stack()->count();
        action("boneWidgetCreateTagGroup")->trigger();
        QCOMPARE(offered, QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
        QCOMPARE(dialogs->asked, QStringList("dialog: Add Tag"));
        if (!accept) {
            QCOMPARE(stack()->count(), steps);
            QVERIFY(a->tags().isEmpty());
            return;
        }
        QCOMPARE(stack()->count(), steps + 1);
        const QList<KZTagGroup *> groups = liveTags<KZTagGroup>(a);
        QCOMPARE(groups.size(), 1);
        // The tag stores the zero-based index, so label "3" gives group 2.
        QCOMPARE(groups.first()->group(), 2);
        // Drawn as a square in the theme colour of group 3.
        KZBoneTreeWidget *t = tree(s);
        // The pixel is compared for an exact colour, so the new tag is unselected before the grab.
        unselectAllTags(t);
        const QImage image = t->viewport()->grab().toImage();
        // The sample point lies 11 pixels right of the left edge of section 3 and 9 below the top
        // of A's row. These are widget coordinates, which match image pixels at a device pixel
        // ratio of 1.
        const QPoint centre(t->header()->sectionViewportPosition(3) + 2 + 9, row(a).top() + 9);
        // The theme index is the stored group plus one: group 2 is drawn in colour 3. The next
        // line pins that colour's value, so a changed theme default fails there and not here.
        QCOMPARE(QColor(image.pixel(centre)), KZSettings::themeColor(3));
        QCOMPARE(KZSettings::themeColor(3), QColor(220, 220, 64));
    }

    void deleteTakesTheLastSelectedBoneInHierarchyOrder()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *a1 = bone(s, "A1", a);
        KZBone *b = bone(s, "B");
        KZBone *b1 = bone(s, "B1", b);
        KZBone *c = bone(s, "C");
        KZBone *e = bone(s, "E");
        // Child rows must be expanded before A1 and B1 can be clicked.
        tree(s)->expandAll();
        // Click order is C, A, A1, B1, B, while hierarchy order is A, A1, B, B1, C, E. C is
        // clicked first yet deleted, so click order doesn't decide; E comes later but isn't
        // selected.
        click(c);
        for (KZBone *bone : {a, a1, b1, b})
            click(bone, Qt::ControlModifier);
        QCOMPARE(selected(s).size(), 5);
        action("boneWidgetDelete")->trigger();
        QCOMPARE(stack()->undoText(), QStringLiteral("Delete Node"));
        QVERIFY(c->isDeleted());
        for (KZBone *bone : {a, a1, b, b1, e})
            QVERIFY(!bone->isDeleted());
        stack()->undo();
        QVERIFY(!c->isDeleted());
    }

    void deleteTagActsOnBoneTagsOnly()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZTagText *boneTag = tag<KZTagText>(a, "Note");
        action("actionCreateMeshNode")->trigger();
        auto *mesh = qobject_cast<KZMeshNode *>(solution()->currentNode());
        QVERIFY(mesh);
        auto *meshTag = new KZTagText;
        mesh->addTag(meshTag);
        solution()->pushCommand(new addTagCommand(mesh, meshTag));
        // With the mesh's tag current the action must push nothing, even though the bone's tag
        // still exists.
        solution()->setCurrentTag(meshTag);
        const int steps = stack()->count();
        action("boneWidgetDeleteTag")->trigger();
        QCOMPARE(stack()->count(), steps);
        QVERIFY(!meshTag->isDeleted());

        solution()->setCurrentTag(boneTag);
        action("boneWidgetDeleteTag")->trigger();
        QCOMPARE(stack()->undoText(), QStringLiteral("Delete Tag"));
        QVERIFY(boneTag->isDeleted());
        QCOMPARE(solution()->currentTag(), nullptr);
    }

    void expandAndCollapse()
    {
        KZBoneContainer *s = skeleton();
        KZBone *a = bone(s, "A");
        KZBone *a1 = bone(s, "A1", a);
        bone(s, "A11", a1);
        KZBone *b = bone(s, "B");
        bone(s, "B1", b);
        KZBoneTreeWidget *t = tree(s);
        // Starts from a known state, so that the expansion checked next can only come from the
        // action.
        t->collapseAll();
        click(a);
        action("boneWidgetExpandChild")->trigger();
        QVERIFY(a->item()->isExpanded());
        // Expanding opens A alone: neither its child A1 nor its sibling B follows.
        QVERIFY(!a1->item()->isExpanded());
        QVERIFY(!b->item()->isExpanded());
        action("boneWidgetExpandAll")->trigger();
        // Leaves are let through, since only items with children are required to be expanded.
        for (QTreeWidgetItem *item : allTreeItems(t))
            QVERIFY(item->childCount() == 0 || item->isExpanded());
        action("boneWidgetCollapseChild")->trigger();
        QVERIFY(!a->item()->isExpanded());
        // Only A closes. A1 keeps its expanded state inside the collapsed parent.
        QVERIFY(a1->item()->isExpanded() && b->item()->isExpanded());
        action("boneWidgetCollapseAll")->trigger();
        for (QTreeWidgetItem *item : allTreeItems(t))
            QVERIFY(!item->isExpanded());
    }

    // --- Header mode ---

    void headerModeStartsAutomaticAndSurvivesARestart()
    {
        action("actionCreateRootBoneNode")->trigger();
        auto *first = qobject_cast<KZBoneContainer *>(solution()->currentNode());
        action("actionCreateRootBoneNode")->trigger();
        auto *second = qobject_cast<KZBoneContainer *>(solution()->currentNode());
        // The check marks are read after this call, made by hand because triggering actions never
        // opens the menu.
        dock()->onPreMenuHeader();
        QVERIFY(action("boneWidgetAutoResizeHeader")->isChecked());
        QVERIFY(!action("boneWidgetFixedHeader")->isChecked());
        for (KZBoneContainer *s : {first, second})
            QCOMPARE(tree(s)->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);

        // One trigger must reach the trees of both skeletons, not just the page on show.
        action("boneWidgetFixedHeader")->trigger();
        for (KZBoneContainer *s : {first, second}) {
            QCOMPARE(tree(s)->header()->sectionResizeMode(0), QHeaderView::Interactive);
            QCOMPARE(tree(s)->header()->sectionResizeMode(1), QHeaderView::Fixed);
        }
        // The document has changed, so closing asks about saving; the answer is queued beforehand.
        // The old window is destroyed before the new one opens, and first and second aren't used
        // after that.
        dialogs->savePromptAnswers = {QMessageBox::Discard};
        QVERIFY(window->close());
        window.reset();
        openWindow();
        dock()->onPreMenuHeader();
        QVERIFY(action("boneWidgetFixedHeader")->isChecked());
        QVERIFY(!action("boneWidgetAutoResizeHeader")->isChecked());
        // A tree created after the restart must take up the stored mode by itself.
        action("actionCreateRootBoneNode")->trigger();
        auto *later = qobject_cast<KZBoneContainer *>(solution()->currentNode());
        QCOMPARE(tree(later)->header()->sectionResizeMode(0), QHeaderView::Interactive);
    }

    // --- Current node, document, fallbacks ---

    void thePageFollowsTheCurrentNode()
    {
        QVERIFY(!dock()->stack()->isVisible());
        KZBoneContainer *first = skeleton();
        QVERIFY(dock()->stack()->isVisible());
        QCOMPARE(dock()->currentTree(), tree(first));
        KZBoneContainer *second = skeleton();
        QCOMPARE(dock()->currentTree(), tree(second));
        QCOMPARE(dock()->currentBoneContainer(), second);
        QCOMPARE(solution()->currentBoneContainer(), static_cast<KZNode *>(second));
        window->onNodeChanged(first, 0);
        QCOMPARE(dock()->currentTree(), tree(first));

        // A mesh as current node leaves the last skeleton's page up. Further down, once both
        // skeletons are deleted, the same mesh hides the stack.
        action("actionCreateMeshNode")->trigger();
        KZNode *mesh = solution()->currentNode();
        QVERIFY(dock()->stack()->isVisible());
        QCOMPARE(dock()->currentTree(), tree(first));

        KZProject::instance()->deleteNode(first);
        KZProject::instance()->deleteNode(second);
        // A page of a skeleton flagged deleted is no current skeleton.
        QCOMPARE(dock()->currentBoneContainer(), nullptr);
        window->onNodeChanged(mesh, 0);
        QVERIFY(!dock()->stack()->isVisible());
        // Takes back only the latest deletion, so second is the skeleton to return to while first
        // stays deleted.
        stack()->undo();
        window->onNodeChanged(second, 0);
        QVERIFY(dock()->stack()->isVisible());
        QCOMPARE(dock()->currentTree(), tree(second));
    }

    void boneCommandsTakeThePageFirst()
    {
        KZBoneContainer *first = skeleton();
        KZBone *a = bone(first, "A");
        KZBoneContainer *second = skeleton();
        click(a);   // first's bone is the current bone, second's page is shown
        QCOMPARE(solution()->currentBone(), static_cast<KZNode *>(a));
        window->onNodeChanged(second, 0);
        // The page on show wins over the skeleton that owns the clicked bone.
        QCOMPARE(KZBoneCommand::targetContainer(), second);
    }

    void theDocumentKeepsThePage()
    {
        KZBoneContainer *first = skeleton();
        first->setName(QStringLiteral("Left"));
        bone(first, "A");
        KZBoneContainer *second = skeleton();
        second->setName(QStringLiteral("Right"));
        tag<KZTagText>(bone(second, "B"), "Note");
        // Shows the older skeleton before saving, so a load that simply picked the last created
        // one would show "Right" and fail.
        window->onNodeChanged(first, 0);
        const QString path = dir->filePath(QStringLiteral("bones.kzm"));
        QVERIFY(solution()->saveAs(path));
        solution()->newDocument();
        // Either result passes: no skeleton at all, or one flagged deleted.
        QVERIFY(!dock()->currentBoneContainer() || dock()->currentBoneContainer()->isDeleted());
        QVERIFY(solution()->open(path));
        KZBoneContainer *shown = dock()->currentBoneContainer();
        QVERIFY(shown);
        // Compared by name, because opening builds new nodes and the earlier pointers belong to
        // the replaced document.
        QCOMPARE(shown->name(), QStringLiteral("Left"));
        QCOMPARE(dock()->currentTree()->container(), shown);
        // The other skeleton's tree has its tag column.
        for (KZCtrlNode *ctrl : KZProject::instance()->ctrlNodes()) {
            auto *container = qobject_cast<KZBoneContainer *>(ctrl);
            if (container && container->name() == QLatin1String("Right"))
                QCOMPARE(tree(container)->tagColumnWidth(), 16 + 2);
        }
    }

    void actionsAreRegisteredUnderTheirOwnNames()
    {
        QStringList names;
        // The entries are QPointers and turn null when their action is destroyed, hence the test
        // before parent(). Only actions owned by the dock are collected.
        for (const QPointer<QAction> &registered : qAsConst(settings->commandActions)) {
            if (registered && registered->parent() == dock())
                names << registered->objectName();
        }
        // Comparing lists makes registration order part of the check: a new dock action has to be
        // added here at its own position.
        QCOMPARE(names, QStringList({"boneWidgetDelete", "boneWidgetExpandChild", "boneWidgetExpandAll",
                                     "boneWidgetCollapseChild", "boneWidgetCollapseAll", "boneWidgetFixedHeader",
                                     "boneWidgetAutoResizeHeader", "boneWidgetCreateTagText",
                                     "boneWidgetCreateTagRigidBody", "boneWidgetCreateTagJoint",
                                     "boneWidgetCreateTagConstraint", "boneWidgetCreateTagGroup",
                                     "boneWidgetDeleteTag"}));
        QVERIFY(action("actionBoneWidget")->isEnabled());
    }
};

KZ_TEST(tst_KZBoneWidget)
#include "tst_kzbonewidget.moc"
