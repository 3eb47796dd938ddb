/*
 * Checks the overlay shapes that the tools draw (circle, lasso, square and symmetry marker) by
 * reading the vertices and faces of their meshes, without a window. Each test builds its gizmos
 * directly and feeds them points, rectangles or a transform. The settings object made in init()
 * has to exist first: the gizmos are not handed it, yet the lasso takes its click margin from it.
 */
#include "kztest.h"

#include "mesh/kzmeshnode.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"
#include "tools/kztoolmesh.h"

#include <QPoint>
#include <QRectF>

#include <memory>

using zvm::Vector3;

class tst_KZToolMesh : public QObject
{
    Q_OBJECT

    std::unique_ptr<KZSettings> m_settings;

private slots:
    // Fresh settings for each test, so a margin changed in one does not carry over into the next.
    void init() { m_settings = std::make_unique<KZSettings>(); }
    void cleanup() { m_settings.reset(); }

    void gizmosStartHiddenAsLineOverlays()
    {
        KZToolCircle circle;
        KZToolLasso lasso;
        KZToolSquare square;
        KZToolSymmetryGrid grid;
        const QColor frame = m_settings->displayColor(30);
        // The loop goes through the base class pointer, since these start values are common to the
        // four gizmos.
        for (KZToolMesh *gizmo : QList<KZToolMesh *>{&circle, &lasso, &square, &grid}) {
            QVERIFY(!gizmo->mesh()->isVisible());
            QCOMPARE(gizmo->mesh()->overlayDrawMask(), 0x2);
            QCOMPARE(gizmo->mesh()->dirty(), quint32(KZMeshNode::DirtyAll));
        }
        // As many faces as vertices: 32 segments close the ring.
        QCOMPARE(circle.mesh()->vertexCount(), 32);
        QCOMPARE(circle.mesh()->faceCount(), 32);
        QCOMPARE(square.mesh()->faceCount(), 4);
        QCOMPARE(grid.mesh()->vertexCount(), 12);
        QCOMPARE(grid.mesh()->faceCount(), 8);
        QCOMPARE(lasso.mesh()->vertexCount(), 0);
        QCOMPARE(circle.mesh()->overrideColor(KZToolMesh::EdgeColorOverride).x, float(frame.redF()));
        QVERIFY(grid.mesh()->overrideColor(KZToolMesh::EdgeColorOverride)
                == zvm::Vector4(0.5f, 1.0f, 1.0f, 0.8f));
    }

    void lassoKeepsPointsAtTheClickMargin_data()
    {
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<int>("accepted");
        QTest::newRow("first point") << QList<QPoint>{{5, 5}} << 1;
        QTest::newRow("11 right is dropped") << QList<QPoint>{{0, 0}, {11, 0}} << 1;
        // 11 straight to the right is too near, yet (6, 6), whose straight-line distance is about
        // 8.5, is kept. The lasso adds up the two axis distances: 6 + 6 = 12.
        QTest::newRow("6 right 6 down is kept") << QList<QPoint>{{0, 0}, {6, 6}} << 2;
        // Distances count from the last accepted point, not from the last offered one.
        QTest::newRow("from the last accepted") << QList<QPoint>{{0, 0}, {8, 0}, {12, 0}, {20, 0}} << 2;
    }
    void lassoKeepsPointsAtTheClickMargin()
    {
        QFETCH(QList<QPoint>, points);
        QFETCH(int, accepted);
        KZToolLasso lasso;
        for (const QPoint &p : points)
            lasso.addPoint(p);
        // In the last row 8 is too near to 0, 12 is accepted, and 20 is then just 8 away from 12,
        // which leaves two points.
        QCOMPARE(lasso.polygon().size(), accepted);
        // One extra vertex for the first point, one line per accepted point.
        QCOMPARE(lasso.mesh()->vertexCount(), accepted + 1);
        QCOMPARE(lasso.mesh()->faceCount(), accepted);
        // The mesh has accepted + 1 vertices, so this index is the last one, the end of the newest
        // line.
        QCOMPARE(lasso.mesh()->vertexPosition(accepted), Vector3(float(lasso.polygon().last().x()),
                                                                   float(lasso.polygon().last().y()), 0.0f));
        lasso.clear();
        QVERIFY(lasso.polygon().isEmpty());
        QCOMPARE(lasso.mesh()->vertexCount(), 0);
        // clear() also forgets the last accepted point. In the row that ends at (0, 0), the point
        // (1, 1) would otherwise be dropped as too near.
        lasso.addPoint(QPoint(1, 1));
        QCOMPARE(lasso.polygon().size(), 1);
    }

