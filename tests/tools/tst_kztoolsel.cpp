/*
 * Drives the select tool with simulated mouse input in a front view and checks what its modes
 * select, preview or make current. A test builds a small mesh whose vertex and face numbers are
 * known, sets a mode, then calls click() or hover(), which prepare the meshes for picking before
 * they send events. Results are read from the flags on edges and faces and from the undo steps: a
 * walk records a named step, while hovering and node mode record none. The view is opened and the
 * tool rebuilt around each test function, so selections do not carry over.
 */
#include "kztest.h"

#include "kzfrontview.h"
#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "app/kzkeyboard.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "tools/kztoolsel.h"

#include <QAction>
#include <QUndoCommand>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Vector3;

namespace {

// A tube of 8 quads around the y axis (radius 60), rows quads high: ring r, corner k at angle
// 2 pi k / 8 from +z (the front, nearest the camera, is k = 4: z = -60).
void buildTube(KZMeshNode *mesh, int rows)
{
    // Vertex r * 8 + k is corner k of ring r, and the tests rely on that numbering. Rings start at
    // y = -40 and lie 40 apart, so with rows = 2 the middle ring sits at y = 0 and holds vertices
    // 8..15.
    for (int r = 0; r <= rows; ++r)
        for (int k = 0; k < 8; ++k) {
            const float a = 2.0f * float(M_PI) * float(k) / 8.0f;
            mesh->appendVertex({60.0f * std::sin(a), -40.0f + 40.0f * float(r), 60.0f * std::cos(a)});
        }
    // Face 8 * r + k spans corners k and k + 1, so the vertical edge at corner k is shared by
    // faces k - 1 and k of that row. The modulo closes the tube: the quad with k = 7 goes back to
    // corner 0 and reuses its vertices, which leaves no open border around the ring.
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < 8; ++k) {
            const int k1 = (k + 1) % 8;
            // Counter-clockwise seen from outside.
            kzmesh::addFace(*mesh, {8 * r + k1, 8 * r + k, 8 * (r + 1) + k, 8 * (r + 1) + k1});
        }
}

bool edgeSelected(const KZMeshNode *mesh, int a, int b)
{
    // A pair of vertices with no edge between them reads as not selected. A negated check would
    // therefore also hold for an edge that does not exist, so the removal test compares the edge
    // count as well.
    const KZEdge *edge = mesh->findEdge(a, b);
    return edge && (edge->flags & KZEdge::Selected);
}

// Lists the selected faces in ascending index order, so tests can compare the result with a
// literal list. Empty face slots are skipped, because faceAt() may return null for an index below
// faceCount().
QVector<int> selectedFaces(const KZMeshNode *mesh)
{
    QVector<int> out;
    for (int f = 0; f < mesh->faceCount(); ++f)
        if (mesh->faceAt(f) && (mesh->faceAt(f)->flags & KZFace::Selected))
            out.append(f);
    return out;
}

} // namespace

// Fixture for the select tool. m_front supplies the document, the view and the front camera, and
// m_tool is the tool that receives the events unless a test makes another one current. Tests that
// build geometry outside m_front.meshes have to prepare it for picking themselves.
class tst_KZToolSel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loopEdge();
    void loopEdgeClosedTube();
    void loopEdgeOnTriangle();
    void ringStopsAtTriangle();
    void beltOnClosedRingSelectsEachFaceOnce();
    void chainedSelectsOnlyTheClickedPart();
    void ctrlRemovesExactlyTheWalk_data();
    void ctrlRemovesExactlyTheWalk();
    void hoverPreviewsWithoutSteps();
    void chainedPreviewFollowsPartAndTopology();
    void rootEdgePath();
    void rootEdgeOtherMeshRestarts();
    void emptyClickClearsSelection();
    void nodeModeMakesProducerCurrent();
    void nodeModeHoverOnlySelectedMeshes();
    void lockedMeshChangesNothing();
    void mainWindowSelectTool();

