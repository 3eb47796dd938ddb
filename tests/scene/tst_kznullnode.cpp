/*
 * Checks the null node, a scene node that carries a transform but shows nothing of its own: its
 * defaults, its setters and what a clone takes over. Transforms are compared as ten raw floats,
 * which tests their order in memory along with their values. A clone gets the name, flags,
 * transform and live tags, but no place in a tree.
 */
#include "kztest.h"
#include "kzcloningtag.h"

#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kztagbase.h"
#include "scene/kzvariantnode.h"

#include <cstring>

namespace {

// Copies the record byte for byte, so it must be exactly ten floats (40 bytes) without padding. A
// field added to KZTransformSRT needs a larger vector here.
QVector<float> floatsOf(const KZTransformSRT &srt)
{
    QVector<float> values(10);
    std::memcpy(values.data(), &srt, sizeof(srt));
    return values;
}

} // namespace

class tst_KZNullNode : public QObject
{
    Q_OBJECT
private slots:
    void newNullNode();
    void defaultTransformIsTenFloatsInOrder();
    void setters();
    void cloneKeepsNameUntilTheProjectRenamesIt();
    void cloneCopiesTransformFlagsAndLiveTags();
};

void tst_KZNullNode::newNullNode()
{
    KZNullNode node;
    QCOMPARE(node.nodeType(), quint32(0x4600000));
    QCOMPARE(node.name(), QString("Null"));
    QVERIFY(node.nodePorts().isEmpty());
    QVERIFY(!node.isVisible());
    QVERIFY(!node.isLocked());
    QVERIFY(isValueOrNullNode(&node));
    QVERIFY(!hasVisibleFlag(node.nodeType()));
    QVERIFY(hasTransform(node.nodeType()));
}

void tst_KZNullNode::defaultTransformIsTenFloatsInOrder()
{
    KZNullNode node;
    // Three floats of scale, four of rotation with the scalar part first, then three of
    // translation.
    QCOMPARE(floatsOf(node.localSRT()), (QVector<float>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
    // The record on its own starts out as the identity transform too.
    QCOMPARE(floatsOf(KZTransformSRT()), floatsOf(node.localSRT()));
}

void tst_KZNullNode::setters()
{
    KZNullNode node;
    // A single number sets all three axes.
    node.setScale(2.5f);
    QCOMPARE(node.scale, zvm::Vector3(2.5f, 2.5f, 2.5f));
    node.setScale(zvm::Vector3(1, 2, 3));
    QCOMPARE(node.scale, zvm::Vector3(1, 2, 3));

    // Its squared length is 4 + 9 = 13, so a setter that normalised would change it. The value
    // must be stored as given.
    const zvm::Quaternion notUnit(2, 0, 3, 0);
    node.setRotation(notUnit);
    QCOMPARE(node.rotation, notUnit);

    node.setTranslation(zvm::Vector3(-4, 5, 6));
    QCOMPARE(floatsOf(node.localSRT()), (QVector<float>{1, 2, 3, 2, 0, 3, 0, -4, 5, 6}));
}

void tst_KZNullNode::cloneKeepsNameUntilTheProjectRenamesIt()
{
    KZNullNode source;
    source.setName("Group2");
    std::unique_ptr<KZNullNode> copy = source.clone();
    QCOMPARE(copy->name(), QString("Group2"));
    QCOMPARE(copy->nodeType(), quint32(0x4600000));
    // The copy is not linked to its source or to any tree item.
    QVERIFY(copy->origin() == nullptr);
    QVERIFY(copy->item() == nullptr);
}

void tst_KZNullNode::cloneCopiesTransformFlagsAndLiveTags()
{
    KZNullNode source;
    source.setVisible(true);
    source.setLocked(true);
    source.setScale(zvm::Vector3(1, 2, 3));
    source.setRotation(zvm::Quaternion(0, 1, 0, 0));
    source.setTranslation(zvm::Vector3(7, 8, 9));
    source.addTag(new CloningTag("Sel"));
    source.addTag(new CloningTag("Sel"));
    // The tag is only marked deleted and stays on the source, so the clone has to skip it. The one
    // tag it gets is the second, which is called Sel1 although both were made as Sel.
    source.getTag(0)->setDeleted(true);

    std::unique_ptr<KZNullNode> copy = source.clone();
    QVERIFY(copy->isVisible());
    QVERIFY(copy->isLocked());
    QCOMPARE(floatsOf(copy->localSRT()), floatsOf(source.localSRT()));
    QCOMPARE(copy->getTagCount(), 1);
    QCOMPARE(copy->getTag(0)->name(), QString("Sel1"));
    // The copied tag must belong to the copy, not to the source.
    QCOMPARE(copy->getTag(0)->owner(), copy.get());

    // Independent of its source afterwards.
    copy->setScale(9.0f);
    copy->setVisible(false);
    QCOMPARE(source.scale, zvm::Vector3(1, 2, 3));
    QVERIFY(source.isVisible());
}

KZ_TEST(tst_KZNullNode)
#include "tst_kznullnode.moc"
