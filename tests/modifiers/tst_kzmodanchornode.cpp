#include "kztest.h"
#include "kzmodfixtures.h"
#include "kznear.h"

#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "undo/kzmodparamcommands.h"

using namespace kzscene;
using namespace kzmod;

namespace {

// Bone A from the origin down -z over 100 (box: x, y within 37.5, z from -125 to 25); bone B, its
// child, from (0, 0, -100) down to -200 (box z from -225 to -75). Vertex 0 lies in both boxes,
// vertex 1 in A's only, vertex 2 in none.
struct Anchor
{
    Document doc;
    KZMeshNode *mesh = nullptr;
    KZBoneContainer *skeleton = new KZBoneContainer;
    KZBone *a = nullptr;
    KZBone *b = nullptr;
    KZTagBoneWeight *weights = nullptr;
    KZModAnchorNode *anchor = new KZModAnchorNode;
    KZMeshNode *result() const { return anchor->outputMesh(); }
    KZTagBoneWeight *own() const { return qobject_cast<KZTagBoneWeight *>(result()->findTag(N_TAGBONEWEIGHT)); }
    explicit Anchor(bool withWeights = true, const zvm::Vector3 &bHead = zvm::Vector3(0, 0, -100))
    {
        mesh = doc.addMesh();
        doc.project()->addNode(skeleton);
        a = addBone(skeleton, QStringLiteral("A"), zvm::Vector3());
        b = addBone(skeleton, QStringLiteral("B"), bHead, 1.0f, a);
        for (const zvm::Vector3 &p : {zvm::Vector3(0, 0, -90), zvm::Vector3(0, 0, 0), zvm::Vector3(100, 0, 0)})
            mesh->appendVertex(p);
        addFace(mesh, {0, 1, 2});
        if (withWeights) {
            weights = addWeights(mesh);
            for (int v = 0; v < 3; ++v)
                weights->addWeight({v, 1.0f, b});
        }
    }
    void link()
    {
        anchor->addBone(a, false);
        anchor->addBone(b, false);
        chain(doc, mesh, {anchor});
        anchor->updateAnchors();
    }
};

float weightOf(const KZTagBoneWeight *tag, int v, const KZBone *bone)
{
    return weightsOf(tag).value(qMakePair(v, bone), -1.0f);
}

bool parallel(const zvm::Vector3 &u, const zvm::Vector3 &v)
{
    return u.normalized().cross(v.normalized()).length() < 1e-4f;
}

} // namespace

