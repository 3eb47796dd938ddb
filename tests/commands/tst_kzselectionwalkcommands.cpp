/*
 * Checks commands that extend or convert a selection by walking over the mesh. Selections are
 * written as short texts: apply() sets a mesh's flags from one, describe() reads them back, and
 * the tests compare the strings before a command, after it and after undo. WalkScene holds the
 * document, adds meshes to it and triggers commands by action name. Besides the table of single
 * walks, the tests compare floods with a reference mesh, try commands without a usable target and
 * run one command on two meshes at once.
 */
#include "kztest.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshrecords.h"
#include "undo/kzundomacro.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

using zvm::Vector3;

namespace {

// --- Shapes --------------------------------------------------------------------------------------

// A strip of three quads (bottom vertices 0..3, top 4..7; quad i = (i, i + 4, i + 5, i + 1))
// ending in a triangle at each side: face 3 = (8, 4, 0) and face 4 = (9, 3, 7).
std::unique_ptr<KZMeshNode> cappedStrip()
{
    // Vertex j * 4 + i lies at (i, j), which gives the two rows their indices 0..3 and 4..7. The
    // tips 8 and 9 sit half a unit up, one unit beyond each end.
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 4; ++i)
            mesh->appendVertex({float(i), float(j), 0.0f});
    }
    mesh->appendVertex({-1.0f, 0.5f, 0.0f});
    mesh->appendVertex({4.0f, 0.5f, 0.0f});
    for (int i = 0; i < 3; ++i)
        kzmesh::addFace(*mesh, {i, i + 4, i + 5, i + 1});
    // Quad 0 runs along its end side from 0 to 4 and this triangle from 4 to 0. Neighbours that
    // use a shared side in opposite directions have matching orientation; face 4 does the same
    // with side 3-7.
    kzmesh::addFace(*mesh, {8, 4, 0});
    kzmesh::addFace(*mesh, {9, 3, 7});
    return mesh;
}

// A sphere of six meridians: pole 0 on top, rings r = 0..2 of vertices 1 + 6 r + i, pole 19 below.
// Faces 0..5: the top fan (0, 1 + i, 1 + (i + 1) % 6); 6..17: the quads between the rings; 18..23:
// the bottom fan.
std::unique_ptr<KZMeshNode> sphere()
{
    const int k = 6;
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({0, 0, 1});
    for (int r = 0; r < 3; ++r) {
        // The angle from the top pole is 45, 90 and 135 degrees for r = 0, 1, 2, so the middle
        // ring is the equator.
        const float phi = 3.14159265f * float(r + 1) / 4.0f;
        for (int i = 0; i < k; ++i) {
            const float a = 2.0f * 3.14159265f * float(i) / float(k);
            mesh->appendVertex({std::sin(phi) * std::cos(a), std::sin(phi) * std::sin(a), std::cos(phi)});
        }
    }
    mesh->appendVertex({0, 0, -1});
    // The modulo closes each ring: ring(0, 6) is vertex 1 again. The rings begin at vertices 1, 7
    // and 13.
    const auto ring = [k](int r, int i) { return 1 + r * k + (i % k); };
    for (int i = 0; i < k; ++i)
        kzmesh::addFace(*mesh, {0, ring(0, i), ring(0, i + 1)});
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < k; ++i)
            kzmesh::addFace(*mesh, {ring(r, i), ring(r + 1, i), ring(r + 1, i + 1), ring(r, i + 1)});
    }
    // The two ring vertices are swapped compared with the top fan, so that the bottom triangles
    // keep the same orientation as the quads above them.
    for (int i = 0; i < k; ++i)
        kzmesh::addFace(*mesh, {19, ring(2, i + 1), ring(2, i)});
    return mesh;
}

// Two unit quads apart (faces 0 = (0, 1, 2, 3) and 1 = (4, 5, 6, 7)), plus line polygons on the
// first one's diagonal (face 2) and on the second one's side (4, 5) (face 3).
std::unique_ptr<KZMeshNode> twoQuadsAndALine()
{
    auto mesh = std::make_unique<KZMeshNode>();
    // The quads cover x from 0 to 1 and from 3 to 4 and share no vertex, so a walk over connected
    // faces can't pass from one to the other.
    for (float x : {0.0f, 3.0f}) {
        mesh->appendVertex({x, 0, 0});
        mesh->appendVertex({x, 1, 0});
        mesh->appendVertex({x + 1, 1, 0});
        mesh->appendVertex({x + 1, 0, 0});
    }
    kzmesh::addFace(*mesh, {0, 1, 2, 3});
    kzmesh::addFace(*mesh, {4, 5, 6, 7});
    // Side 0-2 crosses the quad, so this line polygon is its sole user. The one on 4-5 shares its
    // edge with face 1 instead.
    kzmesh::addFace(*mesh, {0, 2});
    kzmesh::addFace(*mesh, {4, 5});
    return mesh;
}

