/*
 * Tests the parts of an on-screen icon that need no GPU: the pictures for its two states, the area
 * that answers to the mouse, and its opacity. Pictures are checked by sampling pixels against
 * palette colours, so the test palette must be set before makeImage() runs. Hover state comes from
 * the latest hitTest() call and checked state from onToggled(), and opacity() combines the two.
 */
#include "kztest.h"

#include "render/kzhudicon.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPalette>

#include <memory>

namespace {

const char *const kGlyph = ":/svg/Resources/paint_brush.svg";

// Sums the channel differences, from 0 to 765, ignoring alpha. The closest two of the four test
// colours are face and dark, 160 + 40 + 40 = 240 apart, far above the 30 that counts as a match.
int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Whether some opaque pixel of the picture is close to the colour.
bool shows(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && colourDistance(c, colour) < 30)
                return true;
        }
    return false;
}

} // namespace

// The icon without OpenGL: its pictures, its square and its opacity. The application palette is
// set to three far-apart colours for face, glyph and checked glyph.
class tst_KZHUDIcon : public QObject
{
    Q_OBJECT
private:
    QPalette m_saved;
    const QColor m_face{40, 40, 40};
    const QColor m_text{250, 250, 250};
    const QColor m_bright{0, 224, 255};
    const QColor m_dark{200, 0, 0};

private slots:
    void initTestCase()
    {
        // The palette belongs to the whole application, so the old one is kept and put back after
        // the last test.
        m_saved = QGuiApplication::palette();
        QPalette palette = m_saved;
        palette.setColor(QPalette::Window, m_face);
        palette.setColor(QPalette::Text, m_text);
        palette.setColor(QPalette::BrightText, m_bright);
        palette.setColor(QPalette::Dark, m_dark);
        QGuiApplication::setPalette(palette);
    }
    void cleanupTestCase() { QGuiApplication::setPalette(m_saved); }

    void picturesShowFaceAndGlyph_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::newRow("unchecked") << false;
        QTest::newRow("checked") << true;
    }
    void picturesShowFaceAndGlyph()
    {
        QFETCH(bool, checked);
        const QImage image = KZHUDIcon::makeImage(QLatin1String(kGlyph), 32, checked);
        QCOMPARE(image.size(), QSize(32, 32));
        // The rounded face: transparent corner, the face colour inside, the dark border.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(3, 16), m_face);
        // Smoothing may blend the edge pixel, hence the looser second limit. The plain face colour
        // is 240 away and still fails it.
        QVERIFY(shows(image, m_dark) || colourDistance(image.pixelColor(0, 16), m_dark) < 120);
        QVERIFY(shows(image, checked ? m_bright : m_text));
        // A blend of face and text is a grey, at least 255 away from the bright colour, so
        // smoothed glyph edges cannot match the wrong state.
        QVERIFY(!shows(image, checked ? m_text : m_bright));
    }

    void unreadableFileStillShowsTheFace()
    {
        // This must precede the call that warns. Qt Test also fails the test if the exact message
        // never arrives.
        QTest::ignoreMessage(QtWarningMsg, "HUD icon :/svg/Resources/no-such-icon.svg could not be loaded.");
        const QImage image = KZHUDIcon::makeImage(QStringLiteral(":/svg/Resources/no-such-icon.svg"), 32, false);
        QCOMPARE(image.pixelColor(16, 16), m_face);
        QCOMPARE(image.pixelColor(3, 16), m_face);
        QVERIFY(!shows(image, m_text));
    }

    void squareIncludesItsLastColumnAndRow()
    {
        KZHUDIcon icon(QLatin1String(kGlyph), 10);
        icon.setPosition(QPoint(100, 50));
        const int s = icon.iconSize();
        QCOMPARE(icon.rect(), QRect(100, 50, s, s));
        QVERIFY(icon.hitTest(QPointF(100, 50)));
        QVERIFY(icon.isHovered());
        QVERIFY(icon.hitTest(QPointF(100 + s - 1, 50 + s - 1)));
        // The square is half-open: 100 + s - 0.5 is inside and 100 + s is not. A comparison with
        // QRect::right(), which is 100 + s - 1, would lose this last fraction.
        QVERIFY(icon.hitTest(QPointF(100 + s - 0.5, 50)));
        QVERIFY(!icon.hitTest(QPointF(100 + s, 50)));
        // A miss also clears the hover state left by the earlier hit.
        QVERIFY(!icon.isHovered());
        QVERIFY(!icon.hitTest(QPointF(100, 50 + s)));
        QVERIFY(!icon.hitTest(QPointF(99, 50)));
    }

    void opacityFollowsHoverAndMode_data()
    {
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<float>("opacity");
        QTest::newRow("idle") << false << false << 0.5f;
        QTest::newRow("hovered") << true << false << 0.75f;
        QTest::newRow("checked") << false << true << 1.0f;
        // Hovering outranks being checked, so a checked icon drops from 1.0 to 0.75 under the
        // pointer.
        QTest::newRow("checked and hovered") << true << true << 0.75f;
    }
    void opacityFollowsHoverAndMode()
    {
        QFETCH(bool, hovered);
        QFETCH(bool, checked);
        QFETCH(float, opacity);
        KZHUDIcon icon(QLatin1String(kGlyph), 20);
        // No position is set, so this relies on the initial square containing (14, 14) but not (0,
        // 0).
        icon.hitTest(hovered ? QPointF(14, 14) : QPointF(0, 0));
        icon.onToggled(checked);
        QCOMPARE(icon.isHighlighted(), checked);
        QCOMPARE(icon.opacity(), opacity);
    }

    void drawWithoutGpuObjectsDoesNothing()
    {
        KZHUDIcon icon(QLatin1String(kGlyph), 20);
        // Nothing is compared here. The null program means draw() has to return before using it
        // while no GPU objects exist, both before and after releaseGL().
        icon.draw(nullptr);
        icon.releaseGL();
        icon.draw(nullptr);
    }
};

KZ_TEST(tst_KZHUDIcon)
#include "tst_kzhudicon.moc"
