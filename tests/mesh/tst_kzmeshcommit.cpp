/*
 * Checks how marks and drags on mesh elements turn into undoable commands, on a document opened
 * afresh for each test. The drag tests follow one path: select elements, call gatherSelections to
 * record the start positions, move the vertices live with the gathered-selection functions, then
 * commit with transformSelection or snapVertex and check the undo. The order matters, because a
 * commit takes the gathered positions as the state that undo returns to. The remaining tests cover
 * hot marks, selection queries and moves from stored positions, partly on meshes outside the
 * document.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzcubedocumentfixture.h"
#include "kzpickfixture.h"

#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshtransform.h"
#include "mesh/kzselectionpair.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"

#include <QUndoStack>

#include <cmath>

using namespace kzpick;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Every vertex position of a mesh, for comparing states.
QVector<Vector3> positions(const KZMeshNode *mesh)
{
    QVector<Vector3> out;
    for (int i = 0; i < mesh->vertexCount(); ++i)
        out.append(mesh->vertexPosition(i));
    return out;
}

// Compares slot by slot within 1e-4 per call to within, since rotating and mirroring leave
// rounding errors. Lists of different length count as different, which also keeps b.at(i) in
// range.
bool samePositions(const QVector<Vector3> &a, const QVector<Vector3> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!kztest::within(a.at(i), b.at(i), 1e-4f))
            return false;
    }
    return true;
}

void selectVertices(KZMeshNode *mesh, std::initializer_list<int> vertices)
{
    for (int v : vertices)
        mesh->setVertexFlags(v, KZVertex::Selected);
}

} // namespace

// QObject has to stay the first base, as moc requires. The fixture is a private base that supplies
// the document, the camera and the cubeMesh helper used in the tests.
class tst_KZMeshCommit : public QObject, private KZCubeDocumentFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void selectHotElements_data();
    void selectHotElements();
    void selectHotElementsCentresHandleOnSelections();
    void selectHotUVs();
    void hasSelection_data();
    void hasSelection();
    void collectSelectedMeshesByKindAndTag();

    void dragCommitsOneUndoableStep_data();
    void dragCommitsOneUndoableStep();
    void lockedMeshNeitherMovesNorCommits();
    void modifierMeshMovesWithSelectedModifier();
    void symmetryKeepsVerticesOnTheirSide_data();
    void symmetryKeepsVerticesOnTheirSide();
    void pairsFollowTheirSourcesAndUndo();
    void snapVertexMergesOnlyOnSameMeshWithMergeOn_data();
    void snapVertexMergesOnlyOnSameMeshWithMergeOn();
    void moveVertexToUndoesToGatheredPosition();
    void storedMovesStartFromStoredPositions();

private:
    QUndoStack *stack() const { return m_doc->stack(); }
};

// Qt Test calls init and cleanup around every data row, not just every test function, so no row
// sees the meshes or undo steps of the row before.
void tst_KZMeshCommit::init()
{
    openDocument();
}

void tst_KZMeshCommit::cleanup()
{
    closeDocument();
}

// --- Hot elements --------------------------------------------------------------------------------

void tst_KZMeshCommit::selectHotElements_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("vertices");  // selected vertices afterwards
    QTest::addColumn<QString>("faces");     // selected faces afterwards
    QTest::addColumn<int>("pushed");
    // Before: vertex 1 and face 2 selected; hot: vertices 0 and 1, faces 1 (hidden), 2 and 3.
    QTest::newRow("select: hidden face skipped") << true << "0,1" << "2,3" << 2;
    // The hot but unselected vertex 0 and face 3 have nothing to lose; only vertex 1 and face 2
    // change.
    QTest::newRow("unselect: only selected ones") << false << "" << "" << 2;
}

void tst_KZMeshCommit::selectHotElements()
{
    QFETCH(bool, select);
    QFETCH(QString, vertices);
    QFETCH(QString, faces);
    QFETCH(int, pushed);

    KZMeshNode *mesh = cubeMesh();
    mesh->setVertexFlags(1, KZVertex::Selected);
    mesh->setFaceFlags(2, KZFace::Selected);
    mesh->setFaceFlags(1, KZFace::Hidden);
    // These marks add to the flags set above: vertex 1 and face 2 are now both selected and hot,
    // face 1 both hidden and hot.
    for (int v : {0, 1})
        mesh->setVertexFlags(v, KZVertex::Hot);
    for (int f : {1, 2, 3})
        mesh->setFaceFlags(f, KZFace::Hot);
    // A locked mesh takes no part but still loses its marks.
    KZMeshNode *locked = cubeMesh(QStringLiteral("Locked"));
    locked->setLocked(true);
    locked->setVertexFlags(5, KZVertex::Hot);

    // The index is the place the next command takes, so command(before) is the macro once it has
    // been closed.
    const int before = stack()->index();
    m_doc->solution()->beginMacro(QStringLiteral("Click"));
    // The test slot has the same name as the function under test and would hide it, hence the
    // leading :: in the call.
    KZPickStruct pick;
    ::selectHotElements(pick, select);
    m_doc->solution()->endMacro();
    QCOMPARE(stack()->index(), before + 1);
    // The selecting row has four visible hot elements, vertices 0 and 1 and faces 2 and 3, yet
    // expects two child commands, not four.
    QCOMPARE(stack()->command(before)->childCount(), pushed);

    QStringList v, f;
    for (int i = 0; i < mesh->vertexCount(); ++i) {
        if (mesh->vertexAt(i)->flags & KZVertex::Selected)
            v << QString::number(i);
        QVERIFY(!(mesh->vertexAt(i)->flags & KZVertex::Hot));
    }
    for (int i = 0; i < mesh->faceCount(); ++i) {
        if (mesh->faceAt(i)->flags & KZFace::Selected)
            f << QString::number(i);
        QVERIFY2(!(mesh->faceAt(i)->flags & KZFace::Hot), "hot mark kept");
    }
    QCOMPARE(v.join(','), vertices);
    QCOMPARE(f.join(','), faces);
    QVERIFY(!(locked->vertexAt(5)->flags & (KZVertex::Hot | KZVertex::Selected)));

    // One undo takes back the whole macro. In the unselecting row this must bring the selection of
    // vertex 1 and face 2 back; in the selecting row it must drop vertex 0 again.
    stack()->undo();
    QVERIFY(mesh->vertexAt(1)->flags & KZVertex::Selected);
    QVERIFY(!(mesh->vertexAt(0)->flags & KZVertex::Selected));
    QVERIFY(mesh->faceAt(2)->flags & KZFace::Selected);
}

void tst_KZMeshCommit::selectHotElementsCentresHandleOnSelections()
{
    KZMeshNode *a = cubeMesh(QStringLiteral("A"));
    // B has no selected element and must not weigh in: averaging its origin with the centre of A
    // would give (1, 0, 0) instead of (2, 0, 0).
    KZMeshNode *b = cubeMesh(QStringLiteral("B"));
    Q_UNUSED(b)
    // Vertices 1, 3, 5, 7 are the +X face: centroid (1, 0, 0); shifted to (2, 0, 0).
    for (int v : {1, 3, 5, 7}) {
        a->setVertexPosition(v, a->vertexPosition(v) + Vector3(1, 0, 0));
        a->setVertexFlags(v, KZVertex::Selected);
    }
    KZPickStruct pick;
    // A value no expected result has, so a call that leaves the point alone fails.
    pick.point = Vector3(9, 9, 9);
    ::selectHotElements(pick, true);
    QCOMPARE(pick.point, Vector3(2, 0, 0));

    // Nothing selected anywhere: the origin.
    for (int v : {1, 3, 5, 7})
        a->clearVertexFlags(v, KZVertex::Selected);
    ::selectHotElements(pick, true);
    // The point still held (2, 0, 0) from the first call, so it has to be reset, not merely left
    // as it was.
    QCOMPARE(pick.point, Vector3());
}

void tst_KZMeshCommit::selectHotUVs()
{
    KZMeshNode *mesh = cubeMesh();
    // Three cases: corner 0 of face 0 is only hot, corner 1 is hot and selected, and corner 2 of
    // face 3 is only selected.
    mesh->setCornerFlags(0, 0, KZFace::CornerHot);
    mesh->setCornerFlags(0, 1, KZFace::CornerHot | KZFace::CornerSelected);
    mesh->setCornerFlags(3, 2, KZFace::CornerSelected);

    KZPickStruct pick;
    m_doc->solution()->beginMacro(QStringLiteral("UV"));
    ::selectHotUVs(pick, true);
    m_doc->solution()->endMacro();
    QVERIFY(mesh->faceAt(0)->cornerFlags[0] & KZFace::CornerSelected);
    QVERIFY2(mesh->faceAt(0)->cornerFlags[0] & KZFace::CornerHot, "hot marks stay");

    // No corner is marked again here: the second call works on the hot marks the first one left,
    // unlike selectHotElements, which clears them.
    m_doc->solution()->beginMacro(QStringLiteral("UV"));
    ::selectHotUVs(pick, false);
    m_doc->solution()->endMacro();
    QVERIFY(!(mesh->faceAt(0)->cornerFlags[0] & KZFace::CornerSelected));
    QVERIFY(!(mesh->faceAt(0)->cornerFlags[1] & KZFace::CornerSelected));
    QVERIFY2(mesh->faceAt(3)->cornerFlags[2] & KZFace::CornerSelected, "not hot: untouched");
}

void tst_KZMeshCommit::hasSelection_data()
{
    QTest::addColumn<QString>("selected");  // kind of the one selected element
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("expected");
    QTest::newRow("nothing selected") << "" << "vef" << false;
    QTest::newRow("vertex, asked") << "v" << "v" << true;
    QTest::newRow("vertex, faces asked") << "v" << "f" << false;
    QTest::newRow("edge, asked") << "e" << "e" << true;
    // A selected edge does not count as a selection of its end vertices or of the faces beside it.
    QTest::newRow("edge, vertices and faces asked") << "e" << "vf" << false;
    QTest::newRow("face, asked with edges") << "f" << "ef" << true;
}

void tst_KZMeshCommit::hasSelection()
{
    QFETCH(QString, selected);
    QFETCH(QString, asked);
    QFETCH(bool, expected);
    auto mesh = kzmesh::cube();
    kzmesh::updated(mesh.get());
    if (selected == QLatin1String("v"))
        mesh->setVertexFlags(6, KZVertex::Selected);
    else if (selected == QLatin1String("e"))
        mesh->setEdgeFlags(mesh->findEdge(0, 1), KZEdge::Selected);
    else if (selected == QLatin1String("f"))
        mesh->setFaceFlags(4, KZFace::Selected);
    // The letters become the three switches in the order vertices, edges, faces: "ef" asks with
    // false, true, true.
    QCOMPARE(mesh->hasSelection(asked.contains('v'), asked.contains('e'), asked.contains('f')),
             expected);
}

void tst_KZMeshCommit::collectSelectedMeshesByKindAndTag()
{
    QStringList log;
    KZMeshNode *a = cubeMesh(QStringLiteral("A"));
    KZMeshNode *b = cubeMesh(QStringLiteral("B"));
    KZMeshNode *c = cubeMesh(QStringLiteral("C"));
    KZMeshNode *unselected = cubeMesh(QStringLiteral("D"));
    unselected->setSelected(false);
    // All four meshes get the same selected edge and the same kind of tag, so a mesh can only drop
    // out through the one thing that sets it apart: the deleted tag of C, the lock of B, or D not
    // being selected.
    for (KZMeshNode *mesh : {a, b, c, unselected}) {
        mesh->setEdgeFlags(mesh->findEdge(0, 1), KZEdge::Selected);
        auto *tag = new kzmesh::RecordingTag(QStringLiteral("Normal"), &log);
        tag->setNodeType(0x20000004);
        mesh->appendTag(tag);
    }
    c->tags().first()->setDeleted(true);
    b->setLocked(true);

    QSet<KZMeshNode *> set;
    // The switches ask for edges only, and the last argument for a tag of that node type. C fails
    // on its deleted tag, which leaves A.
    collectSelectedMeshes(set, false, true, false, 0x20000004);
    QCOMPARE(set, (QSet<KZMeshNode *>{a}));

    set.clear();
    collectSelectedMeshes(set, true, false, true, -1);
    QVERIFY2(set.isEmpty(), "no vertex or face selected");
    // With -1 no tag is asked for, so C counts again; B stays out because it is locked.
    collectSelectedMeshes(set, false, true, false, -1);
    QCOMPARE(set, (QSet<KZMeshNode *>{a, c}));
}

// --- Drag and commit ------------------------------------------------------------------------------

void tst_KZMeshCommit::dragCommitsOneUndoableStep_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    QTest::newRow("move") << 0 << "Move Selection";
    QTest::newRow("scale") << 1 << "Scale Selection";
    QTest::newRow("rotate") << 2 << "Rotate Selection";
    // A mode other than 1 and 2 is committed under the title of a move.
    QTest::newRow("other mode moves") << 7 << "Move Selection";
}

void tst_KZMeshCommit::dragCommitsOneUndoableStep()
{
    QFETCH(int, mode);
    QFETCH(QString, title);
    KZMeshNode *a = cubeMesh(QStringLiteral("A"));
    KZMeshNode *b = cubeMesh(QStringLiteral("B"));
    KZMeshNode *idle = cubeMesh(QStringLiteral("Idle"));
    idle->setSelected(false);
    selectVertices(a, {1, 3, 5, 7});
    // Selecting a face moves its corners: these four vertices and the four of A make the 8 that
    // each drag call below has to report.
    b->setFaceFlags(0, KZFace::Selected);  // vertices 0, 1, 2, 3
    // This mesh has a selected vertex but is not selected itself, so neither the drag nor the
    // commit may touch it.
    selectVertices(idle, {0});
    const QVector<Vector3> snapshotA = positions(a);
    const QVector<Vector3> snapshotB = positions(b);
    const QVector<Vector3> snapshotIdle = positions(idle);

    gatherSelections();
    // A few mouse moves; only the last one counts.
    for (int step = 1; step <= 3; ++step) {
        // The values are 0.5, 1 and 1.5, each measured from the gathered positions: the move ends
        // 1.5 away, not at the sum of 3. When scaling, the middle step has factor 1 and puts the
        // vertices back at their start, but still counts them as placed.
        const float t = 0.5f * float(step);
        int placed = 0;
        if (mode == 1)
            placed = scaleGatheredSelectionSymmetric(m_camera.get(), Vector3(), Vector3(t, 1, 1),
                                                     Quaternion(), {});
        else if (mode == 2)
            placed = rotateGatheredSelectionSymmetric(m_camera.get(), Vector3(), Vector3(0, 0, 2),
                                                      t, {});
        else
            placed = moveGatheredSelectionSymmetric(m_camera.get(), Vector3(t, 0, 0), {});
        QCOMPARE(placed, 8);
    }
    // Taken after the last drag call: the commit must leave the vertices here, and redo must bring
    // them back here.
    const QVector<Vector3> draggedA = positions(a);
    const QVector<Vector3> draggedB = positions(b);
    QVERIFY(!samePositions(draggedA, snapshotA));
    QVERIFY2(samePositions(positions(idle), snapshotIdle), "an unselected mesh stays");

    const int before = stack()->index();
    transformSelection(mode, {});
    QCOMPARE(stack()->index(), before + 1);
    QCOMPARE(stack()->undoText(), title);
    QCOMPARE(stack()->command(before)->childCount(), 2);  // one per moved mesh
    QVERIFY(samePositions(positions(a), draggedA));

    // Undo has to reach the positions from before the first mouse move, although the vertices were
    // already displaced when the command was made.
    stack()->undo();
    QVERIFY(samePositions(positions(a), snapshotA));
    QVERIFY(samePositions(positions(b), snapshotB));
    stack()->redo();
    QVERIFY(samePositions(positions(a), draggedA));
    QVERIFY(samePositions(positions(b), draggedB));
}

void tst_KZMeshCommit::lockedMeshNeitherMovesNorCommits()
{
    KZMeshNode *mesh = cubeMesh();
    selectVertices(mesh, {0, 1});
    gatherSelections();  // gathered while unlocked
    mesh->setLocked(true);
    const QVector<Vector3> before = positions(mesh);

    // Gathering again must empty the set left from the first call; otherwise the drag below would
    // still find vertices 0 and 1.
    gatherSelections();
    QVERIFY2(mesh->selectedVertexSet().isEmpty(), "a locked mesh keeps no gathered selection");
    QCOMPARE(moveGatheredSelectionSymmetric(m_camera.get(), Vector3(1, 0, 0), {}), 0);
    mesh->setVertexPosition(0, Vector3(5, 5, 5));  // moved by something else meanwhile
    transformSelection(0, {});
    QCOMPARE(stack()->undoText(), QStringLiteral("Move Selection"));
    // The commit still puts its macro on the stack, but with no child, so undoing it changes
    // nothing.
    QCOMPARE(stack()->command(stack()->index() - 1)->childCount(), 0);
    stack()->undo();
    // Had the commit recorded the old gathered position, this undo would throw vertex 0 back to
    // (-1, -1, -1).
    QCOMPARE(mesh->vertexPosition(0), Vector3(5, 5, 5));
    QCOMPARE(mesh->vertexPosition(1), before.at(1));
}

void tst_KZMeshCommit::modifierMeshMovesWithSelectedModifier()
{
    KZMeshNode *source = cubeMesh(QStringLiteral("Source"));
    source->setSelected(false);
    auto *modifier = m_doc->insert(source, new kzscene::TestModifier);
    modifier->setInput(source, nullptr);
    source->setSelected(false);
    // The lattice is a mesh held by the modifier. It takes part in the drag because the modifier
    // is selected, while the source mesh is not.
    KZMeshNode *lattice = modifier->attachedMesh(0);
    lattice->appendVertex({0, 0, 0});
    const qint32 corner = 0;
    lattice->appendFace(1, &corner);
    lattice->setVertexFlags(0, KZVertex::Selected);
    modifier->setSelected(true);
    // Both masks are cleared so that the dirty bits checked below can only come from the drag.
    source->setDirtyMask(0);
    lattice->setDirtyMask(0);

    gatherSelections();
    QCOMPARE(moveGatheredSelectionSymmetric(m_camera.get(), Vector3(0, 2, 0), {}), 1);
    QCOMPARE(lattice->vertexPosition(0), Vector3(0, 2, 0));
    // The source is marked too, though none of its own vertices moved, because the modifier that
    // works on it has changed.
    QVERIFY(source->dirty() & KZMeshNode::DirtyGeometry);
    QVERIFY(lattice->dirty() & KZMeshNode::DirtyGeometry);

    // A locked modifier's meshes are not candidates.
    modifier->setLocked(true);
    gatherSelections();
    QCOMPARE(moveGatheredSelectionSymmetric(m_camera.get(), Vector3(0, 3, 0), {}), 0);
    // The lock sits on the modifier, not on the lattice, and still holds the vertex where the
    // first move left it.
    QCOMPARE(lattice->vertexPosition(0), Vector3(0, 2, 0));
}

void tst_KZMeshCommit::symmetryKeepsVerticesOnTheirSide_data()
{
    QTest::addColumn<bool>("symmetry");
    QTest::addColumn<float>("startX");   // in thresholds
    QTest::addColumn<float>("moveX");    // in thresholds
    QTest::addColumn<float>("expectX");  // in thresholds
    // The mirror plane is x = 0 (identity node); the threshold is the symmetry margin in world
    // units.
    QTest::newRow("near plane stays on it") << true << 0.5f << 3.0f << 0.0f;
    QTest::newRow("near plane, negative side") << true << -0.5f << -3.0f << 0.0f;
    // The sum 2 - 5 = -3 lies on the other side of the plane, so the vertex stops at 0.
    QTest::newRow("crossing stops on plane") << true << 2.0f << -5.0f << 0.0f;
    QTest::newRow("crossing from negative side") << true << -2.0f << 5.0f << 0.0f;
    // Starting outside the margin and moving away, the vertex gets the full 2 + 1 = 3.
    QTest::newRow("away from plane moves freely") << true << 2.0f << 1.0f << 3.0f;
    // The same start and move as in the crossing row, now reaching 2 - 5 = -3.
    QTest::newRow("symmetry off crosses") << false << 2.0f << -5.0f << -3.0f;
    QTest::newRow("symmetry off leaves plane") << false << 0.5f << 3.0f << 3.5f;
}

void tst_KZMeshCommit::symmetryKeepsVerticesOnTheirSide()
{
    QFETCH(bool, symmetry);
    QFETCH(float, startX);
    QFETCH(float, moveX);
    QFETCH(float, expectX);
    const float threshold = m_camera->pixelScale(16.0f);  // margin 4, squared
    QVERIFY(threshold > 0.0f);
    m_doc->solution()->editFilter()->symmetry = symmetry ? 1 : 0;

    KZMeshNode *mesh = cubeMesh();
    // The start is set before gatherSelections, which records it; the test of the margin and the
    // undo both depend on that position.
    mesh->setVertexPosition(0, Vector3(startX * threshold, 0.3f, 0.2f));
    selectVertices(mesh, {0});
    const Vector3 start = mesh->vertexPosition(0);

    gatherSelections();
    moveGatheredSelectionSymmetric(m_camera.get(), Vector3(moveX * threshold, 0.5f, 0), {});
    const Vector3 p = mesh->vertexPosition(0);
    // The tolerance is a share of the threshold, because the threshold itself depends on the
    // camera's scale.
    QVERIFY2(std::fabs(p.x - expectX * threshold) < 1e-3f * threshold, zvm::describe(p));
    // Only the part across the plane is held back. Along it the vertex moves freely: 0.3 + 0.5 =
    // 0.8 in y, and z keeps its 0.2.
    QVERIFY(std::fabs(p.y - 0.8f) < 1e-5f);
    QVERIFY(std::fabs(p.z - 0.2f) < 1e-5f);

    transformSelection(0, {});
    stack()->undo();
    QCOMPARE(mesh->vertexPosition(0), start);
}

void tst_KZMeshCommit::pairsFollowTheirSourcesAndUndo()
{
    KZMeshNode *mesh = cubeMesh();
    // A node turned a quarter about Z and moved: its mirror plane is y = 1 (normal along -y).
    mesh->rotation.setRotate(Vector3(0, 0, 1), float(M_PI / 2));
    mesh->translation = Vector3(0, 1, 0);
    selectVertices(mesh, {0, 4});
    // 4 is selected and listed as a target, 5 only as a target.
    const QVector<KZSelectionPair> pairs = {{mesh, 4, 0}, {mesh, 5, 1}};
    const QVector<Vector3> snapshot = positions(mesh);

    gatherSelections();
    // Vertex 5 is not selected, so gathering records no start for it. It has to be stored by hand
    // before the first move, or undo would have no position of its own to return it to.
    mesh->storeSelectedPosition(5);
    moveGatheredSelectionSymmetric(m_camera.get(), Vector3(0.25f, -0.5f, 0.5f), pairs);
    const Vector3 source = snapshot.at(0) + Vector3(0.25f, -0.5f, 0.5f);
    QVERIFY(kztest::within(mesh->vertexPosition(0), source, 1e-4f));
    // As a selected vertex, 4 would move by the offset to (-0.75, -1.5, 1.5); being a target wins,
    // and it lands on the mirror image of vertex 0.
    QVERIFY(kztest::within(mesh->vertexPosition(4), mirrorPointAcrossNode(mesh, source), 1e-4f));
    // Source 1 is not selected and stays at (1, -1, -1), so 5 goes to the image of that resting
    // position, (1, 3, -1).
    QVERIFY(kztest::within(mesh->vertexPosition(5), mirrorPointAcrossNode(mesh, snapshot.at(1)), 1e-4f));
    // Worked by hand: vertex 0 moves from (-1, -1, -1) to (-0.75, -1.5, -0.5), and mirroring at y
    // = 1 turns y into 2 - (-1.5) = 3.5.
    QVERIFY(kztest::within(mesh->vertexPosition(4), Vector3(-0.75f, 3.5f, -0.5f), 1e-4f));
    const QVector<Vector3> dragged = positions(mesh);

    transformSelection(0, pairs);
    // One moved mesh and two pairs make three children.
    QCOMPARE(stack()->command(stack()->index() - 1)->childCount(), 3);
    QVERIFY(samePositions(positions(mesh), dragged));
    stack()->undo();
    QVERIFY(samePositions(positions(mesh), snapshot));
    stack()->redo();
    QVERIFY(samePositions(positions(mesh), dragged));
}

void tst_KZMeshCommit::snapVertexMergesOnlyOnSameMeshWithMergeOn_data()
{
    QTest::addColumn<bool>("sameMesh");
    QTest::addColumn<quint32>("options");
    QTest::addColumn<bool>("merges");
    // The rows together show that a merge needs three things at once: the same mesh, the vertex
    // option and the merge option. Without any one of them the snap is a plain move.
    QTest::newRow("same mesh, defaults") << true << quint32(KZSolution::DefaultSnapOptions) << true;
    QTest::newRow("other mesh") << false << quint32(KZSolution::DefaultSnapOptions) << false;
    QTest::newRow("same mesh, merge off") << true << quint32(KZSolution::SnapVertex) << false;
    QTest::newRow("same mesh, vertex off")
        << true << quint32(KZSolution::SnapMerge | KZSolution::SnapEdge) << false;
}

void tst_KZMeshCommit::snapVertexMergesOnlyOnSameMeshWithMergeOn()
{
    QFETCH(bool, sameMesh);
    QFETCH(quint32, options);
    QFETCH(bool, merges);
    m_doc->solution()->setSnapOptions(options);
    KZMeshNode *mesh = cubeMesh(QStringLiteral("A"));
    KZMeshNode *other = cubeMesh(QStringLiteral("B"));
    other->setSelected(false);
    mesh->setSelected(true);
    selectVertices(mesh, {0});
    gatherSelections();
    // Vertex 0 is dragged onto vertex 1, its neighbour along an edge.
    KZMeshNode *targetMesh = sameMesh ? mesh : other;
    const Vector3 onto = targetMesh->vertexPosition(1);
    // The drag itself puts vertex 0 on the target, an offset of (2, 0, 0) within the same cube;
    // snapVertex then only has to commit it and, where allowed, merge.
    moveGatheredSelectionSymmetric(m_camera.get(), onto - mesh->vertexPosition(0), {});

    KZPickStruct source;
    source.mesh = mesh;
    source.vertexIndex = 0;
    KZPickStruct target;
    target.mesh = targetMesh;
    target.vertexIndex = 1;
    const int before = stack()->index();
    snapVertex(source, target, {});
    QCOMPARE(stack()->index(), before + 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Snap Vertex"));
    const QUndoCommand *macro = stack()->command(before);
    // Move and merge share one macro, the move first, so a single undo splits the vertices and
    // then takes the drag back.
    QCOMPARE(macro->childCount(), merges ? 2 : 1);
    QCOMPARE(macro->child(0)->text(), QStringLiteral("Move Selection"));
    if (merges)
        QCOMPARE(macro->child(1)->text(), QStringLiteral("Merge Vertex"));
    // Merging empties the slot of the dragged vertex and does not renumber the others. Its
    // position may therefore be read only when nothing was merged.
    QCOMPARE(mesh->vertexAt(0) == nullptr, merges);
    if (!merges)
        QCOMPARE(mesh->vertexPosition(0), onto);
    QVERIFY(mesh->dirty() & KZMeshNode::DirtyGeometry);
    QCOMPARE(other->vertexCount(), 8);
    QVERIFY(other->vertexAt(1));

    stack()->undo();
    // The vertex must be back in its slot before its position is read.
    QVERIFY(mesh->vertexAt(0));
    QCOMPARE(mesh->vertexPosition(0), Vector3(-1, -1, -1));
    QCOMPARE(mesh->vertexPosition(1), Vector3(1, -1, -1));
}

void tst_KZMeshCommit::moveVertexToUndoesToGatheredPosition()
{
    KZMeshNode *mesh = cubeMesh();
    selectVertices(mesh, {2});
    gatherSelections();
    // This position must not end up in the command: moveVertexTo takes the gathered one as its old
    // state, so gatherSelections has to run first with the vertex selected.
    mesh->setVertexPosition(2, Vector3(7, 7, 7));  // a live drag
    mesh->moveVertexTo(2, Vector3(3, 0, 0));
    QCOMPARE(mesh->vertexPosition(2), Vector3(3, 0, 0));
    QCOMPARE(stack()->undoText(), QStringLiteral("Move Vertex"));
    stack()->undo();
    QCOMPARE(mesh->vertexPosition(2), Vector3(-1, 1, -1));
}

void tst_KZMeshCommit::storedMovesStartFromStoredPositions()
{
    auto mesh = kzmesh::quad();
    mesh->storePositions(false);
    mesh->setDirtyMask(0);
    mesh->translateStored(Vector3(5, 0, 0));
    // This starts from the stored positions again, not from the result of the call before: vertex
    // 2 goes from (1, 1, 0) to (2, 3, 3), where adding both offsets would give (7, 3, 3).
    mesh->translateStored(Vector3(1, 2, 3));
    QCOMPARE(mesh->vertexPosition(2), Vector3(2, 3, 3));
    QVERIFY(mesh->dirty() & KZMeshNode::DirtyGeometry);

    Quaternion quarter;
    quarter.setRotate(Vector3(0, 0, 1), float(M_PI / 2));
    // (1, 1, 0) + (1, 0, 0) - (1, 0, 0) turned a quarter about Z around (1, 0, 0).
    mesh->rotateStored(Vector3(1, 0, 0), Vector3(1, 0, 0), quarter);
    QVERIFY2(kztest::within(mesh->vertexPosition(2), Vector3(0, 1, 0), 1e-4f), zvm::describe(mesh->vertexPosition(2)));
    // Vertex 0 starts at the origin and the offset carries it onto the centre, where the turn
    // leaves it.
    QVERIFY(kztest::within(mesh->vertexPosition(0), Vector3(1, 0, 0), 1e-4f));
}

KZ_TEST(tst_KZMeshCommit)
#include "tst_kzmeshcommit.moc"
