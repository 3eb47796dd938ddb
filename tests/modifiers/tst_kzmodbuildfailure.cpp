#include "kzmessagecatcher.h"
#include "kzmodfixtures.h"
#include "kztest.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemorybudget.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"

using kzscene::Document;

class tst_KZModBuildFailure : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        kzmemory::failAllocationCheck(0, kzmemory::CheckSite::Build);
        kzmemory::setExtraLimit(0);
    }

    // A result that would not fit the memory the program may still take is refused or stopped
    // while it grows, before the system refuses or kills the program: the modifier shows nothing
    // and says why. A cloner counts its result before it builds; a pipe of many sectors is stopped
    // as its records grow.
    void aBuildPastTheMemoryBudgetShowsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("cloner of 100,000 copies") << QStringLiteral("cloner");
        QTest::newRow("pipe of 40,000 sectors") << QStringLiteral("pipe");
    }
    void aBuildPastTheMemoryBudgetShowsNothing()
    {
        QFETCH(QString, kind);
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.addMesh(QStringLiteral("Source"));
        KZModifierNode *modifier = nullptr;
        if (kind == QLatin1String("cloner")) {
            kzmod::makeCube(mesh);
            auto *cloner = new KZModClonerNode;
            KZModClonerParam param;
            param.count = 100000;
            QVERIFY(cloner->applyParam(param));
            modifier = cloner;
        } else {
            // A polyline of 20 segments.
            for (int i = 0; i <= 20; ++i)
                mesh->appendVertex(zvm::Vector3(float(i), 0.0f, 0.0f));
            for (int i = 0; i < 20; ++i)
                kzmod::addFace(mesh, {i, i + 1});
            auto *pipe = new KZModPipeNode;
            KZModPipeParam param = pipe->param();
            param.sectors = 40000;
            QVERIFY(pipe->applyParam(param));
            modifier = pipe;
        }
        modifier->setName(QStringLiteral("Large"));
        // 40 MB above the reserve; the result needs hundreds.
        const qint64 MB = qint64(1) << 20;
        kzmemory::setExtraLimit(kzmemory::residentBytes() + 48 * MB + 40 * MB);
        kztest::MessageCatcher messages;
        kzmod::chain(doc, mesh, {modifier});
        kzmemory::setExtraLimit(0);
        QVERIFY2(modifier->buildProblem().startsWith(QStringLiteral("Not enough memory to build Large")),
                 qPrintable(modifier->buildProblem()));
        QCOMPARE(modifier->outputMesh()->faceCount(), 0);
        QVERIFY(messages.contains(modifier->buildProblem()));
    }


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
