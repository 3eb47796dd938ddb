#include "kztest.h"
#include "kzmodfixtures.h"
#include "kznear.h"

#include "modifiers/kzmodsolidnode.h"
#include "undo/kzmodparamcommands.h"

using namespace kzscene;
using namespace kzmod;

namespace {

struct Solid
{
    Document doc;
    KZMeshNode *mesh = nullptr;
    KZModSolidNode *solid = new KZModSolidNode;
    KZMeshNode *result() const { return solid->outputMesh(); }
    explicit Solid(float thickness = -5.0f)
    {
        mesh = doc.addMesh();
        solid->setThickness(thickness);
    }
    void link() { chain(doc, mesh, {solid}); }
};

QVector<zvm::Vector3> positions(const KZMeshNode *mesh)
{
    QVector<zvm::Vector3> list;
    for (int v = 0; v < mesh->vertexCount(); ++v)
        list.append(mesh->vertexPosition(v));
    return list;
}

QVector<QVector<qint32>> corners(const KZMeshNode *mesh)
{
    QVector<QVector<qint32>> list;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        QVector<qint32> face;
        for (int c = 0; c < mesh->faceAt(f)->cornerCount; ++c)
            face.append(mesh->faceAt(f)->vertexIndices[c]);
        list.append(face);
    }
    return list;
}

QVector<qint32> reversed(QVector<qint32> face)
{
    if (face.size() >= 3)
        std::swap(face[1], face[face.size() == 4 ? 3 : 2]);
    return face;
}

} // namespace

class tst_KZModSolidNode : public QObject
{
    Q_OBJECT
private slots:
    // One quad at -5: 8 vertices, 6 faces (front, back, four rims), the back 5 units behind the
    // front side (its normal is +z). At +5 the same positions, every face reversed.
    void quadGetsShellAndRims()
    {
        // One document at a time (the solution is a single instance): keep what -5 gave.
        QVector<zvm::Vector3> minusPositions;
        QVector<QVector<qint32>> a;
        {
            Solid minus;
            makeQuad(minus.mesh);
            minus.link();
            KZMeshNode *r = minus.result();
            QCOMPARE(r->vertexCount(), 8);
            QCOMPARE(r->faceCount(), 6);
            for (int v = 4; v < 8; ++v)
                QVERIFY(kztest::near(r->vertexPosition(v).z, -5.0f, 1e-5f));
            QVERIFY(kztest::near(r->faceNormal(r->faceAt(0)).z, 1.0f, 1e-5f));
            QVERIFY(kztest::near(r->faceNormal(r->faceAt(1)).z, -1.0f, 1e-5f));
            for (KZEdge *edge : r->edges())
                QCOMPARE(edge->faces.size(), 2);
            minusPositions = positions(r);
            a = corners(r);
        }

        Solid plus(5.0f);
        makeQuad(plus.mesh);
        plus.link();
        QCOMPARE(positions(plus.result()), minusPositions);
        const auto b = corners(plus.result());
        QCOMPARE(a.size(), b.size());
        for (int f = 0; f < a.size(); ++f)
            QCOMPARE(b.at(f), reversed(a.at(f)));
        QVERIFY(kztest::near(plus.result()->faceNormal(plus.result()->faceAt(0)).z, -1.0f, 1e-5f));
    }

    // A closed cube has no open border: 16 vertices, 12 faces, no rims.
    void closedCubeHasNoRims()
    {
        Solid s;
        makeCube(s.mesh);
        s.link();
        QCOMPARE(s.result()->vertexCount(), 16);
        QCOMPARE(s.result()->faceCount(), 12);
    }

    // -5 to -3 keeps the topology and moves only the back shell (a refresh, no rebuild); -5 to +5
    // asks for a rebuild; the source follows input drags in place.
    void thicknessChanges()
    {
        Solid s;
        makeQuad(s.mesh);
        s.link();
        KZMeshNode *r = s.result();
        const auto before = corners(r);
        s.mesh->setDirtyMask(0);
        s.solid->setThickness(-3.0f);
        QCOMPARE(s.mesh->dirty(), 0u);
        s.mesh->setDirty(KZMeshNode::DirtyGeometry);
        QVERIFY(!refreshPositions(s.mesh));
        QCOMPARE(corners(r), before);
        QVERIFY(kztest::near(r->vertexPosition(0).z, 0.0f, 1e-5f));
        QVERIFY(kztest::near(r->vertexPosition(5).z, -3.0f, 1e-5f));

        s.solid->setThickness(5.0f);
        QCOMPARE(s.mesh->dirty(), quint32(KZMeshNode::DirtyAll));
        settle(s.mesh);
        QCOMPARE(corners(r).at(0), reversed(before.at(0)));
        QVERIFY(kztest::near(r->vertexPosition(5).z, -5.0f, 1e-5f));

        s.mesh->vertexAt(2)->position = zvm::Vector3(1, 1, 2);
        s.mesh->setDirty(KZMeshNode::DirtyGeometry);
        refreshPositions(s.mesh);
        QCOMPARE(r->vertexPosition(2), zvm::Vector3(1, 1, 2));
        QVERIFY(kztest::near((r->vertexPosition(6) - r->vertexPosition(2)).length(), 5.0f, 1e-4f));
        QVERIFY(r->vertexPosition(6).z < r->vertexPosition(2).z);
    }

