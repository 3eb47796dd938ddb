#include "kztest.h"

#include "kzmeshfixtures.h"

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
    void edgesRebuiltOnlyOnTopology();
    void flushPendingChange();
    void rebuildDependents_data();
    void rebuildDependents();
    void uploadRenderDataClearsRebuildBit();
    void parallelUpdateMatchesSerial();
    void parallelUpdateKeepsModifierHooksOnCallingThread();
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

KZ_TEST(tst_KZMeshUpdate)
#include "tst_kzmeshupdate.moc"
