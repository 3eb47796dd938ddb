#include "kztest.h"
#include "kzmetatypes.h"
#include "kznear.h"

#include "mesh/kzpickfixture.h"

#include "mesh/kzmeshrecords.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztoolextrude.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <memory>

using zvm::Vector3;


namespace {

constexpr float kRoot2 = 0.70710677f;

// The shapes of the table, every face selected. Unit squares in the z = 0 plane face the front
// camera (normal -z).
// "quad": one square (0,0)-(1,1).
// "folded": that square and a square standing on its right edge, facing +x (a box corner).
// "strip": two squares side by side, (0,0)-(2,1).
// "grid": 3 x 3 squares, (0,0)-(3,3).
void buildShape(KZMeshNode *mesh, const QString &shape)
{
    if (shape == QLatin1String("quad")) {
        kzpick::addSquare(mesh, 0.0f, 0.0f, 0.0f, 1.0f);
    } else if (shape == QLatin1String("folded")) {
        kzpick::addSquare(mesh, 0.0f, 0.0f, 0.0f, 1.0f);
        const int a = mesh->appendVertex({1.0f, 0.0f, 1.0f});
        const int b = mesh->appendVertex({1.0f, 1.0f, 1.0f});
        kzmesh::addFace(*mesh, {1, a, b, 2});
    } else if (shape == QLatin1String("strip")) {
        kzpick::addSquare(mesh, 0.0f, 0.0f, 0.0f, 1.0f);
        const int a = mesh->appendVertex({2.0f, 0.0f, 0.0f});
        const int b = mesh->appendVertex({2.0f, 1.0f, 0.0f});
        kzmesh::addFace(*mesh, {1, a, b, 2});
    } else if (shape == QLatin1String("grid")) {
        for (int j = 0; j <= 3; ++j)
            for (int i = 0; i <= 3; ++i)
                mesh->appendVertex({float(i), float(j), 0.0f});
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                kzmesh::addFace(*mesh, {i + 4 * j, i + 1 + 4 * j, i + 1 + 4 * (j + 1), i + 4 * (j + 1)});
    }
    for (KZFace *face : mesh->faces())
        face->flags |= KZFace::Selected;
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->update(mesh->dirty());
}

// The live faces as corner lists.
QVector<QVector<qint32>> liveFaceCorners(const KZMeshNode *mesh)
{
    QVector<QVector<qint32>> out;
    for (const KZFace *face : mesh->faces()) {
        if (face)
            out.append(QVector<qint32>(face->vertexIndices, face->vertexIndices + face->cornerCount));
    }
    return out;
}

// The points of after left when each point of before takes away one equal point (within 1e-4).
QVector<Vector3> remainder(QVector<Vector3> after, const QVector<Vector3> &before)
{
    for (const Vector3 &p : before) {
        for (int i = 0; i < after.size(); ++i) {
            if ((after.at(i) - p).length() < 1e-4f) {
                after.removeAt(i);
                break;
            }
        }
    }
    return after;
}

// True when the two point lists hold the same points (within 1e-4), in any order.
bool samePoints(const QVector<Vector3> &a, const QVector<Vector3> &b)
{
    return a.size() == b.size() && remainder(a, b).isEmpty();
}

QByteArray describePoints(const QVector<Vector3> &points)
{
    QByteArray text;
    for (const Vector3 &p : points)
        text += zvm::describe(p) + ' ';
    return text;
}

} // namespace

class tst_KZToolExtrude : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void buildApplyCommit_data();
    void buildApplyCommit();
    void solidifyFlips_data();
    void solidifyFlips();
    void moveVertexPushesOneMovePerVertex();
    void symmetryPartners_data();
    void symmetryPartners();
    void nothingSelectedOpensNoMacro();

private:
    void run(int mode, bool perFaces, float value);
    QUndoStack *stack() const { return m_doc->stack(); }

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZCameraNode> m_camera;
    std::unique_ptr<KZToolExtrude> m_tool;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZToolExtrude::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_camera = kzpick::frontCamera();
    m_mesh = m_doc->addMesh();
    m_mesh->setSelected(true);
    m_tool = std::make_unique<KZToolExtrude>();
    m_tool->createGizmos();
}

void tst_KZToolExtrude::cleanup()
{
    if (m_tool)
        m_tool->deleteGizmos();
    m_tool.reset();
    m_camera.reset();
    m_doc.reset();
}

void tst_KZToolExtrude::run(int mode, bool perFaces, float value)
{
    m_tool->setMode(mode);
    m_tool->setPerFaces(perFaces);
    m_tool->setValue(value);
    m_tool->buildPreview(m_camera.get());
    if (mode == KZToolExtrude::Offset)
        m_tool->applyOffset(value);
    else
        m_tool->applyDistance(value);
    m_tool->commit();
}

