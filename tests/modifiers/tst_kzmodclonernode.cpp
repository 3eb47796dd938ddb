#include "kztest.h"
#include "kzmetatypes.h"
#include "kzmodfixtures.h"
#include "kznear.h"

#include "modifiers/kzmodclonernode.h"
#include "undo/kzmodparamcommands.h"

#include <cmath>

using namespace kzscene;
using namespace kzmod;
using zvm::Vector3;


namespace {

struct Cloner
{
    Document doc;
    KZMeshNode *mesh = nullptr;
    KZModClonerNode *cloner = new KZModClonerNode;
    KZMeshNode *result() const { return cloner->outputMesh(); }
    Cloner() { mesh = doc.addMesh(); }
    void set(int mode, int count, const Vector3 &move, const Vector3 &scale = Vector3(1, 1, 1),
             const Vector3 &rotate = Vector3(0, 30, 0))
    {
        KZModClonerParam p;
        p.mode = mode;
        p.count = count;
        p.move = move;
        p.scale = scale;
        p.rotate = rotate;
        QVERIFY(cloner->applyParam(p));
    }
    void link() { chain(doc, mesh, {cloner}); }
    void rebuild()
    {
        mesh->setDirty(KZMeshNode::DirtyAll);
        settle(mesh);
    }
    QVector<Vector3> positions() const
    {
        QVector<Vector3> list;
        for (int v = 0; v < result()->vertexCount(); ++v)
            list.append(result()->vertexPosition(v));
        return list;
    }
};

} // namespace

class tst_KZModClonerNode : public QObject
{
    Q_OBJECT
private slots:
    // Move: copy c is the input scaled by S^(c+1) plus c * M; count 1 is still scaled. Empty
    // input slots are left out and the copies are compact.
    void moveLayout()
    {
        Cloner c;
        makeQuad(c.mesh);
        c.mesh->appendVertex(Vector3(9, 9, 9));
        c.mesh->freeVertexSlot(4);  // an empty slot
        c.set(KZModClonerNode::Move, 1, Vector3(0, 0, 100), Vector3(2, 3, 1));
        c.link();
        QCOMPARE(c.result()->vertexCount(), 4);
        QVERIFY(kztest::near(c.result()->vertexPosition(2), Vector3(2, 3, 0), 1e-3f));
        c.set(KZModClonerNode::Move, 3, Vector3(0, 0, 100), Vector3(2, 1, 1));
        c.rebuild();
        QCOMPARE(c.result()->vertexCount(), 12);
        QCOMPARE(c.result()->faceCount(), 3);
        for (int copy = 0; copy < 3; ++copy) {
            QVERIFY(kztest::near(c.result()->vertexPosition(copy * 4 + 2),
                                 Vector3(std::pow(2.0f, float(copy + 1)), 1, 100.0f * float(copy)), 1e-3f));
            QCOMPARE(c.result()->faceAt(copy)->vertexIndices[2], copy * 4 + 2);
        }
    }

    // Hidden faces stay hidden in every copy; the input's selection reaches the first copy only.
    void hiddenAndSelectedFaces()
    {
        Cloner c;
        makeCube(c.mesh);
        c.mesh->setFaceFlags(1, KZFace::Hidden);
        c.mesh->setFaceFlags(2, KZFace::Selected);
        c.link();
        QCOMPARE(c.result()->faceCount(), 24);
        for (int copy = 0; copy < 4; ++copy) {
            QVERIFY(c.result()->faceAt(copy * 6 + 1)->flags & KZFace::Hidden);
            QVERIFY(!(c.result()->faceAt(copy * 6 + 2)->flags & KZFace::Selected));
        }
        c.cloner->copyFaceFlags();
        QVERIFY(c.result()->faceAt(2)->flags & KZFace::Selected);
        for (int copy = 1; copy < 4; ++copy)
            QVERIFY(!(c.result()->faceAt(copy * 6 + 2)->flags & KZFace::Selected));
    }

    // Random: the same offsets at every rebuild; a move component of 0.3 has range 0 and gives
    // every copy the offset -0.3; the draws stay within [-M, M).
    void randomOffsets()
    {
        const Vector3 move(50.0f, 0.3f, -20.0f);
        const QVector<Vector3> offsets = KZModClonerNode::randomOffsetsFor(6, move);
        QCOMPARE(offsets, KZModClonerNode::randomOffsetsFor(6, move));
        bool varied = false;
        for (const Vector3 &o : offsets) {
            QCOMPARE(o.y, -0.3f);
            QVERIFY(o.x >= -50.0f && o.x < 50.0f);
            QVERIFY(o.z >= 20.0f && o.z < 60.0f);
            varied |= o.x != offsets.first().x;
        }
        QVERIFY(varied);

        Cloner c;
        makeQuad(c.mesh);
        c.set(KZModClonerNode::Random, 6, move, Vector3(1, 1, 1), Vector3(0, 0, 0));
        c.link();
        QCOMPARE(c.cloner->randomOffsets(), offsets);
        const QVector<Vector3> first = c.positions();
        c.rebuild();
        QVERIFY(kztest::near(c.positions(), first, 1e-3f));
        QVERIFY(kztest::near(first.at(4 * 5 + 1), Vector3(0, 1, 0) + offsets.at(5), 1e-3f));
    }

