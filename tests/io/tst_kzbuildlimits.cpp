#include "kzbuildlimitfiles.h"
#include "kzmessagecatcher.h"
#include "kzscenefixture.h"
#include "kztest.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "modifiers/kzresultlimit.h"
#include "primitives/kzprim3dtextnode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

using kzscene::Document;

namespace {

// Brings every mesh that feeds modifiers up to date, then the results, as a frame does.
void buildAsAFrame(KZProject *project)
{
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh->hasModifiers())
            continue;
        mesh->update(mesh->dirty());
        mesh->flushPendingChange();
        for (const KZModifierStackEntry &entry : mesh->modifierStack()) {
            if (KZMeshNode *result = entry.modifier ? entry.modifier->outputMesh() : nullptr)
                result->update(result->dirty());
        }
    }
}

// The modifier or primitive of that name, its result and why it built nothing.
struct Built
{
    KZMeshNode *result = nullptr;
    QString problem;
};

Built builtNode(KZProject *project, const QString &name)
{
    for (KZModifierNode *m : project->treeModifiers())
        if (m->name() == name)
            return {m->outputMesh(), m->buildProblem()};
    for (KZPrimitiveNode *p : project->treePrimitives())
        if (p->name() == name)
            if (auto *text = qobject_cast<KZPrim3DTextNode *>(p))
                return {text->outputMesh(), text->buildProblem()};
    return {};
}

} // namespace

class tst_KZBuildLimits : public QObject
{
    Q_OBJECT

private slots:
    // Small files whose modifiers or 3D text would ask for gigabytes or minutes. Each opens; built
    // as a frame builds it, the result that passes its limit is not made: that node shows nothing
    // and says why in the status line and the output, and every result built stays within the
    // limit of a chain fed by so small a mesh.
    void filesPastTheLimitsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refused");
        for (const kzbuildlimitfiles::LimitFile &file : kzbuildlimitfiles::limitFiles())
            QTest::newRow(file.name) << file.bytes << file.refused;
    }
    void filesPastTheLimitsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refused);
        QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        Document doc(kzscene::Headless);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("limit.kzm"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        kztest::MessageCatcher messages;
        QVERIFY(doc.solution()->open(path));
        buildAsAFrame(doc.project());

        const Built built = builtNode(doc.project(), refused);
        QVERIFY(built.result);
        QVERIFY2(built.problem.startsWith(refused + QStringLiteral(" is not built: ")), qPrintable(built.problem));
        QCOMPARE(built.result->faceCount(), 0);
        // Told once, naming the node as the file names it.
        QCOMPARE(messages.lines().filter(QStringLiteral(" is not built: ")), QStringList{built.problem});
        QCOMPARE(doc.status(), built.problem);
        for (KZModifierNode *m : doc.project()->treeModifiers()) {
            QVERIFY(m->outputMesh()->vertexCount() <= kzresultlimit::FreeElements);
            QVERIFY(m->outputMesh()->faceCount() <= kzresultlimit::FreeElements);
        }
    }

    // The limit follows the chain's source: a small mesh builds up to a million vertices and faces,
    // a large one grows up to 64 times, nothing passes 2^25. A million-quad mesh keeps level 2.
    void limitsFollowTheSource_data()
    {
        QTest::addColumn<qint64>("vertices");
        QTest::addColumn<qint64>("faces");
        QTest::addColumn<qint64>("source");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("a cube at level 5") << qint64(6146) << qint64(6144) << qint64(8) << true;
        QTest::newRow("a million faces from a quad") << qint64(1000000) << qint64(1000000) << qint64(4) << true;
        QTest::newRow("a level-5 60 x 60 grid") << qint64(3690241) << qint64(3686400) << qint64(3721) << false;
        QTest::newRow("a million copies of a quad") << qint64(4000000) << qint64(1000000) << qint64(4) << false;
        QTest::newRow("a million-quad grid at level 2")
            << qint64(16008001) << qint64(16000000) << qint64(1002001) << true;
        QTest::newRow("a 100,000-quad mesh at level 3") << qint64(6400000) << qint64(6400000) << qint64(100000) << true;
        QTest::newRow("the same at level 4") << qint64(25600000) << qint64(25600000) << qint64(100000) << false;
        QTest::newRow("three million quads at level 2")
            << qint64(48000000) << qint64(48000000) << qint64(3000000) << false;
        // Each limit admits its own size and refuses one more, of vertices or of faces.
        QTest::newRow("a million vertices from a quad") << qint64(1000000) << qint64(1) << qint64(4) << true;
        QTest::newRow("one vertex past a million") << qint64(1000001) << qint64(1) << qint64(4) << false;
        QTest::newRow("one face past a million") << qint64(1) << qint64(1000001) << qint64(4) << false;
        QTest::newRow("64 times 100,000") << qint64(6400000) << qint64(6400000) << qint64(100000) << true;
        QTest::newRow("one vertex past 64 times") << qint64(6400001) << qint64(1) << qint64(100000) << false;
        QTest::newRow("one face past 64 times") << qint64(1) << qint64(6400001) << qint64(100000) << false;
        QTest::newRow("2^25 from a large mesh") << qint64(1) << (qint64(1) << 25) << qint64(1000000) << true;
        QTest::newRow("one past 2^25") << qint64(1) << (qint64(1) << 25) + 1 << qint64(1000000) << false;
        QTest::newRow("a negative count") << qint64(-1) << qint64(1) << qint64(4) << false;
    }
    void limitsFollowTheSource()
    {
        QFETCH(qint64, vertices);
        QFETCH(qint64, faces);
        QFETCH(qint64, source);
        QFETCH(bool, admitted);
        QCOMPARE(kzresultlimit::admits(vertices, faces, source), admitted);
    }
};

KZ_TEST(tst_KZBuildLimits)
#include "tst_kzbuildlimits.moc"
