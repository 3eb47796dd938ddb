/*
 * Checks a scene camera by building it in a chosen view kind, setting up its viewport, changing
 * it, and comparing the pixels, planes and vectors that come back. Nearly everything is judged
 * through project, unproject and screenToPlane, so a change that must not move the picture is
 * tested by projecting the same points before and after it. Data slots supply rows to the test
 * slot of the same name. Matrices are derived state: many tests call updateMatrices after a
 * setter, while others read results straight after the change and so also check that the setter
 * refreshed them.
 */
#include "kztest.h"
#include "kzmetatypes.h"
#include "kznear.h"

#include "cameratestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"

#include <QSignalSpy>
#include <QStatusBar>

#include <cmath>
#include <memory>

using namespace cameratest;
using zvm::Vector3;


// Qt Test finds the private slots by name: a slot ending in _data fills a table, and the slot
// without the suffix runs once per row. QFETCH looks up a column by its variable name and needs
// the exact type given to addColumn, so renaming or retyping a column means changing both slots.
class tst_KZCameraNode : public QObject
{
    Q_OBJECT
private slots:
    // Qt calls init before and cleanup after every test function and every data row, so settings
    // changed by one row cannot leak into the next. Cameras are locals of the test slots, so they
    // are gone before cleanup destroys the settings.
    void init() { m_settings = std::make_unique<KZSettings>(); }
    // Without this reset, the assignment in init would construct the new settings while the old
    // object was still alive, because unique_ptr drops its old pointer only after the new one
    // exists.
    void cleanup() { m_settings.reset(); }

    void defaultPerspectiveCamera()
    {
        KZCameraNode camera(KZCameraNode::Perspective);
        QCOMPARE(camera.nodeType(), quint32(11));
        QCOMPARE(camera.name(), QStringLiteral("Camera"));
        QCOMPARE(camera.viewType(), 1);
        QVERIFY(!camera.isOrtho());
        QVERIFY(!camera.isReverse());
        QCOMPARE(camera.rotation(), Vector3(-20.0f, 30.0f, 0.0f));
        QCOMPARE(camera.distance(), 500.0f);
        QCOMPARE(camera.fieldOfView(), 35.0f);
        QCOMPARE(camera.nearPlane(), 0.01f);
        QCOMPARE(camera.farPlane(), 5000.0f);
        const KZViewOptions *options = camera.viewOptions();
        QVERIFY(options->showVertices && options->showEdges && options->showFaces);
        QVERIFY(!options->frontMode);
        QVERIFY(options->showGrid);

        // Setting the viewport alone replaces the constructed clip planes of 0.01 and 5000; the
        // new values are read before updateMatrices has run.
        camera.setViewportSize(100, 100);
        QVERIFY(std::fabs(camera.nearPlane() - 0.514286f) < 1e-4f);
        QVERIFY(std::fabs(camera.farPlane() - 6283.185f) < 0.01f);
        camera.updateMatrices();
        // The eye orbits the target at the distance, and the target is in the view centre.
        QVERIFY(std::fabs(camera.eyePosition().length() - 500.0f) < 1e-2f);
        // The target is still the origin, so it must land at half of the 100 by 100 viewport,
        // pixel (50, 50). Its depth is tested separately and must lie strictly between the clip
        // planes.
        const Vector3 centre = camera.project(Vector3());
        QVERIFY_SAME_PIXEL(centre, Vector3(50.0f, 50.0f, 0.0f));
        QVERIFY(centre.z > 0.0f && centre.z < 1.0f);
    }

    // Home orientation of every kind, reversed or not, and where the eye ends up.
    void viewKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<Vector3>("rotation");  // pitch, yaw, roll
        QTest::addColumn<bool>("ortho");
        QTest::addColumn<Vector3>("eye");

