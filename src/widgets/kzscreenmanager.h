#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QScreen;

// Watches the displays: logs each one's size, pixel density and refresh rate, follows displays
// being attached and detached, and whenever a display's density changes recomputes the main menu
// bar's heights from the application font. Start-up creates one, without a parent, right after
// the application object and calls screenStatusChanged once the application font is set.
class KZScreenManager : public QObject
{
    Q_OBJECT
public:
    explicit KZScreenManager(QObject *parent = nullptr);
    ~KZScreenManager() override;

    // The screens known since the last refresh, in the application's order.
    QList<QScreen *> screens() const;

public slots:
    // Stores the main menu bar's heights in the settings: the application font's pixel size p
    // gives the button height p * 2.5 (truncated) and the minimum height p * 5.
    void screenStatusChanged();
    // Log the change and list and connect the application's screens anew; the metrics stay.
    void screenAdded(QScreen *screen);
    void screenRemoved(QScreen *screen);

private:
    // Logs the known screens and connects their density changes to screenStatusChanged.
    void connectScreens();
    void disconnectScreens();
    void refreshScreens();

    QList<QPointer<QScreen>> m_screens;
};