private:
    // The meshes prepared for the picks as a drawn frame leaves them, the overlay left alone.
    void frame();
    QPointF midpoint(const KZMeshNode *mesh, int a, int b) const;
    void click(const QPointF &at, bool ctrl = false);
    void hover(const QPointF &at);

    kzfront::FrontView m_front;
    std::unique_ptr<KZToolSel> m_tool;
};

void tst_KZToolSel::init()
{
    // The tool has to exist before the view opens, because open() is given a plain pointer to it.
    // Ownership stays with m_tool.
    m_tool = std::make_unique<KZToolSel>();
    QVERIFY(m_front.open(m_tool.get()));
}

void tst_KZToolSel::cleanup()
{
    // The view is closed while the tool is still alive, the reverse of init(). Resetting m_tool
    // first would leave the view with a dangling pointer while it closes.
    m_front.close();
    m_tool.reset();
}

void tst_KZToolSel::frame()
{
    // Covers just the meshes listed in m_front.meshes. It runs before each simulated event, so
    // vertices or faces added since the last one are ready for the pick.
    for (KZMeshNode *mesh : qAsConst(m_front.meshes))
        kzpick::prepare(mesh, m_front.camera);
}

QPointF tst_KZToolSel::midpoint(const KZMeshNode *mesh, int a, int b) const
{
    // The midpoint is taken in scene space and then projected. Aiming halfway along an edge keeps
    // the cursor away from both end vertices and makes that edge the nearest one.
    return m_front.pixelOf((mesh->vertexPosition(a) + mesh->vertexPosition(b)) * 0.5f);
}

void tst_KZToolSel::click(const QPointF &at, bool ctrl)
{
    // Pick data is refreshed first, as the press is resolved against it. The keyboard override
    // lives to the end of the function, so press and release both see the same modifier, and the
    // next click starts without it.
    frame();
    KZKeyboard::Override keyboard(ctrl ? Qt::ControlModifier : Qt::NoModifier);
    viewtest::press(m_front.view, at, Qt::LeftButton);
    viewtest::release(m_front.view, at, Qt::LeftButton);
}

void tst_KZToolSel::hover(const QPointF &at)
{
    // The move is sent with no button down, which the tool treats as a preview and not as a drag.
    frame();
    viewtest::move(m_front.view, at, Qt::NoButton);
}

// --- Walks ----------------------------------------------------------------------------------------

void tst_KZToolSel::loopEdge()
{
    KZMeshNode *mesh = m_front.addMesh();
    // Four by four quads give five vertices per row, so row 2 holds 10..14. The click lands on the
    // second of its four edges, and the walk has to run both ways: one edge to the left and two to
    // the right.
    kzfront::addGrid(mesh, 4, -40.0f, -40.0f);
    m_tool->setMode(KZToolSel::LoopEdge);
    // The horizontal edge between vertices 11 and 12 on row 2 (of 0..4): the row runs 10..14.
    click(midpoint(mesh, 11, 12));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Loop Select"));
    QCOMPARE(kzmesh::selectedEdgeCount(mesh), 4);
    for (int i = 10; i < 14; ++i)
        QVERIFY(edgeSelected(mesh, i, i + 1));
}

void tst_KZToolSel::loopEdgeClosedTube()
{
    KZMeshNode *mesh = m_front.addMesh();
    buildTube(mesh, 2);
    m_tool->setMode(KZToolSel::LoopEdge);
    // The middle ring's front edge, from corner 4 to 3 (ring 1: vertices 8..15).
    click(midpoint(mesh, 12, 11));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Loop Select"));
    QCOMPARE(kzmesh::selectedEdgeCount(mesh), 8);
    // The walk comes back to its starting edge on a closed ring. A step size of 8 shows that the
    // start is recorded once, which the selected edge count alone could not tell.
    QCOMPARE(m_front.lastStepSize(), 8);
    for (int k = 0; k < 8; ++k)
        QVERIFY(edgeSelected(mesh, 8 + k, 8 + (k + 1) % 8));
}

