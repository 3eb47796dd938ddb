#include "kztest.h"
#include "kzscenefixture.h"

#include "scene/kznoderegistry.h"
#include "undo/kznodebatch.h"
#include "undo/kznodecommands.h"
#include "undo/kzundomacro.h"

#include <QTemporaryDir>

using namespace kzscene;

namespace {

// Everything a step of additions leaves behind in the node tree: the outline, the current item,
// the selected items and the nodes flagged selected, and the lists in tree order.
struct NodeBatchState
{
    QStringList outline;
    QString current;
    QStringList selectedItems;
    QStringList selectedNodes;
    QStringList treeMeshes;
    int nulls = 0;

};

// Compares two states field by field, so that a failure names the field.
#define KZ_COMPARE_NODE_BATCH_STATE(actual, expected)                                                   \
    do {                                                                                               \
        const NodeBatchState a_ = (actual);                                                            \
        const NodeBatchState e_ = (expected);                                                          \
        QCOMPARE(a_.outline, e_.outline);                                                              \
        QCOMPARE(a_.current, e_.current);                                                              \
        QCOMPARE(a_.selectedItems, e_.selectedItems);                                                  \
        QCOMPARE(a_.selectedNodes, e_.selectedNodes);                                                  \
        QCOMPARE(a_.treeMeshes, e_.treeMeshes);                                                        \
        QCOMPARE(a_.nulls, e_.nulls);                                                                  \
    } while (false)

NodeBatchState nodeBatchState(const Document &doc)
{
    NodeBatchState s;
    s.outline = doc.outline();
    KZContainerNode *current = containerFromItem(doc.tree()->currentItem());
    s.current = current ? current->name() : QStringLiteral("-");
    for (QTreeWidgetItem *item : allTreeItems(doc.tree())) {
        KZContainerNode *node = containerFromItem(item);
        if (!node)
            continue;
        if (item->isSelected())
            s.selectedItems << node->name();
        if (node->isSelected())
            s.selectedNodes << node->name();
    }
    for (KZMeshNode *mesh : doc.project()->treeMeshes())
        s.treeMeshes << mesh->name();
    for (KZNullNode *null : doc.project()->nulls())
        s.nulls += null->isDeleted() ? 0 : 1;
    return s;
}

// Adds count nulls and meshes by turns under their default names, the odd ones under the node
// added before; in a batch or not, as one step.
void addNodeBatchNodes(Document &doc, int count, bool batched)
{
    KZUndoMacro macro(doc.solution(), QStringLiteral("Add Many"));
    std::unique_ptr<KZNodeBatch> batch(batched ? new KZNodeBatch : nullptr);
    KZContainerNode *previous = nullptr;
    for (int i = 0; i < count; ++i) {
        KZContainerNode *node = i % 2 ? static_cast<KZContainerNode *>(new KZMeshNode)
                                      : static_cast<KZContainerNode *>(new KZNullNode);
        if (i % 3 == 2 && previous && previous->item()) {
            doc.project()->uniqueName(node);
            doc.project()->insertNode(previous->item(), node, true);
        } else {
            doc.project()->addNode(node);
        }
        previous = node;
    }
}

// The depth of the deepest item (0 for a top-level one) and the number of items, walked once
// without recursion.
QPair<int, int> nodeBatchDepth(const QTreeWidget *tree)
{
    int deepest = 0;
    int items = 0;
    QVector<QPair<QTreeWidgetItem *, int>> pending;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        pending.append({tree->topLevelItem(i), 0});
    while (!pending.isEmpty()) {
        const QPair<QTreeWidgetItem *, int> next = pending.takeLast();
        ++items;
        deepest = qMax(deepest, next.second);
        for (int i = 0; i < next.first->childCount(); ++i)
            pending.append({next.first->child(i), next.second + 1});
    }
    return {deepest, items};
}

} // namespace