// Turns the shape name of a data row into a mesh. A name that matches none of the comparisons
// gives the two quads; the rows use "twoQuads" for that.
std::unique_ptr<KZMeshNode> shape(const QString &name)
{
    if (name == QLatin1String("grid1"))
        return kzmesh::grid(1);
    if (name == QLatin1String("grid2"))
        return kzmesh::grid(2);
    if (name == QLatin1String("grid3"))
        return kzmesh::grid(3);
    if (name == QLatin1String("grid4"))
        return kzmesh::grid(4);
    if (name == QLatin1String("grid5"))
        return kzmesh::grid(5);
    if (name == QLatin1String("tube"))
        return kzmesh::cylinder(6, 2);
    if (name == QLatin1String("strip"))
        return cappedStrip();
    if (name == QLatin1String("cube"))
        return kzmesh::cube();
    if (name == QLatin1String("sphere"))
        return sphere();
    if (name == QLatin1String("fivePole"))
        return kzmesh::quadFan(5);
    return twoQuadsAndALine();
}

// --- Selections as text --------------------------------------------------------------------------

// "v:1,2 e:0-1,1-2 f:3 h:0": selected vertices, edges and faces, and hidden faces, in index order;
// empty kinds left out.
QString describe(const KZMeshNode &mesh)
{
    QStringList vertices, faces, hidden;
    // The lower vertex fills the upper 32 bits of a key, so sorting the numbers orders the edges
    // by lower and then by higher vertex: 1-4 comes before 2-3. The text thus doesn't depend on
    // the order in which edges() yields them.
    QList<quint64> keys;
    for (int v = 0; v < mesh.vertexCount(); ++v) {
        // Vertex and face slots may be null; they are skipped, and the others keep their own index
        // in the text.
        if (mesh.vertexAt(v) && (mesh.vertexAt(v)->flags & KZVertex::Selected))
            vertices << QString::number(v);
    }
    for (const KZEdge *edge : mesh.edges()) {
        if (edge->flags & KZEdge::Selected)
            keys << (quint64(edge->lower) << 32 | edge->higher);
    }
    std::sort(keys.begin(), keys.end());
    QStringList edges;
    for (quint64 key : keys)
        edges << QStringLiteral("%1-%2").arg(key >> 32).arg(key & 0xffffffffu);
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        if (face && (face->flags & KZFace::Selected))
            faces << QString::number(f);
        // Tested apart from Selected, as a face can carry both flags and then appears under f: and
        // h: alike.
        if (face && (face->flags & KZFace::Hidden))
            hidden << QString::number(f);
    }
    QStringList parts;
    if (!vertices.isEmpty())
        parts << QStringLiteral("v:") + vertices.join(QLatin1Char(','));
    if (!edges.isEmpty())
        parts << QStringLiteral("e:") + edges.join(QLatin1Char(','));
    if (!faces.isEmpty())
        parts << QStringLiteral("f:") + faces.join(QLatin1Char(','));
    if (!hidden.isEmpty())
        parts << QStringLiteral("h:") + hidden.join(QLatin1Char(','));
    return parts.join(QLatin1Char(' '));
}

// Applies a description (as describe() writes it) to the mesh's flags.
void apply(KZMeshNode &mesh, const QString &text)
{
    // Skipping empty parts makes an empty text a no-op. Flags are set and none are cleared, so the
    // text describes the whole selection only on a mesh that starts without flags. In "f:0,3 h:0"
    // face 0 gets its two flags in two separate calls.
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString kind = part.section(QLatin1Char(':'), 0, 0);
        for (const QString &item : part.section(QLatin1Char(':'), 1).split(QLatin1Char(','))) {
            if (kind == QLatin1String("v"))
                mesh.setVertexFlags(item.toInt(), KZVertex::Selected);
            else if (kind == QLatin1String("e"))
                mesh.setEdgeFlags(mesh.findEdge(item.section(QLatin1Char('-'), 0, 0).toInt(),
                                                 item.section(QLatin1Char('-'), 1, 1).toInt()),
                                  KZEdge::Selected);
            else if (kind == QLatin1String("f"))
                mesh.setFaceFlags(item.toInt(), KZFace::Selected);
            else if (kind == QLatin1String("h"))
                mesh.setFaceFlags(item.toInt(), KZFace::Hidden);
        }
    }
}

