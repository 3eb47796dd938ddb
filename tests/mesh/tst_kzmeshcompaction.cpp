#include "kztest.h"

#include "kzmeshfixtures.h"

#include "app/kzparallel.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzstorededges.h"
#include "scene/kznodetype.h"

#include <algorithm>

using namespace kzmesh;

namespace {

// A tag that clones into a copy of itself.
class CloningTag : public RecordingTag
{
public:
    using RecordingTag::RecordingTag;
    QStringList *sharedLog = nullptr;
    std::unique_ptr<KZTagBase> clone(KZContainerNode *) const override
    {
        return std::make_unique<CloningTag>(name() + "'", sharedLog);
    }
};

QVector<qint32> corners(const KZMeshNode &mesh, int f)
{
    const KZFace *face = mesh.faceAt(f);
    return QVector<qint32>(face->vertexIndices, face->vertexIndices + face->cornerCount);
}

// The edge table as a text: every record in memory order with its key, faces, weight, flags and
// front flag, then whether the build listed every face side.
QStringList edgeTable(const KZMeshNode &mesh)
{
    std::vector<KZEdge *> records;
    mesh.edgeRecords(records);
    QStringList lines;
    for (const KZEdge *edge : records) {
        QStringList faces;
        for (qint32 f : edge->faces)
            faces << QString::number(f);
        lines << QStringLiteral("%1-%2 [%3] w%4 f%5 front%6")
                     .arg(edge->lower)
                     .arg(edge->higher)
                     .arg(faces.join(QLatin1Char(',')))
                     .arg(double(mesh.edgeWeight(edge)))
                     .arg(edge->flags)
                     .arg(edge->front);
    }
    lines << QStringLiteral("every side %1").arg(mesh.edgesListEveryFaceSide());
    return lines;
}

// Faces of one to four corners (so also lines and one-corner faces, repeated corners, faces on the
// same sides many times over and in both directions) on vertices near each other, as corner
// counts and four corners each; with pole, one vertex in the middle of the slots is on every face.
void irregularFaces(int vertexCount, int faceCount, bool pole, quint32 seed, std::vector<qint32> &counts,
                    std::vector<qint32> &corners)
{
    counts.assign(static_cast<size_t>(faceCount), 0);
    corners.assign(static_cast<size_t>(faceCount) * 4, 0);
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(n));
    };
    for (int f = 0; f < faceCount; ++f) {
        const int base = next(vertexCount - 6);
        counts[size_t(f)] = 1 + next(4);
        for (int c = 0; c < counts[size_t(f)]; ++c)
            corners[size_t(f) * 4 + size_t(c)] = base + next(6);
        if (pole)
            corners[size_t(f) * 4 + size_t(next(counts[size_t(f)]))] = vertexCount / 2;
    }
}

} // namespace

class tst_KZMeshCompaction : public QObject
{
    Q_OBJECT
private slots:
    void rebuildEdgesListsEveryFace();
    void resetEdgesListsOnlyTheFirstFace();
    void rebuildEdgesKeepsAttributesOfSurvivors();
    void compactRenumbers();
    void compactDropsShortFaces();
    void compactKeepsEdgeAttributes();
    void compactWithoutHolesStillTellsEveryone();
    void compactDropsFaceOnMissingVertex();
    void clearKeepsTheNode();
    void cloneCopiesTheMesh();
    void cloneKeepsNullSlots();
    void cloneEdgesAreThoseARebuildMakes_data();
    void cloneEdgesAreThoseARebuildMakes();
    void freshEdgesAreAFaceByFaceBuild_data();
    void freshEdgesAreAFaceByFaceBuild();
    void storedEdgesGiveTheFreshTable_data();
    void storedEdgesGiveTheFreshTable();
    void largeSelectionGathersAsItIsMarked_data();
    void largeSelectionGathersAsItIsMarked();
    void largeMeshKnowsWhatNeedsRenumbering_data();
    void largeMeshKnowsWhatNeedsRenumbering();
};

