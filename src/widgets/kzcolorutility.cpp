/*
 * Works out widget colours with integer arithmetic on 0 to 255 channels.
 */
#include "widgets/kzcolorutility.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

QColor blendColor(const QColor &a, const QColor &b, int percent)
{
    QColor result = a;
    const int rest = 100 - percent;
    // Truncating each part can lose one step: 255 blended with 255 at 70 percent gives 178 + 76 =
    // 254.
    result.setRed(a.red() * percent / 100 + b.red() * rest / 100);
    result.setGreen(a.green() * percent / 100 + b.green() * rest / 100);
    result.setBlue(a.blue() * percent / 100 + b.blue() * rest / 100);
    return result;
}

bool isDarkPalette()
{
    // Read anew on each call, so a changed palette is noticed.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.red() < 128 && window.green() < 128 && window.blue() < 128;
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}
