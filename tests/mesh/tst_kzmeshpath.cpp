/*
 * Runs the A* search on small meshes whose shortest routes can be worked out by hand, and checks
 * the cost step on three loose nodes. Each data row picks a mesh, two vertex slots and the
 * expected outcome. The mesh becomes a graph of nodes linked by pointers, and the path found is
 * then checked against both the node fields and the mesh's real edges.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzmeshpath.h"

#include <functional>

using namespace kzmesh;

namespace {

// The vertex graph the path selection builds: one node per vertex slot, both ends of every edge
// neighbours of each other.
QVector<AStarNode> vertexGraph(const KZMeshNode *mesh)
{
    // Sized once, before any linking: neighbours point into this vector's own storage, so growing
    // it later would leave them dangling.
    QVector<AStarNode> nodes(mesh->vertexCount());
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const zvm::Vector3 p = mesh->vertexPosition(v);
        nodes[v].x = p.x;
        nodes[v].y = p.y;
        nodes[v].z = p.z;
        nodes[v].vertex = v;
    }
    for (const KZEdge *edge : mesh->edges()) {
        nodes[int(edge->lower)].neighbours.append(&nodes[int(edge->higher)]);
        nodes[int(edge->higher)].neighbours.append(&nodes[int(edge->lower)]);
    }
    return nodes;
}

// The second quad is the first one shifted 3 along x. No edge joins vertices 0-3 to 4-7, so no
// route crosses between them.
std::unique_ptr<KZMeshNode> twoQuads()
{
    auto mesh = quad();
    for (int v = 0; v < 4; ++v)
        mesh->appendVertex(mesh->vertexPosition(v) + zvm::Vector3(3, 0, 0));
    addFace(*mesh, {4, 5, 6, 7});
    return mesh;
}

} // namespace

class tst_KZMeshPath : public QObject
{
    Q_OBJECT
private slots:
    void search_data();
    void search();
    void updateCost();
};

void tst_KZMeshPath::search_data()
{
    QTest::addColumn<int>("builder");  // 0 grid(2), 1 hexagon fan, 2 two separate quads
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("goal");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("length");
    QTest::addColumn<float>("cost");
    QTest::addColumn<QList<int>>("exact");  // the path's vertices when only one route is shortest

    // Four unit sides visit five vertices. Several routes tie at cost 4, so no exact path is
    // given.
    QTest::newRow("grid corner to corner") << 0 << 0 << 8 << true << 5 << 4.0f << QList<int>();
    QTest::newRow("grid along a side") << 0 << 0 << 2 << true << 3 << 2.0f << QList<int>{0, 1, 2};
    QTest::newRow("start is goal") << 0 << 4 << 4 << true << 1 << 0.0f << QList<int>{4};
    // Two edges through centre 0 beat the three along the rim, such as 1-2-3-4.
    QTest::newRow("through the centre") << 1 << 1 << 4 << true << 3 << 2.0f << QList<int>{1, 0, 4};
    QTest::newRow("unreachable") << 2 << 0 << 6 << false << 0 << 0.0f << QList<int>();
}

void tst_KZMeshPath::search()
{
    QFETCH(int, builder);
    QFETCH(int, start);
    QFETCH(int, goal);
    QFETCH(bool, found);
    QFETCH(int, length);
    QFETCH(float, cost);
    QFETCH(QList<int>, exact);
    std::unique_ptr<KZMeshNode> mesh = builder == 0 ? grid(2) : builder == 1 ? oneRing(6) : twoQuads();
    updated(mesh.get());
    QVector<AStarNode> nodes = vertexGraph(mesh.get());
    QList<AStarNode *> path;

    QCOMPARE(AStar::search(path, &nodes[start], &nodes[goal]), found);

    QCOMPARE(path.size(), length);
    // The search's own state goes back to 0, so the graph serves the next search as it is: a
    // second search over the reset nodes finds the same path.
    for (const AStarNode &node : nodes)
        QCOMPARE(node.searchState, quint8(0));
    const QList<AStarNode *> first = path;
    for (AStarNode &node : nodes) {
        node.g = node.h = 0.0f;
        node.parent = nullptr;
    }
    path.clear();
    QCOMPARE(AStar::search(path, &nodes[start], &nodes[goal]), found);
    QCOMPARE(path, first);
    // An unreachable goal leaves the path empty, so first() and last() below must not be reached.
    if (!found)
        return;
    QCOMPARE(path.first(), &nodes[start]);
    QCOMPARE(path.last(), &nodes[goal]);
    QVERIFY(qAbs(nodes[goal].g - cost) < 1e-5f);
    QList<int> vertices;
    for (int i = 0; i < path.size(); ++i) {
        vertices << path.at(i)->vertex;
        QCOMPARE(path.at(i)->onPath, quint8(1));
        if (i > 0) {
            QCOMPARE(path.at(i)->parent, path.at(i - 1));
            QVERIFY(mesh->findEdge(path.at(i - 1)->vertex, path.at(i)->vertex));
        }
    }
    if (!exact.isEmpty())
        QCOMPARE(vertices, exact);
    // Every path node was seen to hold 1, so a sum equal to the length means no node off the path
    // is marked.
    int marked = 0;
    for (const AStarNode &node : nodes)
        marked += node.onPath;
    QCOMPARE(marked, length);
}

void tst_KZMeshPath::updateCost()
{
    AStarNode goal, parent, node;
    goal.x = 3;
    goal.y = 4;
    parent.x = 1;
    parent.g = 2.5f;
    node.x = 1;
    node.z = 2;

    AStar::updateCost(&node, &goal);
    QCOMPARE(node.g, 0.0f);  // no parent: g stays
    // The offset from node (1, 0, 2) to goal (3, 4, 0) is (2, 4, -2), giving the square root of
    // 24.
    QCOMPARE(node.h, std::sqrt(4.0f + 16.0f + 4.0f));

    node.parent = &parent;
    AStar::updateCost(&node, &goal);
    // The parent's 2.5 plus the distance of 2 along z.
    QCOMPARE(node.g, 4.5f);
}

KZ_TEST(tst_KZMeshPath)
#include "tst_kzmeshpath.moc"
