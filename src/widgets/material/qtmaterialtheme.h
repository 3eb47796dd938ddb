#pragma once

#include <QColor>
#include <QObject>

#include <memory>

class QIcon;
struct QtMaterialThemePrivate;

// The colour theme of the material widgets (snackbar, flat button, circular progress): a table
// from short colour names ("primary1", "canvas", "text", ...) to colours. A new theme holds the
// dark defaults: "text" is white and "canvas" black at 87 % opacity.
class QtMaterialTheme : public QObject
{
    Q_OBJECT
public:
    // Entries of the fixed colour palette: the Material Design palette (2014) followed by black,
    // white and seven black and white colours with alpha.
    enum { PaletteSize = 265 };

    explicit QtMaterialTheme(QObject *parent = nullptr);
    ~QtMaterialTheme() override;

    // The colour stored under the name; an invalid colour and a warning for an unknown name.
    QColor namedColor(const QString &name) const;
    void setNamedColor(const QString &name, const QColor &color);
    void setNamedPaletteColor(const QString &name, int paletteIndex);

    // (red, green, blue) with the floating alpha 0.0 to 1.0.
    static QColor makeColor(int red, int green, int blue, qreal alpha);
    // The palette colour of the index; an invalid colour outside 0 to PaletteSize - 1.
    static QColor paletteColor(int index);
    // The icon ":/icons/icons/<category>/svg/production/ic_<name>_24px.svg".
    static QIcon materialIcon(const QString &category, const QString &name);

private:
    const std::unique_ptr<QtMaterialThemePrivate> d;
};
