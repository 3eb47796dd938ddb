/*
 * Checks how KZMappedResult turns an input mesh with empty slots into a compact result. A build
 * fills the result and the input-to-result index maps; the copy methods then carry later input
 * changes through those maps, so a build has to come first. The same element can have different
 * indices in input and result, and the tests spell out both. Where two routes should give the same
 * data, as for edges and normal records, a test runs both and compares the outcome down to the
 * bits.
 */
#include "kztest.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmappedresult.h"
#include "rig/kztagnormal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// An input with holes: vertex slot 1 empty, face 1 a single corner, face 2 removed. Face 0 is a
// selected quad, face 3 a hidden triangle; edge (0, 2) has weight 0.5 and vertex 4 weight 0.25.
std::unique_ptr<KZMeshNode> inputWithHoles()
{
    auto mesh = std::make_unique<KZMeshNode>();
    // With y = x * x a vertex tells its original slot after compaction: y = 4 means slot 2.
    for (int i = 0; i < 6; ++i)
        mesh->appendVertex(zvm::Vector3(float(i), float(i * i), 0.0f));
    const qint32 quad[4] = {0, 2, 3, 4};
    const qint32 point[1] = {5};
    const qint32 gone[3] = {0, 2, 5};
    const qint32 tri[3] = {2, 3, 5};
    mesh->appendFace(4, quad);
    mesh->appendFace(1, point);
    mesh->appendFace(3, gone);
    mesh->appendFace(3, tri);
    // Face 2 leaves a hole in the middle of the face list, while its corners 0, 2 and 5 stay in
    // use by other faces. Slot 1 can be emptied because no face refers to it.
    mesh->removeFace(2);
    mesh->freeVertexSlot(1);
    const zvm::Vector2 uvs[4] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
    mesh->setFaceUVs(0, uvs);
    mesh->setFaceShaderIndex(3, 2);
    mesh->setFaceFlags(0, KZFace::Selected);
    mesh->setFaceFlags(3, KZFace::Hidden);
    mesh->vertexAt(4)->weight = 0.25f;
    // Edges follow from the faces, so they are made after the last topology change and before
    // findEdge looks up (0, 2), the quad's first side.
    mesh->rebuildEdges();
    mesh->storeEdgeWeight(mesh->findEdge(0, 2), 0.5f);
    return mesh;
}

// A 3 x 2 grid of quads with a triangle fan on its last row's corner; no weights.
std::unique_ptr<KZMeshNode> quadGrid()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            mesh->appendVertex(zvm::Vector3(float(i), float(j), 0.0f));
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            // a is the corner at (i, j), with 4 vertices to a row: i = 2, j = 1 gives a = 6 and
            // the quad 6, 10, 11, 7.
            const qint32 a = i + 4 * j;
            const qint32 quad[4] = {a, a + 4, a + 5, a + 1};
            mesh->appendFace(4, quad);
        }
    }
    mesh->appendVertex(zvm::Vector3(4.0f, 2.0f, 0.0f));
    // Side (7, 11) is shared with the last quad; the two sides at the new vertex 12 are open.
    const qint32 tri[3] = {11, 12, 7};
    mesh->appendFace(3, tri);
    mesh->rebuildEdges();
    return mesh;
}

// Every edge as (key, faces, weight bits), in key order.
QList<QList<quint64>> edgeListOf(const KZMeshNode &mesh)
{
    QList<QList<quint64>> list;
    for (const KZEdge *edge : mesh.edges()) {
        QList<quint64> row{edge->key()};
        // The weight is kept as its bit pattern, since 0.0f == -0.0f would hide a lost sign.
        quint32 bits = 0;
        const float weight = mesh.edgeWeight(edge);
        std::memcpy(&bits, &weight, sizeof(bits));
        row.append(bits);
        // Faces keep the edge's own order, so two meshes match only if they also list an edge's
        // faces in the same order.
        for (qint32 f : edge->faces)
            row.append(quint64(f));
        list.append(row);
    }
    // The key leads each row, so sorting makes the list independent of the order in which the
    // edges were made.
    std::sort(list.begin(), list.end());
    return list;
}

QList<int> cornersOf(const KZMeshNode *mesh, int f)
{
    QList<int> list;
    for (int c = 0; c < mesh->faceAt(f)->cornerCount; ++c)
        list.append(mesh->faceAt(f)->vertexIndices[c]);
    return list;
}

} // namespace

