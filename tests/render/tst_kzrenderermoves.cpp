#include "kztest.h"

#include "gltestutil.h"
#include "app/kzparallel.h"
#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"

#include <memory>

using namespace gltest;

namespace {

// What happens to the mesh between the full refills and the partial ones.
enum Change {
    MoveOne,           // one inner vertex
    MoveBorder,        // a corner and a border vertex
    MoveScattered,     // every 75th vertex
    MoveTwice,         // two updates with moves before the refills
    MoveNoUpdate,      // an update that moves nothing
    MoveThenHot,       // a move, then a face turns hot
    MoveThenTopology,  // a move with a face removed
    MoveSmoothAngle,   // a move with a new smooth angle (every normal is recomputed)
    MoveCulled,        // a move while back faces are culled
    MissedChange,      // a move the refills never saw, then another
};

// The drawn indices and every vertex of the face, edge and point groups.
QVector<QByteArray> groupBuffers(KZRendererMesh *mirror)
{
    QVector<QByteArray> out;
    QVector<KZBufferGroup *> groups;
    for (int k = 0; k < mirror->faceGroupCount(); ++k)
        groups << mirror->faceGroup(k);
    groups << mirror->edgeGroup() << mirror->pointGroup();
    for (KZBufferGroup *group : groups) {
        out << readBuffer(group->vertexBuffer.get());
        out << readBuffer(group->indexBuffer.get()).left(4 * group->drawCount);
    }
    return out;
}

void moveVertex(KZMeshNode &mesh, int v, const zvm::Vector3 &by)
{
    mesh.setVertexPosition(v, mesh.vertexPosition(v) + by);
    mesh.setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
}

} // namespace

