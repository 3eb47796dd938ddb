#include "kztest.h"
#include "kzmodfixtures.h"
#include "kznear.h"

#include "modifiers/kzmodpipenode.h"
#include "undo/kzmodparamcommands.h"

#include <cmath>

using namespace kzscene;
using namespace kzmod;
using zvm::Vector3;

namespace {

struct Pipe
{
    Document doc;
    KZMeshNode *mesh = nullptr;
    KZModPipeNode *pipe = new KZModPipeNode;
    KZMeshNode *result() const { return pipe->outputMesh(); }
    Pipe() { mesh = doc.addMesh(); }
    // A polyline through the points, closed back to the first with loop.
    void polyline(const QVector<Vector3> &points, bool loop = false, int shader = -1)
    {
        const int base = mesh->vertexCount();
        for (const Vector3 &p : points)
            mesh->appendVertex(p);
        const int n = points.size();
        for (int i = 0; i + 1 < n + (loop ? 1 : 0); ++i) {
            const int f = addFace(mesh, {base + i, base + (i + 1) % n});
            mesh->setFaceShaderIndex(f, shader);
        }
    }
    void set(int mode, float blend = 0.5f, bool cap = false, int sectors = 4, float offset = 0.0f)
    {
        KZModPipeParam p = pipe->param();
        p.mode = mode;
        p.blend = blend;
        p.cap = cap;
        p.sectors = sectors;
        p.offset = offset;
        QVERIFY(pipe->applyParam(p));
    }
    void link() { chain(doc, mesh, {pipe}); }
    void rebuild()
    {
        mesh->setDirty(KZMeshNode::DirtyAll);
        settle(mesh);
    }
    QVector<Vector3> ring(int chain, int joint) const
    {
        QVector<Vector3> list;
        for (const qint32 v : pipe->chains().at(chain)->joints.at(joint)->ring)
            list.append(result()->vertexPosition(v));
        return list;
    }
};

const QVector<Vector3> kBent{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};

} // namespace

class tst_KZModPipeNode : public QObject
{
    Q_OBJECT
private slots:
    // Counts of an open chain of n joints (rings, quads, caps), a loop without caps, and the
    // inputs that give nothing: no line polygon, or a vertex on three line polygons (which also
    // empties the unrelated chains).
    void topology_data()
    {
        QTest::addColumn<int>("joints");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<bool>("cap");
        QTest::newRow("open 2") << 2 << false << false;
        QTest::newRow("open 5") << 5 << false << false;
        QTest::newRow("open 2 capped") << 2 << false << true;
        QTest::newRow("open 5 capped") << 5 << false << true;
        QTest::newRow("loop 4 capped") << 4 << true << true;
    }
    void topology()
    {
        QFETCH(int, joints);
        QFETCH(bool, loop);
        QFETCH(bool, cap);
        Pipe p;
        QVector<Vector3> points;
        for (int i = 0; i < joints; ++i)
            points.append(Vector3(50.0f * std::cos(float(i)), 30.0f * float(i), 50.0f * std::sin(float(i))));
        p.polyline(points, loop);
        p.set(0, 0.5f, cap, 6);
        p.link();
        const int S = 6;
        const bool capped = cap && !loop;
        const int segments = loop ? joints : joints - 1;
        QCOMPARE(p.pipe->chains().size(), 1);
        QCOMPARE(p.pipe->chains().first()->closed, loop);
        QCOMPARE(p.result()->vertexCount(), joints * S + (capped ? 2 : 0));
        int quads = 0, triangles = 0;
        for (int f = 0; f < p.result()->faceCount(); ++f)
            (p.result()->faceAt(f)->cornerCount == 4 ? quads : triangles)++;
        QCOMPARE(quads, segments * S);
        QCOMPARE(triangles, capped ? 2 * S : 0);
    }
    void givesNothing()
    {
        {
            Pipe p;
            makeCube(p.mesh);
            p.link();
            QCOMPARE(p.result()->vertexCount(), 0);
            QCOMPARE(p.result()->faceCount(), 0);
        }
        {
            Pipe p;
            p.polyline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
            p.polyline({{500, 0, 0}, {500, 10, 0}});
            p.mesh->appendVertex(Vector3(10, 10, 0));
            addFace(p.mesh, {1, 5});  // vertex 1 now ends three line polygons
            p.link();
            QCOMPARE(p.result()->vertexCount(), 0);
            QCOMPARE(p.result()->faceCount(), 0);
        }
    }

