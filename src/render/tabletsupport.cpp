/*
 * Records pen pressure from Qt's tablet events through a filter on the application object. The
 * constructor only registers the instance; pressure changes through the filter once install() has
 * run, and the destructor undoes both.
 */
#include "render/tabletsupport.h"

#include <QCoreApplication>
#include <QTabletEvent>
#include <QWidget>
#include <QtDebug>

TabletSupport *TabletSupport::s_instance = nullptr;

TabletSupport::TabletSupport(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    // The first object created stays the instance; a later one does not replace it.
    if (!s_instance)
        s_instance = this;
    qDebug("Wintab is not available on this platform: pen pressure comes from the system's tablet events.");
}

TabletSupport::~TabletSupport()
{
    // The application object may already be gone at this point, and its filters with it.
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (s_instance == this)
        s_instance = nullptr;
}

TabletSupport *TabletSupport::instance()
{
    return s_instance;
}

void TabletSupport::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application the flag stays false, so a later call can still install the filter.
    if (m_installed || !app)
        return;
    app->installEventFilter(this);
    m_installed = true;
}

bool TabletSupport::hasPressureAxis(const QTabletEvent *event)
{
    switch (event->deviceType()) {
    case QTabletEvent::Stylus:
    case QTabletEvent::Airbrush:
    case QTabletEvent::RotationStylus:
    case QTabletEvent::XFreeEraser:
        return true;
    default:
        return false;  // pucks, 4D mice and unknown devices report no pressure
    }
}

void TabletSupport::tabletEvent(const QTabletEvent *event)
{
    // The last value stays when the device has no pressure axis.
    if (event && hasPressureAxis(event))
        m_pressure = event->pressure();
}

bool TabletSupport::nativeEventFilter(const QByteArray &, void *, long *)
{
    return false;
}

bool TabletSupport::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        tabletEvent(static_cast<QTabletEvent *>(event));
        // Returning false lets the event travel on to the widget under the pen.
        return false;
    case QEvent::TabletEnterProximity:
        qDebug("TabletEnterProximity");
        return true;
    case QEvent::TabletLeaveProximity:
        qDebug("TabletLeaveProximity");
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
