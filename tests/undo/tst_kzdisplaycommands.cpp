/*
 * Checks the undo commands for display frames and for the records inside a frame, using a headless
 * document. Each test pushes commands through the solution, then steps the undo stack and compares
 * the order held by the project or frame with what is expected; frame tests also read the host's
 * list widget, which has to stay in step. The recurring theme is lifetime: a removed or undone
 * object is only flagged and keeps its slot while its command lives, and it is taken out and freed
 * when that command is destroyed. Clearing the stack, reaching the undo limit or pushing over an
 * undone command all trigger that.
 */
#include "kztest.h"
#include "kzscenefixture.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzdisplaycommands.h"

#include <QListWidget>
#include <QUndoStack>

using kzscene::Document;

namespace {

// Display frames entered in the project and added by their command, with the frame list.
struct Frames
{
    explicit Frames(Document &d)
        : doc(d)
    {
    }
    // The frame is put in the project before its command exists, so the project already holds it
    // when the push runs. The stack owns the command; the returned pointer stays valid only until
    // the add, if undone, or a later removal is dropped from the history.
    KZDisplayNode *add(const QString &name)
    {
        auto *frame = new KZDisplayNode;
        frame->setName(name);
        doc.project()->addNodeOfKind(frame);
        doc.solution()->pushCommand(new addDisplayNodeCommand(frame));
        return frame;
    }
    QListWidget *list() const { return doc.solution()->host()->displayNodeList(); }
    // Frames flagged as deleted are not filtered out, so a removed frame still shows its slot here
    // until it is freed.
    QStringList projectNames() const
    {
        QStringList names;
        for (const KZDisplayNode *frame : doc.project()->displayNodes())
            names << frame->name();
        return names;
    }
    // The list's texts, hidden items in brackets, selected ones starred.
    QStringList listNames() const
    {
        QStringList names;
        for (int i = 0; i < list()->count(); ++i) {
            const QListWidgetItem *item = list()->item(i);
            QString text = item->isHidden() ? QStringLiteral("(%1)").arg(item->text()) : item->text();
            names << (item->isSelected() ? text + QLatin1Char('*') : text);
        }
        return names;
    }
    // The list reordered as a drag leaves it: the item at from moves to to.
    QList<QListWidgetItem *> drag(int from, int to) const
    {
        // Taking the item shortens the list before the insert, so "to" counts rows without the
        // moved item: drag(2, 0) on A, B, C gives C, A, B. Only the widget changes here; the
        // project keeps its old order until a move command gets the returned items.
        QListWidgetItem *item = list()->takeItem(from);
        list()->insertItem(to, item);
        QList<QListWidgetItem *> items;
        for (int i = 0; i < list()->count(); ++i)
            items << list()->item(i);
        return items;
    }
    Document &doc;
};

KZDisplayItem *record()
{
    return new KZDisplayItem;
}

// Each item carries the address of its record as a quint64 under Qt::UserRole, which is how a move
// command can map rows back to records. The clear() deletes the items of the previous call, so a
// returned list is good only until the next call with the same widget.
QList<QListWidgetItem *> entryItems(QListWidget &entries, const QList<KZDisplayItem *> &order)
{
    entries.clear();
    QList<QListWidgetItem *> items;
    for (KZDisplayItem *record : order) {
        // Passing the widget as parent appends the item and gives the widget ownership, so no
        // addItem() call follows.
        auto *item = new QListWidgetItem(QStringLiteral("entry"), &entries);
        item->setData(Qt::UserRole, QVariant::fromValue<quint64>(quint64(quintptr(record))));
        items << item;
    }
    return items;
}

} // namespace

class tst_KZDisplayCommands : public QObject
{
    Q_OBJECT
private slots:
    void reorderFramesAndUndo()
    {
        Document doc(kzscene::Headless);
        Frames frames(doc);
        frames.add(QStringLiteral("A"));
        frames.add(QStringLiteral("B"));
        frames.add(QStringLiteral("C"));
        QCOMPARE(frames.listNames(), QStringList({"A", "B", "C"}));
        // The drag leaves C in front with A and C selected.
        const QList<QListWidgetItem *> items = frames.drag(2, 0);
        // Selection is set by text, as the rows have already moved: C and A end up selected, B
        // not.
        for (QListWidgetItem *item : items)
            item->setSelected(item->text() != QLatin1String("B"));

        doc.solution()->pushCommand(new moveDisplayNodeCommand(doc.project(), items));
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Move DisplayNode"));
        QCOMPARE(frames.projectNames(), QStringList({"C", "A", "B"}));
        QCOMPARE(frames.listNames(), QStringList({"C*", "A*", "B"}));
        // With the selection wiped, the stars expected after the undo can only come from the
        // command, which has to select A and C again at their old rows.
        frames.list()->clearSelection();
        doc.stack()->undo();
        QCOMPARE(frames.projectNames(), QStringList({"A", "B", "C"}));
        QCOMPARE(frames.listNames(), QStringList({"A*", "B", "C*"}));
        doc.stack()->redo();
        QCOMPARE(frames.projectNames(), QStringList({"C", "A", "B"}));
    }