void tst_KZToolSel::loopEdgeOnTriangle()
{
    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 2, -20.0f, -20.0f);
    // A triangle against the grid's right border (vertices 2, 5 at x = 20).
    const int apex = mesh->appendVertex({40.0f, 0.0f, 0.0f});
    // The grid uses vertices 0..8, so the apex is vertex 9. The clicked edge 2-9 borders the
    // triangle and no quad, which gives the loop nothing to continue through: it stays at that one
    // edge.
    kzmesh::addFace(*mesh, {2, apex, 5});
    m_tool->setMode(KZToolSel::LoopEdge);
    click(midpoint(mesh, 2, apex));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Loop Select"));
    QCOMPARE(kzmesh::selectedEdgeCount(mesh), 1);
    QVERIFY(edgeSelected(mesh, 2, apex));
}

void tst_KZToolSel::ringStopsAtTriangle()
{
    KZMeshNode *mesh = m_front.addMesh();
    // A strip of three quads along x, bottom 0..3 and top 4..7, ending in a triangle.
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex({-60.0f + 20.0f * float(i), 0.0f, 0.0f});
    // Vertex i + 4 sits directly above vertex i, so the rungs of the strip are the edges i to i +
    // 4. The triangle added below shares rung 3-7 with the last quad.
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex({-60.0f + 20.0f * float(i), 20.0f, 0.0f});
    for (int i = 0; i < 3; ++i)
        kzmesh::addFace(*mesh, {i, i + 1, i + 5, i + 4});
    const int apex = mesh->appendVertex({20.0f, 10.0f, 0.0f});
    kzmesh::addFace(*mesh, {3, apex, 7});
    m_tool->setMode(KZToolSel::RingEdge);
    // Rung 1-5 lies between two quads, so the ring spreads both ways: to 0-4 at the open end and
    // over 2-6 to 3-7. The rung against the triangle is still selected, but the walk does not
    // cross it, since a triangle has no opposite edge. That makes four edges.
    click(midpoint(mesh, 1, 5));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Ring Select"));
    QCOMPARE(kzmesh::selectedEdgeCount(mesh), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY(edgeSelected(mesh, i, i + 4));
}

void tst_KZToolSel::beltOnClosedRingSelectsEachFaceOnce()
{
    KZMeshNode *mesh = m_front.addMesh();
    buildTube(mesh, 1);
    m_tool->setMode(KZToolSel::BeltFace);
    // The vertical edge at the front corner 4 joins faces 3 and 4.
    click(midpoint(mesh, 4, 12));
    // Faces 3 and 4 both touch the clicked edge and the belt closes on itself, so a walk in two
    // directions meets the same faces again. The face count shows complete coverage, and the step
    // size of 8 shows that no face was recorded twice.
    QCOMPARE(m_front.lastStep(), QStringLiteral("Belt Select"));
    QCOMPARE(selectedFaces(mesh).size(), 8);
    QCOMPARE(m_front.lastStepSize(), 8);
}

void tst_KZToolSel::chainedSelectsOnlyTheClickedPart()
{
    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 2, -100.0f, -20.0f);  // faces 0..3
    kzfront::addGrid(mesh, 2, 40.0f, -20.0f);    // faces 4..7
    m_tool->setMode(KZToolSel::ChainedFace);
    // The point lies inside face 0 of the left grid, which covers x from -100 to -60. The right
    // grid starts at x = 40 and shares no vertex with it, so faces 4..7 must stay unselected.
    click(m_front.pixelOf({-90.0f, -10.0f, 0.0f}));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Chained Select"));
    QCOMPARE(selectedFaces(mesh), (QVector<int>{0, 1, 2, 3}));
}

void tst_KZToolSel::ctrlRemovesExactlyTheWalk_data()
{
    // The mode travels as an int column, so the enum needs no metatype registration for the data
    // table.
    QTest::addColumn<int>("mode");
    QTest::newRow("chained") << int(KZToolSel::ChainedFace);
    QTest::newRow("belt") << int(KZToolSel::BeltFace);
    QTest::newRow("loop") << int(KZToolSel::LoopEdge);
    QTest::newRow("ring") << int(KZToolSel::RingEdge);
}

