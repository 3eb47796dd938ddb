#include "kztest.h"
#include "kzmodfixtures.h"
#include "kznear.h"

#include "modifiers/kzmodsymnode.h"
#include "rig/kztagnormal.h"
#include "undo/kzmodparamcommands.h"

#include <QSet>

using namespace kzscene;
using namespace kzmod;

namespace {

bool samePoint(const zvm::Vector3 &a, const zvm::Vector3 &b)
{
    return (a - b).length() < 1e-4f;
}

// The result's vertices that some face uses.
QSet<int> usedVertices(const KZMeshNode *mesh)
{
    QSet<int> used;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        for (int c = 0; face && c < face->cornerCount; ++c)
            used.insert(face->vertexIndices[c]);
    }
    return used;
}

struct Sym
{
    Document doc;
    KZMeshNode *mesh = nullptr;
    KZModSymNode *sym = new KZModSymNode;
    KZMeshNode *result() const { return sym->outputMesh(); }
    Sym() { mesh = doc.addMesh(); }
    void link() { chain(doc, mesh, {sym}); }
};

} // namespace

class tst_KZModSymNode : public QObject
{
    Q_OBJECT
private slots:
    // The half cube on +X with axis "-X" becomes a closed cube: twice the vertices, the four seam
    // vertices shared by both halves, their mirror vertices in no face, every edge on two faces.
    void halfCubeBecomesClosedCube()
    {
        Sym s;
        makeHalfCube(s.mesh);
        s.link();
        KZMeshNode *r = s.result();
        QCOMPARE(r->vertexCount(), 16);
        QCOMPARE(r->faceCount(), 10);
        for (int k : {0, 1, 2, 3})
            QVERIFY(s.sym->isWelded(k));
        for (int k : {4, 5, 6, 7})
            QVERIFY(!s.sym->isWelded(k));
        const QSet<int> used = usedVertices(r);
        for (int k : {8, 9, 10, 11})
            QVERIFY2(!used.contains(k) && r->vertexAt(k)->faces.isEmpty(), qPrintable(QString::number(k)));
        QCOMPARE(used.size(), 12);
        QCOMPARE(r->edgeCount(), 20);
        for (KZEdge *edge : r->edges())
            QCOMPARE(edge->faces.size(), 2);
        // The far side is the mirror image: vertex 4 + 8 at x = -1.
        QVERIFY(samePoint(r->vertexPosition(12), zvm::Vector3(-1, -1, -1)));
        // The mirror of the +X face faces -X: its normal is the reflected one.
        zvm::Vector3 n = r->faceNormal(r->faceAt(5));
        QVERIFY(samePoint(n, -r->faceNormal(r->faceAt(0))));
    }

    // A seam vertex dragged to x = 0.5 leaves the weld at the next refresh: the chain is told the
    // topology changed, the mirror vertex gets its faces back; back at 0 it welds again.
    void draggedSeamVertexUnwelds()
    {
        Sym s;
        makeHalfCube(s.mesh);
        s.link();
        KZMeshNode *r = s.result();
        s.mesh->vertexAt(0)->position = zvm::Vector3(0.5f, -1, -1);
        s.mesh->setDirty(KZMeshNode::DirtyGeometry);
        QVERIFY(refreshPositions(s.mesh));
        QVERIFY(!s.sym->isWelded(0));
        QVERIFY(samePoint(r->vertexPosition(0), zvm::Vector3(0.5f, -1, -1)));
        QVERIFY(samePoint(r->vertexPosition(8), zvm::Vector3(-0.5f, -1, -1)));
        QVERIFY(!r->vertexAt(8)->faces.isEmpty());
        QVERIFY(usedVertices(r).contains(8));
        // Nothing changed topologically on a second refresh.
        QVERIFY(!refreshPositions(s.mesh));

        s.mesh->vertexAt(0)->position = zvm::Vector3(0.02f, -1, -1);
        s.mesh->setDirty(KZMeshNode::DirtyGeometry);
        QVERIFY(refreshPositions(s.mesh));
        QVERIFY(s.sym->isWelded(0));
        QVERIFY(samePoint(r->vertexPosition(0), zvm::Vector3(0, -1, -1)));
        QVERIFY(!usedVertices(r).contains(8));
        for (KZEdge *edge : r->edges())
            QCOMPARE(edge->faces.size(), 2);
    }

