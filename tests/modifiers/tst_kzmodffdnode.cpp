#include "kztest.h"
#include "kzmodfixtures.h"
#include "kznear.h"

#include "mesh/kzmeshtopology.h"
#include "modifiers/kzmodffdnode.h"
#include "scene/kzvariantnode.h"
#include "undo/kzmodparamcommands.h"

#include <cmath>

using namespace kzscene;
using namespace kzmod;
using zvm::Vector3;

namespace {

// A mesh of loose points (one line face keeps the chain busy) under an FFD of the default 50-cube.
struct Ffd
{
    Document doc;
    KZMeshNode *mesh = nullptr;
    KZModFFDNode *ffd = new KZModFFDNode;
    KZMeshNode *result() const { return ffd->outputMesh(); }
    KZMeshNode *lattice() const { return ffd->latticeMesh(); }
    explicit Ffd(const QVector<Vector3> &points)
    {
        mesh = doc.addMesh();
        for (const Vector3 &p : points)
            mesh->appendVertex(p);
        for (int v = 0; v + 1 < points.size(); v += 2)
            addFace(mesh, {v, v + 1});
    }
    void link() { chain(doc, mesh, {ffd}); }
    // Moves control point (i, j, k) by d as a drag would, and lets the chain follow.
    void moveControl(int i, int j, int k, const Vector3 &d)
    {
        const int n = KZModFFDNode::controlIndex(i, j, k, ffd->divisions(1), ffd->divisions(2));
        lattice()->vertexAt(n)->position += d;
        lattice()->setDirty(KZMeshNode::DirtyGeometry);
        mesh->setDirty(KZMeshNode::DirtyGeometry);
        refreshPositions(mesh);
    }
    Vector3 image(int v) const { return result()->vertexPosition(ffd->vertexImage().at(v)); }
};

// Lattice coordinates of a point of the default 50-cube around the origin.
float st(float x)
{
    return (x + 25.0f) / 50.0f;
}

} // namespace

class tst_KZModFFDNode : public QObject
{
    Q_OBJECT
private slots:
    // The lattice of a new FFD: 27 control points on the grid of the 50-cube, 54 lines, the
    // topology locked; the input is left where it was.
    void newLatticeChangesNothing()
    {
        const QVector<Vector3> points{{0, 0, 0}, {10, -20, 5}, {25, 25, 25}, {-25, 3, 12}, {40, 0, 0}, {7, 7, -24}};
        Ffd f(points);
        f.link();
        QCOMPARE(f.lattice()->vertexCount(), 27);
        QCOMPARE(f.lattice()->faceCount(), 54);
        QVERIFY(f.lattice()->isTopologyLocked());
        QVERIFY(kztest::near(f.lattice()->vertexPosition(0), Vector3(-25, -25, -25), 0.0f));
        QVERIFY(kztest::near(f.lattice()->vertexPosition(26), Vector3(25, 25, 25), 0.0f));
        QCOMPARE(f.result()->vertexCount(), points.size());
        for (int v = 0; v < points.size(); ++v)
            QVERIFY2(kztest::near(f.image(v), points.at(v), 1e-4f), qPrintable(QString::number(v)));
    }

    // Moving only the far corner by V moves a vertex at lattice coordinates (s, t, u) by
    // s^2 t^2 u^2 V times the power; the opposite corner stays.
    void farCornerDisplacement_data()
    {
        QTest::addColumn<float>("power");
        QTest::newRow("1") << 1.0f;
        QTest::newRow("0.5 halves") << 0.5f;
        QTest::newRow("2 doubles") << 2.0f;
        QTest::newRow("-1 mirrors") << -1.0f;
    }
    void farCornerDisplacement()
    {
        QFETCH(float, power);
        const QVector<Vector3> points{{10, 5, -5}, {-25, -25, -25}, {20, 20, 20}, {0, 0, 0}};
        Ffd f(points);
        KZModFFDParam param = f.ffd->param();
        param.power = power;
        QVERIFY(f.ffd->setParam(param));
        f.link();
        const Vector3 V(6, -4, 2);
        f.moveControl(2, 2, 2, V);
        for (int v = 0; v < points.size(); ++v) {
            const Vector3 p = points.at(v);
            const float w = std::pow(st(p.x), 2.0f) * std::pow(st(p.y), 2.0f) * std::pow(st(p.z), 2.0f);
            QVERIFY2(kztest::near(f.image(v), p + V * (w * power), 1e-3f), qPrintable(QString::number(v)));
        }
        QVERIFY(kztest::near(f.image(1), points.at(1), 0.0f));
    }

    // A vertex on a face of the placed box is deformed, one 0.001 outside is not; with the node
    // scaled by 2 the box is the scaled one.
    void boxBoundary_data()
    {
        QTest::addColumn<float>("scale");
        QTest::newRow("unscaled") << 1.0f;
        QTest::newRow("scaled by 2") << 2.0f;
    }
    void boxBoundary()
    {
        QFETCH(float, scale);
        const float h = 25.0f * scale;
        const QVector<Vector3> points{{h, h, h}, {h + 0.001f, h, h}, {h, h, h + 0.001f}, {0, 0, 0}};
        Ffd f(points);
        f.ffd->scale = Vector3(scale, scale, scale);
        f.ffd->buildLattice();
        f.link();
        const Vector3 V(0, 10, 0);
        f.moveControl(2, 2, 2, V);
        QVERIFY(kztest::near(f.image(0), points.at(0) + V, 1e-3f));
        QVERIFY(kztest::near(f.image(1), points.at(1), 0.0f));
        QVERIFY(kztest::near(f.image(2), points.at(2), 0.0f));
    }

