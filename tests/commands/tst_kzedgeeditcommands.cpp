#include "kztest.h"

#include "kznear.h"
#include "kzscripteddialogs.h"
#include "kzselectionfixture.h"

#include "commands/kzedgeeditcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzspinbox.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace kzscene;
using namespace kzselfix;
using zvm::Vector3;

namespace {

// Marks the edges as drawn in the last frame, as the renderer does.
void markDrawn(KZMeshNode *mesh)
{
    for (KZEdge *edge : mesh->edges())
        edge->front = 1;
}

// The cube of kzmesh::cube() without its +Y face: a box open at the top, bordered by 2-3-7-6.
std::unique_ptr<KZMeshNode> openBox()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int i = 0; i < 8; ++i)
        mesh->appendVertex({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    kzmesh::addFace(*mesh, {0, 1, 3, 2});
    kzmesh::addFace(*mesh, {4, 6, 7, 5});
    kzmesh::addFace(*mesh, {0, 2, 6, 4});
    kzmesh::addFace(*mesh, {1, 5, 7, 3});
    kzmesh::addFace(*mesh, {0, 4, 5, 1});
    return mesh;
}

// A row of three unit quads; vertex i at (i, 0), vertex 4 + i at (i, 1); quad i over [i, i + 1].
// The rungs (i, 4 + i) cross the row.
std::unique_ptr<KZMeshNode> strip()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex({float(i), 0.0f, 0.0f});
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex({float(i), 1.0f, 0.0f});
    for (int i = 0; i < 3; ++i)
        kzmesh::addFace(*mesh, {i, 4 + i, 5 + i, i + 1});
    return mesh;
}

// Stand-in cuts: the ring of a rung is every rung, any other edge's ring is itself. A cut puts a
// vertex at the ratio from the lower end and joins it to both ends; every call is logged.
class FakeCuts : public KZEdgeCuts
{
public:
    QVector<quint64> ringPath(KZMeshNode *mesh, KZEdge *edge, float) override
    {
        if (edge->higher != edge->lower + 4 || edge->lower > 3)
            return {edge->key()};
        QVector<quint64> path{edge->key()};
        for (int i = 0; i < 4; ++i)
            if (KZEdge *rung = mesh->findEdge(i, i + 4); rung && rung != edge)
                path << rung->key();
        return path;
    }
    int cutRing(KZMeshNode *mesh, KZEdge *edge, float ratio) override { return cut(mesh, edge, ratio, "ring"); }
    int splitEdge(KZMeshNode *mesh, KZEdge *edge, float ratio) override { return cut(mesh, edge, ratio, "split"); }

    QStringList log;

private:
    int cut(KZMeshNode *mesh, KZEdge *edge, float ratio, const char *kind)
    {
        const qint32 lower = qint32(edge->lower);
        const qint32 higher = qint32(edge->higher);
        log << QStringLiteral("%1 %2-%3 %4").arg(QLatin1String(kind)).arg(lower).arg(higher).arg(double(ratio), 0, 'f', 3);
        const Vector3 a = mesh->vertexPosition(lower);
        const Vector3 b = mesh->vertexPosition(higher);
        const int v = mesh->appendVertex(a + (b - a) * ratio);
        mesh->addFaceToEdge(-1, v, lower);
        mesh->addFaceToEdge(-1, v, higher);
        return v;
    }
};

// The edge table in its own order: each edge with its face list and flags.
QString edgeTable(const KZMeshNode *mesh)
{
    QStringList out;
    for (const KZEdge *edge : mesh->edges()) {
        QStringList faces;
        for (qint32 f : edge->faces)
            faces << QString::number(f);
        out << QStringLiteral("%1-%2 [%3] %4").arg(edge->lower).arg(edge->higher).arg(faces.join(' ')).arg(edge->flags);
    }
    return out.join(QLatin1Char('\n'));
}