class tst_KZMappedResult : public QObject
{
    Q_OBJECT
private slots:
    void compactResultAndMaps()
    {
        auto input = inputWithHoles();
        input->setName(QStringLiteral("Body"));
        KZMeshNode result;
        auto *ownTag = new KZTagNormal;
        result.appendTag(ownTag);
        KZMappedResult mapped;
        mapped.build(input.get(), &result, ownTag);

        // -1 marks an input slot without an image. Face 1 is dropped for its single corner and
        // face 2 as removed, so input face 3 becomes result face 1.
        QCOMPARE(mapped.vertexMap(), (QVector<qint32>{0, -1, 1, 2, 3, 4}));
        QCOMPARE(mapped.faceMap(), (QVector<qint32>{0, -1, -1, 1}));
        QCOMPARE(result.name(), QStringLiteral("Body"));
        QCOMPARE(result.vertexCount(), 5);
        QCOMPARE(result.faceCount(), 2);
        QCOMPARE(result.vertexAt(1)->position.y, 4.0f);
        QCOMPARE(result.vertexAt(3)->weight, 0.25f);
        QCOMPARE(cornersOf(&result, 0), (QList<int>{0, 1, 2, 3}));
        // Corners are renumbered through the vertex map: the triangle 2, 3, 5 turns into 1, 2, 4.
        QCOMPARE(cornersOf(&result, 1), (QList<int>{1, 2, 4}));
        QCOMPARE(result.faceAt(0)->uvs[2].x, 0.5f);
        QCOMPARE(result.faceAt(1)->shaderIndex, 2);
        // Hidden is copied by the build; selection only by the face-flag copy.
        QVERIFY(result.faceAt(1)->flags & KZFace::Hidden);
        QVERIFY(!(result.faceAt(0)->flags & KZFace::Selected));
        QVERIFY(result.findEdge(0, 1));
        QCOMPARE(result.edgeWeight(result.findEdge(0, 1)), 0.5f);
        QCOMPARE(result.dirty() & KZMeshNode::DirtyAll, quint32(KZMeshNode::DirtyAll));
        // No normal tag on the input: the own tag stays hidden and untouched.
        QVERIFY(ownTag->isDeleted());
        QVERIFY(!mapped.copyNormals(input.get(), &result, ownTag));
        QCOMPARE(ownTag->faceRecordCount(), 0);

        result.clearChanged();
        mapped.copyFaceFlags(input.get(), &result);
        QVERIFY(result.faceAt(0)->flags & KZFace::Selected);
        QVERIFY(result.faceAt(1)->flags & KZFace::Hidden);
        // Copying again after a clear shows that the copy also takes flags away instead of just
        // adding the set ones.
        input->clearFaceFlags(0, KZFace::Selected);
        mapped.copyFaceFlags(input.get(), &result);
        QVERIFY(!(result.faceAt(0)->flags & KZFace::Selected));
    }

    void attributeCopies()
    {
        auto input = inputWithHoles();
        KZMeshNode result;
        KZMappedResult mapped;
        mapped.build(input.get(), &result, nullptr);
        // Changes made after the build reach the result through the maps: vertex 5 lands on 4,
        // edge (2, 3) on (1, 2) and face 3 on 1.
        input->vertexAt(5)->weight = 0.75f;
        input->storeEdgeWeight(input->findEdge(2, 3), 0.125f);
        input->faceAt(3)->uvs[1] = zvm::Vector2(0.9f, 0.9f);
        // False does not mean that nothing was copied: the new values are checked to have arrived
        // just below.
        QVERIFY(!mapped.copyVertexAttributes(input.get(), &result));
        QVERIFY(!mapped.copyUVs(input.get(), &result));
        QCOMPARE(result.vertexAt(4)->weight, 0.75f);
        QCOMPARE(result.edgeWeight(result.findEdge(1, 2)), 0.125f);
        QCOMPARE(result.faceAt(1)->uvs[1].x, 0.9f);
        // An empty result takes nothing.
        KZMeshNode empty;
        // The maps still describe a result of five vertices and two faces, so the target must not
        // be indexed by the map alone.
        QVERIFY(!mapped.copyUVs(input.get(), &empty));
        KZMappedResult::copyFaceFlags(input.get(), &empty, mapped.faceMap());
        QCOMPARE(empty.faceCount(), 0);
    }

