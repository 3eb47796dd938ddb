#include "kztest.h"

#include "kzmeshfixtures.h"

#include "app/kzparallel.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshupdate.h"
#include "scene/kznodetype.h"

#include <QThread>

using namespace kzmesh;

namespace {

// A mesh feeding modifiers A and B, carrying tag T and a deleted tag D, owned by modifier O.
struct HookedMesh
{
    QStringList log;
    std::unique_ptr<KZMeshNode> mesh = grid(2);
    RecordingModifier a{"A", &log};
    RecordingModifier b{"B", &log};
    RecordingModifier owner{"O", &log};

    HookedMesh()
    {
        mesh->appendTag(new RecordingTag("T", &log));
        auto *deleted = new RecordingTag("D", &log);
        deleted->setDeleted(true);
        mesh->appendTag(deleted);
        mesh->appendModifierStackEntry({true, &a});
        mesh->appendModifierStackEntry({true, &b});
        owner.setNodeType(N_MODSYM);
        mesh->setOwner(&owner);
    }
};

// Records the threads its hooks run on.
class ThreadCheckingModifier : public KZModifierNode
{
public:
    QVector<QThread *> threads;
    QVector<KZMeshNode *> told;
    void rebuild() override { threads.append(QThread::currentThread()); }
    void invalidate() override { threads.append(QThread::currentThread()); }
    void ownedMeshChanged(KZMeshNode *mesh) override
    {
        threads.append(QThread::currentThread());
        told.append(mesh);
    }
};

QVector<zvm::Vector3> cornerNormals(const KZMeshNode &mesh)
{
    QVector<zvm::Vector3> normals;
    for (const KZFace *face : mesh.faces())
        normals << face->normals[0] << face->normals[1] << face->normals[2] << face->normals[3];
    return normals;
}

// A grid of n x n quads turned into a mix of every kind of face slot: triangles, lines, points,
// faces of no corners, emptied slots, and shaders in long runs with stray ones between; the first
// vertex slot is emptied and vertex n (used by face n - 1 alone) is left without faces, as are two
// vertices appended at the end.
std::unique_ptr<KZMeshNode> mixedMesh(int n)
{
    auto mesh = grid(n);
    const int faceCount = mesh->faceCount();
    for (int f = 0; f < faceCount; ++f) {
        KZFace *face = mesh->faceAt(f);
        face->shaderIndex = f % 7 == 5 ? 5 : (f / (faceCount / 6 + 1)) % 4 - 1;
        switch (f % 9) {
        case 1: face->cornerCount = 3; break;
        case 3: face->cornerCount = 2; break;
        case 4: face->cornerCount = 1; face->shaderIndex = 9; break;  // not live: shader unused
        case 6: face->cornerCount = 0; face->shaderIndex = 8; break;
        default: break;
        }
    }
    mesh->removeFace(0);
    mesh->freeVertexSlot(0);
    mesh->removeFace(n - 1);
    mesh->vertexAt(n)->clearFaces();
    for (int f = 17; f < faceCount; f += 101)
        mesh->removeFace(f);
    mesh->appendVertex({-1, -1, 0});
    mesh->appendVertex({-2, -1, 0});
    return mesh;
}

// What the update's walks must give, worked out slot by slot.
struct LiveState
{
    QVector<KZVertex *> liveVertices;
    QVector<KZFace *> liveFaces;
    int triangles = 0;
    QVector<qint32> shaders;
    QVector<qint32> vertexIndices;
    QVector<qint32> faceIndices;  // -2 for an empty slot
    QVector<quint8> fronts;       // 2 for an empty slot
};

LiveState expectedLiveState(const KZMeshNode &mesh)
{
    LiveState s;
    for (int i = 0; i < mesh.vertexCount(); ++i) {
        KZVertex *vertex = mesh.vertexAt(i);
        const bool live = vertex && !vertex->faces.isEmpty();
        if (live)
            s.liveVertices.append(vertex);
        s.vertexIndices.append(live ? i : vertex ? vertex->index : -2);
    }
    for (int f = 0; f < mesh.faceCount(); ++f) {
        KZFace *face = mesh.faceAt(f);
        if (!face) {
            s.faceIndices.append(-2);
            s.fronts.append(2);
            continue;
        }
        const bool live = face->cornerCount >= 2;
        if (live) {
            s.liveFaces.append(face);
            if (!s.shaders.contains(face->shaderIndex))
                s.shaders.append(face->shaderIndex);
        }
        s.triangles += face->cornerCount == 3 ? 1 : face->cornerCount == 4 ? 2 : 0;
        s.faceIndices.append(live ? f : face->index);
        s.fronts.append(face->cornerCount == 3 || face->cornerCount == 4 ? face->front : 1);
    }
    std::sort(s.shaders.begin(), s.shaders.end());
    return s;
}

LiveState actualLiveState(const KZMeshNode &mesh)
{
    LiveState s;
    s.liveVertices = mesh.liveVertices();
    s.liveFaces = mesh.liveFaces();
    s.triangles = mesh.triangleCount();
    s.shaders = mesh.usedShaders();
    for (int i = 0; i < mesh.vertexCount(); ++i)
        s.vertexIndices.append(mesh.vertexAt(i) ? mesh.vertexAt(i)->index : -2);
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        s.faceIndices.append(face ? face->index : -2);
        s.fronts.append(face ? face->front : 2);
    }
    return s;
}

} // namespace