// Writes edges in the form describe() uses, whatever order the row lists them in. {{7, 8}, {11,
// 6}, {6, 7}} becomes "6-7,6-11,7-8": each pair is put lower first, then the pairs are sorted as
// numbers, not as text.
QString edgeList(const QVector<QPair<int, int>> &pairs)
{
    QVector<QPair<int, int>> sorted;
    for (const auto &p : pairs)
        sorted << qMakePair(qMin(p.first, p.second), qMax(p.first, p.second));
    std::sort(sorted.begin(), sorted.end());
    QStringList out;
    for (const auto &p : sorted)
        out << QStringLiteral("%1-%2").arg(p.first).arg(p.second);
    return out.join(QLatin1Char(','));
}

// Both ends are included: range(0, 3) is "0,1,2,3".
QString range(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out.join(QLatin1Char(','));
}

struct WalkScene
{
    KZMeshNode *add(std::unique_ptr<KZMeshNode> made, const QString &name)
    {
        // The unique_ptr gives the node up before it enters the project; callers get a plain
        // pointer and don't delete it.
        KZMeshNode *mesh = made.release();
        mesh->setName(name);
        doc.project()->addNode(mesh);
        // The commands look at selected meshes. Adding another mesh takes the node selection away
        // from earlier ones, so a test with several meshes has to set it again.
        mesh->setSelected(true);
        kzmesh::updated(mesh);
        return mesh;
    }
    // Triggers the action with this object name. The enabled check matters because triggering a
    // disabled action does nothing. A failed check returns from run() only, and the calling test
    // carries on with its own checks.
    void run(const QString &name)
    {
        auto *action = doc.window->findChild<QAction *>(name);
        QVERIFY2(action, qPrintable(name));
        QVERIFY2(action->isEnabled(), qPrintable(name));
        action->trigger();
    }
    QStringList notices() const { return doc.window->snackbar()->messages(); }

    kzscene::Document doc;
};

// Drives the rows of noTargetShowsTheNotice(); a new walking command is covered there once its
// action name is added here.
const char *const walkCommands[] = {
    "SelComLoopSelectEdge", "SelComRingSelectEdge", "SelComBeltFace",      "SelComRidgeEdge",
    "SelComSurroundedFace", "SelComEdgeToVertex",   "SelComEdgeToLinePolygon", "SelComFaceToVertex",
    "SelComFaceToEdge",     "SelComExpandVertSel",  "SelComExpandFaceSel", "SelComChainedFace"};

} // namespace

class tst_KZSelectionWalkCommands : public QObject
{
    Q_OBJECT
private slots:
    // Each row: a shape, its starting selection, the command (run `times` times), and the selection
    // after it; or the notice the command shows instead, with the history left as it was. One undo
    // step per run brings the start back.
    void walks_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("times");
        // Compared as plain text with describe(), so items must be in index order and kinds in the
        // order v, e, f, h.
        QTest::addColumn<QString>("expected");
        // Elements that are already selected are not pushed again, so a walk that ends with six
        // edges from one selected edge counts 5. With several runs this covers the first run only.
        QTest::addColumn<int>("pushes");  // select commands inside the first macro, -1 unchecked

