/*
 * Resolves colour names through a hash kept by each theme, filled from a fixed palette addressed
 * by index. The constructor stores the defaults; the first valid index lookup builds the palette,
 * which all themes then share. An index is turned into a colour when the name is set, so a lookup
 * by name reads just the hash. Setting a colour emits no signal, so code that keeps a looked-up
 * colour must ask again.
 */
#include "widgets/material/qtmaterialtheme.h"

#include <QDebug>
#include <QHash>
#include <QIcon>
#include <QVector>

struct QtMaterialThemePrivate
{
    // Colours are held by value with no link between names: "text" and "alternateText" start equal
    // but change separately.
    QHash<QString, QColor> colors;
};

namespace {

// Indices 0-223: 16 hues x 14 shades (50, 100, ..., 900, A100, A200, A400, A700) of red, pink,
// purple, deep purple, indigo, blue, light blue, cyan, teal, green, light green, lime, yellow,
// amber, orange and deep orange; 224-253: 3 hues x 10 shades (50 ... 900) of brown, blue grey and
// grey; then black and white.
const char *const paletteNames[256] = {
    // red
    "#ffebee", "#ffcdd2", "#ef9a9a", "#e57373", "#ef5350", "#f44336", "#e53935",
    "#d32f2f", "#c62828", "#b71c1c", "#ff8a80", "#ff5252", "#ff1744", "#d50000",
    // pink
    "#fce4ec", "#f8bbd0", "#f48fb1", "#f06292", "#ec407a", "#e91e63", "#d81b60",
    "#c2185b", "#ad1457", "#880e4f", "#ff80ab", "#ff4081", "#f50057", "#c51162",
    // purple
    "#f3e5f5", "#e1bee7", "#ce93d8", "#ba68c8", "#ab47bc", "#9c27b0", "#8e24aa",
    "#7b1fa2", "#6a1b9a", "#4a148c", "#ea80fc", "#e040fb", "#d500f9", "#aa00ff",
    // deep purple
    "#ede7f6", "#d1c4e9", "#b39ddb", "#9575cd", "#7e57c2", "#673ab7", "#5e35b1",
    "#512da8", "#4527a0", "#311b92", "#b388ff", "#7c4dff", "#651fff", "#6200ea",
    // indigo
    "#e8eaf6", "#c5cae9", "#9fa8da", "#7986cb", "#5c6bc0", "#3f51b5", "#3949ab",
    "#303f9f", "#283593", "#1a237e", "#8c9eff", "#536dfe", "#3d5afe", "#304ffe",
    // blue
    "#e3f2fd", "#bbdefb", "#90caf9", "#64b5f6", "#42a5f5", "#2196f3", "#1e88e5",
    "#1976d2", "#1565c0", "#0d47a1", "#82b1ff", "#448aff", "#2979ff", "#2962ff",
    // light blue
    "#e1f5fe", "#b3e5fc", "#81d4fa", "#4fc3f7", "#29b6f6", "#03a9f4", "#039be5",
    "#0288d1", "#0277bd", "#01579b", "#80d8ff", "#40c4ff", "#00b0ff", "#0091ea",
    // cyan
    "#e0f7fa", "#b2ebf2", "#80deea", "#4dd0e1", "#26c6da", "#00bcd4", "#00acc1",
    "#0097a7", "#00838f", "#006064", "#84ffff", "#18ffff", "#00e5ff", "#00b8d4",
    // teal
    "#e0f2f1", "#b2dfdb", "#80cbc4", "#4db6ac", "#26a69a", "#009688", "#00897b",
    "#00796b", "#00695c", "#004d40", "#a7ffeb", "#64ffda", "#1de9b6", "#00bfa5",
    // green
    "#e8f5e9", "#c8e6c9", "#a5d6a7", "#81c784", "#66bb6a", "#4caf50", "#43a047",
    "#388e3c", "#2e7d32", "#1b5e20", "#b9f6ca", "#69f0ae", "#00e676", "#00c853",
    // light green
    "#f1f8e9", "#dcedc8", "#c5e1a5", "#aed581", "#9ccc65", "#8bc34a", "#7cb342",
    "#689f38", "#558b2f", "#33691e", "#ccff90", "#b2ff59", "#76ff03", "#64dd17",
    // lime
    "#f9fbe7", "#f0f4c3", "#e6ee9c", "#dce775", "#d4e157", "#cddc39", "#c0ca33",
    "#afb42b", "#9e9d24", "#827717", "#f4ff81", "#eeff41", "#c6ff00", "#aeea00",
    // yellow
    "#fffde7", "#fff9c4", "#fff59d", "#fff176", "#ffee58", "#ffeb3b", "#fdd835",
    "#fbc02d", "#f9a825", "#f57f17", "#ffff8d", "#ffff00", "#ffea00", "#ffd600",
    // amber
    "#fff8e1", "#ffecb3", "#ffe082", "#ffd54f", "#ffca28", "#ffc107", "#ffb300",
    "#ffa000", "#ff8f00", "#ff6f00", "#ffe57f", "#ffd740", "#ffc400", "#ffab00",
    // orange
    "#fff3e0", "#ffe0b2", "#ffcc80", "#ffb74d", "#ffa726", "#ff9800", "#fb8c00",
    "#f57c00", "#ef6c00", "#e65100", "#ffd180", "#ffab40", "#ff9100", "#ff6d00",
    // deep orange
    "#fbe9e7", "#ffccbc", "#ffab91", "#ff8a65", "#ff7043", "#ff5722", "#f4511e",
    "#e64a19", "#d84315", "#bf360c", "#ff9e80", "#ff6e40", "#ff3d00", "#dd2c00",
    // brown
    "#efebe9", "#d7ccc8", "#bcaaa4", "#a1887f", "#8d6e63", "#795548", "#6d4c41",
    "#5d4037", "#4e342e", "#3e2723",
    // blue grey
    "#eceff1", "#cfd8dc", "#b0bec5", "#90a4ae", "#78909c", "#607d8b", "#546e7a",
    "#455a64", "#37474f", "#263238",
    // grey
    "#fafafa", "#f5f5f5", "#eeeeee", "#e0e0e0", "#bdbdbd", "#9e9e9e", "#757575",
    "#616161", "#424242", "#212121",
    // black, white
    "#000000", "#ffffff",
};

// Built once, on first use; kept until the process ends.
const QVector<QColor> &palette()
{
    // C++ runs this initialiser once even when several threads arrive together. It calls
    // makeColor, which must therefore not use the palette itself.
    static const QVector<QColor> colors = [] {
        QVector<QColor> table;
        table.reserve(QtMaterialTheme::PaletteSize);
        // The order of appending defines the index: the 256 names take 0 to 255, and one inserted
        // in the middle would shift the numbers the constructor uses.
        for (const char *name : paletteNames)
            table.append(QColor(QLatin1String(name)));
        // These take 256 to 261; alpha 0.87, the third, gets 258, the index behind "canvas".
        const qreal blackAlphas[] = {0.0, 1.0, 0.87, 0.54, 0.26, 0.12};
        for (qreal alpha : blackAlphas)
            table.append(QtMaterialTheme::makeColor(0, 0, 0, alpha));
        // These take 262 to 264 and bring the table to the 265 entries that the range check in
        // paletteColor relies on.
        const qreal whiteAlphas[] = {1.0, 0.87, 0.54};
        for (qreal alpha : whiteAlphas)
            table.append(QtMaterialTheme::makeColor(255, 255, 255, alpha));
        return table;
    }();
    return colors;
}

} // namespace