    // In Circle and Circle2 move x and y change nothing; in Spiral move x changes nothing.
    void ignoredMoveComponents_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<Vector3>("other");
        QTest::newRow("circle") << int(KZModClonerNode::Circle) << Vector3(40, -70, 100);
        QTest::newRow("circle2") << int(KZModClonerNode::Circle2) << Vector3(40, -70, 100);
        QTest::newRow("spiral") << int(KZModClonerNode::Spiral) << Vector3(40, 0, 100);
    }
    void ignoredMoveComponents()
    {
        QFETCH(int, mode);
        QFETCH(Vector3, other);
        Cloner c;
        makeCube(c.mesh);
        c.set(mode, 4, Vector3(0, 0, 100));
        c.link();
        const QVector<Vector3> plain = c.positions();
        c.set(mode, 4, other);
        c.rebuild();
        QVERIFY(kztest::near(c.positions(), plain, 1e-3f));
        // Circle: copy 1 is the input moved out by 100 along z and turned 30 degrees about y.
        if (mode == KZModClonerNode::Circle) {
            const float a = float(M_PI / 6.0);
            const Vector3 p(1.0f, 1.0f, 101.0f);  // input vertex 7 = (1, 1, 1)
            QVERIFY(kztest::near(plain.at(8 + 7), Vector3(p.x * std::cos(a) + p.z * std::sin(a), 1.0f,
                                                          -p.x * std::sin(a) + p.z * std::cos(a)), 1e-3f));
        }
    }

    // The node's own transform moves, turns and scales all copies after the placement.
    void nodeTransformMovesAllCopies()
    {
        Cloner c;
        makeQuad(c.mesh);
        c.set(KZModClonerNode::Move, 3, Vector3(10, 0, 0));
        c.link();
        const QVector<Vector3> plain = c.positions();
        c.cloner->scale = Vector3(2, 2, 2);
        c.cloner->translation = Vector3(0, 0, 5);
        c.rebuild();
        const QVector<Vector3> moved = c.positions();
        for (int v = 0; v < plain.size(); ++v)
            QVERIFY(kztest::near(moved.at(v), plain.at(v) * 2.0f + Vector3(0, 0, 5), 1e-3f));
    }

    // Bone weights reach every copy; an input without a weight tag leaves the own tag deleted.
    void boneWeightsReachEveryCopy()
    {
        Cloner c;
        makeQuad(c.mesh);
        c.set(KZModClonerNode::Move, 3, Vector3(10, 0, 0));
        c.link();
        QVERIFY(c.cloner->ownBoneWeights()->isDeleted());
        KZBoneContainer *skeleton = c.doc.insert(c.doc.project(), new KZBoneContainer);
        KZBone *bone = addBone(skeleton, QStringLiteral("b"), Vector3());
        KZTagBoneWeight *tag = addWeights(c.mesh);
        tag->addWeight({2, 0.5f, bone});
        c.rebuild();
        const auto weights = weightsOf(c.cloner->ownBoneWeights());
        QVERIFY(!c.cloner->ownBoneWeights()->isDeleted());
        QCOMPARE(weights.size(), 3);
        for (int copy = 0; copy < 3; ++copy)
            QCOMPARE(weights.value(qMakePair(copy * 4 + 2, static_cast<const KZBone *>(bone))), 0.5f);
    }

    // A count no page offers (a file, a script) that would overflow the numbering leaves the
    // result empty instead of allocating or wrapping around.
    void absurdCountLeavesResultEmpty()
    {
        Cloner c;
        makeCube(c.mesh);
        c.set(KZModClonerNode::Move, 100000000, Vector3(1, 0, 0));
        c.link();
        QCOMPARE(c.result()->vertexCount(), 0);
        QCOMPARE(c.result()->faceCount(), 0);
        c.set(KZModClonerNode::Move, 2, Vector3(1, 0, 0));
        c.rebuild();
        QCOMPARE(c.result()->vertexCount(), 16);
    }

    // "Edit ClonerNode" swaps the values the caller wrote; a count below 1 is refused; a clone
    // keeps every parameter.
    void editCommand()
    {
        Cloner c;
        makeQuad(c.mesh);
        c.link();
        QCOMPARE(c.result()->vertexCount(), 16);
        const KZModClonerParam previous = c.cloner->param();
        KZModClonerParam bad = previous;
        bad.count = 0;
        QVERIFY(!c.cloner->applyParam(bad));
        QCOMPARE(c.cloner->count(), 4);
        KZModClonerParam next = previous;
        next.count = 2;
        next.mode = KZModClonerNode::Spiral;
        next.rotate = Vector3(0, 0, 45);
        QVERIFY(c.cloner->applyParam(next));
        c.doc.solution()->pushCommand(new editModClonerCommand(c.cloner, previous));
        QCOMPARE(c.doc.stack()->text(c.doc.stack()->count() - 1), QStringLiteral("Edit ClonerNode"));
        settle(c.mesh);
        QCOMPARE(c.result()->vertexCount(), 8);
        c.doc.stack()->undo();
        settle(c.mesh);
        QCOMPARE(c.result()->vertexCount(), 16);
        QCOMPARE(c.cloner->mode(), 0);
        c.doc.stack()->redo();
        auto copy = c.cloner->clone();
        auto *clone = qobject_cast<KZModClonerNode *>(copy.get());
        QVERIFY(clone);
        QCOMPARE(clone->count(), 2);
        QCOMPARE(clone->param().rotate.z, 45.0f);
        QCOMPARE(clone->mode(), int(KZModClonerNode::Spiral));
    }
};

KZ_TEST(tst_KZModClonerNode)
#include "tst_kzmodclonernode.moc"
