#include "kztest.h"

#include "kzmeshfixtures.h"
#include "kzmeshundofixture.h"

#include "mesh/kzmeshfaceparts.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <algorithm>
#include <random>
#include <vector>

using namespace kzmesh;

namespace {

// A lattice of (cols + 1) x (rows + 1) vertices with cells made quads (either winding), triangle
// pairs or holes, then line faces, one-corner faces, fins on shared sides (edges of three or four
// faces), faces bridging random vertices, and some faces removed again (empty slots); updated.
std::unique_ptr<KZMeshNode> randomMesh(std::mt19937 &rng, int cols, int rows)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i)
            mesh->appendVertex({float(i), float(j), 0.0f});
    const int lattice = mesh->vertexCount();
    const int row = cols + 1;
    std::uniform_int_distribution<int> kind(0, 9);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            const qint32 a = i + j * row, b = i + 1 + j * row, c = i + 1 + (j + 1) * row, d = i + (j + 1) * row;
            switch (kind(rng)) {
            case 0:
                addFace(*mesh, {a, b, c});
                addFace(*mesh, {a, c, d});
                break;
            case 1:
            case 2:  // a hole
                break;
            case 3:
                addFace(*mesh, {a, d, c, b});
                break;
            default:
                addFace(*mesh, {a, b, c, d});
                break;
            }
        }
    }
    std::uniform_int_distribution<int> vertex(0, lattice - 1);
    for (int k = 0; k < 3; ++k) {
        addFace(*mesh, {vertex(rng), vertex(rng)});
        addFace(*mesh, {vertex(rng)});
    }
    for (int k = 0; k < 4; ++k) {  // fins standing on a lattice side
        const int a = vertex(rng);
        const int b = (a % row) < cols ? a + 1 : a - 1;
        const int top = mesh->appendVertex({0.5f, 0.5f, 1.0f + float(k)});
        addFace(*mesh, {a, b, top});
    }
    for (int k = 0; k < 2; ++k) {
        const int a = vertex(rng), b = vertex(rng), c = vertex(rng);
        if (a != b && b != c && a != c)
            addFace(*mesh, {a, b, c});
    }
    std::uniform_int_distribution<int> face(0, mesh->faceCount() - 1);
    for (int k = 0; k < 3; ++k) {
        const int f = face(rng);
        if (mesh->faceAt(f))
            mesh->removeFace(f);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->update(mesh->dirty());
    return mesh;
}

QVector<int> sorted(QVector<int> faces)
{
    std::sort(faces.begin(), faces.end());
    return faces;
}

// The hot faces and the keys of the edges hot through a face.
struct Marks
{
    QVector<int> faces;
    QVector<quint64> edges;
    bool operator==(const Marks &o) const { return faces == o.faces && edges == o.edges; }
};

Marks marksOf(const KZMeshNode *mesh)
{
    Marks marks;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (mesh->faceAt(f) && (mesh->faceAt(f)->flags & KZFace::Hot))
            marks.faces.append(f);
    }
    for (const KZEdge *edge : mesh->edges()) {
        if (edge->flags & KZEdge::HotThroughFace)
            marks.edges.append(edge->key());
    }
    std::sort(marks.edges.begin(), marks.edges.end());
    return marks;
}

bool nothingHot(const KZMeshNode *mesh)
{
    const Marks marks = marksOf(mesh);
    return marks.faces.isEmpty() && marks.edges.isEmpty();
}

// The preview as the walk makes it: the walked faces and every side of them.
void markByWalk(KZMeshNode *mesh, int f)
{
    for (int g : KZMeshFaceParts::walk(mesh, f)) {
        mesh->setFaceFlags(g, KZFace::Hot);
        const KZFace *face = mesh->faceAt(g);
        const int n = qBound(0, int(face->cornerCount), 4);
        for (int c = 0; c < n; ++c) {
            if (KZEdge *side = mesh->findEdge(face->vertexIndices[c], face->vertexIndices[(c + 1) % n]))
                mesh->setEdgeFlags(side, KZEdge::HotThroughFace);
        }
    }
}

