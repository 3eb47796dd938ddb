#include "kztest.h"

#include "scene/kznodetree.h"
#include "ui/kzbonetreewidget.h"
#include "ui/kztreewidget.h"

#include <QTreeWidgetItem>
#include <QVector>

#include <memory>

// Chains of rows far deeper than Qt's tree view can lay out by recursion, in the shown node tree
// and bone tree: the rows from the expansion limit down stay collapsed however they are expanded
// (a file's stored states, the user, a subtree taken out and put back as Delete and Undo do), the
// rows above it show, and every row stays in the tree.
class tst_KZTreeDepth : public QObject
{
    Q_OBJECT
private:
    // A chain of levels rows, each the only child of the one before, expanded parents first the
    // way a reader restores a file's states.
    static QVector<QTreeWidgetItem *> addChain(QTreeWidget *tree, int levels)
    {
        QVector<QTreeWidgetItem *> chain;
        chain.reserve(levels);
        for (int i = 0; i < levels; ++i) {
            auto *item = new QTreeWidgetItem({QStringLiteral("Deep%1").arg(i)});
            if (!chain.isEmpty())
                chain.last()->addChild(item);
            chain.append(item);
        }
        tree->addTopLevelItem(chain.first());
        for (QTreeWidgetItem *item : qAsConst(chain))
            item->setExpanded(true);
        return chain;
    }

    // Lays the rows out and paints them, as the shown window does.
    static void show(QTreeWidget *tree) { tree->viewport()->repaint(); }

    // The rows down to the limit show, the row at the limit shows collapsed, the rows below it
    // are out of the layout.
    static bool shownToTheLimit(const QTreeWidget *tree, const QVector<QTreeWidgetItem *> &chain)
    {
        const int limit = MaxExpandedItemDepth;
        return chain.at(limit - 1)->isExpanded() && !chain.at(limit)->isExpanded()
               && tree->visualItemRect(chain.at(limit)).isValid()
               && !tree->visualItemRect(chain.at(limit + 1)).isValid();
    }

private slots:
    void deepChainsShowCollapsedBelowTheLimit_data()
    {
        QTest::addColumn<bool>("bones");
        QTest::newRow("node tree") << false;
        QTest::newRow("bone tree") << true;
    }
    void deepChainsShowCollapsedBelowTheLimit()
    {
        QFETCH(bool, bones);
        const int levels = 30000;   // Qt's layout ran out of stack from about 25,000 levels
        std::unique_ptr<QTreeWidget> tree(bones ? static_cast<QTreeWidget *>(new KZBoneTreeWidget)
                                                : static_cast<QTreeWidget *>(new KZTreeWidget));
        tree->resize(300, 400);
        tree->show();
        QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
        QVector<QTreeWidgetItem *> chain = addChain(tree.get(), levels);
        show(tree.get());
        QVERIFY(shownToTheLimit(tree.get(), chain));

        // Expanded by the user, a deep row closes at once.
        chain.at(MaxExpandedItemDepth)->setExpanded(true);
        QVERIFY(!chain.at(MaxExpandedItemDepth)->isExpanded());
        // Rows expanded below a collapsed top row: expanding the top row lays its subtree out at
        // once, as far as the limit.
        chain.first()->setExpanded(false);
        show(tree.get());
        for (QTreeWidgetItem *item : chain.mid(1))
            item->setExpanded(true);
        chain.first()->setExpanded(true);
        show(tree.get());
        QVERIFY(shownToTheLimit(tree.get(), chain));

        // Taken out and put back with every row expanded.
        tree->takeTopLevelItem(0);
        show(tree.get());
        tree->addTopLevelItem(chain.first());
        for (QTreeWidgetItem *item : qAsConst(chain))
            item->setExpanded(true);
        show(tree.get());
        QVERIFY(shownToTheLimit(tree.get(), chain));
        QCOMPARE(allTreeItems(tree.get()).size(), levels);
    }
};

KZ_TEST(tst_KZTreeDepth)
#include "tst_kztreedepth.moc"