void tst_KZMeshCompaction::rebuildEdgesListsEveryFace()
{
    auto mesh = grid(1);
    mesh->removeFace(0);
    mesh->appendVertex({2, 0, 0});
    mesh->appendVertex({3, 0, 0});
    addFace(*mesh, {0, 1, 2});  // 1
    addFace(*mesh, {2, 1, 3});  // 2, shares {1, 2} with face 1
    addFace(*mesh, {4, 5});     // 3, line face: registers twice
    addFace(*mesh, {5});        // 4, one corner: the edge {5, 5}
    mesh->rebuildEdges();

    QCOMPARE(mesh->edgeCount(), 7);
    QCOMPARE(mesh->findEdge(2, 1)->faces, (QVector<qint32>{1, 2}));
    QCOMPARE(mesh->findEdge(0, 1)->faces, (QVector<qint32>{1}));
    QCOMPARE(mesh->findEdge(4, 5)->faces, (QVector<qint32>{3, 3}));
    QCOMPARE(mesh->findEdge(5, 5)->faces, (QVector<qint32>{4}));
    QVERIFY(!mesh->findEdge(0, 3));  // the null face slot adds nothing
}

void tst_KZMeshCompaction::resetEdgesListsOnlyTheFirstFace()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex({float(i & 1), float(i >> 1), 0});
    addFace(*mesh, {0, 1, 2});
    addFace(*mesh, {2, 1, 3});
    mesh->rebuildEdges();
    mesh->storeEdgeWeight(mesh->findEdge(1, 2), 0.5f);

    mesh->resetEdges();
    QCOMPARE(mesh->edgeCount(), 5);
    QCOMPARE(mesh->findEdge(1, 2)->faces, (QVector<qint32>{0}));
    QCOMPARE(mesh->findEdge(1, 3)->faces, (QVector<qint32>{1}));
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(1, 2)), 0.0f);
}

void tst_KZMeshCompaction::rebuildEdgesKeepsAttributesOfSurvivors()
{
    auto mesh = grid(2);
    mesh->rebuildEdges();
    KZEdge *kept = mesh->findEdge(0, 1);
    kept->flags = KZEdge::Selected;
    mesh->storeEdgeWeight(kept, 0.5f);
    mesh->storeEdgeWeight(mesh->findEdge(4, 5), 1.0f);
    mesh->storeEdgeWeight(mesh->findEdge(7, 8), 1.0f);
    mesh->findEdge(7, 8)->flags = KZEdge::Selected;

    // Face 3 goes: {4, 5} stays through face 1, {7, 8} and {5, 8} go with face 3.
    mesh->removeFace(3);
    mesh->rebuildEdges();
    QCOMPARE(mesh->findEdge(0, 1), kept);  // surviving records stay in place
    QCOMPARE(kept->flags, quint8(KZEdge::Selected));
    QCOMPARE(mesh->edgeWeight(kept), 0.5f);
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(4, 5)), 1.0f);
    QCOMPARE(mesh->findEdge(4, 5)->faces, (QVector<qint32>{1}));
    QVERIFY(!mesh->findEdge(7, 8));
    QVERIFY(!mesh->findEdge(5, 8));

    // An edge that went and comes back starts afresh.
    addFace(*mesh, {4, 7, 8, 5});
    mesh->rebuildEdges();
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(7, 8)), 0.0f);
    QCOMPARE(mesh->findEdge(7, 8)->flags, quint8(0));
    QCOMPARE(mesh->findEdge(4, 5)->faces, (QVector<qint32>{1, 4}));
}