    void weldCases_data()
    {
        QTest::addColumn<bool>("crossing");
        QTest::addColumn<float>("margin");
        QTest::addColumn<float>("x");
        QTest::addColumn<bool>("welded");
        QTest::addColumn<float>("resultX");
        QTest::newRow("near, off") << false << 0.1f << 0.05f << true << 0.0f;
        QTest::newRow("beyond, off: pulled onto the plane") << false << 0.1f << -0.3f << true << 0.0f;
        QTest::newRow("beyond, on: overlaps") << true << 0.1f << -0.3f << false << -0.3f;
        QTest::newRow("near, on") << true << 0.1f << -0.05f << true << 0.0f;
        QTest::newRow("margin 0, on: nothing") << true << 0.0f << 0.0f << false << 0.0f;
        QTest::newRow("margin 0, off: on the plane stays") << false << 0.0f << 0.0f << false << 0.0f;
        QTest::newRow("margin 0, off: beyond welds") << false << 0.0f << -0.01f << true << 0.0f;
        QTest::newRow("far") << false << 0.1f << 0.5f << false << 0.5f;
    }
    void weldCases()
    {
        QFETCH(bool, crossing);
        QFETCH(float, margin);
        QFETCH(float, x);
        QFETCH(bool, welded);
        QFETCH(float, resultX);
        Sym s;
        s.sym->setCrossing(crossing);
        s.sym->setMargin(margin);
        s.mesh->appendVertex(zvm::Vector3(x, 0, 0));
        s.mesh->appendVertex(zvm::Vector3(1, 0, 0));
        s.mesh->appendVertex(zvm::Vector3(1, 1, 0));
        addFace(s.mesh, {0, 1, 2});
        s.link();
        QCOMPARE(s.sym->isWelded(0), welded);
        QVERIFY(kztest::near(s.result()->vertexPosition(0).x, resultX, 1e-5f));
        QVERIFY(kztest::near(s.result()->vertexPosition(3).x, -resultX, 1e-5f));
        QCOMPARE(s.result()->faceAt(1)->vertexIndices[0], welded ? 0 : 3);
    }

    // Axis "+Y" on a node turned 90 degrees about Z and moved to x = 2: the mirror plane is x = 2.
    void rotatedAndMovedNodeMirrorsAcrossItsPlane()
    {
        Sym s;
        s.sym->setAxis(KZModSymNode::PlusY);
        s.sym->rotation.setRotate(zvm::Vector3(0, 0, 1), float(M_PI / 2));
        s.sym->translation = zvm::Vector3(2, 0, 0);
        s.mesh->appendVertex(zvm::Vector3(3, 1, 0));
        s.mesh->appendVertex(zvm::Vector3(4, 1, 0));
        s.mesh->appendVertex(zvm::Vector3(3, 2, 1));
        addFace(s.mesh, {0, 1, 2});
        s.link();
        QVERIFY(samePoint(s.sym->planeNormal(), zvm::Vector3(-1, 0, 0)));
        QVERIFY(samePoint(s.result()->vertexPosition(3), zvm::Vector3(1, 1, 0)));
        QVERIFY(samePoint(s.result()->vertexPosition(4), zvm::Vector3(0, 1, 0)));
        QVERIFY(samePoint(s.result()->vertexPosition(5), zvm::Vector3(1, 2, 1)));
        QVERIFY(!s.sym->isWelded(0));
    }

