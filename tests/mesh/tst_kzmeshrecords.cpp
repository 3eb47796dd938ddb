/*
 * Pins down what copying a vertex, face or edge record takes over and what the destination keeps.
 * Most tests fill a source and a destination with different values, assign one to the other and
 * check field by field. Two further tests cover memory: face colours get a block only when a value
 * needs one, and a record pool's room must stay close to the number of its records.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzmeshrecords.h"
#include "mesh/kzrecordpool.h"

#include <algorithm>
#include <cstring>

using namespace kzmesh;

namespace {

// Fills a face with values that differ from a fresh record's, so a test can tell copied data from
// data left in place. Corner c carries its own number in the vertex index (10 + c), normal, uv and
// colour.
KZFace quadRecord()
{
    KZFace face;
    face.cornerCount = 4;
    face.shaderIndex = 7;
    face.front = 0;
    face.flags = KZFace::Selected;
    for (int c = 0; c < 4; ++c) {
        face.vertexIndices[c] = 10 + c;
        face.normals[c] = {0, 0, float(c)};
        face.uvs[c] = {float(c), 0.5f};
        face.colors[c] = {1, 1, 1, float(c)};
        face.cornerFlags[c] = KZFace::CornerLocked;
    }
    face.index = 42;
    // Splits the quad along the diagonal 1-3, into triangles 1-2-3 and 1-3-0. The leading 1 of the
    // second triangle is what the assign test later looks for.
    const quint8 turned[6] = {1, 2, 3, 1, 3, 0};
    std::copy(turned, turned + 6, face.triangleCorners);
    return face;
}

} // namespace

class tst_KZMeshRecords : public QObject
{
    Q_OBJECT
private slots:
    void vertexAssignDropsDuplicateFaces();
    void faceAssignLeavesCornersBeyondSourceCount();
    void faceAssignTopologyCopiesOnlyShape();
    void edgeAssignKeepsFlags();
    void faceColorsKeepBitsAndCopies_data();
    void faceColorsKeepBitsAndCopies();
    void poolRoomFollowsItsRecords_data();
    void poolRoomFollowsItsRecords();
};

void tst_KZMeshRecords::vertexAssignDropsDuplicateFaces()
{
    KZVertex source({1, 2, 3});
    source.flags = KZVertex::Selected;
    source.weight = 0.5f;
    source.faces = {3, 5, 3};
    source.index = 8;
    KZVertex copy;
    copy.index = 2;
    copy.faces = {1};
    copy.assign(source);
    QCOMPARE(copy.faces, (QVector<qint32>{3, 5}));
    // A long list (past the face-by-face check) keeps its order and drops only repeats.
    QVector<qint32> many;
    // Gives 120, 117, ... 3, descending, so an implementation that sorts to find repeats would
    // return the wrong order.
    for (int f = 40; f > 0; --f)
        many << f * 3;
    source.faces = many;
    copy.assign(source);
    QCOMPARE(copy.faces, many);
    // 60 and 3 are already in the list (20 * 3 and 1 * 3), so 7 is the one value to be added.
    source.faces = many + QVector<qint32>{60, 7, 3};
    copy.assign(source);
    QCOMPARE(copy.faces, many + QVector<qint32>{7});
    source.faces = {3, 5, 3};
    copy.assign(source);
    QCOMPARE(copy.position, zvm::Vector3(1, 2, 3));
    QCOMPARE(copy.flags, quint8(KZVertex::Selected));
    QCOMPARE(copy.weight, 0.5f);
    // The index stays 2 although the source has 8: a record keeps its own number when it takes
    // over another's data.
    QCOMPARE(copy.index, 2);
    copy.faces = {4, 4, 6};
    // Assigning a record to itself must still drop the repeat. Clearing the list before reading
    // the source would lose it here.
    copy.assign(copy);
    QCOMPARE(copy.faces, (QVector<qint32>{4, 6}));
}

void tst_KZMeshRecords::faceAssignLeavesCornersBeyondSourceCount()
{
    KZFace triangle;
    triangle.cornerCount = 3;
    triangle.shaderIndex = 1;
    for (int c = 0; c < 3; ++c)
        triangle.vertexIndices[c] = c;
    KZFace copy = quadRecord();
    copy.assign(triangle);
    QCOMPARE(copy.cornerCount, 3);
    QCOMPARE(copy.shaderIndex, 1);
    // The front flag is copied too: the destination had 0 and a fresh face has 1.
    QCOMPARE(copy.front, quint8(1));
    QCOMPARE(copy.flags, quint8(0));
    QCOMPARE(copy.vertexIndices[2], 2);
    QCOMPARE(copy.cornerFlags[2], quint8(0));
    // The fourth corner keeps the destination's data; the index stays; the triangle corners are
    // the source's.
    QCOMPARE(copy.vertexIndices[3], 13);
    QCOMPARE(copy.uvs[3], zvm::Vector2(3, 0.5f));
    QCOMPARE(copy.cornerFlags[3], quint8(KZFace::CornerLocked));
    QCOMPARE(copy.index, 42);
    QVERIFY(std::equal(copy.triangleCorners, copy.triangleCorners + 6, triangle.triangleCorners));
    // The source has 0 at this place and the old destination had 1, so this shows that the
    // triangle corners really were replaced.
    QCOMPARE(copy.triangleCorners[3], quint8(0));
}

void tst_KZMeshRecords::faceAssignTopologyCopiesOnlyShape()
{
    KZFace source;
    source.cornerCount = 3;
    source.shaderIndex = 2;
    source.flags = KZFace::Hidden;
    source.front = 1;
    for (int c = 0; c < 3; ++c) {
        source.vertexIndices[c] = 20 + c;
        source.uvs[c] = {9, 9};
    }
    KZFace copy = quadRecord();
    copy.assignTopology(source);
    QCOMPARE(copy.cornerCount, 3);
    QCOMPARE(copy.shaderIndex, 2);
    QCOMPARE(copy.flags, quint8(KZFace::Hidden));
    QCOMPARE(copy.vertexIndices[1], 21);
    QCOMPARE(copy.uvs[1], zvm::Vector2(9, 9));
    // From here on the destination's values are expected: front stays 0 against the source's 1,
    // and normals and corner flags stay as quadRecord() set them, even for corners within the new
    // count.
    QCOMPARE(copy.front, quint8(0));
    QCOMPARE(copy.normals[1], zvm::Vector3(0, 0, 1));
    QCOMPARE(copy.cornerFlags[1], quint8(KZFace::CornerLocked));
}

void tst_KZMeshRecords::edgeAssignKeepsFlags()
{
    KZEdge source(4, 2);
    source.flags = KZEdge::Selected;
    source.faces = {0, 3};
    KZEdge copy(7, 8);
    copy.flags = KZEdge::Hot;
    copy.assign(source);
    // The ends were given as 4 and 2; the key is the same for either order.
    QCOMPARE(copy.key(), KZEdge::makeKey(2, 4));
    QCOMPARE(copy.faces, (QVector<qint32>{0, 3}));
    QCOMPARE(copy.flags, quint8(KZEdge::Hot));
}

void tst_KZMeshRecords::faceColorsKeepBitsAndCopies_data()
{
    QTest::addColumn<float>("red");
    QTest::addColumn<float>("alpha");
    QTest::addColumn<bool>("block");
    QTest::newRow("default") << 0.0f << 0.0f << false;
    // Negative zero equals zero in a float comparison but differs in its sign bit. It needs a
    // block, so the check for a default colour has to look at bits.
    QTest::newRow("negative zero") << -0.0f << 0.0f << true;
    QTest::newRow("colour") << 0.25f << 1.0f << true;
}

void tst_KZMeshRecords::faceColorsKeepBitsAndCopies()
{
    QFETCH(float, red);
    QFETCH(float, alpha);
    QFETCH(bool, block);
    const zvm::Vector4 color(red, 0.5f * alpha, 0, alpha);
    // Compares bytes because == would accept -0 for 0.
    const auto sameBits = [](const zvm::Vector4 &a, const zvm::Vector4 &b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    KZFace face;
    face.cornerCount = 4;
    face.setColor(2, color);
    QCOMPARE(face.colors.hasBlock(), block);
    QVERIFY(sameBits(face.color(2), color));
    QVERIFY(sameBits(face.color(1), zvm::Vector4()));

    // Copies own their colours: a later write to the source leaves them as they were.
    KZFace copied(face);
    KZFace assigned = quadRecord();
    // The destination starts with colours on all four corners. After the assignment corner 3 must
    // read the source's default and not the old (1, 1, 1, 3).
    assigned.assign(face);
    KZFace corner;
    corner.copyCorner(0, face, 2);
    face.setColor(2, {9, 9, 9, 9});
    // The source now holds 9 at this corner, so a copy that shared its block would show it.
    for (const zvm::Vector4 &kept : {copied.color(2), assigned.color(2), corner.color(0)})
        QVERIFY(sameBits(kept, color));
    QVERIFY(sameBits(assigned.color(3), zvm::Vector4()));

    // A colourless face assigned over a coloured one reads the default again.
    KZFace plain;
    plain.cornerCount = 4;
    assigned = plain;
    // The old block has to go as well, not just read as default.
    QVERIFY(!assigned.colors.hasBlock());
    QVERIFY(sameBits(assigned.color(2), zvm::Vector4()));
}

void tst_KZMeshRecords::poolRoomFollowsItsRecords_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("most");  // room the pool may hold for them
    // A bone's body and markers: six vertices and up to eight faces each, a hundred thousand
    // bones to a skeleton.
    QTest::newRow("6") << 6 << 8;
    QTest::newRow("8") << 8 << 8;
    // Made one by one, a larger pool at most doubles its room.
    QTest::newRow("1000") << 1000 << 2000;
}

void tst_KZMeshRecords::poolRoomFollowsItsRecords()
{
    QFETCH(int, records);
    QFETCH(int, most);
    KZRecordPool<KZFace> faces;
    KZRecordPool<KZVertex> vertices;
    // Nothing is released in between, so the pools grow one record at a time. Doubling from 8
    // reaches 1024 for 1000 records, within the limit of 2000; six records must fit in room for 8.
    for (int i = 0; i < records; ++i) {
        faces.create();
        vertices.create();
    }
    QCOMPARE(faces.liveCount(), records);
    QVERIFY2(faces.capacity() <= most, qPrintable(QString::number(faces.capacity())));
    QVERIFY2(vertices.capacity() <= most, qPrintable(QString::number(vertices.capacity())));
}

KZ_TEST(tst_KZMeshRecords)
#include "tst_kzmeshrecords.moc"