void tst_KZMeshCompaction::compactRenumbers()
{
    QStringList log;
    auto mesh = std::make_unique<KZMeshNode>();
    for (int i = 0; i < 5; ++i)
        mesh->appendVertex({float(i), float(i % 2), 0});
    addFace(*mesh, {0, 1, 3});  // 0
    addFace(*mesh, {0, 3, 4});  // 1, removed: its slot stays null
    addFace(*mesh, {1, 4, 3});  // 2
    mesh->removeFace(1);
    mesh->setHasNullSlots(true);
    mesh->setDirtyMask(0);

    mesh->compact();
    QCOMPARE(mesh->vertexCount(), 4);
    QCOMPARE(mesh->faceCount(), 2);
    QCOMPARE(corners(*mesh, 0), (QVector<qint32>{0, 1, 2}));
    QCOMPARE(corners(*mesh, 1), (QVector<qint32>{1, 3, 2}));
    QCOMPARE(mesh->vertexPosition(2), zvm::Vector3(3, 1, 0));
    QCOMPARE(mesh->vertexPosition(3), zvm::Vector3(4, 0, 0));

    QCOMPARE(mesh->remappedVertexIndex(0), 0);
    QCOMPARE(mesh->remappedVertexIndex(1), 1);
    QCOMPARE(mesh->remappedVertexIndex(2), -1);
    QCOMPARE(mesh->remappedVertexIndex(3), 2);
    QCOMPARE(mesh->remappedVertexIndex(4), 3);
    QCOMPARE(mesh->remappedFaceIndex(0), 0);
    QCOMPARE(mesh->remappedFaceIndex(1), -1);
    QCOMPARE(mesh->remappedFaceIndex(2), 1);

    // Face lists follow, without the removed face.
    QCOMPARE(mesh->vertexAt(0)->faces, (QVector<qint32>{0}));
    QCOMPARE(mesh->vertexAt(1)->faces, (QVector<qint32>{0, 1}));
    QCOMPARE(mesh->vertexAt(2)->faces, (QVector<qint32>{0, 1}));
    QCOMPARE(mesh->vertexAt(3)->faces, (QVector<qint32>{1}));

    QCOMPARE(mesh->edgeCount(), 5);
    QCOMPARE(mesh->findEdge(1, 2)->faces, (QVector<qint32>{0, 1}));
    QVERIFY(!mesh->hasNullSlots());
    QCOMPARE(mesh->dirty(), quint32(0x7fff));
}

void tst_KZMeshCompaction::compactDropsShortFaces()
{
    auto mesh = triangle();
    addFace(*mesh, {0, 2});  // line face: stays
    addFace(*mesh, {1});     // point face: goes
    mesh->compact();
    QCOMPARE(mesh->faceCount(), 2);
    QCOMPARE(corners(*mesh, 1), (QVector<qint32>{0, 2}));
    QCOMPARE(mesh->remappedFaceIndex(2), -1);
    QCOMPARE(mesh->vertexAt(1)->faces, (QVector<qint32>{0}));
}

void tst_KZMeshCompaction::compactKeepsEdgeAttributes()
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({9, 9, 9});  // faceless: goes, the others move down by one
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex({float(i & 1), float(i >> 1), 0});
    addFace(*mesh, {1, 3, 4, 2});
    mesh->rebuildEdges();
    KZEdge *edge = mesh->findEdge(1, 3);
    edge->flags = KZEdge::Selected;
    mesh->storeEdgeWeight(edge, 0.5f);

    mesh->compact();
    KZEdge *renumbered = mesh->findEdge(0, 2);
    QVERIFY(renumbered);
    QCOMPARE(renumbered->flags, quint8(KZEdge::Selected));
    QCOMPARE(mesh->edgeWeight(renumbered), 0.5f);
    // The new {1, 3} is the old {2, 4}: no attributes of the old {1, 3} leak onto it.
    QCOMPARE(mesh->findEdge(1, 3)->flags, quint8(0));
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(1, 3)), 0.0f);

    mesh->rebuildEdges();
    QCOMPARE(mesh->findEdge(0, 2)->flags, quint8(KZEdge::Selected));
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 2)), 0.5f);
}

void tst_KZMeshCompaction::compactWithoutHolesStillTellsEveryone()
{
    QStringList log;
    auto mesh = cube();
    updated(mesh.get());
    auto *live = new RecordingTag("T", &log);
    auto *deleted = new RecordingTag("D", &log);
    deleted->setDeleted(true);
    mesh->appendTag(live);
    mesh->appendTag(deleted);
    RecordingModifier a("A", &log);
    mesh->appendModifierStackEntry({true, &a});
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 0.25f);
    QVector<KZFace *> faces = mesh->faces();

    mesh->compact();
    QCOMPARE(mesh->faces(), faces);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(mesh->remappedVertexIndex(i), i);
    QCOMPARE(mesh->edgeWeight(mesh->findEdge(0, 1)), 0.25f);
    QCOMPARE(mesh->edgeCount(), 12);
    QCOMPARE(log, (QStringList{"T.remapIndices", "D.remapIndices", "A.onMeshCompacted"}));
    QCOMPARE(mesh->dirty(), quint32(0x7fff));
}

