/*
 * Drives KZCameraNode with synthetic mouse, wheel, touch and dock input and checks the rotation,
 * field of view, distance and orthographic scale that result. Each test sets the user's choices in
 * m_settings, creates a camera, gives it a viewport with prepare(), and then runs a gesture as
 * press, moves and release, or as the matching begin, drag and end calls. Many checks go through
 * project() and screenToPlane(), so they compare where a world point lands on screen rather than
 * the camera's inner values. These two depend on up-to-date matrices, which is why
 * updateMatrices() is called after a target is set by hand.
 */
#include "kztest.h"
#include "kzmetatypes.h"
#include "kznear.h"

#include "cameratestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"
#include "ui/kzmainwidget.h"

#include <QStatusBar>

#include <cmath>
#include <memory>

using namespace cameratest;
using zvm::Vector3;


namespace {

// World length of a 50-by-50-pixel diagonal at the target: the unit of the dolly steps.
float fiftyPixels(const KZCameraNode &camera)
{
    // Both points are taken on the plane through the target, so the length follows the current
    // distance and field of view. It has to be measured before the gesture under test, because
    // zooming or dollying changes it.
    const int hw = int(camera.width()) / 2;
    const int hh = int(camera.height()) / 2;
    return (camera.screenToPlane(hw + 50, hh + 50, camera.target())
            - camera.screenToPlane(hw, hh, camera.target()))
        .length();
}

void drag(KZCameraNode &camera, QPoint from, QPoint to, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Press, a single move and release. The release carries no buttons, as an event does when the
    // last one has gone up.
    camera.mousePress(input(from, buttons, modifiers));
    camera.mouseMove(input(to, buttons, modifiers));
    camera.mouseRelease(input(to, Qt::NoButton, modifiers));
}

} // namespace

class tst_KZCameraNavigation : public QObject
{
    Q_OBJECT
private slots:
    // The cameras are never handed this object, yet they react to the values set in it, so it has
    // to exist before a test creates its camera. A new one for each data row keeps one row's
    // choices from leaking into the next.
    void init() { m_settings = std::make_unique<KZSettings>(); }
    void cleanup() { m_settings.reset(); }

    void rightDragOrbits_data()
    {
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<bool>("reverseX");
        QTest::addColumn<bool>("reverseY");
        QTest::addColumn<float>("rotateRatio");
        QTest::addColumn<Vector3>("change");  // pitch, yaw, roll

        // A pixel turns the camera by half a degree times rotateRatio: 10 pixels to the right
        // change the yaw by -5. The diagonal row, (-4, 6) at ratio 2, gives yaw +4 and pitch -6.
        QTest::newRow("right") << QPoint(10, 0) << false << false << 1.0f << Vector3(0, -5, 0);
        QTest::newRow("right, reverse x") << QPoint(10, 0) << true << false << 1.0f
                                          << Vector3(0, 5, 0);
        QTest::newRow("down") << QPoint(0, 10) << false << false << 1.0f << Vector3(-5, 0, 0);
        QTest::newRow("down, reverse y") << QPoint(0, 10) << false << true << 1.0f
                                         << Vector3(5, 0, 0);
        QTest::newRow("diagonal, ratio 2") << QPoint(-4, 6) << false << false << 2.0f
                                           << Vector3(-6, 4, 0);
    }

