/*
 * Pins down the numeric type codes of nodes: which predicates hold for each code, which name it
 * has, and which code a newly made object of each class carries. Two of the tests are table
 * driven, with a _data slot that fills the rows and a slot of the same name that QtTest runs once
 * per row. The high bits of a code say what kind of node it is and the low digits tell nodes of
 * one kind apart, but a few codes are exceptions to what their bits suggest, and the tables spell
 * those out.
 */
#include "kztest.h"

#include "scene/kzconnectionnode.h"
#include "scene/kzcontainernode.h"
#include "scene/kzctrlnode.h"
#include "scene/kznodetype.h"
#include "scene/kzstringnode.h"
#include "scene/kztagbase.h"
#include "scene/kzvaluecontainers.h"
#include "scene/kzvariantnode.h"

#include <memory>

using KZNodeFactory = std::unique_ptr<KZNode> (*)();
// Test columns carry their values through Qt's meta-type system, so the function pointer type must
// be declared to it before it can be a column.
Q_DECLARE_METATYPE(KZNodeFactory)

// The codes are part of the file format: the rows use the literal values, not the enum names.
class tst_KZNodeType : public QObject
{
    Q_OBJECT
private slots:
    void predicatesAndNames_data();
    void predicatesAndNames();
    void valueOrNullNode();
    void objectsCarryTheCodeOfTheirClass_data();
    void objectsCarryTheCodeOfTheirClass();
};

