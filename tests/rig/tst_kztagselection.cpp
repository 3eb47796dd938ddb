/*
 * Checks how a KZTagSelection keeps a mesh's selected vertices, edges, faces and UV corners and
 * puts them back. A test usually builds a small grid in a document, selects something, calls
 * storeSelection(), changes the selection or the mesh, and then loads, restores, compacts or
 * clones. Results are compared as the one-line text made by selection(), as the tag's own index
 * lists, and as the number of steps on the document's undo stack. The order matters: the tag's
 * lists are a snapshot, so elements have to be selected before storeSelection(), and the step
 * count is read just before the call under test.
 */
#include "kztest.h"

#include "kzscenefixture.h"
#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagselection.h"

#include <QUndoStack>

#include <algorithm>

namespace {

// The mesh's selection: "v 0 8 | e 1-4 | f 3 | uv 1.2".
QString selection(const KZMeshNode *mesh)
{
    // The lists stay empty when nothing of that kind is selected, and the joined text then keeps
    // its spaces: vertex 8 alone gives "v 8 | e  | f  | uv ", with two spaces after e and f and
    // one at the end. Expected strings must match that exactly.
    QStringList vertices, edges, faces, corners;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        if (mesh->vertexAt(v) && (mesh->vertexAt(v)->flags & KZVertex::Selected))
            vertices << QString::number(v);
    }
    QList<quint64> keys = mesh->edges().keys();
    // Sorting the keys makes the text independent of the order in which the edge container hands
    // them out, so strings with several edges can be compared.
    std::sort(keys.begin(), keys.end());
    for (quint64 key : keys) {
        if (mesh->findEdgeByKey(key)->flags & KZEdge::Selected)
            edges << QStringLiteral("%1-%2").arg(KZEdge::lowerOfKey(key)).arg(KZEdge::higherOfKey(key));
    }
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        if (face->flags & KZFace::Selected)
            faces << QString::number(f);
        for (int c = 0; c < face->cornerCount; ++c) {
            if (face->cornerFlags[c] & KZFace::CornerSelected)
                corners << QStringLiteral("%1.%2").arg(f).arg(c);
        }
    }
    // The four texts go into a single arg() call, which fills all places at once; inserted text is
    // not searched for further place markers.
    return QStringLiteral("v %1 | e %2 | f %3 | uv %4")
        .arg(vertices.join(' '), edges.join(' '), faces.join(' '), corners.join(' '));
}

void clearSelection(KZMeshNode *mesh)
{
    mesh->clearAllVertexFlags(KZVertex::Selected);
    for (KZEdge *edge : mesh->edges())
        mesh->clearEdgeFlags(edge, KZEdge::Selected);
    mesh->clearAllFaceFlags(KZFace::Selected);
    for (int f = 0; f < mesh->faceCount(); ++f) {
        // The faceAt() test in the loop condition skips empty face slots, which exist after
        // removeFace() without compact(). Four corners are cleared whatever the face's cornerCount
        // is.
        for (int c = 0; mesh->faceAt(f) && c < 4; ++c)
            mesh->clearCornerFlags(f, c, KZFace::CornerSelected);
    }
}

// Vertex 0, edge {1, 4}, face 3 and UV corner 1.2.
void selectMixed(KZMeshNode *mesh)
{
    mesh->setVertexFlags(0, KZVertex::Selected);
    mesh->setEdgeFlags(mesh->findEdge(1, 4), KZEdge::Selected);
    mesh->setFaceFlags(3, KZFace::Selected);
    mesh->setCornerFlags(1, 2, KZFace::CornerSelected);
}

const char *const mixed = "v 0 | e 1-4 | f 3 | uv 1.2";

} // namespace

