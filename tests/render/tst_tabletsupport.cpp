/*
 * Sends synthetic tablet events through the application and checks the pressure that a
 * TabletSupport object reports afterwards. The events go out with QApplication::sendEvent, and the
 * object reacts to them once install() has been called. Proximity events are checked through the
 * debug line they log, native messages by calling the filter directly.
 */
#include "kztest.h"

#include "render/tabletsupport.h"

#include <QApplication>
#include <QTabletEvent>
#include <QWidget>

namespace {

bool sendPenEvent(QObject *target, QEvent::Type type, QTabletEvent::TabletDevice device, qreal pressure)
{
    QTabletEvent event(type, QPointF(5, 5), QPointF(5, 5), device, QTabletEvent::Pen, pressure, 0, 0, 0.0,
                       0.0, 0, Qt::NoModifier, 7, Qt::LeftButton, Qt::LeftButton);
    return QApplication::sendEvent(target, &event);
}

} // namespace

class tst_TabletSupport : public QObject
{
    Q_OBJECT
private slots:
    void pressureFollowsPensWithAPressureAxis()
    {
        QWidget window;
        // The expected message is registered before the code that logs it, since ignoreMessage
        // matches later output; a registered message that does not appear fails the test.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Wintab is not available")));
        TabletSupport tablet(&window);
        QCOMPARE(TabletSupport::instance(), &tablet);
        QVERIFY(!tablet.isEnabled());
        // Until a pen event has been taken, full pressure is reported.
        QCOMPARE(tablet.pressure(), 1.0);
        // Not installed: nothing is watched yet.
        sendPenEvent(&window, QEvent::TabletPress, QTabletEvent::Stylus, 0.25);
        QCOMPARE(tablet.pressure(), 1.0);
        tablet.install();
        // Installing twice has to leave one working installation: the next press must still give
        // exactly 0.5.
        tablet.install();
        QVERIFY(tablet.isInstalled());
        sendPenEvent(&window, QEvent::TabletPress, QTabletEvent::Stylus, 0.5);
        QCOMPARE(tablet.pressure(), 0.5);
        // A puck has no pressure axis: the pressure stays.
        sendPenEvent(&window, QEvent::TabletMove, QTabletEvent::Puck, 0.0);
        QCOMPARE(tablet.pressure(), 0.5);
        sendPenEvent(&window, QEvent::TabletMove, QTabletEvent::Airbrush, 0.75);
        QCOMPARE(tablet.pressure(), 0.75);
        // The pen leaving keeps the last value.
        sendPenEvent(&window, QEvent::TabletRelease, QTabletEvent::Stylus, 0.75);
        QCOMPARE(tablet.pressure(), 0.75);
    }

    void proximityIsLoggedAndConsumed_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");
        QTest::newRow("enter") << int(QEvent::TabletEnterProximity) << "TabletEnterProximity";
        QTest::newRow("leave") << int(QEvent::TabletLeaveProximity) << "TabletLeaveProximity";
    }
    void proximityIsLoggedAndConsumed()
    {
        QFETCH(int, type);
        QFETCH(QString, line);
        TabletSupport tablet(nullptr);
        // The receiver below is a plain QObject that logs nothing, so the expected line can come
        // just from the installed object.
        tablet.install();
        QTabletEvent event(QEvent::Type(type), QPointF(), QPointF(), QTabletEvent::Stylus, QTabletEvent::Pen,
                           0.0, 0, 0, 0.0, 0.0, 0, Qt::NoModifier, 7, Qt::NoButton, Qt::NoButton);
        QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
        QObject receiver;
        QApplication::sendEvent(&receiver, &event);
        // The event carried pressure 0.0, so a value still at 1.0 shows that proximity events
        // leave the pressure alone.
        QCOMPARE(tablet.pressure(), 1.0);
    }

    void nativeMessagesPassThrough()
    {
        TabletSupport tablet(nullptr);
        long result = 0;
        // False lets the message go on to its normal handling, and the result must stay as the
        // caller set it.
        QVERIFY(!tablet.nativeEventFilter("windows_generic_MSG", nullptr, &result));
        QVERIFY(!tablet.nativeEventFilter("xcb_generic_event_t", nullptr, &result));
        QCOMPARE(result, 0L);
    }
};

KZ_TEST(tst_TabletSupport)
#include "tst_tabletsupport.moc"