    // Each segment's quads take the shader of its line polygon, whatever its corner order; a
    // line whose two corners are one vertex is left out.
    void segmentShaders()
    {
        Pipe p;
        p.polyline({{0, 0, 0}, {10, 0, 0}}, false, 2);
        p.mesh->appendVertex(Vector3(20, 5, 0));
        const int f = addFace(p.mesh, {2, 1});
        p.mesh->setFaceShaderIndex(f, 5);
        addFace(p.mesh, {2, 2});
        p.link();
        QCOMPARE(p.result()->faceCount(), 8);
        for (int q = 0; q < 4; ++q)
            QCOMPARE(p.result()->faceAt(q)->shaderIndex, 2);
        for (int q = 4; q < 8; ++q)
            QCOMPARE(p.result()->faceAt(q)->shaderIndex, 5);
    }

    // A two-joint chain along +x takes y as reference: ring point 0 along +z. A bent planar chain
    // takes its plane's normal: every ring's point 0 lies in the plane.
    void ringOrientation()
    {
        {
            Pipe p;
            p.polyline({{0, 0, 0}, {100, 0, 0}});
            p.link();
            const QVector<Vector3> r0 = p.ring(0, 0);
            QVERIFY(kztest::near(r0.at(0), Vector3(0, 0, 10), 1e-3f));
            for (const Vector3 &v : r0)
                QVERIFY(std::fabs(v.x) < 1e-3f);
            QVERIFY(kztest::near(p.ring(0, 1).at(0), Vector3(100, 0, 10), 1e-3f));
        }
        {
            Pipe p;
            p.polyline(kBent);
            p.set(1);
            p.link();
            for (int j = 0; j < 3; ++j)
                QVERIFY(std::fabs(p.ring(0, j).at(0).z) < 1e-3f);
        }
    }

    // On a square section, offset 90 moves every ring vertex onto the next one's place; offset 45
    // turns it half a step (the corners land on the axes' diagonals).
    void offsets()
    {
        Pipe p;
        p.polyline({{0, 0, 0}, {100, 0, 0}});
        p.link();
        const QVector<Vector3> plain = p.ring(0, 0);
        p.set(0, 0.5f, false, 4, 90.0f);
        p.rebuild();
        const QVector<Vector3> quarter = p.ring(0, 0);
        for (int k = 0; k < 4; ++k)
            QVERIFY(kztest::near(quarter.at(k), plain.at((k + 1) % 4), 1e-3f));
        p.set(0, 0.5f, false, 4, 45.0f);
        p.rebuild();
        const float d = 10.0f / std::sqrt(2.0f);
        for (const Vector3 &v : p.ring(0, 0))
            QVERIFY(kztest::near(std::fabs(v.y), d, 1e-3f) && kztest::near(std::fabs(v.z), d, 1e-3f));
    }

