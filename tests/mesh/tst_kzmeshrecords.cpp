#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzmeshrecords.h"

#include <algorithm>

using namespace kzmesh;

namespace {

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
    QCOMPARE(copy.position, zvm::Vector3(1, 2, 3));
    QCOMPARE(copy.flags, quint8(KZVertex::Selected));
    QCOMPARE(copy.weight, 0.5f);
    QCOMPARE(copy.index, 2);
    copy.faces = {4, 4, 6};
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
    QCOMPARE(copy.front, quint8(0));
    QCOMPARE(copy.normals[1], zvm::Vector3(0, 0, 1));
    QCOMPARE(copy.cornerFlags[1], quint8(KZFace::CornerLocked));
}

void tst_KZMeshRecords::edgeAssignKeepsFlags()
{
    KZEdge source(4, 2);
    source.weight = 1.5f;
    source.flags = KZEdge::Selected;
    source.faces = {0, 3};
    KZEdge copy(7, 8);
    copy.flags = KZEdge::Hot;
    copy.assign(source);
    QCOMPARE(copy.key(), KZEdge::makeKey(2, 4));
    QCOMPARE(copy.weight, 1.5f);
    QCOMPARE(copy.faces, (QVector<qint32>{0, 3}));
    QCOMPARE(copy.flags, quint8(KZEdge::Hot));
}

KZ_TEST(tst_KZMeshRecords)
#include "tst_kzmeshrecords.moc"
