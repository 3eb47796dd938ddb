#include "kztest.h"

#include "kzmeshfixtures.h"
#include "kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzedgecommands.h"

#include <cstring>
#include <limits>

using namespace kzmesh;

namespace {

quint32 edgeWeightBits(float weight)
{
    quint32 bits;
    std::memcpy(&bits, &weight, sizeof bits);
    return bits;
}

// The weight of the pair's edge as bits; all ones when the pair has no edge.
quint32 edgeWeightBitsOf(const KZMeshNode &mesh, qint32 a, qint32 b)
{
    const KZEdge *edge = mesh.findEdge(a, b);
    return edge ? edgeWeightBits(mesh.edgeWeight(edge)) : ~quint32(0);
}

} // namespace

// The edge weights the mesh keeps beside its edge records: a weight is one unless its bits are
// all zero, and it follows its edge through rebuilds, compaction, copies and undo.
class tst_KZMeshEdgeWeights : public QObject
{
    Q_OBJECT
private slots:
    void weightFollowsEdge_data();
    void weightFollowsEdge();
    void deletedEdgeTakesItsWeight();
};

void tst_KZMeshEdgeWeights::weightFollowsEdge_data()
{
    QTest::addColumn<float>("weight");
    QTest::newRow("positive") << 0.5f;
    QTest::newRow("negative zero") << -0.0f;
    QTest::newRow("zero") << 0.0f;
    QTest::newRow("large") << 1e30f;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN();
}

void tst_KZMeshEdgeWeights::weightFollowsEdge()
{
    QFETCH(float, weight);
    const quint32 bits = edgeWeightBits(weight);
    const bool weighted = bits != 0;

    // Vertex 0 has no face: compaction moves every other vertex down by one.
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({9, 9, 9});
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex({float(i & 1), float(i >> 1), 0});
    addFace(*mesh, {1, 3, 4, 2});
    mesh->rebuildEdges();
    mesh->storeEdgeWeight(mesh->findEdge(1, 3), weight);
    QCOMPARE(mesh->hasEdgeWeights(), weighted);
    QCOMPARE(edgeWeightBitsOf(*mesh, 1, 3), bits);
    QCOMPARE(edgeWeightBitsOf(*mesh, 3, 4), 0u);

    mesh->rebuildEdges();
    QCOMPARE(edgeWeightBitsOf(*mesh, 1, 3), bits);

    mesh->compact();
    QCOMPARE(edgeWeightBitsOf(*mesh, 0, 2), bits);
    // The new {1, 3} is the old {2, 4}: the weight stays with its own edge.
    QCOMPARE(edgeWeightBitsOf(*mesh, 1, 3), 0u);
    QCOMPARE(mesh->hasEdgeWeights(), weighted);

    std::unique_ptr<KZMeshNode> copy = mesh->clone();
    QCOMPARE(edgeWeightBitsOf(*copy, 0, 2), bits);
    QCOMPARE(copy->hasEdgeWeights(), weighted);

    // Through the undoable command, starting from an edge without weight.
    UndoDocument doc;
    mesh->storeEdgeWeight(mesh->findEdge(0, 2), 0.0f);
    QVERIFY(!mesh->hasEdgeWeights());
    doc.solution->pushCommand(new setEdgeWeightCommand(mesh.get(), mesh->findEdge(0, 2), 0.0f, weight));
    QCOMPARE(edgeWeightBitsOf(*mesh, 0, 2), bits);
    doc.stack->undo();
    QCOMPARE(edgeWeightBitsOf(*mesh, 0, 2), 0u);
    QVERIFY(!mesh->hasEdgeWeights());
    doc.stack->redo();
    QCOMPARE(edgeWeightBitsOf(*mesh, 0, 2), bits);

    // Resetting the table drops every attribute.
    mesh->resetEdges();
    QVERIFY(!mesh->hasEdgeWeights());
    QCOMPARE(edgeWeightBitsOf(*mesh, 0, 2), 0u);
}

// An edge no face joins any more goes with its weight; a record made later in its place, for
// another pair or the same one, starts without.
void tst_KZMeshEdgeWeights::deletedEdgeTakesItsWeight()
{
    auto mesh = grid(2);
    mesh->rebuildEdges();
    mesh->storeEdgeWeight(mesh->findEdge(7, 8), 1.5f);
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 0.25f);
    mesh->removeFace(3);  // {4, 7, 8, 5}: {7, 8} and {8, 5} go
    mesh->rebuildEdges();
    QVERIFY(!mesh->findEdge(7, 8));
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 1)), 0.25f);

    addFace(*mesh, {4, 7, 8, 5});
    addFace(*mesh, {8, 7, 6});
    mesh->rebuildEdges();
    QCOMPARE(edgeWeightBitsOf(*mesh, 7, 8), 0u);
    QCOMPARE(edgeWeightBitsOf(*mesh, 5, 8), 0u);
    QCOMPARE(edgeWeightBitsOf(*mesh, 6, 8), 0u);
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 1)), 0.25f);

    mesh->clear();
    QVERIFY(!mesh->hasEdgeWeights());
}

KZ_TEST(tst_KZMeshEdgeWeights)
#include "tst_kzmeshedgeweights.moc"