void tst_KZToolSel::ctrlRemovesExactlyTheWalk()
{
    QFETCH(int, mode);
    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 3, -30.0f, -30.0f);
    frame();
    // Everything selected first.
    for (int f = 0; f < mesh->faceCount(); ++f)
        mesh->selectFace(f, true);
    // Edges that already carry the flag after the face pass are skipped. Whatever selecting faces
    // does to their sides, the loop ends with the whole grid selected, and allEdges is 24: four
    // rows of 3 edges and four columns of 3.
    for (KZEdge *edge : mesh->edges())
        if (!(edge->flags & KZEdge::Selected))
            mesh->selectEdge(edge, true);
    const int allEdges = kzmesh::selectedEdgeCount(mesh);
    m_tool->setMode(mode);
    const bool faces = mode == KZToolSel::ChainedFace || mode == KZToolSel::BeltFace;
    // The vertical edge 5-9 in the middle of the grid (row 1): its belt is the middle row of faces.
    const QPointF at = mode == KZToolSel::ChainedFace ? m_front.pixelOf({0.0f, 0.0f, 0.0f}) : midpoint(mesh, 5, 9);
    click(at, true);
    QCOMPARE(m_front.lastStep(), KZToolSel::macroText(mode));
    if (mode == KZToolSel::ChainedFace) {
        // The nine faces hang together as one part, so removing the walk empties the face
        // selection.
        QVERIFY(selectedFaces(mesh).isEmpty());
    } else if (faces) {
        // Faces 3, 4 and 5 form the middle row and are the ones removed. Comparing the full list
        // also shows that the rows above and below kept their selection.
        QCOMPARE(selectedFaces(mesh), (QVector<int>{0, 1, 2, 6, 7, 8}));
    } else if (mode == KZToolSel::LoopEdge) {
        // The vertical line x = -10 through 1, 5, 9, 13.
        QCOMPARE(kzmesh::selectedEdgeCount(mesh), allEdges - 3);
        QVERIFY(!edgeSelected(mesh, 1, 5) && !edgeSelected(mesh, 5, 9) && !edgeSelected(mesh, 9, 13));
    } else {
        // The rungs of the middle row: 4-8, 5-9, 6-10, 7-11.
        QCOMPARE(kzmesh::selectedEdgeCount(mesh), allEdges - 4);
        for (int i = 4; i < 8; ++i)
            QVERIFY(!edgeSelected(mesh, i, i + 4));
    }
}

void tst_KZToolSel::hoverPreviewsWithoutSteps()
{
    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 2, -20.0f, -20.0f);
    m_tool->setMode(KZToolSel::ChainedFace);
    // The count is taken after the mesh is built and the mode is set, so steps made by the setup
    // do not enter the comparison.
    const int before = m_front.steps();
    hover(m_front.pixelOf({-10.0f, -10.0f, 0.0f}));
    QCOMPARE(m_front.steps(), before);
    // One hovered face lights up the whole part, as a click would select it, but in the Hot flag.
    // The Selected flag has to stay untouched.
    for (int f = 0; f < mesh->faceCount(); ++f)
        QVERIFY(mesh->faceAt(f)->flags & KZFace::Hot);
    QVERIFY(selectedFaces(mesh).isEmpty());
}