class tst_KZTagSelection : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each test function and around each data row, so
    // both rows of storedSelectionComesBackAsOneStep() start with a new document and an empty undo
    // stack.
    void init();
    void cleanup();

    void storedSelectionComesBackAsOneStep_data();
    void storedSelectionComesBackAsOneStep();
    void loadingWhatIsSelectedPushesOnlyTheMacro();
    void lockedMeshIgnoresLoadAndRestore();
    void emptySnapshotLeavesTheSelectionAlone();
    void compactionRenumbersAndDropsBrokenEdges();
    void indicesThatNoLongerExistAreSkipped();
    void cloneKeepsWhatExistsInTheTarget();

private:
    // A 2 x 2 grid in the document with a selection tag.
    KZMeshNode *gridMesh();
    // A finished macro counts as one entry here however many child commands it holds, which is
    // what lets the tests check for "one step".
    int steps() const { return m_doc->stack()->count(); }

    std::unique_ptr<kzscene::Document> m_doc;
    // Set by gridMesh(), so it is null until a test has called that. The tag is handed to the mesh
    // with addTag() and is not deleted in this class.
    KZTagSelection *m_tag = nullptr;
};

void tst_KZTagSelection::init()
{
    m_doc = std::make_unique<kzscene::Document>();
}

void tst_KZTagSelection::cleanup()
{
    // The pointer is dropped before the document goes, so it never outlives the mesh that carries
    // the tag.
    m_tag = nullptr;
    m_doc.reset();
}

KZMeshNode *tst_KZTagSelection::gridMesh()
{
    KZMeshNode *mesh = m_doc->addMesh();
    std::unique_ptr<KZMeshNode> grid = kzmesh::grid(2);
    // The fixture grid is only a pattern: its positions and quads are copied in index order into
    // the document's mesh, so indices agree between the two, and the pattern is freed on return.
    // The 2 x 2 grid has vertices 0 to 8 and faces 0 to 3.
    for (int v = 0; v < grid->vertexCount(); ++v)
        mesh->appendVertex(grid->vertexPosition(v));
    for (int f = 0; f < grid->faceCount(); ++f)
        mesh->appendFace(4, grid->faceAt(f)->vertexIndices);
    // Runs once the vertices and faces are in place; the tests look up edges such as {1, 4} right
    // after this method returns.
    kzmesh::updated(mesh);
    m_tag = new KZTagSelection;
    mesh->addTag(m_tag);
    return mesh;
}

void tst_KZTagSelection::storedSelectionComesBackAsOneStep_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("after");
    // Vertex 8 is selected when the stored snapshot comes back. Loading keeps it beside the stored
    // vertex 0, giving "v 0 8"; restoring drops it, giving "v 0".
    QTest::newRow("load adds") << false << "v 0 8 | e 1-4 | f 3 | uv 1.2";
    QTest::newRow("restore replaces") << true << mixed;
}

void tst_KZTagSelection::storedSelectionComesBackAsOneStep()
{
    QFETCH(bool, restore);
    QFETCH(QString, after);
    KZMeshNode *mesh = gridMesh();
    selectMixed(mesh);
    m_tag->storeSelection();
    QCOMPARE(m_tag->vertices(), QVector<qint32>{0});
    QCOMPARE(m_tag->faces(), QVector<qint32>{3});
    QCOMPARE(m_tag->edges(), QVector<quint64>{KZEdge::makeKey(1, 4)});
    QCOMPARE(m_tag->uvCorners(), QVector<quint64>{KZTagSelection::uvCornerKey(1, 2)});

    clearSelection(mesh);
    mesh->setVertexFlags(8, KZVertex::Selected);
    // Stack indices start at 0, so the count before the call is also the index of the command the
    // call pushes. That is why text(before) below reads the new step.
    const int before = steps();
    if (restore)
        m_tag->restoreSelection();
    else
        m_tag->loadSelection();
    QCOMPARE(selection(mesh), after);
    QCOMPARE(steps(), before + 1);
    QCOMPARE(m_doc->stack()->text(before), restore ? QStringLiteral("Restore Selection")
                                                   : QStringLiteral("Load Selection"));
    m_doc->stack()->undo();
    // One undo has to bring back vertex 8 alone. For a restore this means that the clearing of the
    // old selection and the setting of the stored one belong to the same step.
    QCOMPARE(selection(mesh), QStringLiteral("v 8 | e  | f  | uv "));
    m_doc->stack()->redo();
    QCOMPARE(selection(mesh), after);

    // The tag's own action restores.
    clearSelection(mesh);
    mesh->setVertexFlags(8, KZVertex::Selected);
    m_tag->doCommand();
    QCOMPARE(selection(mesh), QString(mixed));
}

