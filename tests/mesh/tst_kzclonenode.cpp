/*
 * Checks that cloneNode picks the copy by the node's type code and returns a node of the matching
 * class, or null when it cannot. The first test copies several kinds of node and looks at the
 * class, type code or contents of each copy. The second passes null, kinds that have no copy, and
 * a node whose code does not fit its class.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzclonenode.h"
#include "mesh/kzmeshnode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kzblueprint.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kztagbase.h"
#include "scene/kzvaluecontainers.h"

using namespace kzmesh;

namespace {

// Overrides clone(), since the base modifier yields no copy. Only the name is carried over, not
// the type code.
class CloningModifier : public KZModifierNode
{
public:
    std::unique_ptr<KZModifierNode> clone() const override
    {
        auto copy = std::make_unique<CloningModifier>();
        copy->setName(name());
        return copy;
    }
};

} // namespace

class tst_KZCloneNode : public QObject
{
    Q_OBJECT
private slots:
    void clonesByTypeCode();
    void kindsWithoutCopy();
};

void tst_KZCloneNode::clonesByTypeCode()
{
    KZFloatNodeContainer value;
    value.setName("F");
    std::unique_ptr<KZNode> copy = cloneNode(&value);
    QVERIFY(qobject_cast<KZFloatNodeContainer *>(copy.get()));
    QCOMPARE(copy->nodeType(), quint32(N_FLOAT));

    KZNullNode null;
    null.translation = zvm::Vector3(1, 2, 3);
    copy = cloneNode(&null);
    QCOMPARE(copy->nodeType(), quint32(N_NULL));
    QCOMPARE(static_cast<KZNullNode *>(copy.get())->translation, zvm::Vector3(1, 2, 3));

    auto mesh = cube();
    copy = cloneNode(mesh.get());
    auto *meshCopy = qobject_cast<KZMeshNode *>(copy.get());
    QVERIFY(meshCopy);
    QCOMPARE(meshCopy->faceCount(), 6);
    // A different face pointer shows that the copy has faces of its own.
    QVERIFY(meshCopy->faceAt(0) != mesh->faceAt(0));

    KZBluePrint blueprint;
    blueprint.setName("Front");
    copy = cloneNode(&blueprint);
    QVERIFY(qobject_cast<KZBluePrint *>(copy.get()));
    QCOMPARE(static_cast<KZContainerNode *>(copy.get())->name(), QString("Front"));

    CloningModifier modifier;
    modifier.setNodeType(N_MODSYM);
    modifier.setName("Sym");
    copy = cloneNode(&modifier);
    // CloningModifier has no Q_OBJECT, so qobject_cast cannot be used for it.
    QVERIFY(dynamic_cast<CloningModifier *>(copy.get()));
    QCOMPARE(static_cast<KZContainerNode *>(copy.get())->name(), QString("Sym"));
}

void tst_KZCloneNode::kindsWithoutCopy()
{
    QVERIFY(!cloneNode(nullptr));
    KZTagBase tag;
    QVERIFY(!cloneNode(&tag));
    KZNode camera;
    camera.setNodeType(N_CAMERA);
    QVERIFY(!cloneNode(&camera));
    KZModifierNode modifier;  // the base does not clone
    QVERIFY(!cloneNode(&modifier));
    KZPrimitiveNode primitive;
    QVERIFY(!cloneNode(&primitive));
    // A code that claims a class the node is not of.
    KZNullNode impostor;
    // Going by the code alone would treat a KZNullNode as a mesh, so the class has to be checked
    // as well.
    impostor.setNodeType(N_MESH);
    QVERIFY(!cloneNode(&impostor));
}

KZ_TEST(tst_KZCloneNode)
#include "tst_kzclonenode.moc"
