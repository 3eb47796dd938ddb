/*
 * Checks the commands that add, delete and reshape faces and that rewrite their shader indices. A
 * topology edit takes a full copy of the face, changed by the test, and has to keep crease weights
 * on their vertex pairs even though the sides of the face are renumbered. The tests therefore look
 * at weights by pair, both right after the command and after an update has rebuilt the edge table
 * from the faces. Shader commands work by face slot, including slots that hold no face.
 */
#include "kztest.h"

#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "undo/kzfacecommands.h"

#include <algorithm>

using namespace kzmesh;

namespace {

// The -1 keeps a missing edge apart from an existing edge without a crease, which reads 0.
float weightOf(const KZMeshNode &mesh, qint32 a, qint32 b)
{
    const KZEdge *edge = mesh.findEdge(a, b);
    return edge ? mesh.edgeWeight(edge) : -1.0f;  // -1: no edge
}

// A separate record, so a test can change corners without touching the mesh before the command is
// pushed.
KZFace faceCopy(const KZMeshNode &mesh, int f)
{
    KZFace copy;
    copy.assign(*mesh.faceAt(f));
    return copy;
}

} // namespace

class tst_KZFaceCommands : public QObject
{
    Q_OBJECT
private slots:
    void addFaceAddsNoDuplicateFaceIndex();
    void deleteFaceRestoresFaceListOrder();
    void creaseStaysOnItsEdge_data();
    void creaseStaysOnItsEdge();
    void triangleToQuadKeepsWeightsOnTheirPairs();
    void undoRecreatesADroppedCreasedEdge();
    void undoRestoresEveryWeightRedoWrote();
    void decrementShaderIndex();
    void shaderListSkipsEmptySlots();
};

void tst_KZFaceCommands::addFaceAddsNoDuplicateFaceIndex()
{
    UndoDocument doc;
    auto mesh = quad();
    // Vertex 2 already lists the slot the new face will take.
    mesh->vertexAt(2)->faces = {0, 1};
    const qint32 corners[3] = {0, 2, 3};
    // The new face lands in slot 1. Vertex 3 gets a 1 appended, while vertex 2 already has it and
    // must not end up with {0, 1, 1}.
    doc.solution->pushCommand(new addFaceCommand(mesh.get(), 3, corners));
    QCOMPARE(mesh->vertexAt(2)->faces, (QVector<qint32>{0, 1}));
    QCOMPARE(mesh->vertexAt(3)->faces, (QVector<qint32>{0, 1}));
    doc.stack->undo();
    // The undo takes slot 1 out of every corner's list, also where the entry was there beforehand,
    // so vertex 2 is left with {0}.
    QCOMPARE(mesh->vertexAt(2)->faces, QVector<qint32>{0});
    QCOMPARE(mesh->vertexAt(0)->faces, QVector<qint32>{0});
    doc.stack->redo();
    QCOMPARE(mesh->vertexAt(0)->faces, (QVector<qint32>{0, 1}));
    QCOMPARE(mesh->vertexAt(2)->faces, (QVector<qint32>{0, 1}));
}

void tst_KZFaceCommands::deleteFaceRestoresFaceListOrder()
{
    UndoDocument doc;
    auto mesh = grid(2);
    // Vertex 4 is shared by all four quads; put face 1 in the middle of its list.
    mesh->vertexAt(4)->faces = {3, 1, 0, 2};
    doc.solution->pushCommand(new deleteFaceCommand(mesh.get(), 1));
    QCOMPARE(mesh->vertexAt(4)->faces, (QVector<qint32>{3, 0, 2}));
    // Face 1 must return to its old position in the list; simply appending it would give {3, 0, 2,
    // 1}.
    doc.stack->undo();
    QCOMPARE(mesh->vertexAt(4)->faces, (QVector<qint32>{3, 1, 0, 2}));
    QCOMPARE(mesh->faceAt(1)->vertexIndices[0], 1);
}

void tst_KZFaceCommands::creaseStaysOnItsEdge_data()
{
    QTest::addColumn<QVector<qint32>>("corners");
    // Side 0 joins corners 0 and 1 of the face. After the flip it is {0, 3} and the creased pair
    // {0, 1} has become side 3, so weights kept by side number would slide onto other edges.
    QTest::newRow("flip") << QVector<qint32>{0, 3, 2, 1};
    QTest::newRow("rotate") << QVector<qint32>{1, 2, 3, 0};
    // Here the two creased pairs trade places: {2, 3} is now side 0 and {0, 1} side 2.
    QTest::newRow("rotate twice") << QVector<qint32>{2, 3, 0, 1};
}