// A 4 x 4 grid with a fan of triangles on its bottom border around a pole, and a line polygon
// on one of the fan's outer sides; every edge selected.
std::unique_ptr<KZMeshNode> gridWithFan()
{
    auto mesh = kzmesh::grid(4);
    const int pole = mesh->appendVertex({2.0f, -2.0f, 0.0f});
    for (int i = 0; i < 4; ++i)
        kzmesh::addFace(*mesh, {i + 1, i, pole});
    kzmesh::addFace(*mesh, {0, pole});
    return mesh;
}

// Fill Hole's loop search as it was first written, walking the list for every step: the
// reference the faster search must match loop for loop.
QVector<QVector<KZEdge *>> referenceLoops(QVector<KZEdge *> edges)
{
    QVector<QVector<KZEdge *>> loops;
    edges.removeAll(nullptr);
    while (!edges.isEmpty()) {
        QVector<KZEdge *> run{edges.takeFirst()};
        const quint32 start = run.first()->lower;
        quint32 current = run.first()->higher;
        while (current != start) {
            int found = -1;
            for (int i = 0; i < edges.size() && found < 0; ++i) {
                if (edges.at(i)->lower == current || edges.at(i)->higher == current)
                    found = i;
            }
            if (found < 0)
                break;
            KZEdge *next = edges.takeAt(found);
            current = next->lower == current ? next->higher : next->lower;
            run.append(next);
        }
        if (current == start && run.size() >= 3)
            loops.append(run);
    }
    return loops;
}

} // namespace

class tst_KZEdgeEditCommands : public QObject
{
    Q_OBJECT

private slots:
    void extrude_data()
    {
        QTest::addColumn<bool>("twoEdges");
        QTest::addColumn<int>("vertices");
        QTest::newRow("one border edge") << false << 6;
        QTest::newRow("two edges sharing a vertex") << true << 7;
    }