        const QString tubeRing = edgeList({{0, 6}, {1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}});
        QTest::newRow("ring closes once around a tube")
            << "tube" << "e:0-6" << "SelComRingSelectEdge" << 1 << "e:" + tubeRing << 5;
        QTest::newRow("ring stops at both borders of a grid")
            << "grid3" << "e:1-5" << "SelComRingSelectEdge" << 1 << "e:0-4,1-5,2-6,3-7" << 3;
        // The end sides 0-4 and 3-7 also belong to triangles. They are still selected, but the
        // walk has no opposite side to go on to from there.
        QTest::newRow("ring stops at the triangles ending a strip")
            << "strip" << "e:1-5" << "SelComRingSelectEdge" << 1 << "e:0-4,1-5,2-6,3-7" << 3;
        // Edge 4-8 belongs to a triangle only. The command shows no notice and still adds its undo
        // step, one with no children.
        QTest::newRow("ring on triangles selects nothing")
            << "strip" << "e:4-8" << "SelComRingSelectEdge" << 1 << "e:4-8" << 0;
        QTest::newRow("ring around a cube")
            << "cube" << "e:0-1" << "SelComRingSelectEdge" << 1 << "e:0-1,2-3,4-5,6-7" << 3;
        QTest::newRow("ring at a sphere's pole selects nothing")
            << "sphere" << "e:0-1" << "SelComRingSelectEdge" << 1 << "e:0-1" << 0;
        // The belt replaces the edge selection with faces, which is why the result has no e: part.
        // The number of pushes is left open.
        QTest::newRow("belt around a tube")
            << "tube" << "e:0-6" << "SelComBeltFace" << 1 << "f:0,1,2,3,4,5" << -1;
        QTest::newRow("belt across a strip stops at its triangles")
            << "strip" << "e:1-5" << "SelComBeltFace" << 1 << "f:0,1,2" << -1;
        QTest::newRow("belt on triangles keeps the edges")
            << "strip" << "e:4-8" << "SelComBeltFace" << 1 << "e:4-8" << 0;
        // The middle ring's vertices 6..11 each touch four faces, so the walk can go straight on
        // until it meets its start: six edges, five of them new.
        QTest::newRow("loop closes around a tube")
            << "tube" << "e:6-7" << "SelComLoopSelectEdge" << 1
            << "e:" + edgeList({{6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {6, 11}}) << 5;
        QTest::newRow("loop follows the border of a tube")
            << "tube" << "e:0-1" << "SelComLoopSelectEdge" << 1
            << "e:" + edgeList({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {0, 5}}) << 5;
        QTest::newRow("loop follows a grid's border to its corners")
            << "grid4" << "e:1-2" << "SelComLoopSelectEdge" << 1 << "e:0-1,1-2,2-3,3-4" << 3;
        // The grid has five vertices per row, so row 10..14 crosses it. The walk ends at 10 and 14
        // on the border, with three edges added to 11-12.
        QTest::newRow("loop crosses a grid")
            << "grid4" << "e:11-12" << "SelComLoopSelectEdge" << 1 << "e:10-11,11-12,12-13,13-14" << 3;
        QTest::newRow("loop stops at a vertex with three faces")
            << "cube" << "e:0-1" << "SelComLoopSelectEdge" << 1 << "e:0-1" << 0;
        QTest::newRow("loop stops at a vertex with five faces")
            << "fivePole" << "e:0-1" << "SelComLoopSelectEdge" << 1 << "e:0-1" << 0;
        // Each edge of the cube lies between two faces, so there is no outline to select and the
        // command reports that instead.
        QTest::newRow("ridge on a closed mesh")
            << "cube" << "" << "SelComRidgeEdge" << 1 << "notice:Edge Selection not found." << -1;
        // The outline has eight edges and 0-1 is selected already, which leaves seven pushes. The
        // four inner edges at vertex 4 stay out.
        QTest::newRow("ridge on a plane selects the outline")
            << "grid2" << "e:0-1" << "SelComRidgeEdge" << 1
            << "e:" + edgeList({{0, 1}, {1, 2}, {2, 5}, {5, 8}, {7, 8}, {6, 7}, {3, 6}, {0, 3}}) << 7;
        // The six edges of the sphere's first ring, which part the top fan, faces 0..5, from the
        // rest.
        const QString capLoop = edgeList({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {1, 6}});
        QTest::newRow("surrounded inside a closed loop selects the cap")
            << "sphere" << "e:" + capLoop + " f:0" << "SelComSurroundedFace" << 1
            << "e:" + capLoop + " f:0,1,2,3,4,5" << 5;
        // With no selected edges to stop it, the flood reaches all 24 faces, 23 of them new.
        QTest::newRow("surrounded without the loop selects the whole piece")
            << "sphere" << "f:0" << "SelComSurroundedFace" << 1 << "f:" + range(0, 23) << 23;
        // Face 3 joins through its edge 4-5. Faces 0 and 2 belong to the other quad and stay
        // unselected.
        QTest::newRow("chained stays in its piece, line polygons included")
            << "twoQuads" << "f:1" << "SelComChainedFace" << 1 << "f:1,3" << 1;
        // Same start as the surrounded row above, but here the selected loop doesn't hold the
        // flood back.
        QTest::newRow("chained covers the piece across a loop")
            << "sphere" << "e:" + capLoop + " f:0" << "SelComChainedFace" << 1
            << "e:" + capLoop + " f:" + range(0, 23) << 23;
        QTest::newRow("edge to vertex")
            << "grid1" << "e:0-1" << "SelComEdgeToVertex" << 1 << "v:0,1 e:0-1" << 2;
        QTest::newRow("edge to vertex pushes a shared vertex once")
            << "grid1" << "e:0-1,1-3" << "SelComEdgeToVertex" << 1 << "v:0,1,3 e:0-1,1-3" << 3;
        QTest::newRow("edge to vertex on selected vertices pushes nothing")
            << "grid1" << "v:0,1 e:0-1" << "SelComEdgeToVertex" << 1 << "v:0,1 e:0-1" << 0;
        // Of the two selected edges only 0-2 has a line polygon, face 2. The start lists them out
        // of order on purpose of the result being sorted by describe().
        QTest::newRow("edge to line polygon")
            << "twoQuads" << "e:0-2,0-1" << "SelComEdgeToLinePolygon" << 1 << "e:0-1,0-2 f:2" << 1;
        QTest::newRow("edge to line polygon without one")
            << "twoQuads" << "e:0-1" << "SelComEdgeToLinePolygon" << 1 << "notice:Edge Selection not found." << -1;
        // Face 0 is selected but hidden, so only the corners of face 3 are taken; face 0 keeps
        // both flags.
        QTest::newRow("face to vertex ignores a hidden face")
            << "grid2" << "f:0,3 h:0" << "SelComFaceToVertex" << 1 << "v:4,5,7,8 f:0,3 h:0" << 4;
        QTest::newRow("face to vertex with only a hidden face")
            << "grid2" << "f:0 h:0" << "SelComFaceToVertex" << 1 << "notice:Face Selection not found." << -1;
        QTest::newRow("face to edge")
            << "grid1" << "f:0" << "SelComFaceToEdge" << 1 << "e:0-1,0-2,1-3,2-3 f:0" << 4;
        // Four faces have 16 corners between them but only nine different vertices, and each is
        // pushed once.
        QTest::newRow("face to vertex pushes a shared vertex once")
            << "grid2" << "f:0,1,2,3" << "SelComFaceToVertex" << 1 << "v:" + range(0, 8) + " f:0,1,2,3" << 9;
        // Eight sides, of which 1-4 is shared by both faces, make seven pushes.
        QTest::newRow("face to edge pushes a shared side once")
            << "grid2" << "f:0,1" << "SelComFaceToEdge" << 1 << "e:0-1,0-3,1-2,1-4,2-5,3-4,4-5 f:0,1" << 7;
        // Vertex 12 is the middle of the 5 by 5 vertices. Its edges lead to 7, 11, 13 and 17; the
        // diagonal vertices 6, 8, 16 and 18 are not taken.
        QTest::newRow("expand vertex selection takes the edge neighbours")
            << "grid4" << "v:12" << "SelComExpandVertSel" << 1 << "v:7,11,12,13,17" << 4;
        QTest::newRow("expand vertex selection spreads one ring per run")
            << "grid4" << "v:0,24" << "SelComExpandVertSel" << 1 << "v:0,1,5,19,23,24" << 4;
        // The first run adds 7, 11, 13 and 17, the four pushes checked here. The second run starts
        // from those five faces and brings the total to 13.
        QTest::newRow("expand face selection twice grows two rings")
            << "grid5" << "f:12" << "SelComExpandFaceSel" << 2 << "f:2,6,7,8,10,11,12,13,14,16,17,18,22" << 4;
        QTest::newRow("expand face selection takes a line polygon on a side")
            << "twoQuads" << "f:1" << "SelComExpandFaceSel" << 1 << "f:1,3" << 1;
        // Face 2 is a line polygon with two corners, so it can't serve as a starting face, and
        // with nothing else selected the command shows its notice.
        QTest::newRow("expand face selection needs three corners")
            << "twoQuads" << "f:2" << "SelComExpandFaceSel" << 1 << "notice:Face Selection not found." << -1;
    }
    void walks()
    {
        QFETCH(QString, shape);
        QFETCH(QString, start);
        QFETCH(QString, command);
        QFETCH(int, times);
        QFETCH(QString, expected);
        QFETCH(int, pushes);
        WalkScene s;
        // The scope operator is needed because the fetched column `shape` hides the function of
        // that name.
        KZMeshNode *mesh = s.add(::shape(shape), shape);
        apply(*mesh, start);
        const QString before = describe(*mesh);
        QCOMPARE(before, start.isEmpty() ? QString() : before);
        QUndoStack *stack = s.doc.stack();
        // Taken after the mesh was added, so the index `steps` is that of the step pushed by the
        // first run.
        const int steps = stack->count();
        for (int i = 0; i < times; ++i)
            s.run(command);
        if (expected.startsWith(QLatin1String("notice:"))) {
            // mid(7) drops the "notice:" prefix. Comparing whole lists also rejects a second
            // message.
            QCOMPARE(s.notices(), QStringList(expected.mid(7)));
            QCOMPARE(stack->count(), steps);
            QCOMPARE(describe(*mesh), before);
            return;
        }
        QVERIFY(s.notices().isEmpty());
        QCOMPARE(describe(*mesh), expected);
        QCOMPARE(stack->count(), steps + times);
        // The step carries the action's own text, which ties the history entry to the command that
        // ran.
        QCOMPARE(stack->text(steps), s.doc.window->findChild<QAction *>(command)->text());
        if (pushes >= 0)
            QCOMPARE(stack->command(steps)->childCount(), pushes);
        // One undo per run, so the comparison below also shows that a run leaves nothing outside
        // its own step.
        for (int i = 0; i < times; ++i)
            stack->undo();
        QCOMPARE(describe(*mesh), before);
    }