class tst_KZMeshUpdate : public QObject
{
    Q_OBJECT
private slots:
    void updateOfNothingChangesNothing();
    void hookOrder_data();
    void hookOrder();
    void geometryOnlyLeavesDerivedDataAlone();
    void liveListsAndTriangleCount();
    void usedShaders();
    void liveStateOfMixedMeshes_data();
    void liveStateOfMixedMeshes();
    void movesKeepTheLastWalk();
    void liveListsThroughGapsAndBack_data();
    void liveListsThroughGapsAndBack();
    void edgesRebuiltOnlyOnTopology();
    void keptEdgesMatchARebuild_data();
    void keptEdgesMatchARebuild();
    void flushPendingChange();
    void rebuildDependents_data();
    void rebuildDependents();
    void uploadRenderDataClearsRebuildBit();
    void parallelUpdateMatchesSerial();
    void parallelUpdateKeepsModifierHooksOnCallingThread();
    void largeBatchWithSlicedUpdatesFinishes();
};

void tst_KZMeshUpdate::updateOfNothingChangesNothing()
{
    HookedMesh h;
    h.mesh->update(0);
    QVERIFY(h.log.isEmpty());
    QCOMPARE(h.mesh->dirty(), quint32(0x7fff));
    QCOMPARE(h.mesh->changed(), quint32(7));
    QVERIFY(h.mesh->liveFaces().isEmpty());
}