    void rightDragOrbits()
    {
        QFETCH(QPoint, delta);
        QFETCH(bool, reverseX);
        QFETCH(bool, reverseY);
        QFETCH(float, rotateRatio);
        QFETCH(Vector3, change);
        m_settings->reverseX = reverseX;
        m_settings->reverseY = reverseY;
        m_settings->rotateRatio = rotateRatio;

        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        const Vector3 start = camera.rotation();
        const QPoint from(40, 40);
        // The return values are part of the contract: the press reports false, the move and the
        // release true.
        QCOMPARE(camera.mousePress(input(from, Qt::RightButton)), false);
        QCOMPARE(camera.mouseMove(input(from + delta, Qt::RightButton)), true);
        QVERIFY_NEAR(camera.rotation(), start + change, 1e-4f);
        // The move rebuilt the matrices: the target stays in the centre while the eye orbits.
        QVERIFY_SAME_PIXEL(camera.project(camera.target()), Vector3(50, 50, 0));
        // The target is at the origin, so the eye's distance from the origin must remain the
        // default 500 while it orbits.
        QVERIFY(std::fabs(camera.eyePosition().length() - 500.0f) < 0.01f);
        QCOMPARE(camera.mouseRelease(input(from + delta, Qt::NoButton)), true);

        // The dock and the two-finger gesture turn the same way.
        KZCameraNode other(KZCameraNode::Perspective);
        // This takes the whole pixel offset in one call, without a press before it, and must end
        // at the same angles as the mouse drag.
        other.rotateDrag(delta);
        QVERIFY_NEAR(other.rotation(), start + change, 1e-4f);
    }

    void pitchLimits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<float>("down");  // pitch after a long downward drag
        QTest::addColumn<float>("up");    // and after a long upward one