// The chained preview keeps its walk while the mouse stays on one part: moving to the other part,
// and joining the parts, must still show exactly the part under the cursor.
void tst_KZToolSel::chainedPreviewFollowsPartAndTopology()
{
    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 2, -100.0f, -20.0f);  // faces 0..3, vertices 0..8
    kzfront::addGrid(mesh, 2, 40.0f, -20.0f);    // faces 4..7, vertices 9..17
    m_tool->setMode(KZToolSel::ChainedFace);
    // Same form as selectedFaces() but for the Hot flag: ascending order, empty slots skipped.
    auto hot = [mesh] {
        QVector<int> out;
        for (int f = 0; f < mesh->faceCount(); ++f)
            if (mesh->faceAt(f) && (mesh->faceAt(f)->flags & KZFace::Hot))
                out.append(f);
        return out;
    };
    hover(m_front.pixelOf({-90.0f, -10.0f, 0.0f}));
    QCOMPARE(hot(), (QVector<int>{0, 1, 2, 3}));
    // This point lies in face 3, the first one in face 0. Changing faces inside one part must not
    // drop or alter the preview.
    hover(m_front.pixelOf({-70.0f, 10.0f, 0.0f}));  // the same part again
    QCOMPARE(hot(), (QVector<int>{0, 1, 2, 3}));
    QVERIFY(mesh->findEdge(0, 1)->flags & 0x04);  // a side marked hot through its face
    hover(m_front.pixelOf({50.0f, -10.0f, 0.0f}));  // the other part
    QCOMPARE(hot(), (QVector<int>{4, 5, 6, 7}));
    // Leaving a part has to clear the mark on its edges as well as on its faces, or the old
    // outline would stay lit.
    QVERIFY(!(mesh->findEdge(0, 1)->flags & 0x04));

    // A face bridging the parts (right side of the first, left side of the second) joins them.
    kzmesh::addFace(*mesh, {2, 9, 12, 5});
    hover(m_front.pixelOf({-90.0f, -10.0f, 0.0f}));
    QCOMPARE(hot(), (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(mesh->findEdge(9, 12)->flags & 0x04);
}

// --- Shortest path --------------------------------------------------------------------------------

void tst_KZToolSel::rootEdgePath()
{
    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 3, -30.0f, -30.0f);
    m_tool->setMode(KZToolSel::RootEdge);
    const int before = m_front.steps();
    // The first click just sets the start of the path, so it adds no undo step. Hovering another
    // vertex then shows the path in the overlay, and the second click turns it into a selection.
    click(m_front.pixelOf(mesh->vertexPosition(0)));
    QCOMPARE(m_front.steps(), before);
    QCOMPARE(m_tool->pathStart(), 0);
    hover(m_front.pixelOf(mesh->vertexPosition(2)));
    QVERIFY(m_tool->overlay()->isVisible());
    QCOMPARE(m_tool->overlay()->vertexCount(), 2);

    click(m_front.pixelOf(mesh->vertexPosition(2)));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Root Select"));
    QCOMPARE(m_front.steps(), before + 1);
    QVERIFY(edgeSelected(mesh, 0, 1) && edgeSelected(mesh, 1, 2));
    QCOMPARE(kzmesh::selectedEdgeCount(mesh), 2);
    // The path continues from the vertex just clicked.
    QCOMPARE(m_tool->pathStart(), 2);
    QCOMPARE(m_tool->pathEnd(), -1);
    // Vertex 14 is straight above vertex 2, three rows up, so the shortest path is 2-6-10-14. Its
    // 3 edges join the 2 already selected and give 5, which also shows that a further path adds to
    // the selection.
    click(m_front.pixelOf(mesh->vertexPosition(14)));
    QCOMPARE(kzmesh::selectedEdgeCount(mesh), 5);
    QCOMPARE(m_tool->pathStart(), 14);
    // A click on the start cancels.
    click(m_front.pixelOf(mesh->vertexPosition(14)));
    QCOMPARE(m_tool->pathStart(), -1);
    QVERIFY(!m_tool->overlay()->isVisible());
    // Cancelling drops the pending path and its overlay, while the edges selected by earlier paths
    // stay.
    QCOMPARE(kzmesh::selectedEdgeCount(mesh), 5);
}

