#include "widgets/kzscreenmanager.h"

#include "scene/kzsettings.h"

#include <QApplication>
#include <QFontInfo>

KZScreenManager::KZScreenManager(QObject *parent)
    : QObject(parent)
{
}

KZScreenManager::~KZScreenManager() = default;

void KZScreenManager::updateFontMetrics()
{
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    const int pixelSize = QFontInfo(QApplication::font()).pixelSize();
    settings->setMenuBarHeight(int(pixelSize * 2.5));
    settings->setMenuBarMinimumHeight(pixelSize * 5);
}