    // A result built without its edge table has, after its first full update (and after an
    // attribute copy before it), the edges a result built with the table has.
    void resultWithoutEdgeTable_data()
    {
        QTest::addColumn<bool>("holes");
        QTest::addColumn<float>("weight");  // of input edge (0, 2) at the build
        QTest::addColumn<bool>("laterWeight");  // input edge (2, 3) weighted before the update
        QTest::newRow("holes, weighted edge") << true << 0.5f << false;
        QTest::newRow("holes, no weight") << true << 0.0f << false;
        QTest::newRow("holes, negative zero") << true << -0.0f << false;
        QTest::newRow("holes, weight after the build") << true << 0.0f << true;
        QTest::newRow("grid") << false << 0.0f << false;
        QTest::newRow("grid, weighted edge") << false << 0.25f << false;
        QTest::newRow("grid, weight after the build") << false << 0.0f << true;
    }
    void resultWithoutEdgeTable()
    {
        QFETCH(bool, holes);
        QFETCH(float, weight);
        QFETCH(bool, laterWeight);
        auto input = holes ? inputWithHoles() : quadGrid();
        // Overwrites the 0.5 set by inputWithHoles, so the rows with weight 0.0f start without a
        // weighted edge.
        input->storeEdgeWeight(input->findEdge(0, holes ? 2 : 4), weight);
        KZMeshNode full, lean;
        KZMappedResult withTable, withoutTable;
        withTable.build(input.get(), &full, nullptr);
        withoutTable.build(input.get(), &lean, nullptr, false);
        // Negative zero compares equal to 0.0f but counts as a stored weight, hence the signbit
        // test. Without a stored weight the lean result has no edges before its update.
        QCOMPARE(lean.edgeCount() > 0, weight != 0.0f || std::signbit(weight));
        if (laterWeight) {
            // The rows that come here had no weight at the build, so lean has no edges yet and the
            // attribute copy must itself provide the one that carries 0.125. With holes, input
            // edge (2, 3) is (1, 2) in the result; in the grid (4, 5) keeps its numbers.
            input->storeEdgeWeight(input->findEdge(holes ? 2 : 4, holes ? 3 : 5), 0.125f);
            withTable.copyVertexAttributes(input.get(), &full);
            withoutTable.copyVertexAttributes(input.get(), &lean);
            const KZEdge *image = lean.findEdge(holes ? 1 : 4, holes ? 2 : 5);
            QVERIFY(image);
            QCOMPARE(lean.edgeWeight(image), 0.125f);
        }
        full.update(KZMeshNode::DirtyAll);
        lean.update(KZMeshNode::DirtyAll);
        // Two empty lists would compare equal, so edges must exist for the next check to mean
        // anything.
        QVERIFY(full.edgeCount() > 0);
        QCOMPARE(edgeListOf(lean), edgeListOf(full));
        QCOMPARE(lean.edgesListEveryFaceSide(), full.edgesListEveryFaceSide());
    }

