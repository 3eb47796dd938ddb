#include "kzmessagecatcher.h"
#include "kzmodfixtures.h"
#include "kztest.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemorybudget.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodhairnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "modifiers/kzresultlimit.h"

#include <QLocale>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using kzscene::Document;

namespace {

// A modifier whose result is given: the input of the next link of a chain whose source is small.
class GivenResult : public KZModifierNode
{
public:
    explicit GivenResult(std::unique_ptr<KZMeshNode> result)
        : m_result(std::move(result))
    {
    }
    KZMeshNode *outputMesh() const override { return m_result.get(); }

private:
    std::unique_ptr<KZMeshNode> m_result;
};

// Faces of the given corner lists over vertexCount vertices (4 slots a face), made in one go.
std::unique_ptr<KZMeshNode> builtMesh(int vertexCount, const std::vector<qint32> &counts,
                                      const std::vector<qint32> &corners)
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->buildFaces(vertexCount, int(counts.size()), counts.data(), corners.data());
    for (int v = 0; v < vertexCount; ++v)
        mesh->vertexAt(v)->position = zvm::Vector3(std::cos(0.001f * float(v)), std::sin(0.001f * float(v)),
                                                   0.01f * float(v % 7));
    mesh->rebuildEdges();
    return mesh;
}

// A fan of triangles (0, i, i + 1) round vertex 0 on n + 1 vertices.
std::unique_ptr<KZMeshNode> fan(int n)
{
    std::vector<qint32> counts(size_t(n - 1), 3), corners;
    for (qint32 i = 1; i < n; ++i)
        corners.insert(corners.end(), {0, i, i + 1, 0});
    return builtMesh(n + 1, counts, corners);
}

// An open chain of `chain` line faces and, when loop > 0, a closed loop of that many.
std::unique_ptr<KZMeshNode> lines(int chain, int loop)
{
    std::vector<qint32> counts, corners;
    for (qint32 i = 0; i < chain; ++i) {
        counts.push_back(2);
        corners.insert(corners.end(), {i, i + 1, 0, 0});
    }
    const qint32 first = chain + 1;
    for (qint32 i = 0; i < loop; ++i) {
        counts.push_back(2);
        corners.insert(corners.end(), {first + i, first + (i + 1) % loop, 0, 0});
    }
    auto mesh = builtMesh(first + loop, counts, corners);
    for (qint32 i = 0; i < loop; ++i) {
        const float a = 6.2831853f * float(i) / float(loop);
        mesh->vertexAt(first + i)->position = zvm::Vector3(5.0f * std::cos(a), 5.0f * std::sin(a), -10.0f);
    }
    for (qint32 i = 0; i <= chain; ++i)
        mesh->vertexAt(i)->position = zvm::Vector3(float(i), 0.1f * float(i % 2), 0.0f);
    return mesh;
}

// count open chains of `points` vertices each (points - 1 line faces), side by side along z.
std::unique_ptr<KZMeshNode> strands(int count, int points)
{
    std::vector<qint32> counts, corners;
    for (qint32 k = 0; k < count; ++k) {
        for (qint32 j = 0; j + 1 < points; ++j) {
            counts.push_back(2);
            corners.insert(corners.end(), {k * points + j, k * points + j + 1, 0, 0});
        }
    }
    auto mesh = builtMesh(count * points, counts, corners);
    for (qint32 k = 0; k < count; ++k)
        for (qint32 j = 0; j < points; ++j)
            mesh->vertexAt(k * points + j)->position = zvm::Vector3(float(j), 0.1f * float(j % 2), 0.5f * float(k));
    return mesh;
}

} // namespace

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

    // Every kind that grows its input counts its result before it makes it, exactly as it would
    // build it: a result one past the limit is refused with the counts in the message, and
    // nothing is built. The input comes from a link before (whose chain source is one quad) or,
    // for the hair, is the source itself: its Custom loop lends the strands no growth.
    void resultsPastTheLimitAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("vertices");
        QTest::addColumn<qint64>("faces");
        // One line grows a ring of sectors at each end, a quad per sector (and a fan at each end).
        QTest::newRow("pipe") << QStringLiteral("pipe") << qint64(1000002) << qint64(500001);
        QTest::newRow("capped pipe") << QStringLiteral("capped pipe") << qint64(666670) << qint64(1000002);
        // Three strand spans at level 4 round a Custom loop of 30,304 points: 33 rings of it and
        // 32 quads per point.
        QTest::newRow("hair") << QStringLiteral("hair") << qint64(1000032) << qint64(969728);
        // 5,200 strands of five points at level 4, Diamond: 4 + 3 x 15 rings of 4 vertices and
        // 3 x 16 x 4 quads each. The strands' 26,000 points lend them no growth.
        QTest::newRow("hair of many strands") << QStringLiteral("hair strands") << qint64(1019200) << qint64(998400);
        // A fan of 333,333 triangles: both shells and a rim on each of its 333,335 outer sides.
        QTest::newRow("solidify") << QStringLiteral("solidify") << qint64(666670) << qint64(1000001);
        QTest::newRow("symmetry") << QStringLiteral("symmetry") << qint64(1000002) << qint64(0);
    }
    void resultsPastTheLimitAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, vertices);
        QFETCH(qint64, faces);
        KZMeshNode quad;
        kzmod::makeQuad(&quad);
        std::unique_ptr<KZModifierNode> modifier;
        std::unique_ptr<KZMeshNode> source;
        std::unique_ptr<GivenResult> before;
        if (kind.endsWith(QLatin1String("pipe"))) {
            auto pipe = std::make_unique<KZModPipeNode>();
            KZModPipeParam param;
            param.cap = kind.startsWith(QLatin1String("capped"));
            param.sectors = param.cap ? 333334 : 500001;
            QVERIFY(pipe->applyParam(param));
            before = std::make_unique<GivenResult>(lines(1, 0));
            modifier = std::move(pipe);
        } else if (kind.startsWith(QLatin1String("hair"))) {
            auto hair = std::make_unique<KZModHairNode>();
            KZModHairParam param;
            const bool many = kind == QLatin1String("hair strands");
            param.section = many ? KZModHairNode::Diamond : KZModHairNode::Custom;
            param.level = 4;
            hair->setParam(param);
            source = many ? strands(5200, 5) : lines(3, 30304);
            modifier = std::move(hair);
        } else if (kind == QLatin1String("solidify")) {
            before = std::make_unique<GivenResult>(fan(333334));
            modifier = std::make_unique<KZModSolidNode>();
        } else {
            before = std::make_unique<GivenResult>(builtMesh(500001, {}, {}));
            modifier = std::make_unique<KZModSymNode>();
        }
        modifier->setName(QStringLiteral("Grown"));
        modifier->setInput(source ? source.get() : &quad, before.get());

        kztest::MessageCatcher messages;
        modifier->runRebuild();
        const QLocale locale;
        const QString text = QStringLiteral("Grown is not built: its result would have %1 vertices and %2 faces, more "
                                            "than the %3 allowed here.")
                                 .arg(locale.toString(vertices), locale.toString(faces),
                                      locale.toString(kzresultlimit::FreeElements));
        QCOMPARE(modifier->buildProblem(), text);
        QVERIFY(messages.contains(text));
        QCOMPARE(modifier->outputMesh()->vertexCount(), 0);
        QCOMPARE(modifier->outputMesh()->faceCount(), 0);
        modifier->setInput(nullptr, nullptr);
    }
};

KZ_TEST(tst_KZModBuildFailure)
#include "tst_kzmodbuildfailure.moc"