// Builds the labels of the (updated) mesh and checks every face's part against the walk, and the
// marks of every third face's part against the walk's marks, which clearHotMarks clears again.
// The number of separate parts, or -1 when the labels were refused.
int checkAgainstWalk(KZMeshNode *mesh)
{
    KZMeshFaceParts parts;
    if (!parts.build(mesh) || !parts.isCurrent(mesh))
        return -1;
    int separateParts = 0;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const QVector<int> walked = sorted(KZMeshFaceParts::walk(mesh, f));
        if (parts.faces(f) != walked || (parts.partOf(f) >= 0) != (mesh->faceAt(f) != nullptr)) {
            qWarning() << "face" << f << "part" << parts.faces(f) << "walk" << walked;
            return -1;
        }
        separateParts += !walked.isEmpty() && walked.first() == f ? 1 : 0;
    }
    mesh->clearHotMarks();
    for (int f = 0; f < mesh->faceCount(); f += 3) {
        if (!mesh->faceAt(f))
            continue;
        parts.mark(mesh, f, KZFace::Hot, KZEdge::HotThroughFace);
        const Marks fromParts = marksOf(mesh);
        mesh->clearHotMarks();
        const bool partsCleared = nothingHot(mesh);
        markByWalk(mesh, f);
        const Marks fromWalk = marksOf(mesh);
        mesh->clearHotMarks();
        if (!partsCleared || !nothingHot(mesh) || !(fromParts == fromWalk) || fromParts.faces.isEmpty()) {
            qWarning() << "marks of face" << f << "differ from the walk's";
            return -1;
        }
    }
    return separateParts;
}

} // namespace

class tst_KZMeshFaceParts : public QObject
{
    Q_OBJECT
private slots:
    void partsAndMarksMatchTheWalk_data();
    void partsAndMarksMatchTheWalk();
    void labelsFollowEditsAndUndo();
    void refusesWhatTheEdgeTableCannotServe();
    void staysCurrentThroughFlagChangesOnly();
};

void tst_KZMeshFaceParts::partsAndMarksMatchTheWalk_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::newRow("small") << 1 << 3 << 3;
    QTest::newRow("strip") << 2 << 12 << 1;
    QTest::newRow("medium") << 3 << 9 << 7;
    QTest::newRow("sparse") << 4 << 8 << 8;
    QTest::newRow("large") << 5 << 20 << 16;
}

// Every face's part is exactly the set the walk reaches, and marking a part sets the same hot
// marks as marking the walk and its sides, which clearHotMarks then clears again.
void tst_KZMeshFaceParts::partsAndMarksMatchTheWalk()
{
    QFETCH(int, seed);
    QFETCH(int, cols);
    QFETCH(int, rows);
    std::mt19937 rng{quint32(seed)};
    for (int round = 0; round < 4; ++round) {
        auto mesh = randomMesh(rng, cols, rows);
        KZMeshFaceParts parts;
        QVERIFY(parts.build(mesh.get()));
        QVERIFY(parts.isCurrent(mesh.get()));

        // The edge records in memory order are the table's edges, each once.
        QVector<quint64> recordKeys, tableKeys;
        mesh->forEachEdgeBatch([&](KZEdge *const *edges, int count) {
            for (int e = 0; e < count; ++e)
                recordKeys.append(edges[e]->key());
        });
        for (const KZEdge *edge : mesh->edges())
            tableKeys.append(edge->key());
        std::sort(recordKeys.begin(), recordKeys.end());
        std::sort(tableKeys.begin(), tableKeys.end());
        QCOMPARE(recordKeys, tableKeys);

        QVERIFY(checkAgainstWalk(mesh.get()) > 1);  // the fixture has more than one part
    }
}

// Undoable edits that join, split and reshape parts, and their undo and redo: after each update
// the labels again match the walk.
void tst_KZMeshFaceParts::labelsFollowEditsAndUndo()
{
    UndoDocument doc;
    std::mt19937 rng{7u};
    auto mesh = randomMesh(rng, 10, 8);
    KZMeshNode *m = mesh.get();
    QVERIFY(checkAgainstWalk(m) > 1);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    auto anyFace = [&] {
        for (;;) {
            const int f = pick(rng) % m->faceCount();
            if (m->faceAt(f))
                return f;
        }
    };
    const int lattice = 11 * 9;
    for (int step = 0; step < 8; ++step) {
        doc.solution->beginMacro(QStringLiteral("Edit"));
        switch (step % 4) {
        case 0:
            m->deleteFace(anyFace());
            break;
        case 1: {  // a face bridging two lattice vertices anywhere joins their parts
            const qint32 corners[3] = {qint32(pick(rng) % lattice), qint32(pick(rng) % lattice),
                                       qint32(pick(rng) % lattice)};
            if (corners[0] != corners[1] && corners[1] != corners[2] && corners[0] != corners[2])
                m->addFace(3, corners);
            break;
        }
        case 2:
            for (int k = 0; k < 5; ++k)
                m->triangulateQuad(anyFace());
            break;
        default:
            m->flipFace(anyFace());
            break;
        }
        doc.solution->endMacro();
        updated(m);
        QVERIFY2(checkAgainstWalk(m) > 0, qPrintable(QStringLiteral("after edit %1").arg(step)));
    }
    while (doc.stack->canUndo()) {
        doc.stack->undo();
        updated(m);
        QVERIFY2(checkAgainstWalk(m) > 0, qPrintable(QStringLiteral("undo at %1").arg(doc.stack->index())));
    }
    while (doc.stack->canRedo()) {
        doc.stack->redo();
        updated(m);
        QVERIFY2(checkAgainstWalk(m) > 0, qPrintable(QStringLiteral("redo at %1").arg(doc.stack->index())));
    }
    // Compaction renumbers every slot and builds the table again.
    m->compact();
    updated(m);
    QVERIFY(m->edgesListEveryFaceSide());
    QVERIFY(checkAgainstWalk(m) > 1);
    doc.stack->clear();
}