// Every row: what the commit adds or moves (the live vertex positions that were not there
// before), how many faces live and are selected afterwards, one undo step, and undo giving back
// the mesh as it was.
void tst_KZToolExtrude::buildApplyCommit_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("perFaces");
    QTest::addColumn<float>("value");
    QTest::addColumn<QVector<Vector3>>("changed");
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("selected");

    // One cap at distance 1 along the normal, four sides, the source gone, the cap selected.
    QTest::newRow("quad, Default 1")
        << "quad" << 0 << false << 1.0f
        << QVector<Vector3>{{0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {0, 1, -1}} << 5 << 1;
    // A region: six sides, the shared vertices moved along the normalised sum of both normals.
    QTest::newRow("folded region, Default 1")
        << "folded" << 0 << false << 1.0f
        << QVector<Vector3>{{0, 0, -1}, {0, 1, -1}, {1 + kRoot2, 0, -kRoot2}, {1 + kRoot2, 1, -kRoot2},
                            {2, 0, 1}, {2, 1, 1}}
        << 8 << 2;
    // Per Faces: eight sides, every face its own cap vertices.
    QTest::newRow("folded, Per Faces, Default 1")
        << "folded" << 0 << true << 1.0f
        << QVector<Vector3>{{0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {0, 1, -1},
                            {2, 0, 0}, {2, 0, 1}, {2, 1, 1}, {2, 1, 0}}
        << 10 << 2;
    QTest::newRow("strip, Default -0.5 moves against the normal")
        << "strip" << 0 << false << -0.5f
        << QVector<Vector3>{{0, 0, 0.5f}, {1, 0, 0.5f}, {2, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}, {2, 1, 0.5f}}
        << 8 << 2;
    // Offset: each corner 0.1 inside both of its edges.
    QTest::newRow("quad, Offset 0.1")
        << "quad" << 1 << false << 0.1f
        << QVector<Vector3>{{0.1f, 0.1f, 0}, {0.9f, 0.1f, 0}, {0.9f, 0.9f, 0}, {0.1f, 0.9f, 0}} << 5 << 1;
    // Where two border edges run on in one line the vertex moves by the value along both inward
    // directions' mean.
    QTest::newRow("strip, Offset 0.1, collinear border corners")
        << "strip" << 1 << false << 0.1f
        << QVector<Vector3>{{0.1f, 0.1f, 0}, {1, 0.1f, 0}, {1.9f, 0.1f, 0},
                            {0.1f, 0.9f, 0}, {1, 0.9f, 0}, {1.9f, 0.9f, 0}}
        << 8 << 2;
    // Interior vertices of a region stay where they are (their cap copies coincide with them).
    QVector<Vector3> grid;
    for (int j = 0; j <= 3; ++j) {
        for (int i = 0; i <= 3; ++i) {
            const float x = i == 0 ? 0.1f : i == 3 ? 2.9f : float(i);
            const float y = j == 0 ? 0.1f : j == 3 ? 2.9f : float(j);
            grid.append({x, y, 0.0f});
        }
    }
    QTest::newRow("grid, Offset 0.1, interior stays") << "grid" << 1 << false << 0.1f << grid << 9 + 12 << 9;
    QTest::newRow("strip, Per Faces, Offset 0.1")
        << "strip" << 1 << true << 0.1f
        << QVector<Vector3>{{0.1f, 0.1f, 0}, {0.9f, 0.1f, 0}, {0.9f, 0.9f, 0}, {0.1f, 0.9f, 0},
                            {1.1f, 0.1f, 0}, {1.9f, 0.1f, 0}, {1.9f, 0.9f, 0}, {1.1f, 0.9f, 0}}
        << 10 << 2;
    // Solidify keeps the source (still selected) and adds a shell; Per Faces is not used in it.
    QTest::newRow("strip, Solidify 0.5 ignores Per Faces")
        << "strip" << 2 << true << 0.5f
        << QVector<Vector3>{{0, 0, -0.5f}, {1, 0, -0.5f}, {2, 0, -0.5f}, {0, 1, -0.5f}, {1, 1, -0.5f},
                            {2, 1, -0.5f}}
        << 2 + 2 + 6 << 4;
    // Move Vertex: the source vertices move, nothing is added.
    QTest::newRow("quad, Move Vertex 0.5")
        << "quad" << 3 << false << 0.5f
        << QVector<Vector3>{{0, 0, -0.5f}, {1, 0, -0.5f}, {1, 1, -0.5f}, {0, 1, -0.5f}} << 1 << 1;
    // Per Faces in Move Vertex: the shared vertices follow the last group.
    QTest::newRow("folded, Per Faces, Move Vertex 1")
        << "folded" << 3 << true << 1.0f
        << QVector<Vector3>{{0, 0, -1}, {0, 1, -1}, {2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {2, 1, 1}} << 2 << 2;
}

void tst_KZToolExtrude::buildApplyCommit()
{
    QFETCH(QString, shape);
    QFETCH(int, mode);
    QFETCH(bool, perFaces);
    QFETCH(float, value);
    QFETCH(QVector<Vector3>, changed);
    QFETCH(int, faces);
    QFETCH(int, selected);

    buildShape(m_mesh, shape);
    const QVector<Vector3> beforePositions = kzmesh::livePositions(m_mesh);
    const QVector<QVector<qint32>> beforeFaces = liveFaceCorners(m_mesh);
    const int beforeSelected = kzmesh::selectedFaceCount(m_mesh);
    const int steps = stack()->count();

    run(mode, perFaces, value);

    QCOMPARE(stack()->count(), steps + 1);
    QCOMPARE(stack()->undoText(), mode == KZToolExtrude::MoveVertex ? QStringLiteral("Move")
                                                                    : QStringLiteral("Extrude"));
    const QVector<Vector3> after = kzmesh::livePositions(m_mesh);
    const QVector<Vector3> moved = mode == KZToolExtrude::MoveVertex ? remainder(after, beforePositions)
                                                                     : after.mid(beforePositions.size());
    if (mode != KZToolExtrude::MoveVertex)
        QCOMPARE(after.mid(0, beforePositions.size()), beforePositions);
    QVERIFY2(samePoints(moved, changed), describePoints(moved).constData());
    QCOMPARE(liveFaceCorners(m_mesh).size(), faces);
    QCOMPARE(kzmesh::selectedFaceCount(m_mesh), selected);

    // Every new face lies on live vertices, and each face edge is shared by at most two faces.
    m_mesh->update(m_mesh->dirty());
    for (const KZEdge *edge : m_mesh->edges())
        QVERIFY(edge->faces.size() <= 2);

    stack()->undo();
    m_mesh->update(m_mesh->dirty());
    QCOMPARE(kzmesh::livePositions(m_mesh), beforePositions);
    QCOMPARE(liveFaceCorners(m_mesh), beforeFaces);
    QCOMPARE(kzmesh::selectedFaceCount(m_mesh), beforeSelected);
    for (int v = 0; v < m_mesh->vertexCount(); ++v) {
        if (m_mesh->vertexAt(v))
            QVERIFY2(!m_mesh->vertexAt(v)->faces.isEmpty(), "undo left a vertex without faces");
    }

    // Redo gives the same result again.
    stack()->redo();
    QVERIFY(samePoints(kzmesh::livePositions(m_mesh), after));
    QCOMPARE(liveFaceCorners(m_mesh).size(), faces);
}

// The quad's source face is slot 0, the cap slot 1 and the sides slots 2 to 5; the new vertices
// are 4 to 7 in the source's corner order.
void tst_KZToolExtrude::solidifyFlips_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("sourceFlipped");
    QTest::addColumn<bool>("newFlipped");
    QTest::newRow("0.5: source flipped") << 0.5f << true << false;
    QTest::newRow("-0.5: new shell flipped") << -0.5f << false << true;
    QTest::newRow("0: nothing flipped") << 0.0f << false << false;
}

void tst_KZToolExtrude::solidifyFlips()
{
    QFETCH(float, value);
    QFETCH(bool, sourceFlipped);
    QFETCH(bool, newFlipped);
    buildShape(m_mesh, QStringLiteral("quad"));
    run(KZToolExtrude::Solidify, false, value);
    QCOMPARE(m_mesh->faceCount(), 6);
    const KZFace *source = m_mesh->faceAt(0);
    QCOMPARE(source->vertexIndices[1] == 3, sourceFlipped);
    const KZFace *cap = m_mesh->faceAt(1);
    QCOMPARE(cap->vertexIndices[1] == 7, newFlipped);
    for (int f = 2; f < 6; ++f)
        QCOMPARE(m_mesh->faceAt(f)->vertexIndices[1] >= 4, newFlipped);
    // Positive values: the sides face away from the quad (the shell is closed outwards).
    if (value > 0.0f) {
        const Vector3 centre(0.5f, 0.5f, 0.0f);
        for (int f = 2; f < 6; ++f) {
            const KZFace *side = m_mesh->faceAt(f);
            const Vector3 outward = m_mesh->faceCenter(side) - centre;
            QVERIFY(m_mesh->faceNormal(side).dot(Vector3(outward.x, outward.y, 0.0f)) > 0.0f);
        }
    }
}

void tst_KZToolExtrude::moveVertexPushesOneMovePerVertex()
{
    buildShape(m_mesh, QStringLiteral("quad"));
    run(KZToolExtrude::MoveVertex, false, 0.25f);
    const QUndoCommand *macro = stack()->command(stack()->index() - 1);
    QCOMPARE(macro->text(), QStringLiteral("Move"));
    QCOMPARE(macro->childCount(), 4);
    for (int i = 0; i < macro->childCount(); ++i)
        QCOMPARE(macro->child(i)->text(), QStringLiteral("Move Vertex"));
    QCOMPARE(m_mesh->faceCount(), 1);
    stack()->undo();
    QCOMPARE(m_mesh->vertexPosition(2), Vector3(1.0f, 1.0f, 0.0f));
}

// A mesh node off the origin (mirror plane x = 5 in its own frame) with a square on each side of
// the plane; only the right one is selected. The left one is the exact mirror image, or moved off
// it by several symmetry margins.
void tst_KZToolExtrude::symmetryPartners_data()
{
    QTest::addColumn<float>("offMargins");
    QTest::addColumn<bool>("bothSelected");
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("selectedCaps");
    QTest::newRow("partner extruded too") << 0.0f << false << 2 + 8 << 1;
    QTest::newRow("partner beyond the margin") << 3.0f << false << 1 + 1 + 4 << 1;
    // With Per Faces a selected partner has its own group: each face is extruded once.
    QTest::newRow("selected partner, Per Faces") << 0.0f << true << 2 + 8 << 2;
}

void tst_KZToolExtrude::symmetryPartners()
{
    QFETCH(float, offMargins);
    QFETCH(bool, bothSelected);
    QFETCH(int, faces);
    QFETCH(int, selectedCaps);
    m_mesh->translation = Vector3(5.0f, 0.0f, 0.0f);
    const float margin = m_camera->pixelScale(m_doc->settings->symmetryMargin);
    QVERIFY(margin > 0.0f);
    const float off = offMargins * margin;
    // Right square x in [6, 7]; its mirror in [3, 4], wound to face the same way.
    const int right = kzpick::addSquare(m_mesh, 6.0f, 0.0f, 0.0f, 1.0f);
    const int a = m_mesh->appendVertex({4.0f, 0.0f + off, 0.0f});
    const int b = m_mesh->appendVertex({3.0f, 0.0f + off, 0.0f});
    const int c = m_mesh->appendVertex({3.0f, 1.0f + off, 0.0f});
    const int d = m_mesh->appendVertex({4.0f, 1.0f + off, 0.0f});
    const int left = kzmesh::addFace(*m_mesh, {a, d, c, b});
    m_mesh->faceAt(right)->flags |= KZFace::Selected;
    if (bothSelected)
        m_mesh->faceAt(left)->flags |= KZFace::Selected;
    m_mesh->setDirty(KZMeshNode::DirtyAll);
    m_mesh->update(m_mesh->dirty());
    m_doc->solution()->editFilter()->symmetry = 1;

    run(KZToolExtrude::Default, bothSelected, 1.0f);
    QCOMPARE(liveFaceCorners(m_mesh).size(), faces);
    // A partner's cap is not selected.
    QCOMPARE(kzmesh::selectedFaceCount(m_mesh), selectedCaps);
    for (int f = 0; !bothSelected && f < m_mesh->faceCount(); ++f) {
        if (m_mesh->faceAt(f) && (m_mesh->faceAt(f)->flags & KZFace::Selected))
            QVERIFY(m_mesh->faceCenter(m_mesh->faceAt(f)).x > 5.0f);
    }
    QCOMPARE(m_mesh->faceAt(left) == nullptr, offMargins == 0.0f);
    // No cap vertex is left without a face.
    m_mesh->update(m_mesh->dirty());
    for (const KZVertex *vertex : m_mesh->vertices())
        QVERIFY(!vertex || !vertex->faces.isEmpty());
}

void tst_KZToolExtrude::nothingSelectedOpensNoMacro()
{
    buildShape(m_mesh, QStringLiteral("strip"));
    for (KZFace *face : m_mesh->faces())
        face->flags &= quint8(~KZFace::Selected);
    const int steps = stack()->count();
    run(KZToolExtrude::Default, false, 1.0f);
    QCOMPARE(stack()->count(), steps);
    QCOMPARE(m_tool->workingMesh()->faceCount(), 0);
    // A selected but locked mesh takes no part either.
    for (KZFace *face : m_mesh->faces())
        face->flags |= KZFace::Selected;
    m_mesh->setLocked(true);
    run(KZToolExtrude::Default, false, 1.0f);
    QCOMPARE(stack()->count(), steps);
}

KZ_TEST(tst_KZToolExtrude)
#include "tst_kztoolextrude.moc"