void tst_KZMeshCompaction::compactDropsFaceOnMissingVertex()
{
    // A face left on an emptied vertex slot would point at whichever vertex took the new
    // index; compaction drops it instead.
    auto mesh = grid(2);
    mesh->freeVertexSlot(8);
    mesh->compact();
    QCOMPARE(mesh->vertexCount(), 8);
    QCOMPARE(mesh->faceCount(), 3);
    QCOMPARE(mesh->remappedFaceIndex(3), -1);
    for (int f = 0; f < 3; ++f) {
        for (qint32 v : corners(*mesh, f))
            QVERIFY(v >= 0 && v < 8);
    }
    // Vertices of the dropped face that other faces use survive with clean face lists.
    QCOMPARE(mesh->vertexAt(4)->faces.size(), 3);
}

void tst_KZMeshCompaction::clearKeepsTheNode()
{
    QStringList log;
    auto mesh = cube();
    mesh->setName("Box");
    mesh->translation = zvm::Vector3(1, 2, 3);
    mesh->appendTag(new RecordingTag("T", &log));
    RecordingModifier a("A", &log);
    mesh->appendModifierStackEntry({true, &a});
    mesh->setOwner(&a);
    updated(mesh.get());
    mesh->storePositions(false);
    mesh->vertexAt(0)->flags = KZVertex::Selected;
    mesh->gatherSelection();
    mesh->setDirtyMask(0);

    mesh->clear();
    QCOMPARE(mesh->vertexCount(), 0);
    QCOMPARE(mesh->faceCount(), 0);
    QCOMPARE(mesh->edgeCount(), 0);
    QVERIFY(mesh->liveVertices().isEmpty());
    QVERIFY(mesh->liveFaces().isEmpty());
    QCOMPARE(mesh->usedShaderCount(), 0);
    QVERIFY(mesh->selectedVertexSet().isEmpty());
    QCOMPARE(mesh->dirty(), quint32(0x7fff));
    QCOMPARE(mesh->name(), QString("Box"));
    QCOMPARE(mesh->translation, zvm::Vector3(1, 2, 3));
    QCOMPARE(mesh->getTagCount(), 1);
    QCOMPARE(mesh->owner(), static_cast<KZNode *>(&a));
    QCOMPARE(mesh->modifierStack().size(), 1);

    // Usable again at once.
    mesh->appendVertex({0, 0, 0});
    QCOMPARE(mesh->vertexCount(), 1);
}

void tst_KZMeshCompaction::cloneCopiesTheMesh()
{
    QStringList log;
    auto mesh = grid(1);
    mesh->setName("Plate");
    mesh->setVisible(false);
    mesh->setLocked(true);
    mesh->scale = zvm::Vector3(2, 2, 2);
    mesh->rotation = zvm::Quaternion(0, 1, 0, 0);
    mesh->translation = zvm::Vector3(1, 2, 3);
    mesh->setSmoothAngle(30.0f);
    auto *tag = new CloningTag("T", &log);
    tag->sharedLog = &log;
    mesh->appendTag(tag);
    auto *deleted = new CloningTag("D", &log);
    deleted->setDeleted(true);
    mesh->appendTag(deleted);
    RecordingModifier a("A", &log);
    mesh->appendModifierStackEntry({true, &a});
    mesh->setOwner(&a);
    updated(mesh.get());

    mesh->vertexAt(1)->weight = 0.75f;
    mesh->vertexAt(1)->flags = KZVertex::Selected;
    KZFace *face = mesh->faceAt(0);
    face->flags = KZFace::Selected | KZFace::Hidden;
    face->cornerFlags[1] = KZFace::CornerLocked;
    face->shaderIndex = 4;
    face->uvs[2] = zvm::Vector2(0.25f, 0.75f);
    face->colors[3] = zvm::Vector4(1, 0, 0, 1);
    KZEdge *edge = mesh->findEdge(0, 1);
    edge->flags = KZEdge::Selected;
    mesh->storeEdgeWeight(edge, 0.5f);

    std::unique_ptr<KZMeshNode> copy = mesh->clone();
    QVERIFY(mesh->hasNullSlots());  // the source is due for compaction
    QCOMPARE(copy->name(), QString("Plate"));
    QVERIFY(!copy->isVisible());
    QVERIFY(copy->isLocked());
    QCOMPARE(copy->scale, mesh->scale);
    QCOMPARE(copy->rotation, mesh->rotation);
    QCOMPARE(copy->translation, mesh->translation);
    QCOMPARE(copy->smoothAngle(), 30.0f);
    QCOMPARE(copy->origin(), static_cast<KZNode *>(mesh.get()));
    QVERIFY(!copy->owner());
    QVERIFY(!copy->hasModifiers());
    QVERIFY(!copy->hasNullSlots());
    QCOMPARE(copy->dirty(), quint32(0x7fff));

    QCOMPARE(copy->vertexCount(), 4);
    QVERIFY(copy->vertexAt(1) != mesh->vertexAt(1));
    QCOMPARE(copy->vertexPosition(2), mesh->vertexPosition(2));
    QCOMPARE(copy->vertexAt(1)->weight, 0.75f);
    QCOMPARE(copy->vertexAt(1)->flags, quint8(0));  // vertex flags are not copied
    QCOMPARE(copy->vertexAt(1)->faces, (QVector<qint32>{0}));

    const KZFace *copied = copy->faceAt(0);
    QCOMPARE(copied->flags, quint8(KZFace::Selected | KZFace::Hidden));
    QCOMPARE(copied->cornerFlags[1], quint8(KZFace::CornerLocked));
    QCOMPARE(copied->shaderIndex, 4);
    QCOMPARE(copied->uvs[2], zvm::Vector2(0.25f, 0.75f));
    QCOMPARE(copied->colors[3], zvm::Vector4(1, 0, 0, 1));
    QCOMPARE(corners(*copy, 0), corners(*mesh, 0));

    const KZEdge *copiedEdge = copy->findEdge(0, 1);
    QCOMPARE(copy->edgeWeight(copiedEdge), 0.5f);
    QCOMPARE(copiedEdge->flags, quint8(0));  // edge flags are not copied

    // Live tags only, through their clone operation; the new tag belongs to the copy.
    QCOMPARE(copy->getTagCount(), 1);
    QCOMPARE(copy->getTag(0)->name(), QString("T'"));
    QCOMPARE(copy->getTag(0)->owner(), static_cast<KZNode *>(copy.get()));
    QVERIFY(log.contains("T'.rebuild"));  // the copy's full update ran
}