void tst_KZMeshFaceParts::refusesWhatTheEdgeTableCannotServe()
{
    auto mesh = grid(2);
    KZMeshFaceParts parts;
    QVERIFY(!parts.build(mesh.get()));  // the edge table is not built yet
    QCOMPARE(parts.partOf(0), -1);
    QCOMPARE(sorted(KZMeshFaceParts::walk(mesh.get(), 0)), (QVector<int>{0, 1, 2, 3}));

    mesh->update(mesh->dirty());
    QVERIFY(mesh->edgesListEveryFaceSide());
    QVERIFY(parts.build(mesh.get()));
    QCOMPARE(parts.faces(3), (QVector<int>{0, 1, 2, 3}));

    // A table of one face per edge does not join the faces.
    mesh->resetEdges();
    QVERIFY(!mesh->edgesListEveryFaceSide());
    QVERIFY(!parts.build(mesh.get()));
    mesh->rebuildEdges();
    QVERIFY(mesh->edgesListEveryFaceSide());
    QVERIFY(parts.build(mesh.get()));

    // A corner on an emptied vertex slot: the edge table leaves that face's sides there out.
    const int v = mesh->appendVertex({5, 5, 0});
    addFace(*mesh, {8, v, 5});
    mesh->setDirty(KZMeshNode::DirtyTopology);
    mesh->update(mesh->dirty());
    QVERIFY(parts.build(mesh.get()));
    // The table rebuilt by hand, with nothing else pending.
    mesh->freeVertexSlot(v);
    mesh->rebuildEdges();
    mesh->setDirtyMask(0);
    QVERIFY(!mesh->edgesListEveryFaceSide());
    QVERIFY(!parts.build(mesh.get()));
    QVERIFY(!parts.isCurrent(mesh.get()));
    QCOMPARE(parts.faces(0), QVector<int>());
}

void tst_KZMeshFaceParts::staysCurrentThroughFlagChangesOnly()
{
    auto mesh = grid(2);
    mesh->update(mesh->dirty());
    KZMeshFaceParts parts;
    QVERIFY(parts.build(mesh.get()));
    mesh->setFaceFlags(1, KZFace::Hot);
    mesh->setFaceFlags(2, KZFace::Selected);
    QVERIFY(parts.isCurrent(mesh.get()));

    // Two parts, joined by a new face: the labels are out of date until built again.
    auto other = grid(1);
    const int base = mesh->vertexCount();
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex(other->vertexPosition(i) + zvm::Vector3(5, 0, 0));
    addFace(*mesh, {base, base + 2, base + 3, base + 1});
    mesh->setDirty(KZMeshNode::DirtyTopology);
    mesh->update(mesh->dirty());
    QVERIFY(!parts.isCurrent(mesh.get()));
    QVERIFY(parts.build(mesh.get()));
    QVERIFY(parts.partOf(0) != parts.partOf(4));
    addFace(*mesh, {2, base, base + 1, 5});
    QVERIFY(!parts.isCurrent(mesh.get()));
    // A raw edit sets no dirty bit: the table lacks the new face's sides, and that is seen.
    QVERIFY(!parts.build(mesh.get()));
    QCOMPARE(KZMeshFaceParts::walk(mesh.get(), 4).size(), 6);
    mesh->setDirty(KZMeshNode::DirtyTopology);
    mesh->update(mesh->dirty());
    QVERIFY(parts.build(mesh.get()));
    QCOMPARE(parts.partOf(0), parts.partOf(4));
    QCOMPARE(parts.faces(4), (QVector<int>{0, 1, 2, 3, 4, 5}));
}

KZ_TEST(tst_KZMeshFaceParts)
#include "tst_kzmeshfaceparts.moc"
