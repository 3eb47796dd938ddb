/*
 * Checks colours by painting into images and looking at exact pixels or hues. The list tests look
 * up an item's colour by its id and call the row delegate by hand with a style option filled in
 * here, so the expected text colours are known. The slider tests grab a KZGradientSlider and
 * sample its groove and its handle.
 */
#include "kztest.h"

#include "widgets/kzcoloredlistwidget.h"
#include "widgets/kzgradientslider.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace {

// Wants an exact match, so blended edge pixels of a glyph do not count. The area includes its last
// row and column and must lie inside the image.
bool imageHasColor(const QImage &image, const QRect &area, const QColor &color)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == color)
                return true;
        }
    }
    return false;
}

} // namespace

class tst_KZColoredListWidget : public QObject
{
    Q_OBJECT
private slots:
    void colorOfItemFindsTheFirstRowWithTheId_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("first of two with one id") << 7 << QColor(Qt::red);
        QTest::newRow("single") << 3 << QColor(Qt::blue);
        QTest::newRow("missing id") << 5 << QColor();
        QTest::newRow("decoration not a colour") << 9 << QColor();
        QTest::newRow("id not a number reads as 0") << 0 << QColor(Qt::yellow);
    }
    void colorOfItemFindsTheFirstRowWithTheId()
    {
        QFETCH(int, id);
        QFETCH(QColor, expected);
        KZColoredListWidget list;
        list.addColorItem("Edge", Qt::red, 7);
        list.addColorItem("Vertex", Qt::blue, 3);
        // Shares id 7 with the first row; the lookup must stop at the red one.
        list.addColorItem("Edge again", Qt::green, 7);
        // Replaces the white just stored, leaving a decoration that gives an invalid QColor.
        list.addColorItem("Named", Qt::white, 9)->setData(Qt::DecorationRole, QStringLiteral("not a colour"));
        // Overwrites the id 1 with a text; toInt() of "x" is 0, so this row answers to id 0.
        list.addColorItem("No id", Qt::yellow, 1)->setData(Qt::UserRole, QStringLiteral("x"));
        QListWidgetItem *item = list.item(1);
        QCOMPARE(item->text(), QString("Vertex"));
        QCOMPARE(item->data(Qt::UserRole).toInt(), 3);
        QCOMPARE(list.colorOfItem(id), expected);
    }

    // A selected row shows its text in the highlighted-text colour, on no highlight of its own.
    void selectedRowTextIsHighlightedTextOnThePlainBackground_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected") << true;
        QTest::newRow("not selected") << false;
    }
    void selectedRowTextIsHighlightedTextOnThePlainBackground()
    {
        QFETCH(bool, selected);
        KZColoredListWidget list;
        list.addColorItem("Grid", QColor(10, 200, 30), 2);
        // Three strong colours that differ from the swatch and the white background, so a matching
        // pixel can be told apart by its role.
        const QColor text(200, 0, 0), highlightedText(0, 0, 200), highlight(250, 250, 0);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 160, 20);
        option.palette.setColor(QPalette::Active, QPalette::Text, text);
        option.palette.setColor(QPalette::Active, QPalette::HighlightedText, highlightedText);
        option.palette.setColor(QPalette::Active, QPalette::Highlight, highlight);
        option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
        QImage image(160, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            list.itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
        }
        // The swatch: 2 pixels in, height - 10 wide and height - 4 high.
        const QRect swatch = KZColoredListDelegate::swatchRect(option.rect);
        QCOMPARE(swatch, QRect(2, 2, 10, 16));
        QCOMPARE(image.pixelColor(swatch.center()), QColor(10, 200, 30));
        QCOMPARE(image.pixelColor(swatch.right() + 1, swatch.center().y()), QColor(Qt::white));
        // right() is 11, the last column of the swatch, so the text is looked for from column 19
        // on.
        const QRect textArea(swatch.right() + 8, 0, 100, 20);
        QCOMPARE(imageHasColor(image, textArea, highlightedText), selected);
        QCOMPARE(imageHasColor(image, textArea, text), !selected);
        // Searches the whole row: even when selected, the highlight colour must not appear.
        QVERIFY(!imageHasColor(image, image.rect(), highlight));
    }

    // The groove shows colour A at its start and colour B at its end, or the hue circle.
    void gradientSliderDrawsItsChannel_data()
    {
        QTest::addColumn<bool>("hueMode");
        QTest::addColumn<int>("startHue");
        QTest::addColumn<int>("middleHue");
        // 240 is the hue of blue; -1 for the middle selects the exact colour comparison instead of
        // a hue.
        QTest::newRow("colours") << false << 240 << -1;
        QTest::newRow("hue") << true << 0 << 180;
    }
    void gradientSliderDrawsItsChannel()
    {
        QFETCH(bool, hueMode);
        QFETCH(int, startHue);
        QFETCH(int, middleHue);
        KZGradientSlider slider;
        slider.setOrientation(Qt::Horizontal);
        slider.setRange(0, 255);
        slider.setValue(255);   // the handle at the far end
        slider.resize(204, 18);
        // Set in hue mode as well, where the expected hues 0 and 180 show that the circle replaces
        // the blue.
        slider.setColors(Qt::blue, Qt::blue);
        slider.setHueMode(hueMode);
        const QImage image = slider.grab().toImage();
        const int y = 9;
        // Column 3 of 204 lies about 3 / 204 * 360 = 5.3 degrees into the hue circle, hence the
        // tolerance of 6; column 102 is the middle, 180 degrees.
        QVERIFY(qAbs(image.pixelColor(3, y).hsvHue() - startHue) <= 6);
        if (middleHue >= 0)
            QVERIFY(qAbs(image.pixelColor(102, y).hsvHue() - middleHue) <= 3);
        else
            QCOMPARE(image.pixelColor(102, y), QColor(Qt::blue));
    }

    void gradientSliderHandleOnlyWhileEnabled()
    {
        KZGradientSlider slider;
        slider.setOrientation(Qt::Horizontal);
        slider.setRange(0, 255);
        slider.setValue(128);
        slider.resize(204, 18);
        // A black groove cannot hold the handle colour by chance.
        slider.setColors(Qt::black, Qt::black);
        QPalette palette = slider.palette();
        palette.setColor(QPalette::Window, QColor(100, 50, 50));
        slider.setPalette(palette);
        const QImage enabled = slider.grab().toImage();
        slider.setEnabled(false);
        const QImage disabled = slider.grab().toImage();
        // Read while the slider is disabled, which gives the same colour, since setColor without a
        // group sets the window colour for all groups. lighter(160) raises the 100 to 160.
        const QColor handle = slider.palette().color(QPalette::Window).lighter(160);
        QVERIFY(imageHasColor(enabled, enabled.rect(), handle));
        QVERIFY(!imageHasColor(disabled, disabled.rect(), handle));
    }
};

KZ_TEST(tst_KZColoredListWidget)
#include "tst_kzcoloredlistwidget.moc"