    // A removed frame keeps its place and stays hidden; neither the move nor its undo holds it,
    // so the removal may free it first (history cleared, or an undo limit of 2).
    void aRemovedFrameKeepsItsPlace_data()
    {
        QTest::addColumn<int>("release");
        QTest::newRow("kept") << 0;
        QTest::newRow("history cleared") << 1;
        QTest::newRow("undo limit 2") << 2;
    }
    // The three rows share the setup and part ways after the move: row 0 undoes everything, row 1
    // clears the history, row 2 lets the limit push the removal out.
    void aRemovedFrameKeepsItsPlace()
    {
        QFETCH(int, release);
        Document doc(kzscene::Headless);
        if (release == 2) {
            // QUndoStack accepts a new limit only while it is empty, so whatever the fixture may
            // have pushed is cleared first.
            doc.stack()->clear();
            doc.stack()->setUndoLimit(2);
        }
        Frames frames(doc);
        frames.add(QStringLiteral("A"));
        KZDisplayNode *b = frames.add(QStringLiteral("B"));
        frames.add(QStringLiteral("C"));
        // The handle is read while the frame is alive. Once the removal is destroyed, b dangles,
        // and only a registry lookup by handle can tell that the frame is gone.
        const quint64 bHandle = b->handle();
        doc.solution()->pushCommand(new removeDisplayNodeCommand(b));
        QVERIFY(b->isDeleted());
        QCOMPARE(frames.listNames(), QStringList({"A", "(B)", "C"}));

        // The drag leaves the rows as C, A, (B), with the hidden row pushed to the end. The
        // command puts B back in slot 1 and deals the visible frames over the other slots, giving
        // C, B, A.
        doc.solution()->pushCommand(new moveDisplayNodeCommand(doc.project(), frames.drag(2, 0)));
        QCOMPARE(frames.projectNames(), QStringList({"C", "B", "A"}));
        QCOMPARE(frames.listNames(), QStringList({"C", "(B)", "A"}));
        if (release == 1) {
            // Destroying the applied removal frees B and drops its row, while C and A keep the
            // order the move gave them.
            doc.stack()->clear();
            QVERIFY(!KZNodeRegistry::isLive(bHandle));
            QCOMPARE(frames.listNames(), QStringList({"C", "A"}));
            return;
        }
        if (release == 2) {
            // With a limit of 2 the stack holds the removal and the move at this point. This third
            // command drops the oldest one, the removal, and B is freed with it.
            doc.solution()->pushCommand(new renameDisplayNodeCommand(doc.project()->displayNodes().first(),
                                                                     QStringLiteral("C2")));
            QVERIFY(!KZNodeRegistry::isLive(bHandle));
            doc.stack()->undo();
            // The first undo takes back the rename and this one the move, which must now restore
            // an order recorded when B still existed: A, C is left.
            doc.stack()->undo();
            QCOMPARE(frames.projectNames(), QStringList({"A", "C"}));
            return;
        }
        doc.stack()->undo();
        QCOMPARE(frames.projectNames(), QStringList({"A", "B", "C"}));
        QCOMPARE(frames.listNames(), QStringList({"A", "(B)", "C"}));
        // This second undo reaches the removal: B becomes visible in its old row and is selected.
        doc.stack()->undo();
        QCOMPARE(frames.listNames(), QStringList({"A", "B*", "C"}));
        QVERIFY(!b->isDeleted());
    }