    // "Edit FFDNode" with other divisions puts the control points back on the new grid; undo
    // brings the old divisions and the hand-moved point back; a clone carries moved points.
    void editResetsAndUndoRestores()
    {
        Ffd f({{20, 20, 20}, {0, 0, 0}});
        f.link();
        const Vector3 V(3, 3, 3);
        f.moveControl(2, 2, 2, V);
        const Vector3 moved = f.image(0);
        QVERIFY(!kztest::near(moved, Vector3(20, 20, 20), 1e-3f));

        KZFFDParams param = f.ffd->param();
        param.divisionsX = 4;
        f.doc.solution()->pushCommand(new editModFFDCommand(f.ffd, param));
        QCOMPARE(f.doc.stack()->text(f.doc.stack()->count() - 1), QStringLiteral("Edit FFDNode"));
        settle(f.mesh);
        QCOMPARE(f.lattice()->vertexCount(), 36);
        QCOMPARE(f.ffd->divisions(0), 4);
        QVERIFY(kztest::near(f.image(0), Vector3(20, 20, 20), 1e-3f));

        f.doc.stack()->undo();
        settle(f.mesh);
        QCOMPARE(f.lattice()->vertexCount(), 27);
        QVERIFY(kztest::near(f.lattice()->vertexPosition(26), Vector3(25, 25, 25) + V, 0.0f));
        QVERIFY(kztest::near(f.image(0), moved, 1e-3f));

        auto copy = f.ffd->clone();
        auto *clone = qobject_cast<KZModFFDNode *>(copy.get());
        QVERIFY(clone);
        QVERIFY(clone->origin() == f.ffd);
        QCOMPARE(clone->latticeMesh()->vertexCount(), 27);
        QVERIFY(kztest::near(clone->latticeMesh()->vertexPosition(26), Vector3(25, 25, 25) + V, 0.0f));
    }

    // A new power through the port shows at once, without another edit.
    void powerPortRefreshesAtOnce()
    {
        Ffd f({{20, 20, 20}, {0, 0, 0}});
        f.link();
        const Vector3 V(0, 0, 8);
        f.moveControl(2, 2, 2, V);
        const float w = std::pow(st(20.0f), 6.0f);
        QVERIFY(kztest::near(f.image(0), Vector3(20, 20, 20) + V * w, 1e-3f));
        KZFloatNode driver(nullptr);
        QVERIFY(driver.addLink(f.ffd->powerNode()));
        driver.setData(2.0f);
        QVERIFY(f.mesh->dirty() & KZMeshNode::DirtyGeometry);
        refreshPositions(f.mesh);
        QVERIFY(kztest::near(f.image(0), Vector3(20, 20, 20) + V * (2.0f * w), 1e-3f));
    }

    // Parameters: divisions are clamped to 2..9, sizes that are not finite and positive refused.
    void paramLimits()
    {
        KZModFFDNode ffd;
        KZFFDParams param = ffd.param();
        param.divisionsX = 0;
        param.divisionsY = 1;
        param.divisionsZ = 12;
        QVERIFY(ffd.setParam(param));
        QCOMPARE(ffd.divisions(0), 2);
        QCOMPARE(ffd.divisions(1), 2);
        QCOMPARE(ffd.divisions(2), 9);
        QCOMPARE(ffd.latticeMesh()->vertexCount(), 36);
        for (const float bad : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
            KZFFDParams refused = ffd.param();
            refused.sizeY = bad;
            QVERIFY(!ffd.setParam(refused));
            QCOMPARE(ffd.param().sizeY, 50.0f);
        }
    }

    // The lattice cannot lose vertices through the delete command; a lattice damaged behind the
    // tools' back (a script) passes positions through instead of reading a freed control point.
    void damagedLatticePassesThrough()
    {
        Ffd f({{20, 20, 20}, {0, 0, 0}});
        f.link();
        f.moveControl(2, 2, 2, Vector3(5, 5, 5));
        f.lattice()->setVertexFlags(3, KZVertex::Selected);
        f.lattice()->setSelected(true);
        deleteSelection(DeleteVertices | DeleteFaces);
        f.lattice()->deleteVertex(3);
        f.lattice()->deleteFace(0);
        QVERIFY(f.lattice()->vertexAt(3));
        QVERIFY(f.lattice()->faceAt(0));
        QVERIFY(f.ffd->latticeIntact());

        for (int n = 0; n < f.lattice()->faceCount(); ++n) {
            const KZFace *line = f.lattice()->faceAt(n);
            if (line && (line->vertexIndices[0] == 26 || line->vertexIndices[1] == 26))
                f.lattice()->removeFace(n);
        }
        f.lattice()->freeVertexSlot(26);
        QVERIFY(!f.ffd->latticeIntact());
        f.mesh->setDirty(KZMeshNode::DirtyGeometry);
        refreshPositions(f.mesh);
        QVERIFY(kztest::near(f.image(0), Vector3(20, 20, 20), 0.0f));
    }
};

KZ_TEST(tst_KZModFFDNode)
#include "tst_kzmodffdnode.moc"
