/*
 * Pushes the undo commands for mesh vertices onto small fixture meshes and checks positions, slots
 * and dirty bits after applying, undoing and redoing. Tests open their own UndoDocument and push
 * through its solution, which applies the command at once; the document's stack then steps back
 * and forth. Where dirty bits are compared, the mask is zeroed first, so the bits read come from
 * the command under test.
 */
#include "kztest.h"

#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "undo/kzvertexcommands.h"

using namespace kzmesh;

class tst_KZVertexCommands : public QObject
{
    Q_OBJECT
private slots:
    void moveMarksModifierSource_data();
    void moveMarksModifierSource();
    void editAllVertexMarksOnlyTheOwnedMesh();
    void memoryVertexWritesTheSnapshotBothWays();
    void snapshotsNeverReadPastWhatTheyHold_data();
    void snapshotsNeverReadPastWhatTheyHold();
    void editAllVertexWithoutOffsetsChangesNothing();
    void addVertexRefillsItsSlot();
    void deleteVertexOnEmptySlotOnlyCounts();
    void setVertexWeightOnEmptySlotStillMarks();
    void emptyMoveListStillMarks();
};

void tst_KZVertexCommands::moveMarksModifierSource_data()
{
    // False builds the command for a single vertex, true the one that takes a list. Both must give
    // the same positions and dirty bits, so one test body serves both rows.
    QTest::addColumn<bool>("array");
    QTest::newRow("moveVertexCommand") << false;
    QTest::newRow("moveVertexArrayCommand") << true;
}

void tst_KZVertexCommands::moveMarksModifierSource()
{
    QFETCH(bool, array);
    UndoDocument doc;
    KZModifierNode modifier;
    auto source = quad();
    auto lattice = quad();
    // These two links, source into modifier and modifier as owner of the lattice, are what lets a
    // move of the lattice reach the source. They must stand before the push.
    modifier.setInput(source.get(), nullptr);
    lattice->setOwner(&modifier);
    for (KZMeshNode *m : {source.get(), lattice.get()})
        m->setDirtyMask(0);

    const zvm::Vector3 from = lattice->vertexPosition(1);
    const zvm::Vector3 to(3, 4, 5);
    if (array)
        doc.solution->pushCommand(new moveVertexArrayCommand(lattice.get(), {{1, from, to}}));
    else
        doc.solution->pushCommand(new moveVertexCommand(lattice.get(), 1, from, to));

    const quint32 moved = KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData;
    QCOMPARE(lattice->vertexPosition(1), to);
    // The lattice has an owner and so also gets DirtyOwner. The source gets the two move bits
    // without it, although the command was handed just the lattice.
    QCOMPARE(lattice->dirty(), moved | KZMeshNode::DirtyOwner);
    QCOMPARE(source->dirty(), moved);
    // Cleared again because bits left over from the push would hide an undo that marks nothing.
    for (KZMeshNode *m : {source.get(), lattice.get()})
        m->setDirtyMask(0);
    doc.stack->undo();
    QCOMPARE(lattice->vertexPosition(1), from);
    QCOMPARE(lattice->dirty(), moved | KZMeshNode::DirtyOwner);
    QCOMPARE(source->dirty(), moved);
    lattice->setOwner(nullptr);
}

void tst_KZVertexCommands::editAllVertexMarksOnlyTheOwnedMesh()
{
    UndoDocument doc;
    KZModifierNode modifier;
    auto source = quad();
    auto lattice = quad();
    modifier.setInput(source.get(), nullptr);
    lattice->setOwner(&modifier);
    // The stored positions are the baseline of the edit, so they are taken before vertex 2 moves
    // from (1, 1, 0) to (7, 7, 7). Storing them afterwards would leave no offset to undo.
    lattice->storePositions(false);
    lattice->setVertexPosition(2, {7, 7, 7});
    source->setDirtyMask(0);
    lattice->setDirtyMask(0);

    doc.solution->pushCommand(new editAllVertexCommand(lattice.get()));
    // The edit is already in the mesh when the command is pushed. Adding the offset (6, 6, 7) a
    // second time would give (13, 13, 14).
    QCOMPARE(lattice->vertexPosition(2), zvm::Vector3(7, 7, 7));
    QCOMPARE(lattice->dirty(), quint32(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData
                                       | KZMeshNode::DirtyOwner));
    // Unlike the move commands, this one leaves the modifier's input unmarked.
    QCOMPARE(source->dirty(), 0u);
    doc.stack->undo();
    QCOMPARE(lattice->vertexPosition(2), zvm::Vector3(1, 1, 0));
    lattice->setOwner(nullptr);
}

