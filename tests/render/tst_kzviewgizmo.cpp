#include "kztest.h"

#include "app/kzutility.h"
#include "render/kzviewgizmo.h"
#include "scene/kzcameranode.h"

#include <memory>

// The gizmo without a GL context: build computes the geometry, the hit test works on it.
class tst_KZViewGizmo : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        overrideLogicalDpi(96.0);
        m_camera = std::make_unique<KZCameraNode>(KZCameraNode::Perspective);
        m_camera->setViewportSize(800, 600);
        m_gizmo = std::make_unique<KZViewGizmo>();
    }
    void cleanup()
    {
        m_gizmo.reset();
        m_camera.reset();
        overrideLogicalDpi(0.0);
    }

    void centreSitsNearTheTopRightCorner()
    {
        m_gizmo->build(m_camera.get());
        QCOMPARE(m_gizmo->size(), 28.0f);
        QCOMPARE(m_gizmo->centre(), zvm::Vector3(756.0f, 64.0f, 0.0f));
        // The cube of half size 0.5 * 28 pixels stays around the centre.
        const QRectF bounds = m_gizmo->bounds();
        QVERIFY(bounds.contains(QPointF(2.0 * 756 / 800 - 1, 1 - 2.0 * 64 / 600)));
        QVERIFY(bounds.width() < 2.0 * 2 * 1.2 * 28 / 800 + 1e-6);
    }

    void tableIsConsistent()
    {
        const quint32 *indices = KZViewGizmo::indexTable();
        for (int n = 0; n < KZViewGizmo::IndexCount; ++n)
            QVERIFY(indices[n] < quint32(KZViewGizmo::VertexCount));
        // Each face's two triangles use the four corners of that face only.
        const int faceAxis[12] = {2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 1, 1};
        for (int t = 0; t < 12; ++t) {
            const float coordinate = KZViewGizmo::modelPosition(int(indices[3 * t]))[faceAxis[t]];
            QVERIFY(qAbs(qAbs(coordinate) - 0.5f) < 1e-6f);
            for (int c = 1; c < 3; ++c)
                QCOMPARE(KZViewGizmo::modelPosition(int(indices[3 * t + c]))[faceAxis[t]], coordinate);
        }
        // The ring's inner copies: 108 and 109 hold I(1) and I(0).
        QCOMPARE(KZViewGizmo::modelPosition(108), KZViewGizmo::modelPosition(89));
        QCOMPARE(KZViewGizmo::modelPosition(109), KZViewGizmo::modelPosition(88));
        QCOMPARE(KZViewGizmo::modelPosition(48), KZViewGizmo::modelPosition(68));
    }

    void partCodes_data()
    {
        QTest::addColumn<int>("triangle");
        QTest::addColumn<int>("part");
        QTest::newRow("-Z") << 2 << 1;
        QTest::newRow("+Z") << 1 << 2;
        QTest::newRow("+X") << 6 << 3;
        QTest::newRow("-X") << 5 << 4;
        QTest::newRow("-Y") << 10 << 5;
        QTest::newRow("+Y") << 9 << 6;
        QTest::newRow("strip 22") << 22 << 7;
        QTest::newRow("strip 29") << 29 << 14;
        QTest::newRow("corner 12") << 12 << 128;
        QTest::newRow("corner 43") << 43 << 128;
        QTest::newRow("ring first") << 44 << 512;
        QTest::newRow("ring last") << 123 << 512;
    }
    void partCodes()
    {
        QFETCH(int, triangle);
        QFETCH(int, part);
        QCOMPARE(KZViewGizmo::partOfTriangle(triangle), part);
    }

    // Looking straight along -Z (rotation 0) the -Z face covers the centre.
    void hitTestFindsTheFaceUnderThePointer()
    {
        m_camera->setRotation(zvm::Vector3(0, 0, 0));
        m_gizmo->build(m_camera.get());
        QCOMPARE(m_gizmo->hitTest(m_camera.get(), 756, 64), 1);
        QVERIFY(m_gizmo->isHovered());
        // Far away: no part, hover off.
        QCOMPARE(m_gizmo->hitTest(m_camera.get(), 100, 300), 0);
        QVERIFY(!m_gizmo->isHovered());
    }

    void hoverHighlightsThePartAndMovingOffDimsIt()
    {
        // Looking down from above (pitch 90) shows a Y face in the middle.
        m_camera->setRotation(zvm::Vector3(90, 0, 0));
        m_gizmo->build(m_camera.get());
        const int part = m_gizmo->hitTest(m_camera.get(), 756, 64);
        QVERIFY(part == 5 || part == 6);
        const QVector<float> &data = m_gizmo->vertexData();
        const quint32 *indices = KZViewGizmo::indexTable();
        const int firstTriangle = part == 6 ? 8 : 10;
        for (int n = firstTriangle * 3; n < firstTriangle * 3 + 6; ++n)
            QCOMPARE(data[int(indices[n]) * 7 + 6], 1.0f);
        QCOMPARE(data[30 * 7 + 6], 0.5f);  // a chamfer vertex: hovered alpha
        const int builds = m_gizmo->buildCount();
        QCOMPARE(m_gizmo->hitTest(m_camera.get(), 756, 64), part);
        QCOMPARE(m_gizmo->buildCount(), builds);  // unchanged part: no rebuild
        m_gizmo->hitTest(m_camera.get(), 10, 500);
        for (int v = 0; v < KZViewGizmo::VertexCount; ++v)
            QCOMPARE(m_gizmo->vertexData()[v * 7 + 6], 0.3f);
    }

    void ringHoverLightsTheWholeRing()
    {
        m_camera->setRotation(zvm::Vector3(0, 0, 0));
        m_gizmo->build(m_camera.get());
        // The ring lies in the plane y = 0.5..0.8 (model); seen from the side it is a band beside
        // the cube: find a pixel on it.
        int found = 0;
        for (int y = 20; y < 110 && !found; ++y)
            for (int x = 700; x < 800 && !found; ++x)
                if (m_gizmo->hitTest(m_camera.get(), float(x), float(y)) == KZViewGizmo::RingPart)
                    found = 1;
        QVERIFY(found);
        for (int v = 48; v < KZViewGizmo::VertexCount; ++v)
            QCOMPARE(m_gizmo->vertexData()[v * 7 + 6], 1.0f);
    }

    void pointBetweenRingAndCubeKeepsTheLastPart()
    {
        m_camera->setRotation(zvm::Vector3(-20, 30, 0));
        m_gizmo->build(m_camera.get());
        const QRectF bounds = m_gizmo->bounds();
        // A bounds corner lies on no triangle.
        const float x = float((bounds.left() + 1e-4 + 1) * 800 / 2);
        const float y = float((1 - (bounds.top() + 1e-4)) * 600 / 2);
        QCOMPARE(m_gizmo->hitTest(m_camera.get(), 756, 64) > 0, true);
        const int last = m_gizmo->hoverPart();
        QCOMPARE(m_gizmo->hitTest(m_camera.get(), x, y), last);
    }

    void zeroViewportIsNotUsable()
    {
        KZCameraNode camera(KZCameraNode::Perspective);
        camera.setViewportSize(0, 0);
        m_gizmo->build(&camera);
        QCOMPARE(m_gizmo->hitTest(&camera, 10, 10), 0);
    }

private:
    std::unique_ptr<KZCameraNode> m_camera;
    std::unique_ptr<KZViewGizmo> m_gizmo;
};

KZ_TEST(tst_KZViewGizmo)
#include "tst_kzviewgizmo.moc"
