/*
 * Checks how a bone-weight tag turns its flat list of vertex, weight and bone entries into
 * per-vertex records, a pair index and SDEF parameters. The usual path is to build a mesh with a
 * tag, add entries, call onMeshChanged with a change code and read records or lookups back. The
 * entries are the source data and the records and index are derived from them, which is why
 * several tests rebuild and compare again. Later cases follow the entries through compaction,
 * cloning and the freeing of a bone, where they are renumbered, filtered or purged.
 */
#include "kztest.h"
#include "kznear.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "undo/kzbonecommands.h"

#include <cstring>

using kztest::near;

namespace {

// A bone-deform modifier stand-in: only its type code matters to the tag.
class BoneDeformStub : public KZModifierNode
{
public:
    // The tag recognises a bone-deform modifier by its node type, so setting the code here is
    // enough to make a mesh eligible once the stub is on its modifier stack.
    BoneDeformStub() { setNodeType(N_MODBONE); }
};

// A mesh of n loose vertices at (i, 0, 0) with a bone-weight tag.
struct Skin
{
    // The tag is created on the heap and handed to the mesh through appendTag; this struct never
    // deletes it and keeps the pointer for access alone.
    explicit Skin(int n)
    {
        for (int i = 0; i < n; ++i)
            mesh.appendVertex(zvm::Vector3(float(i), 0.0f, 0.0f));
        tag = new KZTagBoneWeight;
        mesh.appendTag(tag);
    }
    // QVector::value answers a default-built record for an index outside the list, so this may be
    // called while there are no records. A test that cares whether a record exists has to check
    // the size of the list as well.
    KZVertexWeight record(int v) const { return tag->vertexRecords().value(v); }
    KZMeshNode mesh;
    KZTagBoneWeight *tag = nullptr;
};

// A bone at rest with the given head whose tail is the head plus tail.
void placeBone(KZBone &bone, const zvm::Vector3 &head, const zvm::Vector3 &tail)
{
    // The tail is an offset from the head, not a position, and must not be zero because a zero
    // vector has no direction. A scale of 1 stands for a length of 100 along (0, 0, -1): a tail of
    // (0, 0, -10) gives scale 0.1 and no turn, (10, 0, 0) gives scale 0.1 and a turn towards +x.
    // updateShape comes after all three fields are set.
    bone.translation = head;
    bone.lengthScale = tail.length() / 100.0f;
    bone.rotation.setVectorToVector(zvm::Vector3(0, 0, -1), tail.normalized());
    bone.updateShape();
}

// Converts a data column to the type the records hold, keeping its order, so that whole lists can
// be compared in one step.
QVector<float> weightsOf(const QVariantList &list)
{
    QVector<float> out;
    for (const QVariant &v : list)
        out << v.toFloat();
    return out;
}

} // namespace

class tst_KZTagBoneWeight : public QObject
{
    Q_OBJECT
private slots:
    void recordsOnlyForEligibleMeshesOrTheFullCode()
    {
        Skin skin(3);
        KZBone bone;
        skin.tag->addWeight({1, 0.5f, &bone});
        // The mesh has no modifier yet, so code 0x8000 builds nothing although an entry is
        // waiting. Code 0xffff builds one record for each of the three vertices regardless,
        // including vertices 0 and 2, which have no entries.
        skin.tag->onMeshChanged(0x8000);
        QVERIFY(skin.tag->vertexRecords().isEmpty());
        skin.tag->onMeshChanged(0xffff);
        QCOMPARE(skin.tag->vertexRecords().size(), 3);
        QCOMPARE(skin.record(1).weights, QVector<float>({0.5f}));
        QCOMPARE(skin.record(1).bones, QVector<KZBone *>({&bone}));
        QCOMPARE(skin.record(0).index, 0);
        // An ineligible rebuild empties them again; a first bone-deform modifier makes the mesh eligible.
        skin.tag->onMeshChanged(1);
        QVERIFY(skin.tag->vertexRecords().isEmpty());
        BoneDeformStub deform;
        // The stack stores the address of a local object. deform is destroyed before skin, so the
        // stack is cleared at the end of the test to leave no pointer to it in the mesh.
        skin.mesh.appendModifierStackEntry({true, &deform});
        skin.tag->onMeshChanged(0x8000);
        QCOMPARE(skin.tag->vertexRecords().size(), 3);
        skin.mesh.clearModifierStack();
    }