void tst_KZVertexCommands::memoryVertexWritesTheSnapshotBothWays()
{
    UndoDocument doc;
    auto mesh = grid(1);
    const QStringList before = snapshot(*mesh);
    mesh->setDirtyMask(0);

    // An operation snapshots, edits the positions directly, snapshots again.
    doc.solution->beginMacro(QStringLiteral("Edit SymNode"));
    doc.solution->pushCommand(new memoryVertexCommand(mesh.get()));
    mesh->setVertexPosition(0, {-3, -3, 0});
    mesh->setVertexPosition(3, {5, 5, 1});
    const QStringList edited = snapshot(*mesh);
    // Undoing the macro runs its commands in reverse, so the first snapshot is written last and
    // wins; redoing runs forward and ends on this one. Both are needed to restore the two states.
    doc.solution->pushCommand(new memoryVertexCommand(mesh.get()));
    doc.solution->endMacro();

    QCOMPARE(mesh->dirty(), 0u);
    doc.stack->undo();
    QCOMPARE(snapshot(*mesh), before);
    QCOMPARE(mesh->dirty(), 0u);
    doc.stack->redo();
    QCOMPARE(snapshot(*mesh), edited);
    QCOMPARE(mesh->dirty(), 0u);
}

void tst_KZVertexCommands::snapshotsNeverReadPastWhatTheyHold_data()
{
    QTest::addColumn<bool>("offsets");
    QTest::addColumn<bool>("grow");
    QTest::addColumn<zvm::Vector3>("first");
    // Held over four slots with vertex 0 moved from (0, 0, 0) to (-1, -1, 0); then the mesh grows
    // by one slot or is rebuilt with two vertices (7, 7, 7) and (8, 8, 8).
    QTest::newRow("memory, mesh grew") << false << true << zvm::Vector3(-1, -1, 0);
    QTest::newRow("memory, mesh shrank") << false << false << zvm::Vector3(-1, -1, 0);
    // The memory rows write back the held position itself. Here an undo followed by a redo has to
    // cancel out, so the rebuilt mesh in the next row still has (7, 7, 7) in vertex 0.
    QTest::newRow("edit all, mesh grew") << true << true << zvm::Vector3(-1, -1, 0);
    QTest::newRow("edit all, mesh shrank") << true << false << zvm::Vector3(7, 7, 7);
}

void tst_KZVertexCommands::snapshotsNeverReadPastWhatTheyHold()
{
    QFETCH(bool, offsets);
    QFETCH(bool, grow);
    QFETCH(zvm::Vector3, first);
    UndoDocument doc;
    auto mesh = grid(1);
    mesh->storePositions(false);
    mesh->setVertexPosition(0, {-1, -1, 0});
    // The commands expect the slot count they were built with; a caller that breaks that rule
    // must not make them read or write past what they hold.
    if (offsets)
        doc.solution->pushCommand(new editAllVertexCommand(mesh.get()));
    else
        doc.solution->pushCommand(new memoryVertexCommand(mesh.get()));
    if (grow) {
        mesh->appendVertex({9, 9, 9});
    } else {
        mesh->clear();
        mesh->appendVertex({7, 7, 7});
        mesh->appendVertex({8, 8, 8});
    }
    // The push already ran while the slot counts matched. Undo and redo now both run on the
    // changed mesh, which must keep its added fifth vertex or its count of two.
    doc.stack->undo();
    doc.stack->redo();
    QCOMPARE(mesh->vertexPosition(0), first);
    if (grow)
        QCOMPARE(mesh->vertexPosition(4), zvm::Vector3(9, 9, 9));
    else
        QCOMPARE(mesh->vertexCount(), 2);
}