void tst_KZToolSel::rootEdgeOtherMeshRestarts()
{
    KZMeshNode *big = m_front.addMesh();
    kzfront::addGrid(big, 4, -120.0f, -40.0f);
    KZMeshNode *small = m_front.addMesh();
    kzfront::addGrid(small, 1, 60.0f, 0.0f);  // vertices 0..3
    // Both meshes are selected so that the cursor can pick up vertices on either of them in turn.
    big->setSelected(true);
    small->setSelected(true);
    m_tool->setMode(KZToolSel::RootEdge);
    // Vertices 20..24 are the top row of the big grid. The small mesh has 4 vertices, so the
    // numbers 20 and 24 have no meaning on it, and path data kept per vertex must be resized when
    // the mesh changes.
    click(m_front.pixelOf(big->vertexPosition(20)));
    QCOMPARE(m_tool->pathMesh(), big);
    QCOMPARE(m_tool->pathStart(), 20);
    // Moving onto the small mesh's vertex restarts the path there.
    hover(m_front.pixelOf(small->vertexPosition(3)));
    QCOMPARE(m_tool->pathMesh(), small);
    QCOMPARE(m_tool->pathStart(), 3);
    // And back onto a vertex beyond the small mesh's slots.
    hover(m_front.pixelOf(big->vertexPosition(24)));
    QCOMPARE(m_tool->pathMesh(), big);
    QCOMPARE(m_tool->pathStart(), 24);
    // The path runs along the top row from 24 over 23 to 22, which is two edges. The small mesh
    // gets none, although the path started there for a moment.
    click(m_front.pixelOf(big->vertexPosition(22)));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Root Select"));
    QCOMPARE(kzmesh::selectedEdgeCount(big), 2);
    QCOMPARE(kzmesh::selectedEdgeCount(small), 0);
}

void tst_KZToolSel::emptyClickClearsSelection()
{
    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 2, -20.0f, -20.0f);
    mesh->selectFace(0, true);
    m_tool->setMode(KZToolSel::LoopEdge);
    // Pixel (5, 5) is in the corner of the view, away from the grid around the centre. The click
    // clears the face selection even though the current mode works on edges.
    click(QPointF(5, 5));
    QCOMPARE(m_front.lastStep(), QStringLiteral("UnSelectAll"));
    QVERIFY(selectedFaces(mesh).isEmpty());
}

// --- Node mode ------------------------------------------------------------------------------------

void tst_KZToolSel::nodeModeMakesProducerCurrent()
{
    // A modifier's result in front of its source, far left; a primitive's mesh on the right.
    KZMeshNode *source = m_front.addMesh();
    kzpick::addSquare(source, -150.0f, -50.0f, 0.0f, 100.0f);
    auto *modifier = new kzscene::TestModifier;
    m_front.doc->solution()->beginMacro(QStringLiteral("Modifier"));
    m_front.doc->project()->insertModifier(source->item(), modifier, true);
    m_front.doc->solution()->endMacro();
    KZMeshNode *result = modifier->outputMesh();
    // The modifier result and the primitive's mesh do not come from addMesh(), so they are
    // prepared by hand. The result lies at z = -10, nearer to the camera than the source at z = 0,
    // and is what a click on the left square meets first.
    kzpick::prepare(source, m_front.camera);
    kzpick::addSquare(result, -150.0f, -50.0f, -10.0f, 100.0f);
    kzpick::prepare(result, m_front.camera);
    auto *cube = new kzscene::TestPrimitive;
    m_front.doc->project()->addNode(cube);
    kzpick::addSquare(cube->outputMesh(), 60.0f, -50.0f, 0.0f, 100.0f);
    kzpick::prepare(cube->outputMesh(), m_front.camera);
    KZMeshNode *plain = m_front.addMesh();
    kzpick::addSquare(plain, -40.0f, 120.0f, 0.0f, 60.0f);
    plain->setSelected(false);
    // Off the list, the source is no longer prepared by click() and keeps the pick data made
    // above.
    m_front.meshes.removeAll(source);

    m_tool->setMode(KZToolSel::NodeMode);
    const int before = m_front.steps();
    click(m_front.pixelOf({-100.0f, 0.0f, 0.0f}));
    // The click hits the modifier's result, yet the source node becomes current. For the primitive
    // below it is likewise the node cube that becomes current, and not its output mesh.
    QCOMPARE(m_front.doc->solution()->currentNode(), source);
    click(m_front.pixelOf({110.0f, 0.0f, 0.0f}));
    QCOMPARE(m_front.doc->solution()->currentNode(), cube);
    // An unselected plain mesh is clicked through all the same.
    click(m_front.pixelOf({-10.0f, 150.0f, 0.0f}));
    QCOMPARE(m_front.doc->solution()->currentNode(), plain);
    // Changing the current node is not an undoable step. The count was taken after the modifier
    // macro, so it covers the three clicks alone.
    QCOMPARE(m_front.steps(), before);
}