void tst_KZMeshUpdate::hookOrder_data()
{
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QStringList>("hooks");
    QTest::addColumn<bool>("liveListsBuilt");

    QTest::newRow("geometry ends after the normals")
        << quint32(0x1) << QStringList{"T.unapply", "T.apply"} << false;
    QTest::newRow("attributes only") << quint32(0x20)
                                     << QStringList{"A.copyVertexAttributes", "B.copyVertexAttributes"}
                                     << false;
    QTest::newRow("UVs only") << quint32(0x40) << QStringList{"A.copyUVs", "B.copyUVs"} << false;
    QTest::newRow("owner only") << quint32(0x200) << QStringList{"O.ownedMeshChanged"} << true;
    QTest::newRow("move") << quint32(0x801)
                          << QStringList{"T.unapply", "T.apply", "A.weightsChanged", "B.weightsChanged"}
                          << true;
    QTest::newRow("attributes with geometry go on")
        << quint32(0x21)
        << QStringList{"T.unapply", "T.apply", "A.copyVertexAttributes", "B.copyVertexAttributes"}
        << true;
    QTest::newRow("dependents") << quint32(0x10)
                                << QStringList{"A.invalidate", "B.invalidate", "A.rebuild", "B.rebuild"}
                                << true;
    QTest::newRow("face flags and normals")
        << quint32(0x480)
        << QStringList{"A.copyFaceFlags", "B.copyFaceFlags", "A.copyNormals", "B.copyNormals"} << true;
    QTest::newRow("selection bit has no processing") << quint32(0x100) << QStringList() << true;
    QTest::newRow("everything")
        << quint32(0x7fff)
        << QStringList{"T.rebuild",        "A.invalidate",     "B.invalidate",
                       "A.copyFaceFlags",  "B.copyFaceFlags",  "A.copyNormals",
                       "B.copyNormals",    "T.unapply",        "T.apply",
                       "A.weightsChanged", "B.weightsChanged", "O.ownedMeshChanged",
                       "A.copyVertexAttributes", "B.copyVertexAttributes",
                       "A.copyUVs",        "B.copyUVs",        "A.rebuild",
                       "B.rebuild"}
        << true;
    QTest::newRow("almost everything: no tag rebuild")
        << quint32(0x7ffe)
        << QStringList{"A.invalidate",     "B.invalidate",     "A.copyFaceFlags",
                       "B.copyFaceFlags",  "A.copyNormals",    "B.copyNormals",
                       "A.weightsChanged", "B.weightsChanged", "O.ownedMeshChanged",
                       "A.copyVertexAttributes", "B.copyVertexAttributes",
                       "A.copyUVs",        "B.copyUVs",        "A.rebuild",
                       "B.rebuild"}
        << true;
}

void tst_KZMeshUpdate::hookOrder()
{
    QFETCH(quint32, bits);
    QFETCH(QStringList, hooks);
    QFETCH(bool, liveListsBuilt);

    HookedMesh h;
    h.mesh->update(bits);
    QCOMPARE(h.log, hooks);
    QCOMPARE(h.mesh->dirty(), quint32(0));
    QCOMPARE(h.mesh->liveFaces().size(), liveListsBuilt ? 4 : 0);
}

void tst_KZMeshUpdate::geometryOnlyLeavesDerivedDataAlone()
{
    auto mesh = grid(1);
    updated(mesh.get());
    const int edges = mesh->edgeCount();
    const zvm::Vector3 flat = mesh->faceAt(0)->normals[0];

    addFace(*mesh, {0, 2});  // would be live and add an edge on a fuller update
    mesh->setVertexPosition(3, {1, 0, 1});
    mesh->clearChanged();
    mesh->setDirty(0x1);
    mesh->update(mesh->dirty());

    QCOMPARE(mesh->dirty(), quint32(0));
    QCOMPARE(mesh->changed(), quint32(0x1));
    QCOMPARE(mesh->liveFaces().size(), 1);
    QCOMPARE(mesh->edgeCount(), edges);
    QCOMPARE(mesh->triangleCount(), 2);
    QVERIFY(mesh->faceAt(0)->normals[0] != flat);  // normals follow the moved vertex
}

void tst_KZMeshUpdate::liveListsAndTriangleCount()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int i = 0; i < 7; ++i)
        mesh->appendVertex({float(i), float(i * i), 0});
    addFace(*mesh, {0, 1, 2});     // 0: triangle
    addFace(*mesh, {0, 2, 3, 4});  // 1: quad
    addFace(*mesh, {4, 5});        // 2: line
    addFace(*mesh, {5});           // 3: point
    addFace(*mesh, {1, 2, 3});     // 4: removed below
    mesh->removeFace(4);
    for (int f = 0; f < 4; ++f)
        mesh->faceAt(f)->front = 0;
    // Vertex 6 has no face; it keeps whatever index it had.
    mesh->vertexAt(6)->index = 42;

    mesh->update(0x7fff);
    QCOMPARE(mesh->liveFaces(), (QVector<KZFace *>{mesh->faceAt(0), mesh->faceAt(1), mesh->faceAt(2)}));
    QCOMPARE(mesh->triangleCount(), 3);
    QCOMPARE(mesh->faceAt(0)->front, quint8(0));
    QCOMPARE(mesh->faceAt(1)->front, quint8(0));
    QCOMPARE(mesh->faceAt(2)->front, quint8(1));
    QCOMPARE(mesh->faceAt(3)->front, quint8(1));
    QCOMPARE(mesh->faceAt(2)->index, 2);
    QCOMPARE(mesh->faceAt(3)->index, -1);

    QCOMPARE(mesh->liveVertices().size(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(mesh->liveVertices().at(i), mesh->vertexAt(i));
        QCOMPARE(mesh->vertexAt(i)->index, i);
    }
    QCOMPARE(mesh->vertexAt(6)->index, 42);
}

