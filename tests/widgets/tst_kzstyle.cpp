/*
 * Checks the application style: its dark palette, its style sheet, the metrics that scale with the
 * display, its text and icon drawing, and the ripple shown on hovered menu items. Most tests build
 * the style through a StyleFixture and then look at the application palette and sheet, at grabbed
 * pictures or at the style's own state. Colour checks search a picture for one exact colour, which
 * is why texts are drawn in a large bold font. In the ripple tests the settings are filled in
 * before the fixture is built, and hovers are then sent by direct calls or by emitting the menu's
 * signals.
 */
#include "kztest.h"

#include "kzstylefixture.h"
#include "widgettestutil.h"
#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "widgets/kzstyle.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QVariantAnimation>

#include <memory>

// Needed for the enum values to travel through the test tables as QVariant columns.
Q_DECLARE_METATYPE(QPalette::ColorRole)
Q_DECLARE_METATYPE(QStyle::PixelMetric)

namespace {

// True when some pixel of the image has exactly this colour: fully covered pixels of a text
// drawn in a large bold font carry the pen colour unblended.
bool containsColor(const QImage &image, const QColor &color)
{
    // In this format each pixel reads back with full alpha, so the comparison with an opaque
    // colour comes down to red, green and blue.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            if (rgb.pixelColor(x, y) == color)
                return true;
        }
    }
    return false;
}

// At 40 bold pixels the strokes are several pixels wide, so some pixels lie wholly inside a
// letter. In a small font, antialiasing could blend them all with the background.
QFont largeBoldFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(40);
    font.setBold(true);
    return font;
}

// A menu that tells how many receivers its hover signal has.
class CountingMenu : public QMenu
{
public:
    // receivers() is protected in QObject, hence the subclass. It looks the signal up by its text,
    // so the signature has to match exactly; it counts connections and calls nothing.
    int hoverReceivers() const { return receivers(SIGNAL(hovered(QAction*))); }
};

} // namespace

class tst_KZStyle : public QObject
{
    Q_OBJECT
private slots:
    void styleIsBuiltOverTheNamedBaseStyle()
    {
        widgettest::StyleFixture fixture;
        QVERIFY(fixture.style().baseStyle() != nullptr);
        // Compared in lower case, since only the name of the style matters and not its spelling.
        QCOMPARE(fixture.style().baseStyle()->objectName().toLower(), QString("fusion"));
    }

    void paletteIsTheDarkRoleTableInEveryGroup_data()
    {
        QTest::addColumn<QPalette::ColorRole>("role");
        QTest::addColumn<QColor>("color");
        QTest::newRow("Window") << QPalette::Window << QColor(58, 58, 58);
        QTest::newRow("WindowText") << QPalette::WindowText << QColor(200, 200, 200);
        QTest::newRow("Base") << QPalette::Base << QColor(42, 42, 42);
        QTest::newRow("AlternateBase") << QPalette::AlternateBase << QColor(44, 44, 44);
        QTest::newRow("Text") << QPalette::Text << QColor(200, 200, 200);
        QTest::newRow("Button") << QPalette::Button << QColor(74, 74, 74);
        QTest::newRow("Shadow") << QPalette::Shadow << QColor(52, 52, 52);
        QTest::newRow("ButtonText") << QPalette::ButtonText << QColor(200, 200, 200);
        QTest::newRow("Light") << QPalette::Light << QColor(72, 72, 72);
        QTest::newRow("Dark") << QPalette::Dark << QColor(52, 52, 52);
        QTest::newRow("HighlightedText") << QPalette::HighlightedText << QColor(240, 240, 240);
        QTest::newRow("ToolTipBase") << QPalette::ToolTipBase << QColor(48, 48, 48);
        QTest::newRow("ToolTipText") << QPalette::ToolTipText << QColor(255, 255, 255);
        QTest::newRow("Midlight") << QPalette::Midlight << QColor(255, 255, 255);
        QTest::newRow("BrightText") << QPalette::BrightText << QColor(0, 224, 255);
        QTest::newRow("Highlight") << QPalette::Highlight << QColor(128, 128, 128);
        QTest::newRow("Link") << QPalette::Link << QColor(0, 180, 180);
    }
    void paletteIsTheDarkRoleTableInEveryGroup()
    {
        // A palette stores its colours separately for each group, so a role set for the active
        // group alone would fail here on the other two. The table therefore also fixes that
        // disabled widgets get the same palette colours as enabled ones; their greyed texts come
        // from the style sheet.
        QFETCH(QPalette::ColorRole, role);
        QFETCH(QColor, color);
        widgettest::StyleFixture fixture;
        const QPalette palette = QApplication::palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(palette.color(group, role).rgba(), color.rgba());
        QCOMPARE(fixture.style().palette().color(role).rgba(), color.rgba());
    }

