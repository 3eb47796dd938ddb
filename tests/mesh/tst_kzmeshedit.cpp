/*
 * Checks that undoable mesh and node edits reach the undo stack as commands and that undo and redo
 * carry the mesh between the same two states. Two tables drive the bulk of it: one lists edits
 * that must push a single command, the other calls that must push none, and a data-driven test
 * runs a row of either against a fresh mesh. States are compared as text snapshots, next to the
 * dirty mask and the solution's change count. The remaining tests follow longer histories: macros,
 * direct moves committed later, empty slots and their compaction, and commands whose mesh is gone.
 * An UndoDocument has to exist before an edit is made, because without one the edit is dropped
 * with a warning.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"
#include "kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "scene/kztransformsrt.h"
#include "scene/kzundocommand.h"
#include "undo/kzfacecommands.h"
#include "undo/kzmeshedit.h"
#include "undo/kzvertexcommands.h"

#include <functional>

using namespace kzmesh;

namespace {

using MeshFactory = std::function<std::unique_ptr<KZMeshNode>()>;
using MeshStep = std::function<void(KZMeshNode &)>;

// A quad with creases on its sides {0, 1} and {1, 2}.
std::unique_ptr<KZMeshNode> creasedQuad()
{
    // findEdge looks a side up in the edge table, so the table has to be built before the weights
    // can be stored on its edges.
    auto mesh = quad();
    mesh->rebuildEdges();
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 2.0f);
    mesh->storeEdgeWeight(mesh->findEdge(1, 2), 0.5f);
    return mesh;
}

// Derives a factory from another one by running setup on the mesh it makes. Both are captured by
// copy, since the returned factory is kept in the static case tables long after the arguments are
// gone. Setup changes are made before the test takes its "before" picture, so they belong to the
// state that undo returns to.
template<typename Fn>
MeshFactory with(MeshFactory base, Fn setup)
{
    return [base, setup] {
        auto mesh = base();
        setup(*mesh);
        return mesh;
    };
}

void emptyVertexSlot(KZMeshNode &mesh, int v)
{
    mesh.freeVertexSlot(v);
}

void emptyFaceSlot(KZMeshNode &mesh, int f)
{
    mesh.freeFaceSlot(f);
}

// Gives a detached record that a case can alter freely; the mesh sees nothing of it until it is
// handed to editFaceTopology. The slot must be occupied, as the face is dereferenced without a
// check.
KZFace faceCopy(const KZMeshNode &mesh, int f)
{
    KZFace copy;
    copy.assign(*mesh.faceAt(f));
    return copy;
}

// One row of the edit test. The mesh is held as a factory so that a row starts from a mesh of its
// own, untouched by other rows. The edit must push exactly one command without children.
struct EditCase
{
    const char *name;
    MeshFactory mesh;
    // Runs after the "before" picture: changes a tool made directly before it commits.
    MeshStep prepare;
    MeshStep edit;
    const char *text;
    quint32 bits;  // dirty bits set by redo and undo alike
    bool refresh = false;  // rebuilds derived data only: the records stay as they are
};

// The table is built once, on the first call. The data function and the test both index this same
// list, so a row number means the same case in both.
const QVector<EditCase> &editCases()
{
    static const QVector<EditCase> cases = [] {
        // An empty lambda rather than an empty std::function: the test calls prepare without
        // asking, and calling an empty std::function throws.
        const MeshStep none = [](KZMeshNode &) {};
        const auto all = quint32(KZMeshNode::DirtyAll);
        const auto moved = quint32(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
        const auto selection = quint32(KZMeshNode::DirtySelection);
        const auto faceSelection = quint32(KZMeshNode::DirtySelection | KZMeshNode::DirtyFaceFlags);
        // Locals of the building lambda. The cases that use them capture the arrays by value,
        // because the cases live on after this scope has ended.
        const zvm::Vector2 uvs[4] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
        const zvm::Vector4 colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}};
        QVector<EditCase> c;
        c.append({"addVertex", triangle, none,
                  [](KZMeshNode &m) { m.addVertex({2, 2, 0}); }, "Add Vertex", all});
        c.append({"addFace", quad, none,
                  [](KZMeshNode &m) {
                      const qint32 corners[3] = {3, 2, 0};
                      m.addFace(3, corners);
                  },
                  "Add Face", all});
        c.append({"deleteFace", cube, none, [](KZMeshNode &m) { m.deleteFace(2); }, "Delete Face",
                  all});
        // The appended vertex gets index 3 and no face uses it. Deleting a vertex that has faces
        // pushes a further command for each face, which would break the rule of one command per
        // row.
        c.append({"deleteVertex without faces",
                  with(triangle, [](KZMeshNode &m) { m.appendVertex({3, 3, 3}); }), none,
                  [](KZMeshNode &m) { m.deleteVertex(3); }, "Delete Vertex", all});
        c.append({"buildEdge", creasedQuad, none, [](KZMeshNode &m) { m.buildEdge(); },
                  "Build Edge", all, true});
        c.append({"editFaceTopology flip", creasedQuad, none,
                  [](KZMeshNode &m) {
                      // Reversing the corner order turns the winding round while the quad keeps
                      // the same four sides, two of which carry creases.
                      KZFace flipped = faceCopy(m, 0);
                      std::reverse(flipped.vertexIndices, flipped.vertexIndices + 4);
                      m.editFaceTopology(0, flipped);
                  },
                  "Edit Face Topology", all});
        // The new corner goes between the third and the first, so the triangle's closing side
        // gives way to two others. The crease of 3.0 is put on side {2, 0} beforehand, so that
        // undo has a weighted edge to deal with.
        c.append({"editFaceTopology triangle to quad",
                  with(triangle,
                       [](KZMeshNode &m) {
                           m.appendVertex({1, 1, 0});
                           m.rebuildEdges();
                           m.storeEdgeWeight(m.findEdge(2, 0), 3.0f);
                       }),
                  none,
                  [](KZMeshNode &m) {
                      KZFace quadFace = faceCopy(m, 0);
                      quadFace.cornerCount = 4;
                      quadFace.vertexIndices[3] = 3;
                      quadFace.uvs[3] = {1, 1};
                      m.editFaceTopology(0, quadFace);
                  },
                  "Edit Face Topology", all});
        c.append({"editVertexTopology", triangle, none,
                  [](KZMeshNode &m) {
                      // Starts from a full copy so that only the position and the face list differ
                      // from the vertex in the mesh.
                      KZVertex moved;
                      moved.assign(*m.vertexAt(0));
                      moved.position = {-1, -1, 0};
                      moved.faces = {0, 4};
                      m.editVertexTopology(0, moved);
                  },
                  "Edit Vertex Topology", all});
        c.append({"moveVertex", quad, none,
                  [](KZMeshNode &m) { m.moveVertex(2, m.vertexPosition(2), {5, 5, 5}); },
                  "Move Vertex", moved});
        // prepare moves two vertices directly after the "before" picture, and editAllVertex is
        // given no old positions. Undo must still lead back to the positions before those moves,
        // which is why the setup calls storePositions first.
        c.append({"editAllVertex", with([] { return grid(1); },
                                         [](KZMeshNode &m) { m.storePositions(false); }),
                  [](KZMeshNode &m) {
                      m.setVertexPosition(1, {0.5f, 2.0f, 1.0f});
                      m.setVertexPosition(2, {4.0f, 4.0f, -2.0f});
                  },
                  [](KZMeshNode &m) { m.editAllVertex(); }, "Edit All Vertex", moved});
        c.append({"setVertexWeight", quad, none,
                  [](KZMeshNode &m) { m.setVertexWeight(1, 0.0f, 0.75f); }, "Set Vertex Weight",
                  quint32(KZMeshNode::DirtyAttributes)});
        // The caller passes the old weight along with the new one; 0.5 is what creasedQuad stored
        // on side {1, 2}.
        c.append({"setEdgeWeight", creasedQuad, none,
                  [](KZMeshNode &m) { m.setEdgeWeight(m.findEdge(1, 2), 0.5f, 3.0f); },
                  "Set Edge Weight", quint32(KZMeshNode::DirtyAttributes)});
        c.append({"selectVertex", quad, none, [](KZMeshNode &m) { m.selectVertex(3, true); },
                  "Select Vertex", selection});
        // The flag is set directly in the factory, so the vertex is selected in the "before"
        // picture without a second command on the stack.
        c.append({"unselect vertex",
                  with(quad, [](KZMeshNode &m) { m.vertexAt(3)->flags = KZVertex::Selected; }),
                  none, [](KZMeshNode &m) { m.selectVertex(3, false); }, "Select Vertex",
                  selection});
        c.append({"selectEdge", creasedQuad, none,
                  [](KZMeshNode &m) { m.selectEdge(m.findEdge(2, 3), true); }, "Select Edge",
                  selection});
        c.append({"selectFace", cube, none, [](KZMeshNode &m) { m.selectFace(4, true); },
                  "Select Face", faceSelection});
        // Deselecting a hidden face must go through, although selecting one is refused; the guard
        // table holds the opposite case.
        c.append({"unselect hidden face",
                  with(cube,
                       [](KZMeshNode &m) {
                           m.faceAt(1)->flags = KZFace::Hidden | KZFace::Selected;
                       }),
                  none, [](KZMeshNode &m) { m.selectFace(1, false); }, "Select Face",
                  faceSelection});
        c.append({"selectUV", quad, none, [](KZMeshNode &m) { m.selectUV(0, 2, true); },
                  "Set Select UV", selection});
        // Pinning a UV changes the snapshot but sets no dirty bit, so the mask must still be 0
        // after undo and redo.
        c.append({"lockUV", quad, none, [](KZMeshNode &m) { m.lockUV(0, 3, true); },
                  "Set Pinned UV", 0u});
        c.append({"hideFace", cube, none, [](KZMeshNode &m) { m.hideFace(5, true); }, "Hide Face",
                  all});
        c.append({"editFaceShader", cube, none, [](KZMeshNode &m) { m.editFaceShader(3, 2); },
                  "Edit Face Shader", all});
        c.append({"editFaceUV", quad, none, [](KZMeshNode &m) { m.editFaceUV(0, 1, {0.0f, 0.5f}); },
                  "Edit Face UV", all});
        c.append({"editFaceUVs", quad, none, [uvs](KZMeshNode &m) { m.editFaceUVs(0, uvs); },
                  "Edit Face Topology", all});
        c.append({"editFaceColors", creasedQuad, none,
                  [colors](KZMeshNode &m) { m.editFaceColors(0, colors); }, "Edit Face Topology",
                  all});
        c.append({"forceUpdate", cube, none, [](KZMeshNode &m) { m.forceUpdate(); },
                  "Force Update", all, true});
        return c;
    }();
    return cases;
}

// One row of the guard test: a call that has nothing to do or nothing to act on, and so must leave
// stack, mesh and dirty mask alone.
struct GuardCase
{
    const char *name;
    MeshFactory mesh;
    MeshStep edit;
};

const QVector<GuardCase> &guardCases()
{
    static const QVector<GuardCase> cases = [] {
        // The vertex is appended first and its slot emptied afterwards, so no face is left
        // pointing at the hole.
        const auto holedTriangle = with(triangle, [](KZMeshNode &m) {
            m.appendVertex({3, 3, 3});
            emptyVertexSlot(m, 3);
        });
        const auto holedCube = with(cube, [](KZMeshNode &m) { emptyFaceSlot(m, 2); });
        const zvm::Vector2 uvs[4];
        const zvm::Vector4 colors[4];
        QVector<GuardCase> c;
        c.append({"deleteVertex on an empty slot", holedTriangle,
                  [](KZMeshNode &m) { m.deleteVertex(3); }});
        c.append({"deleteFace on an empty slot", holedCube, [](KZMeshNode &m) { m.deleteFace(2); }});
        c.append({"selectFace on a hidden face",
                  with(cube, [](KZMeshNode &m) { m.faceAt(1)->flags = KZFace::Hidden; }),
                  [](KZMeshNode &m) { m.selectFace(1, true); }});
        c.append({"selectFace on an empty slot", holedCube,
                  [](KZMeshNode &m) { m.selectFace(2, true); }});
        // The face is given shader index 2 beforehand, so asking for 2 again is no change.
        c.append({"editFaceShader with the current index",
                  with(cube, [](KZMeshNode &m) { m.faceAt(3)->shaderIndex = 2; }),
                  [](KZMeshNode &m) { m.editFaceShader(3, 2); }});
        c.append({"editFaceShader on an empty slot", holedCube,
                  [](KZMeshNode &m) { m.editFaceShader(2, 1); }});
        c.append({"editFaceUV with the current UV",
                  with(quad, [](KZMeshNode &m) { m.faceAt(0)->uvs[1] = {0.25f, 0.5f}; }),
                  [](KZMeshNode &m) { m.editFaceUV(0, 1, {0.25f, 0.5f}); }});
        // -0.0f compares equal to 0.0f, so on a corner at {0, 0} this is no change. A comparison
        // of the raw bytes would see a difference and push a command.
        c.append({"editFaceUV with a negative zero", quad,
                  [](KZMeshNode &m) { m.editFaceUV(0, 0, {-0.0f, 0.0f}); }});
        c.append({"editFaceUV on an empty slot", holedCube,
                  [](KZMeshNode &m) { m.editFaceUV(2, 0, {1, 1}); }});
        c.append({"editFaceUVs on an empty slot", holedCube,
                  [uvs](KZMeshNode &m) { m.editFaceUVs(2, uvs); }});
        c.append({"editFaceColors on an empty slot", holedCube,
                  [colors](KZMeshNode &m) { m.editFaceColors(2, colors); }});
        return c;
    }();
    return cases;
}

// Null when there is no command at that index or it is not a KZUndoCommand. Callers use the result
// directly, so they check the stack's count first.
const KZUndoCommand *commandAt(const QUndoStack *stack, int i)
{
    return dynamic_cast<const KZUndoCommand *>(stack->command(i));
}

} // namespace

// In the tests with a document, the UndoDocument is declared before the mesh. Locals are destroyed
// in reverse order, so a mesh held by a local pointer goes first, while commands may still refer
// to it.
class tst_KZMeshEdit : public QObject
{
    Q_OBJECT
private slots:
    void editPushesOneCommandAndUndoRestores_data();
    void editPushesOneCommandAndUndoRestores();
    void guardPushesNothing_data();
    void guardPushesNothing();
    void addReturnsTheNewIndex();
    void editFaceUVDifferingInOneComponentPushes();
    void deleteVertexPushesVertexThenFacesInListOrder();
    void deleteVertexWithoutDocumentChangesNothing();
    void dragCommitsOneMoveSelectionMacro();
    void historyClearedAfterUndoneAdds();
    void nullSlotsStayWhileCommandsHoldTheMesh();
    void nodeEditsPushOneCommandEach();
    void commandsOutliveTheirMesh();
};

// A row carries just its index into the table: an int is already known to Qt's meta-type system,
// whereas EditCase with its std::function members would have to be registered.
void tst_KZMeshEdit::editPushesOneCommandAndUndoRestores_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < editCases().size(); ++i)
        QTest::newRow(editCases().at(i).name) << i;
}

// Walks one case through edit, undo, redo and a second undo. The second undo shows that redo left
// the command able to restore the old state again.
void tst_KZMeshEdit::editPushesOneCommandAndUndoRestores()
{
    QFETCH(int, row);
    const EditCase &c = editCases().at(row);
    UndoDocument doc;
    std::unique_ptr<KZMeshNode> mesh = c.mesh();
    // Pending updates are done before the picture is taken, so that derived data does not change
    // between the snapshots for reasons unrelated to the edit.
    updated(mesh.get());
    const QStringList before = snapshot(*mesh);
    const qint64 count = doc.solution->changeCount();

    c.prepare(*mesh);
    c.edit(*mesh);

    QCOMPARE(doc.stack->count(), 1);
    QCOMPARE(doc.stack->text(0), QString::fromLatin1(c.text));
    QCOMPARE(doc.stack->command(0)->childCount(), 0);
    QCOMPARE(commandAt(doc.stack, 0)->targetNode(), static_cast<KZNode *>(mesh.get()));
    QCOMPARE(doc.solution->changeCount(), count + 1);
    const QStringList after = snapshot(*mesh);
    // The two snapshots must differ for a real edit and be equal for a refresh case such as
    // buildEdge; an edit that did nothing would fail here.
    QCOMPARE(after == before, c.refresh);

    // Cleared so that the bits compared below come from the undo alone and not from the edit
    // before it.
    mesh->setDirtyMask(0);
    doc.stack->undo();
    // An undone addition keeps its slot, empty. After addVertex on the triangle slot 3 is still
    // there, so the full snapshots would differ; occupied is applied to both sides before they are
    // compared.
    QCOMPARE(occupied(snapshot(*mesh)), occupied(before));
    QCOMPARE(mesh->dirty(), c.bits);
    QCOMPARE(doc.solution->changeCount(), count);

    mesh->setDirtyMask(0);
    doc.stack->redo();
    // Redo has to refill the very slots the edit used, so here the full snapshots are compared.
    QCOMPARE(snapshot(*mesh), after);
    QCOMPARE(mesh->dirty(), c.bits);
    QCOMPARE(doc.solution->changeCount(), count + 1);

    doc.stack->undo();
    QCOMPARE(occupied(snapshot(*mesh)), occupied(before));
    QCOMPARE(doc.solution->changeCount(), count);
}

void tst_KZMeshEdit::guardPushesNothing_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < guardCases().size(); ++i)
        QTest::newRow(guardCases().at(i).name) << i;
}

void tst_KZMeshEdit::guardPushesNothing()
{
    QFETCH(int, row);
    const GuardCase &c = guardCases().at(row);
    UndoDocument doc;
    std::unique_ptr<KZMeshNode> mesh = c.mesh();
    updated(mesh.get());
    const QStringList before = snapshot(*mesh);

    c.edit(*mesh);

    QCOMPARE(doc.stack->count(), 0);
    QCOMPARE(doc.solution->changeCount(), qint64(0));
    QCOMPARE(snapshot(*mesh), before);
    // Holds because updated left nothing pending; any bit seen here would have been set by the
    // refused call.
    QCOMPARE(mesh->dirty(), 0u);
}

void tst_KZMeshEdit::addReturnsTheNewIndex()
{
    UndoDocument doc;
    auto mesh = quad();
    // The quad has the vertices 0 to 3, so the new one gets index 4, which the face below then
    // uses as a corner.
    QCOMPARE(mesh->addVertex({2, 0, 0}), 4);
    const qint32 corners[3] = {3, 2, 4};
    QCOMPARE(mesh->addFace(3, corners), 1);
    QCOMPARE(mesh->faceCount(), 2);
    QCOMPARE(mesh->vertexAt(4)->faces, QVector<qint32>{1});
    QCOMPARE(mesh->vertexAt(3)->faces, (QVector<qint32>{0, 1}));

    // Undone, the slots stay (empty) so that the indices held by other commands stay valid.
    doc.stack->undo();
    // Commands are taken back in reverse order: the first undo removed the face on corner 4, this
    // one the vertex itself.
    doc.stack->undo();
    QCOMPARE(mesh->vertexCount(), 5);
    QCOMPARE(mesh->faceCount(), 2);
    QVERIFY(!mesh->vertexAt(4));
    QVERIFY(!mesh->faceAt(1));
    QVERIFY(mesh->hasNullSlots());
    QCOMPARE(mesh->vertexAt(3)->faces, QVector<qint32>{0});
}

void tst_KZMeshEdit::editFaceUVDifferingInOneComponentPushes()
{
    UndoDocument doc;
    auto mesh = quad();
    mesh->faceAt(0)->uvs[2] = {0.25f, 0.5f};
    // Floats between 0.5 and 1 lie about 0.00000006 apart, so 0.5000001f is a distinct value two
    // steps above 0.5f. The x component is equal: a guard with a tolerance, or one that asks for
    // both components to differ, would wrongly drop this edit.
    mesh->editFaceUV(0, 2, {0.25f, 0.5000001f});
    QCOMPARE(doc.stack->count(), 1);
    QCOMPARE(mesh->faceAt(0)->uvs[2], zvm::Vector2(0.25f, 0.5000001f));
}

void tst_KZMeshEdit::deleteVertexPushesVertexThenFacesInListOrder()
{
    UndoDocument doc;
    auto mesh = oneRing(4);
    updated(mesh.get());
    // The face list is in registration order; make it differ from the slot order.
    mesh->vertexAt(0)->faces = {2, 0, 3, 1};
    // Set directly, without a command, so that the undo of a face deletion has a flag to bring
    // back as well.
    mesh->faceAt(3)->flags = KZFace::Selected;
    const QStringList before = snapshot(*mesh);

    // deleteVertex pushes its commands one by one; the macro gathers them into a single entry,
    // whose children can then be read in push order.
    doc.solution->beginMacro(QStringLiteral("Delete Selection Node"));
    mesh->deleteVertex(0);
    doc.solution->endMacro();

    QCOMPARE(doc.stack->count(), 1);
    const QUndoCommand *macro = doc.stack->command(0);
    // One command for the vertex and one for each of its four faces.
    QCOMPARE(macro->childCount(), 5);
    const auto *vertexCommand = dynamic_cast<const deleteVertexCommand *>(macro->child(0));
    QVERIFY(vertexCommand);
    QCOMPARE(vertexCommand->index(), 0);
    QList<int> faceOrder;
    for (int i = 1; i < macro->childCount(); ++i) {
        const auto *faceCommand = dynamic_cast<const deleteFaceCommand *>(macro->child(i));
        QVERIFY(faceCommand);
        QCOMPARE(faceCommand->text(), QStringLiteral("Delete Face"));
        faceOrder << faceCommand->index();
    }
    QCOMPARE(faceOrder, (QList<int>{2, 0, 3, 1}));
    QVERIFY(!mesh->vertexAt(0));
    for (int f = 0; f < 4; ++f)
        QVERIFY(!mesh->faceAt(f));
    for (int v = 1; v <= 4; ++v)
        QVERIFY(mesh->vertexAt(v)->faces.isEmpty());
    // The change count goes up per command inside the macro, not per stack entry: five here,
    // although the stack holds one.
    QCOMPARE(doc.solution->changeCount(), qint64(5));

    // Undo brings the faces back first, then the vertex with its face list as it was.
    doc.stack->undo();
    QCOMPARE(snapshot(*mesh), before);
    QCOMPARE(doc.solution->changeCount(), qint64(0));
    doc.stack->redo();
    QVERIFY(!mesh->vertexAt(0));
    doc.stack->undo();
    QCOMPARE(snapshot(*mesh), before);
}

void tst_KZMeshEdit::deleteVertexWithoutDocumentChangesNothing()
{
    auto mesh = oneRing(3);
    const QStringList before = snapshot(*mesh);
    // ignoreMessage covers a single message and fails the test if it does not arrive, so it is
    // announced again before the second call.
    QTest::ignoreMessage(QtWarningMsg, "no undo stack; the edit is dropped");
    mesh->deleteVertex(0);
    QTest::ignoreMessage(QtWarningMsg, "no undo stack; the edit is dropped");
    // With no stack there is no new vertex, so the caller gets -1 in place of an index.
    QCOMPARE(mesh->addVertex({1, 1, 1}), -1);
    QCOMPARE(snapshot(*mesh), before);
}

// Plays a drag as a tool would: direct moves with no command, then one command on release that
// takes the old positions from the caller. By then the mesh no longer holds them, so they must be
// saved before the first move.
void tst_KZMeshEdit::dragCommitsOneMoveSelectionMacro()
{
    UndoDocument doc;
    auto mesh = grid(2);
    updated(mesh.get());
    const QVector<qint32> dragged = {0, 4, 7};
    QVector<zvm::Vector3> start;
    for (qint32 v : dragged)
        start << mesh->vertexPosition(v);
    const QStringList before = snapshot(*mesh);

    // The tool moves the vertices directly on every mouse move, from the positions it started with.
    for (int step = 1; step <= 5; ++step) {
        // The offset is added to the start position, not to the current one, so steps do not pile
        // up: after step 5 a vertex is off by {2.5, 1.25, 5}.
        for (int i = 0; i < dragged.size(); ++i)
            mesh->setVertexPosition(dragged.at(i), start.at(i) + zvm::Vector3(0.5f, 0.25f, 1.0f) * float(step));
    }
    // The release commits what the vertices already hold.
    QVector<KZVertexMoveRecord> moves;
    for (int i = 0; i < dragged.size(); ++i)
        moves.append({dragged.at(i), start.at(i), mesh->vertexPosition(dragged.at(i))});
    const QStringList dropped = snapshot(*mesh);
    doc.solution->beginMacro(QObject::tr("Move Selection"));
    doc.solution->pushCommand(new moveVertexArrayCommand(mesh.get(), moves));
    doc.solution->endMacro();

    QCOMPARE(doc.stack->count(), 1);
    QCOMPARE(doc.stack->text(0), QStringLiteral("Move Selection"));
    // All three moves travel in one array command, so the macro has a single child.
    QCOMPARE(doc.stack->command(0)->childCount(), 1);
    QCOMPARE(doc.stack->command(0)->child(0)->text(), QStringLiteral("Move Vertex"));
    // Pushing applies positions the vertices already have, so the mesh must look just as it did
    // when dropped.
    QCOMPARE(snapshot(*mesh), dropped);

    mesh->setDirtyMask(0);
    doc.stack->undo();
    QCOMPARE(snapshot(*mesh), before);
    for (int i = 0; i < dragged.size(); ++i)
        QCOMPARE(mesh->vertexPosition(dragged.at(i)), start.at(i));
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData));
    doc.stack->redo();
    QCOMPARE(snapshot(*mesh), dropped);
}

void tst_KZMeshEdit::historyClearedAfterUndoneAdds()
{
    UndoDocument doc;
    auto mesh = triangle();
    updated(mesh.get());
    const QStringList before = snapshot(*mesh);
    // The index is kept because the slot is looked at again after the undo, when it is empty.
    const int v = mesh->addVertex({1, 1, 0});
    const qint32 corners[3] = {1, v, 2};
    mesh->addFace(3, corners);
    mesh->deleteVertex(0);
    while (doc.stack->canUndo())
        doc.stack->undo();
    // Undone adds leave empty slots; clearing the history frees only the commands' own copies.
    doc.solution->clearUndoStack();
    QCOMPARE(doc.solution->liveCommandCount(), 0);
    QVERIFY(!mesh->vertexAt(v));
    QVERIFY(!mesh->faceAt(1));
    // Compaction drops the empty slots 3 (vertex) and 1 (face) left by the undone adds. Only then
    // can the full snapshot equal the first one, without the help of occupied.
    mesh->compact();
    QCOMPARE(snapshot(*mesh), before);
}

void tst_KZMeshEdit::commandsOutliveTheirMesh()
{
    UndoDocument doc;
    auto mesh = cube();
    mesh->addVertex({0, 0, 0});
    mesh->deleteVertex(0);
    mesh->selectFace(1, true);
    mesh->moveVertex(2, mesh->vertexPosition(2), {9, 9, 9});
    // From here on the commands on the stack refer to a mesh that no longer exists.
    mesh.reset();
    // The commands find their mesh gone and do nothing.
    while (doc.stack->canUndo())
        doc.stack->undo();
    while (doc.stack->canRedo())
        doc.stack->redo();
    // Commands without a mesh still count as done and undone, so the change count keeps in step
    // with the stack.
    QCOMPARE(doc.solution->changeCount(), qint64(doc.stack->count()));
    doc.solution->clearUndoStack();
}

// Empty slots must not be compacted while a command on the stack refers to the mesh: compaction
// renumbers the slots, and the indices stored in the commands would then point at other elements.
void tst_KZMeshEdit::nullSlotsStayWhileCommandsHoldTheMesh()
{
    UndoDocument doc;
    KZProject *project = KZProject::instance();
    QVERIFY(project);
    // Scene meshes: the project owns them.
    KZMeshNode *held = cube().release();
    KZMeshNode *other = grid(1).release();
    project->appendMesh(held);
    project->appendMesh(other);
    updated(held);
    updated(other);

    held->deleteVertex(7);  // the vertex and its three faces leave empty slots
    // No macro is open, so the vertex command and its three face commands are separate stack
    // entries.
    QCOMPARE(doc.stack->count(), 4);
    // Each undo and redo changes the stack index, which is when compaction may take place; the
    // slots have to survive all of it.
    for (int i = 0; i < 3; ++i) {
        doc.stack->undo();
        doc.stack->redo();
    }
    while (doc.stack->canUndo())
        doc.stack->undo();
    while (doc.stack->canRedo())
        doc.stack->redo();
    QCOMPARE(held->vertexCount(), 8);
    QCOMPARE(held->faceCount(), 6);
    QVERIFY(!held->vertexAt(7));
    QVERIFY(held->hasNullSlots());

    // A mesh no live command refers to is compacted at the next undo-index change.
    other->freeFaceSlot(0);
    // This changes the undo index, but the pushed command refers to the same mesh, so the face
    // slot emptied above stays for now.
    other->selectVertex(0, true);
    QCOMPARE(other->faceCount(), 1);  // the select command holds it
    QVERIFY(!held->vertexAt(7));

    // Clearing the history releases both.
    doc.solution->clearUndoStack();
    QVERIFY(!held->hasNullSlots());
    // 8 vertices less the deleted one, and 6 faces less its three.
    QCOMPARE(held->vertexCount(), 7);
    QCOMPARE(held->faceCount(), 3);
    QCOMPARE(other->faceCount(), 0);
    QVERIFY(!other->hasNullSlots());

    // An undone addition is dropped once the push of another command discards it.
    const int added = held->addVertex({5, 5, 5});
    QCOMPARE(added, 7);
    doc.stack->undo();
    // The undone command can still be redone and needs its slot, so the count stays at 8 for the
    // time being.
    QCOMPARE(held->vertexCount(), 8);
    // Pushing a command discards those that could be redone, here the undone addVertex. That was
    // the last one to refer to held, so its empty slot goes and the count falls back to 7.
    other->setVertexWeight(0, 0.0f, 1.0f);
    QCOMPARE(doc.stack->count(), 1);
    QCOMPARE(held->vertexCount(), 7);
    QVERIFY(!held->hasNullSlots());

    // After a file was read the history is cleared and every mesh compacted.
    held->deleteFace(0);
    QVERIFY(held->hasNullSlots());
    doc.solution->clearBuffer();
    QVERIFY(!held->hasNullSlots());
    QCOMPARE(held->faceCount(), 2);
}

void tst_KZMeshEdit::nodeEditsPushOneCommandEach()
{
    UndoDocument doc;
    auto mesh = quad();
    KZTransformSRT moved;
    moved.translation = zvm::Vector3(1, 2, 3);
    // Default-constructed, and passed as the old transform; undo therefore has to bring the
    // translation back to a default Vector3.
    const KZTransformSRT rest;

    // These are free functions that take a node, not mesh methods, yet they share the stack and
    // the change count with the mesh edits.
    editSRT(mesh.get(), rest, moved);
    setNodeVisible(mesh.get(), false);
    setNodeLocked(mesh.get(), true);
    QCOMPARE(doc.stack->count(), 3);
    QCOMPARE(doc.stack->text(0), QStringLiteral("Edit SRT"));
    QCOMPARE(doc.stack->text(1), QStringLiteral("Set Visible"));
    QCOMPARE(doc.stack->text(2), QStringLiteral("Set Lock"));
    QCOMPARE(mesh->translation, zvm::Vector3(1, 2, 3));
    QVERIFY(!mesh->isVisible());
    QVERIFY(mesh->isLocked());
    QCOMPARE(doc.solution->changeCount(), qint64(3));

    while (doc.stack->canUndo())
        doc.stack->undo();
    QCOMPARE(mesh->translation, zvm::Vector3());
    QVERIFY(mesh->isVisible());
    QVERIFY(!mesh->isLocked());
    QCOMPARE(doc.solution->changeCount(), qint64(0));
}

KZ_TEST(tst_KZMeshEdit)
#include "tst_kzmeshedit.moc"
