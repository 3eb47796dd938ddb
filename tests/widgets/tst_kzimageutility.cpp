/*
 * Checks the helpers that recolour images and build icons from them: tinting, brightness,
 * rendering through a graphics effect, and the two icon makers. Everything starts from shape(),
 * whose few known pixels are enough to tell colour changes from alpha changes. The icon helpers
 * read from a path, so the shape is saved as a PNG first, and iconColor() then samples one pixel
 * for a given mode and state. Expected icon colours are computed from the application palette.
 */
#include "kztest.h"

#include "widgets/kzcolorutility.h"
#include "widgets/kzimageutility.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QPointer>
#include <QToolButton>

namespace {

// A 4 x 4 image: an opaque grey square in the middle, transparent around it, one black pixel.
QImage shape()
{
    // ARGB32 stores colours without multiplying them by alpha, so the half-transparent pixel at
    // (1, 2) reads back exactly as it was set.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(1, 1, QColor(100, 100, 100));
    image.setPixelColor(2, 1, QColor(100, 100, 100));
    image.setPixelColor(1, 2, QColor(100, 100, 100, 128));
    image.setPixelColor(2, 2, Qt::black);
    return image;
}

QColor iconColor(const QIcon &icon, QIcon::Mode mode, QIcon::State state)
{
    // Asking for 4 pixels matches the source size, so no scaling blurs the sample, and (1, 1) is
    // an opaque pixel of the shape.
    return icon.pixmap(4, mode, state).toImage().pixelColor(1, 1);
}

} // namespace

class tst_KZImageUtility : public QObject
{
    Q_OBJECT
private slots:
    void tintKeepsTheShape()
    {
        // The tint's own alpha of 40 must be ignored: the opaque pixel stays opaque and the one
        // with alpha 128 keeps 128.
        const QImage tinted = tintedImage(shape(), QColor(10, 200, 30, 40));
        QCOMPARE(tinted.pixelColor(1, 1), QColor(10, 200, 30));
        QCOMPARE(tinted.pixelColor(1, 2), QColor(10, 200, 30, 128));
        QCOMPARE(tinted.pixelColor(0, 0).alpha(), 0);
        QVERIFY(tintedImage(QImage(), Qt::red).isNull());
    }

    void brightness_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QColor>("grey");
        // The percentage is added to 100 to give Qt's factor, with the sign choosing the
        // direction: 20 calls for lighter(120), which takes grey 100 to 120, and -20 for
        // darker(120), which takes it to about 83.
        QTest::newRow("darker by factor 120") << -20 << QColor(100, 100, 100).darker(120);
        QTest::newRow("lighter by factor 120") << 20 << QColor(100, 100, 100).lighter(120);
        QTest::newRow("0 changes nothing") << 0 << QColor(100, 100, 100);
    }
    void brightness()
    {
        QFETCH(int, percent);
        QFETCH(QColor, grey);
        QImage image = shape();
        adjustImageBrightness(&image, percent);
        QCOMPARE(image.pixelColor(1, 1).rgb(), grey.rgb());
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::black));   // pure black stays
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // A null image must be tolerated. There is nothing to compare, the call just has to
        // return.
        adjustImageBrightness(nullptr, percent);
    }

    void effectRendersWithAMargin()
    {
        QVERIFY(applyEffectToImage(QImage(), nullptr, 3).isNull());
        // Without an effect the image comes back unchanged, and the margin of 3 is not added
        // either.
        QCOMPARE(applyEffectToImage(shape(), nullptr, 3), shape());

        QObject owner;
        QPointer<QGraphicsOpacityEffect> effect = new QGraphicsOpacityEffect(&owner);
        effect->setOpacity(1.0);
        const QImage result = applyEffectToImage(shape(), effect, 3);
        // The margin goes on all four sides: 4 + 2 * 3 = 10, and source pixel (1, 1) moves to (4,
        // 4).
        QCOMPARE(result.size(), QSize(10, 10));
        QCOMPARE(result.pixelColor(4, 4), QColor(100, 100, 100));
        QCOMPARE(result.pixelColor(0, 0).alpha(), 0);
        QVERIFY(effect.isNull());   // used up, and gone from its owner
        QVERIFY(owner.children().isEmpty());
    }

    void tintedIconModes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("shape.png");
        QVERIFY(shape().save(path));
        const QPalette palette = QApplication::palette();
        const QIcon icon = makeTintedIcon(path);
        QCOMPARE(iconColor(icon, QIcon::Normal, QIcon::Off), palette.color(QPalette::Text));
        QCOMPARE(iconColor(icon, QIcon::Active, QIcon::Off), palette.color(QPalette::BrightText));
        QCOMPARE(iconColor(icon, QIcon::Active, QIcon::On), palette.color(QPalette::BrightText));
        QCOMPARE(iconColor(icon, QIcon::Disabled, QIcon::Off),
                 blendColor(palette.color(QPalette::Text), palette.color(QPalette::Window), 50));
    }

    void glowIcon_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light palette") << false;
        QTest::newRow("dark palette") << true;
    }
    void glowIcon()
    {
        QFETCH(bool, dark);
        // The application palette is shared by the whole process, so it is kept here for the last
        // step to put back.
        const QPalette previous = QApplication::palette();
        QPalette palette = previous;
        // setGlowButtonIcon() is given no dark flag. The data rows differ in nothing but this
        // palette, so the choice of colours must come from it.
        palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(230, 230, 230));
        palette.setColor(QPalette::Text, dark ? QColor(220, 220, 220) : QColor(20, 20, 20));
        QApplication::setPalette(palette);
        QTemporaryDir dir;
        const QString path = dir.filePath("shape.png");
        QVERIFY(shape().save(path));

        QToolButton button;
        const QColor accent(0, 224, 255);
        setGlowButtonIcon(&button, path, accent);
        const QColor window = palette.color(QPalette::Window);
        const QColor text = palette.color(QPalette::Text);
        const QIcon icon = button.icon();
        QCOMPARE(iconColor(icon, QIcon::Normal, QIcon::Off), blendColor(window, text, 70));
        // The accent colour appears on a dark palette. A light one uses a blend of text and window
        // instead.
        QCOMPARE(iconColor(icon, QIcon::Active, QIcon::On), dark ? accent : blendColor(text, window, 75));
        // Checked without its own pixmap: the (Active, On) one.
        QCOMPARE(iconColor(icon, QIcon::Normal, QIcon::On), iconColor(icon, QIcon::Active, QIcon::On));
        // On a light palette this equals the (Normal, Off) colour, so hovering changes nothing
        // there. A dark palette has its own blend.
        QCOMPARE(iconColor(icon, QIcon::Active, QIcon::Off),
                 dark ? blendColor(text, window, 60) : blendColor(window, text, 70));
        QApplication::setPalette(previous);
    }
};

KZ_TEST(tst_KZImageUtility)
#include "tst_kzimageutility.moc"