void tst_KZTagSelection::loadingWhatIsSelectedPushesOnlyTheMacro()
{
    KZMeshNode *mesh = gridMesh();
    selectMixed(mesh);
    m_tag->storeSelection();
    const int before = steps();
    m_tag->loadSelection();
    QCOMPARE(steps(), before + 1);
    // The mesh already matches the snapshot, so the step has no child commands. A macro depth of 0
    // shows that the macro was closed again although nothing was pushed into it.
    QCOMPARE(m_doc->stack()->command(before)->childCount(), 0);
    QCOMPARE(m_doc->solution()->macroDepth(), 0);
    QCOMPARE(selection(mesh), QString(mixed));
}

void tst_KZTagSelection::lockedMeshIgnoresLoadAndRestore()
{
    KZMeshNode *mesh = gridMesh();
    selectMixed(mesh);
    m_tag->storeSelection();
    clearSelection(mesh);
    mesh->setVertexFlags(8, KZVertex::Selected);
    mesh->setLocked(true);
    const int before = steps();
    m_tag->loadSelection();
    m_tag->restoreSelection();
    QCOMPARE(steps(), before);
    QCOMPARE(selection(mesh), QStringLiteral("v 8 | e  | f  | uv "));
}

void tst_KZTagSelection::emptySnapshotLeavesTheSelectionAlone()
{
    KZMeshNode *mesh = gridMesh();
    m_tag->storeSelection();
    // Stored while nothing is selected, the snapshot is empty. Restoring normally replaces the
    // selection, so without a special case this would deselect everything; here neither call may
    // change a flag or push even an empty step.
    QVERIFY(m_tag->isEmpty());
    selectMixed(mesh);
    const int before = steps();
    m_tag->restoreSelection();
    m_tag->loadSelection();
    QCOMPARE(steps(), before);
    QCOMPARE(selection(mesh), QString(mixed));
}

void tst_KZTagSelection::compactionRenumbersAndDropsBrokenEdges()
{
    // Quad 1 (1, 4, 5, 2) is the only user of vertex 2; without it vertices 3.. move down by one
    // and faces 2, 3 become 1, 2.
    KZMeshNode *mesh = gridMesh();
    mesh->setVertexFlags(8, KZVertex::Selected);
    mesh->setVertexFlags(2, KZVertex::Selected);
    mesh->setEdgeFlags(mesh->findEdge(2, 5), KZEdge::Selected);
    mesh->setEdgeFlags(mesh->findEdge(4, 5), KZEdge::Selected);
    mesh->setFaceFlags(1, KZFace::Selected);
    mesh->setFaceFlags(3, KZFace::Selected);
    mesh->setCornerFlags(1, 0, KZFace::CornerSelected);
    mesh->setCornerFlags(3, 1, KZFace::CornerSelected);
    m_tag->storeSelection();

    const KZFace *quad = mesh->faceAt(1);
    for (int c = 0; c < quad->cornerCount; ++c)
        mesh->vertexAt(quad->vertexIndices[c])->faces.removeAll(1);
    mesh->removeFace(1);
    mesh->compact();

    // The lists are read straight after compact(), with no new storeSelection(). Vertex 8 has
    // become 7, edge {4, 5} is now {3, 4}, face 3 is 2 and corner 3.1 is 2.1. Vertex 2, edge {2,
    // 5}, face 1 and corner 1.0 went with the quad and are dropped.
    QCOMPARE(m_tag->vertices(), QVector<qint32>{7});
    QCOMPARE(m_tag->edges(), QVector<quint64>{KZEdge::makeKey(3, 4)});
    QCOMPARE(m_tag->faces(), QVector<qint32>{2});
    QCOMPARE(m_tag->uvCorners(), QVector<quint64>{KZTagSelection::uvCornerKey(2, 1)});
}

