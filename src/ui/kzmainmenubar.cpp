/*
 * Draws a menu bar over a wallpaper or plain colour and keeps it at least as tall as the settings
 * ask; both size hints apply the same minimum.
 */
#include "ui/kzmainmenubar.h"

#include "scene/kzsettings.h"

#include <QPainter>
#include <QPixmap>

KZMainMenuBar::KZMainMenuBar(QWidget *parent)
    : QMenuBar(parent)
{
}

KZMainMenuBar::~KZMainMenuBar() = default;

// Without settings this is 0, so qMax() keeps the height Qt worked out.
static int settingsHeight()
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->menuBarHeight() : 0;
}

QSize KZMainMenuBar::sizeHint() const
{
    QSize size = QMenuBar::sizeHint();
    size.setHeight(qMax(size.height(), settingsHeight()));
    return size;
}

QSize KZMainMenuBar::minimumSizeHint() const
{
    QSize size = QMenuBar::minimumSizeHint();
    size.setHeight(qMax(size.height(), settingsHeight()));
    return size;
}

void KZMainMenuBar::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class paints on the same widget.
        QPainter painter(this);
        const KZSettings *settings = KZSettings::instance();
        const QPixmap *wallpaper = settings ? settings->wallpaper() : nullptr;
        if (wallpaper && !wallpaper->isNull())
            painter.drawPixmap(rect(), *wallpaper, QRect(QPoint(0, 0), size()));
        else
            painter.fillRect(rect(), palette().color(QPalette::Window));
    }
    QMenuBar::paintEvent(event);
}
