/*
 * Checks the map that numbers distinct UV pairs in order of first appearance. Each added face or
 * bare UV list leaves one record with an index per corner, and recordOf() finds a face's record by
 * the face's address. Every test fills its own map and compares the UV list and the records.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzmeshrecords.h"
#include "mesh/kzuvindexmap.h"

#include <cmath>

using namespace kzmesh;

namespace {

// Sets only the corner count and the UVs, with no vertices. The list must fit into the face's
// fixed uvs array.
KZFace faceWithUVs(std::initializer_list<zvm::Vector2> uvs)
{
    KZFace face;
    face.cornerCount = int(uvs.size());
    std::copy(uvs.begin(), uvs.end(), face.uvs);
    return face;
}

QVector<qint32> indicesOf(const KZUVIndexRecord &record)
{
    return QVector<qint32>(record.indices, record.indices + record.cornerCount);
}

} // namespace

class tst_KZUVIndexMap : public QObject
{
    Q_OBJECT
private slots:
    void sharedUVsShareAnIndex();
    void identityIsExactEquality();
    void clearStartsAgainAtZero();
    void sameFaceTwice();
    void bareUVListsAndEmptyFaces();
};

void tst_KZUVIndexMap::sharedUVsShareAnIndex()
{
    const zvm::Vector2 a(0, 0), b(1, 0), c(0, 1), d(1, 1);
    const KZFace first = faceWithUVs({a, b, c});
    const KZFace second = faceWithUVs({b, d, c});
    KZUVIndexMap map;
    map.addFace(&first);
    map.addFace(&second);
    QCOMPARE(map.uvs(), (QVector<zvm::Vector2>{a, b, c, d}));
    QCOMPARE(map.records().size(), 2);
    QCOMPARE(indicesOf(map.records().at(0)), (QVector<qint32>{0, 1, 2}));
    // b and c were numbered 1 and 2 by the first face; only d is new and takes 3.
    QCOMPARE(indicesOf(map.records().at(1)), (QVector<qint32>{1, 3, 2}));
    QCOMPARE(indicesOf(*map.recordOf(&second)), (QVector<qint32>{1, 3, 2}));
    const KZFace stranger;
    QVERIFY(!map.recordOf(&stranger));
}

void tst_KZUVIndexMap::identityIsExactEquality()
{
    const float u = 0.3f;
    const float next = std::nextafter(u, 1.0f);
    const KZFace face = faceWithUVs({{u, 0.5f}, {next, 0.5f}, {u, 0.5f}, {-0.0f, 0.0f}});
    // Both signs are swapped against the last corner of the other face, so comparing bits instead
    // of floats would give this corner an index of its own.
    const KZFace zero = faceWithUVs({{0.0f, -0.0f}});
    KZUVIndexMap map;
    map.addFace(&face);
    map.addFace(&zero);
    // The last bit makes a new entry; signed zeros compare equal as floats.
    QCOMPARE(indicesOf(map.records().at(0)), (QVector<qint32>{0, 1, 0, 2}));
    QCOMPARE(indicesOf(map.records().at(1)), (QVector<qint32>{2}));
    QCOMPARE(map.uvs().size(), 3);
}

void tst_KZUVIndexMap::clearStartsAgainAtZero()
{
    auto mesh = grid(2);
    KZUVIndexMap map;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < 4; ++c) {
            const zvm::Vector3 p = mesh->vertexPosition(face->vertexIndices[c]);
            face->uvs[c] = zvm::Vector2(p.x / 2, p.y / 2);
        }
        map.addFace(face);
    }
    // Four quads have 16 corners; those on a shared vertex compute the same UV and fall together.
    QCOMPARE(map.uvs().size(), 9);  // one per grid vertex
    QCOMPARE(indicesOf(*map.recordOf(mesh->faceAt(3))).size(), 4);

    map.clear();
    QVERIFY(map.uvs().isEmpty());
    QVERIFY(map.records().isEmpty());
    QVERIFY(!map.recordOf(mesh->faceAt(3)));
    map.addFace(mesh->faceAt(3));
    // The face's four corners are numbered from 0 again, so no index from before clear() survives.
    QCOMPARE(indicesOf(map.records().at(0)), (QVector<qint32>{0, 1, 2, 3}));
}

void tst_KZUVIndexMap::sameFaceTwice()
{
    const KZFace face = faceWithUVs({{0, 0}, {1, 0}, {1, 1}});
    KZUVIndexMap map;
    map.addFace(&face);
    map.addFace(&face);
    // Adding a face again appends a second record but no UVs, as its three pairs are already
    // known.
    QCOMPARE(map.records().size(), 2);
    QCOMPARE(indicesOf(map.records().at(1)), (QVector<qint32>{0, 1, 2}));
    QVERIFY(map.recordOf(&face));
    QCOMPARE(map.uvs().size(), 3);
}

void tst_KZUVIndexMap::bareUVListsAndEmptyFaces()
{
    KZUVIndexMap map;
    const zvm::Vector2 uvs[2] = {{0.5f, 0.5f}, {0.25f, 0.5f}};
    // No face is involved here, so this record can be reached only through records().
    map.addUVs(2, uvs);
    QCOMPARE(indicesOf(map.records().at(0)), (QVector<qint32>{0, 1}));

    const KZFace empty;  // corner count 0: a record without indices
    map.addFace(&empty);
    QCOMPARE(map.records().size(), 2);
    QCOMPARE(map.records().at(1).cornerCount, 0);
    QCOMPARE(map.uvs().size(), 2);
}

KZ_TEST(tst_KZUVIndexMap)
#include "tst_kzuvindexmap.moc"