void tst_KZTagSelection::indicesThatNoLongerExistAreSkipped()
{
    KZMeshNode *mesh = gridMesh();
    for (int v = 0; v < mesh->vertexCount(); ++v)
        mesh->setVertexFlags(v, KZVertex::Selected);
    for (KZEdge *edge : mesh->edges())
        mesh->setEdgeFlags(edge, KZEdge::Selected);
    for (int f = 0; f < mesh->faceCount(); ++f) {
        mesh->setFaceFlags(f, KZFace::Selected);
        for (int c = 0; c < 4; ++c)
            mesh->setCornerFlags(f, c, KZFace::CornerSelected);
    }
    m_tag->storeSelection();
    // Four quads with four corners each.
    QCOMPARE(m_tag->uvCorners().size(), 16);

    // Empty slots without compaction: face 3 and vertex 8 (only face 3 used it).
    clearSelection(mesh);
    mesh->removeFace(3);
    mesh->freeVertexSlot(8);
    m_tag->restoreSelection();
    // Only UV entries contain a dot, so "3." can match nothing but a corner of the removed face 3.
    QVERIFY(!selection(mesh).contains(QLatin1String("3.")));
    QVERIFY(selection(mesh).startsWith(QLatin1String("v 0 1 2 3 4 5 6 7 |")));

    // Slots beyond the counts.
    mesh->clear();
    const int before = steps();
    m_tag->loadSelection();
    // The stored indices now lie past the end of the emptied mesh. The load still pushes its step,
    // but with no children, since there is nothing left to select.
    QCOMPARE(steps(), before + 1);
    QCOMPARE(m_doc->stack()->command(before)->childCount(), 0);
}

void tst_KZTagSelection::cloneKeepsWhatExistsInTheTarget()
{
    KZMeshNode *mesh = gridMesh();
    mesh->setVertexFlags(1, KZVertex::Selected);
    mesh->setVertexFlags(8, KZVertex::Selected);
    mesh->setEdgeFlags(mesh->findEdge(0, 1), KZEdge::Selected);
    mesh->setEdgeFlags(mesh->findEdge(4, 5), KZEdge::Selected);
    mesh->setFaceFlags(0, KZFace::Selected);
    mesh->setFaceFlags(3, KZFace::Selected);
    mesh->setCornerFlags(0, 1, KZFace::CornerSelected);
    mesh->setCornerFlags(2, 3, KZFace::CornerSelected);
    m_tag->storeSelection();
    m_tag->setName(QStringLiteral("Kept"));

    // One quad (0, 2, 3, 1): vertices 0 to 3, the edge {0, 1}, face 0.
    std::unique_ptr<KZMeshNode> target = kzmesh::grid(1);
    // The edge table of the target is filled before clone() is called, so that edge {0, 1} is
    // there to be kept while {4, 5} has no counterpart.
    target->rebuildEdges();
    std::unique_ptr<KZTagBase> copy = m_tag->clone(target.get());
    auto *clone = qobject_cast<KZTagSelection *>(copy.get());
    QVERIFY(clone);
    QCOMPARE(clone->name(), QStringLiteral("Kept"));
    QCOMPARE(clone->vertices(), QVector<qint32>{1});
    QCOMPARE(clone->edges(), QVector<quint64>{KZEdge::makeKey(0, 1)});
    QCOMPARE(clone->faces(), QVector<qint32>{0});
    QCOMPARE(clone->uvCorners(), QVector<quint64>{KZTagSelection::uvCornerKey(0, 1)});
}

KZ_TEST(tst_KZTagSelection)
#include "tst_kztagselection.moc"
