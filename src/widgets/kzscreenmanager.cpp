/*
 * Keeps a list of the attached screens and the signal connections that belong to it. The
 * constructor fills the list and connects it; when a screen comes or goes, refreshScreens
 * disconnects the old list, reads the application's screens again and connects those. A density
 * change on a listed screen leads to screenStatusChanged, which writes the menu bar metrics to the
 * settings.
 */
#include "widgets/kzscreenmanager.h"

#include "scene/kzsettings.h"

#include <QDebug>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

KZScreenManager::KZScreenManager(QObject *parent)
    : QObject(parent)
{
    for (QScreen *screen : QGuiApplication::screens())
        m_screens.append(screen);
    connectScreens();
    // The cast gives null unless a GUI application object exists, and then attached and detached
    // screens are not followed.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::screenAdded, this, &KZScreenManager::screenAdded);
        connect(application, &QGuiApplication::screenRemoved, this, &KZScreenManager::screenRemoved);
    }
}

KZScreenManager::~KZScreenManager() = default;

QList<QScreen *> KZScreenManager::screens() const
{
    QList<QScreen *> screens;
    for (const QPointer<QScreen> &screen : m_screens) {
        // The guarded pointer turns null when its screen is destroyed, so callers get live
        // screens.
        if (screen)
            screens.append(screen);
    }
    return screens;
}

void KZScreenManager::screenStatusChanged()
{
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    // A font of 13 pixels gives a height of 32 (32.5 truncated) and a minimum height of 65.
    const int pixelSize = QFontInfo(QGuiApplication::font()).pixelSize();
    settings->setMenuBarHeight(int(pixelSize * 2.5));
    settings->setMenuBarMinimumHeight(pixelSize * 5);
}

void KZScreenManager::screenAdded(QScreen *)
{
    qDebug() << "screenAdded()";
    refreshScreens();
}

void KZScreenManager::screenRemoved(QScreen *)
{
    qDebug() << "screenRemoved()";
    refreshScreens();
}

void KZScreenManager::refreshScreens()
{
    // Must come before the list is cleared, because it walks that list. Without it, a screen that
    // stays attached would be connected twice and run screenStatusChanged twice for one change.
    disconnectScreens();
    m_screens.clear();
    for (QScreen *screen : QGuiApplication::screens())
        m_screens.append(screen);
    connectScreens();
}

void KZScreenManager::connectScreens()
{
    const QList<QScreen *> known = screens();
    qDebug() << "\n";
    if (known.size() != 1) {
        qDebug() << "--- multi display was detected. ---\n";
        qDebug() << "\n";
    }
    for (int i = 0; i < known.size(); ++i) {
        QScreen *screen = known.at(i);
        qDebug() << "Display " << i << "\n";
        qDebug() << "Width:" << screen->geometry().width() << " Heigt:" << screen->geometry().height() << "\n";
        qDebug() << "ppi:" << screen->physicalDotsPerInch() << " refreshRate:" << screen->refreshRate() << "Hz"
                 << "\n";
    }
    for (QScreen *screen : known) {
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &KZScreenManager::screenStatusChanged);
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, &KZScreenManager::screenStatusChanged);
    }
}

void KZScreenManager::disconnectScreens()
{
    for (QScreen *screen : screens())
        disconnect(screen, nullptr, this, nullptr);
}