void tst_KZVertexCommands::editAllVertexWithoutOffsetsChangesNothing()
{
    UndoDocument doc;
    auto mesh = cube();
    // Nothing moves after this call, so every offset is zero and positions must hold, yet the undo
    // is still expected to set the geometry and vertex data bits.
    mesh->storePositions(false);
    const QStringList before = snapshot(*mesh);
    mesh->setDirtyMask(0);
    doc.solution->pushCommand(new editAllVertexCommand(mesh.get()));
    QCOMPARE(snapshot(*mesh), before);
    mesh->setDirtyMask(0);
    doc.stack->undo();
    QCOMPARE(snapshot(*mesh), before);
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData));
}

void tst_KZVertexCommands::addVertexRefillsItsSlot()
{
    UndoDocument doc;
    auto mesh = triangle();
    // The constructor itself appends the vertex: slot 3 is filled before the push.
    auto *command = new addVertexCommand(mesh.get(), {4, 5, 6});
    KZVertex *appended = mesh->vertexAt(3);
    QVERIFY(appended);
    doc.solution->pushCommand(command);
    QCOMPARE(mesh->vertexAt(3), appended);  // the first redo leaves the vertex in place
    doc.stack->undo();
    QVERIFY(!mesh->vertexAt(3));
    QVERIFY(mesh->hasNullSlots());
    doc.stack->redo();
    QVERIFY(mesh->vertexAt(3));
    QCOMPARE(mesh->vertexPosition(3), zvm::Vector3(4, 5, 6));
    // Undo empties the slot without removing it, and redo fills that same slot. Appending instead
    // would give a count of five.
    QCOMPARE(mesh->vertexCount(), 4);
}

void tst_KZVertexCommands::deleteVertexOnEmptySlotOnlyCounts()
{
    UndoDocument doc;
    auto mesh = triangle();
    mesh->appendVertex({1, 1, 1});
    // Leaves slot 3 in place but empty. The delete then has nothing to remove: the change count
    // goes to 1 and back to 0, while the mesh stays as it was and unmarked.
    mesh->freeVertexSlot(3);
    mesh->setDirtyMask(0);
    const QStringList before = snapshot(*mesh);
    doc.solution->pushCommand(new deleteVertexCommand(mesh.get(), 3));
    QCOMPARE(doc.solution->changeCount(), qint64(1));
    doc.stack->undo();
    QCOMPARE(doc.solution->changeCount(), qint64(0));
    QCOMPARE(snapshot(*mesh), before);
    QCOMPARE(mesh->dirty(), 0u);
}

void tst_KZVertexCommands::setVertexWeightOnEmptySlotStillMarks()
{
    UndoDocument doc;
    auto mesh = triangle();
    mesh->appendVertex({1, 1, 1});
    mesh->freeVertexSlot(3);
    mesh->setDirtyMask(0);
    // Slot 3 holds no vertex to take the weight, but DirtyAttributes is set all the same.
    doc.solution->pushCommand(new setVertexWeightCommand(mesh.get(), 3, 0.0f, 1.0f));
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAttributes));
}

void tst_KZVertexCommands::emptyMoveListStillMarks()
{
    UndoDocument doc;
    auto mesh = triangle();
    mesh->setDirtyMask(0);
    // With no entries there is no position to write; the command still lands on the stack with its
    // text and marks the mesh.
    doc.solution->pushCommand(new moveVertexArrayCommand(mesh.get(), {}));
    QCOMPARE(doc.stack->text(0), QStringLiteral("Move Vertex"));
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData));
}

KZ_TEST(tst_KZVertexCommands)
#include "tst_kzvertexcommands.moc"