void tst_KZMeshUpdate::usedShaders()
{
    auto mesh = grid(2);
    for (int f = 0; f < 4; ++f)
        mesh->setFaceShaderIndex(f, 2);
    updated(mesh.get());
    QCOMPARE(mesh->usedShaders(), (QVector<qint32>{2}));
    QCOMPARE(mesh->changed(), quint32(7));

    mesh->clearChanged();
    mesh->setFaceShaderIndex(3, 5);
    mesh->update(0x7fff);
    QCOMPARE(mesh->usedShaders(), (QVector<qint32>{2, 5}));
    QCOMPARE(mesh->usedShaderCount(), 2);
    QCOMPARE(mesh->changed(), quint32(7));

    // Same number of shaders and no shader bit: no rebuild of the GPU buffers.
    mesh->clearChanged();
    mesh->setFaceShaderIndex(3, -1);
    mesh->update(0x2);
    QCOMPARE(mesh->usedShaders(), (QVector<qint32>{-1, 2}));
    QCOMPARE(mesh->changed(), quint32(0));
    mesh->update(0x8);
    QCOMPARE(mesh->changed(), quint32(7));

    // A face of one corner is not live and does not count.
    mesh->clearChanged();
    addFace(*mesh, {0});
    mesh->setFaceShaderIndex(4, 9);
    mesh->update(0x2);
    QCOMPARE(mesh->usedShaders(), (QVector<qint32>{-1, 2}));
}

void tst_KZMeshUpdate::liveStateOfMixedMeshes_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<quint32>("bits");

    // A move walks the slots again only when the element lists changed since the last walk: the
    // move rows remove a face first.
    QTest::newRow("small, move") << 3 << quint32(0x801);
    QTest::newRow("small, everything") << 3 << quint32(0x7fff);
    // Large enough for the walks to run in parallel slices.
    QTest::newRow("large, move") << 300 << quint32(0x801);
    QTest::newRow("large, topology") << 300 << quint32(0x2);
}

void tst_KZMeshUpdate::liveStateOfMixedMeshes()
{
    QFETCH(int, n);
    QFETCH(quint32, bits);

    auto mesh = mixedMesh(n);
    updated(mesh.get());
    if (bits == 0x801)
        mesh->removeFace(2);
    // Marks that show which records the update writes.
    for (int i = 1; i < mesh->vertexCount(); ++i)
        mesh->vertexAt(i)->index = -7;
    for (KZFace *face : mesh->faces()) {
        if (face) {
            face->front = 0;
            face->index = -7;
        }
    }
    for (int i = 2; i < mesh->vertexCount(); i += 37)
        mesh->setVertexPosition(i, mesh->vertexPosition(i) + zvm::Vector3(0, 0, 0.5f));
    const int oldShaderCount = mesh->usedShaderCount();
    // A shader that only a line uses, for the second half of the rows.
    if (bits != 0x801)
        mesh->faceAt(3)->shaderIndex = 12;

    const LiveState expected = expectedLiveState(*mesh);
    mesh->clearChanged();
    mesh->update(bits);
    const LiveState actual = actualLiveState(*mesh);

    QCOMPARE(actual.liveVertices, expected.liveVertices);
    QCOMPARE(actual.liveFaces, expected.liveFaces);
    QCOMPARE(actual.triangles, expected.triangles);
    QCOMPARE(actual.shaders, expected.shaders);
    QCOMPARE(actual.vertexIndices, expected.vertexIndices);
    QCOMPARE(actual.faceIndices, expected.faceIndices);
    QCOMPARE(actual.fronts, expected.fronts);
    QCOMPARE(bool(mesh->changed() & 0x4),
             expected.shaders.size() != oldShaderCount || (bits & 0x8));
    QVERIFY(expected.shaders.contains(5));
    QVERIFY(!expected.shaders.contains(9) && !expected.shaders.contains(8));
    QCOMPARE(expected.shaders.contains(12), bits != 0x801);
}

