#include "kztest.h"
#include "kznear.h"

#include "kzeditfixture.h"

#include "edit/kzeditextrude.h"

#include <QUndoStack>

#include <cmath>
#include <functional>
#include <memory>

using zvm::Vector3;

namespace {


void selectAllFaces(KZMeshNode *mesh)
{
    for (KZFace *face : mesh->faces()) {
        if (face)
            face->flags |= KZFace::Selected;
    }
}

} // namespace


class tst_KZEditExtrude : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void extrude_data();
    void extrude();
    void refused_data();
    void refused();

private:
    std::unique_ptr<kzedittest::EditDocument> m_doc;
    std::unique_ptr<KZMeshNode> m_working;
};

void tst_KZEditExtrude::init()
{
    m_doc = std::make_unique<kzedittest::EditDocument>();
    m_working = std::make_unique<KZMeshNode>();
}

void tst_KZEditExtrude::cleanup()
{
    m_working.reset();
    m_doc.reset();
}

void tst_KZEditExtrude::extrude_data()
{
    QTest::addColumn<MeshMaker>("make");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("perFaces");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("borderEdges");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("text");

    const MeshMaker quad = [] { return kzmesh::quad(); };
    const MeshMaker grid = [] { return kzmesh::grid(2); };
    // One cap, four sides, the source gone, the cap selected.
    QTest::newRow("quad, Default") << quad << int(KZExtrude::Default) << false << 1.0f << 1 << 0 << 8 << 5 << 1
                                   << "Extrude";
    // A region: one cap vertex per vertex, sides along the region's border only.
    QTest::newRow("grid, Default") << grid << int(KZExtrude::Default) << false << 1.0f << 1 << 0 << 18 << 12 << 4
                                   << "Extrude";
    // Per Faces: every face its own cap vertices and four sides.
    QTest::newRow("grid, Per Faces") << grid << int(KZExtrude::Default) << true << 0.5f << 4 << 0 << 25 << 20 << 4
                                     << "Extrude";
    QTest::newRow("quad, Offset") << quad << int(KZExtrude::Offset) << false << 0.1f << 1 << 4 << 8 << 5 << 1
                                  << "Extrude";
    QTest::newRow("grid, Offset") << grid << int(KZExtrude::Offset) << false << 0.1f << 1 << 8 << 18 << 12 << 4
                                  << "Extrude";
    // Solidify keeps the source faces, turned round under the shell; Per Faces does not apply.
    QTest::newRow("grid, Solidify") << grid << int(KZExtrude::Solidify) << true << 1.0f << 1 << 0 << 18 << 16 << 8
                                    << "Extrude";
    QTest::newRow("grid, Solidify inwards") << grid << int(KZExtrude::Solidify) << false << -1.0f << 1 << 0 << 18
                                            << 16 << 8 << "Extrude";
    // Move Vertex moves the vertices, adds nothing.
    QTest::newRow("grid, Move Vertex") << grid << int(KZExtrude::MoveVertex) << false << 0.5f << 1 << 0 << 9 << 4
                                       << 4 << "Move";
}

// The working copy built from the selection, placed and committed: the counts, the new positions
// at the value along the normal (or within the face for Offset), one step, undo restoring the mesh
// exactly and redo repeating it.
void tst_KZEditExtrude::extrude()
{
    QFETCH(MeshMaker, make);
    QFETCH(int, mode);
    QFETCH(bool, perFaces);
    QFETCH(float, value);
    QFETCH(int, groups);
    QFETCH(int, borderEdges);
    QFETCH(int, vertices);
    QFETCH(int, faces);
    QFETCH(int, selected);
    QFETCH(QString, text);
    std::unique_ptr<KZMeshNode> source = make();
    selectAllFaces(source.get());
    KZMeshNode *mesh = m_doc->mesh(*source);
    selectAllFaces(mesh);
    const QStringList before = kzedittest::picture(mesh);
    const int count = mesh->vertexCount();

    KZExtrude extrude;
    extrude.build(m_working.get(), {mesh}, mode, perFaces, nullptr);
    QCOMPARE(extrude.working(), m_working.get());
    QCOMPARE(int(extrude.groups().size()), groups);
    QCOMPARE(int(extrude.borderEdges().size()), borderEdges);
    if (mode == KZExtrude::Offset)
        extrude.applyOffset(value);
    else
        extrude.applyDistance(value);
    QCOMPARE(kzedittest::picture(mesh), before);
    QVERIFY(extrude.commit(m_doc->solution.get(), mode, value));
    QCOMPARE(m_doc->steps(), 1);
    QCOMPARE(m_doc->stack()->undoText(), text);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
    QCOMPARE(kzmesh::liveFaceCount(mesh), faces);
    QCOMPARE(kzmesh::selectedFaceCount(mesh), selected);
    // The flat fixtures lie in z = 0: moved or new vertices stand at |value| off it, Offset's in it.
    const float height = mode == KZExtrude::Offset ? 0.0f : std::fabs(value);
    for (int v = mode == KZExtrude::MoveVertex ? 0 : count; v < mesh->vertexCount(); ++v)
        QVERIFY(kztest::near(std::fabs(mesh->vertexPosition(v).z), height, 1e-5f));
    const QStringList after = kzedittest::picture(mesh);

    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
    m_doc->stack()->redo();
    QCOMPARE(kzedittest::picture(mesh), after);
}

void tst_KZEditExtrude::refused_data()
{
    QTest::addColumn<bool>("selectFaces");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("withSolution");

    QTest::newRow("no face selected") << false << false << true;
    QTest::newRow("locked mesh") << true << true << true;
    QTest::newRow("no document") << true << false << false;
}

// Nothing to extrude, or no document to take the step: refused, nothing changed.
void tst_KZEditExtrude::refused()
{
    QFETCH(bool, selectFaces);
    QFETCH(bool, locked);
    QFETCH(bool, withSolution);
    KZMeshNode *mesh = m_doc->mesh(*kzmesh::grid(2));
    if (selectFaces)
        selectAllFaces(mesh);
    mesh->setLocked(locked);
    const QStringList before = kzedittest::picture(mesh);
    KZExtrude extrude;
    extrude.build(m_working.get(), {mesh, nullptr}, KZExtrude::Default, false, nullptr);
    extrude.applyDistance(1.0f);
    QVERIFY(!extrude.commit(withSolution ? m_doc->solution.get() : nullptr, KZExtrude::Default, 1.0f));
    QCOMPARE(m_doc->steps(), 0);
    QCOMPARE(kzedittest::picture(mesh), before);
    KZExtrude unbuilt;
    QVERIFY(!unbuilt.commit(m_doc->solution.get(), KZExtrude::Default, 1.0f));
}

KZ_TEST(tst_KZEditExtrude)
#include "tst_kzeditextrude.moc"