    // Joint modes at a bend: blend 0 in mode 2 equals mode 1, blend 1 equals mode 0; mode 0 moves
    // the bend's ring; a straight or folded joint is never mitred; mode 3 collapses the first ring
    // onto its joint and keeps the full radius at the last.
    void jointModes()
    {
        {  // one live document at a time: the straight and folded cases below make their own
            Pipe p;
            p.polyline(kBent);
            p.link();
            const auto bend = [&](int mode, float blend) {
                p.set(mode, blend);
                p.rebuild();
                return p.ring(0, 1);
            };
            const QVector<Vector3> mitre = bend(0, 0.5f);
            const QVector<Vector3> plain = bend(1, 0.5f);
            QVERIFY(!kztest::near(mitre, plain, 1e-3f));
            QVERIFY(kztest::near(bend(2, 0.0f), plain, 1e-3f));
            QVERIFY(kztest::near(bend(2, 1.0f), mitre, 1e-3f));
            // The mitre of a right-angle bend lies in the bisecting plane x - 100 = -(y) ... at 45 deg.
            for (const Vector3 &v : mitre)
                QVERIFY(kztest::near((v.x - 100.0f) + v.y, 0.0f, 1e-2f));

            bend(3, 0.5f);
            for (const Vector3 &v : p.ring(0, 0))
                QVERIFY(kztest::near(v, kBent.at(0), 1e-3f));
            for (const Vector3 &v : p.ring(0, 2))
                QVERIFY(kztest::near((v - kBent.at(2)).length(), 10.0f, 1e-3f));
        }
        for (const QVector<Vector3> &line : {QVector<Vector3>{{0, 0, 0}, {50, 0, 0}, {100, 0, 0}},
                                             QVector<Vector3>{{0, 0, 0}, {50, 0, 0}, {0, 0.0f, 0}}}) {
            Pipe q;
            q.polyline(line);
            q.link();
            const QVector<Vector3> mitred = q.ring(0, 1);
            for (const Vector3 &v : mitred)
                QVERIFY(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            q.set(1);
            q.rebuild();
            QVERIFY(kztest::near(mitred, q.ring(0, 1), 1e-3f));
        }
    }

    // u runs from 0 at the first ring to 1 at the last, in proportion to length; moving an input
    // vertex re-places the rings and UVs without a rebuild.
    void uvsAndMoves()
    {
        Pipe p;
        p.polyline({{0, 0, 0}, {30, 0, 0}, {100, 0, 0}});
        p.link();
        const KZPipeJoint *first = p.pipe->chains().first()->joints.at(0);
        const KZPipeJoint *second = p.pipe->chains().first()->joints.at(1);
        QVERIFY(kztest::near(p.result()->faceAt(first->faces.at(0))->uvs[0].x, 0.0f, 1e-6f));
        QVERIFY(kztest::near(p.result()->faceAt(first->faces.at(0))->uvs[2].x, 0.3f, 1e-5f));
        QVERIFY(kztest::near(p.result()->faceAt(second->faces.at(0))->uvs[2].x, 1.0f, 1e-5f));
        QVERIFY(kztest::near(p.result()->faceAt(first->faces.at(1))->uvs[1].y, 0.5f, 1e-6f));

        p.mesh->vertexAt(1)->position = Vector3(70, 0, 0);
        p.mesh->setDirty(KZMeshNode::DirtyGeometry);
        QVERIFY(!refreshPositions(p.mesh));
        QCOMPARE(p.pipe->chains().first()->joints.at(1), second);
        QVERIFY(kztest::near(p.result()->faceAt(first->faces.at(0))->uvs[2].x, 0.7f, 1e-5f));
        QVERIFY(kztest::near(p.ring(0, 1).at(0), Vector3(70, 0, 10), 1e-3f));
    }

    // A chain of length 0 gives finite positions and UVs (u = 0), also tapered and capped.
    void zeroLengthChain()
    {
        Pipe p;
        p.polyline({{5, 5, 5}, {5, 5, 5}, {5, 5, 5}});
        p.set(3, 0.5f, true);
        p.link();
        QCOMPARE(p.result()->vertexCount(), 14);
        for (int v = 0; v < p.result()->vertexCount(); ++v) {
            const Vector3 x = p.result()->vertexPosition(v);
            QVERIFY(std::isfinite(x.x) && std::isfinite(x.y) && std::isfinite(x.z));
        }
        for (int f = 0; f < p.result()->faceCount(); ++f)
            for (int c = 0; c < 4; ++c)
                QVERIFY(std::isfinite(p.result()->faceAt(f)->uvs[c].x) && std::isfinite(p.result()->faceAt(f)->uvs[c].y));
    }

    // A sector count that would overflow the numbering leaves the result empty; an emptied result
    // is not written to by a later move.
    void absurdSectorsAndEmptiedResult()
    {
        Pipe p;
        p.polyline({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
        p.set(0, 0.5f, true, 200000000);
        p.link();
        QCOMPARE(p.result()->vertexCount(), 0);
        p.set(0, 0.5f, true, 4);
        p.rebuild();
        QCOMPARE(p.result()->vertexCount(), 14);
        p.pipe->invalidate();
        p.mesh->vertexAt(1)->position = Vector3(50, 0, 0);
        p.mesh->setDirty(KZMeshNode::DirtyGeometry);
        QVERIFY(!p.pipe->modify());
        QCOMPARE(p.result()->vertexCount(), 0);
    }

    // "Edit PipeNode": the caller has written the new values; undo and redo swap them and the
    // result follows. Fewer than 3 sectors are refused; a clone keeps every parameter.
    void editCommand()
    {
        Pipe p;
        p.polyline({{0, 0, 0}, {100, 0, 0}});
        p.link();
        const KZModPipeParam previous = p.pipe->param();
        KZModPipeParam bad = previous;
        bad.sectors = 2;
        QVERIFY(!p.pipe->applyParam(bad));
        QCOMPARE(p.pipe->param().sectors, 4);
        KZModPipeParam next = previous;
        next.sectors = 8;
        next.blend = 0.25f;
        next.extra = 7;
        QVERIFY(p.pipe->applyParam(next));
        p.doc.solution()->pushCommand(new editModPipeCommand(p.pipe, previous));
        QCOMPARE(p.doc.stack()->text(p.doc.stack()->count() - 1), QStringLiteral("Edit PipeNode"));
        settle(p.mesh);
        QCOMPARE(p.result()->vertexCount(), 16);
        p.doc.stack()->undo();
        settle(p.mesh);
        QCOMPARE(p.result()->vertexCount(), 8);
        p.doc.stack()->redo();
        settle(p.mesh);
        QCOMPARE(p.result()->vertexCount(), 16);
        auto copy = p.pipe->clone();
        auto *clone = qobject_cast<KZModPipeNode *>(copy.get());
        QVERIFY(clone);
        QCOMPARE(clone->param().sectors, 8);
        QCOMPARE(clone->param().blend, 0.25f);
    }
};

KZ_TEST(tst_KZModPipeNode)
#include "tst_kzmodpipenode.moc"