void tst_KZMeshUpdate::movesKeepTheLastWalk()
{
    auto mesh = mixedMesh(300);
    updated(mesh.get());
    const LiveState before = actualLiveState(*mesh);
    const QVector<KZVertex *> liveVertices = mesh->liveVertices();
    for (int i = 1; i < mesh->vertexCount(); i += 5)
        mesh->vertexAt(i)->index = -7;

    // Moves alone: the lists stand and no record is written.
    for (int i = 2; i < mesh->vertexCount(); i += 37)
        mesh->setVertexPosition(i, mesh->vertexPosition(i) + zvm::Vector3(0, 0, 0.5f));
    mesh->clearChanged();
    mesh->update(0x801);
    QCOMPARE(mesh->liveVertices().constData(), liveVertices.constData());  // not even detached
    QCOMPARE(mesh->liveFaces(), before.liveFaces);
    QCOMPARE(mesh->triangleCount(), before.triangles);
    QCOMPARE(mesh->usedShaders(), before.shaders);
    QCOMPARE(mesh->vertexAt(6)->index, -7);
    QCOMPARE(mesh->changed(), quint32(0x1));

    // A face's shader set through the mesh is seen by the next move's update.
    mesh->setFaceShaderIndex(12, 31);
    mesh->update(0x801);
    QVERIFY(mesh->usedShaders().contains(31));
    QCOMPARE(mesh->vertexAt(6)->index, 6);
    QCOMPARE(mesh->changed() & 0x4, quint32(0x4));

    // So are new faces, and emptied slots.
    addFace(*mesh, {1, 2, 3});
    mesh->removeFace(12);
    mesh->update(0x801);
    const LiveState expected = expectedLiveState(*mesh);
    const LiveState actual = actualLiveState(*mesh);
    QCOMPARE(actual.liveFaces, expected.liveFaces);
    QCOMPARE(actual.triangles, expected.triangles);
    QCOMPARE(actual.shaders, expected.shaders);
    QVERIFY(!actual.shaders.contains(31));
    QCOMPARE(actual.faceIndices, expected.faceIndices);

    // A cleared mesh starts again from nothing.
    mesh->clear();
    mesh->update(0x801);
    QVERIFY(mesh->liveFaces().isEmpty());
    QCOMPARE(mesh->triangleCount(), 0);
}

void tst_KZMeshUpdate::liveListsThroughGapsAndBack_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("small") << 3;
    QTest::newRow("large, parallel slices") << 300;  // one gap, in a middle slice
}