    // The own tag's records after a build are those of a fresh tag sized to the result, each
    // record naming its face, with the input's corner modes carried over by copyNormals.
    void builtNormalRecordsMatchTheCopy_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("lineFace");
        QTest::addColumn<bool>("editBetweenBuilds");
        QTest::newRow("a record per face") << 4 << false << false;
        // Input face 3 has no record here, so its result record must look like a fresh one.
        QTest::newRow("fewer records than faces") << 1 << false << false;
        QTest::newRow("a line face with a fixed corner") << 5 << true << false;
        QTest::newRow("built again after a face edit") << 4 << false << true;
    }
    void builtNormalRecordsMatchTheCopy()
    {
        QFETCH(int, records);
        QFETCH(bool, lineFace);
        QFETCH(bool, editBetweenBuilds);
        auto input = inputWithHoles();
        if (lineFace) {
            const qint32 line[2] = {3, 4};
            input->appendFace(2, line);
        }
        auto *inputTag = new KZTagNormal;
        input->appendTag(inputTag);
        inputTag->faceRecords().resize(records);
        for (int f = 0; f < records; ++f) {
            KZFaceNormalData *record = inputTag->faceNormal(f);
            // Selection and automatic normal are filled too, so that a difference in how build and
            // copyNormals treat them would show.
            record->cornerSelected[0] = 1;
            record->setAutomaticNormal(1, zvm::Vector3(0.0f, 1.0f, 0.0f));
            // Corner and mode vary with the face, so a record taken from the wrong face is
            // noticed: record 0 has corner 1 Rotated, record 3 has corner 0 Fixed.
            record->cornerMode[(f + 1) % 4] = (f % 2) ? KZFaceNormalData::Fixed : KZFaceNormalData::Rotated;
            // f tells the values apart, and -0.0f shows whether the bits are carried over
            // unchanged, which == would miss.
            record->cornerValue[(f + 1) % 4] = zvm::Quaternion(0.5f, float(f), 1.0f, -0.0f);
        }
        KZMeshNode result;
        auto *ownTag = new KZTagNormal;
        result.appendTag(ownTag);
        KZMappedResult mapped;
        mapped.build(input.get(), &result, ownTag);
        if (editBetweenBuilds) {
            const qint32 tri[3] = {0, 3, 4};
            // Face 0 shrinks from four corners to three while the result and its tag still hold
            // the first build's data; the second build must leave none of it behind.
            input->setFaceTopology(0, 3, tri);
            mapped.build(input.get(), &result, ownTag);
        }

        // The expected records are made on a separate mesh, without build. Their face indices are
        // those of the result, so the record for input face 3 names face 1.
        KZMeshNode reference;
        auto *copyTag = new KZTagNormal;
        reference.appendTag(copyTag);
        copyTag->resizeRecords(result.faceCount());
        for (int f = 0; f < result.faceCount(); ++f)
            copyTag->faceRecords()[f].faceIndex = f;
        // Runs after the possible second build because it reads the maps of the latest one. The
        // target mesh is result although the tag belongs to reference; this fits because the tag
        // was sized to result.
        mapped.copyNormals(input.get(), &result, copyTag);

        QCOMPARE(ownTag->faceRecordCount(), copyTag->faceRecordCount());
        QVERIFY(ownTag->splitFacePairs().isEmpty());
        for (int f = 0; f < copyTag->faceRecordCount(); ++f) {
            const KZFaceNormalData &got = ownTag->faceRecords().at(f);
            const KZFaceNormalData &want = copyTag->faceRecords().at(f);
            QCOMPARE(got.faceIndex, want.faceIndex);
            QVERIFY2(std::memcmp(got.cornerMode, want.cornerMode, sizeof got.cornerMode) == 0, qPrintable(QString::number(f)));
            QVERIFY2(std::memcmp(got.cornerSelected, want.cornerSelected, sizeof got.cornerSelected) == 0, qPrintable(QString::number(f)));
            QCOMPARE(got.cornerValue.hasBlock(), want.cornerValue.hasBlock());
            // Both automaticNormal calls get the same blank face, so a difference can come only
            // from the records.
            const KZFace blank;
            for (int c = 0; c < 4; ++c) {
                QVERIFY2(std::memcmp(&got.cornerValue[c], &want.cornerValue[c], sizeof(zvm::Quaternion)) == 0, qPrintable(QString::number(f)));
                QVERIFY2(std::memcmp(&got.automaticNormal(c, blank), &want.automaticNormal(c, blank), sizeof(zvm::Vector3)) == 0, qPrintable(QString::number(f)));
            }
        }
    }

    void normalTagFollowsTheInput()
    {
        auto input = inputWithHoles();
        auto *inputTag = new KZTagNormal;
        input->appendTag(inputTag);
        // Records are reached by input face index, dropped faces included: the one changed for
        // face 3 comes out as record 1.
        inputTag->faceRecords().resize(4);
        inputTag->faceNormal(3)->cornerMode[1] = KZFaceNormalData::Fixed;
        inputTag->faceNormal(3)->cornerValue[1] = zvm::Quaternion(0.0f, 0.0f, 1.0f, 0.0f);
        KZMeshNode result;
        auto *ownTag = new KZTagNormal;
        result.appendTag(ownTag);
        KZMappedResult mapped;
        mapped.build(input.get(), &result, ownTag);
        QVERIFY(!ownTag->isDeleted());
        QCOMPARE(ownTag->faceRecordCount(), 2);
        QCOMPARE(int(ownTag->faceNormal(1)->cornerMode[1]), int(KZFaceNormalData::Fixed));
        QCOMPARE(ownTag->faceNormal(1)->cornerValue[1].y, 1.0f);

        // The input's tag hidden: the next build hides the own tag again.
        inputTag->setDeleted(true);
        // The own tag is hidden by its deleted flag and not freed, so the same pointer can be
        // checked after each build.
        mapped.build(input.get(), &result, ownTag);
        QVERIFY(ownTag->isDeleted());
    }
};

// The moc file is included after the class because a Q_OBJECT class declared in a .cpp must be
// visible to its own meta-object code.
KZ_TEST(tst_KZMappedResult)
#include "tst_kzmappedresult.moc"