void tst_KZMeshCompaction::cloneKeepsNullSlots()
{
    auto mesh = grid(2);
    mesh->removeFace(1);
    mesh->freeVertexSlot(2);
    // Face 1 was the only user of vertex 2.
    std::unique_ptr<KZMeshNode> copy = mesh->clone();
    QCOMPARE(copy->vertexCount(), 9);
    QCOMPARE(copy->faceCount(), 4);
    QVERIFY(!copy->vertexAt(2));
    QVERIFY(!copy->faceAt(1));
    QVERIFY(copy->hasNullSlots());
    QCOMPARE(copy->liveFaces().size(), 3);

    copy->compact();
    QCOMPARE(copy->vertexCount(), 8);
    QCOMPARE(copy->faceCount(), 3);
}

// The copy's full update keeps the edge table the clone built from the same faces: it must be the
// table a rebuild of the copy's faces makes, record for record.
void tst_KZMeshCompaction::cloneEdgesAreThoseARebuildMakes_data()
{
    QTest::addColumn<int>("shape");
    QTest::newRow("grid") << 0;
    QTest::newRow("edge weights") << 1;
    QTest::newRow("empty face and vertex slots") << 2;
    QTest::newRow("two-corner face") << 3;
    QTest::newRow("corner on an empty vertex slot") << 4;
}

void tst_KZMeshCompaction::cloneEdgesAreThoseARebuildMakes()
{
    QFETCH(int, shape);
    auto mesh = grid(3);
    updated(mesh.get());
    switch (shape) {
    case 1:
        mesh->storeEdgeWeight(mesh->findEdge(0, 1), 0.5f);
        mesh->storeEdgeWeight(mesh->findEdge(5, 6), 1.0f);
        break;
    case 2:
        mesh->removeFace(0);  // the only face of vertex 0
        mesh->freeVertexSlot(0);
        break;
    case 3:
        addFace(*mesh, {0, 15});
        break;
    case 4:
        mesh->freeVertexSlot(15);  // face 8 keeps a corner on it
        break;
    default:
        break;
    }
    std::unique_ptr<KZMeshNode> copy = mesh->clone();
    const QStringList cloned = edgeTable(*copy);
    QVERIFY(cloned.size() > 1);
    copy->rebuildEdges();
    QCOMPARE(cloned, edgeTable(*copy));
    // A later full update rebuilds the table again, as before.
    copy->findEdge(1, 2)->front = 1;
    copy->update(KZMeshNode::DirtyAll);
    QCOMPARE(copy->findEdge(1, 2)->front, quint8(0));
}

