/*
 * Checks the commands that rebuild a mesh's edge table, change or restore edge weights, edit the
 * smoothing angle and force an update. Edge records do not outlive a rebuild of the table, so the
 * commands must look edges up by their vertex pair, and the tests rebuild or reset the table
 * between push, undo and redo to prove it. Several tests zero the dirty mask just before a step,
 * so that the bits read afterwards come from that step alone.
 */
#include "kztest.h"

#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "undo/kzedgecommands.h"
#include "undo/kzmeshcommands.h"

using namespace kzmesh;

class tst_KZEdgeCommands : public QObject
{
    Q_OBJECT
private slots:
    void buildEdgeKeepsWeightOfSurvivingEdge();
    void setEdgeWeightFindsEdgeByPair();
    void memoryEdgeWeightRestoresAfterRebuild();
    void editMeshNodeFirstRedoKeepsPanelValue();
    void forceUpdateMarksEverything();
};

void tst_KZEdgeCommands::buildEdgeKeepsWeightOfSurvivingEdge()
{
    UndoDocument doc;
    auto mesh = grid(1);
    mesh->rebuildEdges();
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 2.0f);
    mesh->storeEdgeWeight(mesh->findEdge(2, 3), 1.0f);
    // The quad becomes the triangle (0, 1, 2): {2, 3} no longer exists, {0, 1} survives.
    const qint32 corners[3] = {0, 1, 2};
    mesh->setFaceTopology(0, 3, corners);
    mesh->setDirtyMask(0);
    // The face has changed but the table still describes the quad; the command brings it up to
    // date and carries over the weight of each pair that is still a side.
    doc.solution->pushCommand(new buildEdgeCommand(mesh.get()));
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 1)), 2.0f);
    QVERIFY(!mesh->findEdge(2, 3));
    QVERIFY(mesh->findEdge(2, 0));
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
    doc.stack->undo();
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 1)), 2.0f);
    // Three edges, not four: the corners were changed outside the command, so its undo does not
    // bring the quad back.
    QCOMPARE(mesh->edgeCount(), 3);
}

void tst_KZEdgeCommands::setEdgeWeightFindsEdgeByPair()
{
    UndoDocument doc;
    auto mesh = quad();
    mesh->rebuildEdges();
    // The pair is looked up as (3, 0) here and as (0, 3) below: the order of the two vertices does
    // not matter.
    doc.solution->pushCommand(new setEdgeWeightCommand(mesh.get(), mesh->findEdge(3, 0), 0.0f, 5.0f));
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 3)), 5.0f);
    // The table is rebuilt: the record is a new one, found again by its vertex pair.
    mesh->resetEdges();
    // The reset dropped the weight, so 5 is stored again. Otherwise the edge would already read 0
    // and the check after the undo would prove nothing.
    mesh->storeEdgeWeight(mesh->findEdge(0, 3), 5.0f);
    doc.stack->undo();
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 3)), 0.0f);
    // Without the pair nothing happens, but the attribute bit is still set.
    const qint32 corners[3] = {0, 1, 2};
    mesh->setFaceTopology(0, 3, corners);
    mesh->rebuildEdges();
    mesh->setDirtyMask(0);
    doc.stack->redo();
    QVERIFY(!mesh->findEdge(0, 3));
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAttributes));
}

void tst_KZEdgeCommands::memoryEdgeWeightRestoresAfterRebuild()
{
    UndoDocument doc;
    auto mesh = cube();
    mesh->rebuildEdges();
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 1.0f);
    mesh->storeEdgeWeight(mesh->findEdge(6, 7), 3.0f);
    mesh->setDirtyMask(0);
    // The weights are recorded in the constructor, so the command has to be created before the
    // reset wipes them and pushed after it.
    auto *command = new memoryEdgeWeightCommand(mesh.get());
    mesh->resetEdges();  // weights lost
    doc.solution->pushCommand(command);
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 1)), 1.0f);
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(6, 7)), 3.0f);
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(1, 3)), 0.0f);
    QCOMPARE(mesh->dirty(), 0u);
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 8.0f);
    // The undo writes the recorded weight too: {0, 1} goes from 8 to 1, not to the lost weight it
    // had just before the push.
    doc.stack->undo();
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 1)), 1.0f);
}

void tst_KZEdgeCommands::editMeshNodeFirstRedoKeepsPanelValue()
{
    UndoDocument doc;
    auto mesh = cube();
    // The old angle must be read before the panel's write, as the command is told only this value
    // and finds the new one, 30, on the mesh.
    const float previous = mesh->smoothAngle();
    mesh->setSmoothAngle(30.0f);  // the panel writes first
    doc.solution->pushCommand(new editMeshNodeCommand(mesh.get(), previous));
    QCOMPARE(doc.stack->text(0), QStringLiteral("Edit MeshNode"));
    QCOMPARE(mesh->smoothAngle(), 30.0f);
    doc.stack->undo();
    QCOMPARE(mesh->smoothAngle(), previous);
    mesh->setDirtyMask(0);
    doc.stack->redo();
    QCOMPARE(mesh->smoothAngle(), 30.0f);
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
}

void tst_KZEdgeCommands::forceUpdateMarksEverything()
{
    UndoDocument doc;
    auto mesh = cube();
    updated(mesh.get());
    // Written straight to the face of an updated mesh, so the list of used shaders does not know
    // index 4 until the command refreshes it.
    mesh->faceAt(0)->shaderIndex = 4;
    doc.solution->pushCommand(new forceMeshUpdateCommand(mesh.get()));
    // The shader update ran at once.
    QVERIFY(mesh->usedShaders().contains(4));
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
}

KZ_TEST(tst_KZEdgeCommands)
#include "tst_kzedgecommands.moc"