    // A vertex of a line only is left out; a hidden face has hidden front and back faces but
    // visible rims.
    void lineVerticesAndHiddenFaces()
    {
        Solid s;
        makeQuad(s.mesh);
        s.mesh->appendVertex(zvm::Vector3(5, 5, 5));
        addFace(s.mesh, {3, 4});
        s.mesh->faceAt(0)->flags |= KZFace::Hidden;
        s.link();
        KZMeshNode *r = s.result();
        QCOMPARE(r->vertexCount(), 8);
        QCOMPARE(r->faceCount(), 6);
        QVERIFY(r->faceAt(0)->flags & KZFace::Hidden);
        QVERIFY(r->faceAt(1)->flags & KZFace::Hidden);
        for (int f = 2; f < 6; ++f)
            QVERIFY(!(r->faceAt(f)->flags & KZFace::Hidden));
    }

    // A border vertex's weight 0.7 becomes the weight of its rim edge; edge weights reach both
    // shells.
    void weightsReachRimsAndShells()
    {
        Solid s;
        makeQuad(s.mesh);
        s.mesh->update(KZMeshNode::DirtyAll);
        s.mesh->vertexAt(1)->weight = 0.7f;
        s.mesh->storeEdgeWeight(s.mesh->findEdge(0, 1), 0.4f);
        s.link();
        KZMeshNode *r = s.result();
        QCOMPARE(r->vertexAt(1)->weight, 0.7f);
        QCOMPARE(r->vertexAt(5)->weight, 0.7f);
        QCOMPARE(r->edgeWeight(r->findEdge(1, 5)), 0.7f);
        QCOMPARE(r->edgeWeight(r->findEdge(0, 4)), 0.0f);
        QCOMPARE(r->edgeWeight(r->findEdge(0, 1)), 0.4f);
        QCOMPARE(r->edgeWeight(r->findEdge(4, 5)), 0.4f);
    }

    // Bone weights and SDEF flags reach both shells.
    void boneWeightsReachBothShells()
    {
        Solid s;
        auto *container = new KZBoneContainer;
        s.doc.project()->addNode(container);
        KZBone *bone = addBone(container, QStringLiteral("Spine"), zvm::Vector3(0, 0, 0));
        makeQuad(s.mesh);
        KZTagBoneWeight *weights = addWeights(s.mesh);
        weights->addWeight({2, 0.8f, bone});
        weights->insertSdefVertex(2);
        s.link();
        auto *own = qobject_cast<KZTagBoneWeight *>(s.result()->findTag(N_TAGBONEWEIGHT));
        QVERIFY(own);
        const auto map = weightsOf(own);
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value(qMakePair(2, static_cast<const KZBone *>(bone))), 0.8f);
        QCOMPARE(map.value(qMakePair(6, static_cast<const KZBone *>(bone))), 0.8f);
        QVERIFY(own->isSdefVertex(2) && own->isSdefVertex(6));
    }

    void uvsFollowCorners_data()
    {
        QTest::addColumn<float>("thickness");
        QTest::newRow("negative") << -5.0f;
        QTest::newRow("zero") << 0.0f;
        QTest::newRow("positive") << 5.0f;
    }
    // Every corner of the front and back shells carries the UV of the input corner at its vertex.
    void uvsFollowCorners()
    {
        QFETCH(float, thickness);
        Solid s(thickness);
        makeQuad(s.mesh);
        const zvm::Vector2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        s.mesh->setFaceUVs(0, uvs);
        s.link();
        // The UV refresh path as well as the build.
        s.mesh->setDirty(KZMeshNode::DirtyUVs);
        settle(s.mesh);
        KZMeshNode *r = s.result();
        for (int f = 0; f < 2; ++f) {
            const KZFace *face = r->faceAt(f);
            for (int c = 0; c < 4; ++c) {
                const int v = face->vertexIndices[c] % 4;
                QCOMPARE(face->uvs[c], uvs[v]);
            }
        }
    }

    // "Edit SolidifyNode" restores the previous record; the record's default thickness differs
    // from the node's; the clone keeps the thickness.
    void editCommandAndClone()
    {
        Solid s;
        makeQuad(s.mesh);
        s.link();
        QCOMPARE(KZModSolidParam().thickness, 5.0f);
        const KZModSolidParam previous = s.solid->param();
        s.solid->setThickness(2.0f);
        s.solid->setMode(1);
        s.doc.solution()->pushCommand(new editModSolCommand(s.solid, previous));
        QCOMPARE(s.doc.stack()->text(s.doc.stack()->count() - 1), QStringLiteral("Edit SolidifyNode"));
        s.doc.stack()->undo();
        QCOMPARE(s.solid->thickness(), -5.0f);
        QCOMPARE(s.solid->mode(), 0);
        s.doc.stack()->redo();
        QCOMPARE(s.solid->thickness(), 2.0f);
        QCOMPARE(s.solid->mode(), 1);
        auto copy = s.solid->clone();
        auto *solid = qobject_cast<KZModSolidNode *>(copy.get());
        QVERIFY(solid);
        QCOMPARE(solid->thickness(), 2.0f);
        QCOMPARE(solid->mode(), 0);
    }
};

KZ_TEST(tst_KZModSolidNode)
#include "tst_kzmodsolidnode.moc"
