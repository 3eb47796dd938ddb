/*
 * Tests the transform handle on its own, with a settings object and a camera but no window or
 * view. A test sets the handle's flags, position or rotation, fits it to the camera and then reads
 * the vertices of its part meshes or hit-tests it at a pixel. Hit tests need the parts projected
 * first, which drawLikeTheViews() does in place of a real redraw. All expected sizes are multiples
 * of one scale that comes from the camera and the handle ratio, so they hold at whatever distance
 * the camera stands.
 */
#include "kztest.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"
#include "tools/kztoolhandle.h"

#include <QPoint>

#include <cfloat>
#include <memory>

using zvm::Vector3;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
const QPoint kCentre(kWidth / 2, kHeight / 2);

// The plain mean of the vertices, which is the middle of a symmetrical part. The mesh must not be
// empty, as the sum is divided by the vertex count.
Vector3 centroid(const KZMeshNode *mesh)
{
    Vector3 sum;
    for (int i = 0; i < mesh->vertexCount(); ++i)
        sum += mesh->vertexPosition(i);
    return sum * (1.0f / float(mesh->vertexCount()));
}

// Half the extent of the mesh along x: the part's size for a box or a sphere.
float halfExtentX(const KZMeshNode *mesh)
{
    // The limits start the wrong way round, so the first vertex sets both.
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    for (int i = 0; i < mesh->vertexCount(); ++i) {
        lo = std::min(lo, mesh->vertexPosition(i).x);
        hi = std::max(hi, mesh->vertexPosition(i).x);
    }
    return (hi - lo) * 0.5f;
}

// What the tool passes do before a handle can be hit-tested: bring every part up to date and
// project it into the view; the line pass marks the lines of a line overlay as shown.
void drawLikeTheViews(KZToolHandle &handle, const KZCameraNode &camera)
{
    for (KZMeshNode *mesh : handle.parts()) {
        // The update comes before the projection, so that the screen positions belong to the
        // vertices of the latest fit.
        mesh->update(mesh->dirty());
        mesh->projectVertices(&camera);
        if (mesh->overlayDrawMask() & 0x2) {
            for (KZEdge *edge : mesh->edges())
                edge->front = 1;
        }
    }
}

} // namespace

class tst_KZToolHandle : public QObject
{
    Q_OBJECT

    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<KZCameraNode> m_camera;

    // Replaces the current camera. The viewport size is set before the matrices are computed, and
    // a handle fitted to the earlier camera has to be fitted again.
    void makeCamera(int kind)
    {
        m_camera = std::make_unique<KZCameraNode>(kind);
        m_camera->setViewportSize(kWidth, kHeight);
        m_camera->updateMatrices();
    }

private slots:
    void init()
    {
        // The settings are made before any handle. Handles are not passed them, yet they follow
        // handleRatio and the Z signal, so the object must already exist. cleanup() drops it last.
        m_settings = std::make_unique<KZSettings>();
        makeCamera(KZCameraNode::Perspective);
    }
    void cleanup()
    {
        m_camera.reset();
        m_settings.reset();
    }

