/*
 * Checks the tag that holds crease edges and per-corner normal overrides for a mesh. Creases are
 * kept as edge keys, together with the pairs of faces they separate, while the overrides are one
 * record per face, matched by position in a list. The helper functions turn both into short
 * strings, so one comparison covers the whole state. The tests follow that state through
 * rebuilding, compaction, cloning and deletion. The rest deal with the record itself, which holds
 * its corner values in an optional block that should exist only when there is something to store,
 * and with the normal pass that fills it.
 */
#include "kztest.h"
#include "kzmetatypes.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"

#include <algorithm>
#include <cstring>

namespace {

// "a-b" for each crease edge and "f-g" for each split pair, sorted: "creases 0-1 | pairs 0-1 0-2".
QString describeCreases(const KZTagNormal &tag)
{
    const auto pairs = [](const QSet<quint64> &keys) {
        QList<quint64> sorted = keys.values();
        // A QSet has no fixed order, so without sorting the string could differ between runs.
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
    // The added 10 makes a lost value visible: a record still marked fixed but back at x = 0 would
    // be described as -10, which is no face number.
    KZFaceNormalData record;
    record.faceIndex = f;
    record.cornerMode[0] = KZFaceNormalData::Fixed;
    record.cornerValue[0] = zvm::Quaternion(0.0f, float(f + 10), 0.0f, 0.0f);
    record.cornerSelected[1] = 1;
    record.setAutomaticNormal(2, zvm::Vector3(0.0f, 0.0f, 1.0f));
    return record;
}

// The face each record was marked for (-1 for an automatic record), with its face index:
// "10@0 -1@1".
QString describeRecords(KZTagNormal &tag)
{
    // The first number tells where a record came from and the second where it is now. "2@1" means
    // that the record marked for face 2 now serves face 1.
    QStringList out;
    for (const KZFaceNormalData &r : tag.faceRecords()) {
        const int marked = r.cornerMode[0] == KZFaceNormalData::Fixed ? int(r.cornerValue[0].x) - 10 : -1;
        out << QStringLiteral("%1@%2").arg(marked).arg(r.faceIndex);
    }
    return out.join(QLatin1Char(' '));
}

// The four values of a record bit for bit, with whether it has a block: "block 3f800000,0,0,0 ...".
QString describeBits(const KZFaceNormalData &record)
{
    QStringList out{record.cornerValue.hasBlock() ? QStringLiteral("block") : QStringLiteral("bare")};
    for (int c = 0; c < 4; ++c) {
        quint32 bits[4];
        // The bits are copied out because 0.0 and -0.0 compare equal as floats. As bits they are 0
        // and 80000000, so a lost sign shows up in the string.
        std::memcpy(bits, &record.cornerValue[c], sizeof bits);
        out << QStringLiteral("%1,%2,%3,%4").arg(bits[0], 0, 16).arg(bits[1], 0, 16).arg(bits[2], 0, 16).arg(bits[3], 0, 16);
    }
    return out.join(QLatin1Char(' '));
}

// Takes face f out of the mesh with its vertices' references, so compaction drops what only it
// used.
void removeFaceFully(KZMeshNode &mesh, int f)
{
    // The corners are read through the face before removeFace() is called, since the face's data
    // should not be relied on afterwards. The references have to go too, or the vertices would
    // still look used.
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
    void setMakesABlockOnlyForOtherValues_data();
    void setMakesABlockOnlyForOtherValues();
    void copiesAreDeep_data();
    void copiesAreDeep();
    void constReadsOfABareRecordMakeNoBlock();
    void automaticNormalAfterThePass_data();
    void automaticNormalAfterThePass();
};

void tst_KZTagNormal::creaseEdgeSplitsFirstFaceFromEachOther_data()
{
    QTest::addColumn<int>("faces");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one face") << 1 << "creases 0-1 | pairs ";
    QTest::newRow("two faces") << 2 << "creases 0-1 | pairs 0-1";
    // Only the first face is paired with each of the others. With three faces on the edge there is
    // no pair 1-2.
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
        // Vertex 2 + f has to exist before the face that uses it is added. The z of f keeps the
        // triangles' third vertices apart.
        mesh.appendVertex({0.5f, 1.0f, float(f)});
        kzmesh::addFace(mesh, {0, 1, 2 + f});
    }
    // The edge looked up below is found only once the edges have been built from the faces.
    mesh.rebuildEdges();
    KZTagNormal tag;
    // The ends are given in reverse on purpose: the lookup does not depend on their order, and the
    // key lists the lower vertex first.
    const KZEdge *edge = mesh.findEdge(1, 0);
    QVERIFY(edge);
    tag.addCreaseEdge(edge);
    QCOMPARE(describeCreases(tag), expected);

    // Removing the crease also takes out the face pairs it had added. The return value tells
    // whether the edge was a crease, so the second call gives false.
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
    // Records 0 and 1 stay at the front with their marks, and two unmarked ones are appended for
    // faces 2 and 3.
    QTest::newRow("faces added") << 2 << "0@0 1@1 -1@2 -1@3";
    QTest::newRow("no records") << 0 << "-1@0 -1@1 -1@2 -1@3";
}

void tst_KZTagNormal::rebuildFollowsTheFaceCount()
{
    QFETCH(int, records);
    QFETCH(QString, expected);
    // A 2 x 2 grid gives the four faces that the expected strings are written for.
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
        // The blank face passed to automaticNormal() has no normal pointing along z, so a z of 1
        // can only come from the record's own block.
        if (f < records) {
            QCOMPARE(int(r.cornerSelected[1]), 1);
            QCOMPARE(r.automaticNormal(2, KZFace()).z, 1.0f);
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
    // Only one record is left at this point, so a count of four proves that the update rebuilt the
    // tag.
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
    // faceNormal() returns a record only for a face that has one, so the rebuild above must come
    // before these writes.
    for (int f = 0; f < 4; ++f)
        *tag->faceNormal(f) = markedRecord(f);
    // Creases are added while both quads still exist, so {1, 4} records the pair 0-1. {2, 5} has a
    // single face and adds no pair.
    tag->addCreaseEdge(mesh->findEdge(1, 4));
    tag->addCreaseEdge(mesh->findEdge(2, 5));
    QCOMPARE(describeCreases(*tag), QStringLiteral("creases 1-4 2-5 | pairs 0-1"));

    // Dropping the vertex references as well leaves vertex 2 without a user, so compaction removes
    // it and the edge {2, 5} with it.
    removeFaceFully(*mesh, 1);
    mesh->compact();

    // Vertices 3.. move down by one; the edge {1, 4} becomes {1, 3} with only quad 0 left.
    QCOMPARE(describeCreases(*tag), QStringLiteral("creases 1-3 | pairs "));
    // The record of the removed face is gone, and those of faces 2 and 3 move down with their
    // faces to 1 and 2. Matching by the old position would have given face 1 the lost face's
    // override.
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
    // The clone keeps only creases whose edge exists in the target, so the target's edges are
    // built before cloning.
    target->rebuildEdges();
    std::unique_ptr<KZTagBase> copy = tag->clone(target.get());
    auto *clone = qobject_cast<KZTagNormal *>(copy.get());
    QVERIFY(clone);
    QCOMPARE(clone->name(), QStringLiteral("Custom"));
    QCOMPARE(clone->owner(), target.get());
    // {0, 1} lies on the border of both grids with one face on it, which is why the crease is
    // copied without a pair.
    QCOMPARE(describeCreases(*clone), QStringLiteral("creases 0-1 | pairs "));
    QCOMPARE(describeRecords(*clone), QStringLiteral("0@0 -1@1 -1@2 -1@3"));
    // Selection marks and computed normals are not copied.
    QCOMPARE(int(clone->faceNormal(0)->cornerSelected[1]), 0);
    // The clone has no stored normal for this corner, so the answer falls back to the blank face,
    // whose z is 0.
    QCOMPARE(clone->faceNormal(0)->automaticNormal(2, KZFace()).z, 0.0f);
}

void tst_KZTagNormal::deleteHookRebuildsOnlyWithAnOwner()
{
    KZTagNormal orphan;
    // Without an owner there is no face count to rebuild to. The hooks must accept that and leave
    // the record alone.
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
    // The list is cut to one record so that the rebuild done by onDelete() can be seen in the
    // count of four.
    tag->faceRecords().resize(1);
    tag->onDelete(false);
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
    QCOMPARE(tag->faceRecordCount(), 4);
}

void tst_KZTagNormal::faceWithoutRecordHasNoWritableRecord()
{
    KZTagNormal tag;
    // Valid indices are 0 and 1. Index 2 equals the count and -1 lies below the range, and both
    // must give null instead of reading outside the list.
    tag.faceRecords().resize(2);
    QVERIFY(tag.faceNormal(0));
    QVERIFY(tag.faceNormal(1));
    QVERIFY(!tag.faceNormal(2));
    QVERIFY(!tag.faceNormal(-1));
    QCOMPARE(tag.nodeType(), quint32(N_TAGNORMAL));
}

void tst_KZTagNormal::setMakesABlockOnlyForOtherValues_data()
{
    QTest::addColumn<bool>("blockBefore");
    QTest::addColumn<zvm::Quaternion>("value");
    QTest::addColumn<bool>("blockAfter");
    QTest::newRow("default on a bare record") << false << zvm::Quaternion() << false;
    // Writing the default into a record that already has a block does not remove the block, as
    // other corners may be using it.
    QTest::newRow("default on a record with a block") << true << zvm::Quaternion() << true;
    // -0.0 equals 0.0 under ==, so a plain comparison would treat this value as the default and
    // lose its sign. It has to count as a different value.
    QTest::newRow("negative zero axis") << false << zvm::Quaternion(1.0f, -0.0f, 0.0f, 0.0f) << true;
    QTest::newRow("negative one") << false << zvm::Quaternion(-1.0f, 0.0f, 0.0f, 0.0f) << true;
    QTest::newRow("a rotation") << false << zvm::Quaternion(0.3f, 0.0f, 1.0f, 0.0f) << true;
}

void tst_KZTagNormal::setMakesABlockOnlyForOtherValues()
{
    QFETCH(bool, blockBefore);
    QFETCH(zvm::Quaternion, value);
    QFETCH(bool, blockAfter);
    KZFaceNormalData record;
    // Assigning a non-default value to corner 0 creates the block. Corner 2, which is tested
    // below, is still at its default then.
    if (blockBefore)
        record.cornerValue[0] = zvm::Quaternion(0.5f, 1.0f, 0.0f, 0.0f);
    record.setCorner(2, KZFaceNormalData::Rotated, value);
    QCOMPARE(record.cornerValue.hasBlock(), blockAfter);
    QCOMPARE(int(record.cornerMode[2]), int(KZFaceNormalData::Rotated));
    // Read back bit for bit (a negative zero stays one).
    QVERIFY(std::memcmp(&record.cornerValue[2], &value, sizeof value) == 0);
    // The Rotated mode alone is enough to make the inputs non-default, even where the value is the
    // identity and no block exists.
    QCOMPARE(record.defaultInputs(), false);
    record.cornerMode[2] = KZFaceNormalData::Automatic;
    // With the mode back to Automatic only the values decide. In the second row corner 2 holds the
    // default, yet the result is false because corner 0 still holds its rotation.
    QCOMPARE(record.defaultInputs(), !blockBefore && !blockAfter);
}

void tst_KZTagNormal::copiesAreDeep_data()
{
    QTest::addColumn<bool>("sourceBlock");
    QTest::addColumn<bool>("targetBlock");
    // When false, the copy constructor is tested and targetBlock plays no part. When true, the
    // source is assigned over a target that may hold a block of its own.
    QTest::addColumn<bool>("assign");
    QTest::newRow("bare constructed") << false << false << false;
    QTest::newRow("block constructed") << true << false << false;
    QTest::newRow("block over bare") << true << false << true;
    QTest::newRow("block over block") << true << true << true;
    // The old block of the target must not survive here: the description has to begin with "bare",
    // as the source's does.
    QTest::newRow("bare over block") << false << true << true;
}

void tst_KZTagNormal::copiesAreDeep()
{
    QFETCH(bool, sourceBlock);
    QFETCH(bool, targetBlock);
    QFETCH(bool, assign);
    KZFaceNormalData source;
    source.faceIndex = 7;
    source.cornerMode[1] = KZFaceNormalData::Fixed;
    if (sourceBlock) {
        source.cornerValue[1] = zvm::Quaternion(0.0f, -0.0f, 1.0f, 0.0f);
        source.setAutomaticNormal(3, zvm::Vector3(0.0f, 0.0f, 1.0f));
    }
    // Taken before a copy exists, this string serves twice: the copy must match it, and the source
    // must still match it after the copy is changed.
    const QString before = describeBits(source);
    KZFaceNormalData target;
    if (targetBlock)
        target.setCorner(0, KZFaceNormalData::Rotated, zvm::Quaternion(0.2f, 1.0f, 0.0f, 0.0f));
    if (assign)
        target = source;
    KZFaceNormalData constructed(source);
    KZFaceNormalData &copy = assign ? target : constructed;
    QCOMPARE(describeBits(copy), before);
    QCOMPARE(copy.faceIndex, 7);
    QCOMPARE(int(copy.cornerMode[1]), int(KZFaceNormalData::Fixed));
    // A blank face makes the fallback normal zero, so z is 1 only when the stored normal was
    // really copied.
    const KZFace blank;
    QCOMPARE(copy.automaticNormal(3, blank).z, sourceBlock ? 1.0f : 0.0f);
    // Changing the copy leaves the source alone.
    copy.cornerValue[1] = zvm::Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
    // If the two records shared one block, this write and the one above would show up in the
    // source.
    copy.setAutomaticNormal(3, zvm::Vector3(1.0f, 0.0f, 0.0f));
    QCOMPARE(describeBits(source), before);
    QCOMPARE(source.automaticNormal(3, blank).x, 0.0f);
    // A move takes the block along.
    KZFaceNormalData moved(std::move(copy));
    // The writes above gave the copy a block in the rows that began bare too, so there is one to
    // hand over in each row. The source of the move is left without it.
    QVERIFY(moved.cornerValue.hasBlock());
    QVERIFY(!copy.cornerValue.hasBlock());
    QCOMPARE(moved.cornerValue[1].x, 1.0f);
}

void tst_KZTagNormal::constReadsOfABareRecordMakeNoBlock()
{
    KZTagNormal tag;
    tag.faceRecords().resize(3);
    // The const reference selects the const access to the records and their values, which is the
    // kind of read under test.
    const QVector<KZFaceNormalData> &records = tag.faceRecords();
    KZFace face;
    face.normals[2] = zvm::Vector3(0.0f, 1.0f, 0.0f);
    for (const KZFaceNormalData &record : records) {
        for (int c = 0; c < 4; ++c)
            QVERIFY(KZFaceNormalValues::isDefault(record.cornerValue[c]));
        // A bare record has no normal of its own and passes on the face's corner normal. The face
        // is given a non-zero one so that the fallback can be told from an empty result.
        QCOMPARE(record.automaticNormal(2, face), face.normals[2]);
        QVERIFY(record.defaultInputs());
        QVERIFY(!record.cornerValue.hasBlock());
    }
    // The records copied by the tag's clone stay bare as well.
    std::unique_ptr<KZMeshNode> mesh = kzmesh::grid(1);
    auto *owned = new KZTagNormal;
    mesh->appendTag(owned);
    // The rebuild creates the record that the clone then copies. The target is the same size, so
    // its record 0 comes from this one.
    owned->rebuild();
    std::unique_ptr<KZMeshNode> target = kzmesh::grid(1);
    std::unique_ptr<KZTagBase> copy = owned->clone(target.get());
    QVERIFY(!qobject_cast<KZTagNormal *>(copy.get())->faceRecords().at(0).cornerValue.hasBlock());
}

void tst_KZTagNormal::automaticNormalAfterThePass_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withValue");
    QTest::addColumn<bool>("automaticAgain");
    QTest::addColumn<bool>("blockAfterPass");
    QTest::addColumn<bool>("stored");
    // stored: the automatic normal comes from the block, not the face's (changed) corner normal.
    QTest::newRow("automatic") << int(KZFaceNormalData::Automatic) << false << false << false << false;
    QTest::newRow("fixed") << int(KZFaceNormalData::Fixed) << true << false << true << true;
    // The mode alone makes the pass replace the corner normal, so the automatic one must be stored
    // even though a value was never set.
    QTest::newRow("fixed without a value") << int(KZFaceNormalData::Fixed) << false << false << true << true;
    QTest::newRow("rotated") << int(KZFaceNormalData::Rotated) << true << false << true << true;
    QTest::newRow("fixed, then automatic again") << int(KZFaceNormalData::Fixed) << true << true << true << true;
    // The value arrives once the pass is over, so a block exists but holds no automatic normal.
    // The face's normal is still the right answer.
    QTest::newRow("block made after the pass") << int(KZFaceNormalData::Automatic) << true << false << false << false;
}

void tst_KZTagNormal::automaticNormalAfterThePass()
{
    QFETCH(int, mode);
    QFETCH(bool, withValue);
    QFETCH(bool, automaticAgain);
    QFETCH(bool, blockAfterPass);
    QFETCH(bool, stored);
    std::unique_ptr<KZMeshNode> mesh = kzmesh::grid(2);
    auto *tag = new KZTagNormal;
    mesh->appendTag(tag);
    kzmesh::updated(mesh.get());
    // This is a copy, because the pass for a fixed or rotated corner overwrites the normal in the
    // face.
    const zvm::Vector3 automatic = mesh->faceAt(3)->normals[1];
    // Guards against a degenerate corner: with a zero normal the comparisons at the end could pass
    // without showing anything.
    QVERIFY(automatic.lengthSquared() > 0.5f);
    // True only for the last row, where a value is given although the pass must not have made a
    // block.
    const bool late = !blockAfterPass && withValue;
    const zvm::Quaternion value = mode == KZFaceNormalData::Fixed ? zvm::Quaternion(0.0f, 0.6f, 0.0f, 0.8f)
                                                                  : zvm::Quaternion(0.5f, 1.0f, 0.0f, 0.0f);
    KZFaceNormalData *record = tag->faceNormal(3);
    QVERIFY(record);
    if (!late) {
        record->cornerMode[1] = quint8(mode);
        if (withValue)
            record->setCorner(1, quint8(mode), value);
        // The record was edited through a pointer, so the mesh is marked by hand to make the next
        // update run the whole pass.
        mesh->setDirty(KZMeshNode::DirtyAll);
        kzmesh::updated(mesh.get());
        // The full update rebuilds the tag's records, so the pointer taken earlier may no longer
        // be valid and has to be fetched again.
        record = tag->faceNormal(3);
    }
    // A pass over records left automatic makes no block.
    for (int f = 0; f < 3; ++f)
        QVERIFY(!tag->faceRecords().at(f).cornerValue.hasBlock());
    QCOMPARE(record->cornerValue.hasBlock(), blockAfterPass);
    if (late)
        record->setCorner(1, KZFaceNormalData::Automatic, value);
    // No pass follows this change. The face still holds the overridden normal, so the automatic
    // one has to come from the block.
    if (automaticAgain)
        record->cornerMode[1] = KZFaceNormalData::Automatic;
    const KZFace &face = *mesh->faceAt(3);
    const bool changed = !(face.normals[1] == automatic);
    // A stored normal is needed in just those rows where the pass changed the face's corner.
    QCOMPARE(changed, stored);
    QCOMPARE(record->automaticNormal(1, face), automatic);
}

KZ_TEST(tst_KZTagNormal)
#include "tst_kztagnormal.moc"
