/*
 * Checks that erasing a vertex, a face or an edge is one undoable step, and that a refused erase
 * changes nothing. Each data row stores a lambda around one erase function; the test slot builds
 * the same small mesh in a new document, runs the lambda and compares counts and mesh pictures.
 * The first picture has to be taken before the lambda runs, since undo or refusal is judged
 * against it.
 */
#include "kztest.h"

#include "kzeditfixture.h"

#include "edit/kzediterase.h"

#include <QUndoStack>

#include <functional>
#include <memory>

namespace {

using Operation = std::function<bool(KZSolution *, KZMeshNode *)>;

// A 2 x 2 grid with a line polygon from its corner 8 to a free point.
std::unique_ptr<KZMeshNode> gridWithLine()
{
    auto mesh = kzmesh::grid(2);
    mesh->appendVertex({3, 3, 0});
    // The grid has nine vertices and four faces, so the line polygon becomes face 4 and the rows
    // below start from 10 vertices and 5 faces.
    kzmesh::addFace(*mesh, {8, 9});
    return mesh;
}

Operation vertex(int v)
{
    return [v](KZSolution *s, KZMeshNode *m) { return kzedit::eraseVertex(s, m, v, nullptr); };
}

Operation face(int f)
{
    return [f](KZSolution *s, KZMeshNode *m) { return kzedit::eraseFace(s, m, f, nullptr); };
}

Operation edge(int a, int b)
{
    return [a, b](KZSolution *s, KZMeshNode *m) { return kzedit::eraseEdge(s, m, a, b, nullptr); };
}

} // namespace

// Lets Qt Test carry the operation as a column value; the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class tst_KZEditErase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void erase_data();
    void erase();
    void refused_data();
    void refused();

private:
    std::unique_ptr<kzedittest::EditDocument> m_doc;
};

// Qt Test calls this before each data row, so the step counts start from zero every time.
void tst_KZEditErase::init()
{
    m_doc = std::make_unique<kzedittest::EditDocument>();
}

void tst_KZEditErase::cleanup()
{
    m_doc.reset();
}

void tst_KZEditErase::erase_data()
{
    QTest::addColumn<Operation>("run");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::addColumn<QVector<int>>("goneFaces");

    QTest::newRow("a corner vertex") << vertex(0) << "Delete Vertex" << 9 << 4 << QVector<int>{0};
    QTest::newRow("the middle vertex") << vertex(4) << "Delete Vertex" << 9 << 1 << QVector<int>{0, 1, 2, 3};
    QTest::newRow("a face") << face(3) << "Delete Face" << 10 << 4 << QVector<int>{3};
    // An edge between two faces takes both; one under a line polygon takes the line only.
    QTest::newRow("an inner edge") << edge(1, 4) << "Delete Edge" << 10 << 3 << QVector<int>{0, 1};
    // Vertex 0 is on face 0 only, yet the count stays at 10: erasing an edge removes its faces but
    // keeps corners that no face uses any more.
    QTest::newRow("a border edge") << edge(0, 1) << "Delete Edge" << 10 << 4 << QVector<int>{0};
    QTest::newRow("a line polygon") << edge(8, 9) << "Delete Edge" << 10 << 4 << QVector<int>{4};
}

// The element goes (a vertex with the faces on it) in one step; undo restores the mesh exactly.
void tst_KZEditErase::erase()
{
    QFETCH(Operation, run);
    QFETCH(QString, text);
    QFETCH(int, vertices);
    QFETCH(int, faces);
    QFETCH(QVector<int>, goneFaces);
    KZMeshNode *mesh = m_doc->mesh(*gridWithLine());
    const QStringList before = kzedittest::picture(mesh);
    QVERIFY(run(m_doc->solution.get(), mesh));
    QCOMPARE(m_doc->steps(), 1);
    QCOMPARE(m_doc->stack()->undoText(), text);
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
    QCOMPARE(kzmesh::liveFaceCount(mesh), faces);
    // Erased faces leave an empty slot, so the other faces keep their indices and the gone ones
    // can be looked up by number.
    for (int f : goneFaces)
        QVERIFY2(!mesh->faceAt(f), qPrintable(QString::number(f)));
    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
}

void tst_KZEditErase::refused_data()
{
    QTest::addColumn<Operation>("run");
    QTest::addColumn<bool>("locked");

    QTest::newRow("vertex of a locked mesh") << vertex(0) << true;
    QTest::newRow("face of a locked mesh") << face(0) << true;
    QTest::newRow("edge of a locked mesh") << edge(1, 4) << true;
    QTest::newRow("vertex out of range") << vertex(40) << false;
    QTest::newRow("negative vertex") << vertex(-1) << false;
    QTest::newRow("face out of range") << face(9) << false;
    QTest::newRow("no such edge") << edge(0, 8) << false;
}

// A locked mesh or a missing element: no step, the mesh unchanged.
void tst_KZEditErase::refused()
{
    QFETCH(Operation, run);
    QFETCH(bool, locked);
    KZMeshNode *mesh = m_doc->mesh(*gridWithLine());
    // Locked before the picture is taken, so that the comparison sees only what the operation
    // itself does.
    mesh->setLocked(locked);
    const QStringList before = kzedittest::picture(mesh);
    QVERIFY(!run(m_doc->solution.get(), mesh));
    QVERIFY(!run(m_doc->solution.get(), nullptr));
    QCOMPARE(m_doc->steps(), 0);
    QCOMPARE(kzedittest::picture(mesh), before);
}

KZ_TEST(tst_KZEditErase)
#include "tst_kzediterase.moc"