    // The floods from many selected faces end as the one-face flood of the mesh run from each of
    // them in turn would: the same selection with as many pushes, on grids cut into pieces by
    // selected edges, with hidden faces and seeds inside pieces an earlier seed flooded.
    void floodsMatchOneFloodPerSeed_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<quint32>("pattern");
        for (quint32 pattern : {1u, 2u, 3u}) {
            QTest::newRow(qPrintable(QStringLiteral("surrounded %1").arg(pattern)))
                << "SelComSurroundedFace" << pattern;
            QTest::newRow(qPrintable(QStringLiteral("chained %1").arg(pattern))) << "SelComChainedFace" << pattern;
        }
    }
    void floodsMatchOneFloodPerSeed()
    {
        QFETCH(QString, command);
        QFETCH(quint32, pattern);
        WalkScene s;
        KZMeshNode *mesh = s.add(kzmesh::grid(8), QStringLiteral("A"));
        KZMeshNode *reference = s.add(kzmesh::grid(8), QStringLiteral("B"));
        // Adding the reference moved the node selection to it. It is handed back so that the
        // command later works on `mesh` alone, while the reference is flooded by direct calls.
        reference->setSelected(false);
        mesh->setSelected(true);
        // The same pseudo-random edges, selected faces and hidden faces on both.
        quint32 state = pattern * 2654435761u;
        // Returns true in roughly `percent` of 100 draws. The state wraps as an unsigned 32-bit
        // number and depends only on `pattern`, so a failing row repeats exactly.
        const auto draw = [&state](int percent) {
            state = state * 1664525u + 1013904223u;
            return int((state >> 16) % 100u) < percent;
        };
        // Sorted so that each draw goes to the same edge on every run, whatever order the
        // container gives. The two grids are built alike, so one key names the same edge in both.
        QList<quint64> keys = mesh->edges().keys();
        std::sort(keys.begin(), keys.end());
        for (quint64 key : keys) {
            if (draw(35)) {
                mesh->setEdgeFlags(key, KZEdge::Selected);
                reference->setEdgeFlags(key, KZEdge::Selected);
            }
        }
        for (int f = 0; f < mesh->faceCount(); ++f) {
            // The second draw happens only when the first fails, so about 20 percent of the faces
            // are selected, 8 percent hidden, and none starts as both.
            const quint8 bits = draw(20) ? KZFace::Selected : draw(10) ? KZFace::Hidden : 0;
            if (bits) {
                mesh->setFaceFlags(f, bits);
                reference->setFaceFlags(f, bits);
            }
        }
        QUndoStack *stack = s.doc.stack();
        // Tells the reference flood whether selected edges are borders: they are for the
        // surrounded command but not for the chained one.
        const bool stop = command == QLatin1String("SelComSurroundedFace");
        // Collected before the first flood, as flooding selects further faces, which would
        // otherwise be read as seeds too.
        QVector<int> seeds;
        for (int f = 0; f < reference->faceCount(); ++f) {
            if (reference->faceAt(f)->flags & KZFace::Selected)
                seeds << f;
        }
        {
            // The macro gathers the pushes of all seeds into one step and is closed at the end of
            // this scope, before the child count is read from the top of the stack.
            KZUndoMacro macro(QStringLiteral("Reference"));
            for (int f : seeds)
                reference->selectConnectedFaces(f, stop);
        }
        const int pushes = stack->command(stack->count() - 1)->childCount();
        // Rules out a pattern in which the floods add nothing, where equal results would show
        // little.
        QVERIFY(pushes > 0);
        s.run(command);
        QCOMPARE(describe(*mesh), describe(*reference));
        QCOMPARE(stack->text(stack->count() - 1), s.doc.window->findChild<QAction *>(command)->text());
        QCOMPARE(stack->command(stack->count() - 1)->childCount(), pushes);
    }

    // Without a selected mesh, or with only a locked one, each command shows its notice and leaves
    // the history alone.
    void noTargetShowsTheNotice_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("locked");
        // Two rows per command, unselected and locked.
        for (const char *command : walkCommands) {
            QTest::newRow(qPrintable(QStringLiteral("%1 unselected").arg(command))) << QString(command) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 locked").arg(command))) << QString(command) << true;
        }
    }
    void noTargetShowsTheNotice()
    {
        QFETCH(QString, command);
        QFETCH(bool, locked);
        WalkScene s;
        KZMeshNode *mesh = s.add(twoQuadsAndALine(), QStringLiteral("Mesh"));
        // Gives the commands vertices, faces and edges to work on, the line polygon's diagonal 0-2
        // among them. The notice is then due to the state of the mesh and not to an empty
        // selection.
        apply(*mesh, QStringLiteral("v:0 e:0-1,0-2 f:0,1"));
        // The locked mesh stays selected, so the two cases test separate conditions.
        if (locked)
            mesh->setLocked(true);
        else
            mesh->setSelected(false);
        const int steps = s.doc.stack()->count();
        s.run(command);
        QCOMPARE(s.doc.stack()->count(), steps);
        QCOMPARE(s.notices().size(), 1);
        // Only the ending is compared, since the kind of selection named before it differs between
        // commands.
        QVERIFY(s.notices().first().endsWith(QLatin1String("Selection not found.")));
    }

    // Two tubes with the same indices: each ring stays in its own mesh.
    void twoMeshesAreWalkedEachOnItsOwn()
    {
        WalkScene s;
        KZMeshNode *a = s.add(kzmesh::cylinder(6, 2), QStringLiteral("A"));
        KZMeshNode *b = s.add(kzmesh::cylinder(6, 2), QStringLiteral("B"));
        a->setSelected(true);  // adding B took the node selection
        QVERIFY(a->isSelected() && b->isSelected());
        // Edge 0-6 lies in the tube's first row of quads and 7-13 in the second, so a walk that
        // mixed up the meshes would give different rings.
        apply(*a, QStringLiteral("e:0-6"));
        apply(*b, QStringLiteral("e:7-13"));
        const int steps = s.doc.stack()->count();
        s.run(QStringLiteral("SelComRingSelectEdge"));
        QCOMPARE(describe(*a), "e:" + edgeList({{0, 6}, {1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}}));
        QCOMPARE(describe(*b), "e:" + edgeList({{6, 12}, {7, 13}, {8, 14}, {9, 15}, {10, 16}, {11, 17}}));
        // Both meshes share one undo step, and the single undo below has to restore them together.
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        s.doc.stack()->undo();
        QCOMPARE(describe(*a), QStringLiteral("e:0-6"));
        QCOMPARE(describe(*b), QStringLiteral("e:7-13"));
    }
};

KZ_TEST(tst_KZSelectionWalkCommands)
#include "tst_kzselectionwalkcommands.moc"