void tst_KZMeshCompaction::freshEdgesAreAFaceByFaceBuild_data()
{
    QTest::addColumn<int>("vertexCount");
    QTest::addColumn<int>("faceCount");
    QTest::addColumn<bool>("pole");  // one vertex, in the middle of the slots, on every face
    QTest::newRow("small") << 40 << 120 << false;
    // Enough vertices and faces for the grouping to run in several slices.
    QTest::newRow("sliced") << 20000 << 40000 << false;
    // Tens of thousands of sides on one vertex, their other ends in no order, from faces on
    // both sides of it in the slots: the sides of one vertex are sorted in bulk.
    QTest::newRow("one vertex on every face, shuffled") << 20000 << 40000 << true;
}

// An irregular mesh (quads, triangles, line and one-corner faces, repeated corners, faces on the
// same sides many times over and in both directions, corners outside the vertex slots) built with
// its edges by buildFaces: the table lists the records, their faces and their order as a
// face-by-face build of addFaceToEdge does.
void tst_KZMeshCompaction::freshEdgesAreAFaceByFaceBuild()
{
    QFETCH(int, vertexCount);
    QFETCH(int, faceCount);
    QFETCH(bool, pole);
    std::vector<qint32> counts;
    std::vector<qint32> corners;
    irregularFaces(vertexCount, faceCount, pole, 12345, counts, corners);
    corners[4] = vertexCount + 2;  // face 1 has a corner on no vertex slot
    corners[8] = -1;
    const int threads = KZParallel::maxThreads();
    KZParallel::setMaxThreads(4);
    KZMeshNode fresh;
    fresh.buildFaces(vertexCount, faceCount, counts.data(), corners.data(), true);
    KZParallel::setMaxThreads(threads);
    KZMeshNode reference;
    reference.buildFaces(vertexCount, faceCount, counts.data(), corners.data());
    for (int f = 0; f < faceCount; ++f) {
        const int n = counts[size_t(f)];
        for (int i = 0; i < n; ++i) {
            const qint32 a = corners[size_t(f) * 4 + size_t(i)];
            const qint32 b = corners[size_t(f) * 4 + size_t((i + 1) % n)];
            if (a >= 0 && b >= 0 && a < vertexCount && b < vertexCount)
                reference.addFaceToEdge(f, a, b);
        }
    }
    QStringList built = edgeTable(fresh);
    QCOMPARE(built.takeLast(), QStringLiteral("every side 0"));
    QStringList expected = edgeTable(reference);
    expected.removeLast();
    QCOMPARE(built.size(), expected.size());
    QCOMPARE(built, expected);
    for (const KZEdge *edge : fresh.edges())
        QCOMPARE(edge, fresh.findEdgeByKey(edge->key()));
    QCOMPARE(fresh.edgeCount(), reference.edgeCount());
    QCOMPARE(fresh.topologyStamp() - reference.topologyStamp(), 1u);  // the build's own step
}

namespace {

// The table's own order (its slots), which walks over edges() follow.
QList<quint64> tableOrder(const KZMeshNode &mesh)
{
    QList<quint64> keys;
    for (const KZEdge *edge : mesh.edges())
        keys << edge->key();
    return keys;
}

enum StoredDamage { Intact, Missing, Extra, Unordered, OutOfRange, NoEdges, CornerOnNoVertex };

} // namespace

void tst_KZMeshCompaction::storedEdgesGiveTheFreshTable_data()
{
    QTest::addColumn<int>("vertexCount");
    QTest::addColumn<int>("faceCount");
    QTest::addColumn<bool>("pole");
    QTest::addColumn<int>("damage");
    const struct
    {
        const char *name;
        int vertices;
        int faces;
        bool pole;
    } sizes[] = {{"small", 40, 120, false}, {"sliced", 20000, 40000, false}, {"pole", 20000, 40000, true}};
    const struct
    {
        const char *name;
        StoredDamage damage;
    } damages[] = {{"intact", Intact},
                   {"an edge missing", Missing},
                   {"an edge no side joins", Extra},
                   {"two edges swapped", Unordered},
                   {"an edge past the vertices", OutOfRange},
                   {"no edges", NoEdges},
                   {"a corner on no vertex", CornerOnNoVertex}};
    for (const auto &size : sizes) {
        for (const auto &damage : damages)
            QTest::addRow("%s, %s", size.name, damage.name) << size.vertices << size.faces << size.pole << int(damage.damage);
    }
}

