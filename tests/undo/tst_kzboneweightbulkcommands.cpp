#include "kztest.h"

#include "kzscenefixture.h"
#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "undo/kzboneweightbulkcommands.h"

#include <QUndoStack>

namespace {

// One word per entry in list order: "vertex:bone:weight".
QString bulkDescribe(const KZTagBoneWeight *tag)
{
    QStringList words;
    for (int i = 0; i < tag->entryCount(); ++i) {
        const KZBoneWeightEntry &e = tag->entryAt(i);
        words << QStringLiteral("%1:%2:%3").arg(e.index).arg(e.bone ? e.bone->name() : QStringLiteral("-")).arg(e.weight);
    }
    return words.join(QLatin1Char(' '));
}

struct BulkSkin
{
    explicit BulkSkin(kzscene::Document &doc)
    {
        mesh = doc.addMesh();
        for (int i = 0; i < 4; ++i)
            mesh->appendVertex(zvm::Vector3(float(i), 0, 0));
        tag = new KZTagBoneWeight;
        mesh->appendTag(tag);
        a.setName(QStringLiteral("A"));
        b.setName(QStringLiteral("B"));
    }
    KZMeshNode *mesh = nullptr;
    KZTagBoneWeight *tag = nullptr;
    KZBone a;
    KZBone b;
};

} // namespace

class tst_KZBoneWeightBulkCommands : public QObject
{
    Q_OBJECT
private slots:
    // Writes as one edit or addition each would leave them: a pair written twice keeps the last
    // weight at its first place; a vertex outside the mesh is skipped; undo restores the list.
    void writesActAsOneCommandPerWrite()
    {
        kzscene::Document doc(kzscene::Headless);
        BulkSkin s(doc);
        s.tag->addWeight({0, 0.5f, &s.a});
        s.tag->addWeight({1, 0.5f, &s.a});
        const QString before = bulkDescribe(s.tag);
        doc.solution()->pushCommand(new writeBoneWeightsCommand(
            s.mesh, s.tag, {{2, 0.1f, &s.b}, {0, 0.2f, &s.a}, {9, 1.0f, &s.a}, {2, 0.3f, &s.b}, {3, 0.4f, &s.a}, {0, 0.6f, &s.a}}));
        QCOMPARE(bulkDescribe(s.tag), QStringLiteral("0:A:0.6 1:A:0.5 2:B:0.3 3:A:0.4"));
        QCOMPARE(s.tag->weight({2, 0, &s.b})->weight, 0.3f);
        doc.stack()->undo();
        QCOMPARE(bulkDescribe(s.tag), before);
        QVERIFY(!s.tag->hasWeight({2, 0, &s.b}));
        doc.stack()->redo();
        QCOMPARE(bulkDescribe(s.tag), QStringLiteral("0:A:0.6 1:A:0.5 2:B:0.3 3:A:0.4"));
    }

    // Removal by position keeps the order of the rest, and undo puts every entry back where it
    // was, repeated pairs included; the index follows both ways.
    void removalRestoresPositions()
    {
        kzscene::Document doc(kzscene::Headless);
        BulkSkin s(doc);
        s.tag->addWeight({0, 0.1f, &s.a});
        s.tag->addWeight({1, 0.2f, &s.b});
        s.tag->addWeight({0, 0.3f, &s.a});
        s.tag->addWeight({2, 0.4f, &s.b});
        s.tag->addWeight({3, 0.5f, &s.a});
        const QString before = bulkDescribe(s.tag);
        doc.solution()->pushCommand(new removeBoneWeightEntriesCommand(s.mesh, s.tag, {0, 3}));
        QCOMPARE(bulkDescribe(s.tag), QStringLiteral("1:B:0.2 0:A:0.3 3:A:0.5"));
        QCOMPARE(s.tag->weight({0, 0, &s.a})->weight, 0.3f);
        QVERIFY(!s.tag->hasWeight({2, 0, &s.b}));
        QCOMPARE(s.tag->entriesOf(0, &s.a).size(), 1);
        doc.stack()->undo();
        QCOMPARE(bulkDescribe(s.tag), before);
        QCOMPARE(s.tag->weight({2, 0, &s.b})->weight, 0.4f);
        QCOMPARE(s.tag->entriesOf(0, &s.a).size(), 2);
        // The repeated pair is removed whole by a single-pair removal.
        s.tag->removeWeight({0, 0, &s.a});
        QCOMPARE(bulkDescribe(s.tag), QStringLiteral("1:B:0.2 2:B:0.4 3:A:0.5"));
    }
};

KZ_TEST(tst_KZBoneWeightBulkCommands)
#include "tst_kzboneweightbulkcommands.moc"
