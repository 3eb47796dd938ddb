/*
 * Checks the functions that walk a QTreeWidget of scene nodes and the check that rebuilds changed
 * modifier stacks. The walking tests mostly use ItemTree, a bare widget whose items are linked to
 * nodes of their own, while tests that need selection rules, undo or modifiers use a whole
 * Document. Results are compared as lists of names, so order and membership are tested together.
 * The modifier tests run the check inside an undo macro and count the commands it pushed, which
 * shows both that a change is built and that it is not built again.
 */
#include "kztest.h"
#include "kzscenefixture.h"

#include "rig/kzbonecontainer.h"
#include "rig/kztaggroup.h"
#include "scene/kzctrlnode.h"
#include "scene/kztagbase.h"
#include "scene/kzvariantnode.h"
#include "undo/kzprojectedits.h"

#include <QUndoCommand>

#include <memory>

using namespace kzscene;

namespace {

// A free-standing tree of named items, each with a node of its own.
struct ItemTree
{
    QTreeWidget tree;
    // Nodes are stored in the order of the add() calls, so nodes.at(3) belongs to the fourth item
    // added, wherever it sits in the tree. Declared after the tree, they are destroyed before it,
    // and the items briefly outlive their nodes.
    std::vector<std::unique_ptr<KZNullNode>> nodes;

    // Links item and node in both directions before the item enters the tree. Returning the item
    // lets calls be nested to build a chain, the innermost call being the outermost parent.
    QTreeWidgetItem *add(const QString &name, QTreeWidgetItem *parent = nullptr)
    {
        nodes.push_back(std::make_unique<KZNullNode>());
        KZNullNode *node = nodes.back().get();
        node->setName(name);
        auto *item = new QTreeWidgetItem(QStringList{name});
        setItemNode(item, node);
        node->setItem(item);
        if (parent)
            parent->addChild(item);
        else
            tree.addTopLevelItem(item);
        return item;
    }
};

QStringList names(const QList<QTreeWidgetItem *> &items)
{
    QStringList list;
    for (QTreeWidgetItem *item : items)
        list << item->text(0);
    return list;
}

// Works for lists of nodes and lists of tags. An object that is neither a container nor a tag adds
// no name, so it shows up as a list that is too short.
template <typename T>
QStringList nodeNames(const QList<T *> &nodes)
{
    QStringList list;
    for (T *node : nodes) {
        if (auto *container = qobject_cast<KZContainerNode *>(node))
            list << container->name();
        else if (auto *tag = qobject_cast<KZTagBase *>(node))
            list << tag->name();
    }
    return list;
}

// Runs the stack check inside a macro and answers how many "Build Modifier" it pushed.
int buildsPushed(Document &doc)
{
    // The macro gathers whatever the check pushes as children of one command, and that command
    // exists even when nothing was pushed, so a count of 0 can be read as well.
    doc.solution()->beginMacro(QStringLiteral("Check"));
    rebuildChangedModifierStacks();
    doc.solution()->endMacro();
    // The macro just closed is the newest command on the stack.
    const QUndoCommand *macro = doc.stack()->command(doc.stack()->count() - 1);
    for (int i = 0; i < macro->childCount(); ++i) {
        // A command of another kind gives -1, which no expected count equals.
        if (macro->child(i)->text() != QStringLiteral("Build Modifier"))
            return -1;
    }
    return macro->childCount();
}

} // namespace