// Irregular faces (every corner on a vertex unless the row says otherwise) built with the keys of their edges as a file stores them, or with stored keys
// that do not match the faces (an older or damaged file): either way the table, its records'
// order and faces, its slot order and the topology steps are those of a build from the faces.
void tst_KZMeshCompaction::storedEdgesGiveTheFreshTable()
{
    QFETCH(int, vertexCount);
    QFETCH(int, faceCount);
    QFETCH(bool, pole);
    QFETCH(int, damage);
    std::vector<qint32> counts;
    std::vector<qint32> corners;
    irregularFaces(vertexCount, faceCount, pole, 4711, counts, corners);
    if (StoredDamage(damage) == CornerOnNoVertex)
        corners[4] = vertexCount + 2;
    KZMeshNode reference;
    reference.buildFaces(vertexCount, faceCount, counts.data(), corners.data(), true);
    std::vector<quint64> keys;
    for (const KZEdge *edge : reference.edges())
        keys.push_back(edge->key());
    std::sort(keys.begin(), keys.end());
    switch (StoredDamage(damage)) {
    case Missing:
        keys.erase(keys.begin() + qint64(keys.size() / 2));
        break;
    case Extra:
        QVERIFY(!reference.findEdge(0, vertexCount - 1));
        keys.push_back(KZEdge::makeKey(0, vertexCount - 1));
        std::sort(keys.begin(), keys.end());
        break;
    case Unordered:
        std::swap(keys[1], keys[keys.size() - 2]);
        break;
    case OutOfRange:
        keys.push_back(KZEdge::makeKey(0, vertexCount));
        break;
    case NoEdges:
        keys.clear();
        break;
    case CornerOnNoVertex:  // the keys name every side on vertices: the others are left out
    case Intact:
        break;
    }
    const int threads = KZParallel::maxThreads();
    KZParallel::setMaxThreads(4);
    KZMeshNode stored;
    stored.buildFaces(vertexCount, faceCount, counts.data(), corners.data(), true, {},
                      {keys.data(), int(keys.size())});
    KZParallel::setMaxThreads(threads);
    QCOMPARE(edgeTable(stored), edgeTable(reference));
    QCOMPARE(tableOrder(stored), tableOrder(reference));
    for (const KZEdge *edge : stored.edges())
        QCOMPARE(edge, stored.findEdgeByKey(edge->key()));
    QCOMPARE(stored.topologyStamp(), reference.topologyStamp());
    // Only the intact keys are taken as the table.
    KZStoredEdgeSides sides;
    QCOMPARE(sides.match(keys.data(), int(keys.size()), faceCount, counts.data(), corners.data(), vertexCount,
                         stored.vertices().constData()),
             StoredDamage(damage) == Intact);
}

// A mesh above the size walked in parallel slices: selected vertices, edges and faces, scattered
// and at the slots' ends, against the sets and centroid they stand for, summed in slot order.
void tst_KZMeshCompaction::largeSelectionGathersAsItIsMarked_data()
{
    QTest::addColumn<int>("vertexStep");
    QTest::addColumn<int>("edgeStep");
    QTest::addColumn<int>("faceStep");
    QTest::newRow("nothing") << 0 << 0 << 0;
    QTest::newRow("vertices") << 97 << 0 << 0;
    QTest::newRow("edges") << 0 << 89 << 0;
    QTest::newRow("faces") << 0 << 0 << 83;
    QTest::newRow("all three, overlapping") << 7 << 5 << 3;
    QTest::newRow("everything") << 1 << 0 << 1;
}