void tst_KZFaceCommands::creaseStaysOnItsEdge()
{
    QFETCH(QVector<qint32>, corners);
    UndoDocument doc;
    auto mesh = quad();
    updated(mesh.get());
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 2.0f);
    mesh->storeEdgeWeight(mesh->findEdge(2, 3), 0.25f);
    // Taken with the weights in place, so the comparison after the undo covers the creases as
    // well.
    const QStringList before = snapshot(*mesh);

    KZFace record = faceCopy(*mesh, 0);
    // Only the corner order changes: each row has four entries, matching the quad's corner count.
    std::copy(corners.begin(), corners.end(), record.vertexIndices);
    doc.solution->pushCommand(new editFaceTopologyCommand(mesh.get(), 0, record));
    updated(mesh.get());  // the edge table is rebuilt from the changed face
    QCOMPARE(weightOf(*mesh, 0, 1), 2.0f);
    QCOMPARE(weightOf(*mesh, 2, 3), 0.25f);
    QCOMPARE(weightOf(*mesh, 1, 2), 0.0f);
    QCOMPARE(weightOf(*mesh, 3, 0), 0.0f);

    doc.stack->undo();
    updated(mesh.get());
    QCOMPARE(snapshot(*mesh), before);
}

void tst_KZFaceCommands::triangleToQuadKeepsWeightsOnTheirPairs()
{
    UndoDocument doc;
    auto mesh = triangle();
    // Vertex 3 belongs to no face yet; it becomes the fourth corner below.
    mesh->appendVertex({1, 1, 0});
    updated(mesh.get());
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 1.0f);
    mesh->storeEdgeWeight(mesh->findEdge(1, 2), 2.0f);
    mesh->storeEdgeWeight(mesh->findEdge(2, 0), 3.0f);
    const QStringList before = snapshot(*mesh);

    KZFace record = faceCopy(*mesh, 0);
    record.cornerCount = 4;
    // The quad is (0, 1, 2, 3). Side 2 was {2, 0} with weight 3 and is now {2, 3}, so copying by
    // side would put the 3 on an edge that never had a crease.
    record.vertexIndices[3] = 3;
    doc.solution->pushCommand(new editFaceTopologyCommand(mesh.get(), 0, record));
    // Sides of the quad: {0, 1} and {1, 2} keep their creases; {2, 3} and {3, 0} had no edge and
    // carry none, so none is created for them.
    QCOMPARE(weightOf(*mesh, 0, 1), 1.0f);
    QCOMPARE(weightOf(*mesh, 1, 2), 2.0f);
    QCOMPARE(weightOf(*mesh, 2, 3), -1.0f);
    QCOMPARE(weightOf(*mesh, 3, 0), -1.0f);
    // The rebuild makes an edge for each side of the quad, so {2, 3} goes from missing to present
    // with weight 0, and {2, 0} disappears.
    updated(mesh.get());
    QCOMPARE(weightOf(*mesh, 2, 3), 0.0f);
    QCOMPARE(weightOf(*mesh, 2, 0), -1.0f);  // no face side joins {2, 0} any more

    doc.stack->undo();
    QCOMPARE(weightOf(*mesh, 2, 0), 3.0f);  // recreated for the face with its crease
    updated(mesh.get());
    QCOMPARE(snapshot(*mesh), before);
    doc.stack->redo();
    updated(mesh.get());
    QCOMPARE(weightOf(*mesh, 0, 1), 1.0f);
    QCOMPARE(weightOf(*mesh, 1, 2), 2.0f);
}

