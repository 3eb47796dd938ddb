/*
 * Checks that a camera's state survives capture into a KZCameraRecord, a trip through a
 * QDataStream and application to a second camera, and that damaged streams are refused. The round
 * trip is judged mainly by the picture: points projected before the capture must land on the same
 * pixels in the restored camera. Data rows name the camera kind and the user actions to replay
 * before the capture.
 */
#include "kztest.h"
#include "kznear.h"

#include "cameratestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kzcamerarecord.h"
#include "scene/kzsettings.h"

#include <QBuffer>
#include <QDataStream>

#include <cmath>
#include <limits>
#include <memory>

using namespace cameratest;
using zvm::Vector3;

namespace {

// Neither this stream nor the reading ones below set a stream version, so both ends use the same
// default encoding.
QByteArray written(const KZCameraRecord &record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    record.write(out);
    return bytes;
}

// A camera moved away from its home in every way the user can.
void navigate(KZCameraNode &camera, const QString &how)
{
    // The release is sent with no buttons because it describes the state after the button has gone
    // up, while press and move carry the held ones.
    auto drag = [&camera](QPoint from, QPoint to, Qt::MouseButtons buttons,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        camera.mousePress(input(from, buttons, modifiers));
        camera.mouseMove(input(to, buttons, modifiers));
        camera.mouseRelease(input(to, Qt::NoButton));
    };
    if (how.contains(QLatin1String("reverse"))) {
        camera.setReverse(true);
        // Brings the matrices up to date with the flip before the drags below use the camera.
        camera.updateMatrices();
    }
    // Actions are found by substring and run in the order of these tests, not in the order of the
    // words. "pan orbit after pan" also contains "orbit", so it orbits, pans and then orbits
    // again.
    if (how.contains(QLatin1String("orbit")))
        drag(QPoint(10, 10), QPoint(47, -12), Qt::RightButton);
    if (how.contains(QLatin1String("target")))
        camera.setTarget(Vector3(35, -20, 55));
    if (how.contains(QLatin1String("pan")))
        drag(QPoint(40, 40), QPoint(70, 25), Qt::MiddleButton);
    if (how.contains(QLatin1String("orbit after pan")))
        drag(QPoint(10, 10), QPoint(-20, 30), Qt::RightButton);
    if (how.contains(QLatin1String("wheel")))
        camera.wheel(-240, Qt::NoButton);
    if (how.contains(QLatin1String("ortho")))
        camera.setOrtho(true);
    if (how.contains(QLatin1String("roll")))
        drag(QPoint(0, 0), QPoint(50, 0), Qt::RightButton);
    if (how.contains(QLatin1String("options"))) {
        camera.viewOptions()->showEdges = false;
        camera.viewOptions()->frontMode = true;
        camera.viewOptions()->showGrid = false;
    }
    camera.finishChange();
}

} // namespace