// A mesh whose every slot is live lists them all; the walks must give the same lists as slots
// empty and fill again, and an edit between updates leaves the last walk's lists as they were.
void tst_KZMeshUpdate::liveListsThroughGapsAndBack()
{
    QFETCH(int, n);
    auto mesh = grid(n);
    auto check = [&] {
        const LiveState expected = expectedLiveState(*mesh);
        const LiveState actual = actualLiveState(*mesh);
        QCOMPARE(actual.liveVertices, expected.liveVertices);
        QCOMPARE(actual.liveFaces, expected.liveFaces);
        QCOMPARE(actual.triangles, expected.triangles);
        QCOMPARE(actual.faceIndices, expected.faceIndices);
        QCOMPARE(actual.vertexIndices, expected.vertexIndices);
    };

    updated(mesh.get());
    check();
    QCOMPARE(mesh->liveFaces(), mesh->faces());
    QCOMPARE(mesh->liveVertices(), mesh->vertices());

    // Edits before the update: the lists stay those of the last walk.
    // Copies of their own (a shared copy would move the slots by itself on the first write).
    const QVector<KZFace *> faces(mesh->faces().cbegin(), mesh->faces().cend());
    const QVector<KZVertex *> vertices(mesh->vertices().cbegin(), mesh->vertices().cend());
    const int gap = mesh->faceCount() / 2;
    KZFace *const *slotData = mesh->faces().constData();
    mesh->removeFace(gap);
    mesh->appendVertex({-1, -1, 0});  // no faces: not live
    QCOMPARE(mesh->liveFaces(), faces);
    QCOMPARE(mesh->liveVertices(), vertices);
    // The slots keep their buffer: what pointed into it sees the write.
    QCOMPARE(mesh->faces().constData(), slotData);
    QVERIFY(!slotData[gap]);
    mesh->update(0x7fff);
    check();
    QCOMPARE(mesh->liveFaces().size(), faces.size() - 1);

    // Every slot live again, and a face appended after that.
    mesh->compact();
    mesh->update(0x7fff);
    check();
    QCOMPARE(mesh->liveFaces(), mesh->faces());
    const QVector<KZFace *> compacted = mesh->faces();
    addFace(*mesh, {0, 1, n + 1});
    QCOMPARE(mesh->liveFaces(), compacted);
    mesh->update(0x7fff);
    check();
    QCOMPARE(mesh->liveFaces().size(), compacted.size() + 1);
}

void tst_KZMeshUpdate::edgesRebuiltOnlyOnTopology()
{
    auto mesh = triangle();
    updated(mesh.get());
    QCOMPARE(mesh->edgeCount(), 3);
    const int v = mesh->appendVertex({1, 1, 0});
    addFace(*mesh, {1, v, 2});
    mesh->update(0x4);
    QCOMPARE(mesh->edgeCount(), 3);
    mesh->update(0x2);
    QCOMPARE(mesh->edgeCount(), 5);
    QCOMPARE(mesh->findEdge(1, 2)->faces, (QVector<qint32>{0, 1}));
}

// Each edge as "lower-higher: faces", in key order.
static QStringList tstMeshUpdateEdgeLines(const KZMeshNode &mesh)
{
    QStringList lines;
    for (const KZEdge *edge : mesh.edges()) {
        QStringList faces;
        for (qint32 f : edge->faces)
            faces << QString::number(f);
        lines << QStringLiteral("%1-%2: %3").arg(edge->lower).arg(edge->higher).arg(faces.join(QLatin1Char(',')));
    }
    lines.sort();
    return lines;
}

void tst_KZMeshUpdate::keptEdgesMatchARebuild_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("nothing between the build and the update") << 0;
    QTest::newRow("a face removed in between") << 1;
    QTest::newRow("a face appended in between") << 2;
    QTest::newRow("a vertex slot emptied in between") << 3;
}

// A mesh whose edges were just built keeps them in its next full update only while nothing
// changed its lists: the table is the one a rebuild makes either way.
void tst_KZMeshUpdate::keptEdgesMatchARebuild()
{
    QFETCH(int, change);
    const auto changed = [change](KZMeshNode &mesh) {
        if (change == 1)
            mesh.removeFace(1);
        else if (change == 2)
            addFace(mesh, {0, 4, 1});
        else if (change == 3)
            mesh.freeVertexSlot(8);
    };
    auto kept = grid(2);
    kept->rebuildEdges();
    kept->keepEdgesForNextUpdate();
    changed(*kept);
    kept->update(KZMeshNode::DirtyAll);
    auto rebuilt = grid(2);
    rebuilt->rebuildEdges();
    changed(*rebuilt);
    rebuilt->update(KZMeshNode::DirtyAll);
    QCOMPARE(tstMeshUpdateEdgeLines(*kept), tstMeshUpdateEdgeLines(*rebuilt));
    QCOMPARE(kept->edgesListEveryFaceSide(), rebuilt->edgesListEveryFaceSide());
}

