/*
 * Checks the MQO writer by building small documents, writing them to a file in the fixture's
 * folder and comparing the text read back. Qt Test runs init and cleanup around each test, so no
 * test sees the nodes of another. The expected strings are worked out from the mesh that addMesh
 * builds; a change to its vertices, faces or UVs changes the numbers in several tests.
 */
#include "kzfilefixture.h"
#include "kzmaterialfixture.h"
#include "kztest.h"

#include "io/kzexportmqo.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

// The MQO writer: the text it writes line by line, and which meshes it takes.
class tst_KZExportMQO : public QObject, private kziotest::FileFixture
{
    Q_OBJECT
private:
    // Returns an empty string when writing or reading fails. Such a result would satisfy a check
    // that some text is absent, so a test needs at least one check that text is present. The file
    // is opened without text mode, so line ends are compared as written.
    QString exported(bool viewNodesOnly = true, bool freezeMods = false, float scale = 1.0f)
    {
        KZExportMQO writer;
        writer.setViewNodesOnly(viewNodesOnly);
        writer.setFreezeMods(freezeMods);
        writer.setScale(scale);
        const QString path = m_dir->filePath(QStringLiteral("out.mqo"));
        if (!writer.write(path))
            return QString();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
    // A mesh with a triangle (shader 0) and a quad (no shader) over vertex slots 0..4.
    KZMeshNode *addMesh(const QString &name)
    {
        KZMeshNode *mesh = m_doc->addMesh();
        mesh->setName(name);
        mesh->appendVertex(zvm::Vector3(0, 0, 1));
        mesh->appendVertex(zvm::Vector3(1, 0, 0.5f));
        mesh->appendVertex(zvm::Vector3(1, 1, 0));
        mesh->appendVertex(zvm::Vector3(0, 1, 0));
        mesh->appendVertex(zvm::Vector3(2, 2, 2));
        const qint32 tri[3] = {0, 1, 2};
        const qint32 quad[4] = {0, 2, 3, 4};
        const int t = mesh->appendFace(3, tri);
        // One array serves both faces: the triangle takes the first three pairs, the quad all
        // four.
        const zvm::Vector2 uvs[4] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
        mesh->setFaceUVs(t, uvs);
        mesh->setFaceShaderIndex(t, 0);
        const int q = mesh->appendFace(4, quad);
        mesh->setFaceUVs(q, uvs);
        return mesh;
    }

private slots:
    void init() { open(); }
    void cleanup() { close(); }

    void emptyDocumentIsHeaderAndEof()
    {
        QCOMPARE(exported(), QString("Metasequoia Document\nFormat Text Ver 1.0\n\nEof\n"));
    }

    void smallDocumentLineByLine()
    {
        kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Skin"));
        KZMeshNode *mesh = addMesh(QStringLiteral("Body"));
        mesh->setSmoothAngle(45.0f);
        // At scale 2 the positions double and z changes sign: (1, 0, 0.5) becomes 2 0 -1, and a z
        // of 0 prints as -0. Mirroring one axis turns the faces round, so the first corner stays
        // and the rest run backwards: 0 1 2 becomes 0 2 1, and 0 2 3 4 becomes 0 4 3 2. The UV
        // pairs follow their corners.
        const QString expected = QStringLiteral(
            "Metasequoia Document\nFormat Text Ver 1.0\n\n"
            "Material 1 {\n"
            "\t\"Skin\" shader(3) col(1.000 1.000 1.000 1.000) dif(0.400) amb(0.400) emi(0.300) spc(0.000) power(5.00)\n"
            "}\n"
            "Object \"Body\" {\n"
            "\tfacet 45\n"
            "\tvertex 5 {\n"
            "\t\t0 0 -2\n\t\t2 0 -1\n\t\t2 2 -0\n\t\t0 2 -0\n\t\t4 4 -4\n"
            "\t}\n"
            "\tface 2 {\n"
            "\t\t3 V(0 2 1) M(0) UV(0.1 0.2 0.5 0.6 0.3 0.4)\n"
            "\t\t4 V(0 4 3 2) M(-1) UV(0.1 0.2 0.7 0.8 0.5 0.6 0.3 0.4)\n"
            "\t}\n"
            "}\n"
            "Eof\n");
        QCOMPARE(exported(true, false, 2.0f), expected);
    }

    void deletedSlotsGiveConsecutiveNumbers()
    {
        KZMeshNode *mesh = addMesh(QStringLiteral("Body"));
        // The triangle goes first because it uses slot 1; the quad does not, so the slot is then
        // free to be released.
        mesh->removeFace(0);
        mesh->freeVertexSlot(1);
        const QString text = exported();
        QVERIFY(text.contains(QLatin1String("\tvertex 4 {\n\t\t0 0 -1\n\t\t1 1 -0\n")));
        // The quad on slots 0, 2, 3, 4 is numbered 0, 1, 2, 3.
        QVERIFY(text.contains(QLatin1String("\tface 1 {\n\t\t4 V(0 3 2 1) M(-1)")));
    }

    void whichMeshesAreWritten()
    {
        KZMeshNode *shown = addMesh(QStringLiteral("Shown"));
        KZMeshNode *hidden = addMesh(QStringLiteral("Hidden"));
        hidden->setVisible(false);
        auto *cube = new kzscene::TestPrimitive;
        m_doc->project()->addNode(cube);
        QString text = exported(true);
        // Also shows that a file was written at all, without which the two checks for absent text
        // would pass on an empty string.
        QVERIFY(text.contains(QLatin1String("Object \"Shown\"")));
        QVERIFY(!text.contains(QLatin1String("Object \"Hidden\"")));
        QVERIFY(!text.contains(QLatin1String("Cube")));
        // View Nodes Only off writes hidden meshes, also when every mesh is hidden.
        shown->setVisible(false);
        text = exported(false);
        QVERIFY(text.contains(QLatin1String("Object \"Shown\"")));
        QVERIFY(text.contains(QLatin1String("Object \"Hidden\"")));
    }

    void freezeModsFallsBackToTheMesh()
    {
        KZMeshNode *mesh = addMesh(QStringLiteral("Body"));
        // Lives on the stack, while the mesh keeps a pointer to it and lives on until cleanup.
        KZModifierNode bare;  // a modifier without a result
        mesh->appendModifierStackEntry({true, &bare});
        const QString text = exported(true, true);
        // Has to run before the checks: a failed QVERIFY returns at once, and the mesh would be
        // left with a pointer to a modifier that no longer exists.
        mesh->clearModifierStack();
        QVERIFY(text.contains(QLatin1String("Object \"Body\" {\n\tfacet ")));
        QVERIFY(text.contains(QLatin1String("\tvertex 5 {\n")));
    }
};

KZ_TEST(tst_KZExportMQO)
#include "tst_kzexportmqo.moc"