    void aDiscardedFrameIsFreed()
    {
        Document doc(kzscene::Headless);
        Frames frames(doc);
        KZDisplayNode *frame = frames.add(QStringLiteral("A"));
        const quint64 handle = frame->handle();
        // Undoing an add only flags and hides the frame, since a redo could still need it.
        doc.stack()->undo();
        QVERIFY(frame->isDeleted());
        QCOMPARE(frames.listNames(), QStringList({"(A)"}));
        // Pushing any command over an undone one makes the stack delete the undone one. The null
        // node serves merely as that push, and the add command frees its frame as it goes.
        doc.addNull();
        QVERIFY(!KZNodeRegistry::isLive(handle));
        QVERIFY(doc.project()->displayNodes().isEmpty());
        QCOMPARE(frames.list()->count(), 0);
    }

    void renameFollowsTheList()
    {
        Document doc(kzscene::Headless);
        Frames frames(doc);
        KZDisplayNode *frame = frames.add(QStringLiteral("Face"));
        doc.solution()->pushCommand(new renameDisplayNodeCommand(frame, QStringLiteral("Eyes")));
        QCOMPARE(frame->name(), QStringLiteral("Eyes"));
        QCOMPARE(frames.listNames(), QStringList({"Eyes"}));
        doc.stack()->undo();
        QCOMPARE(frame->name(), QStringLiteral("Face"));
        QCOMPARE(frames.listNames(), QStringList({"Face"}));
    }

    void entriesAreAddedRemovedAndFreed()
    {
        Document doc(kzscene::Headless);
        Frames frames(doc);
        KZDisplayNode *frame = frames.add(QStringLiteral("A"));
        KZDisplayItem *first = record();
        frame->addItem(first);
        auto *skeleton = new KZBoneContainer;
        doc.project()->addNode(skeleton);
        KZBone *bone = skeleton->createBone();
        skeleton->addBone(bone);
        KZDisplayItem *added = record();
        // The record points at a bone, yet the command's target is expected to be the skeleton
        // that contains the bone.
        added->node = bone;
        auto *add = new addDisplayItemCommand(frame, added);
        doc.solution()->pushCommand(add);
        QCOMPARE(add->targetNode(), skeleton);
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({first, added}));
        QCOMPARE(int(added->deleted), 0);
        doc.stack()->undo();
        QCOMPARE(int(added->deleted), 1);
        // Undone and discarded: the record is taken out and freed (the sanitizer lane checks it).
        doc.addNull();
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({first}));

        KZDisplayItem *last = record();
        // A second live record behind the first makes a slot shift visible when the first is
        // removed and restored.
        frame->addItem(last);
        doc.solution()->pushCommand(new removeDisplayItemCommand(frame, first));
        QCOMPARE(int(first->deleted), 1);
        // The removed record is still found at index 0: removal sets the flag and leaves the list
        // alone.
        QCOMPARE(frame->indexOfItem(first), 0);
        doc.stack()->undo();
        QCOMPARE(int(first->deleted), 0);
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({first, last}));
        // The redo matters: clearing destroys the removal while it is applied, so the record
        // leaves the frame. Had it been cleared in the undone state, the record would be live.
        doc.stack()->redo();
        doc.stack()->clear();
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({last}));
    }

    void entriesReorderAroundRemovedOnes()
    {
        Document doc(kzscene::Headless);
        Frames frames(doc);
        KZDisplayNode *frame = frames.add(QStringLiteral("A"));
        KZDisplayItem *r1 = record();
        KZDisplayItem *r2 = record();
        KZDisplayItem *r3 = record();
        for (KZDisplayItem *r : {r1, r2, r3})
            frame->addItem(r);
        QListWidget entries;

        // The wanted order is given by the rows: r3, r1, r2 replaces r1, r2, r3.
        doc.solution()->pushCommand(new moveDisplayItemCommand(frame, entryItems(entries, {r3, r1, r2})));
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({r3, r1, r2}));
        doc.stack()->undo();
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({r1, r2, r3}));

        doc.solution()->pushCommand(new removeDisplayItemCommand(frame, r2));
        // Only the live records are listed, as r2 is removed. It holds slot 1 while r3 and r1 fill
        // slots 0 and 2, so the result is r3, r2, r1 and not r3, r1, r2.
        doc.solution()->pushCommand(new moveDisplayItemCommand(frame, entryItems(entries, {r3, r1})));
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({r3, r2, r1}));
        doc.stack()->undo();
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({r1, r2, r3}));
        // The move is applied again before the history goes, so the clear must take r2 out of the
        // moved order and leave r3, r1.
        doc.stack()->redo();
        doc.stack()->clear();
        QCOMPARE(frame->items(), QList<KZDisplayItem *>({r3, r1}));
    }
};

KZ_TEST(tst_KZDisplayCommands)
#include "tst_kzdisplaycommands.moc"