void tst_KZNodeType::predicatesAndNames_data()
{
    // Predicates expected true, by short name: container scene modifier primitive ctrl transform
    // shader texture tag visible.
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("predicates");
    QTest::addColumn<QString>("name");

    // Predicates are given as one string of short names separated by spaces. A predicate that is
    // not listed is expected to be false, so each row tests all ten of them.
    auto row = [](const char *label, quint32 code, const char *predicates, const char *name) {
        QTest::newRow(label) << code << QString::fromLatin1(predicates) << QString::fromLatin1(name);
    };
    // Codes below 0x200000 have none of the kind bits set, so no predicate holds for them.
    row("node", 0, "", "OTHERNODE");
    row("variant", 1, "", "OTHERNODE");
    row("connection", 2, "", "OTHERNODE");
    row("bool value", 3, "", "OTHERNODE");
    row("int value", 4, "", "OTHERNODE");
    row("float value", 5, "", "OTHERNODE");
    row("string", 6, "", "OTHERNODE");
    row("camera", 0xb, "", "OTHERNODE");
    row("weight paint", 0xc, "", "OTHERNODE");
    row("grid", 0xe, "", "OTHERNODE");
    // 0x200000 is the container bit on its own. The codes that follow add only low digits, so
    // their predicates stay the same.
    row("container", 0x200000, "container visible", "OTHERNODE");
    row("project", 0x200004, "container visible", "OTHERNODE");
    row("morph", 0x200005, "container visible", "N_MORPH");
    row("display", 0x200006, "container visible", "OTHERNODE");
    row("display anchor", 0x200007, "container visible", "OTHERNODE");
    // 0x600001 is 0x400000 for scene plus 0x200000 for container plus 1. The three value
    // containers have no visible flag, unlike the user camera, which has the same high bits.
    row("bool container", 0x600001, "container scene", "N_BOOL");
    row("int container", 0x600002, "container scene", "N_INT");
    row("float container", 0x600003, "container scene", "N_FLOAT");
    row("user camera", 0x600006, "container scene visible", "N_USERCAMERA");
    // The three base codes carry a single kind bit without the container bit, so they are neither
    // containers nor scene nodes.
    row("modifier base", 0x800000, "modifier", "OTHERNODE");
    row("primitive base", 0x1000000, "primitive", "OTHERNODE");
    row("ctrl base", 0x2000000, "ctrl", "OTHERNODE");
    // The null node has the same high bits as a mesh but no visible flag. Together with the value
    // containers it forms the group that isValueOrNullNode() accepts.
    row("null", 0x4600000, "container scene transform", "N_NULL");
    row("mesh", 0x4600004, "container scene transform visible", "N_MESH");
    row("blueprint", 0x4600005, "container scene transform visible", "N_BLUEPRINT");
    // 0x4e00002 splits into 0x4000000 transform, 0x800000 modifier, 0x400000 scene, 0x200000
    // container and the number 2.
    const char *mod = "container scene modifier transform visible";
    row("bone deform", 0x4e00002, mod, "N_MODBONE");
    row("cloner", 0x4e00003, mod, "N_MODCLN");
    row("subdivision", 0x4e00004, mod, "N_MODSDV");
    row("symmetry", 0x4e00005, mod, "N_MODSYM");
    row("ffd", 0x4e00006, mod, "N_MODFFD");
    row("pipe", 0x4e00007, mod, "N_MODPIPE");
    row("solidify", 0x4e00008, mod, "N_MODSOL");
    // A code can satisfy the predicates of its kind and still have no name of its own; the svg
    // primitive is another such case.
    row("hair", 0x4e00009, mod, "OTHERNODE");
    row("anchor", 0x4e0000a, mod, "N_MODANCHOR");
    // As for the modifiers, but with 0x1000000 for primitive in place of 0x800000.
    const char *prim = "container scene primitive transform visible";
    row("sphere", 0x5600001, prim, "N_SPHERE");
    row("cube", 0x5600002, prim, "N_CUBE");
    row("cylinder", 0x5600003, prim, "N_CYLINDER");
    row("torus", 0x5600004, prim, "N_TORUS");
    row("plane", 0x5600005, prim, "N_PLANE");
    row("3d text", 0x5600006, prim, "N_PTEXT");
    row("svg", 0x5600007, prim, "OTHERNODE");
    row("bone", 0x6600002, "container scene ctrl transform visible", "N_BONE");
    // An exception: 0x6600004 has the same high bits as the bone above, 0x4000000 included, yet
    // hasTransform() must be false for it. A plain bit test would get this row wrong.
    row("bone container", 0x6600004, "container scene ctrl visible", "N_BONECONTAINER");
    row("basic shader", 0x8000001, "shader", "OTHERNODE");
    row("pbr shader", 0x8000002, "shader", "OTHERNODE");
    row("file texture", 0x10000001, "texture", "OTHERNODE");
    row("procedural texture", 0x10000002, "texture", "OTHERNODE");
    row("embedded texture", 0x10000003, "texture", "OTHERNODE");
    row("tag base", 0x20000000, "tag", "OTHERNODE");
    row("selection tag", 0x20000001, "tag", "N_TAGSEL");
    row("text tag", 0x20000002, "tag", "N_TAGTEXT");
    row("morph tag", 0x20000003, "tag", "N_TAGMORPH");
    row("normal tag", 0x20000004, "tag", "N_TAGNORMAL");
    row("bone weight tag", 0x20000005, "tag", "N_TAGBONEWEIGHT");
    row("rigid body tag", 0x20000006, "tag", "N_TAGRIGID");
    row("joint tag", 0x20000007, "tag", "N_TAGJOINT");
    row("constraint tag", 0x20000008, "tag", "N_TAGCONST");
    row("float tag", 0x20000009, "tag", "N_TAGFLOAT");
    row("group tag", 0x2000000a, "tag", "N_TAGGROUP");
    // Codes that belong to no class must still give a defined answer. 0x12345 lies below the kind
    // bits, so nothing holds, while 0x4600009 takes its predicates from its high bits and only its
    // name falls back to OTHERNODE.
    row("unknown kind", 0x12345, "", "OTHERNODE");
    row("unknown mesh-like", 0x4600009, "container scene transform visible", "OTHERNODE");
}

