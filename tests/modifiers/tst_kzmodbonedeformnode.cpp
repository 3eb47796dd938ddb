#include "kztest.h"
#include "kzmodfixtures.h"
#include "kznear.h"

#include "modifiers/kzmappedresult.h"
#include "modifiers/kzmodbonedeformnode.h"

using namespace kzscene;
using namespace kzmod;

namespace {

// A modifier that copies its input and drops its tags (as an earlier modifier of another kind may).
class CopyModifier : public KZModifierNode
{
public:
    CopyModifier()
    {
        setNodeType(N_MODSDV);
        setName(QStringLiteral("Copy"));
        setOutputMesh(new KZMeshNode);
    }
    void reset() override { KZModifierNode::setInput(nullptr, nullptr); }
    void rebuild() override
    {
        if (inputMesh())
            m_map.build(inputMesh(), outputMesh(), nullptr);
    }

private:
    KZMappedResult m_map;
};

// Poses a bone whose head is at the origin by its global matrix (the deform matrix is then the
// same) and its world rotation.
void pose(KZBone *bone, const zvm::Matrix4 &global, const zvm::Quaternion &worldRotation = zvm::Quaternion())
{
    bone->setGlobalMatrix(global);
    KZTransformSRT world = bone->worldPoseSRT();
    world.rotation = worldRotation;
    bone->setWorldPoseSRT(world);
}

zvm::Matrix4 translation(const zvm::Vector3 &t)
{
    zvm::Matrix4 m;
    m.setTranslation(t);
    return m;
}

struct Deform
{
    Document doc;
    KZMeshNode *mesh = nullptr;
    KZBoneContainer *skeleton = new KZBoneContainer;
    KZBone *a = nullptr;
    KZBone *b = nullptr;
    KZTagBoneWeight *weights = nullptr;
    KZModBoneDeformNode *deform = new KZModBoneDeformNode;
    KZMeshNode *result() const { return deform->outputMesh(); }
    Deform()
    {
        mesh = doc.addMesh();
        doc.project()->addNode(skeleton);
        a = addBone(skeleton, QStringLiteral("A"), zvm::Vector3());
        b = addBone(skeleton, QStringLiteral("B"), zvm::Vector3(), 1.0f, a);
        a->resetPose();
        b->resetPose();
        for (const zvm::Vector3 &p : {zvm::Vector3(1, 0, 0), zvm::Vector3(0, 1, 0), zvm::Vector3(0, 0, 1),
                                      zvm::Vector3(1, 1, 0)})
            mesh->appendVertex(p);
        addFace(mesh, {0, 1, 2, 3});
        weights = addWeights(mesh);
    }
};

} // namespace

class tst_KZModBoneDeformNode : public QObject
{
    Q_OBJECT
private slots:
    // Identity deform matrices keep every vertex; 0.5 / 0.5 lands on the average of the two
    // bone-transformed positions; 0.4 / 0.4 keeps 20 % in place; a vertex without a record stays;
    // running modify twice equals once.
    void linearBlend()
    {
        Deform d;
        d.weights->addWeight({0, 0.5f, d.a});
        d.weights->addWeight({0, 0.5f, d.b});
        d.weights->addWeight({1, 0.4f, d.a});
        d.weights->addWeight({1, 0.4f, d.b});
        d.weights->addWeight({3, 1.0f, d.a});
        chain(d.doc, d.mesh, {d.deform});
        for (int v = 0; v < 4; ++v)
            QCOMPARE(d.result()->vertexPosition(v), d.mesh->vertexPosition(v));

        pose(d.a, translation({10, 0, 0}));
        pose(d.b, translation({0, 10, 0}));
        d.deform->modify();
        QVERIFY((d.result()->vertexPosition(0) - zvm::Vector3(6, 5, 0)).length() < 1e-5f);
        QVERIFY((d.result()->vertexPosition(1) - zvm::Vector3(4, 5, 0)).length() < 1e-5f);
        QCOMPARE(d.result()->vertexPosition(2), zvm::Vector3(0, 0, 1));
        QVERIFY((d.result()->vertexPosition(3) - zvm::Vector3(11, 1, 0)).length() < 1e-5f);
        d.deform->modify();
        QVERIFY((d.result()->vertexPosition(0) - zvm::Vector3(6, 5, 0)).length() < 1e-5f);
        QVERIFY((d.result()->vertexPosition(3) - zvm::Vector3(11, 1, 0)).length() < 1e-5f);

        // A deleted bone adds nothing.
        d.b->setDeleted(true);
        d.deform->modify();
        QVERIFY((d.result()->vertexPosition(0) - zvm::Vector3(6, 0, 0)).length() < 1e-5f);
    }