    // Sizes and distances are in units of the scale s computed in the test. The flags add up from
    // 1 for move, 2 for rotate, 4 for scale, 8 for the circle and 0x10 for enabled, so 23 is 16 +
    // 4 + 2 + 1.
    void refitSizesFollowTheShownParts_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<float>("boxSize");
        QTest::addColumn<float>("boxDistance");
        QTest::addColumn<float>("sphereSize");
        QTest::addColumn<float>("sphereDistance");
        QTest::newRow("universal") << quint32(23) << 0.6f << 7.5f << 0.8f << 10.0f;
        QTest::newRow("move") << quint32(17) << 0.6f << 7.5f << 0.8f << 10.0f;
        // Boxes shown alone grow by a fifth, from 0.6 to 0.72, and move out to 12. Spheres shown
        // alone do the same, from 0.8 to 0.96.
        QTest::newRow("scale only") << quint32(20) << 0.72f << 12.0f << 0.8f << 10.0f;
        QTest::newRow("rotate only") << quint32(26) << 0.6f << 7.5f << 0.96f << 12.0f;
        QTest::newRow("move and scale") << quint32(0x15) << 0.6f << 10.0f << 0.8f << 10.0f;
        // Without the move arrows both kinds sit farther out than in the universal handle, but
        // they keep their normal sizes because neither is alone.
        QTest::newRow("rotate and scale") << quint32(0x16) << 0.6f << 10.0f << 0.8f << 12.0f;
    }
    void refitSizesFollowTheShownParts()
    {
        QFETCH(quint32, flags);
        QFETCH(float, boxSize);
        QFETCH(float, boxDistance);
        QFETCH(float, sphereSize);
        QFETCH(float, sphereDistance);
        m_settings->handleRatio = 2.0f;
        KZToolHandle handle;
        handle.setFlags(flags);
        const Vector3 p(3.0f, -2.0f, 5.0f);
        handle.setPosition(nullptr, p);
        // Fitting comes after the flags and the position, since the part geometry is worked out
        // here from both.
        handle.fitToCamera(m_camera.get(), kCentre);

        const Vector3 a = m_camera->screenToPlane(kCentre.x(), kCentre.y(), p);
        // A second point 200 pixels right and 200 down, on the same plane through the handle. The
        // world distance between the two points is the handle's scale.
        const Vector3 b = m_camera->screenToPlane(kCentre.x() + 200, kCentre.y() + 200, p);
        const float d = (b - a).length();
        QVERIFY(d > 0.0f);
        QCOMPARE(handle.handleScale(), d);
        // With d = 40 and the ratio 2, s is 2. The universal row then puts the box centre 15 units
        // from p, with a half extent of 1.2.
        const float s = d * 0.025f * 2.0f;
        const float tolerance = s * 1e-3f;

        const KZMeshNode *boxX = handle.part(KZToolHandle::BoxXMesh);
        const KZMeshNode *sphereX = handle.part(KZToolHandle::SphereXMesh);
        QVERIFY(qAbs(centroid(boxX).x - p.x - boxDistance * s) < tolerance);
        QVERIFY(qAbs(halfExtentX(boxX) - boxSize * s) < tolerance);
        QVERIFY(qAbs(centroid(sphereX).x - p.x - sphereDistance * s) < tolerance);
        QVERIFY(qAbs(halfExtentX(sphereX) - sphereSize * s) < tolerance);
        // The Z parts point along -Z unless reversed; the cones sit at the axis ends.
        const KZMeshNode *boxZ = handle.part(KZToolHandle::BoxZMesh);
        // The distance is added here because the box lies on the negative side: its offset from p
        // is -boxDistance * s, and the sum comes to zero.
        QVERIFY(qAbs(centroid(boxZ).z - p.z + boxDistance * s) < tolerance);
        const KZMeshNode *arrowY = handle.part(KZToolHandle::ArrowYMesh);
        QVERIFY(qAbs(arrowY->vertexPosition(10).y - p.y - 15.0f * s) < tolerance);
    }

    void zReversedPointsTheZPartsAlongPlusZ()
    {
        KZToolHandle handle;
        handle.fitToCamera(m_camera.get(), kCentre);
        const KZMeshNode *arrowZ = handle.part(KZToolHandle::ArrowZMesh);
        const KZMeshNode *axes = handle.part(KZToolHandle::AxisMesh);
        // The position was never set, so the handle is at the origin and the sign of z alone tells
        // the direction.
        QVERIFY(arrowZ->vertexPosition(10).z < 0.0f);
        QVERIFY(axes->vertexPosition(3).z < 0.0f);
        // The signal is sent by itself, which shows that the handle listens to it.
        emit m_settings->OPHandleZRevCHanged(true);
        QVERIFY(handle.isZReversed());
        // The signal changes only the direction the handle remembers; the vertices turn round at
        // the next fit. The mesh pointers taken earlier stay good, because the fit rewrites the
        // same parts.
        handle.fitToCamera(m_camera.get(), kCentre);
        QVERIFY(arrowZ->vertexPosition(10).z > 0.0f);
        QVERIFY(axes->vertexPosition(3).z > 0.0f);
    }

    void rotationCircleLiesInTheScreenPlane()
    {
        KZToolHandle handle;
        // The handle is turned, but the circle must still face the camera and not follow this
        // rotation.
        handle.setRotation(nullptr, zvm::Quaternion(0.9238795f, 0.3826834f, 0.0f, 0.0f));
        handle.setPosition(nullptr, Vector3(1.0f, 2.0f, 3.0f));
        handle.fitToCamera(m_camera.get(), kCentre);
        const KZMeshNode *circle = handle.part(KZToolHandle::CircleMesh);
        const Vector3 middle = m_camera->project(handle.position());
        float radius = -1.0f;
        for (int i = 0; i < circle->vertexCount(); ++i) {
            const Vector3 q = m_camera->project(circle->vertexPosition(i));
            const float r = std::hypot(q.x - middle.x, q.y - middle.y);
            // The first vertex gives the reference radius and the others must come within 2
            // percent of it: for 100 pixels, between 98 and 102.
            if (radius < 0.0f)
                radius = r;
            QVERIFY2(qAbs(r - radius) < radius * 0.02f, qPrintable(QString::number(i)));
        }
        // Also fails for a circle with no vertices, because the radius is then still -1.
        QVERIFY(radius > 10.0f);
    }

    void visibilityFollowsFlags_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QList<int>>("shown");
        using H = KZToolHandle;
        // The enabled flag alone shows nothing, not even the centre or the axes, which appear
        // together with at least one kind of part in the other rows.
        QTest::newRow("enabled only") << quint32(0x10) << QList<int>{};
        QTest::newRow("universal")
            << quint32(23)
            << QList<int>{H::CentreMesh, H::AxisMesh, H::ArrowXMesh, H::ArrowYMesh, H::ArrowZMesh,
                          H::BoxXMesh,   H::BoxYMesh, H::BoxZMesh,   H::SphereXMesh, H::SphereYMesh,
                          H::SphereZMesh};
        QTest::newRow("rotate with circle")
            << quint32(0x1A)
            << QList<int>{H::CentreMesh, H::AxisMesh, H::SphereXMesh, H::SphereYMesh, H::SphereZMesh,
                          H::CircleMesh};
    }
    void visibilityFollowsFlags()
    {
        QFETCH(quint32, flags);
        QFETCH(QList<int>, shown);
        KZToolHandle handle;
        handle.setFlags(flags);
        handle.setVisible(true);
        // True in the first row as well, where no part is shown: the handle's own visibility is
        // separate from that of its parts.
        QVERIFY(handle.isVisible());
        for (int i = 0; i < KZToolHandle::PartMeshCount; ++i)
            QCOMPARE(handle.parts().at(i)->isVisible(), shown.contains(i));
        handle.setVisible(false);
        for (KZMeshNode *mesh : handle.parts())
            QVERIFY(!mesh->isVisible());
    }

    // Each code in the table is a single bit except the centre's 7, which contains the arrow bits
    // 1 and 4. Code that tests for one axis by its bit will therefore also match the centre.
    void hitGivesThePartCode_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<quint32>("code");
        using H = KZToolHandle;
        QTest::newRow("centre") << int(H::CentreMesh) << quint32(7);
        QTest::newRow("x arrow") << int(H::ArrowXMesh) << quint32(1);
        QTest::newRow("z arrow") << int(H::ArrowZMesh) << quint32(4);
        QTest::newRow("y box") << int(H::BoxYMesh) << quint32(16);
        QTest::newRow("x sphere") << int(H::SphereXMesh) << quint32(64);
        QTest::newRow("z sphere") << int(H::SphereZMesh) << quint32(256);
    }
    void hitGivesThePartCode()
    {
        QFETCH(int, part);
        QFETCH(quint32, code);
        KZToolHandle handle;
        handle.setFlags(23);
        handle.setVisible(true);
        handle.fitToCamera(m_camera.get(), kCentre);
        // Without this the parts have no screen positions for the hit test to compare with.
        drawLikeTheViews(handle, *m_camera);

        KZMeshNode *target = handle.parts().at(part);
        const Vector3 at = m_camera->project(centroid(target));
        KZPickStruct pick;
        QVERIFY(handle.hitTest(at.x, at.y, pick));
        QCOMPARE(pick.handlePart, code);
        QVERIFY(pick.handleHit);
        // A hit on the handle leaves no depth in the record; handleHit and handlePart are what
        // report it.
        QCOMPARE(pick.nearest, FLT_MAX);
        const zvm::Vector4 tint = part == KZToolHandle::CentreMesh ? KZToolHandle::hotCentreColor()
                                                                   : KZToolHandle::hotColor();
        QVERIFY(target->faceAt(0)->colors[0] == tint);

        // Moving away clears the tint again.
        KZPickStruct away;
        // A miss changes the handle too: the hit test takes the tint off the part that was hot
        // before, so it has to run for every pointer position and not just over the handle.
        QVERIFY(!handle.hitTest(5.0f, 5.0f, away));
        QVERIFY(target->faceAt(0)->colors[0] == zvm::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    }

    void axisSeenEndOnGivesTheCentre()
    {
        // The top camera looks down Y: the Y arrow's cone covers the centre on screen.
        makeCamera(KZCameraNode::Top);
        KZToolHandle handle;
        handle.setFlags(23);
        handle.setVisible(true);
        handle.fitToCamera(m_camera.get(), kCentre);
        drawLikeTheViews(handle, *m_camera);
        const Vector3 at = m_camera->project(handle.position());
        KZPickStruct pick;
        QVERIFY(handle.hitTest(at.x, at.y, pick));
        // Both the centre and the Y arrow lie under this pixel, and the centre wins, so the result
        // is 7 and not a single axis.
        QCOMPARE(pick.handlePart, quint32(7));
    }

    void rotationCircleIsHitOnItsLine()
    {
        KZToolHandle handle;
        handle.setFlags(0x1C);  // scale boxes and the circle
        handle.setVisible(true);
        handle.fitToCamera(m_camera.get(), kCentre);
        drawLikeTheViews(handle, *m_camera);

        // The circle point farthest from every box on screen.
        KZMeshNode *circle = handle.part(KZToolHandle::CircleMesh);
        // Finds the circle vertex whose nearest box is farthest away, so that a box cannot take
        // the hit. Of vertices 12, 40 and 25 pixels from their nearest boxes, the second is
        // chosen.
        Vector3 best;
        float bestDistance = -1.0f;
        for (int i = 0; i < circle->vertexCount(); ++i) {
            const Vector3 q = circle->vertexAt(i)->screen;
            float nearest = FLT_MAX;
            for (int box = KZToolHandle::BoxXMesh; box <= KZToolHandle::BoxZMesh; ++box) {
                const Vector3 c = m_camera->project(centroid(handle.parts().at(box)));
                nearest = std::min(nearest, std::hypot(q.x - c.x, q.y - c.y));
            }
            if (nearest > bestDistance) {
                bestDistance = nearest;
                best = q;
            }
        }
        KZPickStruct pick;
        pick.radius = 4.0f;
        // Two pixels beside the vertex is inside the radius of 4, so a line can be hit without
        // being met exactly.
        QVERIFY(handle.hitTest(best.x + 2.0f, best.y, pick));
        QCOMPARE(pick.handlePart, quint32(512));
        // The circle is drawn as lines, so its highlight is an override of the edge colour and not
        // a face colour as on the solid parts.
        QVERIFY(circle->overrideColor(KZToolMesh::EdgeColorOverride) == KZToolHandle::hotCircleColor());

        // Outside the record's radius nothing is hit, and the circle's colour comes back.
        KZPickStruct far;
        far.radius = 4.0f;
        const Vector3 middle = m_camera->project(handle.position());
        // Moves the point outwards from the middle by a fifth of the circle's radius. For a radius
        // of 100 pixels that is 20, well over the 4 allowed.
        const float outX = best.x + (best.x - middle.x) * 0.2f;
        const float outY = best.y + (best.y - middle.y) * 0.2f;
        QVERIFY(!handle.hitTest(outX, outY, far));
        QVERIFY(circle->overrideColor(KZToolMesh::EdgeColorOverride) == KZToolHandle::circleColor());
    }

    void hiddenHandleLeavesTheRecordAlone()
    {
        // A new handle is hidden until setVisible(true) is called. It is fitted and projected
        // here, so hiding is the only thing that prevents a hit.
        KZToolHandle handle;
        handle.fitToCamera(m_camera.get(), kCentre);
        drawLikeTheViews(handle, *m_camera);
        KZPickStruct pick;
        pick.nearest = 5.0f;
        const Vector3 at = m_camera->project(handle.position());
        QVERIFY(!handle.hitTest(at.x, at.y, pick));
        // The caller's earlier result has to survive, since one record can be passed through
        // several hit tests.
        QCOMPARE(pick.nearest, 5.0f);
        QCOMPARE(pick.handlePart, quint32(0));
    }

    void setTransformResetsTheDragState()
    {
        KZToolHandle handle;
        // The offset, rotation and scale of a drag are all moved off their defaults first;
        // otherwise the checks for a reset would pass even if nothing was reset.
        handle.setOffset(nullptr, Vector3(1.0f, 1.0f, 1.0f));
        handle.setDragRotation(zvm::Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
        handle.setDragScale(Vector3(2.0f, 2.0f, 2.0f));
        // Ten floats in the order scale, rotation, translation: three, four and three. The
        // position is read from the last three and the orientation from the middle four.
        const float srt[10] = {3, 3, 3, 0.0f, 0.0f, 1.0f, 0.0f, 4, 5, 6};
        handle.setTransform(nullptr, srt);
        QVERIFY(handle.position() == Vector3(4.0f, 5.0f, 6.0f));
        QVERIFY(handle.offset() == Vector3());
        QVERIFY(handle.orientation() == zvm::Quaternion(0.0f, 0.0f, 1.0f, 0.0f));
        QVERIFY(handle.dragRotation().isIdentity());
        // The scale of 3 in the array does not become the drag scale, which goes back to 1.
        QVERIFY(handle.dragScale() == Vector3(1.0f, 1.0f, 1.0f));
    }
};

KZ_TEST(tst_KZToolHandle)
#include "tst_kztoolhandle.moc"
