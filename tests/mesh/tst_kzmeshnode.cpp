/*
 * Tests the mesh node and its vertex, face and edge records call by call: building topology,
 * owning records, setting flags, gathering a selection, storing positions, and handling tags and
 * modifiers. Many tests turn on two bit masks of the mesh, dirty() and changed(): they reset a
 * mask, make a call and compare the exact bits left behind. Edges come from an update or a
 * rebuild, not from appending a face, so tests that need edges run one of those first. Records are
 * addressed by slot number, and a removed face leaves a null slot until the mesh is compacted.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzrenderermesh.h"
#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"

#include <QSet>

#include <cstddef>
#include <cstring>

using namespace kzmesh;

// Qt Test runs the slots in declaration order and calls a function ending in _data first, to fill
// the rows for the slot of the same name. The tests share no members, so none relies on another
// having run.
class tst_KZMeshNode : public QObject
{
    Q_OBJECT
private slots:
    void newMesh();
    void displayShapeMakesItsSmoothingNodeWhenAsked_data();
    void displayShapeMakesItsSmoothingNodeWhenAsked();
    void freshRecords();
    void pointColorsFollowTheirVertices();
    void edgeKeyIsOrderFree();
    void appendFaceRegistersWithVertices();
    void setFaceTopologyResetsInPlace();
    void nullSlotFlag();
    void allocateFillsWithDefaults_data();
    void allocateFillsWithDefaults();
    void buildFacesMatchesFaceByFace();
    void recordsStayPutAndMixedOwnersAreFreed();
    void faceAccessors();
    void flagSettersMarkChanges_data();
    void flagSettersMarkChanges();
    void faceFlagByteChangeMarksFaceFlags();
    void bulkClearers();
    void clearAllEdgeFlagsWaitsForUpdate();
    void gatherSelection_data();
    void gatherSelection();
    void storePositionsWithoutTagContribution();
    void smoothAngleMarksGeometryOnlyWithFaces();
    void smoothAngleLinkRefreshesMesh();
    void selectionChangeMarksRenderData();
    void findTagSkipsDeleted();
    void modifierStack();
};

void tst_KZMeshNode::newMesh()
{
    KZMeshNode mesh;
    QCOMPARE(mesh.nodeType(), quint32(0x4600004));
    QCOMPARE(mesh.name(), QString("Mesh"));
    QCOMPARE(mesh.vertexCount(), 0);
    QCOMPARE(mesh.faceCount(), 0);
    QCOMPARE(mesh.edgeCount(), 0);
    // A new mesh starts with the lowest 15 bits, 0x7fff, in dirty() and with 7 in changed(). Tests
    // that look at single bits therefore have to clear the masks first.
    QCOMPARE(mesh.dirty(), quint32(0x7fff));
    QCOMPARE(mesh.changed(), quint32(7));
    QCOMPARE(mesh.pendingChange(), quint32(0));
    QCOMPARE(mesh.smoothAngle(), 60.0f);
    QVERIFY(mesh.isVisible());
    QVERIFY(!mesh.isLocked());
    QVERIFY(!mesh.hasNullSlots() && !mesh.normalsFrozen() && !mesh.isAnchor());
    QVERIFY(!mesh.owner() && !mesh.anchorBone());
    QCOMPARE(mesh.displayMode(), quint32(0));
    QCOMPARE(mesh.drawPassMask(), quint32(0));
    QCOMPARE(mesh.triangleCount(), 0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(mesh.overrideColor(i), zvm::Vector4(-1, -1, -1, -1));
    QVERIFY(mesh.rendererMesh() && mesh.rendererMesh()->mesh() == &mesh);
    QVERIFY(mesh.normalBuilder());

    // Ports are checked by position as well as by name, so inserting one ahead of these breaks the
    // test. Each of the three hands out the same node as its accessor.
    const QList<KZNodePort> ports = mesh.nodePorts();
    QCOMPARE(ports.size(), 3);
    QCOMPARE(ports.at(0).name, QString("visible"));
    QCOMPARE(ports.at(0).node, static_cast<KZNode *>(mesh.visibleNode()));
    QCOMPARE(ports.at(1).name, QString("locked"));
    QCOMPARE(ports.at(1).node, static_cast<KZNode *>(mesh.lockNode()));
    QCOMPARE(ports.at(2).name, QString("smooth angle"));
    QCOMPARE(ports.at(2).node, static_cast<KZNode *>(mesh.smoothAngleNode()));
    QCOMPARE(mesh.smoothAngleNode()->owner(), static_cast<KZNode *>(&mesh));
}

void tst_KZMeshNode::displayShapeMakesItsSmoothingNodeWhenAsked_data()
{
    QTest::addColumn<bool>("setAngle");
    QTest::addColumn<float>("angle");
    QTest::newRow("default angle") << false << 0.0f;
    QTest::newRow("angle zero") << true << 0.0f;
    QTest::newRow("angle 45") << true << 45.0f;
}

// A bone's display shape keeps its smoothing angle as a plain value until its value node is
// asked for; the node then carries that angle and becomes the mesh's "smooth angle" port.
void tst_KZMeshNode::displayShapeMakesItsSmoothingNodeWhenAsked()
{
    QFETCH(bool, setAngle);
    QFETCH(float, angle);
    KZMeshNode full;
    KZMeshNode shape(KZMeshNode::DisplayShape);
    // Without an explicit angle the display shape has to agree with a full mesh, so the default is
    // read from one instead of being written out here.
    const float expected = setAngle ? angle : full.smoothAngle();
    if (setAngle)
        shape.setSmoothAngle(angle);
    QCOMPARE(shape.smoothAngle(), expected);
    auto hasSmoothPort = [](const KZMeshNode &mesh) {
        for (const KZNodePort &port : mesh.nodePorts()) {
            if (port.name == QLatin1String("smooth angle"))
                return true;
        }
        return false;
    };
    // Must come before smoothAngleNode(), since that call creates the node and with it the port.
    QVERIFY(!hasSmoothPort(shape));
    QVERIFY(hasSmoothPort(full));

    KZFloatNode *node = shape.smoothAngleNode();
    QVERIFY(node);
    QCOMPARE(node->data(), expected);
    QCOMPARE(node->owner(), static_cast<KZNode *>(&shape));
    QVERIFY(hasSmoothPort(shape));
    // A second request returns the node already made, and from then on setSmoothAngle() writes
    // through to it, as the 30 below shows.
    QCOMPARE(shape.smoothAngleNode(), node);
    QCOMPARE(shape.smoothAngle(), expected);
    shape.setSmoothAngle(30.0f);
    QCOMPARE(node->data(), 30.0f);
}

void tst_KZMeshNode::freshRecords()
{
    const KZVertex v;
    QCOMPARE(v.position, zvm::Vector3());
    QCOMPARE(v.screen, zvm::Vector3());
    QCOMPARE(v.flags, quint8(0));
    QCOMPARE(v.front, quint8(0));
    QCOMPARE(v.weight, 0.0f);
    QVERIFY(v.faces.isEmpty());
    QCOMPARE(v.index, -1);
    KZMeshNode points;
    // appendVertex() returns the new slot, here 0, and a slot without an assigned colour gives a
    // null pointer.
    QVERIFY(!points.pointColor(points.appendVertex(zvm::Vector3())));

    const KZFace f;
    QCOMPARE(f.cornerCount, 0);
    QCOMPARE(f.shaderIndex, -1);
    QCOMPARE(f.front, quint8(1));
    QCOMPARE(f.flags, quint8(0));
    QCOMPARE(f.index, -1);

    const KZEdge e;
    QCOMPARE(e.flags, quint8(0));
    QVERIFY(e.faces.isEmpty());
}

void tst_KZMeshNode::pointColorsFollowTheirVertices()
{
    // Slot 0 is used by no face: compaction drops it and the colour of slot 2 moves to slot 1.
    const zvm::Vector4 colors[2] = {zvm::Vector4(1, 0, 0, 1), zvm::Vector4(0, 1, 0, 1)};
    KZMeshNode mesh;
    for (int i = 0; i < 4; ++i)
        mesh.appendVertex(zvm::Vector3(float(i), float(i % 2), 0.0f));
    const qint32 corners[3] = {1, 2, 3};
    mesh.appendFace(3, corners);
    mesh.setPointColor(0, &colors[0]);
    mesh.setPointColor(2, &colors[1]);
    // The mesh hands back the very pointer it was given, not a copy of the colour, so the array
    // has to outlive the mesh. It does, being declared first.
    QCOMPARE(mesh.pointColor(0), &colors[0]);
    QVERIFY(!mesh.pointColor(1));
    QVERIFY(!mesh.pointColor(-1));
    QVERIFY(!mesh.pointColor(4));
    mesh.compact();
    QCOMPARE(mesh.vertexCount(), 3);
    QVERIFY(!mesh.pointColor(0));
    QCOMPARE(mesh.pointColor(1), &colors[1]);
    QVERIFY(!mesh.pointColor(2));
    mesh.clear();
    mesh.appendVertex(zvm::Vector3());
    QVERIFY(!mesh.pointColor(0));
}

void tst_KZMeshNode::edgeKeyIsOrderFree()
{
    const KZEdge e(5, 2);
    QCOMPARE(e.lower, 2u);
    QCOMPARE(e.higher, 5u);
    // The higher index fills the upper 32 bits: 5 * 2^32 + 2 = 21474836482, whichever order the
    // two came in.
    QCOMPARE(e.key(), (quint64(5) << 32) + 2);
    QCOMPARE(KZEdge::makeKey(2, 5), e.key());
    QCOMPARE(KZEdge::lowerOfKey(e.key()), 2);
    QCOMPARE(KZEdge::higherOfKey(e.key()), 5);
    // The two indices, read as one 64-bit value, are the key (the native file relies on it).
    quint64 raw;
    static_assert(offsetof(KZEdge, higher) == offsetof(KZEdge, lower) + 4, "pair is contiguous");
    // Reads both 32-bit indices in one go, starting at lower; the assertion before it ensures that
    // higher follows directly. The comparison is made on little-endian machines, where lower lands
    // in the low half.
    std::memcpy(&raw, &e.lower, sizeof(raw));
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        QCOMPARE(raw, e.key());

    KZMeshNode mesh;
    for (int i = 0; i < 6; ++i)
        mesh.appendVertex({float(i), 0, 0});
    addFace(mesh, {2, 5, 3});
    mesh.rebuildEdges();
    KZEdge *edge = mesh.findEdge(5, 2);
    QVERIFY(edge);
    QCOMPARE(mesh.findEdge(2, 5), edge);
    QCOMPARE(mesh.findEdgeByKey((quint64(5) << 32) + 2), edge);
    // Both vertices exist, but the triangle 2, 5, 3 has no side between 2 and 4, so the lookup
    // gives null.
    QVERIFY(!mesh.findEdge(2, 4));
    QVERIFY(!mesh.findEdgeByKey(12345));
}

void tst_KZMeshNode::appendFaceRegistersWithVertices()
{
    KZMeshNode mesh;
    QCOMPARE(mesh.appendVertex({1, 2, 3}), 0);
    QCOMPARE(mesh.appendVertex({4, 5, 6}), 1);
    QCOMPARE(mesh.appendVertex({7, 8, 9}), 2);
    QCOMPARE(mesh.vertexPosition(1), zvm::Vector3(4, 5, 6));

    QCOMPARE(addFace(mesh, {0, 1, 2}), 0);
    // A degenerate face naming vertex 1 twice is listed once there.
    QCOMPARE(addFace(mesh, {1, 2, 1}), 1);
    // The list holds face numbers in the order they were appended: vertex 0 is in the first face
    // alone, vertices 1 and 2 are in both.
    QCOMPARE(mesh.vertexAt(0)->faces, (QVector<qint32>{0}));
    QCOMPARE(mesh.vertexAt(1)->faces, (QVector<qint32>{0, 1}));
    QCOMPARE(mesh.vertexAt(2)->faces, (QVector<qint32>{0, 1}));

    const KZFace *face = mesh.faceAt(1);
    QCOMPARE(face->cornerCount, 3);
    QCOMPARE(face->shaderIndex, -1);
    QCOMPARE(face->front, quint8(1));
    QCOMPARE(face->flags, quint8(0));
    QCOMPARE(face->cornerFlags[0] | face->cornerFlags[1] | face->cornerFlags[2], 0);
    // Raw edits leave edges alone.
    QCOMPARE(mesh.edgeCount(), 0);
}

void tst_KZMeshNode::setFaceTopologyResetsInPlace()
{
    auto mesh = quad();
    const int extra = mesh->appendVertex({2, 2, 0});
    KZFace *face = mesh->faceAt(0);
    face->shaderIndex = 3;
    face->flags = KZFace::Selected;
    face->cornerFlags[2] = KZFace::CornerLocked;
    face->uvs[1] = zvm::Vector2(0.5f, 0.5f);
    face->colors[0] = zvm::Vector4(1, 1, 1, 1);
    face->normals[0] = zvm::Vector3(0, 0, 1);

    const qint32 corners[3] = {0, 1, extra};
    // The quad turns into a triangle in the same record: the returned pointer equals the old one,
    // so pointers held elsewhere stay usable. Flags, corner flags, uvs, colours and the shader
    // index fall back to their defaults, so a caller who wants to keep them has to save them
    // first.
    QCOMPARE(mesh->setFaceTopology(0, 3, corners), face);
    QCOMPARE(face->cornerCount, 3);
    QCOMPARE(face->shaderIndex, -1);
    QCOMPARE(face->flags, quint8(0));
    QCOMPARE(face->cornerFlags[2], quint8(0));
    QCOMPARE(face->uvs[1], zvm::Vector2());
    QCOMPARE(face->colors[0], zvm::Vector4());
    QCOMPARE(face->normals[0], zvm::Vector3(0, 0, 1));  // normals are kept
    QCOMPARE(face->vertexIndices[2], extra);
    QCOMPARE(mesh->vertexAt(extra)->faces, (QVector<qint32>{0}));
    // Vertices the face no longer uses keep listing it.
    QCOMPARE(mesh->vertexAt(3)->faces, (QVector<qint32>{0}));
}

void tst_KZMeshNode::nullSlotFlag()
{
    auto mesh = quad();
    // removeFace() empties the slot but keeps it, so faceCount() stays 1. It doesn't raise the
    // null-slot flag; writing a null through setVertexAt() or setFaceAt() does.
    mesh->removeFace(0);
    QVERIFY(!mesh->faceAt(0));
    QCOMPARE(mesh->faceCount(), 1);
    QVERIFY(!mesh->hasNullSlots());
    QCOMPARE(mesh->vertexAt(0)->faces, (QVector<qint32>{0}));  // face lists are left alone

    KZVertex *kept = mesh->vertexAt(2);
    mesh->setVertexAt(2, nullptr);
    QVERIFY(mesh->hasNullSlots());
    mesh->setVertexAt(2, kept);  // handed back, owned by the mesh again

    auto other = quad();
    other->setFaceAt(0, nullptr);  // the record taken out stays the mesh's, freed with it
    QVERIFY(other->hasNullSlots());
}

void tst_KZMeshNode::allocateFillsWithDefaults_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::addColumn<bool>("again");  // a second allocation, twice as large, over written records
    QTest::newRow("a few") << 3 << 2 << false;
    QTest::newRow("a large block") << 70000 << 90000 << false;
    QTest::newRow("freed records, then a large block") << 70000 << 90000 << true;
    QTest::newRow("freed records, then a few") << 5 << 3 << true;
}

void tst_KZMeshNode::allocateFillsWithDefaults()
{
    QFETCH(int, vertices);
    QFETCH(int, faces);
    QFETCH(bool, again);
    auto mesh = quad();
    mesh->allocateVertices(vertices);
    mesh->allocateFaces(faces);
    if (again) {
        // Every record written, then all of them freed by an allocation twice as large.
        for (int i = 0; i < vertices; ++i) {
            // Positions, face lists, corner counts and shader indices are overwritten because the
            // checks below read these, so a reused record that kept its old contents would show.
            mesh->vertexAt(i)->position = zvm::Vector3(1.0f, 2.0f, 3.0f);
            mesh->vertexAt(i)->faces.append(i);
        }
        for (int f = 0; f < faces; ++f) {
            mesh->faceAt(f)->cornerCount = 4;
            mesh->faceAt(f)->shaderIndex = 2;
        }
        vertices *= 2;
        faces *= 2;
        mesh->allocateVertices(vertices);
        mesh->allocateFaces(faces);
    }
    QCOMPARE(mesh->vertexCount(), vertices);
    QCOMPARE(mesh->faceCount(), faces);
    // A set drops duplicates, so its size reaches vertices + faces only if the pointers all
    // differ: 140000 + 180000 = 320000 in the large repeated case.
    QSet<const void *> records;
    for (int i = 0; i < vertices; ++i) {
        QVERIFY(mesh->vertexAt(i));
        QCOMPARE(mesh->vertexPosition(i), zvm::Vector3());
        QVERIFY(mesh->vertexAt(i)->faces.isEmpty());
        records.insert(mesh->vertexAt(i));
    }
    for (int f = 0; f < faces; ++f) {
        QVERIFY(mesh->faceAt(f));
        QCOMPARE(mesh->faceCornerCount(f), 0);
        QCOMPARE(mesh->faceShaderIndex(f), -1);
        records.insert(mesh->faceAt(f));
    }
    QCOMPARE(records.size(), vertices + faces);  // no record handed out twice
}

void tst_KZMeshNode::buildFacesMatchesFaceByFace()
{
    // Corners: a quad, a triangle naming a vertex twice, a face on a vertex past the slots, a
    // line, a one-corner face.
    const qint32 counts[5] = {4, 3, 3, 2, 1};
    // Four entries per face whatever its corner count, so face f starts at 4 * f. Unused places
    // are padded with 0: face 1 is the triangle 2, 4, 2 and the 0 after it is padding.
    const qint32 corners[20] = {0, 1, 2, 3, 2, 4, 2, 0, 1, 9, 4, 0, 3, 4, 0, 0, 4, 0, 0, 0};
    KZMeshNode expected;
    expected.allocateVertices(5);
    expected.allocateFaces(5);
    for (int f = 0; f < 5; ++f)
        expected.setFaceTopology(f, counts[f], corners + 4 * f);

    auto built = quad();  // records there before go
    built->faceAt(0)->flags = KZFace::Selected;
    // Replaces what quad() had made and produces vertex slots, faces and the vertices' face lists
    // in one call. Positions come out as zero vectors and no edges are built, so both have to
    // follow separately.
    built->buildFaces(5, 5, counts, corners);
    QCOMPARE(built->vertexCount(), 5);
    QCOMPARE(built->faceCount(), 5);
    QCOMPARE(built->edgeCount(), 0);
    for (int v = 0; v < 5; ++v) {
        QCOMPARE(built->vertexAt(v)->faces, expected.vertexAt(v)->faces);
        QCOMPARE(built->vertexPosition(v), zvm::Vector3());
    }
    // Vertex 2 is a corner of face 0 and twice a corner of face 1, yet face 1 is listed once.
    QCOMPARE(built->vertexAt(2)->faces, (QVector<qint32>{0, 1}));
    for (int f = 0; f < 5; ++f) {
        const KZFace *a = built->faceAt(f);
        const KZFace *b = expected.faceAt(f);
        QCOMPARE(a->cornerCount, b->cornerCount);
        QCOMPARE(a->flags, quint8(0));
        QCOMPARE(a->shaderIndex, -1);
        for (int c = 0; c < counts[f]; ++c)
            QCOMPARE(a->vertexIndices[c], b->vertexIndices[c]);
    }
}

void tst_KZMeshNode::recordsStayPutAndMixedOwnersAreFreed()
{
    // Records never move while the mesh grows, is updated and compacted around them.
    KZMeshNode mesh;
    mesh.appendVertex({0, 0, 0});
    mesh.appendVertex({1, 0, 0});
    mesh.appendVertex({0, 1, 0});
    const qint32 tri[3] = {0, 1, 2};
    mesh.appendFace(3, tri);
    mesh.update(KZMeshNode::DirtyAll);
    KZVertex *first = mesh.vertexAt(0);
    KZFace *face = mesh.faceAt(0);
    KZEdge *edge = mesh.findEdge(0, 1);
    // The 5000 new faces share the edge 0-1 with the first one, so that edge ends up listing 5001
    // faces while the vertex and face slots grow far past their first size.
    for (int i = 0; i < 5000; ++i) {
        const int v = mesh.appendVertex({float(i), 2, 0});
        const qint32 corners[3] = {0, 1, v};
        mesh.appendFace(3, corners);
    }
    mesh.update(KZMeshNode::DirtyAll);
    QCOMPARE(mesh.vertexAt(0), first);
    QCOMPARE(mesh.faceAt(0), face);
    QCOMPARE(mesh.findEdge(0, 1), edge);
    QCOMPARE(edge->faces.size(), 5001);
    // Face 1 and vertex 3, which no other face uses, go away, and the slots behind them move up.
    // Slot numbers change for those records; the ones checked here sit in front of the gap.
    mesh.removeFace(1);
    mesh.compact();
    QCOMPARE(mesh.vertexAt(0), first);
    QCOMPARE(mesh.faceAt(0), face);

    // Records made with operator new are taken over and freed with the mesh (or by a slot
    // edit); pooled records handed back to the mesh are freed with it (the leak checker of the
    // sanitizer lane watches both).
    auto *record = new KZVertex(zvm::Vector3(5, 5, 5));
    mesh.setVertexAt(2, record);
    auto *loose = new KZFace(*mesh.faceAt(1));
    mesh.setFaceAt(1, loose);
    // The record is freed and the slot emptied, so loose must not be used from here on.
    mesh.freeFaceSlot(1);
    QVERIFY(!mesh.faceAt(1));
    KZFace *copy = mesh.newFaceRecord(*face);
    QCOMPARE(copy->cornerCount, 3);
    mesh.setFaceAt(1, copy);
    mesh.newVertexRecord(*first);  // in no slot
    QCOMPARE(mesh.vertexPosition(2), zvm::Vector3(5, 5, 5));
}

void tst_KZMeshNode::faceAccessors()
{
    auto mesh = quad();
    const zvm::Vector2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    mesh->setFaceUVs(0, uvs);
    zvm::Vector2 readUVs[4];
    mesh->faceUVs(0, readUVs);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(readUVs[c], uvs[c]);

    qint32 corners[4];
    mesh->faceVertexIndices(0, corners);
    QCOMPARE(QVector<qint32>(corners, corners + 4), (QVector<qint32>{0, 1, 2, 3}));

    mesh->setFaceShaderIndex(0, 7);
    QCOMPARE(mesh->faceShaderIndex(0), 7);

    const zvm::Vector4 colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    mesh->setFaceColors(0, colors);
    QCOMPARE(mesh->faceAt(0)->colors[2], colors[2]);
    mesh->fillFaceColor(0, zvm::Vector4(0.5f, 0.5f, 0.5f, 1));
    for (int c = 0; c < 4; ++c)
        QCOMPARE(mesh->faceAt(0)->colors[c], zvm::Vector4(0.5f, 0.5f, 0.5f, 1));

    mesh->setVertexPosition(2, {3, 3, 3});
    QCOMPARE(mesh->vertexPosition(2), zvm::Vector3(3, 3, 3));
}

void tst_KZMeshNode::flagSettersMarkChanges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("bits");
    QTest::addColumn<quint32>("dirty");

    const struct { const char *kind; int selected; } kinds[] = {
        {"vertex", KZVertex::Selected}, {"edge", KZEdge::Selected}, {"corner", KZFace::CornerSelected}};
    // Three kinds, two verbs and two bits give 12 rows. Each kind brings its own Selected
    // constant, while 0x02 serves as the hot bit for all three. The selected rows expect 0x100 in
    // dirty(), the hot rows 0.
    for (const auto &k : kinds) {
        for (bool set : {true, false}) {
            const QByteArray verb = set ? "set" : "clear";
            QTest::newRow(verb + " hot " + k.kind) << QString(k.kind) << set << 0x02 << quint32(0);
            QTest::newRow(verb + " selected " + k.kind) << QString(k.kind) << set << k.selected
                                                         << quint32(0x100);
        }
    }
}

void tst_KZMeshNode::flagSettersMarkChanges()
{
    QFETCH(QString, kind);
    QFETCH(bool, set);
    QFETCH(int, bits);
    QFETCH(quint32, dirty);

    auto mesh = quad();
    updated(mesh.get());
    mesh->clearChanged();
    // Start from the opposite state so that every call changes something.
    quint8 *flags = nullptr;
    KZEdge *edge = mesh->findEdge(0, 1);
    // The byte is written directly, past the setters, so the starting state leaves both masks
    // alone. Setting starts from 0 and clearing from 0xff; clearing 0x02 then has to leave 0xfd,
    // which shows that the other bits survive.
    if (kind == "vertex") {
        flags = &mesh->vertexAt(1)->flags;
        *flags = set ? 0 : 0xff;
        set ? mesh->setVertexFlags(1, quint8(bits)) : mesh->clearVertexFlags(1, quint8(bits));
    } else if (kind == "edge") {
        flags = &edge->flags;
        *flags = set ? 0 : 0xff;
        set ? mesh->setEdgeFlags(edge, quint8(bits)) : mesh->clearEdgeFlags(edge, quint8(bits));
    } else {
        flags = &mesh->faceAt(0)->cornerFlags[2];
        *flags = set ? 0 : 0xff;
        set ? mesh->setCornerFlags(0, 2, quint8(bits)) : mesh->clearCornerFlags(0, 2, quint8(bits));
    }
    QCOMPARE(*flags, set ? quint8(bits) : quint8(0xff & ~bits));
    QCOMPARE(mesh->dirty(), dirty);
    QCOMPARE(mesh->changed(), quint32(0x1));
}

void tst_KZMeshNode::faceFlagByteChangeMarksFaceFlags()
{
    auto mesh = quad();
    updated(mesh.get());

    // Two dirty bits are in play for face flags: 0x80 when the flag byte really changes, and 0x100
    // when Selected is set, even if it was set already. Setting Hot for the first time gives 0x80
    // alone.
    mesh->setFaceFlags(0, KZFace::Hot);
    QCOMPARE(mesh->dirty(), quint32(0x80));
    QCOMPARE(mesh->changed() & 1u, 1u);

    // A bit the face already has: no face-flag change, but selection still counts.
    mesh->setDirtyMask(0);
    mesh->setFaceFlags(0, KZFace::Hot);
    QCOMPARE(mesh->dirty(), quint32(0));
    mesh->faceAt(0)->flags |= KZFace::Selected;
    mesh->setFaceFlags(0, KZFace::Selected);
    QCOMPARE(mesh->dirty(), quint32(0x100));

    mesh->setDirtyMask(0);
    // Here the byte changes and the selection is concerned: 0x80 + 0x100 = 0x180.
    mesh->clearFaceFlags(0, KZFace::Selected);
    QCOMPARE(mesh->dirty(), quint32(0x180));
    QCOMPARE(mesh->faceAt(0)->flags, quint8(KZFace::Hot));
    mesh->setDirtyMask(0);
    mesh->clearFaceFlags(0, KZFace::Hidden);
    QCOMPARE(mesh->dirty(), quint32(0));

    // Edge flags by key; a missing pair is ignored.
    mesh->setEdgeFlags(KZEdge::makeKey(1, 2), KZEdge::Selected);
    QVERIFY(mesh->findEdge(1, 2)->flags & KZEdge::Selected);
    QVERIFY(mesh->hasEdgeFlag(KZEdge::Selected));
    mesh->clearEdgeFlags(KZEdge::makeKey(2, 1), KZEdge::Selected);
    QVERIFY(!mesh->hasEdgeFlag(KZEdge::Selected));
    // 0 and 2 are opposite corners of the quad, so no edge joins them and the call has no effect.
    mesh->setEdgeFlags(KZEdge::makeKey(0, 2), KZEdge::Selected);
    QVERIFY(!mesh->hasEdgeFlag(KZEdge::Selected));
}

void tst_KZMeshNode::bulkClearers()
{
    auto mesh = quad();
    addFace(*mesh, {0, 2});  // a line face: only its two corners are cleared
    updated(mesh.get());
    for (int i = 0; i < 4; ++i)
        mesh->vertexAt(i)->flags = 0x0a;
    // Bits outside the cleared masks are set as well, to show that they are left: 0x2a without
    // 0x0a is 0x20, and 0x1a without 0x0a is 0x10.
    for (int f = 0; f < 2; ++f) {
        mesh->faceAt(f)->flags = 0x2a;
        std::fill(mesh->faceAt(f)->cornerFlags, mesh->faceAt(f)->cornerFlags + 4, quint8(0x1a));
    }
    mesh->clearChanged();

    mesh->clearAllVertexFlags(0x02);
    // The same mask is applied to the corner flags, but just as far as the face's corner count:
    // the line face keeps 0x1a at corner 2.
    mesh->clearAllFaceFlags(0x0a);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(mesh->vertexAt(i)->flags, quint8(0x08));
    for (int f = 0; f < 2; ++f)
        QCOMPARE(mesh->faceAt(f)->flags, quint8(0x20));
    for (int c = 0; c < 4; ++c)
        QCOMPARE(mesh->faceAt(0)->cornerFlags[c], quint8(0x10));
    const KZFace *line = mesh->faceAt(1);
    QCOMPARE(line->cornerFlags[1], quint8(0x10));
    QCOMPARE(line->cornerFlags[2], quint8(0x1a));
    // Bulk clearers touch no mask.
    QCOMPARE(mesh->dirty(), quint32(0));
    QCOMPARE(mesh->changed(), quint32(0));
}

void tst_KZMeshNode::clearAllEdgeFlagsWaitsForUpdate()
{
    auto mesh = quad();
    updated(mesh.get());
    for (KZEdge *edge : mesh->edges())
        edge->flags = KZEdge::Hot | KZEdge::HotThroughFace | KZEdge::Selected;

    // With the geometry bit 0x1 dirty the clearer leaves the edges as they are, so the three bits
    // still read 0x0e.
    mesh->setDirty(0x1);
    mesh->clearAllEdgeFlags(KZEdge::Hot);
    for (const KZEdge *edge : mesh->edges())
        QCOMPARE(edge->flags, quint8(0x0e));

    // Once the mask is 0 the same call works: 0x0e loses 0x02 and 0x04, and 0x08 remains.
    mesh->setDirtyMask(0);
    mesh->clearAllEdgeFlags(KZEdge::Hot);  // exactly Hot: HotThroughFace goes too
    for (const KZEdge *edge : mesh->edges())
        QCOMPARE(edge->flags, quint8(0x08));

    for (KZEdge *edge : mesh->edges())
        edge->flags = 0x0e;
    // A combined mask is taken literally, without the extra bit that Hot alone brings: 0x0e
    // without 0x0a leaves 0x04.
    mesh->clearAllEdgeFlags(KZEdge::Hot | KZEdge::Selected);
    for (const KZEdge *edge : mesh->edges())
        QCOMPARE(edge->flags, quint8(0x04));
}

void tst_KZMeshNode::gatherSelection_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<QVector<qint32>>("vertices");
    QTest::addColumn<QVector<qint32>>("faces");
    QTest::addColumn<zvm::Vector3>("centroid");

    // With nothing selected both lists are empty and the centroid is the zero vector, which by
    // itself can't be told from a selection centred on the origin.
    QTest::newRow("nothing") << "" << QVector<qint32>() << QVector<qint32>() << zvm::Vector3();
    QTest::newRow("edge only: its midpoint") << "edge 1 2" << QVector<qint32>{1, 2}
                                             << QVector<qint32>() << zvm::Vector3(1.5f, 0, 0);
    QTest::newRow("vertex") << "vertex 4" << QVector<qint32>{4} << QVector<qint32>()
                            << zvm::Vector3(1, 1, 0);
    QTest::newRow("faceless vertex is skipped") << "vertex 9" << QVector<qint32>()
                                                << QVector<qint32>() << zvm::Vector3();
    QTest::newRow("hidden face counts") << "hidden face 0" << QVector<qint32>{0, 1, 3, 4}
                                        << QVector<qint32>{0} << zvm::Vector3(0.5f, 0.5f, 0);
    // Vertex 4 is selected directly and as a corner of face 3, but counts once: x is (1 + 2 + 1 +
    // 2) / 4 = 1.5, where counting it twice would give 7 / 5 = 1.4.
    QTest::newRow("face and vertex overlap") << "face 3, vertex 4" << QVector<qint32>{4, 5, 7, 8}
                                             << QVector<qint32>{3} << zvm::Vector3(1.5f, 1.5f, 0);
}

void tst_KZMeshNode::gatherSelection()
{
    QFETCH(QString, select);
    QFETCH(QVector<qint32>, vertices);
    QFETCH(QVector<qint32>, faces);
    QFETCH(zvm::Vector3, centroid);

    auto mesh = grid(2);  // vertices 0..8, faces 0..3
    mesh->appendVertex({5, 5, 5});  // vertex 9, in no face
    updated(mesh.get());
    // The row text is searched for phrases, so one row can combine several selections, as "face 3,
    // vertex 4" does. The flags are written straight into the records, past the setters.
    if (select.contains("edge"))
        mesh->findEdge(1, 2)->flags |= KZEdge::Selected;
    if (select.contains("vertex 4"))
        mesh->vertexAt(4)->flags |= KZVertex::Selected;
    if (select.contains("vertex 9"))
        mesh->vertexAt(9)->flags |= KZVertex::Selected;
    if (select.contains("face 0"))
        mesh->faceAt(0)->flags |= KZFace::Selected | KZFace::Hidden;
    if (select.contains("face 3"))
        mesh->faceAt(3)->flags |= KZFace::Selected;

    // Has to run first: it gathers the vertex set, the face set and the selected positions that
    // the checks after it read, and returns the centroid as well.
    QCOMPARE(mesh->gatherSelection(), centroid);
    QCOMPARE(mesh->selectionCentroid(), centroid);
    // Both lists ascend.
    QCOMPARE(mesh->selectedVertexSet(), vertices);
    QCOMPARE(mesh->selectedFaceSet(), faces);
    for (int i = 0; i < mesh->vertexCount(); ++i) {
        const zvm::Vector3 expected = vertices.contains(i) ? mesh->vertexPosition(i) : zvm::Vector3();
        QCOMPARE(mesh->selectedPosition(i), expected);
    }
}

void tst_KZMeshNode::storePositionsWithoutTagContribution()
{
    QStringList log;
    auto mesh = triangle();
    auto *morph = new RecordingTag("Morph", &log);
    mesh->appendTag(morph);
    morph->offset = zvm::Vector3(0, 0, 2);
    mesh->applyTags();  // the morph is showing
    QCOMPARE(mesh->vertexPosition(0), zvm::Vector3(0, 0, 2));

    // With true the tag's offset is taken out of the stored copy, (0, 0, 2) back to (0, 0, 0),
    // while the mesh goes on showing the offset. With false, below, the shown position is stored
    // as it is.
    mesh->storePositions(true);
    QCOMPARE(mesh->storedPosition(0), zvm::Vector3(0, 0, 0));
    QCOMPARE(mesh->storedPosition(2), zvm::Vector3(1, 0, 0));
    QCOMPARE(mesh->vertexPosition(0), zvm::Vector3(0, 0, 2));

    mesh->storePositions(false);
    QCOMPARE(mesh->storedPosition(0), zvm::Vector3(0, 0, 2));

    // A null slot keeps its old stored entry while the length is unchanged.
    KZVertex *v1 = mesh->vertexAt(1);
    mesh->setVertexAt(1, nullptr);
    mesh->storePositions(false);
    QCOMPARE(mesh->storedPosition(1), zvm::Vector3(0, 1, 0));
    mesh->setVertexAt(1, v1);

    mesh->gatherSelection();
    mesh->setVertexPosition(2, {4, 4, 4});
    mesh->storeSelectedPosition(2);
    QCOMPARE(mesh->selectedPosition(2), zvm::Vector3(4, 4, 4));
}

void tst_KZMeshNode::smoothAngleMarksGeometryOnlyWithFaces()
{
    KZMeshNode empty;
    // A new mesh is already dirty, so without this reset the final comparison with 0 would fail.
    empty.setDirtyMask(0);
    empty.setSmoothAngle(30.0f);
    QCOMPARE(empty.smoothAngle(), 30.0f);
    float out = 0;
    empty.smoothAngle(out);
    QCOMPARE(out, 30.0f);
    QCOMPARE(empty.dirty(), quint32(0));

    auto mesh = triangle();
    mesh->setDirtyMask(0);
    mesh->setSmoothAngle(45.0f);
    QCOMPARE(mesh->dirty(), quint32(0x1));
}

void tst_KZMeshNode::smoothAngleLinkRefreshesMesh()
{
    // A value arriving over a link refreshes the mesh: geometry dirty, and the value passed on.
    KZFloatNode source(nullptr);
    auto mesh = triangle();
    KZMeshNode downstream;
    // The chain runs from source to mesh to downstream, joined through the smooth angle nodes. The
    // masks are zeroed after linking, so the bits seen below come from the value 20 travelling
    // along it.
    QVERIFY(source.addLink(mesh->smoothAngleNode()));
    QVERIFY(mesh->smoothAngleNode()->addLink(downstream.smoothAngleNode()));
    mesh->setDirtyMask(0);
    downstream.setDirtyMask(0);

    source.setData(20.0f);
    QCOMPARE(mesh->smoothAngle(), 20.0f);
    QCOMPARE(downstream.smoothAngle(), 20.0f);
    QCOMPARE(mesh->dirty(), quint32(0x1));
    QCOMPARE(downstream.dirty(), quint32(0));  // no faces
}

void tst_KZMeshNode::selectionChangeMarksRenderData()
{
    KZMeshNode mesh;
    // changed() starts at 7, which already contains 0x1, so it must be cleared for the check to
    // mean something.
    mesh.clearChanged();
    mesh.setSelected(true);
    QCOMPARE(mesh.changed(), quint32(0x1));
}

void tst_KZMeshNode::findTagSkipsDeleted()
{
    QStringList log;
    KZMeshNode mesh;
    auto *deleted = new RecordingTag("A", &log);
    // The two tags have the same type and the deleted one comes first, so a search that stopped at
    // the first match would return the wrong tag.
    deleted->setNodeType(N_TAGNORMAL);
    deleted->setDeleted(true);
    auto *live = new RecordingTag("B", &log);
    live->setNodeType(N_TAGNORMAL);
    mesh.appendTag(deleted);
    mesh.appendTag(live);
    QCOMPARE(mesh.findTag(N_TAGNORMAL), static_cast<KZTagBase *>(live));
    QVERIFY(!mesh.findTag(N_TAGMORPH));
}

void tst_KZMeshNode::modifierStack()
{
    QStringList log;
    KZMeshNode mesh;
    RecordingModifier a("A", &log);
    RecordingModifier bone("Bone", &log);
    // The search goes by node type: this is the same class as a, and N_MODBONE is what makes it
    // count as the bone modifier.
    bone.setNodeType(N_MODBONE);
    QVERIFY(!mesh.hasModifiers());
    QVERIFY(!mesh.findBoneDeformModifier());
    mesh.appendModifierStackEntry({true, &a});
    mesh.appendModifierStackEntry({true, &bone});
    // The same modifier may sit in the stack twice. Removing it takes out one entry, so a, bone, a
    // becomes bone, a.
    mesh.appendModifierStackEntry({true, &a});
    QCOMPARE(mesh.findBoneDeformModifier(), static_cast<KZModifierNode *>(&bone));

    mesh.removeModifierFromStack(&a);  // the first entry only
    QCOMPARE(mesh.modifierStack().size(), 2);
    QCOMPARE(mesh.modifierStack().at(0).modifier, static_cast<KZModifierNode *>(&bone));
    QCOMPARE(mesh.modifierStack().at(1).modifier, static_cast<KZModifierNode *>(&a));
    RecordingModifier stranger("S", &log);
    mesh.removeModifierFromStack(&stranger);
    QCOMPARE(mesh.modifierStack().size(), 2);
    // The modifiers were declared after the mesh and so are destroyed before it; emptying the
    // stack here leaves no entry pointing to them.
    mesh.clearModifierStack();
    QVERIFY(!mesh.hasModifiers());
}

KZ_TEST(tst_KZMeshNode)
#include "tst_kzmeshnode.moc"