    // A triangle's mirror runs (i0, i2, i1) over the mirror vertices with the UVs following their
    // corners, also after a later UV edit; a line is mirrored, a one-corner face is not copied.
    void mirrorFacesReverseWithTheirUVs()
    {
        Sym s;
        for (const zvm::Vector3 &p : {zvm::Vector3(1, 0, 0), zvm::Vector3(2, 0, 0), zvm::Vector3(1, 1, 0),
                                      zvm::Vector3(3, 0, 0), zvm::Vector3(4, 0, 0)})
            s.mesh->appendVertex(p);
        const int tri = addFace(s.mesh, {0, 1, 2});
        addFace(s.mesh, {3, 4});
        addFace(s.mesh, {4});
        const zvm::Vector2 uvs[4] = {{0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {}};
        s.mesh->setFaceUVs(tri, uvs);
        s.link();
        KZMeshNode *r = s.result();
        QCOMPARE(r->faceCount(), 4);
        const KZFace *mirror = r->faceAt(2);
        QCOMPARE(mirror->cornerCount, 3);
        QCOMPARE(mirror->vertexIndices[0], 5);
        QCOMPARE(mirror->vertexIndices[1], 7);
        QCOMPARE(mirror->vertexIndices[2], 6);
        QCOMPARE(mirror->uvs[1], uvs[2]);
        QCOMPARE(mirror->uvs[2], uvs[1]);
        const KZFace *line = r->faceAt(3);
        QCOMPARE(line->cornerCount, 2);
        QCOMPARE(line->vertexIndices[0], 9);
        QCOMPARE(line->vertexIndices[1], 8);

        const zvm::Vector2 moved[4] = {{0.5f, 0.5f}, {0.6f, 0.6f}, {0.7f, 0.7f}, {}};
        s.mesh->setFaceUVs(tri, moved);
        s.mesh->setDirty(KZMeshNode::DirtyUVs);
        settle(s.mesh);
        QCOMPARE(r->faceAt(0)->uvs[1], moved[1]);
        QCOMPARE(r->faceAt(2)->uvs[0], moved[0]);
        QCOMPARE(r->faceAt(2)->uvs[1], moved[2]);
        QCOMPARE(r->faceAt(2)->uvs[2], moved[1]);
    }

    // Vertex and edge weights reach both halves.
    void weightsReachBothHalves()
    {
        Sym s;
        makeHalfCube(s.mesh);
        s.mesh->update(KZMeshNode::DirtyAll);
        s.mesh->vertexAt(5)->weight = 0.25f;
        s.mesh->storeEdgeWeight(s.mesh->findEdge(4, 5), 0.75f);
        s.link();
        KZMeshNode *r = s.result();
        QCOMPARE(r->vertexAt(5)->weight, 0.25f);
        QCOMPARE(r->vertexAt(13)->weight, 0.25f);
        QCOMPARE(r->edgeWeight(r->findEdge(4, 5)), 0.75f);
        QCOMPARE(r->edgeWeight(r->findEdge(12, 13)), 0.75f);
        // A seam edge is its own mirror.
        s.mesh->storeEdgeWeight(s.mesh->findEdge(0, 1), 0.5f);
        s.mesh->setDirty(KZMeshNode::DirtyAttributes);
        settle(s.mesh);
        QCOMPARE(r->edgeWeight(r->findEdge(0, 1)), 0.5f);
    }

    // A vertex weighted to the left arm gets on its mirror the same weight on the right arm; a
    // bone without a partner gives the mirror vertex nothing; the bones' own partner fields stay
    // untouched; a welded vertex is not doubled.
    void boneWeightsGoToThePairedBone()
    {
        Sym s;
        auto *container = new KZBoneContainer;
        s.doc.project()->addNode(container);
        KZBone *left = addBone(container, QStringLiteral("LeftArm"), zvm::Vector3(10, 5, 0));
        KZBone *right = addBone(container, QStringLiteral("RightArm"), zvm::Vector3(-10, 5, 0));
        KZBone *lone = addBone(container, QStringLiteral("Tail"), zvm::Vector3(20, -40, 0));
        s.mesh->appendVertex(zvm::Vector3(1, 0, 0));
        s.mesh->appendVertex(zvm::Vector3(2, 0, 0));
        s.mesh->appendVertex(zvm::Vector3(0, 1, 0));
        addFace(s.mesh, {0, 1, 2});
        KZTagBoneWeight *weights = addWeights(s.mesh);
        weights->addWeight({0, 0.6f, left});
        weights->addWeight({1, 1.0f, lone});
        weights->addWeight({2, 1.0f, left});
        weights->insertSdefVertex(0);
        s.link();
        auto *own = qobject_cast<KZTagBoneWeight *>(s.result()->findTag(N_TAGBONEWEIGHT));
        QVERIFY(own);
        const auto map = weightsOf(own);
        QCOMPARE(map.value(qMakePair(0, static_cast<const KZBone *>(left)), -1.0f), 0.6f);
        QCOMPARE(map.value(qMakePair(3, static_cast<const KZBone *>(right)), -1.0f), 0.6f);
        QCOMPARE(map.value(qMakePair(1, static_cast<const KZBone *>(lone)), -1.0f), 1.0f);
        for (const auto &key : map.keys())
            QVERIFY(key.first != 4);
        // Vertex 2 is welded: its mirror vertex 5 carries nothing.
        QVERIFY(s.sym->isWelded(2));
        for (const auto &key : map.keys())
            QVERIFY(key.first != 5);
        QCOMPARE(map.size(), 4);
        QVERIFY(own->isSdefVertex(0) && own->isSdefVertex(3));
        QVERIFY(!left->symmetricBone && !right->symmetricBone);
    }

    // Custom normals of a node off the origin: the mirror face's corner rotations are the input's
    // reflected with the linear part only, w negated, in mirrored corner order.
    void mirroredCustomNormalsOffTheOrigin()
    {
        Sym s;
        s.sym->translation = zvm::Vector3(5, 0, 0);
        s.mesh->appendVertex(zvm::Vector3(6, 0, 0));
        s.mesh->appendVertex(zvm::Vector3(7, 0, 0));
        s.mesh->appendVertex(zvm::Vector3(6, 1, 0));
        addFace(s.mesh, {0, 1, 2});
        auto *normals = new KZTagNormal;
        s.mesh->appendTag(normals);
        s.mesh->update(KZMeshNode::DirtyAll);
        QVERIFY(normals->faceRecordCount() == 1);
        KZFaceNormalData *record = normals->faceNormal(0);
        record->cornerMode[1] = KZFaceNormalData::Fixed;
        record->cornerValue[1] = zvm::Quaternion(0.3f, 0.6f, 0.0f, 0.8f);
        s.link();
        auto *own = qobject_cast<KZTagNormal *>(s.result()->findTag(N_TAGNORMAL));
        QVERIFY(own);
        const KZFaceNormalData *copy = own->faceNormal(0);
        const KZFaceNormalData *mirror = own->faceNormal(1);
        QVERIFY(copy && mirror);
        QCOMPARE(copy->cornerMode[1], quint8(KZFaceNormalData::Fixed));
        // Corner 1 of the input is corner 2 of the mirror.
        QCOMPARE(mirror->cornerMode[2], quint8(KZFaceNormalData::Fixed));
        QCOMPARE(mirror->cornerMode[1], quint8(KZFaceNormalData::Automatic));
        QVERIFY(kztest::near(mirror->cornerValue[2].w, -0.3f, 1e-6f));
        QVERIFY(kztest::near(mirror->cornerValue[2].x, -0.6f, 1e-6f));
        QVERIFY(kztest::near(mirror->cornerValue[2].y, 0.0f, 1e-6f));
        QVERIFY(kztest::near(mirror->cornerValue[2].z, 0.8f, 1e-6f));
    }

    // "Edit SymNode": the caller wrote the new values; undo brings the previous record back and
    // marks the source for a full update; the clone keeps the parameters and the transform.
    void editCommandAndClone()
    {
        Sym s;
        makeHalfCube(s.mesh);
        s.link();
        const KZModSymParam previous = s.sym->param();
        s.sym->setMargin(0.25f);
        s.sym->setCrossing(true);
        s.sym->setAxis(KZModSymNode::PlusZ);
        s.doc.solution()->pushCommand(new editModSymCommand(s.sym, previous));
        QCOMPARE(s.doc.stack()->text(s.doc.stack()->count() - 1), QStringLiteral("Edit SymNode"));
        QCOMPARE(s.sym->margin(), 0.25f);
        s.mesh->setDirtyMask(0);
        s.doc.stack()->undo();
        QCOMPARE(s.sym->margin(), 0.1f);
        QVERIFY(!s.sym->crossing());
        QCOMPARE(s.sym->axis(), int(KZModSymNode::MinusX));
        QCOMPARE(s.mesh->dirty(), quint32(KZMeshNode::DirtyAll));
        s.doc.stack()->redo();
        QCOMPARE(s.sym->axis(), int(KZModSymNode::PlusZ));

        s.sym->translation = zvm::Vector3(1, 2, 3);
        auto copy = s.sym->clone();
        auto *sym = qobject_cast<KZModSymNode *>(copy.get());
        QVERIFY(sym);
        QCOMPARE(sym->name(), s.sym->name());
        QCOMPARE(sym->margin(), 0.25f);
        QVERIFY(sym->crossing());
        QCOMPARE(sym->axis(), int(KZModSymNode::PlusZ));
        QCOMPARE(sym->translation, zvm::Vector3(1, 2, 3));
        QCOMPARE(KZModSymParam().margin, 0.5f);
    }
};

KZ_TEST(tst_KZModSymNode)
#include "tst_kzmodsymnode.moc"
