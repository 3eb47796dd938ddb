/*
 * Pins down the settings record of a KZBluePrint node and how the node stores, changes and copies
 * it. The record's layout and defaults are checked first on their own; the node tests then write
 * it whole through setParam() or field by field through the setters, and read it back both ways.
 * The clone test separates what a copy takes over from its source from what it starts afresh.
 */
#include "kztest.h"

#include "scene/kzblueprint.h"
#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"

#include <cstddef>

// Lets the record travel as a test data column: addColumn() and QFETCH() need its type to be known
// to Qt's meta-type system.
Q_DECLARE_METATYPE(KZBluePrintParam)

namespace {

// Each of the five values differs from its default (0, -1, 0, 0 and 1.0), so a field that is lost
// or left untouched on the way shows up in a comparison.
KZBluePrintParam someParam()
{
    KZBluePrintParam param;
    param.projection = 1;
    param.textureIndex = 3;
    param.drawOrder = 1;
    param.blendMode = 2;
    param.opacity = 0.25f;
    return param;
}

} // namespace

class tst_KZBluePrint : public QObject
{
    Q_OBJECT
private slots:
    void newBluePrint();
    void paramRecordOrderAndDefaults();
    void paramRoundTrips_data();
    void paramRoundTrips();
    void settersWriteOneFieldEach();
    void cloneIsVisibleAndUnlockedWithNameTransformAndSettings();
};

void tst_KZBluePrint::newBluePrint()
{
    KZBluePrint node;
    QCOMPARE(node.nodeType(), quint32(0x4600005));
    QCOMPARE(node.name(), QString("BluePrint"));
    QVERIFY(node.isVisible());
    QVERIFY(!node.isLocked());
    QVERIFY(hasVisibleFlag(node.nodeType()));
    QVERIFY(hasTransform(node.nodeType()));

    // The position of a port is part of the check: "visible" comes first and "locked" second, and
    // both lead to the node's own child nodes.
    const QList<KZNodePort> ports = node.nodePorts();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports.at(0).name, QString("visible"));
    QCOMPARE(ports.at(0).node, static_cast<KZNode *>(node.visibleNode()));
    QCOMPARE(ports.at(1).name, QString("locked"));
    QCOMPARE(ports.at(1).node, static_cast<KZNode *>(node.lockNode()));

    QVERIFY(node.param() == KZBluePrintParam());
    QCOMPARE(node.textureIndex(), -1);
    QCOMPARE(node.opacity(), 1.0f);
}

void tst_KZBluePrint::paramRecordOrderAndDefaults()
{
    // The undo command and the file code rely on the record being five packed 32-bit values.
    static_assert(sizeof(KZBluePrintParam) == 20, "five 32-bit fields");
    // Offsets 0, 4, 8, 12 and 16 with a total of 20 leave no room for padding. Swapping, adding or
    // widening a field stops the build here rather than failing at run time.
    static_assert(offsetof(KZBluePrintParam, projection) == 0, "field order");
    static_assert(offsetof(KZBluePrintParam, textureIndex) == 4, "field order");
    static_assert(offsetof(KZBluePrintParam, drawOrder) == 8, "field order");
    static_assert(offsetof(KZBluePrintParam, blendMode) == 12, "field order");
    static_assert(offsetof(KZBluePrintParam, opacity) == 16, "field order");
    const KZBluePrintParam param;
    QCOMPARE(param.projection, 0);
    QCOMPARE(param.textureIndex, -1);
    QCOMPARE(param.drawOrder, 0);
    QCOMPARE(param.blendMode, 0);
    QCOMPARE(param.opacity, 1.0f);
}

void tst_KZBluePrint::paramRoundTrips_data()
{
    QTest::addColumn<KZBluePrintParam>("param");
    QTest::newRow("defaults") << KZBluePrintParam();
    QTest::newRow("every field changed") << someParam();
    // Opacity 0 is a valid setting and must come back as 0, not be taken for "unset" and replaced
    // by the default 1.
    KZBluePrintParam additive;
    additive.blendMode = 1;
    additive.opacity = 0.0f;
    QTest::newRow("additive, transparent") << additive;
}

void tst_KZBluePrint::paramRoundTrips()
{
    QFETCH(KZBluePrintParam, param);
    KZBluePrint node;
    node.setParam(param);
    QVERIFY(node.param() == param);
    QCOMPARE(node.projection(), param.projection);
    QCOMPARE(node.textureIndex(), param.textureIndex);
    QCOMPARE(node.drawOrder(), param.drawOrder);
    QCOMPARE(node.blendMode(), param.blendMode);
    QCOMPARE(node.opacity(), param.opacity);

    // Writing back what param() returned changes nothing.
    node.setParam(node.param());
    QVERIFY(node.param() == param);
}

void tst_KZBluePrint::settersWriteOneFieldEach()
{
    KZBluePrint node;
    node.setProjection(1);
    node.setTextureIndex(4);
    node.setDrawOrder(1);
    node.setBlendMode(2);
    node.setOpacity(0.5f);
    // The expected record is filled by direct assignment, without the setters. A setter that also
    // touched a neighbouring field would make the two differ.
    KZBluePrintParam expected;
    expected.projection = 1;
    expected.textureIndex = 4;
    expected.drawOrder = 1;
    expected.blendMode = 2;
    expected.opacity = 0.5f;
    QVERIFY(node.param() == expected);

    node.setTextureIndex(-1);
    // -1 is the default index; it has to be accepted again after a real index such as 4, with the
    // other four fields unchanged.
    expected.textureIndex = -1;
    QVERIFY(node.param() == expected);
}

void tst_KZBluePrint::cloneIsVisibleAndUnlockedWithNameTransformAndSettings()
{
    KZBluePrint source;
    source.setName("Front3");
    // Hidden and locked are the opposite of a new node's state, so the checks below can tell a
    // reset flag from a copied one.
    source.setVisible(false);
    source.setLocked(true);
    source.setScale(zvm::Vector3(2, 3, 4));
    source.setRotation(zvm::Quaternion(0, 0, 1, 0));
    source.setTranslation(zvm::Vector3(-1, 5, 7));
    source.setParam(someParam());

    std::unique_ptr<KZBluePrint> copy = source.clone();
    QCOMPARE(copy->nodeType(), quint32(0x4600005));
    QCOMPARE(copy->name(), QString("Front3"));
    QVERIFY(copy->isVisible());
    QVERIFY(!copy->isLocked());
    QCOMPARE(copy->scale, zvm::Vector3(2, 3, 4));
    QCOMPARE(copy->rotation, zvm::Quaternion(0, 0, 1, 0));
    QCOMPARE(copy->translation, zvm::Vector3(-1, 5, 7));
    QVERIFY(copy->param() == someParam());
    QCOMPARE(copy->nodePorts().size(), 2);
    // The copy's port must lead to the copy's own visibility node; pointing at the source's would
    // tie the two nodes together.
    QCOMPARE(copy->nodePorts().at(0).node, static_cast<KZNode *>(copy->visibleNode()));
    QVERIFY(copy->item() == nullptr);

    // The source keeps its own state.
    QVERIFY(!source.isVisible());
    QVERIFY(source.isLocked());
    // Changing the copy to 0.75 must leave the 0.25 from someParam() in the source, so the record
    // is not shared.
    copy->setOpacity(0.75f);
    QCOMPARE(source.opacity(), 0.25f);
}

KZ_TEST(tst_KZBluePrint)
#include "tst_kzblueprint.moc"
