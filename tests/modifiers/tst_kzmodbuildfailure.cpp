#include "kzmessagecatcher.h"
#include "kzmodfixtures.h"
#include "kztest.h"

#include "app/kzallocationcheck.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodsdvnode.h"

using kzscene::Document;

class tst_KZModBuildFailure : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { kzmemory::failAllocationCheck(0, kzmemory::CheckSite::Build); }

    // Running out of memory while a modifier builds its result (as the frame drives the chain)
    // leaves the update: the modifier shows nothing, says why in the status line and the output,
    // and the next rebuild builds it again. The other links of the chain are untouched.
    void outOfMemoryInABuildLeavesTheModifierEmpty_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("cloner") << QStringLiteral("cloner");
        QTest::newRow("subdivision") << QStringLiteral("subdivision");
    }
    void outOfMemoryInABuildLeavesTheModifierEmpty()
    {
        QFETCH(QString, kind);
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.addMesh(QStringLiteral("Cube"));
        kzmod::makeCube(mesh);
        KZModifierNode *modifier = nullptr;
        if (kind == QLatin1String("cloner"))
            modifier = new KZModClonerNode;
        else
            modifier = new KZModSdvNode;
        modifier->setName(QStringLiteral("Failing"));
        kzmod::chain(doc, mesh, {modifier});
        const int built = modifier->outputMesh()->faceCount();
        QVERIFY(built > 6);

        kztest::MessageCatcher messages;
        kzmemory::failAllocationCheck(1, kzmemory::CheckSite::Build);
        mesh->setDirty(KZMeshNode::DirtyAll);
        kzmod::settle(mesh);
        const QString text = QStringLiteral("Not enough memory to build %1; it shows nothing.").arg(modifier->name());
        QCOMPARE(modifier->buildProblem(), text);
        QCOMPARE(modifier->outputMesh()->faceCount(), 0);
        QCOMPARE(modifier->outputMesh()->vertexCount(), 0);
        QCOMPARE(doc.status(), text);
        QVERIFY(messages.contains(text));
        QCOMPARE(mesh->faceCount(), 6);

        // A move of the input carries nothing into the dropped result (or rebuilds it whole).
        mesh->setVertexPosition(0, zvm::Vector3(-2.0f, -1.0f, -1.0f));
        mesh->setDirty(KZMeshNode::DirtyGeometry);
        kzmod::refreshPositions(mesh);
        const int afterMove = modifier->outputMesh()->faceCount();
        QVERIFY2(afterMove == 0 || afterMove == built, qPrintable(QString::number(afterMove)));

        mesh->setDirty(KZMeshNode::DirtyAll);
        kzmod::settle(mesh);
        QCOMPARE(modifier->outputMesh()->faceCount(), built);
        QVERIFY(modifier->buildProblem().isEmpty());
    }
};

KZ_TEST(tst_KZModBuildFailure)
#include "tst_kzmodbuildfailure.moc"