        // Kinds are the raw view type values, and the reverse flag picks the opposite side of the
        // same kind. With the target at the origin and a distance of 500, the eye is one axis
        // times 500: right is yaw 90 and (500, 0, 0), left is yaw -90 and (-500, 0, 0).
        QTest::newRow("top") << 2 << false << Vector3(-90, 0, 0) << true << Vector3(0, 500, 0);
        QTest::newRow("bottom") << 2 << true << Vector3(90, 0, 0) << true << Vector3(0, -500, 0);
        QTest::newRow("front") << 4 << false << Vector3(0, 0, 0) << true << Vector3(0, 0, -500);
        QTest::newRow("back") << 4 << true << Vector3(0, 180, 0) << true << Vector3(0, 0, 500);
        QTest::newRow("right") << 8 << false << Vector3(0, 90, 0) << true << Vector3(500, 0, 0);
        QTest::newRow("left") << 8 << true << Vector3(0, -90, 0) << true << Vector3(-500, 0, 0);
        // The UV camera has no reverse side; it looks at the UV square from +z.
        QTest::newRow("uv") << 16 << false << Vector3(180, 0, 0) << true << Vector3(50, 50, 500);
        QTest::newRow("uv reversed") << 16 << true << Vector3(180, 0, 0) << true
                                     << Vector3(50, 50, 500);
    }

    void viewKinds()
    {
        QFETCH(int, kind);
        QFETCH(bool, reverse);
        QFETCH(Vector3, rotation);
        QFETCH(bool, ortho);
        QFETCH(Vector3, eye);

        KZCameraNode camera(kind);
        prepare(camera);
        camera.setReverse(reverse);
        // The reverse flag is changed after prepare, so the matrices have to be rebuilt before the
        // eye position is read.
        camera.updateMatrices();
        QCOMPARE(camera.isReverse(), reverse);
        QVERIFY_NEAR(camera.rotation(), rotation, 1e-4f);
        QCOMPARE(camera.isOrtho(), ortho);
        QVERIFY_NEAR(camera.eyePosition(), eye, 1e-2f);
        if (kind == KZCameraNode::UV) {
            QCOMPARE(camera.panOffset(), Vector3(50, 50, 0));
            // UV (0, 0) at the top left of the square, v growing downwards.
            const Vector3 origin = camera.project(Vector3());
            // The square spans (0, 0, 0) to (100, 100, 0), so its middle is the pan offset and
            // shows at pixel (50, 50). The two corners must fall on opposite sides of that pixel
            // in both x and y.
            const Vector3 corner = camera.project(Vector3(100, 100, 0));
            QVERIFY(origin.x < 50 && origin.y < 50 && corner.x > 50 && corner.y > 50);
        }
    }

    void projectUnprojectRoundTrip_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("ortho");
        QTest::addColumn<Vector3>("point");

        QTest::newRow("perspective, origin") << 1 << false << Vector3(0, 0, 0);
        QTest::newRow("perspective, off centre") << 1 << false << Vector3(40, -25, 60);
        QTest::newRow("perspective as ortho") << 1 << true << Vector3(-30, 10, 80);
        QTest::newRow("top") << 2 << true << Vector3(15, 20, -35);
        QTest::newRow("right") << 8 << true << Vector3(-12, 33, 7);
        QTest::newRow("uv") << 16 << true << Vector3(20, 70, 0);
    }

    void projectUnprojectRoundTrip()
    {
        QFETCH(int, kind);
        QFETCH(bool, ortho);
        QFETCH(Vector3, point);

        KZCameraNode camera(kind);
        prepare(camera, 160, 90);
        // Only the perspective kind needs the switch; the top, right and UV kinds are orthographic
        // from construction.
        if (ortho && kind == KZCameraNode::Perspective)
            camera.setOrtho(true);
        camera.updateMatrices();

        const Vector3 pixel = camera.project(point);
        // The depth has to be strictly inside the range first, since it is the third coordinate
        // that unproject uses to find the point along the pixel's ray.
        QVERIFY(pixel.z > 0.0f && pixel.z < 1.0f);
        QVERIFY_NEAR(camera.unproject(pixel), point, 0.02f);
        // Normalized device coordinates, and the screen matrix that maps pixels back to them.
        const Vector3 ndc = camera.projectNdc(point);
        QCOMPARE(ndc.z, 0.0f);
        // The vector stands on the left of the matrix, so points are row vectors here. The pixel's
        // depth is replaced by 0 because projectNdc returns z as 0, which the line above checks.
        QVERIFY_NEAR(Vector3(pixel.x, pixel.y, 0.0f) * camera.screenMatrix(), ndc, 1e-5f);
        // And the other way: a pixel at some depth comes back to the same pixel.
        const Vector3 q(37.0f, 61.0f, pixel.z);
        QVERIFY_NEAR(camera.project(camera.unproject(q)), q, 0.01f);
    }

    // The target and pan offsets line up with the pixels.
    void screenToPlaneAtCentreIsTarget_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("perspective") << 1;
        QTest::newRow("top") << 2;
        QTest::newRow("front") << 4;
    }

    void screenToPlaneAtCentreIsTarget()
    {
        QFETCH(int, kind);
        KZCameraNode camera(kind);
        prepare(camera, 120, 80);
        // The pixel's ray runs from the eye through the near plane, so the float error grows with
        // the distance to the plane.
        QVERIFY_NEAR(camera.screenToPlane(60, 40, camera.target()), camera.target(), 0.05f);
        // Any pixel lands on the plane through the point facing the camera, under that pixel.
        const Vector3 p(10, 20, 30);
        const Vector3 q = camera.screenToPlane(17, 66, p);
        // The line from eye to target can serve as the view direction because the centre pixel has
        // just been shown to hit the target. With a pan offset the two would differ. A zero dot
        // product with q - p means that q lies at the same depth as p.
        const Vector3 axis = (camera.target() - camera.eyePosition()).normalized();
        QVERIFY(std::fabs((q - p).dot(axis)) < 0.05f);
        QVERIFY_SAME_PIXEL(camera.project(q), Vector3(17, 66, 0));
    }

    void setTargetKeepsPixels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Vector3>("target");
        QTest::newRow("perspective, near point") << 1 << Vector3(30, -10, 20);
        QTest::newRow("perspective, far off") << 1 << Vector3(-400, 250, 900);
        QTest::newRow("top") << 2 << Vector3(50, 0, -70);
    }

    void setTargetKeepsPixels()
    {
        QFETCH(int, kind);
        QFETCH(Vector3, target);

        KZCameraNode camera(kind);
        prepare(camera);
        camera.rotateDrag(QPoint(13, -7));  // some orbit first
        camera.updateMatrices();
        // The eye is recorded before the target moves, because setTarget must leave it where it
        // is. The new distance is then the length from this eye to the new target.
        const Vector3 eye = camera.eyePosition();
        // The probes lie at different depths, so in perspective a shift of the eye or a turn of
        // the view would move them by different amounts. The target comes last, and its pixel in
        // before[3] is used again for the orbit check.
        const Vector3 probes[] = {Vector3(), Vector3(100, 0, 0), Vector3(-20, 80, 35), target};
        Vector3 before[4];
        for (int i = 0; i < 4; ++i)
            before[i] = camera.project(probes[i]);

        camera.setTarget(target);
        QCOMPARE(camera.target(), target);
        QVERIFY(std::fabs(camera.distance() - (target - eye).length()) < 1e-2f);
        // Projection follows setTarget with no updateMatrices between, so setTarget itself has to
        // leave the matrices usable.
        for (int i = 0; i < 4; ++i)
            QVERIFY_SAME_PIXEL(camera.project(probes[i]), before[i]);

        // Later turns pivot about the new target: it keeps its pixel.
        if (kind == KZCameraNode::Perspective) {
            // An orbit about any other point would move the target on screen. Only the perspective
            // camera is put through this second turn.
            camera.rotateDrag(QPoint(40, 25));
            QVERIFY_SAME_PIXEL(camera.project(target), before[3]);
        }
    }

    void setTargetIgnoredInUV()
    {
        KZCameraNode camera(KZCameraNode::UV);
        prepare(camera);
        // The matrix is copied by value, so it still holds the old view after the call. The
        // comparison has no explicit tolerance because an ignored call should not recompute
        // anything.
        const zvm::Matrix4 view = camera.view();
        camera.setTarget(Vector3(10, 20, 30));
        QCOMPARE(camera.target(), Vector3());
        QCOMPARE(camera.view(), view);
    }

    // Switching to orthographic keeps the framing on the target plane.
    void orthoSwitchKeepsTargetPlane_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<Vector3>("target");
        QTest::addColumn<float>("orthoScale");  // 0: not checked
        QTest::newRow("square, default") << 100 << 100 << Vector3() << 6.3432f;
        QTest::newRow("wide, moved target") << 160 << 90 << Vector3(40, 10, -30) << 0.0f;
        QTest::newRow("tall") << 80 << 200 << Vector3() << 0.0f;
    }

    void orthoSwitchKeepsTargetPlane()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(Vector3, target);
        QFETCH(float, orthoScale);

        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera, width, height);
        camera.setTarget(target);
        // Perspective scales by depth and orthographic projection does not, so only points on the
        // plane through the target can keep their pixels across the switch. The first two are
        // picked off centre to expose a wrong scale: for 100 by 100 they are pixels (20, 33) and
        // (97, 93).
        const Vector3 onPlane[] = {camera.screenToPlane(width / 5, height / 3, target),
                                   camera.screenToPlane(width - 3, height - 7, target), target};
        Vector3 before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = camera.project(onPlane[i]);

        camera.setOrtho(true);
        camera.updateMatrices();
        QVERIFY(camera.isOrtho());
        // Rows with 0 rely on the pixel comparison alone. On failure the message prints the actual
        // scale.
        if (orthoScale > 0.0f)
            QVERIFY2(std::fabs(camera.orthoScale() - orthoScale) < 1e-3f,
                     qPrintable(QString::number(camera.orthoScale())));
        for (int i = 0; i < 3; ++i)
            QVERIFY_SAME_PIXEL(camera.project(onPlane[i]), before[i]);

        // Back to perspective: the same eye, the target in the depth range.
        camera.setOrtho(false);
        camera.updateMatrices();
        QVERIFY(!camera.isOrtho());
        QCOMPARE(camera.target(), target);
        // The depth is checked again because the switch back must also restore a clip range that
        // contains the target.
        const float depth = camera.project(target).z;
        QVERIFY(depth > 0.0f && depth < 1.0f);
        QVERIFY_SAME_PIXEL(camera.project(target), before[2]);
    }

    // The field of view is clamped and every change is announced in the status line.
    void fieldOfViewClamps_data()
    {
        QTest::addColumn<bool>("add");  // addFieldOfView, else setFieldOfView
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("message");

        QTest::newRow("too wide") << false << 200.0f << 120.0f << "FOV:120.000";
        QTest::newRow("too narrow") << false << 0.5f << 1.0f << "FOV:1.000";
        QTest::newRow("inside") << false << 47.25f << 47.25f << "FOV:47.250";
        // The change is added to the default of 35 before clamping: 35 + 100 = 135 becomes 120,
        // and 35 - 40 = -5 becomes 1. The message shows the stored value with three decimals, not
        // the requested one.
        QTest::newRow("add past the top") << true << 100.0f << 120.0f << "FOV:120.000";
        QTest::newRow("add below the bottom") << true << -40.0f << 1.0f << "FOV:1.000";
    }

    void fieldOfViewClamps()
    {
        QFETCH(bool, add);
        QFETCH(float, value);
        QFETCH(float, stored);
        QFETCH(QString, message);
        // The window is built before the camera, so its status bar exists when the message is
        // sent, and it is destroyed after the camera. The camera is not handed the window by this
        // test.
        kzmainwidget window;

        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        if (add)
            camera.addFieldOfView(value);
        else
            camera.setFieldOfView(value);
        QCOMPARE(camera.fieldOfView(), stored);
        QCOMPARE(window.statusBar()->currentMessage(), message);

        // The projection follows: the vertical half-angle is the stored one.
        const float t = float(std::tan(stored / 2.0f * M_PI / 180.0f));
        // Element 5 of the projection is the vertical scale, 1 / tan(half angle). For a stored 120
        // degrees, t is tan(60) = 1.732 and the element should be about 0.577, so their product is
        // 1.
        QVERIFY(std::fabs(camera.projection().m[5] * t - 1.0f) < 1e-4f);
    }

    void addFieldOfViewIgnoresOrthographicCameras()
    {
        kzmainwidget window;
        KZCameraNode camera(KZCameraNode::Front);
        prepare(camera);
        // A call on an orthographic camera has to change nothing: the angle stays 35, the distance
        // is not used as a zoom instead, and no status message appears.
        camera.addFieldOfView(10.0f);
        QCOMPARE(camera.fieldOfView(), 35.0f);
        QCOMPARE(camera.distance(), 500.0f);
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
    }

    // The head light keeps its place relative to the camera: a light pointing along -z sits on
    // the eye's side of every view.
    void headLightFollowsCamera_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("reverse");
        QTest::newRow("front") << 4 << false;
        QTest::newRow("back") << 4 << true;
        QTest::newRow("right") << 8 << false;
        QTest::newRow("top") << 2 << false;
        QTest::newRow("perspective") << 1 << false;
    }

    void headLightFollowsCamera()
    {
        QFETCH(int, kind);
        QFETCH(bool, reverse);
        kzmainwidget window;
        const float angles[3] = {0.0f, 0.0f, 0.0f};
        // The light rotation lives in the shared KZSolution instance, so it is set explicitly
        // here. Zero angles give the direction (0, 0, -1), the base that the camera then turns
        // with its own orientation.
        KZSolution::instance()->setLightRotation(angles);
        QCOMPARE(KZSolution::instance()->lightDirection(), Vector3(0, 0, -1));

        KZCameraNode camera(kind);
        camera.setReverse(reverse);
        prepare(camera);
        // The target is the origin, so doubling the eye position puts the light on the same ray at
        // twice the distance. For the front view, the eye (0, 0, -500) gives a light at (0, 0,
        // -1000).
        QVERIFY_NEAR(camera.lightPosition(), camera.eyePosition() * 2.0f, 0.05f);
    }

    void pixelScaleFollowsDistance()
    {
        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        const float atDefault = camera.pixelScale(1.0f);
        // The two results are reciprocal up to a factor of 0.01: the length covered by a fixed
        // number of pixels grows with distance while the pixel scale shrinks. Doubling the
        // distance from 500 to 1000 therefore halves the scale.
        QVERIFY(std::fabs(camera.hundredPixelLength(camera.target()) * atDefault - 0.01f) < 1e-6f);
        camera.setDistance(1000.0f);
        camera.updateMatrices();
        QVERIFY(std::fabs(camera.pixelScale(1.0f) / atDefault - 0.5f) < 1e-3f);
    }

    void distanceAndScaleClamps_data()
    {
        QTest::addColumn<bool>("ortho");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("stored");
        // Out of range values are pulled to the nearest limit, not rejected. The lower limits
        // differ, 0.001 for distance and 0.1 for scale, while both share 100000 at the top. A
        // distance of 0 would put the eye on the target and leave no view direction.
        QTest::newRow("distance too small") << false << 0.0f << 0.001f;
        QTest::newRow("distance too large") << false << 1e6f << 100000.0f;
        QTest::newRow("scale too small") << true << 0.01f << 0.1f;
        QTest::newRow("scale too large") << true << 2e5f << 100000.0f;
    }

    void distanceAndScaleClamps()
    {
        QFETCH(bool, ortho);
        QFETCH(float, value);
        QFETCH(float, stored);
        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        if (ortho) {
            // The scale is set without calling setOrtho first, so its clamping must not depend on
            // the camera being orthographic.
            camera.setOrthoScale(value);
            QCOMPARE(camera.orthoScale(), stored);
        } else {
            camera.setDistance(value);
            QCOMPARE(camera.distance(), stored);
        }
    }

    // A reset brings back the home camera of the kind and keeps the viewport.
    void resetRestoresHome_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("perspective") << 1;
        QTest::newRow("bottom") << 2;
        QTest::newRow("uv") << 16;
    }

    void resetRestoresHome()
    {
        QFETCH(int, kind);
        // An untouched camera with the same viewport supplies the expected rotation, pan offset
        // and view, since these depend on the kind: the UV home has a pan of (50, 50, 0).
        KZCameraNode fresh(kind);
        prepare(fresh, 140, 70);

        KZCameraNode camera(kind);
        prepare(camera, 140, 70);
        // The following calls disturb the state that reset has to restore. Some may have no effect
        // for a kind, as setTarget has none on the UV camera.
        camera.setReverse(true);
        camera.rotateDrag(QPoint(30, 12));
        camera.setTarget(Vector3(5, 6, 7));
        camera.setPanOffset(Vector3(20, -4, 0));
        camera.setDistance(321.0f);
        camera.updateMatrices();

        camera.reset();
        QCOMPARE(camera.width(), 140.0f);
        QVERIFY(!camera.isReverse());
        QCOMPARE(camera.rotation(), fresh.rotation());
        QCOMPARE(camera.target(), Vector3());
        QCOMPARE(camera.panOffset(), fresh.panOffset());
        QCOMPARE(camera.distance(), 500.0f);
        // The view is compared directly after reset, so reset must rebuild it without a further
        // updateMatrices.
        QVERIFY(nearMatrix(camera.view(), fresh.view(), 1e-5f));
    }

    // After a pan and an orbit, updateOrbit keeps the picture and re-derives the pan offset so that
    // the view centre is the target plus the pan offset again.
    void updateOrbitRederivesPanOffset()
    {
        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        // The pan is what makes this test work: without it the target would stay in the view
        // centre during the orbit, and the mismatch expected below would never arise.
        camera.beginPan(QPoint(50, 50));
        camera.pan(QPoint(-20, 10));
        camera.updateOrbit();
        QVERIFY_NEAR(camera.screenToPlane(50, 50, camera.target()),
                     camera.target() + camera.panOffset(), 0.05f);
        camera.rotateDrag(QPoint(25, 15));
        const zvm::Matrix4 view = camera.view();
        const Vector3 centre = camera.screenToPlane(50, 50, camera.target());
        // The orbit turns the view about the target but leaves the stored pan offset behind, so
        // target plus offset no longer matches the view centre. This confirms that the second
        // updateOrbit has something to correct.
        QVERIFY(!kztest::near(centre, camera.target() + camera.panOffset(), 0.1f));

        camera.updateOrbit();
        QVERIFY(nearMatrix(camera.view(), view, 1e-5f));
        QVERIFY_NEAR(camera.screenToPlane(50, 50, camera.target()),
                     camera.target() + camera.panOffset(), 0.05f);
    }

    void finishChangeEmitsOnlyOnChange()
    {
        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        QSignalSpy spy(&camera, &KZCameraNode::cameraChangeFinished);

        // A press and release on the same pixel is not a change, so even the explicit finishChange
        // must stay silent.
        camera.mousePress(input(QPointF(10, 10), Qt::RightButton));
        camera.mouseRelease(input(QPointF(10, 10), Qt::NoButton));
        camera.finishChange();
        QCOMPARE(spy.count(), 0);

        camera.mousePress(input(QPointF(10, 10), Qt::RightButton));
        camera.mouseMove(input(QPointF(30, 10), Qt::RightButton));
        camera.mouseRelease(input(QPointF(30, 10), Qt::NoButton));
        camera.finishChange();
        // The 20 pixel drag must be reported once in total, although both mouseRelease and
        // finishChange follow it. The spy is not cleared, so this count also includes the first
        // click.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<KZCameraNode *>(), &camera);
    }

private:
    std::unique_ptr<KZSettings> m_settings;
};

// The moc file is included at the end because Q_OBJECT is used in a source file, and the generated
// code needs the complete class definition above it.
KZ_TEST(tst_KZCameraNode)
#include "tst_kzcameranode.moc"