        // The drag below is 2000 pixels, or 1000 degrees, from a starting pitch of -20, so the
        // unlimited results would be -1020 and 980. A limit of 1 stops the downward side at -90, 2
        // stops the upward side at 90, and 4 stops both. A side that is not held at 90 still ends
        // at 360.
        QTest::newRow("both") << 4 << -90.0f << 90.0f;
        QTest::newRow("north") << 1 << -90.0f << 360.0f;
        QTest::newRow("south") << 2 << -360.0f << 90.0f;
        QTest::newRow("none") << 0 << -360.0f << 360.0f;
        QTest::newRow("unknown value leaves it") << 3 << -1020.0f << 980.0f;
    }

    void pitchLimits()
    {
        QFETCH(int, limit);
        QFETCH(float, down);
        QFETCH(float, up);
        m_settings->cameraRotateLimit = limit;

        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        // The drag runs far outside the 100-pixel viewport on purpose; pointer positions are not
        // cut to the view.
        drag(camera, QPoint(50, 0), QPoint(50, 2000), Qt::RightButton);
        QCOMPARE(camera.rotation().x, down);

        // The pitch is put back to -20 so that the upward drag starts from the same angle as the
        // downward one.
        camera.setRotation(Vector3(-20, 30, 0));
        drag(camera, QPoint(50, 2000), QPoint(50, 0), Qt::RightButton);
        QCOMPARE(camera.rotation().x, up);
    }

    void yawWrapsOnce_data()
    {
        QTest::addColumn<float>("yaw");
        QTest::addColumn<float>("turn");
        QTest::addColumn<float>("result");
        // A sum above 360 loses one turn, so 370 becomes 10, and a negative one gains a turn, so
        // -10 becomes 350. Exactly 360 is kept and not turned into 0.
        QTest::newRow("350 + 20") << 350.0f << 20.0f << 10.0f;
        QTest::newRow("0 - 10") << 0.0f << -10.0f << 350.0f;
        QTest::newRow("360 stays") << 350.0f << 10.0f << 360.0f;
        QTest::newRow("inside") << 100.0f << -40.0f << 60.0f;
    }

    void yawWrapsOnce()
    {
        QFETCH(float, yaw);
        QFETCH(float, turn);
        QFETCH(float, result);
        KZCameraNode camera(KZCameraNode::Perspective);
        camera.setRotation(Vector3(0, yaw, 0));
        // The turn is divided by the step size to get the units rotate() expects: 20 degrees are
        // passed as 40. Positive units raise the yaw here, whereas a drag to the right lowers it.
        camera.rotate(0.0f, turn / 0.5f);  // 0.5 degrees per unit
        QCOMPARE(camera.rotation().y, result);
    }

    // The orthographic kinds never turn; their reverse side is a fixed orientation.
    void orthographicKindsDoNotTurn()
    {
        KZCameraNode top(KZCameraNode::Top);
        prepare(top);
        const zvm::Matrix4 view = top.view();
        // The same right drag would orbit a perspective camera. Here both the angles and the view
        // matrix have to stay as they were, so the drag may not pan the picture either.
        drag(top, QPoint(10, 10), QPoint(60, 80), Qt::RightButton);
        QCOMPARE(top.rotation(), Vector3(-90, 0, 0));
        QVERIFY(nearMatrix(top.view(), view, 1e-6f));
        top.setReverse(true);
        QCOMPARE(top.rotation(), Vector3(90, 0, 0));
        drag(top, QPoint(10, 10), QPoint(60, 80), Qt::RightButton);
        QCOMPARE(top.rotation(), Vector3(90, 0, 0));
    }

    // The UV view rolls by the whole drag since the press, snapping near 0 and in 15-degree steps
    // with Shift.
    void uvRoll_data()
    {
        QTest::addColumn<QList<int>>("moves");  // horizontal positions after the press at 0
        QTest::addColumn<bool>("shift");
        QTest::addColumn<float>("roll");

        // Half a degree per pixel again, with the result kept from 0 up to 360: 20 pixels left are
        // -10, shown as 350.
        QTest::newRow("20 right") << QList<int>{20} << false << 10.0f;
        QTest::newRow("8 right snaps") << QList<int>{8} << false << 0.0f;
        QTest::newRow("20 left") << QList<int>{-20} << false << 350.0f;
        // 10 pixels left are 5 degrees and still snap to 0, while the next row's 12 pixels are 6
        // degrees and stay, giving 354.
        QTest::newRow("10 left snaps") << QList<int>{-10} << false << 0.0f;
        QTest::newRow("12 left") << QList<int>{-12} << false << 354.0f;
        // The first move is 5 degrees, the second 10 degrees from the press. Adding up the
        // positions would give 15, and counting from the previous move would give only 5 more.
        QTest::newRow("measured from the press") << QList<int>{10, 20} << false << 10.0f;
        // With Shift the 20 degrees of this row become 15, the 35 of the next become 30, and the
        // -20 of the last become -15, shown as 345.
        QTest::newRow("shift 40 right") << QList<int>{40} << true << 15.0f;
        QTest::newRow("shift 70 right") << QList<int>{70} << true << 30.0f;
        QTest::newRow("shift 40 left") << QList<int>{-40} << true << 345.0f;
    }

    void uvRoll()
    {
        QFETCH(QList<int>, moves);
        QFETCH(bool, shift);
        QFETCH(float, roll);
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;

        KZCameraNode camera(KZCameraNode::UV);
        prepare(camera);
        const QPoint press(50, 50);
        camera.mousePress(input(press, Qt::RightButton, modifiers));
        for (int x : moves)
            QVERIFY(camera.mouseMove(input(press + QPoint(x, 0), Qt::RightButton, modifiers)));
        QCOMPARE(camera.rotation(), Vector3(180, 0, roll));

        // The picture turns about the view centre.
        const Vector3 centre = camera.project(Vector3(50, 50, 0));
        const Vector3 right = camera.project(Vector3(70, 50, 0));
        QVERIFY_SAME_PIXEL(centre, Vector3(50, 50, 0));
        // Pixel y grows downwards, so a positive roll turns the picture clockwise on screen.
        const double angle = std::atan2(right.y - centre.y, right.x - centre.x) * 180.0 / M_PI;
        // The check asks for an on-screen angle of minus roll: for roll 350 the angle is 10, and
        // 10 + 350 + 720 is a whole number of turns. Adding 720 keeps the sum positive for fmod(),
        // and both ends of the range are accepted because a tiny rounding error may land just
        // below 360.
        const double difference = std::fmod(angle + double(roll) + 720.0, 360.0);
        QVERIFY2(difference < 1e-3 || difference > 360.0 - 1e-3,
                 qPrintable(QString::number(angle)));
        camera.mouseRelease(input(press, Qt::NoButton, modifiers));
        // The release carries the press position, not the last one, and must not roll the picture
        // back.
        QCOMPARE(camera.rotation().z, roll);
    }

    // A middle drag (or a touch pan) keeps the world point grabbed at the start under the pointer.
    void panKeepsGrabbedPoint_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Vector3>("target");
        QTest::addColumn<int>("uvRollPixels");  // right drag in the UV view before the pan
        QTest::addColumn<bool>("touch");

        QTest::newRow("perspective") << 1 << Vector3() << 0 << false;
        QTest::newRow("perspective, moved target") << 1 << Vector3(60, -30, 45) << 0 << false;
        QTest::newRow("front") << 4 << Vector3() << 0 << false;
        QTest::newRow("uv") << 16 << Vector3() << 0 << false;
        // 60 pixels of right drag roll the view by 30 degrees first, so the pan has to follow the
        // pointer in a turned picture.
        QTest::newRow("uv rolled") << 16 << Vector3() << 60 << false;
        QTest::newRow("perspective, touch") << 1 << Vector3(60, -30, 45) << 0 << true;
        QTest::newRow("uv rolled, touch") << 16 << Vector3() << 60 << true;
    }

    void panKeepsGrabbedPoint()
    {
        QFETCH(int, kind);
        QFETCH(Vector3, target);
        QFETCH(int, uvRollPixels);
        QFETCH(bool, touch);

        KZCameraNode camera(kind);
        // The viewport is wider than high, so mixing up width and height in the pan would show.
        prepare(camera, 120, 100);
        camera.setTarget(target);
        if (uvRollPixels)
            drag(camera, QPoint(0, 0), QPoint(uvRollPixels, 0), Qt::RightButton);
        // The target was set directly and the view may have been rolled; the matrices must match
        // before screenToPlane() looks up the grabbed point.
        camera.updateMatrices();

        const QPoint from(30, 40);
        const QPoint to(85, 62);
        // The point under pixel (30, 40) on the plane through the target. For perspective the
        // plane matters: a point at another depth would move by a different number of pixels.
        const Vector3 grabbed = camera.screenToPlane(from.x(), from.y(), camera.target());
        if (touch) {
            camera.beginPan(from);
            // pan() gets the offset since beginPan(), here (55, 22), and the matrices are rebuilt
            // by hand afterwards. The mouse branch needs no such call, since mouseMove() leaves
            // them up to date.
            camera.pan(to - from);
            camera.updateMatrices();
        } else {
            camera.mousePress(input(from, Qt::MiddleButton));
            QVERIFY(camera.mouseMove(input(to, Qt::MiddleButton)));
        }
        QVERIFY_SAME_PIXEL(camera.project(grabbed), Vector3(to.x(), to.y(), 0));

        // Ending the gesture re-derives the pan offset without moving the picture.
        if (!touch) {
            camera.mouseRelease(input(to, Qt::NoButton));
            QVERIFY_SAME_PIXEL(camera.project(grabbed), Vector3(to.x(), to.y(), 0));
        }
    }

    void finishCenteringPutsTargetInTheMiddle()
    {
        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera, 140, 100);
        camera.setTarget(Vector3(80, 20, -40));
        // Makes sure that the target starts off centre; otherwise the final check would hold even
        // if finishCentering() did nothing. The centre of the 140 by 100 viewport is (70, 50).
        QVERIFY(!samePixel(camera.project(camera.target()), Vector3(70, 50, 0)));
        camera.finishCentering();
        // No updateMatrices() call comes in between, so finishCentering() itself has to leave the
        // projection current.
        QVERIFY_SAME_PIXEL(camera.project(camera.target()), Vector3(70, 50, 0));
    }

    void wheel_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("reverseW");
        QTest::addColumn<int>("delta");
        QTest::addColumn<float>("fovFactor");    // field of view after / before
        QTest::addColumn<float>("scaleFactor");  // orthographic scale after / before
        QTest::addColumn<float>("dollySteps");   // distance change in units of -L50 * 125/fov * 0.005

        // A wheel delta of 120 changes the value by 12 percent, or 0.001 per unit. Forward shrinks
        // the field of view to 0.88 of its size but enlarges the orthographic scale to 1.12;
        // reverseW swaps the two directions.
        QTest::newRow("zoom, forward") << 1 << 2 << false << 120 << 0.88f << 1.0f << 0.0f;
        QTest::newRow("zoom, backward") << 1 << 2 << false << -120 << 1.12f << 1.0f << 0.0f;
        QTest::newRow("zoom, reversed") << 1 << 2 << true << 120 << 1.12f << 1.0f << 0.0f;
        QTest::newRow("zoom, ortho forward") << 4 << 2 << false << 120 << 1.0f << 1.12f << 0.0f;
        QTest::newRow("zoom, ortho backward") << 4 << 2 << false << -120 << 1.0f << 0.88f << 0.0f;
        QTest::newRow("zoom, ortho reversed") << 4 << 2 << true << 120 << 1.0f << 0.88f << 0.0f;
        QTest::newRow("dolly, forward") << 1 << 1 << false << 120 << 1.0f << 1.0f << 120.0f;
        QTest::newRow("dolly, reversed") << 1 << 1 << true << 120 << 1.0f << 1.0f << -120.0f;
        QTest::newRow("dolly, backward") << 1 << 1 << false << -240 << 1.0f << 1.0f << -240.0f;
        // An orthographic camera answers the dolly mode with its scale, by the same factor as in
        // zoom mode, and its distance stays.
        QTest::newRow("dolly, ortho") << 2 << 1 << false << 120 << 1.0f << 1.12f << 0.0f;
        QTest::newRow("off") << 1 << 0 << false << 120 << 1.0f << 1.0f << 0.0f;
        // Modes other than 1 and 2 leave the camera alone; 0 and 7 stand for them here.
        QTest::newRow("off, ortho") << 4 << 7 << false << 120 << 1.0f << 1.0f << 0.0f;
    }

    void wheel()
    {
        QFETCH(int, kind);
        QFETCH(int, mode);
        QFETCH(bool, reverseW);
        QFETCH(int, delta);
        QFETCH(float, fovFactor);
        QFETCH(float, scaleFactor);
        QFETCH(float, dollySteps);
        m_settings->wheel = mode;
        m_settings->reverseW = reverseW;
        // The window has to exist before the wheel turns, because the test reads the message from
        // its status bar afterwards.
        kzmainwidget window;  // shows the solution's status messages

        KZCameraNode camera(kind);
        prepare(camera);
        const float fov = camera.fieldOfView();
        const float scale = camera.orthoScale();
        const float distance = camera.distance();
        // Distance per wheel unit, taken from the state before the wheel. At a field of view of 35
        // it is 125 / 35 * 0.005, about 0.018 of the diagonal, so a delta of 120 moves the camera
        // by roughly 2.1 diagonals.
        const float unit = fiftyPixels(camera) * (125.0f / fov) * 0.005f;

        QCOMPARE(camera.wheel(delta, Qt::NoButton), false);
        QVERIFY(std::fabs(camera.fieldOfView() - fov * fovFactor) < 1e-4f);
        QVERIFY(std::fabs(camera.orthoScale() - scale * scaleFactor) < 1e-4f);
        // Forward brings the camera closer: a positive dollySteps is subtracted from the distance.
        QVERIFY2(std::fabs(camera.distance() - (distance - unit * dollySteps)) < 1e-2f,
                 qPrintable(QString::number(camera.distance())));
        const QString message = window.statusBar()->currentMessage();
        // Only a changed field of view is announced. From 35, a factor of 0.88 must read
        // "FOV:30.800"; dolly, orthographic zoom and the off modes leave the status bar empty.
        if (fovFactor != 1.0f)
            QCOMPARE(message, QString::asprintf("FOV:%.3f", double(fov * fovFactor)));
        else
            QVERIFY(message.isEmpty());
    }

    void wheelIgnoredWhileAButtonIsHeld_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }

    void wheelIgnoredWhileAButtonIsHeld()
    {
        QFETCH(int, buttons);
        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        camera.wheel(120, Qt::MouseButtons(buttons));
        // The wheel mode is left at its default, so both values it could change in perspective are
        // compared with a new camera's 35 and 500.
        QCOMPARE(camera.fieldOfView(), 35.0f);
        QCOMPARE(camera.distance(), 500.0f);
    }

    // Right and left held together: dolly, or field of view with Shift at the press that completes
    // the pair or with the "Zoom" assignment; the ortho scale on orthographic cameras.
    void leftRightDrag_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("lrDrag");
        QTest::addColumn<bool>("shiftAtLeftPress");
        QTest::addColumn<bool>("reverseW");
        QTest::addColumn<QString>("changes");  // "distance", "fov" or "scale"
        QTest::addColumn<float>("factor");

        // The drag is 20 pixels down at 0.005 per pixel, which is where the 0.1 in the results
        // comes from: the field of view grows to 1.1 of its size, the orthographic scale shrinks
        // to 0.9, and the distance grows by 0.1 * 250/fov diagonals.
        QTest::newRow("dolly") << 1 << 1 << false << false << "distance" << 1.0f;
        QTest::newRow("dolly, reversed") << 1 << 1 << false << true << "distance" << -1.0f;
        // Shift overrides the dolly assignment, so this row must give the same result as the plain
        // zoom row.
        QTest::newRow("dolly with shift") << 1 << 1 << true << false << "fov" << 1.1f;
        QTest::newRow("zoom") << 1 << 2 << false << false << "fov" << 1.1f;
        QTest::newRow("zoom, reversed") << 1 << 2 << false << true << "fov" << 0.9f;
        QTest::newRow("ortho") << 8 << 1 << false << false << "scale" << 0.9f;
    }

    void leftRightDrag()
    {
        QFETCH(int, kind);
        QFETCH(int, lrDrag);
        QFETCH(bool, shiftAtLeftPress);
        QFETCH(bool, reverseW);
        QFETCH(QString, changes);
        QFETCH(float, factor);
        m_settings->lrDrag = lrDrag;
        m_settings->reverseW = reverseW;

        KZCameraNode camera(kind);
        prepare(camera);
        const float fov = camera.fieldOfView();
        const float scale = camera.orthoScale();
        const float distance = camera.distance();
        const Vector3 rotation = camera.rotation();
        const float dollyUnit = fiftyPixels(camera) * (250.0f / fov) * 0.1f;

        const QPoint p(40, 40);
        camera.mousePress(input(p, Qt::RightButton));
        // The second press carries both buttons, since the right one is still down. Shift is given
        // here but not in the move below, so the choice has to be made at this press and kept for
        // the rest of the drag.
        camera.mousePress(input(p, Qt::RightButton | Qt::LeftButton,
                                shiftAtLeftPress ? Qt::ShiftModifier : Qt::NoModifier));
        QVERIFY(camera.mouseMove(input(p + QPoint(0, 20), Qt::RightButton | Qt::LeftButton)));
        camera.mouseRelease(input(p + QPoint(0, 20), Qt::NoButton));

        // The right button alone would orbit. Once the left one joins, the rotation may not
        // change, although the gesture began as an orbit.
        QCOMPARE(camera.rotation(), rotation);
        const float expectedDistance =
            changes == QLatin1String("distance") ? distance + dollyUnit * factor : distance;
        QVERIFY2(std::fabs(camera.distance() - expectedDistance) < 1e-2f,
                 qPrintable(QString::number(camera.distance())));
        const float expectedFov = changes == QLatin1String("fov") ? fov * factor : fov;
        QVERIFY(std::fabs(camera.fieldOfView() - expectedFov) < 1e-4f);
        const float expectedScale = changes == QLatin1String("scale") ? scale * factor : scale;
        QVERIFY(std::fabs(camera.orthoScale() - expectedScale) < 1e-4f);
    }

    // Shift and the middle button (or the dock's field-of-view drag) trade field of view for
    // distance so that the framing at the target stays, wherever the target is.
    void dollyZoomKeepsFramingAtTarget_data()
    {
        QTest::addColumn<Vector3>("target");
        QTest::addColumn<QPoint>("pan");  // a middle drag before, moving the target off centre
        QTest::addColumn<bool>("dock");

        QTest::newRow("origin") << Vector3() << QPoint() << false;
        QTest::newRow("away from the origin") << Vector3(120, 40, -60) << QPoint() << false;
        // The earlier pan moves the target away from the centre of the view, so framing that is
        // kept only about the centre would fail here.
        QTest::newRow("away, panned") << Vector3(-150, 70, 90) << QPoint(25, -10) << false;
        QTest::newRow("away, dock") << Vector3(120, 40, -60) << QPoint() << true;
    }

    void dollyZoomKeepsFramingAtTarget()
    {
        QFETCH(Vector3, target);
        QFETCH(QPoint, pan);
        QFETCH(bool, dock);

        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        camera.setTarget(target);
        if (!pan.isNull())
            drag(camera, QPoint(50, 50), QPoint(50, 50) + pan, Qt::MiddleButton);
        camera.updateMatrices();

        // Points of the plane through the target facing the camera.
        const Vector3 pixelOfTarget = camera.project(target);
        // Besides the target, two points well apart in the same plane are followed. Points nearer
        // or farther do shift when distance is traded for field of view, so the probes must lie in
        // this plane.
        const Vector3 probes[] = {target, camera.screenToPlane(20, 75, target),
                                  camera.screenToPlane(90, 10, target)};
        Vector3 before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = camera.project(probes[i]);
        const zvm::Matrix4 startView = camera.view();

        const QPoint press(60, 30);
        if (dock)
            camera.beginFovDrag();
        else
            camera.mousePress(input(press, Qt::MiddleButton, Qt::ShiftModifier));
        int previous = 0;
        // The steps are positions measured from the press, while fovDrag() wants the change since
        // its last call; the dock therefore gets 25, 15 and -100. With 0.2 degrees per pixel the
        // field of view goes to 30, 27 and then 47, so the drag also passes back through its
        // start.
        for (int step : {25, 40, -60}) {
            if (dock)
                camera.fovDrag(QPoint(0, step - previous));
            else
                QVERIFY(camera.mouseMove(input(press + QPoint(0, step), Qt::MiddleButton)));
            previous = step;
            QVERIFY(std::fabs(camera.fieldOfView() - (35.0f - 0.2f * step)) < 1e-3f);
            for (int i = 0; i < 3; ++i)
                QVERIFY_SAME_PIXEL(camera.project(probes[i]), before[i]);
        }
        // Guards against a trivial pass: if neither the view nor the projection had moved, the
        // probes would have kept their pixels as well.
        QVERIFY(!nearMatrix(camera.view(), startView, 1e-4f));  // it did dolly

        // Ending the drag brings the target back without moving the picture.
        const zvm::Matrix4 view = camera.view();
        if (dock)
            camera.endFovDrag();
        else
            camera.mouseRelease(input(press, Qt::NoButton));
        QCOMPARE(camera.target(), target);
        // The target reads as set at the start again, yet the view matrix has to equal the one
        // from just before the end of the drag, so the pan offset must make up the difference.
        QVERIFY(nearMatrix(camera.view(), view, 1e-4f));
        QVERIFY_SAME_PIXEL(camera.project(target), pixelOfTarget);
    }

    void dockDollyAndZoom_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("zoom");  // zoomDrag, else dollyDrag
        QTest::addColumn<QString>("changes");
        QTest::addColumn<float>("factor");

        // The 20 pixels of vertical drag give the same amounts as the two-button mouse drag: one
        // dolly unit, 1.1 for the field of view and 0.9 for the scale.
        QTest::newRow("dolly, perspective") << 1 << false << "distance" << 1.0f;
        QTest::newRow("dolly, ortho") << 2 << false << "scale" << 0.9f;
        // The dock's zoom changes the field of view in perspective, like the wheel.
        QTest::newRow("zoom, perspective") << 1 << true << "fov" << 1.1f;
        QTest::newRow("zoom, ortho") << 2 << true << "scale" << 0.9f;
    }

    void dockDollyAndZoom()
    {
        QFETCH(int, kind);
        QFETCH(bool, zoom);
        QFETCH(QString, changes);
        QFETCH(float, factor);
        // If the drags did follow this setting, the factors would come out as -1, 0.9 and 1.1
        // instead.
        m_settings->reverseW = true;  // the dock's drags ignore it

        KZCameraNode camera(kind);
        prepare(camera);
        const float fov = camera.fieldOfView();
        const float scale = camera.orthoScale();
        const float distance = camera.distance();
        const float dollyUnit = fiftyPixels(camera) * (250.0f / fov) * 0.1f;
        if (zoom)
            camera.zoomDrag(QPoint(5, 20));
        else
            camera.dollyDrag(QPoint(5, 20));

        const float expectedDistance =
            changes == QLatin1String("distance") ? distance + dollyUnit * factor : distance;
        QVERIFY(std::fabs(camera.distance() - expectedDistance) < 1e-2f);
        const float expectedFov = changes == QLatin1String("fov") ? fov * factor : fov;
        QVERIFY(std::fabs(camera.fieldOfView() - expectedFov) < 1e-4f);
        const float expectedScale = changes == QLatin1String("scale") ? scale * factor : scale;
        QVERIFY(std::fabs(camera.orthoScale() - expectedScale) < 1e-4f);
    }

    // The pinch works on the quantity the wheel does not.
    void pinchZoom_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("wheelValue");
        QTest::addColumn<QString>("pinchValue");

        QTest::newRow("zoom wheel") << 1 << 2 << "fov" << "distance";
        QTest::newRow("dolly wheel") << 1 << 1 << "distance" << "fov";
        QTest::newRow("ortho") << 4 << 2 << "scale" << "scale";
        // With the wheel off the two getters still report as they do in zoom mode, but
        // setPinchZoom() changes nothing.
        QTest::newRow("wheel off") << 1 << 0 << "fov" << "distance";
    }

    void pinchZoom()
    {
        QFETCH(int, kind);
        QFETCH(int, mode);
        QFETCH(QString, wheelValue);
        QFETCH(QString, pinchValue);
        m_settings->wheel = mode;

        KZCameraNode camera(kind);
        prepare(camera);
        // Reads the named quantity at the time of the call, so the same name can be checked before
        // and after the pinch. A name other than "fov" or "distance" means the orthographic scale.
        auto value = [&camera](const QString &name) {
            return name == QLatin1String("fov")        ? camera.fieldOfView()
                   : name == QLatin1String("distance") ? camera.distance()
                                                       : camera.orthoScale();
        };
        QCOMPARE(camera.zoomValue(), value(wheelValue));
        QCOMPARE(camera.pinchZoomValue(), value(pinchValue));

        const float before = camera.pinchZoomValue();
        camera.setPinchZoom(42.0f);
        // The value given is taken as it is, not as a factor: 42 becomes the new distance, field
        // of view or scale. In other modes it must be ignored.
        if (mode == 1 || mode == 2)
            QCOMPARE(value(pinchValue), 42.0f);
        else
            QCOMPARE(camera.pinchZoomValue(), before);
    }

    void movesWithoutGestureDoNothing()
    {
        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        const zvm::Matrix4 view = camera.view();
        // Neither move follows a press, and the second shows that a held left button alone does
        // not start a gesture. The view is compared exactly, without a tolerance, as it must not
        // be touched at all.
        QCOMPARE(camera.mouseMove(input(QPointF(70, 70), Qt::NoButton)), false);
        QCOMPARE(camera.mouseMove(input(QPointF(80, 70), Qt::LeftButton)), false);
        QCOMPARE(camera.view(), view);
    }

private:
    // Lives from init() to cleanup(), so it is there throughout a test function and outlasts the
    // cameras, which are locals of those functions.
    std::unique_ptr<KZSettings> m_settings;
};

KZ_TEST(tst_KZCameraNavigation)
#include "tst_kzcameranavigation.moc"