void tst_KZFaceCommands::undoRecreatesADroppedCreasedEdge()
{
    UndoDocument doc;
    auto mesh = quad();
    // This becomes vertex 4, off the quad, for the triangle to reach.
    mesh->appendVertex({2, 0, 0});
    updated(mesh.get());
    mesh->storeEdgeWeight(mesh->findEdge(2, 3), 4.0f);
    // The quad becomes a triangle on other vertices: the creased pair {2, 3} loses its face.
    KZFace record = faceCopy(*mesh, 0);
    record.cornerCount = 3;
    record.vertexIndices[0] = 0;
    record.vertexIndices[1] = 1;
    record.vertexIndices[2] = 4;
    doc.solution->pushCommand(new editFaceTopologyCommand(mesh.get(), 0, record));
    updated(mesh.get());
    QCOMPARE(weightOf(*mesh, 2, 3), -1.0f);
    doc.stack->undo();
    QCOMPARE(weightOf(*mesh, 2, 3), 4.0f);
    // The recreated edge must also list the face again, not merely carry its weight.
    QCOMPARE(mesh->findEdge(2, 3)->faces, QVector<qint32>{0});
}

void tst_KZFaceCommands::undoRestoresEveryWeightRedoWrote()
{
    UndoDocument doc;
    auto mesh = grid(2);
    updated(mesh.get());
    // Face 0 = (0, 3, 4, 1); its new corners (0, 3, 4, 5) make it run along {4, 5}, which face 1
    // shares and which is creased.
    mesh->storeEdgeWeight(mesh->findEdge(4, 5), 1.5f);
    mesh->storeEdgeWeight(mesh->findEdge(0, 3), 0.5f);
    KZFace record = faceCopy(*mesh, 0);
    // The sides become {0, 3}, {3, 4}, {4, 5} and {5, 0}. The first keeps its own 0.5, and {4, 5}
    // has to keep the 1.5 it had before this face touched it.
    record.vertexIndices[3] = 5;
    doc.solution->pushCommand(new editFaceTopologyCommand(mesh.get(), 0, record));
    QCOMPARE(weightOf(*mesh, 4, 5), 1.5f);
    QCOMPARE(weightOf(*mesh, 0, 3), 0.5f);
    // Whatever happened to the pair meanwhile, undo gives it its weight from before the edit.
    mesh->storeEdgeWeight(mesh->findEdge(4, 5), 9.0f);
    doc.stack->undo();
    QCOMPARE(weightOf(*mesh, 4, 5), 1.5f);
    QCOMPARE(weightOf(*mesh, 0, 3), 0.5f);
}

void tst_KZFaceCommands::decrementShaderIndex()
{
    UndoDocument doc;
    auto mesh = quad();
    addFace(*mesh, {0, 1, 2});
    mesh->faceAt(0)->shaderIndex = 2;
    mesh->faceAt(1)->shaderIndex = 3;
    mesh->setDirtyMask(0);
    doc.solution->pushCommand(new decrementShaderIndexCommand(mesh.get()));
    QCOMPARE(mesh->faceShaderIndex(0), 1);
    QCOMPARE(mesh->faceShaderIndex(1), 2);
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
    doc.stack->undo();
    QCOMPARE(mesh->faceShaderIndex(0), 2);
    QCOMPARE(mesh->faceShaderIndex(1), 3);
}

void tst_KZFaceCommands::shaderListSkipsEmptySlots()
{
    UndoDocument doc;
    auto mesh = cube();
    // Emptied before the command is built, so its constructor meets a slot without a face.
    mesh->freeFaceSlot(2);
    for (int f = 0; f < 6; ++f) {
        if (mesh->faceAt(f))
            mesh->faceAt(f)->shaderIndex = f;
    }
    // The list is indexed by slot and has an entry for the empty one too: slot 0 gets 5, slot 5
    // gets 0, and the 3 meant for slot 2 is passed over for now.
    doc.solution->pushCommand(new setFaceShaderListCommand(mesh.get(), {5, 4, 3, 2, 1, 0}));
    QCOMPARE(mesh->faceShaderIndex(0), 5);
    QCOMPARE(mesh->faceShaderIndex(5), 0);
    QVERIFY(!mesh->faceAt(2));
    doc.stack->undo();
    for (int f : {0, 1, 3, 4, 5})
        QCOMPARE(mesh->faceShaderIndex(f), f);
    // The slot that was empty at construction was recorded as -1; refilled meanwhile, it is
    // still written from the list.
    mesh->setFaceAt(2, new KZFace);
    doc.stack->redo();
    QCOMPARE(mesh->faceShaderIndex(2), 3);
    // The undo writes the recorded -1 into the new face as well, and not the index it had before
    // the redo.
    doc.stack->undo();
    QCOMPARE(mesh->faceShaderIndex(2), -1);
}

KZ_TEST(tst_KZFaceCommands)
#include "tst_kzfacecommands.moc"