void tst_KZToolSel::nodeModeHoverOnlySelectedMeshes()
{
    KZMeshNode *selected = m_front.addMesh();
    kzpick::addSquare(selected, -100.0f, -20.0f, 0.0f, 40.0f);
    KZMeshNode *other = m_front.addMesh();
    kzpick::addSquare(other, 60.0f, -20.0f, 0.0f, 40.0f);
    other->setSelected(false);
    selected->setSelected(true);
    m_tool->setMode(KZToolSel::NodeMode);
    hover(m_front.pixelOf({-80.0f, 0.0f, 0.0f}));
    QVERIFY(selected->faceAt(0)->flags & KZFace::Hot);
    // The hover preview is stricter than the click: an unselected mesh can be made current by
    // clicking, but it does not light up under the cursor.
    hover(m_front.pixelOf({80.0f, 0.0f, 0.0f}));
    QVERIFY(!(other->faceAt(0)->flags & KZFace::Hot));
}

void tst_KZToolSel::lockedMeshChangesNothing()
{
    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 2, -20.0f, -20.0f);
    mesh->setLocked(true);
    const int before = m_front.steps();
    for (int mode : {int(KZToolSel::ChainedFace), int(KZToolSel::BeltFace), int(KZToolSel::LoopEdge),
                     int(KZToolSel::RingEdge)}) {
        m_tool->setMode(mode);
        // Each mode is tried on an edge and inside a face. The step count must not change at all,
        // so a click on a locked mesh does not count as a click on empty space, which would record
        // UnSelectAll.
        click(midpoint(mesh, 1, 4));
        click(m_front.pixelOf({-10.0f, -10.0f, 0.0f}));
    }
    QCOMPARE(m_front.steps(), before);
    QVERIFY(selectedFaces(mesh).isEmpty());
    QCOMPARE(kzmesh::selectedEdgeCount(mesh), 0);
}

// --- Main window ----------------------------------------------------------------------------------

void tst_KZToolSel::mainWindowSelectTool()
{
    // This is the window's own tool, a different object from m_tool. The simulated events reach it
    // once it is the solution's current tool.
    auto *tool = qobject_cast<KZToolSel *>(m_front.doc->solution()->tool(4));
    QVERIFY(tool);
    QVERIFY(tool->isEnabled());
    QCOMPARE(tool->shortcut(), QKeySequence(Qt::Key_S));
    m_front.doc->window->createToolGizmos();
    // The fixture's own select tool is current; choosing one of the same id again would step the
    // mode.
    m_front.doc->solution()->setCurrentTool(nullptr);
    tool->mousePressEvent(nullptr);
    QCOMPARE(m_front.doc->solution()->currentTool(), tool);
    QCOMPARE(tool->mode(), int(KZToolSel::NodeMode));

    KZMeshNode *mesh = m_front.addMesh();
    kzfront::addGrid(mesh, 2, -20.0f, -20.0f);
    KZMeshNode *other = m_front.addMesh();
    kzfront::addGrid(other, 1, 80.0f, 0.0f);
    m_front.doc->window->onNodeChanged(other, 0);
    click(m_front.pixelOf({-10.0f, -10.0f, 0.0f}));
    QCOMPARE(m_front.doc->solution()->currentNode(), mesh);

    // Ctrl+Z undoes a walk.
    tool->setMode(KZToolSel::ChainedFace);
    // The first click above worked in node mode and changed the current node. In chained mode the
    // same point selects the four faces of that grid, and the window's undo action has to take
    // them back in one step.
    click(m_front.pixelOf({-10.0f, -10.0f, 0.0f}));
    QCOMPARE(selectedFaces(mesh).size(), 4);
    m_front.doc->window->undoAction()->trigger();
    QVERIFY(selectedFaces(mesh).isEmpty());
    // Puts the fixture's tool back as the current one, the state init() left, before cleanup()
    // closes the view.
    m_front.doc->solution()->setCurrentTool(m_tool.get());
}

KZ_TEST(tst_KZToolSel)
#include "tst_kztoolsel.moc"