class tst_KZNodeTree : public QObject
{
    Q_OBJECT
private slots:
    void allItemsInPreOrder()
    {
        ItemTree t;
        QTreeWidgetItem *a = t.add("A");
        t.add("A1", a);
        QTreeWidgetItem *a2 = t.add("A2", a);
        QTreeWidgetItem *a21 = t.add("A21", a2);
        t.add("B");
        QCOMPARE(names(allTreeItems(&t.tree)), (QStringList{"A", "A1", "A2", "A21", "B"}));
        // Ancestors come nearest first, and the item itself is left out.
        QCOMPARE(names(itemAncestors(&t.tree, a21)), (QStringList{"A2", "A"}));
        QVERIFY(itemAncestors(&t.tree, nullptr).isEmpty());
        QVERIFY(itemAncestors(nullptr, a21).isEmpty());
        QVERIFY(allTreeItems(nullptr).isEmpty());
        QList<QTreeWidgetItem *> list;
        appendTreeItems(list, nullptr);
        QVERIFY(list.isEmpty());
        QCOMPARE(nodeFromItem(a21), t.nodes.at(3).get());
        QVERIFY(!nodeFromItem(nullptr));
    }

    void itemWithFreedNodeHasNoNode()
    {
        ItemTree t;
        QTreeWidgetItem *a = t.add("A");
        // Frees the nodes but leaves the items, each still holding the link set by add(). The
        // lookup must notice that the node is gone.
        t.nodes.clear();
        QVERIFY(!nodeFromItem(a));
        // This item never had a node link at all, which must give the same answer as a dead one.
        QTreeWidgetItem plain;
        QVERIFY(!nodeFromItem(&plain));
    }

    void copyStateNeedsSameShape()
    {
        ItemTree t;
        QTreeWidgetItem *from = t.add("From");
        // From and Three are both chains of three items, while Four has one level more. Only Three
        // has the shape of From.
        t.add("F1", t.add("F0", from));
        QTreeWidgetItem *three = t.add("Three");
        t.add("T1", t.add("T0", three));
        QTreeWidgetItem *four = t.add("Four");
        t.add("T2", t.add("T1", t.add("T0", four)));
        from->child(0)->setHidden(true);
        from->setExpanded(true);

        // The shapes differ only at the deepest level, yet nothing may be copied, not even to the
        // upper levels that do match. The loop therefore checks Four and everything below it.
        copyTreeItemState(from, four);
        for (QTreeWidgetItem *item : allTreeItems(&t.tree)) {
            if (item == four || itemAncestors(&t.tree, item).contains(four))
                QVERIFY(!item->isHidden() && !item->isExpanded());
        }
        copyTreeItemState(from, three);
        QVERIFY(three->isExpanded());
        QVERIFY(three->child(0)->isHidden());
        // State is copied item by item: F0 was hidden but F1 was not, so T1 stays unhidden
        // although its parent T0 is hidden.
        QVERIFY(!three->child(0)->child(0)->isHidden());
    }

    void unselectingTagsTouchesOnlyRowsThatHadOne()
    {
        ItemTree t;
        QTreeWidgetItem *a = t.add("A");
        QTreeWidgetItem *b = t.add("B");
        auto *tagA = new KZTagBase;
        auto *tagB = new KZTagBase;
        t.nodes.at(0)->appendTag(tagA);
        t.nodes.at(1)->appendTag(tagB);
        // The text in column 3 is a marker: if it is still there afterwards, the row was not
        // touched.
        a->setText(3, "icons");
        b->setText(3, "icons");
        // No tag is selected yet, so this first pass must leave both rows as they are.
        unselectAllTags(&t.tree);
        QCOMPARE(a->text(3), QStringLiteral("icons"));
        QCOMPARE(b->text(3), QStringLiteral("icons"));
        tagB->setSelected(true);
        unselectAllTags(&t.tree);
        QVERIFY(!tagB->isSelected());
        QCOMPARE(a->text(3), QStringLiteral("icons"));
        // Only the row whose node had a selected tag loses its column 3 text.
        QCOMPARE(b->text(3), QString());
    }

