#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QTabletEvent;
class QWidget;

// The pen pressure that the views read in pen mode 1 ("PenAndTouch/Mode"). On Windows it came
// from a Wintab driver watched through the native messages of the main window; that driver does
// not exist on this platform, so this class reports the driver as unavailable and takes the
// pressure from the system's own tablet events instead (Qt's QTabletEvent, which XInput2 feeds).
// The pressure is 1.0 until a pen reports one and then keeps the last reported value, also after
// the pen has left; a device without a pressure axis leaves it unchanged.
//
// There is one instance for the program: the main window creates it with itself as the window
// (and as its parent) and installs it at the end of its construction. instance() is where the
// views find it; without one they use 1.0.
class TabletSupport : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit TabletSupport(QWidget *window, QObject *parent = nullptr);
    ~TabletSupport() override;

    static TabletSupport *instance();

    // Starts watching the application's tablet and proximity events (once).
    void install();
    bool isInstalled() const { return m_installed; }
    // False: there is no Wintab driver here.
    bool isEnabled() const { return m_enabled; }

    double pressure() const { return m_pressure; }

    // Records the pressure of a tablet event from a device that reports one; the event filter
    // calls it for every tablet press, move and release.
    void tabletEvent(const QTabletEvent *event);
    // True for the devices whose events carry a pressure axis.
    static bool hasPressureAxis(const QTabletEvent *event);

    // Only "windows_generic_MSG" messages would be examined; none arrive on this platform.
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

protected:
    // Tablet events update the pressure (and pass on); proximity events are logged and consumed.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    double m_pressure = 1.0;
    bool m_enabled = false;
    bool m_installed = false;

    static TabletSupport *s_instance;
};
