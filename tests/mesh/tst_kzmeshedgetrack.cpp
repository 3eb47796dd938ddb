#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <random>
#include <vector>

using namespace kzmesh;

namespace {

// Everything a rebuild of the edge table decides: the entries in table order (key, face list,
// weight), the records in memory order, and whether every side is listed.
QStringList tableState(const KZMeshNode &mesh)
{
    QStringList out;
    for (const KZEdge *edge : mesh.edges()) {
        QStringList faces;
        for (qint32 f : edge->faces)
            faces << QString::number(f);
        out << QStringLiteral("%1-%2 [%3] w%4 front%5")
                   .arg(edge->lower)
                   .arg(edge->higher)
                   .arg(faces.join(QLatin1Char(' ')))
                   .arg(double(mesh.edgeWeight(edge)))
                   .arg(edge->front);
    }
    std::vector<KZEdge *> records;
    mesh.edgeRecords(records);
    QStringList order;
    for (const KZEdge *edge : records)
        order << QStringLiteral("%1-%2").arg(edge->lower).arg(edge->higher);
    out << QStringLiteral("memory: ") + order.join(QLatin1Char(' '));
    out << QStringLiteral("every side: %1").arg(mesh.edgesListEveryFaceSide());
    return out;
}

// One random change made to both meshes alike, through the raw writers an edit's undo commands
// use; now and then one the track does not follow (a vertex with faces emptied, an edge entered
// by hand), after which the next rebuild walks every face.
void changeOnce(KZMeshNode &mesh, std::mt19937 &random, int kind)
{
    auto pick = [&](int n) { return int(random() % quint32(qMax(1, n))); };
    auto occupiedFace = [&]() {
        for (int tries = 0; tries < 20; ++tries) {
            const int f = pick(mesh.faceCount());
            if (mesh.faceAt(f))
                return f;
        }
        return -1;
    };
    auto corners = [&](int count, qint32 *out) {
        for (int c = 0; c < count; ++c) {
            do
                out[c] = pick(mesh.vertexCount());
            while (!mesh.vertexAt(out[c]));
        }
    };
    qint32 c[4];
    switch (kind) {
    case 0: case 1: case 2: {
        const int count = 2 + pick(3);
        corners(count, c);
        mesh.appendFace(count, c);
        break;
    }
    case 3:
        if (const int f = occupiedFace(); f >= 0)
            mesh.removeFace(f);
        break;
    case 4:
        if (const int f = occupiedFace(); f >= 0) {
            const int count = 2 + pick(3);
            corners(count, c);
            mesh.setFaceTopology(f, count, c);
        }
        break;
    case 5:
        // The face record rewritten in place, then stored again (as a face topology edit does).
        if (const int f = occupiedFace(); f >= 0) {
            KZFace *face = mesh.faceAt(f);
            std::reverse(face->vertexIndices, face->vertexIndices + face->cornerCount);
            mesh.setFaceAt(f, face);
        }
        break;
    case 6:
        mesh.freeVertexSlot(mesh.appendVertex({0.0f, 0.0f, 0.0f}));
        break;
    case 7:
        if (const int f = occupiedFace(); f >= 0) {
            const KZEdge *edge = mesh.findEdge(mesh.faceAt(f)->vertexIndices[0], mesh.faceAt(f)->vertexIndices[1]);
            if (edge)
                mesh.storeEdgeWeight(edge, float(1 + pick(3)));
        }
        break;
    case 8:
        // A vertex with faces goes: its faces' sides leave the table at the next rebuild.
        for (int tries = 0; tries < 20; ++tries) {
            const int v = pick(mesh.vertexCount());
            if (mesh.vertexAt(v) && !mesh.vertexAt(v)->faces.isEmpty()) {
                mesh.freeVertexSlot(v);
                break;
            }
        }
        break;
    default:
        corners(2, c);
        mesh.addFaceToEdge(pick(mesh.faceCount()), c[0], c[1]);
        break;
    }
}

} // namespace

// The edge rebuild around the faces changed since the last one, while a mesh tracks its changes.
class tst_KZMeshEdgeTrack : public QObject
{
    Q_OBJECT
private slots:
    void matchesWholeRebuild_data();
    void matchesWholeRebuild();
};

void tst_KZMeshEdgeTrack::matchesWholeRebuild_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("kinds");  // 8: only changes the track follows
    QTest::addColumn<int>("incrementalAtLeast");
    QTest::newRow("followed changes") << 1u << 8 << 40;
    QTest::newRow("followed changes, other seed") << 7u << 8 << 40;
    QTest::newRow("with untracked changes") << 3u << 10 << 0;
}

// Random changes between rebuilds leave the tracked mesh with the table, face lists, weights and
// record order a whole rebuild gives the same changes (growing the table on the way); most of its
// rebuilds are incremental (one step on the topology stamp, where a whole one takes a step per
// side).
void tst_KZMeshEdgeTrack::matchesWholeRebuild()
{
    QFETCH(quint32, seed);
    QFETCH(int, kinds);
    QFETCH(int, incrementalAtLeast);
    auto tracked = grid(5);
    auto whole = grid(5);
    updated(tracked.get());
    updated(whole.get());
    tracked->trackEdgeChanges(true);
    tracked->rebuildEdges();
    whole->rebuildEdges();
    QCOMPARE(tableState(*tracked), tableState(*whole));
    std::mt19937 forTracked(seed);
    std::mt19937 forWhole(seed);
    int incremental = 0;
    for (int round = 0; round < 60; ++round) {
        const int changes = 1 + int(forTracked() % 6u);
        forWhole();
        for (int k = 0; k < changes; ++k) {
            const int kind = int(forTracked() % quint32(kinds));
            forWhole();
            changeOnce(*tracked, forTracked, kind);
            changeOnce(*whole, forWhole, kind);
        }
        const quint32 before = tracked->topologyStamp();
        tracked->rebuildEdges();
        whole->rebuildEdges();
        incremental += tracked->topologyStamp() - before == 1 ? 1 : 0;
        QCOMPARE(tableState(*tracked), tableState(*whole));
    }
    QVERIFY2(incremental >= incrementalAtLeast, qPrintable(QString::number(incremental)));
    tracked->trackEdgeChanges(false);
}

KZ_TEST(tst_KZMeshEdgeTrack)
#include "tst_kzmeshedgetrack.moc"