// After moves alone, the partial refills leave the face, edge and point buffers exactly as the
// full refills would; after any other change they refuse, so that the full refills run.
class tst_KZRendererMoves : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(!KZRenderer::instance()); }

    void partialRefillsEqualFullOnes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("partial");
        QTest::newRow("one vertex") << 12 << int(MoveOne) << true;
        QTest::newRow("corner and border") << 12 << int(MoveBorder) << true;
        // Enough faces change for the parallel slices, below a quarter of all.
        QTest::newRow("scattered, in slices") << 300 << int(MoveScattered) << true;
        QTest::newRow("two updates") << 12 << int(MoveTwice) << true;
        QTest::newRow("nothing moved") << 12 << int(MoveNoUpdate) << true;
        QTest::newRow("then a hot face") << 12 << int(MoveThenHot) << false;
        QTest::newRow("topology") << 12 << int(MoveThenTopology) << false;
        QTest::newRow("smooth angle") << 12 << int(MoveSmoothAngle) << false;
        QTest::newRow("culled") << 12 << int(MoveCulled) << false;
        QTest::newRow("missed change") << 12 << int(MissedChange) << false;
    }
    void partialRefillsEqualFullOnes()
    {
        QFETCH(int, size);
        QFETCH(int, change);
        QFETCH(bool, partial);
        GLContext gl(2);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        renderer.bindVertexArray();
        auto mesh = kzmesh::grid(size);
        // A few highlighted elements, so that colours and status are not all alike.
        mesh->faceAt(1)->flags |= KZFace::Selected;
        mesh->faceAt(size + 2)->flags |= KZFace::Hot;
        mesh->vertexAt(size + 3)->flags |= KZVertex::Selected;
        mesh->faceAt(2 * size + 5)->flags |= KZFace::Hidden;
        mesh->update(mesh->dirty());
        mesh->uploadRenderData(true);
        KZRendererMesh *mirror = mesh->rendererMesh();
        const auto fullRefills = [&] {
            mirror->refillFaces();
            mirror->refillEdgesWithStatus();
            mirror->refillPoints();
        };
        fullRefills();
        mesh->clearChanged();  // the end of the frame

        const int inner = size / 2 + (size / 2) * (size + 1);
        switch (Change(change)) {
        case MoveOne:
            moveVertex(*mesh, inner, {0.1f, 0.2f, 0.7f});
            break;
        case MoveBorder:
            moveVertex(*mesh, 0, {0.0f, 0.0f, -0.5f});
            moveVertex(*mesh, size + 1, {0.3f, 0.0f, 0.5f});
            break;
        case MoveScattered:
            for (int v = 0; v < mesh->vertexCount(); v += 75)
                moveVertex(*mesh, v, {0.0f, 0.0f, v % 150 ? 0.5f : -0.5f});
            break;
        case MoveTwice:
            moveVertex(*mesh, inner, {0.0f, 0.0f, 0.5f});
            mesh->update(mesh->dirty());
            moveVertex(*mesh, inner + 3, {0.0f, 0.0f, 0.5f});
            break;
        case MoveNoUpdate:
            mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
            break;
        case MoveThenHot:
            moveVertex(*mesh, inner, {0.0f, 0.0f, 0.5f});
            mesh->update(mesh->dirty());
            mesh->setFaceFlags(3 * size, KZFace::Hot);
            break;
        case MoveThenTopology:
            moveVertex(*mesh, inner, {0.0f, 0.0f, 0.5f});
            mesh->removeFace(3 * size);
            mesh->setDirty(KZMeshNode::DirtyTopology);
            break;
        case MoveSmoothAngle:
            moveVertex(*mesh, inner, {0.0f, 0.0f, 0.5f});
            mesh->setSmoothAngle(mesh->smoothAngle() == 30.0f ? 60.0f : 30.0f);
            break;
        case MoveCulled:
            moveVertex(*mesh, inner, {0.0f, 0.0f, 0.5f});
            mesh->setDrawPassMask(0x20);
            break;
        case MissedChange:
            moveVertex(*mesh, inner, {0.0f, 0.0f, 0.5f});
            mesh->update(mesh->dirty());
            mesh->clearChanged();  // a frame that drew none of the groups
            moveVertex(*mesh, inner + 2, {0.0f, 0.0f, 0.5f});
            break;
        }
        mesh->update(mesh->dirty());
        QVERIFY(mesh->changed() & KZMeshNode::RenderVertexData);

        const bool faces = mirror->refillMovedFaces();
        const bool edges = mirror->refillMovedEdges();
        const bool points = mirror->refillMovedPoints();
        QCOMPARE(faces, partial);
        QCOMPARE(edges, partial);
        QCOMPARE(points, partial);
        if (!partial)
            return;
        const QVector<QByteArray> moved = groupBuffers(mirror);
        fullRefills();
        const QVector<QByteArray> full = groupBuffers(mirror);
        QCOMPARE(moved.size(), full.size());
        for (int i = 0; i < full.size(); ++i)
            QVERIFY2(moved.at(i) == full.at(i), qPrintable(QStringLiteral("buffer %1").arg(i)));
    }

    // A group another fill wrote since its full refill (here the plain edge and screen point
    // fills) takes no partial refill: its colours are not the ones the partial one keeps.
    void otherFillsEndPartialRefills()
    {
        GLContext gl(2);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        renderer.bindVertexArray();
        auto mesh = kzmesh::grid(8);
        mesh->update(mesh->dirty());
        mesh->uploadRenderData(true);
        KZRendererMesh *mirror = mesh->rendererMesh();
        mirror->refillFaces();
        mirror->refillEdgesWithStatus();
        mirror->refillPoints();
        mirror->refillEdges();
        mirror->refillScreenPoints();
        mesh->clearChanged();
        moveVertex(*mesh, 40, {0.0f, 0.0f, 0.5f});
        mesh->update(mesh->dirty());
        QVERIFY(mirror->refillMovedFaces());
        QVERIFY(!mirror->refillMovedEdges());
        QVERIFY(!mirror->refillMovedPoints());
    }
};

KZ_TEST(tst_KZRendererMoves)
#include "tst_kzrenderermoves.moc"
