/*
 * Runs the single-step bone weight undo commands against a small headless scene and checks what
 * they leave in the tag. Each test builds its own document and skin, pushes commands through the
 * document's solution, then walks the undo stack back and compares the entry list, the lookup by
 * vertex and bone, the sdef list or the settings. Pushing applies a command at once, so results
 * are read straight after it. Some tests also check that the mesh was marked for later work.
 */
#include "kztest.h"

#include "kzscenefixture.h"
#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "undo/kzboneweightcommands.h"

#include <QUndoStack>

namespace {

// One word per stored entry in list order: "vertex:weight".
QString describe(const KZTagBoneWeight *tag)
{
    QStringList words;
    // The default six significant digits make a float such as 0.3f print as 0.3 after widening to
    // double, so expected strings can use short decimals.
    for (int i = 0; i < tag->entryCount(); ++i)
        words << QStringLiteral("%1:%2").arg(tag->entryAt(i).index).arg(double(tag->entryAt(i).weight));
    return words.join(QLatin1Char(' '));
}

// A mesh with four vertices and one face, carrying a bone weight tag. Valid vertex indices are 0
// to 3, which is why the tests use -1, 4 and 40 as bad ones.
struct Skin
{
    explicit Skin(kzscene::Document &doc)
        : d(doc)
    {
        mesh = doc.addMesh();
        for (int i = 0; i < 4; ++i)
            mesh->appendVertex(zvm::Vector3(float(i), float(i % 2), 0));
        kzmesh::addFace(*mesh, {0, 1, 2, 3});
        tag = new KZTagBoneWeight;
        mesh->appendTag(tag);
    }
    void push(QUndoCommand *command) { d.solution()->pushCommand(command); }
    kzscene::Document &d;
    KZMeshNode *mesh = nullptr;
    KZTagBoneWeight *tag = nullptr;
    // Entries refer to the bone by address, so lookups must pass this same object; another bone
    // matches nothing.
    KZBone bone;
};

} // namespace

class tst_KZBoneWeightCommands : public QObject
{
    Q_OBJECT
private slots:
    void addOverAnEntryAndUndoKeepsTheOldOne()
    {
        kzscene::Document doc(kzscene::Headless);
        Skin s(doc);
        s.tag->addWeight({1, 0.25f, &s.bone});
        s.push(new addBoneWeightCommand(s.mesh, s.tag, {1, 0.75f, &s.bone}));
        // Adding appends and leaves the older entry for the same pair in the list. The lookup
        // returns the later one, 0.75, so once undo drops it, 0.25 shows again.
        QCOMPARE(describe(s.tag), QStringLiteral("1:0.25 1:0.75"));
        // The 0 in the lookup key is only a filler: the match is by vertex and bone, whatever the
        // stored weight.
        QCOMPARE(s.tag->weight({1, 0, &s.bone})->weight, 0.75f);
        QVERIFY(s.mesh->pendingChange() & KZMeshNode::PendingBoneWeights);
        QVERIFY(s.mesh->dirty() & KZMeshNode::DirtyGeometry);
        doc.stack()->undo();
        QCOMPARE(describe(s.tag), QStringLiteral("1:0.25"));
        QCOMPARE(s.tag->weight({1, 0, &s.bone})->weight, 0.25f);
        doc.stack()->redo();
        QCOMPARE(describe(s.tag), QStringLiteral("1:0.25 1:0.75"));
        // A fresh pair: undo leaves nothing of it.
        s.push(new addBoneWeightCommand(s.mesh, s.tag, {2, 0.5f, &s.bone}));
        doc.stack()->undo();
        QVERIFY(!s.tag->hasWeight({2, 0, &s.bone}));
    }

    void deleteAndUndoBringsTheEntryBack()
    {
        kzscene::Document doc(kzscene::Headless);
        Skin s(doc);
        s.tag->addWeight({0, 0.5f, &s.bone});
        s.tag->addWeight({3, 0.3f, &s.bone});
        // The 0.0 passed here differs from the stored 0.3, yet undo must bring back 0.3, so the
        // command has to keep the entry it found, not its argument.
        s.push(new deleteBoneWeightCommand(s.mesh, s.tag, {3, 0.0f, &s.bone}));
        QCOMPARE(describe(s.tag), QStringLiteral("0:0.5"));
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Delete BoneWeight"));
        doc.stack()->undo();
        QCOMPARE(describe(s.tag), QStringLiteral("0:0.5 3:0.3"));
        QCOMPARE(s.tag->weight({3, 0, &s.bone})->weight, 0.3f);
    }