void tst_KZMeshUpdate::flushPendingChange()
{
    HookedMesh h;
    h.mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    h.mesh->flushPendingChange();  // a full update is still due
    QVERIFY(h.log.isEmpty());
    QCOMPARE(h.mesh->pendingChange(), quint32(0x8000));

    h.mesh->setDirtyMask(0x1);
    h.mesh->flushPendingChange();
    QCOMPARE(h.log, (QStringList{"A.copyBoneWeights", "B.copyBoneWeights", "T.onMeshChanged 8000"}));
    QCOMPARE(h.mesh->pendingChange(), quint32(0));

    h.log.clear();
    h.mesh->flushPendingChange();
    QVERIFY(h.log.isEmpty());
}

void tst_KZMeshUpdate::rebuildDependents_data()
{
    QTest::addColumn<QVector<bool>>("modifies");
    QTest::addColumn<QStringList>("hooks");
    QTest::addColumn<bool>("result");

    QTest::newRow("second reports a change")
        << QVector<bool>{false, true, false}
        << QStringList{"M0.modify", "M1.modify", "M1.rebuild", "M2.rebuild"} << true;
    QTest::newRow("first reports a change")
        << QVector<bool>{true, true, false}
        << QStringList{"M0.modify", "M0.rebuild", "M1.rebuild", "M2.rebuild"} << true;
    QTest::newRow("none reports a change")
        << QVector<bool>{false, false, false} << QStringList{"M0.modify", "M1.modify", "M2.modify"}
        << false;
    QTest::newRow("empty stack") << QVector<bool>() << QStringList() << false;
}

void tst_KZMeshUpdate::rebuildDependents()
{
    QFETCH(QVector<bool>, modifies);
    QFETCH(QStringList, hooks);
    QFETCH(bool, result);

    QStringList log;
    KZMeshNode mesh;
    std::vector<std::unique_ptr<RecordingModifier>> modifiers;
    for (int i = 0; i < modifies.size(); ++i) {
        modifiers.push_back(std::make_unique<RecordingModifier>(QStringLiteral("M%1").arg(i), &log));
        modifiers.back()->modifyResult = modifies.at(i);
        mesh.appendModifierStackEntry({true, modifiers.back().get()});
    }
    QCOMPARE(mesh.rebuildDependents(), result);
    QCOMPARE(log, hooks);
}

void tst_KZMeshUpdate::uploadRenderDataClearsRebuildBit()
{
    KZMeshNode mesh;
    mesh.setChanged(0xf);
    mesh.uploadRenderData(true);
    QCOMPARE(mesh.changed(), quint32(0xb));
    mesh.uploadRenderData(false);
    QCOMPARE(mesh.changed(), quint32(0xb));
    mesh.clearChangedBits(0x3);
    QCOMPARE(mesh.changed(), quint32(0x8));
}

void tst_KZMeshUpdate::parallelUpdateMatchesSerial()
{
    // Meshes updated in parallel jobs end exactly as meshes updated one by one: no state is
    // shared between meshes.
    std::vector<std::unique_ptr<KZMeshNode>> parallel, serial;
    QVector<KZMeshNode *> batch;
    for (int m = 0; m < 24; ++m) {
        for (auto *list : {&parallel, &serial}) {
            list->push_back(m % 3 == 0 ? cube() : grid(6 + m));
            KZMeshNode *mesh = list->back().get();
            updated(mesh);
            for (int i = 0; i < mesh->vertexCount(); i += 3)
                mesh->setVertexPosition(i, mesh->vertexPosition(i) + zvm::Vector3(0, 0, 0.1f * (i % 7)));
            mesh->setSmoothAngle(float(20 + 5 * m));
            mesh->setDirty(m % 2 ? 0x801 : 0x7fff);
        }
        batch.append(parallel.back().get());
    }
    updateMeshes(batch);
    for (auto &mesh : serial)
        mesh->update(mesh->dirty());

    for (size_t m = 0; m < parallel.size(); ++m) {
        QCOMPARE(parallel[m]->dirty(), quint32(0));
        QCOMPARE(parallel[m]->changed(), serial[m]->changed());
        QCOMPARE(parallel[m]->edgeCount(), serial[m]->edgeCount());
        QCOMPARE(parallel[m]->triangleCount(), serial[m]->triangleCount());
        QCOMPARE(cornerNormals(*parallel[m]), cornerNormals(*serial[m]));
    }
}