    // New vertices on top of the ends (shared where edges meet), one quad per edge continuing the
    // face's winding, the selection on the new outer edges; one undo restores.
    void extrude()
    {
        QFETCH(bool, twoEdges);
        QFETCH(int, vertices);
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::quad());
        markDrawn(mesh);
        selectEdges(mesh, {{0, 1}});
        if (twoEdges)
            selectEdges(mesh, {{1, 2}});
        const QString before = snapshot(mesh);
        command(doc, "SelComEdgeExtrude")->trigger();
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Edge Extrude"));
        QCOMPARE(countSlots(mesh, true), vertices);
        QCOMPARE(mesh->faceCount(), twoEdges ? 3 : 2);
        const KZFace *added = mesh->faceAt(1);
        QCOMPARE(QVector<qint32>(added->vertexIndices, added->vertexIndices + 4), QVector<qint32>({4, 5, 1, 0}));
        QCOMPARE(mesh->vertexPosition(4), mesh->vertexPosition(0));
        QCOMPARE(mesh->vertexPosition(5), mesh->vertexPosition(1));
        QVERIFY(mesh->findEdge(4, 5)->flags & KZEdge::Selected);
        QVERIFY(!(mesh->findEdge(0, 1)->flags & KZEdge::Selected));
        if (twoEdges) {
            const KZFace *second = mesh->faceAt(2);
            QCOMPARE(QVector<qint32>(second->vertexIndices, second->vertexIndices + 4), QVector<qint32>({5, 6, 2, 1}));
            QVERIFY(mesh->findEdge(5, 6)->flags & KZEdge::Selected);
        }
        doc.stack()->undo();
        mesh->update(mesh->dirty());
        QCOMPARE(snapshot(mesh), before);
    }

    // Selected edges that were not drawn are not extruded.
    void extrudeUndrawn()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::quad());
        selectEdges(mesh, {{0, 1}});
        const int steps = doc.stack()->count();
        command(doc, "SelComEdgeExtrude")->trigger();
        QCOMPARE(notices(doc).value(0), QStringLiteral("Edge Selection not found."));
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(mesh->faceCount(), 1);
    }

    // The border of an open box is closed by triangles facing out like the box's sides, with a
    // side's material; a line polygon on the loop goes. An open chain alone is not a hole.
    void fillHole()
    {
        Document doc;
        auto made = openBox();
        for (int f = 0; f < 5; ++f)
            made->setFaceShaderIndex(f, 3);
        kzmesh::addFace(*made, {2, 3});
        KZMeshNode *mesh = addMesh(doc, std::move(made));
        selectEdges(mesh, {{2, 3}, {3, 7}, {7, 6}});
        QAction *fill = command(doc, "SelComFillHole");
        const int steps = doc.stack()->count();
        fill->trigger();
        QCOMPARE(notices(doc).value(0), QStringLiteral("Edge Selection not found."));
        QCOMPARE(doc.stack()->count(), steps);

        selectEdges(mesh, {{6, 2}});
        const QString before = snapshot(mesh);
        fill->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(!mesh->faceAt(5));
        QCOMPARE(mesh->faceCount(), 8);
        for (int f = 6; f < 8; ++f) {
            const KZFace *triangle = mesh->faceAt(f);
            QCOMPARE(triangle->cornerCount, 3);
            QCOMPARE(triangle->shaderIndex, 3);
            // Outward like the sides: the winding matches what the +Y face of the cube had.
            QVERIFY2(mesh->faceNormal(triangle).y * mesh->faceNormal(mesh->faceAt(1)).z > 0.0f,
                     "the fill faces the other way than the box");
        }
        mesh->update(mesh->dirty());
        for (const KZEdge *edge : mesh->edges())
            QVERIFY(mesh->isEdgeWindingConsistent(edge));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // Random lists of a grid's edges (in random order, some left out, a null among them): the
    // loops found are the reference search's, in the same order and each from the same edge.
    void fillHoleLoopsMatchReference()
    {
        auto mesh = kzmesh::grid(5);
        kzmesh::updated(mesh.get());
        QVector<KZEdge *> all;
        for (KZEdge *edge : mesh->edges())
            all << edge;
        std::mt19937 random(11);
        int found = 0;
        for (int round = 0; round < 200; ++round) {
            QVector<KZEdge *> edges = all;
            std::shuffle(edges.begin(), edges.end(), random);
            edges.resize(int(random() % quint32(edges.size() + 1)));
            if (round % 3 == 0)
                edges.insert(int(random() % quint32(edges.size() + 1)), nullptr);
            const QVector<QVector<KZEdge *>> loops = SelComFillHole::closedLoops(edges);
            QCOMPARE(loops, referenceLoops(edges));
            found += loops.size();
        }
        QVERIFY(found > 50);
    }

    // A three-vertex chain whose middle is 1 off the chord's midpoint bends to 1.375 off it; the
    // ends stay.
    void smoothEdge()
    {
        Document doc;
        auto made = std::make_unique<KZMeshNode>();
        made->appendVertex({0.0f, 0.0f, 0.0f});
        made->appendVertex({1.0f, 1.0f, 0.0f});
        made->appendVertex({2.0f, 0.0f, 0.0f});
        kzmesh::addFace(*made, {0, 1});
        kzmesh::addFace(*made, {1, 2});
        KZMeshNode *mesh = addMesh(doc, std::move(made));
        selectEdges(mesh, {{0, 1}, {1, 2}});
        const QString before = snapshot(mesh);
        command(doc, "SelComSmoothEdge")->trigger();
        QVERIFY(kztest::near(mesh->vertexPosition(1), Vector3(1.0f, 1.375f, 0.0f), 1e-6f));
        QCOMPARE(mesh->vertexPosition(0), Vector3(0.0f, 0.0f, 0.0f));
        QCOMPARE(mesh->vertexPosition(2), Vector3(2.0f, 0.0f, 0.0f));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // Split along the middle line of a 2 x 2 grid, the two halves share no vertex.
    void separateEdge()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::grid(2));
        selectEdges(mesh, {{1, 4}, {4, 7}});
        const QString before = snapshot(mesh);
        command(doc, "SelComSeparateEdge")->trigger();
        QSet<qint32> left, right;
        for (int f : {0, 2})
            for (int c = 0; c < 4; ++c)
                left << mesh->faceAt(f)->vertexIndices[c];
        for (int f : {1, 3})
            for (int c = 0; c < 4; ++c)
                right << mesh->faceAt(f)->vertexIndices[c];
        QVERIFY(!left.intersects(right));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // Two selected rungs of one ring are one group; an edge whose ring is itself is a group of its
    // own; a selected edge with three faces starts no group.
    void divideGroups()
    {
        Document doc;
        auto made = strip();
        made->appendVertex({1.0f, 0.5f, 1.0f});
        kzmesh::addFace(*made, {1, 5, 8});
        KZMeshNode *mesh = addMesh(doc, std::move(made));
        FakeCuts cuts;
        selectEdges(mesh, {{1, 5}});
        QCOMPARE(mesh->findEdge(1, 5)->faces.size(), 3);
        QVERIFY(SelComDivideEdge::groups(mesh, cuts).isEmpty());

        selectEdges(mesh, {{0, 4}, {2, 6}, {0, 1}});
        QVector<QVector<quint64>> groups = SelComDivideEdge::groups(mesh, cuts);
        std::sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) { return a.size() < b.size(); });
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(0), QVector<quint64>({KZEdge::makeKey(0, 1)}));
        QCOMPARE(groups.at(1).size(), 4);
        QVERIFY(groups.at(1).contains(KZEdge::makeKey(0, 4)));
        QVERIFY(groups.at(1).contains(KZEdge::makeKey(2, 6)));
    }

    // With 3 parts the ring is cut at 1/3 and then the longer piece at 1/2, through the dialog,
    // as one step; an edge alone is split the same way.
    void divide()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, strip());
        selectEdges(mesh, {{2, 6}, {3, 7}});
        FakeCuts cuts;
        KZEdgeCuts *previous = SelComDivideEdge::installCuts(&cuts);
        KZScriptedDialogs dialogs;
        dialogs.onExec = [](QDialog &dialog) {
            dialog.findChild<KZSpinBox *>(QStringLiteral("division"))->setValue(3);
            return int(QDialog::Accepted);
        };
        auto *divide = qobject_cast<SelComDivideEdge *>(command(doc, "SelComDivideEdge"));
        const int steps = doc.stack()->count();
        divide->doCommand();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(cuts.log.size(), 2);
        QVERIFY(cuts.log.at(0).startsWith(QStringLiteral("ring ")));
        QVERIFY(cuts.log.at(0).endsWith(QStringLiteral(" 0.333")));
        // The second cut halves the piece from the new vertex to the far end.
        const int first = mesh->vertexCount() - 2;
        QCOMPARE(mesh->vertexPosition(first).y, 1.0f / 3.0f);
        QVERIFY(cuts.log.at(1).endsWith(QStringLiteral(" 0.500")));
        QVERIFY(cuts.log.at(1).contains(QString::number(first)));
        QVERIFY(kztest::near(mesh->vertexPosition(first + 1).y, 2.0f / 3.0f, 1e-6f));

        cuts.log.clear();
        mesh->clearAllEdgeFlags(KZEdge::Selected);
        selectEdges(mesh, {{0, 1}});
        SelComDivideEdge::divide(mesh, cuts, {KZEdge::makeKey(0, 1)}, 2);
        QCOMPARE(cuts.log, QStringList({"split 0-1 0.500"}));
        SelComDivideEdge::installCuts(previous);
    }

    // Every edge of a grid with a fan divided in three: the command, whose edge rebuilds revisit
    // only the faces each cut changed, leaves the same mesh and edge table as the same cuts
    // rebuilding from every face; one undo restores the mesh.
    void divideEverythingMatchesWholeRebuilds()
    {
        Document doc;
        KZMeshNode *tracked = addMesh(doc, gridWithFan(), QStringLiteral("Tracked"));
        for (KZEdge *edge : tracked->edges())
            tracked->setEdgeFlags(edge, KZEdge::Selected);
        const QString before = snapshot(tracked);
        KZScriptedDialogs dialogs;
        dialogs.onExec = [](QDialog &dialog) {
            dialog.findChild<KZSpinBox *>(QStringLiteral("division"))->setValue(3);
            return int(QDialog::Accepted);
        };
        const int steps = doc.stack()->count();
        command(doc, "SelComDivideEdge")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        tracked->setSelected(false);

        KZMeshNode *whole = addMesh(doc, gridWithFan(), QStringLiteral("Whole"));
        for (KZEdge *edge : whole->edges())
            whole->setEdgeFlags(edge, KZEdge::Selected);
        QCOMPARE(snapshot(whole), before);
        {
            KZUndoMacro macro(QStringLiteral("Divide Edge"));
            for (const QVector<quint64> &group : SelComDivideEdge::groups(whole, *SelComDivideEdge::cuts()))
                SelComDivideEdge::divide(whole, *SelComDivideEdge::cuts(), group, 3);
        }
        QVERIFY(countSlots(tracked, false) > 60);
        QCOMPARE(snapshot(tracked), snapshot(whole));
        QCOMPARE(edgeTable(tracked), edgeTable(whole));
        tracked->update(tracked->dirty());
        whole->update(whole->dirty());
        QCOMPARE(edgeTable(tracked), edgeTable(whole));
        doc.stack()->undo();
        QCOMPARE(snapshot(whole), before);
        doc.stack()->setIndex(steps);
        QCOMPARE(snapshot(tracked), before);
    }

    // With the tools' own cuts: 3 parts on one rung of a strip cut the whole ring twice into equal
    // thirds in one step; an edge without a ring (a triangle's) is split alone; an edge on three
    // faces stays as it is.
    void divideWithTheToolsCuts()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, strip());
        selectEdges(mesh, {{1, 5}});
        KZScriptedDialogs dialogs;
        dialogs.onExec = [](QDialog &dialog) {
            dialog.findChild<KZSpinBox *>(QStringLiteral("division"))->setValue(3);
            return int(QDialog::Accepted);
        };
        QAction *divide = command(doc, "SelComDivideEdge");
        QVERIFY(divide->isEnabled());
        const int steps = doc.stack()->count();
        divide->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Divide Edge"));
        const auto countAt = [](const KZMeshNode *m, const Vector3 &p) {
            int n = 0;
            for (const KZVertex *vertex : m->vertices())
                n += vertex && kztest::within(vertex->position, p, 1e-5f) ? 1 : 0;
            return n;
        };
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(countAt(mesh, Vector3(float(i), 1.0f / 3.0f, 0.0f)), 1);
            QCOMPARE(countAt(mesh, Vector3(float(i), 2.0f / 3.0f, 0.0f)), 1);
        }
        int quads = 0;
        for (const KZFace *face : mesh->faces())
            quads += face && face->cornerCount == 4 ? 1 : 0;
        QCOMPARE(quads, 9);
        doc.stack()->undo();
        QCOMPARE(countSlots(mesh, true), 8);
        mesh->setSelected(false);

        KZMeshNode *triangle = addMesh(doc, kzmesh::triangle(), QStringLiteral("Triangle"));
        selectEdges(triangle, {{0, 1}});
        divide->trigger();
        QCOMPARE(countAt(triangle, Vector3(0.0f, 1.0f / 3.0f, 0.0f)), 1);
        QCOMPARE(countAt(triangle, Vector3(0.0f, 2.0f / 3.0f, 0.0f)), 1);
        triangle->setSelected(false);

        KZMeshNode *fin = addMesh(doc, strip(), QStringLiteral("Fin"));
        fin->appendVertex({1.0f, 0.0f, 1.0f});
        fin->appendVertex({1.0f, 1.0f, 1.0f});
        kzmesh::addFace(*fin, {1, 5, 9, 8});
        fin->setDirty(KZMeshNode::DirtyAll);
        fin->update(fin->dirty());
        selectEdges(fin, {{1, 5}});
        QCOMPARE(fin->findEdge(1, 5)->faces.size(), 3);
        divide->trigger();
        QCOMPARE(countSlots(fin, true), 10);
        QVERIFY(fin->findEdge(1, 5));
    }
};

KZ_TEST(tst_KZEdgeEditCommands)
#include "tst_kzedgeeditcommands.moc"