    // With the margin at 4, a point exactly 4 away is kept, so the limit itself counts as far
    // enough. Under the default margin even 8 is dropped.
    void lassoFollowsTheMarginSetting()
    {
        m_settings->vertexClickMargin = 4.0f;
        KZToolLasso lasso;
        lasso.addPoint(QPoint(0, 0));
        lasso.addPoint(QPoint(4, 0));
        QCOMPARE(lasso.polygon().size(), 2);
    }

    void circleAndSquareFollowTheCursor()
    {
        KZToolCircle circle;
        circle.setRadius(10.0f);
        circle.setCenter(100.0f, 50.0f);
        // Vertex 0 has the centre's x and lies one radius towards smaller y: 50 - 10 = 40. Vertex
        // 8 is a quarter of the 32 further on, at x = 100 + 10.
        QCOMPARE(circle.mesh()->vertexPosition(0), Vector3(100.0f, 40.0f, 0.0f));
        QVERIFY(qAbs(circle.mesh()->vertexPosition(8).x - 110.0f) < 1e-4f);

        KZToolSquare square;
        square.setRect(QRectF(10.0, 20.0, 30.0, 40.0));
        // The corners run round the rectangle from its origin: x goes from 10 to 10 + 30 = 40, y
        // from 20 to 20 + 40 = 60.
        QCOMPARE(square.mesh()->vertexPosition(0), Vector3(10.0f, 20.0f, 0.99f));
        QCOMPARE(square.mesh()->vertexPosition(1), Vector3(40.0f, 20.0f, 0.99f));
        QCOMPARE(square.mesh()->vertexPosition(2), Vector3(40.0f, 60.0f, 0.99f));
        QCOMPARE(square.mesh()->vertexPosition(3), Vector3(10.0f, 60.0f, 0.99f));
    }

    void symmetryMarkerFollowsTheNodeFrame()
    {
        KZCameraNode camera(KZCameraNode::Perspective);
        camera.setViewportSize(800, 600);
        camera.updateMatrices();
        KZToolSymmetryGrid grid;
        // A quarter turn about Z, at (1, 2, 3); the scale is not used.
        const float srt[10] = {5, 5, 5, 0.70710678f, 0.0f, 0.0f, 0.70710678f, 1, 2, 3};
        grid.setTransform(srt);
        const QPoint centre(400, 300);
        grid.fitToCamera(&camera, centre, 600);
        const Vector3 t(1.0f, 2.0f, 3.0f);
        // World length of a step of 240 pixels right and 240 down from the view centre, measured
        // on the plane through the marker. The marker's size follows from it, so it depends on the
        // camera's distance.
        const float d = (camera.screenToPlane(640, 540, t) - camera.screenToPlane(400, 300, t)).length();
        const float s = d * 0.025f;
        // Corner 0 (0, 1, -1) turns to (-1, 0, -1) at 25 s.
        const Vector3 expected = Vector3(-1.0f, 0.0f, -1.0f) * (25.0f * s) + t;
        const Vector3 actual = grid.mesh()->vertexPosition(0);
        // The tolerance grows with the size of the expected vector, because float error does too.
        QVERIFY2((actual - expected).length() < 1e-3f * (1.0f + expected.length()),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(actual.x).arg(actual.y).arg(actual.z)));
    }
};

KZ_TEST(tst_KZToolMesh)
#include "tst_kztoolmesh.moc"