    // A tag on the source but none on the input (an earlier modifier dropped it): nothing moves.
    void noTagOnTheInputNoDeform()
    {
        Deform d;
        d.weights->addWeight({0, 1.0f, d.a});
        auto *copy = new CopyModifier;
        chain(d.doc, d.mesh, {copy, d.deform});
        pose(d.a, translation({10, 0, 0}));
        d.deform->modify();
        QCOMPARE(d.result()->vertexCount(), 4);
        QCOMPARE(d.result()->vertexPosition(0), zvm::Vector3(1, 0, 0));
    }

    void sdef_data()
    {
        QTest::addColumn<float>("w1");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        // w1 = 0: b0's world rotation (90 degrees about z, also its deform) about C.
        QTest::newRow("w1 = 0") << 0.0f << -1.0f << 1.0f;
        // w1 = 1: b1's key rotation fully on top of q0 (identity here), about C, b1 at rest.
        QTest::newRow("w1 = 1") << 1.0f << 0.0f << 2.0f;
    }
    void sdef()
    {
        QFETCH(float, w1);
        QFETCH(float, x);
        QFETCH(float, y);
        const zvm::Vector3 expected(x, y, 0.0f);
        Deform d;
        d.weights->addWeight({3, 1.0f - w1, d.a});
        d.weights->addWeight({3, w1, d.b});
        chain(d.doc, d.mesh, {d.deform});
        zvm::Quaternion quarter;
        quarter.setRotate(zvm::Vector3(0, 0, 1), float(M_PI / 2));
        if (w1 == 0.0f) {
            zvm::Matrix4 rotation;
            rotation.setRotation(quarter);
            pose(d.a, rotation, quarter);
        } else {
            KZTransformSRT key = d.b->keySRT();
            key.rotation = quarter;
            d.b->setKeySRT(key);
        }
        KZVertexWeight *record = d.weights->vertexWeights(3);
        QVERIFY(record);
        record->sdef = 1;
        record->unrelatedPair = 0;
        record->bones = {d.a, d.b};
        record->weights = {1.0f - w1, w1};
        record->c = zvm::Vector3(0, 1, 0);
        record->r0 = zvm::Vector3();
        record->r1 = zvm::Vector3();
        d.deform->modify();
        QVERIFY2((d.result()->vertexPosition(3) - expected).length() < 1e-5f,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(d.result()->vertexPosition(3).x)
                                .arg(d.result()->vertexPosition(3).y).arg(d.result()->vertexPosition(3).z)));
    }

    // The clone keeps name and transform; the result carries an empty, live bone-weight tag.
    void cloneAndOwnTag()
    {
        Deform d;
        d.weights->addWeight({0, 1.0f, d.a});
        chain(d.doc, d.mesh, {d.deform});
        auto *own = qobject_cast<KZTagBoneWeight *>(d.result()->findTag(N_TAGBONEWEIGHT));
        QVERIFY(own && own->entryCount() == 0);
        d.deform->translation = zvm::Vector3(1, 2, 3);
        auto copy = d.deform->clone();
        QCOMPARE(copy->nodeType(), quint32(N_MODBONE));
        QCOMPARE(copy->translation, zvm::Vector3(1, 2, 3));
        QCOMPARE(copy->name(), d.deform->name());
    }
};

KZ_TEST(tst_KZModBoneDeformNode)
#include "tst_kzmodbonedeformnode.moc"