QtMaterialTheme::QtMaterialTheme(QObject *parent)
    : QObject(parent)
    , d(new QtMaterialThemePrivate)
{
    // Worked index: cyan is the eighth hue, so it starts at 7 x 14 = 98; shade 500 is the sixth of
    // its shades, which gives 98 + 5 = 103.
    setNamedPaletteColor(QStringLiteral("primary1"), 103);      // cyan 500
    setNamedPaletteColor(QStringLiteral("primary2"), 105);      // cyan 700
    setNamedPaletteColor(QStringLiteral("primary3"), 259);      // black, alpha 0.54
    setNamedPaletteColor(QStringLiteral("accent1"), 25);        // pink A200
    setNamedPaletteColor(QStringLiteral("accent2"), 245);       // grey 100
    setNamedPaletteColor(QStringLiteral("accent3"), 249);       // grey 500
    setNamedPaletteColor(QStringLiteral("text"), 255);          // white
    setNamedPaletteColor(QStringLiteral("alternateText"), 255); // white
    setNamedPaletteColor(QStringLiteral("canvas"), 258);        // black, alpha 0.87
    setNamedPaletteColor(QStringLiteral("border"), 247);        // grey 300
    setNamedPaletteColor(QStringLiteral("disabled"), 260);      // black, alpha 0.26
    setNamedPaletteColor(QStringLiteral("disabled2"), 261);     // black, alpha 0.12
    setNamedPaletteColor(QStringLiteral("disabled3"), 247);     // grey 300
}

// Defined where the private struct is complete, because unique_ptr needs the full type to delete
// it.
QtMaterialTheme::~QtMaterialTheme() = default;

QColor QtMaterialTheme::namedColor(const QString &name) const
{
    // constFind adds no entry for an unknown name, and it tells a missing name from one stored
    // with an invalid colour, which is returned without a warning.
    const auto found = d->colors.constFind(name);
    if (found == d->colors.constEnd()) {
        qWarning() << "A theme color matching the key '" << name << "' could not be found.";
        return QColor();
    }
    return *found;
}

void QtMaterialTheme::setNamedColor(const QString &name, const QColor &color)
{
    // Replaces an existing entry, so a default is overridden by reusing its name.
    d->colors.insert(name, color);
}

void QtMaterialTheme::setNamedPaletteColor(const QString &name, int paletteIndex)
{
    // An index outside the palette still replaces the entry, with an invalid colour.
    d->colors.insert(name, paletteColor(paletteIndex));
}

QColor QtMaterialTheme::makeColor(int red, int green, int blue, qreal alpha)
{
    // The channels run from 0 to 255 while alpha is a fraction; a channel out of range gives an
    // invalid colour.
    QColor color(red, green, blue);
    color.setAlphaF(alpha);
    return color;
}

QColor QtMaterialTheme::paletteColor(int index)
{
    // Checked here because QVector::at merely asserts its index, and release builds usually drop
    // that assertion.
    if (index < 0 || index >= PaletteSize)
        return QColor();
    return palette().at(index);
}

QIcon QtMaterialTheme::materialIcon(const QString &category, const QString &name)
{
    // The leading ":" selects Qt's compiled-in resources; "navigation" and "menu" give
    // ":/icons/icons/navigation/svg/production/ic_menu_24px.svg".
    return QIcon(QStringLiteral(":/icons/icons/") + category + QStringLiteral("/svg/production/ic_") + name
                 + QStringLiteral("_24px.svg"));
}