    // Mid, LinkVisited and PlaceholderText are whatever the palette held before.
    void paletteKeepsTheRolesOutsideTheTable()
    {
        // The marker colours go in before the fixture, because the style starts from the palette
        // the application has at that time. Values such as (1, 2, 3) are unlikely to occur in a
        // real palette, so finding them again shows that they were carried over.
        const QPalette original = QApplication::palette();
        QPalette before = original;
        before.setColor(QPalette::Mid, QColor(1, 2, 3));
        before.setColor(QPalette::LinkVisited, QColor(4, 5, 6));
        before.setColor(QPalette::PlaceholderText, QColor(7, 8, 9));
        QApplication::setPalette(before);
        {
            // The inner block ends the fixture before the original palette is put back, so nothing
            // the fixture does on its way out can overwrite it.
            widgettest::StyleFixture fixture;
            const QPalette palette = QApplication::palette();
            QCOMPARE(palette.color(QPalette::Mid), QColor(1, 2, 3));
            QCOMPARE(palette.color(QPalette::LinkVisited), QColor(4, 5, 6));
            QCOMPARE(palette.color(QPalette::PlaceholderText), QColor(7, 8, 9));
        }
        QApplication::setPalette(original);
    }

    // Start-up makes the style the application style right after building it: the palette stays.
    void paletteSurvivesBecomingTheApplicationStyle()
    {
        const QPalette before = QApplication::palette();
        const QString sheet = qApp->styleSheet();
        auto *style = new KZStyle(QStringLiteral("fusion"));
        // The application takes ownership of the style, so there is no delete here. Changing the
        // style can make Qt replace the application palette, which is what the checks below would
        // notice.
        QApplication::setStyle(style);
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::Window), QColor(58, 58, 58));
        QCOMPARE(palette.color(QPalette::BrightText), QColor(0, 224, 255));
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::Button), QColor(74, 74, 74));
        // The order of the clean-up matters: the style goes first because changing it may touch
        // the palette, and the palette is restored last.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));   // deletes the style
        qApp->setStyleSheet(sheet);
        QApplication::setPalette(before);
    }

    void styleSheetIsTheRulesJoinedInOrder()
    {
        widgettest::StyleFixture fixture;
        // The pieces join into one string with nothing between them, so the test fixes the order
        // of the rules and each space and semicolon. The colours match the palette table: #00e0ff
        // is BrightText (0, 224, 255), #303030 is ToolTipBase (48) and #343434 is Shadow (52). The
        // grey #818181 is 129, halfway between WindowText (200) and Window (58).
        const QString expected = QStringLiteral(
            "QPushButton:disabled{ color: #818181; }"
            "QCheckBox:disabled{ color: #818181; }"
            "QRadioButton:disabled{ color: #818181; }"
            "QComboBox:disabled{ color: #818181; }"
            "QLabel:disabled{ color: #818181; }"
            "QLineEdit:disabled{ color: #818181; }"
            "QTabBar::tab:selected{ color: #00e0ff;}"
            "QStatusBar{ color: #00e0ff; }"
            "QTabBar::tab:!selected{ color: #818181;}"
            "QToolBar { border: 1px }"
            "QToolTip{padding: 1px; color: #ffffff; background-color: #303030; opacity: 220; border: 1px solid #343434;}"
            "QUndoView::item:selected{ background-color: #5d5d5d; }"
            "QListView::item:selected{ background-color: #5d5d5d; }");
        QCOMPARE(qApp->styleSheet(), expected);
    }

    // The sheet reaches the widgets: disabled texts are grey (129), the status line cyan.
    void styleSheetColoursTheWidgetTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QColor>("color");
        QTest::newRow("disabled label") << "label" << QColor(129, 129, 129);
        QTest::newRow("disabled push button") << "button" << QColor(129, 129, 129);
        QTest::newRow("disabled line edit") << "edit" << QColor(129, 129, 129);
        QTest::newRow("status bar") << "status" << QColor(0, 224, 255);
    }
    void styleSheetColoursTheWidgetTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QColor, color);
        widgettest::StyleFixture fixture;
        // Declared after the fixture, so the widget is destroyed while the style still exists.
        std::unique_ptr<QWidget> widget;
        if (kind == "label") {
            widget = std::make_unique<QLabel>(QStringLiteral("MW"));
        } else if (kind == "button") {
            widget = std::make_unique<QPushButton>(QStringLiteral("MW"));
        } else if (kind == "edit") {
            widget = std::make_unique<QLineEdit>(QStringLiteral("MW"));
        } else {
            auto bar = std::make_unique<QStatusBar>();
            // The bar paints its message itself, so without one there would be no text to look
            // for.
            bar->showMessage(QStringLiteral("MW"));
            widget = std::move(bar);
        }
        widget->setFont(largeBoldFont());
        // The three grey rules apply only to the disabled state, while the status bar's rule has
        // no state and is checked on an enabled widget.
        widget->setEnabled(kind == "status");
        widget->resize(240, 80);
        const QImage picture = widget->grab().toImage();
        QVERIFY(containsColor(picture, color));
    }

    // The scale is dpi / 96, so 144 gives 1.5 and 120 gives 1.25, which turns 8 into 10. Fractions
    // are cut off: 1 x 1.5 stays 1 and 3 x 1.5 = 4.5 becomes 4, where rounding to nearest would
    // give 2 and 5.
    void pixelMetricsScaleWithTheDisplay_data()
    {
        QTest::addColumn<QStyle::PixelMetric>("metric");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("value");
        const struct
        {
            const char *name;
            QStyle::PixelMetric metric;
            int at96;
            int at144;
        } rows[] = {
            {"spin box frame", QStyle::PM_SpinBoxFrameWidth, 2, 3},
            {"scroll bar extent", QStyle::PM_ScrollBarExtent, 12, 18},
            {"dock frame", QStyle::PM_DockWidgetFrameWidth, 1, 1},
            {"menu bar item spacing", QStyle::PM_MenuBarItemSpacing, 8, 12},
            {"menu bar margin", QStyle::PM_MenuBarVMargin, 3, 4},
            {"tool bar handle", QStyle::PM_ToolBarHandleExtent, 14, 21},
            {"tool bar spacing", QStyle::PM_ToolBarItemSpacing, 2, 3},
            {"small icon", QStyle::PM_SmallIconSize, 16, 24},
            {"tool tip frame", QStyle::PM_ToolTipLabelFrameWidth, 4, 6},
        };
        for (const auto &row : rows) {
            QTest::newRow(qPrintable(QString("%1 at scale 1.0").arg(row.name))) << row.metric << 96.0 << row.at96;
            QTest::newRow(qPrintable(QString("%1 at scale 1.5").arg(row.name))) << row.metric << 144.0 << row.at144;
        }
        QTest::newRow("menu bar item spacing at 120 dpi") << QStyle::PM_MenuBarItemSpacing << 120.0 << 10;
    }
    void pixelMetricsScaleWithTheDisplay()
    {
        QFETCH(QStyle::PixelMetric, metric);
        QFETCH(double, dpi);
        QFETCH(int, value);
        widgettest::StyleFixture fixture;
        // Set after the style has been built, so the metric must follow the dpi in force when it
        // is asked for.
        overrideLogicalDpi(dpi);
        QCOMPARE(fixture.style().pixelMetric(metric), value);
    }

    void otherPixelMetricsAreTheBaseStyles()
    {
        widgettest::StyleFixture fixture;
        overrideLogicalDpi(144);
        // The factory hands over ownership. Both styles are asked at the same dpi, so the test
        // holds whether or not the base style scales these metrics itself.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
        for (QStyle::PixelMetric metric : {QStyle::PM_ButtonMargin, QStyle::PM_IndicatorWidth, QStyle::PM_SliderLength})
            QCOMPARE(fixture.style().pixelMetric(metric), fusion->pixelMetric(metric));
    }

    // Both functions are static and need no fixture. With a plain window colour the outline is
    // that colour made darker, 58 / 1.3 or about 44; a texture has no single colour to darken, so
    // translucent black is used instead.
    void outlineIsTranslucentBlackOverATexturedWindow()
    {
        QPalette palette = KZStyle::darkPalette(QPalette());
        QCOMPARE(KZStyle::outlineColor(palette), QColor(58, 58, 58).darker(130));
        QPixmap texture(4, 4);
        texture.fill(Qt::gray);
        palette.setBrush(QPalette::Window, QBrush(texture));
        QCOMPARE(KZStyle::outlineColor(palette), QColor(0, 0, 0, 160));
    }

    void emptyItemTextDrawsNothingAndKeepsThePen()
    {
        widgettest::StyleFixture fixture;
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The width of 3 makes the check cover the whole pen and not only its colour.
        const QPen pen(QColor(1, 2, 3), 3.0);
        painter.setPen(pen);
        fixture.style().drawItemText(&painter, image.rect(), Qt::AlignCenter, fixture.style().palette(), true, QString(),
                                     QPalette::BrightText);
        QCOMPARE(painter.pen(), pen);
        painter.end();
        // Centred text would fall around this pixel, and 0 is fully transparent. The painter is
        // ended first so that the image is complete when it is read.
        QCOMPARE(image.pixel(20, 10), 0u);
    }

    // The text takes the role's colour and the pen comes back afterwards, enabled or not.
    void itemTextIsDrawnInItsRole()
    {
        widgettest::StyleFixture fixture;
        QImage image(200, 60, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(largeBoldFont());
        const QPen pen(QColor(1, 2, 3));
        painter.setPen(pen);
        // The text is drawn as disabled, yet must still come out in the full role colour. The
        // background is black and the pen nearly so, which leaves the role as the only source of
        // cyan.
        fixture.style().drawItemText(&painter, image.rect(), Qt::AlignCenter, fixture.style().palette(), false,
                                     QStringLiteral("MW"), QPalette::BrightText);
        QCOMPARE(painter.pen(), pen);
        painter.end();
        QVERIFY(containsColor(image, QColor(0, 224, 255)));
    }

    void clearButtonIconIsTheTintedCloseIcon()
    {
        widgettest::StyleFixture fixture;
        const QIcon icon = fixture.style().standardIcon(QStyle::SP_LineEditClearButton);
        QVERIFY(!icon.isNull());
        // The two modes are asked for separately because the icon holds differently tinted
        // pictures: cyan for Active, and for Normal the grey (200 + 58) / 2 = 129.
        const QImage active = icon.pixmap(QSize(20, 20), QIcon::Active, QIcon::Off).toImage();
        const QImage normal = icon.pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off).toImage();
        QVERIFY(containsColor(active, QColor(0, 224, 255)));
        QVERIFY(containsColor(normal, QColor(129, 129, 129)));   // half text, half window
        QCOMPARE(fixture.style().standardPixmap(QStyle::SP_LineEditClearButton).size(), QSize(10, 10));
    }

    // --- Menu ripple ---------------------------------------------------------------------------

    void rippleWithAnimationsOffEndsAtOnce()
    {
        KZSettings settings;
        settings.animateGui = false;
        widgettest::StyleFixture fixture;
        KZStyle &style = fixture.style();
        // The length is already 0 before any hover, so it comes from the settings and not from the
        // menu.
        QCOMPARE(style.rippleAnimation()->duration(), 0);
        QMenu menu;
        QAction *action = menu.addAction(QStringLiteral("Open"));
        style.onKZMenuHovered(&menu, action);
        QCOMPARE(style.currentMenu(), &menu);
        // No event loop runs in between: with a length of 0 the animation reaches its end inside
        // the hover call, and the ripple counts as fully spread.
        QCOMPARE(style.rippleProgress(), 1.0);
    }

    void rippleRestartsOnlyForANewAction()
    {
        KZSettings settings;
        settings.animateGui = true;
        widgettest::StyleFixture fixture;
        KZStyle &style = fixture.style();
        QVariantAnimation *animation = style.rippleAnimation();
        QCOMPARE(animation->duration(), 1000);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::OutQuart);
        QMenu menu;
        QAction *first = menu.addAction(QStringLiteral("First"));
        QAction *second = menu.addAction(QStringLiteral("Second"));

        style.onKZMenuHovered(&menu, first);
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        // Jumps to the middle instead of waiting. OutQuart gives 1 - 0.5^4 = 0.9375 at half time,
        // whereas a linear curve would give exactly 0.5 and fail the next check.
        animation->setCurrentTime(500);
        QVERIFY(style.rippleProgress() > 0.5);
        style.onKZMenuHovered(&menu, first);   // the same action: no restart
        QCOMPARE(animation->currentTime(), 500);
        // A different action sets the time back to 0. The time stands still between the calls,
        // since no event loop runs to advance it, so exact comparisons are possible.
        style.onKZMenuHovered(&menu, second);
        QCOMPARE(animation->currentTime(), 0);
        QCOMPARE(style.hoveredAction(), second);
        style.onKZMenuHovered(&menu, first);   // and back
        QCOMPARE(animation->currentTime(), 0);
        QCOMPARE(style.hoveredAction(), first);

        style.onKZMenuHovered(nullptr, second);   // a hover from no menu
        QVERIFY(!style.currentMenu());
        // With a length of 1000 ms the animation is still running here and is ended before the
        // menu and the style are destroyed.
        animation->stop();
    }

    // Painting a selected item wires the menu to the ripple; closing the menu unwires it.
    void selectedMenuItemWiresItsMenuUntilItHides()
    {
        KZSettings settings;
        settings.animateGui = false;
        widgettest::StyleFixture fixture;
        KZStyle &style = fixture.style();
        CountingMenu menu;
        QAction *first = menu.addAction(QStringLiteral("First"));
        QAction *second = menu.addAction(QStringLiteral("Second"));

        QStyleOptionMenuItem option;
        // initFrom() also fills in the rectangle and the state from the menu, so the test's own
        // values have to be set after it.
        option.initFrom(&menu);
        option.rect = QRect(0, 0, 120, 24);
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.text = QStringLiteral("First");
        option.state = QStyle::State_Enabled | QStyle::State_Selected;
        QImage image(120, 24, QImage::Format_RGB32);
        // A menu repaints its items often. If each paint added a connection, a single hover would
        // reach the style several times. The painter lives inside the loop so that it has let go
        // of the image before the next one begins.
        for (int paint = 0; paint < 2; ++paint) {   // painted twice, wired once
            QPainter painter(&image);
            style.drawControl(QStyle::CE_MenuItem, &option, &painter, &menu);
        }
        QCOMPARE(menu.hoverReceivers(), 1);

        // The signals are emitted by hand, so the menu never has to be shown; the style reacts
        // before emit returns.
        emit menu.hovered(first);
        QCOMPARE(style.currentMenu(), &menu);
        // Closing does two things, both checked: the style forgets the menu, and the connection
        // made while painting is removed.
        emit menu.aboutToHide();
        QVERIFY(!style.currentMenu());
        QCOMPARE(menu.hoverReceivers(), 0);
        emit menu.hovered(second);   // no longer wired
        QVERIFY(!style.currentMenu());
        // Still the first action: closing clears the menu but not the action, and the hover over
        // the second one no longer arrives.
        QCOMPARE(style.hoveredAction(), first);
    }
};

KZ_TEST(tst_KZStyle)
#include "tst_kzstyle.moc"