    // Each record lists its vertex's entries in list order, weights bit for bit, whatever the
    // order of the list; records with equal lists stay independent of one another.
    void recordsFollowTheEntries_data()
    {
        QTest::addColumn<QVector<int>>("vertices");
        QTest::addColumn<QVector<float>>("weights");
        QTest::addColumn<QVector<int>>("bones");
        // Vertices 0, 1 and 3 get the same lists, weights 0.25 and 0.75 on bones 0 and 1, while
        // vertex 2 stands alone. The next row spreads the same per-vertex lists over a mixed entry
        // order, so both rows must give equal records.
        QTest::newRow("grouped, equal lists")
            << QVector<int>{0, 0, 1, 1, 2, 3, 3} << QVector<float>{0.25f, 0.75f, 0.25f, 0.75f, 1.0f, 0.25f, 0.75f}
            << QVector<int>{0, 1, 0, 1, 2, 0, 1};
        QTest::newRow("scattered, equal lists")
            << QVector<int>{3, 0, 1, 0, 1, 3, 2} << QVector<float>{0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f, 1.0f}
            << QVector<int>{0, 0, 0, 1, 1, 1, 2};
        // The weights of both vertices match but the bones are swapped, so records may not be
        // treated as equal by their weights alone.
        QTest::newRow("same bones, other order") << QVector<int>{0, 0, 1, 1} << QVector<float>{0.5f, 0.5f, 0.5f, 0.5f}
                                                 << QVector<int>{0, 1, 1, 0};
        // 0.0f and -0.0f compare equal with ==, yet the record of vertex 1 has to keep its sign
        // bit.
        QTest::newRow("signed zeros apart") << QVector<int>{0, 1, 2} << QVector<float>{0.0f, -0.0f, 0.0f}
                                            << QVector<int>{0, 0, 0};
        // The mesh has four vertices, so 7 and -1 name none. Their entries are passed over, and
        // the two entries of vertex 1 still end up together although one of the strays lies
        // between them.
        QTest::newRow("entries naming no vertex in between")
            << QVector<int>{1, 7, 1, -1, 2, 2} << QVector<float>{0.5f, 0.1f, 0.5f, 0.2f, 0.5f, 0.5f}
            << QVector<int>{0, 1, 1, 2, 0, 1};
    }
    void recordsFollowTheEntries()
    {
        QFETCH(QVector<int>, vertices);
        QFETCH(QVector<float>, weights);
        QFETCH(QVector<int>, bones);
        Skin skin(4);
        KZBone pool[3];
        QVector<QVector<float>> wantWeights(4);
        QVector<QVector<KZBone *>> wantBones(4);
        // The wanted lists are gathered by a plain walk over the same input, which makes list
        // order the rule that the rebuild is held to.
        for (int i = 0; i < vertices.size(); ++i) {
            skin.tag->appendWeight({vertices.at(i), weights.at(i), &pool[bones.at(i)]});
            if (vertices.at(i) >= 0 && vertices.at(i) < 4) {
                wantWeights[vertices.at(i)] << weights.at(i);
                wantBones[vertices.at(i)] << &pool[bones.at(i)];
            }
        }
        skin.tag->onMeshChanged(0xffff);
        // Comparing bytes tells 0.0f from -0.0f, which the == of QVector<float> cannot. The sizes
        // are compared first, so memcmp never reads past the shorter list.
        const auto sameBits = [](const QVector<float> &a, const QVector<float> &b) {
            return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), sizeof(float) * size_t(a.size())) == 0;
        };
        for (int v = 0; v < 4; ++v) {
            QVERIFY2(sameBits(skin.record(v).weights, wantWeights.at(v)), qPrintable(QString::number(v)));
            QCOMPARE(skin.record(v).bones, wantBones.at(v));
        }
        // A write through one record leaves every other record as it was.
        for (int v = 0; v < 4; ++v) {
            // This is a pointer to the live record, not a copy, so the writes below change the
            // tag's own data. If equal lists shared storage without detaching, the 9.0f would show
            // up in another vertex too. The wanted lists take the same change, so each pass also
            // rechecks the writes of earlier passes.
            KZVertexWeight *record = skin.tag->vertexWeights(v);
            if (record->weights.isEmpty())
                continue;
            record->weights[0] = 9.0f;
            record->bones[0] = nullptr;
            wantWeights[v][0] = 9.0f;
            wantBones[v][0] = nullptr;
            for (int w = 0; w < 4; ++w) {
                QVERIFY2(sameBits(skin.record(w).weights, wantWeights.at(w)), qPrintable(QString::number(w)));
                QCOMPARE(skin.record(w).bones, wantBones.at(w));
            }
        }
    }

    // Every slot gets a record, whatever the order of the entries: its own index, or -1 for an
    // empty slot, and no SDEF marks; the lists of a vertex with entries follow them.
    void recordsCoverEverySlot_data()
    {
        QTest::addColumn<QVector<int>>("vertices");
        QTest::addColumn<int>("freed");
        QTest::newRow("grouped, first slot empty") << QVector<int>{1, 1, 3} << 0;
        // Vertex 2 has two entries and loses its slot. Its record must get index -1 and still list
        // both weights, because the entries themselves are not removed when a slot is freed.
        QTest::newRow("grouped, weighted slot empty") << QVector<int>{0, 2, 2, 4} << 2;
        QTest::newRow("grouped, last slot empty") << QVector<int>{0, 1, 4} << 4;
        QTest::newRow("scattered, weighted slot empty") << QVector<int>{4, 2, 0, 2} << 2;
        QTest::newRow("no entries") << QVector<int>{} << 3;
    }
    void recordsCoverEverySlot()
    {
        QFETCH(QVector<int>, vertices);
        QFETCH(int, freed);
        Skin skin(5);
        KZBone bone;
        for (int i = 0; i < vertices.size(); ++i)
            skin.tag->appendWeight({vertices.at(i), 0.5f, &bone});
        // The slot is freed after the entries are in and before the rebuild, so the rebuild meets
        // entries that point at an empty slot.
        skin.mesh.freeVertexSlot(freed);
        skin.tag->onMeshChanged(0xffff);
        QCOMPARE(skin.tag->vertexRecords().size(), 5);
        for (int v = 0; v < 5; ++v) {
            const KZVertexWeight record = skin.record(v);
            QCOMPARE(record.index, v == freed ? -1 : v);
            QCOMPARE(int(record.sdef), 0);
            QCOMPARE(int(record.unrelatedPair), 0);
            // The count is taken from the input for the freed slot as well: an empty slot changes
            // the index of a record, not its lists.
            QCOMPARE(record.weights.size(), int(vertices.count(v)));
            QCOMPARE(record.bones.size(), int(vertices.count(v)));
        }
    }

    void normalize_data()
    {
        QTest::addColumn<QVariantList>("weights");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("two equal") << QVariantList{0.2f, 0.2f} << QVariantList{0.5f, 0.5f};
        // With a sum of zero there is nothing to scale by, so the first two weights stay 0 and the
        // last takes the whole remainder of 1.
        QTest::newRow("all zero") << QVariantList{0.0f, 0.0f, 0.0f} << QVariantList{0.0f, 0.0f, 1.0f};
        QTest::newRow("single") << QVariantList{0.3f} << QVariantList{1.0f};
        // The sum is 0.4, so 0.1 becomes 0.25, and the last weight is what is missing to 1, that
        // is 0.75.
        QTest::newRow("scaled, last fills up") << QVariantList{0.1f, 0.3f} << QVariantList{0.25f, 0.75f};
    }
    void normalize()
    {
        QFETCH(QVariantList, weights);
        QFETCH(QVariantList, expected);
        Skin skin(2);
        KZBoneWeightSettings settings = skin.tag->settings();
        settings.normalize = true;
        skin.tag->setSettings(settings);
        QList<KZBone *> bones;
        for (int i = 0; i < weights.size(); ++i) {
            // Each weight gets a bone of its own, so no two entries form the same vertex and bone
            // pair. The list owns these bones, and they are deleted only after the last rebuild
            // has read them.
            bones << new KZBone;
            skin.tag->addWeight({1, weights.at(i).toFloat(), bones.last()});
        }
        skin.tag->onMeshChanged(0xffff);
        const QVector<float> got = skin.record(1).weights;
        const QVector<float> want = weightsOf(expected);
        QCOMPARE(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i)
            QVERIFY2(near(got.at(i), want.at(i), 1e-6f), qPrintable(QString::number(got.at(i))));
        // Without the setting the weights stay as stored.
        settings.normalize = false;
        skin.tag->setSettings(settings);
        skin.tag->onMeshChanged(0xffff);
        // An exact comparison is possible because normalizing changes the records and leaves the
        // entries alone. Had the first rebuild written into the entries, the original weights
        // could not come back here.
        QCOMPARE(skin.record(1).weights, weightsOf(weights));
        qDeleteAll(bones);
    }

    void indexAndLookups()
    {
        Skin skin(3);
        KZBone a;
        KZBone b;
        skin.tag->addWeight({2, 0.25f, &a});
        skin.tag->addWeight({2, 0.5f, &a});
        QCOMPARE(skin.tag->entryCount(), 2);
        // A lookup matches on vertex and bone and ignores the weight in the key, hence the 0.0f.
        // Of two entries for one pair it answers the one added last, 0.5, whereas the record below
        // lists both in order.
        QCOMPARE(skin.tag->weight({2, 0.0f, &a})->weight, 0.5f);
        skin.tag->onMeshChanged(0xffff);
        QCOMPARE(skin.record(2).weights, QVector<float>({0.25f, 0.5f}));
        // An absent pair answers null and stays absent.
        QVERIFY(!skin.tag->weight({2, 0.0f, &b}));
        // Checked after the failed lookup on purpose: a lookup that inserted a default entry for a
        // missing pair would make this true.
        QVERIFY(!skin.tag->hasWeight({2, 0.0f, &b}));
        // Removing deletes both entries of the pair.
        skin.tag->removeWeight({2, 0.9f, &a});
        QCOMPARE(skin.tag->entryCount(), 0);
        QVERIFY(!skin.tag->hasWeight({2, 0.0f, &a}));
        // appendWeight leaves the index to the next rebuild.
        skin.tag->appendWeight({1, 0.75f, &b});
        QVERIFY(!skin.tag->hasWeight({1, 0.0f, &b}));
        // Code 1 builds no records for this mesh, as it has no bone-deform modifier, but it does
        // rebuild the index. Lookups therefore work on meshes without records, and after
        // appendWeight some rebuild has to run before the index can be relied on.
        skin.tag->onMeshChanged(1);
        QVERIFY(skin.tag->hasWeight({1, 0.0f, &b}));
    }

    void clearKeepsTheSdefSet()
    {
        Skin skin(3);
        KZBoneContainer container;
        auto *a = container.createBone();
        container.addBone(a);
        auto *b = container.createBone();
        container.addBone(b);
        // The mark is set before the vertex has any weights. It belongs to the vertex and is kept
        // in a set of its own, and a record gets its sdef flag only when a rebuild finds suitable
        // entries for a marked vertex.
        skin.tag->insertSdefVertex(1);
        skin.tag->addWeight({1, 0.5f, a});
        skin.tag->addWeight({1, 0.5f, b});
        skin.tag->onMeshChanged(0xffff);
        QCOMPARE(skin.record(1).sdef, quint8(1));
        skin.tag->clear();
        QCOMPARE(skin.tag->entryCount(), 0);
        QVERIFY(skin.tag->vertexRecords().isEmpty());
        QCOMPARE(skin.tag->sdefVertices(), QVector<qint32>({1}));
        // The weights are added again but the mark is not, so the flag after the next rebuild can
        // come only from the set that survived clear.
        skin.tag->addWeight({1, 0.5f, a});
        skin.tag->addWeight({1, 0.5f, b});
        skin.tag->onMeshChanged(0xffff);
        QCOMPARE(skin.record(1).sdef, quint8(1));
    }

    void sdefNeedsExactlyTwoLiveBones()
    {
        Skin skin(4);
        KZBoneContainer container;
        QList<KZBone *> bones;
        for (int i = 0; i < 3; ++i) {
            bones << container.createBone();
            container.addBone(bones.last());
        }
        // All four vertices are marked, so the differences below come from their entries: vertex 0
        // has one bone, vertex 1 has three, vertex 2 has two, and vertex 3 has two entries of
        // which one names no bone.
        for (int v : {0, 1, 2, 3})
            skin.tag->insertSdefVertex(v);
        skin.tag->addWeight({0, 1.0f, bones[0]});
        for (KZBone *bone : bones)
            skin.tag->addWeight({1, 0.3f, bone});
        skin.tag->addWeight({2, 0.5f, bones[0]});
        skin.tag->addWeight({2, 0.5f, bones[1]});
        skin.tag->addWeight({3, 0.5f, bones[0]});
        skin.tag->addWeight({3, 0.5f, nullptr});
        skin.tag->onMeshChanged(0xffff);
        QCOMPARE(skin.record(0).sdef, quint8(0));
        QCOMPARE(skin.record(1).sdef, quint8(0));
        QCOMPARE(skin.record(2).sdef, quint8(1));
        QCOMPARE(skin.record(3).sdef, quint8(0));
        // A deleted bone takes its pair out of SDEF skinning as well.
        bones[1]->setDeleted(true);
        // The deleted flag is taken into account by a rebuild; the entries of vertex 2 are still
        // in the list, but just one of its bones counts now.
        skin.tag->onMeshChanged(0xffff);
        QCOMPARE(skin.record(2).sdef, quint8(0));
    }

    // Parent P (head 0, tail (0,0,-10)) and child Q (head (0,0,-10), tail (10,0,-10)); SDEF
    // vertices v1 (1,0,-12) P 0.4 Q 0.6, v2 (2,0,-8) P 0.7 Q 0.3, v4 (-1,0,-11) P 0.5 Q 0.5; blend
    // 100 %. Worked out by hand for v1 (A = P, B = Q, wA 0.4, wB 0.6):
    // - C: the projections of v1 are (0,0,-12) on P's line (1 away) and (1,0,-10) on Q's (2 away).
    // - Methods 0 and 2: plane z + 10 = 0; A's extreme is v1 (weight 0.4), B's is v2 (weight 0.3);
    //   rA = 1 / 0.6, rB = 2 / 0.7. Method 0: dir1 (0,0,-1), dir2 (0,0,1); method 2: dir2 (-1,0,0).
    // - Method 1: plane -x = 0; A's extreme is v2 (0.7), B's is v4 (0.5); rA = 2 / 0.3, rB = 2;
    //   dir1 (1,0,0), dir2 (-1,0,0).
    // R0 and R1 are then taken relative to m = wB R0 + wA R1.
    void sdefParameters_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<zvm::Vector3>("r0");
        QTest::addColumn<zvm::Vector3>("r1");
        // Each radius is the distance of the extreme vertex from its bone's line divided by one
        // minus its weight: v1 lies 1 from P's line with weight 0.4, giving 1 / 0.6, and v2 lies 2
        // from Q's line with weight 0.3, giving 2 / 0.7.
        const float rA02 = 1.0f / 0.6f;
        const float rB02 = 2.0f / 0.7f;
        {
            // In numbers, r0 has z -11.667 and r1 has z -7.143, so m has z -9.857. The expected
            // offsets are about -1.810 and 2.714 along z, and 0.6 times the first plus 0.4 times
            // the second is zero.
            const zvm::Vector3 r0(0, 0, -10 - rA02);
            const zvm::Vector3 r1(0, 0, -10 + rB02);
            const zvm::Vector3 m = r0 * 0.6f + r1 * 0.4f;
            QTest::newRow("parent") << 0 << r0 - m << r1 - m;
        }
        {
            // Here the extremes are v2, 2 from P's line, and v4, 1 from Q's line with weight 0.5,
            // so the radii are 6.667 and 2. With m at x 2.467 the offsets along x are 3.467 and
            // -5.2.
            const zvm::Vector3 r0(2.0f / 0.3f, 0, -10);
            const zvm::Vector3 r1(-2, 0, -10);
            const zvm::Vector3 m = r0 * 0.6f + r1 * 0.4f;
            QTest::newRow("child") << 1 << r0 - m << r1 - m;
        }
        {
            // The two directions are no longer opposite, so m leaves both axes: it is (-1.143, 0,
            // -11), and the offsets are (1.143, 0, -0.667) and (-1.714, 0, 1).
            const zvm::Vector3 r0(0, 0, -10 - rA02);
            const zvm::Vector3 r1(-rB02, 0, -10);
            const zvm::Vector3 m = r0 * 0.6f + r1 * 0.4f;
            QTest::newRow("both") << 2 << r0 - m << r1 - m;
        }
    }
    void sdefParameters()
    {
        QFETCH(int, method);
        QFETCH(zvm::Vector3, r0);
        QFETCH(zvm::Vector3, r1);
        KZMeshNode mesh;
        // The position in this list is the vertex number used in the hand calculation. Vertices 0
        // and 3 are bound to one bone each and are not marked for SDEF, so they take no part in
        // the choice of extremes.
        for (const zvm::Vector3 &p : {zvm::Vector3(1, 0, -5), zvm::Vector3(1, 0, -12), zvm::Vector3(2, 0, -8),
                                      zvm::Vector3(1, 0, -15), zvm::Vector3(-1, 0, -11)})
            mesh.appendVertex(p);
        auto *tag = new KZTagBoneWeight;
        mesh.appendTag(tag);
        KZBoneContainer container;
        KZBone *p = container.createBone();
        container.addBone(p);
        KZBone *q = container.createBone();
        container.addBone(q);
        // The control parent link is what makes P and Q a related pair; the record is expected to
        // report unrelatedPair 0 because of it.
        q->setCtrlParent(p);
        placeBone(*p, zvm::Vector3(0, 0, 0), zvm::Vector3(0, 0, -10));
        placeBone(*q, zvm::Vector3(0, 0, -10), zvm::Vector3(10, 0, 0));
        // All expected figures rest on these bone lines, so the rest pose is checked first; a
        // wrong placement then fails here and not in the parameters.
        QVERIFY(near(q->restTail(), zvm::Vector3(10, 0, -10), 1e-4f));
        QVERIFY(near(p->restTail(), zvm::Vector3(0, 0, -10), 1e-4f));

        KZBoneWeightSettings settings;
        settings.calcMethod = method;
        settings.blendValue = 100.0f;
        tag->setSettings(settings);
        tag->addWeight({0, 1.0f, p});
        // P is added before Q on each shared vertex. Record order follows entry order, which makes
        // P bone A and Q bone B as in the calculation.
        tag->addWeight({1, 0.4f, p});
        tag->addWeight({1, 0.6f, q});
        tag->addWeight({2, 0.7f, p});
        tag->addWeight({2, 0.3f, q});
        tag->addWeight({3, 1.0f, q});
        tag->addWeight({4, 0.5f, p});
        tag->addWeight({4, 0.5f, q});
        for (int v : {1, 2, 4})
            tag->insertSdefVertex(v);
        tag->onMeshChanged(0xffff);

        const KZVertexWeight &record = tag->vertexRecords().at(1);
        QCOMPARE(record.sdef, quint8(1));
        QCOMPARE(record.unrelatedPair, quint8(0));
        QCOMPARE(record.bones, QVector<KZBone *>({p, q}));
        QCOMPARE(record.weights, QVector<float>({0.4f, 0.6f}));
        // Of the two projections the nearer one is kept, 1 away against 2. It lies beyond P's tail
        // at z -10, so the projection is onto the endless line and not onto the bone's segment.
        QVERIFY_NEAR(record.c, zvm::Vector3(0, 0, -12), 1e-4f);
        QVERIFY_NEAR(record.r0, r0, 1e-3f);
        QVERIFY_NEAR(record.r1, r1, 1e-3f);
        QCOMPARE(tag->vertexRecords().at(0).sdef, quint8(0));
    }

    void compactionDropsAndRenumbers()
    {
        auto mesh = kzmesh::quad();
        mesh->appendVertex(zvm::Vector3(5, 5, 5));  // 4: loose, goes
        mesh->appendVertex(zvm::Vector3(6, 6, 6));  // 5
        kzmesh::addFace(*mesh, {5, 0, 1});
        mesh->removeFace(0);  // vertices 2 and 3 lose their only face
        // The face lists of the vertices are brought in line by hand after the removal; a vertex
        // that still listed face 0 would count as used.
        for (int v = 0; v < 4; ++v)
            mesh->vertexAt(v)->faces.removeAll(0);
        auto *tag = new KZTagBoneWeight;
        mesh->appendTag(tag);
        KZBone bone;
        // Vertex v gets weight 0.1 * (v + 1), so after renumbering a weight still tells which
        // vertex it came from.
        for (int v = 0; v < 6; ++v)
            tag->addWeight({v, 0.1f * float(v + 1), &bone});
        tag->insertSdefVertex(3);
        tag->insertSdefVertex(5);
        // Vertices 0, 1 and 5 carry the remaining face and become 0, 1 and 2. The entry with 0.6
        // moves from 5 to 2, those of 2, 3 and 4 go, and of the marks 3 vanishes and 5 becomes 2.
        // The lookups below run without a rebuild, so compaction has to leave the index matching
        // the new numbers.
        mesh->compact();
        QCOMPARE(mesh->vertexCount(), 3);
        QCOMPARE(tag->entryCount(), 3);
        QVERIFY(near(tag->weight({0, 0, &bone})->weight, 0.1f, 1e-6f));
        QVERIFY(near(tag->weight({1, 0, &bone})->weight, 0.2f, 1e-6f));
        QVERIFY(near(tag->weight({2, 0, &bone})->weight, 0.6f, 1e-6f));
        QCOMPARE(tag->sdefVertices(), QVector<qint32>({2}));
    }

    void cloneSkipsDeletedBonesAndMissingVertices()
    {
        Skin skin(4);
        KZBone live;
        KZBone gone;
        gone.setDeleted(true);
        skin.tag->addWeight({0, 0.5f, &live});
        skin.tag->addWeight({0, 0.25f, &live});  // the same pair: only the first is copied
        skin.tag->addWeight({1, 0.5f, &gone});
        skin.tag->addWeight({3, 0.5f, &live});
        skin.tag->addWeight({9, 0.5f, &live});
        skin.tag->insertSdefVertex(0);
        skin.tag->insertSdefVertex(3);
        KZBoneWeightSettings settings;
        settings.calcMethod = 1;
        settings.normalize = true;
        settings.blendValue = 40.0f;
        skin.tag->setSettings(settings);
        skin.tag->setName(QStringLiteral("Skin"));

        // The target has three vertices where the source has four, so vertex 3 exists in the
        // source alone and vertex 9 in neither. Both entries and the mark on 3 are left out of the
        // copy.
        KZMeshNode target;
        for (int i = 0; i < 3; ++i)
            target.appendVertex(zvm::Vector3());
        std::unique_ptr<KZTagBase> base = skin.tag->clone(&target);
        auto *copy = qobject_cast<KZTagBoneWeight *>(base.get());
        QVERIFY(copy);
        QCOMPARE(copy->name(), QStringLiteral("Skin"));
        QCOMPARE(copy->entryCount(), 1);
        QCOMPARE(copy->entryAt(0).index, 0);
        QCOMPARE(copy->entryAt(0).weight, 0.5f);
        QCOMPARE(copy->sdefVertices(), QVector<qint32>({0}));
        QCOMPARE(copy->settings(), settings);
        // Cloning also flags the target mesh, so the new weights are noted there as a pending
        // change.
        QVERIFY(target.pendingChange() & KZMeshNode::PendingBoneWeights);
    }

    // A copy keeps each pair's first entry of a live bone on an existing vertex, in list order, as
    // copying entry by entry through the index (hasWeight, then addWeight) does; its lookups
    // answer as that copy's do.
    void cloneKeepsTheFirstEntryOfEachPair_data()
    {
        QTest::addColumn<QString>("entries");  // "vertex,bone,weight" items; bone 3 is deleted
        QTest::addColumn<int>("crowded");       // entries on vertex 1 appended, bones 0, 1, 2 in turn
        QTest::addColumn<int>("freed");         // the target's empty vertex slot, or -1
        QTest::newRow("single entries") << "0,0,0.5 1,1,0.5 2,2,1" << 0 << 4;
        QTest::newRow("every slot of the target") << "0,0,0.5 1,1,0.5 5,2,1" << 0 << -1;
        QTest::newRow("repeated pair keeps the first") << "0,0,0.5 0,1,0.25 0,0,0.75 1,0,1" << 0 << 4;
        QTest::newRow("repeats of several vertices interleaved") << "2,1,0.1 0,1,0.2 2,1,0.3 0,1,0.4 2,2,0.5" << 0 << 4;
        // Nothing survives this row: three entries name the deleted bone, 4 is the freed slot, and
        // 7 and -1 lie outside the six slots.
        QTest::newRow("deleted bone and missing vertices") << "0,3,0.5 0,3,0.25 4,0,0.5 7,0,1 -1,0,1 0,3,1" << 0 << 4;
        QTest::newRow("a deleted bone's entry does not hide a live one") << "1,3,0.5 1,0,0.25 1,0,0.5" << 0 << 4;
        // The 40 extra entries use three bones, so they add just the pairs with bones 0 and 1, at
        // 0 and 1/64; bone 2 is already taken by the 0.9 in front. With the entry of vertex 0 the
        // copy holds four entries.
        QTest::newRow("crowded vertex") << "1,2,0.9 0,0,1" << 40 << 4;
        QTest::newRow("empty") << "" << 0 << 4;
    }

    void cloneKeepsTheFirstEntryOfEachPair()
    {
        QFETCH(QString, entries);
        QFETCH(int, crowded);
        QFETCH(int, freed);
        KZBone bones[4];
        bones[3].setDeleted(true);
        QVector<KZBoneWeightEntry> list;
        for (const QString &item : entries.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList parts = item.split(QLatin1Char(','));
            // An item is written as vertex, bone, weight while an entry is built as vertex,
            // weight, bone, hence the order 0, 2, 1.
            list.append({parts.at(0).toInt(), parts.at(2).toFloat(), &bones[parts.at(1).toInt()]});
        }
        // Sixty-fourths are exact in a float and differ for each k, so picking a later repeat
        // would show up in an exact comparison.
        for (int k = 0; k < crowded; ++k)
            list.append({1, float(k) / 64.0f, &bones[k % 3]});

        Skin skin(6);
        for (const KZBoneWeightEntry &e : qAsConst(list))
            skin.tag->appendWeight(e);
        skin.tag->onMeshChanged(0xffff);
        KZMeshNode target;
        for (int i = 0; i < 6; ++i)
            target.appendVertex(zvm::Vector3());
        if (freed >= 0)
            target.freeVertexSlot(freed);
        std::unique_ptr<KZTagBase> base = skin.tag->clone(&target);
        auto *copy = qobject_cast<KZTagBoneWeight *>(base.get());
        QVERIFY(copy);

        // The reference copy belongs to no mesh and is filled through addWeight, which keeps the
        // index current, so hasWeight sees each earlier entry. The range is tested before vertexAt
        // is asked for the slot.
        KZTagBoneWeight expected;
        for (const KZBoneWeightEntry &e : qAsConst(list)) {
            if (e.bone->isDeleted() || e.index < 0 || e.index >= target.vertexCount() || !target.vertexAt(e.index)
                || expected.hasWeight(e))
                continue;
            expected.addWeight(e);
        }
        QCOMPARE(copy->entryCount(), expected.entryCount());
        for (int i = 0; i < expected.entryCount(); ++i) {
            QCOMPARE(copy->entryAt(i).index, expected.entryAt(i).index);
            QCOMPARE(copy->entryAt(i).bone, expected.entryAt(i).bone);
            QCOMPARE(copy->entryAt(i).weight, expected.entryAt(i).weight);
        }
        QCOMPARE(copy->indexedCount(), expected.indexedCount());
        // The loop runs one step past both ends of the six slots, so pairs that can have no entry
        // are compared too. hasWeight is compared first, which guarantees that expected answers a
        // non-null entry whenever copy does.
        for (int v = -1; v < 7; ++v) {
            for (KZBone &bone : bones) {
                const KZBoneWeightEntry pair{v, 0.0f, &bone};
                QCOMPARE(copy->hasWeight(pair), expected.hasWeight(pair));
                if (const KZBoneWeightEntry *stored = copy->weight(pair))
                    QCOMPARE(stored->weight, expected.weight(pair)->weight);
                QCOMPARE(copy->entriesOf(v, &bone).size(), expected.entriesOf(v, &bone).size());
            }
        }
        // The per-vertex records of the target's existing slots come along.
        QVector<qint32> records;
        for (const KZVertexWeight &record : skin.tag->vertexRecords()) {
            // The source has all six slots in use, so its records run from 0 to 5. With slot 4
            // freed the copy holds 0, 1, 2, 3, 5, and position 4 is vertex 5; a position in the
            // copied list is therefore not a vertex number. With freed at -1 nothing is skipped.
            if (record.index != freed)
                records << record.index;
        }
        QCOMPARE(copy->vertexRecords().size(), records.size());
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(copy->vertexRecords().at(i).index, records.at(i));
            QCOMPARE(copy->vertexRecords().at(i).weights, skin.record(records.at(i)).weights);
        }
    }

    void badIndicesChangeNothing()
    {
        Skin skin(2);
        KZBone bone;
        skin.tag->addWeight({0, 0.5f, &bone});
        skin.tag->onMeshChanged(0xffff);
        // The snapshot is a value of its own, so it keeps the old records when the tag rebuilds.
        const QVector<KZVertexWeight> before = skin.tag->vertexRecords();
        skin.tag->addWeight({-1, 0.5f, &bone});
        skin.tag->addWeight({2, 0.5f, &bone});
        skin.tag->addWeight({1000000, 0.5f, &bone});
        skin.tag->insertSdefVertex(-3);
        skin.tag->insertSdefVertex(7);
        skin.tag->onMeshChanged(0xffff);
        // The number of records follows the mesh and not the largest index among the entries;
        // vertex 1000000 must not make the list grow.
        QCOMPARE(skin.tag->vertexRecords().size(), before.size());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(skin.tag->vertexRecords().at(i).weights, before.at(i).weights);
    }

    void aFreedBoneLeavesNoEntryBehind()
    {
        kzscene::Document doc;
        KZMeshNode *mesh = doc.addMesh();
        for (int i = 0; i < 3; ++i)
            mesh->appendVertex(zvm::Vector3(float(i), float(i % 2), 0));
        kzmesh::addFace(*mesh, {0, 1, 2});  // the history's compaction keeps used vertices only
        auto *tag = new KZTagBoneWeight;
        mesh->appendTag(tag);
        auto *container = new KZBoneContainer;
        doc.project()->addNode(container);
        KZBone *keep = container->createBone();
        doc.solution()->pushCommand(new addBoneCommand(container, keep, nullptr));
        KZBone *doomed = container->createBone();
        doc.solution()->pushCommand(new addBoneCommand(container, doomed, nullptr));
        tag->addWeight({0, 0.5f, doomed});
        tag->addWeight({0, 0.5f, keep});
        tag->addWeight({1, 1.0f, doomed});
        tag->onMeshChanged(0xffff);
        // The handle is read while the bone is certainly alive. After the history is cleared the
        // pointer may no longer be followed, and the registry can still be asked by handle.
        const quint64 handle = doomed->handle();

        doc.project()->deleteNode(doomed);
        QVERIFY(KZNodeRegistry::isLive(handle));
        QCOMPARE(tag->entryCount(), 3);
        qDebug() << keep->isDeleted() << keep << doomed << KZNodeRegistry::isLive(keep->handle());  // deleted, not freed: undo brings it back
        // Clearing the history frees the deleted bone, and its two entries have to go at that
        // moment. No rebuild is called before the checks below, so the purge must cover the entry
        // list and the records alike, leaving the single entry of keep.
        doc.solution()->clearBuffer();
        QVERIFY(!KZNodeRegistry::isLive(handle));
        QCOMPARE(tag->entryCount(), 1);
        QCOMPARE(tag->entryAt(0).bone, keep);
        for (const KZVertexWeight &record : tag->vertexRecords()) {
            for (const KZBone *bone : record.bones)
                QVERIFY(bone == keep);
        }
        // A rebuild after the purge touches no freed bone (the sanitizer lane checks this).
        tag->onMeshChanged(0xffff);
        QCOMPARE(tag->vertexRecords().at(0).bones, QVector<KZBone *>({keep}));
    }
};

KZ_TEST(tst_KZTagBoneWeight)
#include "tst_kztagboneweight.moc"
