/*
 * Tests the mesh edits that change how faces and vertices are connected: flip, rotate, split,
 * separate, merge and delete. Data rows pair a factory that builds a mesh with a function that
 * edits or selects on it, and the resulting faces are compared as text. Face edits and separation
 * run inside a macro opened by the test, and editAndUndo checks their undo and redo. Merging and
 * deleting open a macro of their own, so those tests count the undo steps directly. Edge flags can
 * only be set once the edges are built, hence the calls to updated() or rebuildEdges() before
 * findEdge.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"
#include "kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshtopology.h"
#include "scene/kzproject.h"

#include <functional>

using namespace kzmesh;

namespace {

using MeshFactory = std::function<std::unique_ptr<KZMeshNode>()>;
using MeshEdit = std::function<void(KZMeshNode &)>;

// Gives corner c of every face the UV (c, 0.5), the colour (c, 0, 0, 1) and, on corners 1 and 2,
// the UV-selected and UV-locked flags, so that a test can follow each corner's attributes.
std::unique_ptr<KZMeshNode> tagged(std::unique_ptr<KZMeshNode> mesh)
{
    // Needs a mesh whose face slots are all occupied, because the pointers are used here without a
    // null check.
    for (KZFace *face : mesh->faces()) {
        for (int c = 0; c < face->cornerCount; ++c) {
            face->uvs[c] = {float(c), 0.5f};
            face->colors[c] = {float(c), 0, 0, 1};
            face->cornerFlags[c] = c == 1 ? KZFace::CornerSelected
                                           : c == 2 ? KZFace::CornerLocked : 0;
        }
    }
    return mesh;
}

// Occupied faces in slot order, "f<slot>:" then per corner "vertex/uv x/colour r/corner flags".
QString faceCorners(const KZMeshNode &mesh)
{
    QStringList faces;
    // Walks the slots by index so that the text keeps slot numbers: a quad in slot 0 that was
    // split shows up as "f1:... | f2:...", which also proves that slot 0 is empty.
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        if (!face)
            continue;
        QStringList corners;
        for (int c = 0; c < face->cornerCount; ++c) {
            corners << QStringLiteral("%1/%2/%3/%4")
                           .arg(face->vertexIndices[c])
                           .arg(double(face->uvs[c].x))
                           .arg(double(face->colors[c].x))
                           .arg(face->cornerFlags[c]);
        }
        faces << QStringLiteral("f%1:").arg(f) + corners.join(QLatin1Char(' '));
    }
    return faces.join(QLatin1String(" | "));
}

// Occupied faces in slot order as their vertex lists, "0 3 1|5 2 1".
QString faceVertices(const KZMeshNode &mesh)
{
    QStringList faces;
    // The list also holds null for emptied slots. They are skipped without a trace, so the
    // position in the text is not the slot number: after a merge that empties slots 0 and 1, the
    // first entry is the face in slot 2.
    for (const KZFace *face : mesh.faces()) {
        if (!face)
            continue;
        QStringList corners;
        for (int c = 0; c < face->cornerCount; ++c)
            corners << QString::number(face->vertexIndices[c]);
        faces << corners.join(QLatin1Char(' '));
    }
    return faces.join(QLatin1Char('|'));
}

// Runs the edit inside one caller's macro; checks that it is one step and that one undo brings
// the mesh back (derived data refreshed as the next frame would).
void editAndUndo(UndoDocument &doc, KZMeshNode &mesh, const MeshEdit &edit)
{
    // The derived data must be current before the snapshot is taken, otherwise the refresh after
    // the undo would show up as a difference that the edit did not cause.
    updated(&mesh);
    const QStringList before = snapshot(mesh);
    doc.solution->beginMacro(QStringLiteral("Caller"));
    edit(mesh);
    doc.solution->endMacro();
    QCOMPARE(doc.stack->count(), 1);
    updated(&mesh);
    const QStringList after = snapshot(mesh);

    doc.stack->undo();
    updated(&mesh);
    // Undo is compared on occupied slots only, so slots the edit appended may stay behind empty.
    // Redo below has to reproduce the whole snapshot.
    QCOMPARE(occupied(snapshot(mesh)), occupied(before));
    doc.stack->redo();
    updated(&mesh);
    QCOMPARE(snapshot(mesh), after);
    // Ends with the edit undone. A caller that wants to look at the edited mesh has to call redo()
    // first, as the separate tests do.
    doc.stack->undo();
}

// Two triangles sharing no vertex: (0, 1, 2) and (3, 4, 5).
std::unique_ptr<KZMeshNode> twoTriangles()
{
    auto mesh = triangle();
    mesh->appendVertex({3, 0, 0});
    mesh->appendVertex({3, 1, 0});
    mesh->appendVertex({4, 0, 0});
    addFace(*mesh, {3, 4, 5});
    return mesh;
}

// Two line faces from different vertices to vertex 2: (0, 2) and (1, 2).
std::unique_ptr<KZMeshNode> twoLines()
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({0, 0, 0});
    mesh->appendVertex({0, 0.001f, 0});
    mesh->appendVertex({1, 0, 0});
    addFace(*mesh, {0, 2});
    addFace(*mesh, {1, 2});
    return mesh;
}

// A unit quad with a line face on its side (0, 1); the line face and its edge are selected.
std::unique_ptr<KZMeshNode> quadWithSelectedLine()
{
    auto mesh = quad();
    const int line = addFace(*mesh, {0, 1});
    // The edge 0-1 has to exist before findEdge can return it. It belongs to both the quad and the
    // line face, which is what makes this mesh a special case for deletion.
    mesh->rebuildEdges();
    mesh->faceAt(line)->flags = KZFace::Selected;
    mesh->findEdge(0, 1)->flags = KZEdge::Selected;
    return mesh;
}

// A scene mesh: the project owns it; selected as a node.
KZMeshNode *selectedSceneMesh(std::unique_ptr<KZMeshNode> mesh)
{
    KZMeshNode *node = mesh.release();
    KZProject::instance()->appendMesh(node);
    node->setSelected(true);
    // Builds the edges right away, so that tests can select or weight them through findEdge.
    node->rebuildEdges();
    return node;
}

// The Deleted flag is a mark used while a deletion runs. None may be left once deleteSelection has
// returned.
bool anyEdgeMarked(const KZMeshNode &mesh)
{
    return mesh.hasEdgeFlag(KZEdge::Deleted);
}

} // namespace

// Qt Test stores column values as meta types, so both function types must be declared before the
// first addColumn or QFETCH uses them, and outside the anonymous namespace.
Q_DECLARE_METATYPE(MeshFactory)
Q_DECLARE_METATYPE(MeshEdit)

class tst_KZMeshTopology : public QObject
{
    Q_OBJECT
private slots:
    void faceEdit_data();
    void faceEdit();
    void faceEditGuardPushesNothing_data();
    void faceEditGuardPushesNothing();
    void separateSplitsFansAtMarkedEdges();
    void separateOpenBorderReplacesEachVertex();
    void separateWithoutMarksOnlyRebuildsEdges();
    void merge_data();
    void merge();
    void mergeKeepsUVsContinuous();
    void mergeGuardOpensNoMacro_data();
    void mergeGuardOpensNoMacro();
    void deleteSelection_data();
    void deleteSelection();
    void cutLeavesNoMarkForALaterDelete();
    void deleteSelectionSkipsUnselectedAndLockedMeshes();
};

// The lambdas are wrapped in MeshEdit because operator<< stores a value under its own type, which
// must match the column's type. A QVERIFY inside such a lambda returns from the lambda only: the
// failure is recorded, but the test function runs on.
void tst_KZMeshTopology::faceEdit_data()
{
    QTest::addColumn<MeshFactory>("mesh");
    QTest::addColumn<MeshEdit>("edit");
    QTest::addColumn<QString>("faces");

    const MeshFactory tri = [] { return tagged(triangle()); };
    const MeshFactory qd = [] { return tagged(quad()); };
    // Corner attributes move with their corner.
    QTest::newRow("flip triangle") << tri << MeshEdit([](KZMeshNode &m) { m.flipFace(0); })
                                   << "f0:0/0/0/0 2/2/2/16 1/1/1/8";
    // The first corner stays in place and the others are reversed: 0 1 2 3 becomes 0 3 2 1.
    QTest::newRow("flip quad") << qd << MeshEdit([](KZMeshNode &m) { m.flipFace(0); })
                               << "f0:0/0/0/0 3/3/3/0 2/2/2/16 1/1/1/8";
    // The corner flags stay at their positions.
    QTest::newRow("rotate quad") << qd
                                 << MeshEdit([](KZMeshNode &m) { QVERIFY(m.rotateFace(0)); })
                                 << "f0:1/1/1/0 2/2/2/8 3/3/3/16 0/0/0/0";
    // The quad's slot 0 is emptied and the triangles go to the new slots 1 and 2. Corners 0 and 2
    // lie on the diagonal, so their UV, colour and flags appear in both triangles.
    QTest::newRow("split quad 0-2")
        << qd << MeshEdit([](KZMeshNode &m) { QVERIFY(m.triangulateQuad(0)); })
        << "f1:0/0/0/0 1/1/1/8 2/2/2/16 | f2:2/2/2/16 3/3/3/0 0/0/0/0";
    // With the other diagonal, corners 1 and 3 are the shared ones. The triangles are 1 2 3 and 3
    // 0 1, which keeps the quad's winding.
    QTest::newRow("split quad 1-3")
        << qd << MeshEdit([](KZMeshNode &m) { QVERIFY(m.triangulateQuadAlt(0)); })
        << "f1:1/1/1/8 2/2/2/16 3/3/3/0 | f2:3/3/3/0 0/0/0/0 1/1/1/8";
}

void tst_KZMeshTopology::faceEdit()
{
    QFETCH(MeshFactory, mesh);
    QFETCH(MeshEdit, edit);
    QFETCH(QString, faces);
    UndoDocument doc;
    auto m = mesh();
    // Values other than the defaults, so that a triangle that did not inherit them from the quad
    // is noticed.
    m->faceAt(0)->shaderIndex = 3;
    m->faceAt(0)->flags = KZFace::Selected;

    doc.solution->beginMacro(QStringLiteral("Caller"));
    edit(*m);
    doc.solution->endMacro();
    QCOMPARE(faceCorners(*m), faces);
    // Shader and flags stay with the face or go to both triangles.
    for (const KZFace *face : m->faces()) {
        if (face) {
            QCOMPARE(face->shaderIndex, 3);
            QCOMPARE(face->flags, quint8(KZFace::Selected));
        }
    }
    // With the step undone, the next macro on the stack replaces it. That keeps the count at 1,
    // which editAndUndo requires for the fresh mesh.
    doc.stack->undo();

    m = mesh();
    editAndUndo(doc, *m, edit);
}

// Rows for edits that have nothing to work on: a face with too few or too many corners for the
// operation, or an empty slot. Where the edit returns a bool, it must be false.
void tst_KZMeshTopology::faceEditGuardPushesNothing_data()
{
    QTest::addColumn<MeshFactory>("mesh");
    QTest::addColumn<MeshEdit>("edit");

    // The quad takes slot 0, so the line face added here is face 1, the one the flip row
    // addresses.
    const MeshFactory line = [] {
        auto m = quad();
        addFace(*m, {0, 2});
        return m;
    };
    const MeshFactory holed = [] {
        auto m = quad();
        m->removeFace(0);
        return m;
    };
    QTest::newRow("flip line face") << line << MeshEdit([](KZMeshNode &m) { m.flipFace(1); });
    QTest::newRow("flip empty slot") << holed << MeshEdit([](KZMeshNode &m) { m.flipFace(0); });
    QTest::newRow("rotate triangle")
        << MeshFactory(triangle) << MeshEdit([](KZMeshNode &m) { QVERIFY(!m.rotateFace(0)); });
    QTest::newRow("split triangle")
        << MeshFactory(triangle)
        << MeshEdit([](KZMeshNode &m) { QVERIFY(!m.triangulateQuad(0) && !m.triangulateQuadAlt(0)); });
    QTest::newRow("split empty slot")
        << holed << MeshEdit([](KZMeshNode &m) { QVERIFY(!m.triangulateQuad(0)); });
}

// No macro is opened by the test, so a count of 0 means that the edit pushed neither a command nor
// an empty macro. The factory runs with the document already open, so building the mesh must not
// push anything either.
void tst_KZMeshTopology::faceEditGuardPushesNothing()
{
    QFETCH(MeshFactory, mesh);
    QFETCH(MeshEdit, edit);
    UndoDocument doc;
    auto m = mesh();
    const QStringList before = snapshot(*m);
    edit(*m);
    QCOMPARE(doc.stack->count(), 0);
    QCOMPARE(snapshot(*m), before);
}

void tst_KZMeshTopology::separateSplitsFansAtMarkedEdges()
{
    UndoDocument doc;
    // Four quads around vertex 4; the edges 1-4 and 4-7 cut the grid into a left and a right half.
    auto mesh = grid(2);
    updated(mesh.get());
    mesh->findEdge(1, 4)->flags = KZEdge::Selected;
    mesh->findEdge(4, 7)->flags = KZEdge::Selected;

    editAndUndo(doc, *mesh, [](KZMeshNode &m) { QVERIFY(m.separateEdges(KZEdge::Selected)); });
    doc.stack->redo();

    // Each vertex on the cut gets one new vertex per side; the old ones are gone.
    for (int v : {1, 4, 7})
        QVERIFY(!mesh->vertexAt(v));
    // The count includes emptied slots: the 9 original ones stay, and the vertices 1, 4 and 7 each
    // add two, one per side, which gives 15.
    QCOMPARE(mesh->vertexCount(), 9 + 6);
    // Finds a face's vertex by position. Both sides of the cut have a vertex at the same place, so
    // a search over the mesh would be ambiguous, while within one quad the position is unique.
    // Gives -1 if no corner lies there.
    auto cornerAt = [&](int f, float x, float y) {
        const KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < 4; ++c) {
            if (mesh->vertexPosition(face->vertexIndices[c]) == zvm::Vector3(x, y, 0))
                return face->vertexIndices[c];
        }
        return -1;
    };
    // Quads 0 and 2 (left) share the new centre vertex, quads 1 and 3 (right) another one.
    const int left = cornerAt(0, 1, 1);
    const int right = cornerAt(1, 1, 1);
    QVERIFY(left >= 9 && right >= 9 && left != right);
    QCOMPARE(cornerAt(2, 1, 1), left);
    QCOMPARE(cornerAt(3, 1, 1), right);
    // The face lists of the new vertices must match the corners too, not just the faces' vertex
    // indices.
    QCOMPARE(mesh->vertexAt(left)->faces, (QVector<qint32>{0, 2}));
    QCOMPARE(mesh->vertexAt(right)->faces, (QVector<qint32>{1, 3}));
    // The outer ends of the cut come apart as well: at (1, 0) and (1, 2) the left and right quads
    // no longer share a vertex.
    QVERIFY(cornerAt(0, 1, 0) != cornerAt(1, 1, 0));
    QVERIFY(cornerAt(2, 1, 2) != cornerAt(3, 1, 2));
}

// A border edge has a face on one side only, so nothing comes apart. The marked vertices 0 and 1
// are still replaced by the new vertices 4 and 5 at the same positions.
void tst_KZMeshTopology::separateOpenBorderReplacesEachVertex()
{
    UndoDocument doc;
    auto mesh = quad();
    updated(mesh.get());
    mesh->findEdge(0, 1)->flags = KZEdge::Selected;

    editAndUndo(doc, *mesh, [](KZMeshNode &m) { m.separateEdges(KZEdge::Selected); });
    doc.stack->redo();
    // Vertices 2 and 3 are not on the marked edge and keep their indices.
    QCOMPARE(faceVertices(*mesh), QStringLiteral("4 5 2 3"));
    QVERIFY(!mesh->vertexAt(0) && !mesh->vertexAt(1));
    QCOMPARE(mesh->vertexPosition(4), zvm::Vector3(0, 0, 0));
    QCOMPARE(mesh->vertexPosition(5), zvm::Vector3(0, 1, 0));
}

void tst_KZMeshTopology::separateWithoutMarksOnlyRebuildsEdges()
{
    UndoDocument doc;
    auto mesh = grid(2);
    updated(mesh.get());
    // A flag other than the one asked for must not count as a mark.
    mesh->findEdge(1, 4)->flags = KZEdge::Hot;
    doc.solution->beginMacro(QStringLiteral("Separate Edge"));
    QVERIFY(mesh->separateEdges(KZEdge::Selected));
    doc.solution->endMacro();
    const QUndoCommand *macro = doc.stack->command(0);
    // The call reports success although no edge matches, and the edge rebuild is the one command
    // it leaves in the caller's macro.
    QCOMPARE(macro->childCount(), 1);
    QCOMPARE(macro->child(0)->text(), QStringLiteral("Build Edge"));
}

// Each row merges vertex "removed" into vertex "kept". The "faces" column lists the remaining
// faces in slot order, and "keptFaces" gives the slots in the kept vertex's face list.
void tst_KZMeshTopology::merge_data()
{
    QTest::addColumn<MeshFactory>("mesh");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("faces");
    QTest::addColumn<QVector<qint32>>("keptFaces");

    const MeshFactory grid2 = [] { return grid(2); };
    // Quads 0 (0 3 4 1) and 1 (1 4 5 2) run along the edge 1-4: each keeps its other side as a
    // triangle with vertex 1; quads 2 and 3 move from vertex 4 to vertex 1.
    QTest::newRow("edge of two quads")
        << grid2 << 4 << 1 << "3 6 7 1|1 7 8 5|0 3 1|5 2 1" << QVector<qint32>{2, 3, 4, 5};
    // Quad 0 (0 3 4 1) loses the side 0-1 and comes back as the triangle 3 4 1 in the new slot 4.
    // Quad 1 already used vertex 1 and is left alone, so vertex 1 ends with the faces 1 and 4.
    QTest::newRow("border edge of one quad")
        << grid2 << 0 << 1 << "1 4 5 2|3 6 7 4|4 7 8 5|3 4 1" << QVector<qint32>{1, 4};
    // Nothing collapses here: the second triangle only has its vertex 3 replaced by 0, which joins
    // the two triangles at one vertex.
    QTest::newRow("no common face")
        << MeshFactory(twoTriangles) << 3 << 0 << "0 1 2|0 4 5" << QVector<qint32>{0, 1};
    // The quad would have vertex 2 twice at corners that are not neighbours, so it is removed and
    // no triangle takes its place.
    QTest::newRow("opposite corners of a quad")
        << MeshFactory(quad) << 0 << 2 << "" << QVector<qint32>{};
    QTest::newRow("triangle side") << MeshFactory(triangle) << 0 << 1 << "" << QVector<qint32>{};
    // The moved line face coincides with the kept vertex's one: one of the two survives.
    QTest::newRow("coinciding line faces")
        << MeshFactory(twoLines) << 0 << 1 << "1 2" << QVector<qint32>{0};
}

// Unlike the face edits, the merge runs without a macro from the test: the single step named
// "Merge Vertex" has to come from mergeVertex itself.
void tst_KZMeshTopology::merge()
{
    QFETCH(MeshFactory, mesh);
    QFETCH(int, removed);
    QFETCH(int, kept);
    QFETCH(QString, faces);
    QFETCH(QVector<qint32>, keptFaces);
    UndoDocument doc;
    auto m = mesh();
    updated(m.get());
    const QStringList before = snapshot(*m);

    m->mergeVertex(removed, kept);
    QCOMPARE(doc.stack->count(), 1);
    QCOMPARE(doc.stack->text(0), QStringLiteral("Merge Vertex"));
    QCOMPARE(faceVertices(*m), faces);
    QVERIFY(!m->vertexAt(removed));
    // The exact order of the list is compared, not just its members.
    QCOMPARE(m->vertexAt(kept)->faces, keptFaces);
    updated(m.get());

    doc.stack->undo();
    updated(m.get());
    QCOMPARE(occupied(snapshot(*m)), occupied(before));
    doc.stack->redo();
    QCOMPARE(faceVertices(*m), faces);
}

// If the index alone were replaced, quads 2 and 3 would keep the UV (1, 1) at a corner that now
// sits at (1, 0), and the texture would be distorted. The corner's UV therefore has to follow the
// kept vertex.
void tst_KZMeshTopology::mergeKeepsUVsContinuous()
{
    UndoDocument doc;
    // UVs equal to the positions; vertex 4 (UV (1, 1)) is merged into vertex 1 (UV (1, 0)).
    auto mesh = grid(2);
    for (KZFace *face : mesh->faces()) {
        for (int c = 0; c < 4; ++c) {
            const zvm::Vector3 p = mesh->vertexPosition(face->vertexIndices[c]);
            face->uvs[c] = {p.x, p.y};
        }
    }
    updated(mesh.get());
    mesh->mergeVertex(4, 1);
    // Quads 0 and 1 collapse in this merge, so quads 2 and 3 are the ones that survive with a
    // moved corner.
    for (int f : {2, 3}) {
        const KZFace *face = mesh->faceAt(f);
        const int corner = faceCornerIndex(1, face);
        QCOMPARE(face->uvs[corner], zvm::Vector2(1, 0));
    }
    // Two side records per collapsed quad, two face UV edits.
    int uvEdits = 0;
    const QUndoCommand *macro = doc.stack->command(0);
    for (int i = 0; i < macro->childCount(); ++i)
        uvEdits += macro->child(i)->text() == QLatin1String("Edit Face UV");
    QCOMPARE(uvEdits, 2);
}

// Rows for merges that must be refused. Slot 4 is the one the test empties, and it is tried on
// either side of the merge.
void tst_KZMeshTopology::mergeGuardOpensNoMacro_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("kept");
    QTest::newRow("locked mesh") << true << 0 << 1;
    QTest::newRow("empty removed slot") << false << 4 << 1;
    QTest::newRow("empty kept slot") << false << 1 << 4;
    QTest::newRow("one vertex") << false << 2 << 2;
}

void tst_KZMeshTopology::mergeGuardOpensNoMacro()
{
    QFETCH(bool, locked);
    QFETCH(int, removed);
    QFETCH(int, kept);
    UndoDocument doc;
    auto mesh = quad();
    // Appending a vertex and freeing it again leaves slot 4 inside the index range but empty,
    // which is a different case from an index past the end.
    mesh->appendVertex({5, 5, 5});
    mesh->freeVertexSlot(4);
    mesh->setLocked(locked);
    const QStringList before = snapshot(*mesh);

    mesh->mergeVertex(removed, kept);
    // replaceVertex has to refuse the same cases. A macro depth of 0 afterwards shows that neither
    // call returned early with a macro still open.
    mesh->replaceVertex(kept, removed);
    QCOMPARE(doc.solution->macroDepth(), 0);
    QCOMPARE(doc.stack->count(), 0);
    QCOMPARE(snapshot(*mesh), before);
}

// The mask chooses which kinds of selected elements are deleted. With 7 the rows show faces, edges
// and vertices all taking effect, while 4 restricts the deletion to selected faces.
void tst_KZMeshTopology::deleteSelection_data()
{
    QTest::addColumn<MeshFactory>("mesh");
    QTest::addColumn<MeshEdit>("select");
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<QString>("faces");
    QTest::addColumn<int>("faceDeletions");

    const MeshFactory grid2 = [] { return grid(2); };
    const auto selectFace = [](int f) {
        return MeshEdit([f](KZMeshNode &m) { m.faceAt(f)->flags |= KZFace::Selected; });
    };
    const auto selectEdge = [](int a, int b) {
        return MeshEdit([a, b](KZMeshNode &m) { m.findEdge(a, b)->flags |= KZEdge::Selected; });
    };
    QTest::newRow("face") << grid2 << selectFace(0) << quint32(7)
                          << "1 4 5 2|3 6 7 4|4 7 8 5" << 1;
    // The edge 1-4 is a side of quads 0 and 1, so both go although neither is selected.
    QTest::newRow("edge deletes the faces along it")
        << grid2 << selectEdge(1, 4) << quint32(7) << "3 6 7 4|4 7 8 5" << 2;
    // Vertex 4 is a corner of all four quads, so the mesh loses all its faces.
    QTest::newRow("vertex deletes its faces")
        << grid2 << MeshEdit([](KZMeshNode &m) { m.vertexAt(4)->flags = KZVertex::Selected; })
        << quint32(7) << "" << 4;
    // The line face goes once, with its edge; the quad along that edge stays.
    QTest::newRow("line face with its edge")
        << MeshFactory(quadWithSelectedLine) << MeshEdit([](KZMeshNode &) {}) << quint32(7)
        << "0 1 2 3" << 1;
    // An edge and a vertex are selected but the mask covers neither, so no face is deleted. The
    // call still leaves one step on the stack.
    QTest::newRow("faces only leave the edge's faces")
        << grid2 << MeshEdit([](KZMeshNode &m) {
               m.findEdge(1, 4)->flags |= KZEdge::Selected;
               m.vertexAt(8)->flags = KZVertex::Selected;
           })
        << quint32(4) << "0 3 4 1|1 4 5 2|3 6 7 4|4 7 8 5" << 0;
}

void tst_KZMeshTopology::deleteSelection()
{
    QFETCH(MeshFactory, mesh);
    QFETCH(MeshEdit, select);
    QFETCH(quint32, mask);
    QFETCH(QString, faces);
    QFETCH(int, faceDeletions);
    UndoDocument doc;
    KZMeshNode *m = selectedSceneMesh(mesh());
    updated(m);
    // Selects after the refresh, because findEdge needs the built edges.
    select(*m);
    // A crease on the border edge 0-1 comes back with the edge.
    m->storeEdgeWeight(m->findEdge(0, 1), 2.0f);
    const QStringList before = snapshot(*m);

    ::deleteSelection(mask);
    // deleteSelection groups its work into one step of its own. Counting the "Delete Face"
    // children below catches a face that is deleted twice, for example once for itself and once
    // for its edge.
    QCOMPARE(doc.stack->count(), 1);
    QCOMPARE(doc.stack->text(0), QStringLiteral("Delete Selection Node"));
    QCOMPARE(faceVertices(*m), faces);
    QVERIFY(!anyEdgeMarked(*m));
    int deletions = 0;
    const QUndoCommand *macro = doc.stack->command(0);
    for (int i = 0; i < macro->childCount(); ++i)
        deletions += macro->child(i)->text() == QLatin1String("Delete Face");
    QCOMPARE(deletions, faceDeletions);
    updated(m);

    doc.stack->undo();
    updated(m);
    QCOMPARE(occupied(snapshot(*m)), occupied(before));
    // The weight has to be checked separately through a new findEdge, since an edge pointer taken
    // before the deletion need not be valid any more.
    QCOMPARE(m->edgeWeight(m->findEdge(0, 1)), 2.0f);
}

// Two deletions in a row: the first removes the line face, the second must not be influenced by
// what the first one noted on the edge 0-1.
void tst_KZMeshTopology::cutLeavesNoMarkForALaterDelete()
{
    UndoDocument doc;
    KZMeshNode *m = selectedSceneMesh(quadWithSelectedLine());
    updated(m);
    ::deleteSelection(DeleteFaces);
    // The edge 0-1 is selected too, but the mask names faces only, so the quad along it stays.
    QCOMPARE(faceVertices(*m), QStringLiteral("0 1 2 3"));
    QVERIFY(!anyEdgeMarked(*m));
    updated(m);

    // The edge, selected again, takes the quad along it with the next delete.
    m->setEdgeFlags(m->findEdge(0, 1), KZEdge::Selected);
    ::deleteSelection(DeleteEdges);
    QCOMPARE(faceVertices(*m), QString());
}

// Three meshes that must contribute nothing: one not selected as a node, one locked, and one that
// is selected but has no selected elements.
void tst_KZMeshTopology::deleteSelectionSkipsUnselectedAndLockedMeshes()
{
    UndoDocument doc;
    KZMeshNode *unselected = selectedSceneMesh(grid(1));
    unselected->setSelected(false);
    KZMeshNode *locked = selectedSceneMesh(grid(1));
    locked->setLocked(true);
    KZMeshNode *nothingSelected = selectedSceneMesh(grid(1));
    for (KZMeshNode *m : {unselected, locked})
        m->faceAt(0)->flags = KZFace::Selected;
    Q_UNUSED(nothingSelected)

    ::deleteSelection(7);
    // With no mesh to work on, not even an empty macro may reach the stack or stay open.
    QCOMPARE(doc.stack->count(), 0);
    QCOMPARE(doc.solution->macroDepth(), 0);
    QVERIFY(unselected->faceAt(0) && locked->faceAt(0));
}

KZ_TEST(tst_KZMeshTopology)
#include "tst_kzmeshtopology.moc"