    void selectedRootItems_data()
    {
        QTest::addColumn<bool>("parentFlag");
        QTest::addColumn<QStringList>("expected");
        // Both items are selected in the widget in both rows; only the flag on the parent's node
        // differs. With the flag set, C is covered by P and drops out. Without it, C counts as a
        // root of its own.
        QTest::newRow("parent node selected") << true << QStringList{"P"};
        QTest::newRow("parent node not selected") << false << QStringList{"P", "C"};
    }
    void selectedRootItems()
    {
        QFETCH(bool, parentFlag);
        QFETCH(QStringList, expected);
        ItemTree t;
        // Without multi-selection, selecting the second item would clear the first.
        t.tree.setSelectionMode(QAbstractItemView::MultiSelection);
        QTreeWidgetItem *p = t.add("P");
        QTreeWidgetItem *c = t.add("C", p);
        QTreeWidgetItem *other = t.add("O");
        p->setSelected(true);
        c->setSelected(true);
        t.nodes.at(0)->setSelected(parentFlag);
        t.nodes.at(1)->setSelected(true);
        // The leading :: is needed because this slot has the same name and hides the free
        // function.
        QStringList roots = names(::selectedRootItems(&t.tree));
        // The order of the roots is not part of the check, so both lists are sorted.
        roots.sort();
        expected.sort();
        QCOMPARE(roots, expected);
        QVERIFY(!other->isSelected());
    }

    void selectedSameTypeNodesAndTags()
    {
        Document doc;
        KZMeshNode *first = doc.addMesh();
        KZMeshNode *second = doc.addMesh();
        KZMeshNode *unselected = doc.addMesh();
        KZNullNode *null = doc.addNull();
        // Each node added is the only selected one; the first two meshes join it.
        first->setSelected(true);
        second->setSelected(true);
        unselected->setSelected(false);
        // The node passed in only supplies the type to look for: the selected Null0 and the
        // unselected third mesh are both left out.
        QCOMPARE(nodeNames(selectedSameTypeNodes(second)), (QStringList{"Mesh0", "Mesh1"}));
        QCOMPARE(nodeNames(selectedSameTypeNodes(null)), QStringList{"Null0"});
        QVERIFY(selectedSameTypeNodes(nullptr).isEmpty());

        auto *a = new KZTagGroup;
        auto *b = new KZTagGroup;
        auto *c = new KZTagGroup;
        auto *other = new KZTagBase;
        first->appendTag(a);
        unselected->appendTag(b);
        second->appendTag(c);
        second->appendTag(other);
        a->setName("a");
        b->setName("b");
        c->setName("c");
        // The casts give the braced list a single element type, which the range-for needs.
        for (KZTagBase *tag : {static_cast<KZTagBase *>(a), static_cast<KZTagBase *>(b), other})
            tag->setSelected(true);
        // Tags of any node, selected or not, in item order.
        QCOMPARE(nodeNames(selectedSameTypeNodes(c)), (QStringList{"a", "b"}));
        QCOMPARE(nodeNames(selectedTags(doc.tree(), a)), (QStringList{"a", "b"}));
        // Without a sample tag the type does not matter: a, b and other are counted, and c is not
        // selected.
        QCOMPARE(selectedTags(doc.tree()).size(), 3);
        // Marks the tag deleted while it is still attached to its node; marked tags are skipped.
        b->setDeleted(true);
        QCOMPARE(nodeNames(selectedTags(doc.tree(), a)), QStringList{"a"});
    }

    void liveNodesComeFromTheTreeThatShowsTheNode()
    {
        Document doc;
        KZMeshNode *mesh = doc.addMesh();
        KZNullNode *null = doc.addNull();
        doc.addNull();
        doc.project()->deleteNode(null);
        QCOMPARE(nodeNames(liveTreeNodes(mesh)), (QStringList{"Mesh0", "Null1"}));
        QVERIFY(liveTreeNodes(nullptr).isEmpty());

        // A bone is shown by its skeleton's bone tree.
        KZBoneContainer skeleton;
        KZCtrlNode bone;
        bone.setNodeType(N_BONE);
        bone.setName("Bone");
        // This link, not an item stored in the bone, leads to the right tree: the bone's own item
        // is never set here.
        bone.setCtrlContainer(&skeleton);
        auto *item = new QTreeWidgetItem(QStringList{"Bone"});
        setItemNode(item, &bone);
        skeleton.boneTree()->addTopLevelItem(item);
        QCOMPARE(nodeNames(liveTreeNodes(&bone)), QStringList{"Bone"});
        // With the link gone no tree is found, although the item in the skeleton's tree still
        // refers to the bone.
        bone.setCtrlContainer(nullptr);
        QVERIFY(liveTreeNodes(&bone).isEmpty());
    }