// Adding nodes in bulk (KZNodeBatch): the tree, its lists and selection end as one node at a
// time leaves them, and the whole step undoes and redoes as one.
class tst_KZNodeBatch : public QObject
{
    Q_OBJECT
private slots:
    void batchEndsAsSingleAdditions_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<int>("count");
        QTest::newRow("empty document, one node") << 0 << 1;
        QTest::newRow("empty document, many nodes") << 0 << 40;
        QTest::newRow("after existing nodes") << 3 << 40;
    }
    void batchEndsAsSingleAdditions()
    {
        QFETCH(int, existing);
        QFETCH(int, count);
        Document doc;
        for (int i = 0; i < existing; ++i)
            doc.addNull(QStringLiteral("Old"));
        addNodeBatchNodes(doc, count, false);
        const NodeBatchState single = nodeBatchState(doc);
        doc.stack()->undo();
        addNodeBatchNodes(doc, count, true);
        KZ_COMPARE_NODE_BATCH_STATE(nodeBatchState(doc), single);
        QCOMPARE(doc.listsOutOfStep(), QString());
    }

    void undoAndRedoOfABatchRestoreExactly()
    {
        Document doc;
        doc.addNull(QStringLiteral("Old"));
        KZMeshNode *kept = doc.addMesh(QStringLiteral("Kept"));
        doc.tree()->setCurrentItem(kept->item());
        const NodeBatchState before = nodeBatchState(doc);
        const int steps = doc.stack()->count();
        addNodeBatchNodes(doc, 600, true);
        const NodeBatchState after = nodeBatchState(doc);
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(after.outline.size(), before.outline.size() + 600);

        doc.stack()->undo();
        QVERIFY(!doc.project()->isBatching());
        KZ_COMPARE_NODE_BATCH_STATE(nodeBatchState(doc), before);
        QCOMPARE(doc.listsOutOfStep(), QString());
        doc.stack()->redo();
        QVERIFY(!doc.project()->isBatching());
        KZ_COMPARE_NODE_BATCH_STATE(nodeBatchState(doc), after);
        QCOMPARE(doc.listsOutOfStep(), QString());
        doc.stack()->undo();
        KZ_COMPARE_NODE_BATCH_STATE(nodeBatchState(doc), before);
    }

    void deepTreeOpensSavesAndDeletes()
    {
        // 100,000 levels: every walk over the tree (the save's capture, the reader, the lists,
        // the deletion of items by the project and the commands) must do without recursion.
        const int levels = 100000;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("deep.kzm"));
        Document doc(kzscene::Headless);
        {
            KZUndoMacro macro(doc.solution(), QStringLiteral("Deep"));
            KZNodeBatch batch;
            KZNullNode *parent = nullptr;
            for (int i = 0; i < levels; ++i) {
                auto *node = new KZNullNode;
                node->setName(QStringLiteral("Deep%1").arg(i));
                if (parent)
                    doc.project()->insertNode(parent->item(), node, true);
                else
                    doc.project()->addNode(node);
                parent = node;
            }
        }
        QVERIFY(doc.solution()->saveAs(path));
        doc.solution()->newDocument();
        QCOMPARE(doc.tree()->topLevelItemCount(), 0);

        QVERIFY(doc.solution()->open(path));
        QCOMPARE(doc.project()->nulls().size(), levels);
        QCOMPARE(doc.tree()->topLevelItemCount(), 1);
        QTreeWidgetItem *deepest = doc.tree()->topLevelItem(0);
        int depth = 0;
        while (deepest->childCount() == 1) {
            deepest = deepest->child(0);
            ++depth;
        }
        QCOMPARE(depth, levels - 1);
        QCOMPARE(containerFromItem(deepest)->name(), QStringLiteral("Deep%1").arg(levels - 1));

        KZContainerNode *top = containerFromItem(doc.tree()->topLevelItem(0));
        doc.project()->deleteNode(top);
        QCOMPARE(doc.tree()->topLevelItemCount(), 0);
        doc.stack()->undo();
        QCOMPARE(nodeBatchDepth(doc.tree()), qMakePair(levels - 1, levels));
        doc.stack()->redo();
        QCOMPARE(doc.tree()->topLevelItemCount(), 0);
        doc.stack()->undo();
        doc.solution()->newDocument();
        QCOMPARE(doc.tree()->topLevelItemCount(), 0);
    }

    void uniqueNamesInABatchMatchSingleAdditions()
    {
        // Names handed out and renamed again (as a reader renames to the file's names) are free
        // again for the next node; names kept are taken.
        Document doc;
        QStringList single;
        QStringList batched;
        for (bool batch : {false, true}) {
            KZUndoMacro macro(doc.solution(), QStringLiteral("Names"));
            std::unique_ptr<KZNodeBatch> scope(batch ? new KZNodeBatch : nullptr);
            QStringList &names = batch ? batched : single;
            for (int i = 0; i < 30; ++i) {
                auto *node = new KZNullNode;
                doc.project()->addNode(node);
                names << node->name();
                if (i % 4 == 0)
                    doc.solution()->pushCommand(new renameNodeCommand(node, QStringLiteral("Null%1").arg(100 + i)));
            }
            macro.end();
            if (!batch)
                doc.stack()->undo();
        }
        QCOMPARE(batched, single);
    }

    void aNameManyNodesShareIsLookedUpOnce_data()
    {
        QTest::addColumn<bool>("meshes");
        QTest::newRow("meshes") << true;
        QTest::newRow("nulls") << false;
    }
    void aNameManyNodesShareIsLookedUpOnce()
    {
        // Past the last candidate every node of a base gets that one, so a file holds many nodes
        // under it; opened, each of them is looked up under that name in the batch's index, which
        // then holds all those before it: a lookup must not walk them all.
        QFETCH(bool, meshes);
        const int candidates = KZContainerNode::MaxNameCandidates;
        const int extra = 300;
        Document doc;
        KZUndoMacro macro(doc.solution(), QStringLiteral("Names"));
        KZNodeBatch batch;
        QStringList names;
        quint64 lookupsPast = 0;
        for (int i = 0; i < candidates + extra; ++i) {
            KZContainerNode *node = meshes ? static_cast<KZContainerNode *>(new KZMeshNode)
                                           : static_cast<KZContainerNode *>(new KZNullNode);
            node->setName(QStringLiteral("Quad%1").arg(qMin(i, candidates - 1)));
            const quint64 before = KZProject::nameLookups();
            doc.project()->addNode(node);
            if (i >= candidates)
                lookupsPast += KZProject::nameLookups() - before;
            names << node->name();
        }
        QCOMPARE(names.at(0), QStringLiteral("Quad0"));
        QCOMPARE(names.at(candidates - 1), QStringLiteral("Quad%1").arg(candidates - 1));
        QCOMPARE(names.at(candidates), QStringLiteral("Quad%1").arg(candidates - 1));
        QCOMPARE(names.last(), QStringLiteral("Quad%1").arg(candidates - 1));
        QVERIFY2(lookupsPast <= quint64(2 * extra), qPrintable(QString::number(lookupsPast)));
    }
};

KZ_TEST(tst_KZNodeBatch)
#include "tst_kznodebatch.moc"