void tst_KZNodeType::predicatesAndNames()
{
    QFETCH(quint32, code);
    QFETCH(QString, predicates);
    QFETCH(QString, name);

    // An empty string becomes an empty list. The lookups below compare whole words, so a
    // misspelled name in a row counts as "not expected" and fails the row if the predicate is
    // true.
    const QStringList expected = predicates.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(isContainer(code), expected.contains("container"));
    QCOMPARE(isSceneNode(code), expected.contains("scene"));
    QCOMPARE(isModifier(code), expected.contains("modifier"));
    QCOMPARE(isPrimitive(code), expected.contains("primitive"));
    QCOMPARE(isCtrl(code), expected.contains("ctrl"));
    QCOMPARE(hasTransform(code), expected.contains("transform"));
    QCOMPARE(isShader(code), expected.contains("shader"));
    QCOMPARE(isTexture(code), expected.contains("texture"));
    QCOMPARE(isTag(code), expected.contains("tag"));
    QCOMPARE(hasVisibleFlag(code), expected.contains("visible"));
    QCOMPARE(nodeTypeName(code), name);
}

void tst_KZNodeType::valueOrNullNode()
{
    KZBoolNodeContainer boolContainer;
    KZIntNodeContainer intContainer;
    KZFloatNodeContainer floatContainer;
    KZContainerNode container;
    KZNode node;
    QVERIFY(isValueOrNullNode(&boolContainer));
    QVERIFY(isValueOrNullNode(&intContainer));
    QVERIFY(isValueOrNullNode(&floatContainer));
    QVERIFY(!isValueOrNullNode(&container));
    QVERIFY(!isValueOrNullNode(&node));
    QVERIFY(!isValueOrNullNode(nullptr));

    // The same plain KZNode changes its answer when its code changes, so the function goes by the
    // code and not by the C++ class.
    node.setNodeType(0x4600000);
    QVERIFY(isValueOrNullNode(&node));
    node.setNodeType(0x4600004);
    QVERIFY(!isValueOrNullNode(&node));
}

void tst_KZNodeType::objectsCarryTheCodeOfTheirClass_data()
{
    using Factory = KZNodeFactory;
    // A column holds a function that makes the object, not the object itself, so each node is
    // created when its row runs.
    QTest::addColumn<Factory>("make");
    QTest::addColumn<quint32>("code");
    // The explicit Factory conversion turns the lambda into a function pointer of the column's
    // type. Later lambdas name their return type because they make a derived class and must return
    // a pointer to the base. The u suffix matters as well: QtTest insists that a value has exactly
    // the column's type, here quint32.
    QTest::newRow("KZNode") << Factory([] { return std::make_unique<KZNode>(); }) << 0u;
    QTest::newRow("KZVariantNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZVariantNode>(nullptr); }) << 1u;
    QTest::newRow("KZConnectionNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZConnectionNode>(nullptr); }) << 2u;
    QTest::newRow("KZBoolNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZBoolNode>(nullptr); }) << 3u;
    QTest::newRow("KZIntNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZIntNode>(nullptr); }) << 4u;
    QTest::newRow("KZFloatNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZFloatNode>(nullptr); }) << 5u;
    QTest::newRow("KZStringNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZStringNode>(); }) << 6u;
    QTest::newRow("KZContainerNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZContainerNode>(); }) << 0x200000u;
    QTest::newRow("KZBoolNodeContainer")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZBoolNodeContainer>(); }) << 0x600001u;
    QTest::newRow("KZIntNodeContainer")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZIntNodeContainer>(); }) << 0x600002u;
    QTest::newRow("KZFloatNodeContainer")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZFloatNodeContainer>(); }) << 0x600003u;
    QTest::newRow("KZNullNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZNullNode>(); }) << 0x4600000u;
    QTest::newRow("KZCtrlNode")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZCtrlNode>(); }) << 0x2000000u;
    QTest::newRow("KZTagBase")
        << Factory([]() -> std::unique_ptr<KZNode> { return std::make_unique<KZTagBase>(); }) << 0x20000000u;
}

void tst_KZNodeType::objectsCarryTheCodeOfTheirClass()
{
    using Factory = KZNodeFactory;
    QFETCH(Factory, make);
    QFETCH(quint32, code);
    // The code is read through the base class, and the temporary node is destroyed once the
    // comparison is done.
    QCOMPARE(make()->nodeType(), code);
}

KZ_TEST(tst_KZNodeType)
#include "tst_kznodetype.moc"