    // The check compares the visible, live modifiers with the recorded chain: a hidden modifier
    // child causes one build when it is hidden, not one at every later check.
    void unchangedStackBuildsNothingAndHiddenModifierBuildsOnce()
    {
        Document doc;
        KZMeshNode *mesh = doc.addMesh();
        auto *first = new TestModifier;
        auto *second = new TestModifier;
        doc.project()->insertModifier(mesh->item(), first, true);
        doc.project()->insertModifier(mesh->item(), second, true);
        QCOMPARE(mesh->modifierStack().size(), 2);
        // Inserting already recorded the chain, so a check straight afterwards finds no
        // difference.
        QCOMPARE(buildsPushed(doc), 0);

        first->setVisible(false);
        QCOMPARE(buildsPushed(doc), 1);
        // The build records the shorter chain. The next check compares against that one and stays
        // quiet.
        QCOMPARE(mesh->modifierStack().size(), 1);
        QCOMPARE(buildsPushed(doc), 0);
        first->setVisible(true);
        QCOMPARE(buildsPushed(doc), 1);
        QCOMPARE(buildsPushed(doc), 0);
    }

    void changedModifiersReportOneAtATime()
    {
        Document doc;
        KZMeshNode *mesh = doc.addMesh();
        auto *first = new TestModifier;
        auto *second = new TestModifier;
        doc.project()->insertModifier(mesh->item(), first, true);
        doc.project()->insertModifier(mesh->item(), second, true);
        first->setChanged(true);
        second->setChanged(true);
        // Both modifiers are marked, but one check pushes a single build and clears only the first
        // mark. The second mark has to survive, or that change would be lost; the next check picks
        // it up.
        QCOMPARE(buildsPushed(doc), 1);
        QVERIFY(!first->isChanged());
        QVERIFY(second->isChanged());
        QCOMPARE(buildsPushed(doc), 1);
        QVERIFY(!second->isChanged());
        QCOMPARE(buildsPushed(doc), 0);
        // A port change marks the modifier changed.
        first->refresh(first->visibleNode());
        QCOMPARE(buildsPushed(doc), 1);
    }

    void reorderingModifiersIsAChange()
    {
        Document doc;
        KZMeshNode *mesh = doc.addMesh();
        auto *first = new TestModifier;
        auto *second = new TestModifier;
        doc.project()->insertModifier(mesh->item(), first, true);
        doc.project()->insertModifier(mesh->item(), second, true);
        QVERIFY(doc.project()->moveNode(3, first, second, false));
        // The chain has the same two modifiers as before, so the difference found here is their
        // order.
        QCOMPARE(buildsPushed(doc), 1);
        const QList<KZModifierStackEntry> stack = mesh->modifierStack();
        QCOMPARE(stack.size(), 2);
        QCOMPARE(stack.at(0).modifier, second);
        QCOMPARE(stack.at(1).modifier, first);
        QCOMPARE(buildsPushed(doc), 0);
    }

    void meshWithoutItemCountsAsChanged()
    {
        KZMeshNode mesh;
        // A mesh that is in no tree is reported as changed, whereas a null mesh is not.
        QVERIFY(modifierStackChanged(&mesh));
        QVERIFY(!modifierStackChanged(nullptr));
    }
};

KZ_TEST(tst_KZNodeTree)
#include "tst_kznodetree.moc"
