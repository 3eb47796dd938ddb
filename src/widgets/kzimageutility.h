#pragma once

class QAbstractButton;
class QColor;
class QGraphicsEffect;
class QIcon;
class QImage;
class QPalette;
class QString;

// Images and icons coloured from the application palette.

// Registers the images built into the library (kzimages.qrc) before their first use; a repeated
// call does nothing more.
void initImageResources();

// The shape's alpha channel filled with one colour: every pixel gets the colour's red, green and
// blue and the shape's alpha (the colour's own alpha is not used).
QImage tintedImage(const QImage &shape, const QColor &color);

// Renders the image through the graphics effect (a blur, a drop shadow) onto a transparent image
// larger by extent on every side. A null image gives a null image, a null effect the image
// unchanged. The effect is used up: it is deleted when the call returns.
QImage applyEffectToImage(const QImage &image, QGraphicsEffect *effect, int extent);

// Darkens (percent below 1, by factor 100 - percent) or lightens (by factor 100 + percent) every
// pixel that is neither fully transparent nor pure black. Nothing for a null image or percent 0.
void adjustImageBrightness(QImage *image, int percent);

// An icon of the image's shape in the palette's text colour, bright text when active and a text
// and window blend when disabled.
QIcon makeTintedIcon(const QString &path);
QIcon makeTintedIcon(const QString &path, const QPalette &palette);

// The icon of a tool-bar check button: the shape in a muted colour, in the highlight colour when
// checked (a text blend in a light palette) and a lighter text blend on hover in a dark palette.
void setGlowButtonIcon(QAbstractButton *button, const QString &path, const QColor &color);