    void editAndUndoRestoresTheWeightAndRecords()
    {
        kzscene::Document doc(kzscene::Headless);
        Skin s(doc);
        s.tag->addWeight({2, 0.25f, &s.bone});
        s.mesh->update(s.mesh->dirty());
        s.push(new editBoneWeightCommand(s.mesh, s.tag, {2, 0.25f, &s.bone}, 0.75f));
        QCOMPARE(s.tag->weight({2, 0, &s.bone})->weight, 0.75f);
        doc.stack()->undo();
        QCOMPARE(s.tag->weight({2, 0, &s.bone})->weight, 0.25f);
        // The notification reaches the tag at the next flush; the full code forces the records.
        s.mesh->update(s.mesh->dirty());
        // The pending bit is still set after update(), so the change is handed on only by the
        // explicit flush below.
        QVERIFY(s.mesh->pendingChange() & KZMeshNode::PendingBoneWeights);
        s.mesh->flushPendingChange();
        s.tag->onMeshChanged(0xffff);
        QCOMPARE(s.tag->vertexRecords().at(2).weights, QVector<float>({0.25f}));
        // A pair without an entry changes nothing.
        KZBone other;
        s.push(new editBoneWeightCommand(s.mesh, s.tag, {2, 0.25f, &other}, 0.5f));
        QCOMPARE(describe(s.tag), QStringLiteral("2:0.25"));
    }

    void sdefUndoRestoresEachVertex_data()
    {
        // Qt Test runs the function of the same name once per row; the column name must match the
        // one given to QFETCH.
        QTest::addColumn<bool>("set");
        QTest::newRow("set") << true;
        QTest::newRow("remove") << false;
    }
    void sdefUndoRestoresEachVertex()
    {
        QFETCH(bool, set);
        kzscene::Document doc(kzscene::Headless);
        Skin s(doc);
        // Vertex 1 is flagged beforehand and 2 is not, so undo must restore each vertex's own
        // state: undoing the set clears only 2, and undoing the removal flags only 1.
        s.tag->insertSdefVertex(1);
        if (set)
            s.push(new setSdefFlagCommand(s.mesh, s.tag, {1, 2, -1, 40}));
        else
            s.push(new removeSdefFlagCommand(s.mesh, s.tag, {1, 2, 40}));
        QCOMPARE(s.tag->sdefVertices(), set ? QVector<qint32>({1, 2}) : QVector<qint32>());
        QCOMPARE(doc.stack()->undoText(), set ? QStringLiteral("Set Sdef Flag") : QStringLiteral("Remove Sdef Flag"));
        doc.stack()->undo();
        QCOMPARE(s.tag->sdefVertices(), QVector<qint32>({1}));
    }

    void badIndicesChangeNothing()
    {
        kzscene::Document doc(kzscene::Headless);
        Skin s(doc);
        // Index 4 is one past the last vertex and -1 is below the first, covering both ends of the
        // range.
        s.push(new addBoneWeightCommand(s.mesh, s.tag, {4, 0.5f, &s.bone}));
        s.push(new addBoneWeightCommand(s.mesh, s.tag, {-1, 0.5f, &s.bone}));
        QCOMPARE(s.tag->entryCount(), 0);
        doc.stack()->undo();
        doc.stack()->undo();
        QCOMPARE(s.tag->entryCount(), 0);
    }

    void settingsCommandAppliesCallerFirst()
    {
        kzscene::Document doc(kzscene::Headless);
        Skin s(doc);
        const KZBoneWeightSettings before = s.tag->settings();
        KZBoneWeightSettings after = before;
        after.calcMethod = 0;
        after.normalize = true;
        // The new settings are already on the tag when the command is pushed, so it is given the
        // old ones; the push must keep the new values and undo must return to the old.
        s.tag->setSettings(after);
        s.push(new editTagBoneWeightCommand(s.mesh, s.tag, before));
        QCOMPARE(s.tag->settings(), after);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Edit BoneWeight"));
        doc.stack()->undo();
        QCOMPARE(s.tag->settings(), before);
        QVERIFY(s.mesh->pendingChange() & KZMeshNode::PendingBoneWeights);
    }
};

KZ_TEST(tst_KZBoneWeightCommands)
#include "tst_kzboneweightcommands.moc"