void tst_KZMeshCompaction::largeSelectionGathersAsItIsMarked()
{
    QFETCH(int, vertexStep);
    QFETCH(int, edgeStep);
    QFETCH(int, faceStep);
    const int n = 150;  // 22,801 vertices, 22,500 faces
    std::unique_ptr<KZMeshNode> mesh = grid(n);
    mesh->update(KZMeshNode::DirtyAll);
    std::vector<char> expected(size_t(mesh->vertexCount()), 0);
    QVector<qint32> faces;
    for (int v = 0; vertexStep && v < mesh->vertexCount(); v += vertexStep) {
        mesh->vertexAt(v)->flags |= KZVertex::Selected;
        expected[size_t(v)] = 1;
    }
    std::vector<KZEdge *> edges;
    mesh->edgeRecords(edges);
    for (size_t e = 0; edgeStep && e < edges.size(); e += size_t(edgeStep)) {
        edges[e]->flags |= KZEdge::Selected;
        expected[size_t(edges[e]->lower)] = expected[size_t(edges[e]->higher)] = 1;
    }
    for (int f = 0; faceStep && f < mesh->faceCount(); f += faceStep) {
        mesh->faceAt(f)->flags |= KZFace::Selected;
        faces << f;
        for (int c = 0; c < 4; ++c)
            expected[size_t(mesh->faceAt(f)->vertexIndices[c])] = 1;
    }
    // The last slots too, where the parallel slices end.
    if (faceStep) {
        mesh->faceAt(mesh->faceCount() - 1)->flags |= KZFace::Selected;
        if (faces.last() != mesh->faceCount() - 1)
            faces << mesh->faceCount() - 1;
        for (int c = 0; c < 4; ++c)
            expected[size_t(mesh->faceAt(mesh->faceCount() - 1)->vertexIndices[c])] = 1;
    }
    QVector<qint32> vertices;
    zvm::Vector3 sum;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        if (expected[size_t(v)]) {
            vertices << v;
            sum += mesh->vertexAt(v)->position;
        }
    }
    const zvm::Vector3 centroid = vertices.isEmpty() ? zvm::Vector3() : sum / float(vertices.size());
    QCOMPARE(mesh->gatherSelection(), centroid);
    QCOMPARE(mesh->selectedVertexSet(), vertices);
    QCOMPARE(mesh->selectedFaceSet(), faces);
    QCOMPARE(mesh->selectedPositionCount(), mesh->vertexCount());
    for (int v = 0; v < mesh->vertexCount(); ++v)
        QCOMPARE(mesh->selectedPosition(v), expected[size_t(v)] ? mesh->vertexAt(v)->position : zvm::Vector3());
    // Gathered again after the selection shrinks: nothing of the first gathering stays.
    for (int v = 0; v < mesh->vertexCount(); ++v)
        mesh->vertexAt(v)->flags &= ~KZVertex::Selected;
    for (KZEdge *edge : edges)
        edge->flags &= ~KZEdge::Selected;
    for (int f = 0; f < mesh->faceCount(); ++f)
        mesh->faceAt(f)->flags &= ~KZFace::Selected;
    QCOMPARE(mesh->gatherSelection(), zvm::Vector3());
    QVERIFY(mesh->selectedVertexSet().isEmpty());
    QVERIFY(mesh->selectedFaceSet().isEmpty());
    QCOMPARE(mesh->selectedPosition(mesh->vertexCount() - 1), zvm::Vector3());
}

// A large mesh checked in parallel slices: one element anywhere that needs renumbering is found.
void tst_KZMeshCompaction::largeMeshKnowsWhatNeedsRenumbering_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("needed");
    QTest::newRow("fresh") << "none" << false;
    QTest::newRow("a vertex on no face, last") << "isolated" << true;
    QTest::newRow("a face of one corner, last") << "short last" << true;
    QTest::newRow("a face of one corner, first") << "short first" << true;
    QTest::newRow("a corner past the vertices, middle") << "outside" << true;
}

void tst_KZMeshCompaction::largeMeshKnowsWhatNeedsRenumbering()
{
    QFETCH(QString, change);
    QFETCH(bool, needed);
    std::unique_ptr<KZMeshNode> mesh = grid(150);
    if (change == "isolated")
        mesh->appendVertex({0.5f, 0.5f, 1.0f});
    else if (change == "short last")
        mesh->faceAt(mesh->faceCount() - 1)->cornerCount = 1;
    else if (change == "short first")
        mesh->faceAt(0)->cornerCount = 1;
    else if (change == "outside")
        mesh->faceAt(mesh->faceCount() / 2)->vertexIndices[2] = mesh->vertexCount();
    QCOMPARE(mesh->needsCompaction(), needed);
}

KZ_TEST(tst_KZMeshCompaction)
#include "tst_kzmeshcompaction.moc"
