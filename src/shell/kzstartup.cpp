/*
 * Turns the settings, the locale and the system's os-release files into the OpenGL format, the
 * application font and the OS name. The Shift state reaches the format function as an argument, so
 * that function never asks the keyboard itself. The one piece of shared state is the query pointer
 * below.
 */
#include "shell/kzstartup.h"

#include "scene/kzsettings.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QSurfaceFormat>
#include <QSysInfo>

namespace {

bool (*shiftQuery)() = nullptr;

// PRETTY_NAME of an os-release file, without its quotes; empty when there is none.
QString prettyNameFrom(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_NAME=")))
            continue;
        // Quotes go only as a matching pair: "My OS 1" in quotes gives My OS 1, while a lone quote
        // stays.
        QString value = line.mid(int(qstrlen("PRETTY_NAME=")));
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

} // namespace

bool isShiftHeld()
{
    if (shiftQuery)
        return shiftQuery();
    // Asks for the keys held at this moment; the state Qt keeps from past events can be stale
    // while no events are being processed.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void setShiftQuery(bool (*query)())
{
    shiftQuery = query;
}

QSurfaceFormat startupSurfaceFormat(KZSettings &settings, bool shiftHeld)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    if (shiftHeld) {
        // Must come before the switch and setSamples, which read these fields back.
        settings.glCore = 0;
        settings.glSamples = 0;
    }
    switch (settings.glCore) {
    case 2:
        format.setVersion(4, 0);
        format.setProfile(QSurfaceFormat::CoreProfile);
        break;
    case 1:
        format.setVersion(4, 0);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        break;
    default:
        format.setVersion(2, 1);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        break;
    }
    format.setSamples(settings.glSamples);
    format.setSwapInterval(settings.glSwapInterval);
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    return format;
}

QFont startupFont(const QLocale &locale, const QString &fontType, int pointSize)
{
    QString face = fontType;
    if (face.isEmpty())
        face = locale == QLocale(QLocale::Japanese) ? QStringLiteral("Meiryo UI") : QStringLiteral("Tahoma");
    QFont font(face);
    // Qt rejects point sizes of 0 and below, so the font then keeps its default size.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

QString operatingSystemName(bool *supported)
{
    if (supported)
        *supported = true;
    QString name = prettyNameFrom(QStringLiteral("/etc/os-release"));
    // An empty PRETTY_NAME counts like a missing file, so the search goes on.
    if (name.isEmpty())
        name = prettyNameFrom(QStringLiteral("/usr/lib/os-release"));
    if (name.isEmpty())
        name = QSysInfo::prettyProductName();
    return name;
}