class tst_KZCameraRecord : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each data row as well as each plain test, so changed
    // settings cannot leak from one row into the next.
    void init() { m_settings = std::make_unique<KZSettings>(); }
    void cleanup() { m_settings.reset(); }

    // What is written reads back into a camera of the same kind that shows the same picture.
    void saveAndRestore_data()
    {
        // The kind is the int passed to the KZCameraNode constructor; these rows use 1, 2, 4, 8
        // and 16.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("how");

        QTest::newRow("reversed top") << 2 << "reverse";
        QTest::newRow("reversed front, panned") << 4 << "reverse pan options";
        QTest::newRow("reversed right, zoomed") << 8 << "reverse wheel";
        QTest::newRow("perspective, orbit target pan") << 1 << "orbit target pan wheel";
        QTest::newRow("perspective, orbit after pan") << 1 << "pan orbit after pan";
        QTest::newRow("perspective as ortho") << 1 << "orbit target ortho wheel";
        QTest::newRow("uv, rolled and panned") << 16 << "roll pan wheel options";
    }

    void saveAndRestore()
    {
        QFETCH(int, kind);
        QFETCH(QString, how);

        KZCameraNode camera(kind);
        prepare(camera, 150, 90);
        navigate(camera, how);
        // Size and matrices are settled again after the navigation, so the pixels noted below
        // belong to the final state of the camera.
        camera.setViewportSize(150, 90);
        camera.updateMatrices();
        // Three points that do not lie on one line: a single probe could stay put under a turn or
        // a zoom centred on it.
        const Vector3 probes[] = {Vector3(), Vector3(30, 60, -10), Vector3(-80, 5, 40)};
        Vector3 pixels[3];
        for (int i = 0; i < 3; ++i)
            pixels[i] = camera.project(probes[i]);

        const KZCameraRecord record = KZCameraRecord::capture(camera);
        // Capturing settles the camera without moving the picture.
        for (int i = 0; i < 3; ++i)
            QVERIFY_SAME_PIXEL(camera.project(probes[i]), pixels[i]);

        const QByteArray bytes = written(record);
        QDataStream in(bytes);
        KZCameraRecord read;
        QVERIFY(read.read(in));
        // The read must use up exactly what write produced; leftover bytes would shift whatever
        // follows the record in a longer stream.
        QVERIFY(in.atEnd());
        QCOMPARE(read.viewKind, kind);
        QCOMPARE(read.name, QStringLiteral("Camera"));

        KZCameraNode restored(kind);
        // Starts at 40 by 30 on purpose, so the size checks below pass only if applyTo carries 150
        // by 90 over.
        prepare(restored, 40, 30);
        read.applyTo(restored);
        QCOMPARE(restored.width(), 150.0f);
        QCOMPARE(restored.height(), 90.0f);
        QCOMPARE(restored.isReverse(), camera.isReverse());
        QCOMPARE(restored.isOrtho(), camera.isOrtho());
        QVERIFY_NEAR(restored.rotation(), camera.rotation(), 1e-4f);
        QCOMPARE(restored.target(), camera.target());
        QCOMPARE(restored.fieldOfView(), camera.fieldOfView());
        QCOMPARE(restored.orthoScale(), camera.orthoScale());
        QCOMPARE(restored.viewOptions()->showEdges, camera.viewOptions()->showEdges);
        QCOMPARE(restored.viewOptions()->frontMode, camera.viewOptions()->frontMode);
        QCOMPARE(restored.viewOptions()->showGrid, camera.viewOptions()->showGrid);
        // The view as the next frame prepares it.
        prepare(restored, 150, 90);
        // The reference pixels date from before the capture, so an error in capture, write, read
        // or applyTo would show here.
        for (int i = 0; i < 3; ++i)
            QVERIFY_SAME_PIXEL(restored.project(probes[i]), pixels[i]);
    }

    void reversedTopReadsBackReversed()
    {
        KZCameraNode top(KZCameraNode::Top);
        prepare(top);
        top.setReverse(true);
        // QDataStream keeps its own shared copy of the bytes, so the temporary array may go away
        // at the end of this statement.
        QDataStream in(written(KZCameraRecord::capture(top)));
        KZCameraRecord record;
        QVERIFY(record.read(in));
        QVERIFY(record.reverse);

        KZCameraNode restored(KZCameraNode::Top);
        record.applyTo(restored);
        // This camera was never prepared or given new matrices, so the flag and the rotation must
        // come from applyTo alone.
        QVERIFY(restored.isReverse());
        QCOMPARE(restored.rotation().x, 90.0f);
    }

    // Damaged records are refused; the camera is not touched because applyTo is never reached.
    void damagedRecordsAreRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("not a camera") << "type";
        QTest::newRow("nan distance") << "nan";
        QTest::newRow("infinite target") << "inf";
        QTest::newRow("zero field of view") << "fov";
        // A size converted to the viewport's int pixels: outside the int range it is damage.
        QTest::newRow("width beyond int") << "wide";
        QTest::newRow("height of 2^31") << "tall";
        QTest::newRow("width far below int") << "narrow";
    }

    void damagedRecordsAreRefused()
    {
        QFETCH(QString, damage);
        KZCameraNode camera(KZCameraNode::Perspective);
        prepare(camera);
        // Starts from a good capture and spoils one thing, so a refusal can be traced to that one
        // fault.
        KZCameraRecord record = KZCameraRecord::capture(camera);
        if (damage == QLatin1String("type"))
            record.nodeType = 0x4600004;
        // NaN makes every ordered comparison false, so a plain "less than the minimum" check would
        // let it through.
        if (damage == QLatin1String("nan"))
            record.distance = std::numeric_limits<float>::quiet_NaN();
        if (damage == QLatin1String("inf"))
            record.target.y = std::numeric_limits<float>::infinity();
        if (damage == QLatin1String("fov"))
            record.fieldOfView = 0.0f;
        if (damage == QLatin1String("wide"))
            record.width = 3.0e9f;
        // 2147483648 is one more than the largest int and is exact as a float. The largest int
        // itself rounds up to this value when converted to float, so a limit test with "less or
        // equal" against it would accept this height.
        if (damage == QLatin1String("tall"))
            record.height = 2147483648.0f;
        if (damage == QLatin1String("narrow"))
            record.width = -1.0e12f;
        QByteArray bytes = written(record);
        // Only the tail is lost, so the type code still reads well and the failure has to be
        // noticed when the stream runs out.
        if (damage == QLatin1String("truncated"))
            bytes.chop(3);

        QDataStream in(bytes);
        KZCameraRecord read;
        // Only the result is checked: after a failed read the contents of the record are not to be
        // relied on.
        QVERIFY(!read.read(in));
    }

    // A caller that has already taken the type code off the stream, for instance to choose what to
    // read, continues with readFields. It must start right behind those four bytes, or each later
    // field would be shifted.
    void readFieldsAfterTheTypeCode()
    {
        KZCameraNode camera(KZCameraNode::Right);
        prepare(camera);
        QDataStream in(written(KZCameraRecord::capture(camera)));
        qint32 type = 0;
        in >> type;
        QCOMPARE(type, qint32(11));
        KZCameraRecord record;
        QVERIFY(record.readFields(in));
        QCOMPARE(record.viewKind, 8);
    }

private:
    // Held only for its lifetime; the tests do not read it.
    std::unique_ptr<KZSettings> m_settings;
};

KZ_TEST(tst_KZCameraRecord)
#include "tst_kzcamerarecord.moc"
