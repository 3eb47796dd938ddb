/*
 * Tests how a selection spreads over a mesh: along an edge loop from a start edge, and over the
 * faces connected to a start face. Both tests are table driven. A row names a mesh builder, a
 * start and a preparation; the test applies them and compares the marked edges or faces as text.
 * It also compares how many commands the call added to the undo stack, counting from after the
 * preparation. Meshes go through updated() first, because edges must be built before findEdge()
 * can return them.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"
#include "kzmeshundofixture.h"

#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kzmesh;

namespace {

// grid(3) without the quad over the cell (2, 0): vertex (2, 1) is a border vertex with three faces.
std::unique_ptr<KZMeshNode> lShape()
{
    const auto full = grid(3);
    auto mesh = std::make_unique<KZMeshNode>();
    for (int v = 0; v < full->vertexCount(); ++v)
        mesh->appendVertex(full->vertexPosition(v));
    for (int f = 0; f < full->faceCount(); ++f) {
        // The face at index 2 is left out but the vertices are copied in full, so vertex numbers
        // stay those of grid(3) while later faces move down by one: face 3 of the grid becomes
        // face 2 here.
        if (f != 2)
            mesh->appendFace(4, full->faceAt(f)->vertexIndices);
    }
    return mesh;
}

// Two cubes side by side, the second shifted by 5 along x: faces 0 to 5 and 6 to 11.
std::unique_ptr<KZMeshNode> twoCubes()
{
    auto mesh = cube();
    const auto other = cube();
    for (int v = 0; v < other->vertexCount(); ++v)
        mesh->appendVertex(other->vertexPosition(v) + zvm::Vector3(5, 0, 0));
    for (int f = 0; f < other->faceCount(); ++f) {
        const KZFace *face = other->faceAt(f);
        // The first cube fills vertex slots 0 to 7, so vertex 3 of the copy becomes vertex 11.
        addFace(*mesh, {face->vertexIndices[0] + 8, face->vertexIndices[1] + 8, face->vertexIndices[2] + 8,
                        face->vertexIndices[3] + 8});
    }
    return mesh;
}

// The edges carrying bits, "a-b" sorted by key.
QString edgesWith(const KZMeshNode *mesh, quint8 bits)
{
    // The keys are sorted so that the text doesn't depend on the container's order. The higher
    // index sits in the upper half of the key, which puts 8-15 before 14-15.
    QList<quint64> keys = mesh->edges().keys();
    std::sort(keys.begin(), keys.end());
    QStringList out;
    for (quint64 key : keys) {
        const KZEdge *edge = mesh->edges().value(key);
        if (edge->flags & bits)
            out << QStringLiteral("%1-%2").arg(edge->lower).arg(edge->higher);
    }
    return out.join(QLatin1Char(','));
}

// Edges "a-b" whose ends both satisfy the test, sorted by key.
QString edgesWhere(const KZMeshNode *mesh, const std::function<bool(const zvm::Vector3 &)> &on)
{
    QList<quint64> keys = mesh->edges().keys();
    std::sort(keys.begin(), keys.end());
    QStringList out;
    for (quint64 key : keys) {
        const KZEdge *edge = mesh->edges().value(key);
        // Both ends must pass, so an edge that merely touches the row is left out: in grid(10),
        // 60-71 has one end at y = 5 and the other at y = 6.
        if (on(mesh->vertexPosition(int(edge->lower))) && on(mesh->vertexPosition(int(edge->higher))))
            out << QStringLiteral("%1-%2").arg(edge->lower).arg(edge->higher);
    }
    return out.join(QLatin1Char(','));
}

QString selectedFaces(const KZMeshNode *mesh)
{
    QStringList out;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (mesh->faceAt(f) && (mesh->faceAt(f)->flags & KZFace::Selected))
            out << QString::number(f);
    }
    return out.join(QLatin1Char(','));
}

QString faceRange(int first, int last)
{
    QStringList out;
    for (int f = first; f <= last; ++f)
        out << QString::number(f);
    return out.join(QLatin1Char(','));
}

// One edge loop case. The expected edges are a function, not a fixed text, because most rows
// derive them from the positions in the mesh under test.
struct LoopCase
{
    const char *name;
    std::function<std::unique_ptr<KZMeshNode>()> mesh;
    int a, b;           // the start edge
    bool preselect;     // the caller selects the start edge first
    // The KZEdge flag handed to the walk. In the cases below Selected goes through the undo stack,
    // Hot is set without a command, and HotThroughFace marks nothing.
    int mark;
    // The edges expected to carry the mark afterwards, start edge included when preselected.
    std::function<QString(const KZMeshNode *)> expected;
    // Undo commands added by the two walks alone. A full row of grid(10) has 10 edges, so 9 remain
    // beside a preselected start edge.
    int pushes;
};

// The table is a function-local static, so it is built on first use and the reference that
// edgeLoop() keeps to a case stays valid.
const QVector<LoopCase> &loopCases()
{
    static const QVector<LoopCase> cases = {
        {"grid row", [] { return grid(10); }, 59, 60, true, KZEdge::Selected,
         [](const KZMeshNode *m) { return edgesWhere(m, [](const zvm::Vector3 &p) { return p.y == 5; }); }, 9},
        {"grid column", [] { return grid(10); }, 60, 71, true, KZEdge::Selected,
         [](const KZMeshNode *m) { return edgesWhere(m, [](const zvm::Vector3 &p) { return p.x == 5; }); }, 9},
        {"grid border side", [] { return grid(10); }, 4, 5, true, KZEdge::Selected,
         [](const KZMeshNode *m) { return edgesWhere(m, [](const zvm::Vector3 &p) { return p.y == 0; }); }, 9},
        // Through the border vertex with three faces the walk goes on along the border edge.
        {"concave corner", [] { return lShape(); }, 5, 6, true, KZEdge::Selected,
         [](const KZMeshNode *) { return QStringLiteral("4-5,5-6,6-7"); }, 2},
        {"grid row hot", [] { return grid(10); }, 59, 60, false, KZEdge::Hot,
         [](const KZMeshNode *m) {
             // The Hot walk leaves the start edge unmarked, so its entry is cut from the row. The
             // comma goes with it, which works because further edges follow 59-60 in the sorted
             // list.
             return edgesWhere(m, [](const zvm::Vector3 &p) { return p.y == 5; }).remove(QStringLiteral("59-60,"));
         },
         0},
        // Around the middle ring of a two-row cylinder: the walk ends at the start edge, or,
        // when the start edge was not selected, at the first edge it walked.
        {"ring preselected", [] { return cylinder(8, 2); }, 8, 9, true, KZEdge::Selected,
         [](const KZMeshNode *m) { return edgesWhere(m, [](const zvm::Vector3 &p) { return p.z == 1; }); }, 7},
        {"ring not preselected", [] { return cylinder(8, 2); }, 8, 9, false, KZEdge::Selected,
         [](const KZMeshNode *m) { return edgesWhere(m, [](const zvm::Vector3 &p) { return p.z == 1; }); }, 8},
        {"ring hot", [] { return cylinder(8, 2); }, 8, 9, false, KZEdge::Hot,
         [](const KZMeshNode *m) { return edgesWhere(m, [](const zvm::Vector3 &p) { return p.z == 1; }); }, 0},
        // A regular vertex passes the walk on to the opposite spoke; three or five faces stop it.
        {"four quads", [] { return quadFan(4); }, 0, 1, true, KZEdge::Selected,
         [](const KZMeshNode *) { return QStringLiteral("0-1,0-5"); }, 1},
        {"three quads", [] { return quadFan(3); }, 0, 1, true, KZEdge::Selected,
         [](const KZMeshNode *) { return QStringLiteral("0-1"); }, 0},
        {"five quads", [] { return quadFan(5); }, 0, 1, true, KZEdge::Selected,
         [](const KZMeshNode *) { return QStringLiteral("0-1"); }, 0},
        {"cube corner", [] { return cube(); }, 0, 1, true, KZEdge::Selected,
         [](const KZMeshNode *) { return QStringLiteral("0-1"); }, 0},
        {"beside a triangle", [] { return oneRing(4); }, 0, 1, true, KZEdge::Selected,
         [](const KZMeshNode *) { return QStringLiteral("0-1"); }, 0},
        {"other mark", [] { return grid(4); }, 6, 7, false, KZEdge::HotThroughFace,
         [](const KZMeshNode *) { return QString(); }, 0},
    };
    return cases;
}

} // namespace

class tst_KZMeshLoops : public QObject
{
    Q_OBJECT
private slots:
    void edgeLoop_data();
    void edgeLoop();
    void connectedFaces_data();
    void connectedFaces();
};

void tst_KZMeshLoops::edgeLoop_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < loopCases().size(); ++i)
        QTest::newRow(loopCases().at(i).name) << i;
}

void tst_KZMeshLoops::edgeLoop()
{
    QFETCH(int, row);
    const LoopCase &c = loopCases().at(row);
    UndoDocument doc;
    std::unique_ptr<KZMeshNode> mesh = c.mesh();
    updated(mesh.get());
    KZEdge *start = mesh->findEdge(c.a, c.b);
    QVERIFY(start);
    if (c.preselect)
        mesh->selectEdge(start, true);
    const int before = doc.stack->count();

    // The two calls differ in the flag alone and together cover both sides of the start edge:
    // 59-60 in grid(10) has edges of its row at either end. On a ring the first walk already comes
    // round, and the push count shows that the second adds nothing: 8 edges, one preselected, 7
    // pushes.
    mesh->selectEdgeLoop(start, true, c.mark);
    mesh->selectEdgeLoop(start, false, c.mark);

    QCOMPARE(edgesWith(mesh.get(), quint8(c.mark)), c.expected(mesh.get()));
    QCOMPARE(doc.stack->count() - before, c.pushes);
    if (c.mark == KZEdge::Hot)
        QCOMPARE(edgesWith(mesh.get(), KZEdge::Selected), QString());
}

void tst_KZMeshLoops::connectedFaces_data()
{
    QTest::addColumn<int>("builder");  // 0 two cubes, 1 cylinder 8 x 2
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("pushes");

    QTest::newRow("second cube only") << 0 << "" << 8 << false << faceRange(6, 11) << 6;
    QTest::newRow("first cube only") << 0 << "" << 0 << true << faceRange(0, 5) << 6;
    // Faces 7 and 9 are selected beforehand, so 6 - 2 = 4 commands are left to push.
    QTest::newRow("already selected push nothing") << 0 << "select 7 9" << 8 << false << faceRange(6, 11) << 4;
    QTest::newRow("hidden passes the flood") << 0 << "hide 7" << 8 << false << "6,8,9,10,11" << 5;
    QTest::newRow("locked") << 0 << "lock" << 8 << false << "" << 0;
    // The cylinder has two rows of 8 faces. With the ring between them selected and stop set, the
    // flood from face 2 stays in the first row, faces 0 to 7.
    QTest::newRow("ring stops the flood") << 1 << "ring" << 2 << true << faceRange(0, 7) << 8;
    QTest::newRow("ring ignored") << 1 << "ring" << 2 << false << faceRange(0, 15) << 16;
    // A single unselected ring edge is enough to let the flood through to the second row, so 16
    // faces are selected in spite of stop.
    QTest::newRow("ring with a gap") << 1 << "ring gap" << 2 << true << faceRange(0, 15) << 16;
}

void tst_KZMeshLoops::connectedFaces()
{
    QFETCH(int, builder);
    QFETCH(QString, prepare);
    QFETCH(int, start);
    QFETCH(bool, stop);
    QFETCH(QString, expected);
    QFETCH(int, pushes);
    UndoDocument doc;
    std::unique_ptr<KZMeshNode> mesh = builder == 0 ? twoCubes() : cylinder(8, 2);
    updated(mesh.get());
    // The first word is the action and the rest are face numbers: "select 7 9" sets Selected on
    // faces 7 and 9.
    if (prepare.startsWith(QLatin1String("select")) || prepare.startsWith(QLatin1String("hide"))) {
        const QStringList words = prepare.split(QLatin1Char(' '));
        for (int i = 1; i < words.size(); ++i)
            mesh->setFaceFlags(words.at(i).toInt(), words.first() == QLatin1String("hide") ? KZFace::Hidden
                                                                                        : KZFace::Selected);
    } else if (prepare == QLatin1String("lock")) {
        mesh->setLocked(true);
    } else if (prepare.startsWith(QLatin1String("ring"))) {
        // The ring runs over vertices 8 to 15 and the modulo closes it: s = 7 gives the edge 15-8.
        // Stopping at 7 leaves out exactly that edge, which is the gap.
        const int last = prepare.endsWith(QLatin1String("gap")) ? 7 : 8;
        for (int s = 0; s < last; ++s)
            mesh->setEdgeFlags(mesh->findEdge(8 + s, 8 + (s + 1) % 8), KZEdge::Selected);
    }
    const int before = doc.stack->count();

    mesh->selectConnectedFaces(start, stop);

    QCOMPARE(selectedFaces(mesh.get()), expected);
    QCOMPARE(doc.stack->count() - before, pushes);
}

KZ_TEST(tst_KZMeshLoops)
#include "tst_kzmeshloops.moc"