void tst_KZMeshUpdate::parallelUpdateKeepsModifierHooksOnCallingThread()
{
    ThreadCheckingModifier shared;
    ThreadCheckingModifier owner;
    owner.setNodeType(N_MODANCHOR);

    // Two meshes feeding one modifier, and several meshes owned by one modifier.
    std::vector<std::unique_ptr<KZMeshNode>> meshes;
    QVector<KZMeshNode *> batch;
    for (int m = 0; m < 12; ++m) {
        meshes.push_back(grid(8));
        KZMeshNode *mesh = meshes.back().get();
        if (m < 2)
            mesh->appendModifierStackEntry({true, &shared});
        else
            mesh->setOwner(&owner);
        mesh->setDirtyMask(m < 2 ? 0x7fff : 0x201);
        batch.append(mesh);
    }
    updateMeshes(batch);

    QCOMPARE(shared.threads.size(), 4);  // invalidate and rebuild for each of the two meshes
    for (QThread *thread : qAsConst(shared.threads))
        QCOMPARE(thread, QThread::currentThread());
    QCOMPARE(owner.threads.size(), 10);
    for (QThread *thread : qAsConst(owner.threads))
        QCOMPARE(thread, QThread::currentThread());
    QCOMPARE(owner.told, batch.mid(2));  // in list order
    for (KZMeshNode *mesh : qAsConst(batch))
        QCOMPARE(mesh->dirty(), quint32(0));

    // A clean mesh is left alone.
    shared.threads.clear();
    updateMeshes(batch.mid(0, 1));
    QVERIFY(shared.threads.isEmpty());
}

void tst_KZMeshUpdate::largeBatchWithSlicedUpdatesFinishes()
{
    // Sixteen meshes of 10,000 faces at once: more busy meshes than threads, and each update
    // slices its own normal pass into jobs. The batch finishes (no job waits for work that cannot
    // start) and ends exactly as the same meshes updated one by one on one thread.
    std::vector<std::unique_ptr<KZMeshNode>> parallel, serial;
    QVector<KZMeshNode *> batch;
    for (int m = 0; m < 16; ++m) {
        for (auto *list : {&parallel, &serial}) {
            list->push_back(grid(100));
            KZMeshNode *mesh = list->back().get();
            for (int i = m; i < mesh->vertexCount(); i += 17)
                mesh->setVertexPosition(i, mesh->vertexPosition(i) + zvm::Vector3(0, 0, 0.05f * (i % 5)));
            mesh->setSmoothAngle(float(30 + 3 * m));
        }
        batch.append(parallel.back().get());
    }
    updateMeshes(batch);

    const int threads = KZParallel::maxThreads();
    KZParallel::setMaxThreads(1);
    for (auto &mesh : serial)
        mesh->update(mesh->dirty());
    KZParallel::setMaxThreads(threads);

    for (size_t m = 0; m < parallel.size(); ++m) {
        QCOMPARE(parallel[m]->dirty(), quint32(0));
        QCOMPARE(parallel[m]->edgeCount(), serial[m]->edgeCount());
        QCOMPARE(parallel[m]->triangleCount(), serial[m]->triangleCount());
        QCOMPARE(cornerNormals(*parallel[m]), cornerNormals(*serial[m]));
    }

    // Again with the batch moved: the position-only update of every mesh at once.
    for (KZMeshNode *mesh : qAsConst(batch)) {
        mesh->setVertexPosition(5, mesh->vertexPosition(5) + zvm::Vector3(0, 0, 1));
        mesh->setDirty(0x801);
    }
    updateMeshes(batch);
    for (KZMeshNode *mesh : qAsConst(batch))
        QCOMPARE(mesh->dirty(), quint32(0));
}

KZ_TEST(tst_KZMeshUpdate)
#include "tst_kzmeshupdate.moc"
