/*
 * Checks the command that swaps a node's local transform between a before and an after record.
 * Each test takes the before record from the node, pushes the command and then compares the node,
 * and whatever hangs on it, after the push and after undo or redo. Children keep their local
 * transform, a modifier passes the change to its attached mesh, a primitive regenerates, and the
 * solution's change count follows both directions.
 */
#include "kztest.h"
#include "kzscenefixture.h"

#include "undo/kzeditsrtcommand.h"

#include <cstring>

using namespace kzscene;

namespace {

KZTransformSRT someTransform()
{
    KZTransformSRT t;
    t.scale = zvm::Vector3(2.0f, 0.5f, 3.0f);
    // Not normalised on purpose: the command keeps the record as given.
    t.rotation = zvm::Quaternion(0.9f, 0.1f, -0.3f, 0.7f);
    t.translation = zvm::Vector3(1.0f, -2.0f, 10.0f);
    return t;
}

// Compares raw bytes, not values, so a rotation that was normalised or rounded on the way fails,
// and 0.0 differs from -0.0.
bool sameBits(const KZTransformSRT &a, const KZTransformSRT &b)
{
    return std::memcmp(&a, &b, sizeof(KZTransformSRT)) == 0;
}

} // namespace

class tst_KZEditSRTCommand : public QObject
{
    Q_OBJECT
private slots:
    void changesOnlyTheNodesOwnTransform()
    {
        Document doc(kzscene::Headless);
        KZNullNode *null = doc.addNull();
        KZMeshNode *child = doc.insert(null, new KZMeshNode);
        child->translation = zvm::Vector3(5.0f, 0.0f, 0.0f);
        const KZTransformSRT childBefore = child->localSRT();
        // A turned node gives the undo something to restore that differs from both the new record
        // and an unrotated node.
        null->rotation = zvm::Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
        const KZTransformSRT before = null->localSRT();
        const KZTransformSRT after = someTransform();

        doc.solution()->pushCommand(new editSRTCommand(null, before, after));
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Edit SRT"));
        QVERIFY(sameBits(null->localSRT(), after));
        QVERIFY(sameBits(child->localSRT(), childBefore));
        doc.stack()->undo();
        QVERIFY(sameBits(null->localSRT(), before));
        QVERIFY(sameBits(child->localSRT(), childBefore));
        doc.stack()->redo();
        QVERIFY(sameBits(null->localSRT(), after));
    }

    void modifierMovesItsOwnMeshes()
    {
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.addMesh();
        auto *modifier = new TestModifier;
        doc.project()->insertModifier(mesh->item(), modifier, true);
        const KZTransformSRT before = modifier->localSRT();
        const KZTransformSRT after = someTransform();
        doc.solution()->pushCommand(new editSRTCommand(modifier, before, after));
        // Three meshes are told apart here: the attached one moves with the modifier, the source
        // mesh stays where it was, and the output mesh keeps a default transform.
        QVERIFY(sameBits(modifier->attachedMesh(0)->localSRT(), after));
        QVERIFY(sameBits(mesh->localSRT(), before));
        QVERIFY(sameBits(modifier->outputMesh()->localSRT(), KZTransformSRT()));
        doc.stack()->undo();
        QVERIFY(sameBits(modifier->localSRT(), before));
        // Matching the same before record shows that the attached mesh started out in step with
        // the modifier and returns there.
        QVERIFY(sameBits(modifier->attachedMesh(0)->localSRT(), before));
    }

    void primitiveRegenerates()
    {
        Document doc(kzscene::Headless);
        auto *cube = new TestPrimitive;
        doc.project()->addNode(cube);
        doc.solution()->pushCommand(new editSRTCommand(cube, cube->localSRT(), someTransform()));
        // One regeneration comes from the push, and the undo adds the second; entering the node in
        // the project adds none.
        QCOMPARE(cube->regenerations, 1);
        doc.stack()->undo();
        QCOMPARE(cube->regenerations, 2);
    }

    void countsChanges()
    {
        Document doc(kzscene::Headless);
        KZNullNode *null = doc.addNull();
        // Read after the null node is added, so that the difference belongs to the transform
        // command alone.
        const qint64 before = doc.solution()->changeCount();
        doc.solution()->pushCommand(new editSRTCommand(null, null->localSRT(), someTransform()));
        QCOMPARE(doc.solution()->changeCount(), before + 1);
        doc.stack()->undo();
        QCOMPARE(doc.solution()->changeCount(), before);
    }
};

KZ_TEST(tst_KZEditSRTCommand)
#include "tst_kzeditsrtcommand.moc"
