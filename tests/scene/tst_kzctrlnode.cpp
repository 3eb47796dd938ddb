/*
 * Checks the links a control node holds to other nodes, and the signals it sends on selection.
 * Children, parent and meshes are kept as plain pointers that the node does not own, so whoever
 * created them must free them.
 */
#include "kztest.h"

#include "scene/kzctrlnode.h"
#include "scene/kznodetype.h"

#include <QPointer>
#include <QSignalSpy>

namespace {
// The lists only store mesh pointers; stand-ins that are never dereferenced do for them.
KZMeshNode *fakeMesh(quintptr n)
{
    // The factor gives distinct, aligned addresses, 16 for 1 and 32 for 2. Numbers start at 1
    // because 0 would give null, the result for an index out of range.
    return reinterpret_cast<KZMeshNode *>(n * 16);
}
} // namespace

class tst_KZCtrlNode : public QObject
{
    Q_OBJECT
private slots:
    void baseCodeAndDefaults();
    void selectingTwiceEmitsCtrlSignalEachTime();
    void hierarchyAndMeshLists();
    void listsDoNotOwnTheirNodes();
};

void tst_KZCtrlNode::baseCodeAndDefaults()
{
    KZCtrlNode node;
    QCOMPARE(node.nodeType(), quint32(0x2000000));
    QVERIFY(isCtrl(node.nodeType()));
    QVERIFY(!hasTransform(node.nodeType()));  // the base code carries only its own flag
    QCOMPARE(node.localSRT().scale, zvm::Vector3(1, 1, 1));
    QVERIFY(node.ctrlContainer() == nullptr);
    QVERIFY(node.ctrlParent() == nullptr);
    QVERIFY(node.ctrlChildren().isEmpty());
    QCOMPARE(node.shapeMeshCount(), 0);
    QCOMPARE(node.jointMeshCount(), 0);
}

void tst_KZCtrlNode::selectingTwiceEmitsCtrlSignalEachTime()
{
    KZCtrlNode node;
    QSignalSpy selection(&node, &KZContainerNode::selectionChanged);
    QSignalSpy ctrl(&node, &KZCtrlNode::ctrlSelectionChanged);
    node.setSelected(true);
    node.setSelected(true);
    QCOMPARE(selection.count(), 1);
    // The inherited signal reports changes only, while ctrlSelectionChanged follows every call:
    // true, true, false gives 2 of the first and 3 of the second.
    QCOMPARE(ctrl.count(), 2);
    QVERIFY(node.isSelected());
    node.setSelected(false);
    QCOMPARE(selection.count(), 2);
    QCOMPARE(ctrl.count(), 3);
    QCOMPARE(ctrl.at(2).at(0).toBool(), false);

    node.setDeleted(true);
    QVERIFY(node.isDeleted());
}

void tst_KZCtrlNode::hierarchyAndMeshLists()
{
    KZCtrlNode container, parent, a, b;
    a.setCtrlContainer(&container);
    // Setting the parent does not enter the node in the parent's children; the list checked below
    // comes from the addChild calls alone.
    a.setCtrlParent(&parent);
    QCOMPARE(a.ctrlContainer(), &container);
    QCOMPARE(a.ctrlParent(), &parent);

    parent.addChild(&a);
    parent.addChild(&b);
    parent.addChild(&a);
    parent.removeChild(&a);  // the first occurrence only
    // The same child may be listed twice: a, b, a loses its first a and leaves b, a.
    QCOMPARE(parent.ctrlChildren(), (QList<KZCtrlNode *>{&b, &a}));

    a.addShapeMesh(fakeMesh(1));
    a.addJointMesh(fakeMesh(2));
    a.addJointMesh(fakeMesh(3));
    QCOMPARE(a.shapeMeshCount(), 1);
    QCOMPARE(a.shapeMesh(0), fakeMesh(1));
    QCOMPARE(a.jointMeshCount(), 2);
    QCOMPARE(a.jointMesh(1), fakeMesh(3));
    QVERIFY(a.shapeMesh(1) == nullptr);
    QVERIFY(a.jointMesh(-1) == nullptr);
}

void tst_KZCtrlNode::listsDoNotOwnTheirNodes()
{
    // The child lives on the stack, so a parent that deleted its children would free memory that
    // is not on the heap.
    KZCtrlNode child;
    QPointer<KZCtrlNode> watched(&child);
    {
        KZCtrlNode parent;
        parent.addChild(&child);
        child.setCtrlParent(&parent);
    }
    QVERIFY(!watched.isNull());
}

KZ_TEST(tst_KZCtrlNode)
#include "tst_kzctrlnode.moc"