class tst_KZModAnchorNode : public QObject
{
    Q_OBJECT
private slots:
    // Two boxes: both bones, weighted by the distances to the far walls along the axes (A: 35 down
    // to z = -125; B, the child, measured towards its head: 15 up to z = -75), summing to 1. One
    // box: that bone at 1.0, the input weight dropped. No box: the input weights.
    void captureByBoxes()
    {
        Anchor t;
        t.link();
        KZTagBoneWeight *own = t.own();
        QVERIFY(own);
        QVERIFY(kztest::near(weightOf(own, 0, t.a), 0.7f, 1e-4f));
        QVERIFY(kztest::near(weightOf(own, 0, t.b), 0.3f, 1e-4f));
        QCOMPARE(weightOf(own, 1, t.a), 1.0f);
        QCOMPARE(weightOf(own, 1, t.b), -1.0f);
        QCOMPARE(weightOf(own, 2, t.b), 1.0f);
        QCOMPARE(weightOf(own, 2, t.a), -1.0f);
        const KZVertexWeight *record = own->vertexWeights(0);
        QVERIFY(record);
        QCOMPARE(record->bones.size(), 2);
        QVERIFY(kztest::near(record->weights.at(0) + record->weights.at(1), 1.0f, 1e-5f));

        // Moving the box of B shrinks its share; the weights follow the edited anchor mesh.
        KZMeshNode *box = t.anchor->anchorMesh(t.b);
        QVERIFY(box && box->isAnchor());
        for (int v = 0; v < box->vertexCount(); ++v)
            box->vertexAt(v)->position.z -= 10.0f;
        box->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyOwner);
        box->update(box->dirty());
        QVERIFY(kztest::near(weightOf(t.own(), 0, t.b), 5.0f / 40.0f, 1e-4f));
    }

    // No input bone-weight tag: no result tag, whatever the boxes.
    void noInputTagNoResultTag()
    {
        Anchor t(false);
        t.link();
        QVERIFY(!t.own());
    }

    // A second addBone lists the bone again and revives its box; removing by "Edit Anchor" and
    // undoing brings the same, edited box back.
    void boxesAreKeptAndRevived()
    {
        Anchor t;
        t.link();
        QCOMPARE(t.anchor->attachedMeshCount(), 2);
        KZMeshNode *box = t.anchor->anchorMesh(t.a);
        QCOMPARE(t.anchor->addBone(t.a, true), box);
        QCOMPARE(t.anchor->attachedMeshCount(), 2);
        QCOMPARE(t.anchor->bones().count(t.a), 2);

        box->vertexAt(0)->position = zvm::Vector3(40, 40, -130);
        t.doc.solution()->pushCommand(new modAnchorAddBoneCommand(t.anchor, t.skeleton, t.a, false));
        QCOMPARE(t.doc.stack()->text(t.doc.stack()->count() - 1), QStringLiteral("Edit Anchor"));
        QVERIFY(!t.anchor->hasBone(t.a));
        QVERIFY(box->isDeleted());
        QVERIFY(!t.anchor->anchorMesh(t.a));
        QCOMPARE(weightOf(t.own(), 1, t.a), -1.0f);
        t.doc.stack()->undo();
        QVERIFY(t.anchor->hasBone(t.a));
        QCOMPARE(t.anchor->anchorMesh(t.a), box);
        QVERIFY(!box->isDeleted());
        QCOMPARE(box->vertexPosition(0), zvm::Vector3(40, 40, -130));
        QCOMPARE(weightOf(t.own(), 1, t.a), 1.0f);

        // Adding an existing bone's box again through the command resets its shape.
        t.doc.solution()->pushCommand(new modAnchorAddBoneCommand(t.anchor, t.skeleton, t.a, true));
        zvm::Vector3 corners[8];
        KZModAnchorNode::boxCorners(t.a, corners);
        QCOMPARE(box->vertexPosition(0), corners[0]);
    }

    // A bone freed for good leaves the list and its box goes at the clean-up.
    void purgedBoneDropsOut()
    {
        Anchor t;
        t.link();
        t.doc.project()->purgeBoneReferences(t.b);
        QVERIFY(!t.anchor->bones().contains(t.b));
        t.anchor->cleanUp();
        QCOMPARE(t.anchor->attachedMeshCount(), 1);
        QCOMPARE(t.anchor->attachedMesh(0)->anchorBone(), t.a);
    }

    void sdefCalcMethods_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("parent") << 0;
        QTest::newRow("child") << 1;
        QTest::newRow("both") << 2;
    }
    // B bent along -x: the reference points of both bones are measured along A's axis (Parent),
    // along B's (Child) or each along its own (Both).
    void sdefCalcMethods()
    {
        QFETCH(int, method);
        Anchor t;
        t.b->rotation.setRotate(zvm::Vector3(0, 1, 0), float(M_PI / 2));
        t.b->updateShape();
        t.mesh->vertexAt(0)->position = zvm::Vector3(-10, 5, -90);
        t.weights->insertSdefVertex(0);
        KZBoneWeightSettings settings = t.weights->settings();
        settings.calcMethod = method;
        t.weights->setSettings(settings);
        t.link();
        const KZVertexWeight *record = t.own()->vertexWeights(0);
        QVERIFY(record && record->sdef);
        QCOMPARE(record->bones.at(0), t.a);
        QVERIFY(!record->unrelatedPair);
        QVERIFY(kztest::near(record->weights.at(0) + record->weights.at(1), 1.0f, 1e-5f));
        const zvm::Vector3 span = record->r0 - record->r1;
        const zvm::Vector3 alongA = t.b->restHead() - t.a->restHead();
        const zvm::Vector3 alongB = t.b->restHead() - t.b->restTail();
        QVERIFY(span.length() > 1.0f);
        QCOMPARE(parallel(span, alongA), method == 0);
        QCOMPARE(parallel(span, alongB), method == 1);
    }

    // Heads in one place, calc method Parent: no direction, no distance on either side, and the
    // weights are shared evenly instead of 0 / 0.
    void zeroDistancesShareEvenly()
    {
        Anchor t(true, zvm::Vector3());
        t.mesh->vertexAt(0)->position = zvm::Vector3(0, 0, -10);
        t.weights->insertSdefVertex(0);
        KZBoneWeightSettings settings = t.weights->settings();
        settings.calcMethod = 0;
        t.weights->setSettings(settings);
        t.link();
        const KZVertexWeight *record = t.own()->vertexWeights(0);
        QVERIFY(record && record->sdef);
        QCOMPARE(record->weights.at(0), 0.5f);
        QCOMPARE(record->weights.at(1), 0.5f);
    }

    // An anchor followed by a bone deform skins with the anchor's weights: vertex 1 (input weight
    // on B) follows A.
    void boneDeformSkinsWithTheAnchorWeights()
    {
        Anchor t;
        auto *deform = new KZModBoneDeformNode;
        t.anchor->addBone(t.a, false);
        t.anchor->addBone(t.b, false);
        chain(t.doc, t.mesh, {t.anchor, deform});
        t.anchor->updateAnchors();
        settle(t.mesh);
        zvm::Matrix4 moved;
        moved.setTranslation(zvm::Vector3(0, 7, 0));
        t.a->setGlobalMatrix(moved);
        t.a->setWorldPoseSRT(t.a->worldPoseSRT());
        t.b->resetPose();
        deform->modify();
        QCOMPARE(deform->outputMesh()->vertexPosition(1), zvm::Vector3(0, 7, 0));
        QCOMPARE(deform->outputMesh()->vertexPosition(2), zvm::Vector3(100, 0, 0));
    }

    // The clone keeps the stored values and the boxes' shapes.
    void cloneKeepsBoxes()
    {
        Anchor t;
        t.link();
        t.anchor->setStoredInt(7);
        t.anchor->setStoredFlag(true);
        t.anchor->anchorMesh(t.b)->vertexAt(3)->position = zvm::Vector3(1, 2, 3);
        auto copy = t.anchor->clone();
        auto *anchor = qobject_cast<KZModAnchorNode *>(copy.get());
        QVERIFY(anchor);
        QCOMPARE(anchor->storedInt(), 7);
        QVERIFY(anchor->storedFlag());
        QCOMPARE(anchor->attachedMeshCount(), 2);
        QCOMPARE(anchor->anchorMesh(t.b)->vertexPosition(3), zvm::Vector3(1, 2, 3));
    }
};

KZ_TEST(tst_KZModAnchorNode)
#include "tst_kzmodanchornode.moc"
