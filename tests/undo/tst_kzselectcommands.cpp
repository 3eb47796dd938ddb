/*
 * Checks that the selection, hiding and UV lock commands restore flags exactly on undo, and which
 * dirty bits they leave on the mesh. Each test makes its own UndoDocument and a small mesh, pushes
 * a command through the solution, then compares flags or dirty mask after push, undo and sometimes
 * redo. The mask is cleared right before the step whose marks are compared, since bits left by the
 * setup would mix with those of the command.
 */
#include "kztest.h"

#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "undo/kzselectcommands.h"

using namespace kzmesh;

class tst_KZSelectCommands : public QObject
{
    Q_OBJECT
private slots:
    void selectingSelectedVertexKeepsItOnUndo();
    void selectEdgeFindsRebuiltEdge();
    void onlyHideMarksTheWholeMesh_data();
    void onlyHideMarksTheWholeMesh();
    void pinnedUVChangesOnlyItsBit();
    void cornerCommandsSkipEmptyFaceSlot();
};

// The vertex starts out selected, so undo has to bring back the former bit instead of clearing it,
// and Hot must survive both steps. The mesh is marked for selection even though its flags end up
// unchanged.
void tst_KZSelectCommands::selectingSelectedVertexKeepsItOnUndo()
{
    UndoDocument doc;
    auto mesh = triangle();
    mesh->vertexAt(1)->flags = KZVertex::Selected | KZVertex::Hot;
    mesh->setDirtyMask(0);
    doc.solution->pushCommand(new setSelectVertexCommand(mesh.get(), 1, true));
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtySelection));
    mesh->setDirtyMask(0);
    doc.stack->undo();
    QCOMPARE(mesh->vertexAt(1)->flags, quint8(KZVertex::Selected | KZVertex::Hot));
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtySelection));
}

void tst_KZSelectCommands::selectEdgeFindsRebuiltEdge()
{
    UndoDocument doc;
    auto mesh = quad();
    mesh->rebuildEdges();
    // The command is given a record, but must find the edge by its vertex pair later, since the
    // record may be replaced before undo.
    doc.solution->pushCommand(new setSelectEdgeCommand(mesh.get(), mesh->findEdge(1, 2), true));
    QVERIFY(mesh->findEdge(1, 2)->flags & KZEdge::Selected);
    // A rebuild from scratch replaces every record (and forgets the bit).
    mesh->resetEdges();
    mesh->findEdge(1, 2)->flags = KZEdge::Selected;
    doc.stack->undo();
    QCOMPARE(mesh->findEdge(1, 2)->flags, quint8(0));
    // The pair is gone: nothing happens.
    const qint32 corners[3] = {0, 1, 3};
    // Face 0 becomes the triangle 0-1-3, so no face uses the pair 1-2 and the rebuild drops it.
    mesh->setFaceTopology(0, 3, corners);
    mesh->rebuildEdges();
    mesh->setDirtyMask(0);
    doc.stack->redo();
    QVERIFY(!mesh->findEdge(1, 2));
    QCOMPARE(mesh->dirty(), 0u);
}

void tst_KZSelectCommands::onlyHideMarksTheWholeMesh_data()
{
    QTest::addColumn<bool>("hide");
    QTest::addColumn<quint32>("bits");
    QTest::newRow("Hide Face") << true << quint32(KZMeshNode::DirtyAll);
    QTest::newRow("Select Face")
        << false << quint32(KZMeshNode::DirtySelection | KZMeshNode::DirtyFaceFlags);
}

void tst_KZSelectCommands::onlyHideMarksTheWholeMesh()
{
    QFETCH(bool, hide);
    QFETCH(quint32, bits);
    UndoDocument doc;
    auto mesh = cube();
    mesh->setDirtyMask(0);
    if (hide)
        doc.solution->pushCommand(new setHideFaceCommand(mesh.get(), 2, true));
    else
        doc.solution->pushCommand(new setSelectFaceCommand(mesh.get(), 2, true));
    QCOMPARE(mesh->dirty(), bits);
    QCOMPARE(mesh->faceAt(2)->flags, quint8(hide ? KZFace::Hidden : KZFace::Selected));
    mesh->setDirtyMask(0);
    doc.stack->undo();
    QCOMPARE(mesh->dirty(), bits);
    QCOMPARE(mesh->faceAt(2)->flags, quint8(0));
}

void tst_KZSelectCommands::pinnedUVChangesOnlyItsBit()
{
    UndoDocument doc;
    auto mesh = quad();
    mesh->faceAt(0)->cornerFlags[1] = KZFace::CornerSelected | KZFace::CornerHot;
    mesh->setDirtyMask(0);
    doc.solution->pushCommand(new setLockUVCommand(mesh.get(), 0, 1, true));
    QCOMPARE(mesh->faceAt(0)->cornerFlags[1],
             quint8(KZFace::CornerSelected | KZFace::CornerHot | KZFace::CornerLocked));
    // Locking a corner leaves the mask at zero, on push as on undo.
    QCOMPARE(mesh->dirty(), 0u);
    doc.stack->undo();
    QCOMPARE(mesh->faceAt(0)->cornerFlags[1], quint8(KZFace::CornerSelected | KZFace::CornerHot));
    QCOMPARE(mesh->dirty(), 0u);
}

void tst_KZSelectCommands::cornerCommandsSkipEmptyFaceSlot()
{
    UndoDocument doc;
    auto mesh = quad();
    addFace(*mesh, {0, 1, 2});
    doc.solution->pushCommand(new setSelectUVCommand(mesh.get(), 1, 0, true));
    // Emptying slot 1 after the push takes away the command's face, so undo and redo must leave
    // the mesh unmarked. The step still counts: 1 after the push, 0 after undo, 1 again after
    // redo.
    mesh->freeFaceSlot(1);
    mesh->setDirtyMask(0);
    doc.stack->undo();
    doc.stack->redo();
    QCOMPARE(mesh->dirty(), 0u);
    QCOMPARE(doc.solution->changeCount(), qint64(1));
}

KZ_TEST(tst_KZSelectCommands)
#include "tst_kzselectcommands.moc"
