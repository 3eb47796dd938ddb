#include "kztest.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"

#include <algorithm>

namespace {

// "a-b" for each crease edge and "f-g" for each split pair, sorted: "creases 0-1 | pairs 0-1 0-2".
QString describeCreases(const KZTagNormal &tag)
{
    const auto pairs = [](const QSet<quint64> &keys) {
        QList<quint64> sorted = keys.values();
        std::sort(sorted.begin(), sorted.end());
        QStringList out;
        for (quint64 key : sorted)
            out << QStringLiteral("%1-%2").arg(KZEdge::lowerOfKey(key)).arg(KZEdge::higherOfKey(key));
        return out.join(QLatin1Char(' '));
    };
    return QStringLiteral("creases %1 | pairs %2").arg(pairs(tag.creaseEdges()), pairs(tag.splitFacePairs()));
}

// A record marked as belonging to face f: corner 0 fixed with x = f + 10, corner 1 selected,
// corner 2's computed normal set.
KZFaceNormalData markedRecord(int f)
{
    KZFaceNormalData record;
    record.faceIndex = f;
    record.cornerMode[0] = KZFaceNormalData::Fixed;
    record.cornerValue[0] = zvm::Quaternion(0.0f, float(f + 10), 0.0f, 0.0f);
    record.cornerSelected[1] = 1;
    record.cornerNormal[2] = zvm::Vector3(0.0f, 0.0f, 1.0f);
    return record;
}

// The face each record was marked for (-1 for an automatic record), with its face index:
// "10@0 -1@1".
QString describeRecords(KZTagNormal &tag)
{
    QStringList out;
    for (const KZFaceNormalData &r : tag.faceRecords()) {
        const int marked = r.cornerMode[0] == KZFaceNormalData::Fixed ? int(r.cornerValue[0].x) - 10 : -1;
        out << QStringLiteral("%1@%2").arg(marked).arg(r.faceIndex);
    }
    return out.join(QLatin1Char(' '));
}

// Takes face f out of the mesh with its vertices' references, so compaction drops what only it
// used.
void removeFaceFully(KZMeshNode &mesh, int f)
{
    const KZFace *face = mesh.faceAt(f);
    for (int c = 0; c < face->cornerCount; ++c)
        mesh.vertexAt(face->vertexIndices[c])->faces.removeAll(f);
    mesh.removeFace(f);
}

} // namespace

class tst_KZTagNormal : public QObject
{
    Q_OBJECT
private slots:
    void creaseEdgeSplitsFirstFaceFromEachOther_data();
    void creaseEdgeSplitsFirstFaceFromEachOther();
    void nullEdgeIsIgnored();
    void rebuildFollowsTheFaceCount_data();
    void rebuildFollowsTheFaceCount();
    void compactionDropsLostCreasesAndRecordsFollowTheirFaces();
    void cloneCopiesCreasesAndModesOfExistingFaces();
    void deleteHookRebuildsOnlyWithAnOwner();
    void faceWithoutRecordHasNoWritableRecord();
};

void tst_KZTagNormal::creaseEdgeSplitsFirstFaceFromEachOther_data()
{
    QTest::addColumn<int>("faces");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one face") << 1 << "creases 0-1 | pairs ";
    QTest::newRow("two faces") << 2 << "creases 0-1 | pairs 0-1";
    QTest::newRow("three faces") << 3 << "creases 0-1 | pairs 0-1 0-2";
}

void tst_KZTagNormal::creaseEdgeSplitsFirstFaceFromEachOther()
{
    QFETCH(int, faces);
    QFETCH(QString, expected);
    // Triangles f (0, 1, 2 + f) all share the edge {0, 1}.
    KZMeshNode mesh;
    mesh.appendVertex({0, 0, 0});
    mesh.appendVertex({1, 0, 0});
    for (int f = 0; f < faces; ++f) {
        mesh.appendVertex({0.5f, 1.0f, float(f)});
        kzmesh::addFace(mesh, {0, 1, 2 + f});
    }
    mesh.rebuildEdges();
    KZTagNormal tag;
    const KZEdge *edge = mesh.findEdge(1, 0);
    QVERIFY(edge);
    tag.addCreaseEdge(edge);
    QCOMPARE(describeCreases(tag), expected);

    QVERIFY(tag.removeCreaseEdge(edge));
    QCOMPARE(describeCreases(tag), QStringLiteral("creases  | pairs "));
    QVERIFY(!tag.removeCreaseEdge(edge));
}

void tst_KZTagNormal::nullEdgeIsIgnored()
{
    KZTagNormal tag;
    tag.addCreaseEdge(nullptr);
    QVERIFY(!tag.removeCreaseEdge(nullptr));
    QVERIFY(tag.creaseEdges().isEmpty());
    QVERIFY(tag.splitFacePairs().isEmpty());
}

void tst_KZTagNormal::rebuildFollowsTheFaceCount_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("expected");
    // The mesh has four faces.
    QTest::newRow("faces lost") << 6 << "0@0 1@1 2@2 3@3";
    QTest::newRow("faces added") << 2 << "0@0 1@1 -1@2 -1@3";
    QTest::newRow("no records") << 0 << "-1@0 -1@1 -1@2 -1@3";
}

void tst_KZTagNormal::rebuildFollowsTheFaceCount()
{
    QFETCH(int, records);
    QFETCH(QString, expected);
    std::unique_ptr<KZMeshNode> mesh = kzmesh::grid(2);
    auto *tag = new KZTagNormal;
    mesh->appendTag(tag);
    for (int f = 0; f < records; ++f) {
        KZFaceNormalData record = markedRecord(f);
        record.faceIndex = 99;  // rebuild renumbers
        tag->faceRecords().append(record);
    }
    tag->rebuild();
    QCOMPARE(describeRecords(*tag), expected);
    // Kept records keep every field; new ones are automatic with identity values.
    for (int f = 0; f < tag->faceRecordCount(); ++f) {
        const KZFaceNormalData &r = tag->faceRecords().at(f);
        if (f < records) {
            QCOMPARE(int(r.cornerSelected[1]), 1);
            QCOMPARE(r.cornerNormal[2].z, 1.0f);
        } else {
            for (int c = 0; c < 4; ++c) {
                QCOMPARE(int(r.cornerMode[c]), int(KZFaceNormalData::Automatic));
                QCOMPARE(r.cornerValue[c].w, 1.0f);
                QCOMPARE(r.cornerValue[c].x, 0.0f);
            }
        }
    }
    // The mesh's full update rebuilds its live tags the same way.
    tag->faceRecords().resize(1);
    mesh->update(KZMeshNode::DirtyAll);
    QCOMPARE(tag->faceRecordCount(), 4);
}

void tst_KZTagNormal::compactionDropsLostCreasesAndRecordsFollowTheirFaces()
{
    // Grid 2 x 2: quad 1 (1, 4, 5, 2) is the only user of vertex 2. Creases: {1, 4} between quads
    // 0 and 1, and {2, 5} on quad 1's border.
    std::unique_ptr<KZMeshNode> mesh = kzmesh::grid(2);
    mesh->rebuildEdges();
    auto *tag = new KZTagNormal;
    mesh->appendTag(tag);
    tag->rebuild();
    for (int f = 0; f < 4; ++f)
        *tag->faceNormal(f) = markedRecord(f);
    tag->addCreaseEdge(mesh->findEdge(1, 4));
    tag->addCreaseEdge(mesh->findEdge(2, 5));
    QCOMPARE(describeCreases(*tag), QStringLiteral("creases 1-4 2-5 | pairs 0-1"));

    removeFaceFully(*mesh, 1);
    mesh->compact();

    // Vertices 3.. move down by one; the edge {1, 4} becomes {1, 3} with only quad 0 left.
    QCOMPARE(describeCreases(*tag), QStringLiteral("creases 1-3 | pairs "));
    QCOMPARE(describeRecords(*tag), QStringLiteral("0@0 2@1 3@2"));
    QVERIFY(mesh->findEdge(1, 3));
}

void tst_KZTagNormal::cloneCopiesCreasesAndModesOfExistingFaces()
{
    // Source: one quad (0, 2, 3, 1) with creases on its edge {0, 1} and on {2, 3}. Target: a
    // 2 x 2 grid, which has the edge {0, 1} but no edge {2, 3}, and three faces more.
    std::unique_ptr<KZMeshNode> source = kzmesh::grid(1);
    source->rebuildEdges();
    auto *tag = new KZTagNormal;
    source->appendTag(tag);
    tag->setName(QStringLiteral("Custom"));
    tag->rebuild();
    *tag->faceNormal(0) = markedRecord(0);
    tag->addCreaseEdge(source->findEdge(0, 1));
    tag->addCreaseEdge(source->findEdge(2, 3));

    std::unique_ptr<KZMeshNode> target = kzmesh::grid(2);
    target->rebuildEdges();
    std::unique_ptr<KZTagBase> copy = tag->clone(target.get());
    auto *clone = qobject_cast<KZTagNormal *>(copy.get());
    QVERIFY(clone);
    QCOMPARE(clone->name(), QStringLiteral("Custom"));
    QCOMPARE(clone->owner(), target.get());
    QCOMPARE(describeCreases(*clone), QStringLiteral("creases 0-1 | pairs "));
    QCOMPARE(describeRecords(*clone), QStringLiteral("0@0 -1@1 -1@2 -1@3"));
    // Selection marks and computed normals are not copied.
    QCOMPARE(int(clone->faceNormal(0)->cornerSelected[1]), 0);
    QCOMPARE(clone->faceNormal(0)->cornerNormal[2].z, 0.0f);
}

void tst_KZTagNormal::deleteHookRebuildsOnlyWithAnOwner()
{
    KZTagNormal orphan;
    orphan.faceRecords().append(markedRecord(0));
    orphan.onDelete(true);
    orphan.onAdd(true);
    QCOMPARE(describeRecords(orphan), QStringLiteral("0@0"));

    std::unique_ptr<KZMeshNode> mesh = kzmesh::grid(2);
    kzmesh::updated(mesh.get());
    auto *tag = new KZTagNormal;
    mesh->appendTag(tag);
    tag->onAdd(true);
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
    QCOMPARE(mesh->pendingChange(), quint32(KZMeshNode::PendingBoneWeights));
    QCOMPARE(tag->faceRecordCount(), 0);  // adding leaves the rebuild to the update
    kzmesh::updated(mesh.get());
    tag->faceRecords().resize(1);
    tag->onDelete(false);
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
    QCOMPARE(tag->faceRecordCount(), 4);
}

void tst_KZTagNormal::faceWithoutRecordHasNoWritableRecord()
{
    KZTagNormal tag;
    tag.faceRecords().resize(2);
    QVERIFY(tag.faceNormal(0));
    QVERIFY(tag.faceNormal(1));
    QVERIFY(!tag.faceNormal(2));
    QVERIFY(!tag.faceNormal(-1));
    QCOMPARE(tag.nodeType(), quint32(N_TAGNORMAL));
}

KZ_TEST(tst_KZTagNormal)
#include "tst_kztagnormal.moc"
