/*
 * Checks a flat button through its state machine's values, through pixels grabbed from its window
 * and through the ripples a press adds. Every test begins with make(), which places the button at
 * (20, 20) in the grey window; the pixel helpers rely on that position and size. Expected tints
 * are calculated with over() and compared within a small colour distance, while untouched or
 * opaque areas must match exactly. Enter and focus events are sent straight to the button, so the
 * outcome does not hang on the real pointer or on window activation.
 */
#include "kztest.h"
#include "kznear.h"
#include "widgettestutil.h"

#include "widgets/material/qtmaterialflatbutton.h"
#include "widgets/material/qtmaterialflatbutton_p.h"
#include "widgets/material/qtmaterialripple.h"
#include "widgets/material/qtmaterialrippleoverlay.h"
#include "widgets/material/qtmaterialstyle.h"

#include <QIcon>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QState>

#include <memory>

namespace {

// Serves as the reference for unpainted areas: a pixel that still equals this grey shows that the
// button drew nothing there.
const QColor kButtonWindow(40, 40, 40);

QColor theme(const char *name)
{
    // Reads the shared style, so the expected colours follow the theme instead of being repeated
    // here.
    return QtMaterialStyle::instance().themeColor(QLatin1String(name));
}

// a over b at the opacity.
QColor over(const QColor &a, const QColor &b, qreal opacity)
{
    // int() cuts the fraction off, so a channel can come out one lower than a rounded blend;
    // callers therefore allow a small distance.
    return QColor(int(a.red() * opacity + b.red() * (1 - opacity)), int(a.green() * opacity + b.green() * (1 - opacity)),
                  int(a.blue() * opacity + b.blue() * (1 - opacity)));
}

} // namespace

// Buttons of 200 x 60 pixels in a window of a fixed grey; pictures are grabbed from the window.
class tst_QtMaterialFlatButton : public QObject
{
    Q_OBJECT
private:
    // Owns the button as its Qt child; resetting it destroys both, after which m_button must not
    // be used until make() runs again.
    std::unique_ptr<QWidget> m_window;
    QtMaterialFlatButton *m_button = nullptr;

    // The state machine starts with the event loop; until then the button is built but not yet
    // animated (waitForMachine false keeps it so).
    void make(int preset, bool waitForMachine = true)
    {
        m_window = std::make_unique<QWidget>();
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, kButtonWindow);
        m_window->setPalette(palette);
        m_window->setAutoFillBackground(true);
        m_window->resize(240, 100);
        // Six wide letters spread the text over the middle of the button, where textShows() looks
        // for it.
        m_button = new QtMaterialFlatButton(QStringLiteral("MMMMMM"), m_window.get(), preset);
        m_button->setGeometry(20, 20, 200, 60);
        if (waitForMachine)
            QTRY_VERIFY(m_button->stateMachine()->isRunning());
    }
    // Grabs the window and not the button, so the grey behind shows through wherever the button
    // paints nothing. make() never shows the window; grab() renders hidden widgets as well.
    QImage picture() { return m_window->grab().toImage(); }
    // A pixel inside the button, away from its text.
    QColor backgroundAt(const QImage &image, int y = 30) { return image.pixelColor(26, 20 + y); }
    // Whether some pixel of the text's middle row shows the colour.
    bool textShows(const QImage &image, const QColor &colour)
    {
        // Row 50 is the button's middle, 20 + 60 / 2, and the columns 80 to 159 are the 80 pixels
        // around its centre at x = 120. The distance below 40 lets slightly blended glyph pixels
        // count as a match.
        for (int x = 80; x < 160; ++x) {
            if (kztest::colourDistance(image.pixelColor(x, 50), colour) < 40)
                return true;
        }
        return false;
    }

private slots:
    void cleanup() { m_window.reset(); }

    void flatPresetDrawsThemeTextOnNothing()
    {
        make(QtMaterialFlatButton::FlatPreset);
        QCOMPARE(m_button->overlayMode(), int(QtMaterialFlatButton::NoOverlay));
        QCOMPARE(m_button->foregroundColor(), theme("text"));
        QCOMPARE(m_button->disabledForegroundColor(), theme("disabled"));
        QVERIFY(m_button->testAttribute(Qt::WA_Hover));
        const QImage image = picture();
        QCOMPARE(backgroundAt(image), kButtonWindow);
        QVERIFY(textShows(image, Qt::white));
        // Hovering shows nothing: no overlay in this mode, no halo while hovered.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(m_button, &enter);
        QTRY_VERIFY(m_button->stateMachine()->configuration().contains(m_button->stateMachine()->hoveredState()));
        // The absence of an overlay cannot be polled for, so this leaves time for one to fade in
        // before the picture is taken.
        QTest::qWait(200);
        QCOMPARE(backgroundAt(picture()), kButtonWindow);
    }

    // The button's states as pictures: (state, pixel of the background, text colour).
    void statesArePainted_data()
    {
        // The value only picks a branch in statesArePainted(); a name without a branch of its own,
        // such as "disabledflat", falls to the last one.
        QTest::addColumn<QString>("state");
        QTest::newRow("tinted hover") << "hover";
        QTest::newRow("checked") << "checked";
        QTest::newRow("half checked") << "half";
        QTest::newRow("opaque") << "opaque";
        QTest::newRow("disabled opaque") << "disabled";
        QTest::newRow("disabled") << "disabledflat";
    }
    void statesArePainted()
    {
        QFETCH(QString, state);
        // "checked" is checked before the state machine runs: the fill still shows.
        make(state == "checked" || state == "half" ? QtMaterialFlatButton::CheckablePreset
                                                   : QtMaterialFlatButton::FlatPreset,
             state != "checked");
        QtMaterialFlatButtonStateMachine *machine = m_button->stateMachine();
        if (state == "hover") {
            // The flat preset starts without an overlay. Setting an overlay colour alone must
            // switch the mode to tinted and turn the theme colours off, as the next checks
            // require.
            m_button->setOverlayColor(Qt::red);
            QCOMPARE(m_button->overlayMode(), int(QtMaterialFlatButton::TintedOverlay));
            QVERIFY(!m_button->themeColorsEnabled());
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(m_button, &enter);
            QTRY_COMPARE(machine->overlayOpacity(), 0.13);
            // Red at 0.13 over the grey gives 255 * 0.13 + 40 * 0.87 = 67.95 for red and 34.8 for
            // the other channels, cut to (67, 34, 34).
            QVERIFY(kztest::colourDistance(backgroundAt(picture()), over(Qt::red, kButtonWindow, 0.13)) <= 6);
        } else if (state == "checked") {
            m_button->setChecked(true);
            // The machine was not awaited in make(), so this polling also runs the event loop that
            // starts it.
            QTRY_COMPARE(machine->checkedOverlayProgress(), 1.0);
            const QImage image = picture();
            // Rows 5 and 55 lie near the top and bottom of the 60 pixel button, so both match only
            // if the fill covers its full height. White at 0.45 gives 255 * 0.45 + 40 * 0.55 =
            // 136.75, cut to 136.
            QVERIFY(kztest::colourDistance(backgroundAt(image, 5), over(Qt::white, kButtonWindow, 0.45)) <= 6);
            QVERIFY(kztest::colourDistance(backgroundAt(image, 55), over(Qt::white, kButtonWindow, 0.45)) <= 6);
            m_button->setChecked(false);
            QTRY_COMPARE(machine->checkedOverlayProgress(), 0.0);
            QCOMPARE(backgroundAt(picture(), 5), kButtonWindow);
        } else if (state == "half") {
            m_button->setChecked(true);
            QTRY_COMPARE(machine->checkedOverlayProgress(), 1.0);
            // Set by hand only after the progress has arrived at 1.0; an animation still running
            // could overwrite the value before the picture is taken.
            machine->setCheckedOverlayProgress(0.5);
            const QImage image = picture();
            // The fill reaches half way down, at half strength.
            QVERIFY(kztest::colourDistance(backgroundAt(image, 10), over(Qt::white, kButtonWindow, 0.225)) <= 6);
            // Half progress ends the fill at 60 * 0.5 = 30, so row 10 above is tinted at 0.45 *
            // 0.5 = 0.225 while row 45 keeps the plain window grey.
            QCOMPARE(backgroundAt(image, 45), kButtonWindow);
        } else if (state == "opaque") {
            m_button->setFillMode(Qt::OpaqueMode);
            m_button->setBackgroundColor(QColor(0, 0, 200));
            m_button->setForegroundColor(QColor(255, 255, 0));
            const QImage image = picture();
            // An opaque fill has no blending with the window, so the colour must match exactly.
            QCOMPARE(backgroundAt(image), QColor(0, 0, 200));
            QVERIFY(textShows(image, QColor(255, 255, 0)));
        } else if (state == "disabled") {
            m_button->setFillMode(Qt::OpaqueMode);
            m_button->setEnabled(false);
            // In opaque mode a disabled button is filled with the theme's own disabled background
            // rather than left see-through.
            QCOMPARE(backgroundAt(picture()), theme("disabled3"));
        } else {
            m_button->setDisabledForegroundColor(QColor(255, 0, 0));
            m_button->setEnabled(false);
            const QImage image = picture();
            // Without opaque mode, disabling changes the text colour only; the window still shows
            // through.
            QCOMPARE(backgroundAt(image), kButtonWindow);
            QVERIFY(textShows(image, QColor(255, 0, 0)));
        }
    }

    // The icon is tinted in the text colour and sits left of the text, or right of it.
    void iconIsTintedBesideTheText_data()
    {
        QTest::addColumn<int>("side");
        QTest::newRow("left") << int(QtMaterialFlatButton::IconLeft);
        QTest::newRow("right") << int(QtMaterialFlatButton::IconRight);
    }
    void iconIsTintedBesideTheText()
    {
        QFETCH(int, side);
        make(QtMaterialFlatButton::FlatPreset);
        QPixmap square(24, 24);
        // Blue is neither the text colour nor the window's, so yellow at the icon's centre can
        // only come from tinting.
        square.fill(Qt::blue);
        m_button->setIcon(QIcon(square));
        m_button->setIconSize(QSize(24, 24));
        m_button->setForegroundColor(QColor(255, 255, 0));
        m_button->setIconSide(side);
        const QImage image = picture();
        const QSize text = m_button->fontMetrics().size(Qt::TextSingleLine, m_button->text());
        // Icon, a gap of 12 and text are centred as one group. With a text 80 wide the group
        // starts at (200 - 80 - 36) / 2 = 42, which is the left icon's edge; on the right the icon
        // starts at 42 + 80 + 12 = 134.
        const int anchor = (200 - text.width() - (24 + 12)) / 2;
        const int iconLeft = side == QtMaterialFlatButton::IconLeft ? anchor : anchor + text.width() + 12;
        // Adds the button's offset in the window and half the icon: a left edge of 42 gives the
        // centre (74, 50).
        const QPoint iconCentre(20 + iconLeft + 12, 20 + 30);
        QCOMPARE(image.pixelColor(iconCentre), QColor(255, 255, 0));
        QVERIFY(!textShows(image, Qt::blue));
    }

    void tabFocusRaisesAPulsingHalo()
    {
        make(QtMaterialFlatButton::FlatPreset);
        QtMaterialFlatButtonStateMachine *machine = m_button->stateMachine();
        // The reason matters: focus by Tab raises the halo, whereas mouse focus is handled
        // differently, as mouseFocusGoesToPressedFromHoverOnly() shows.
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(m_button, &focus);
        QTRY_COMPARE(machine->haloOpacity(), 0.13);
        QTRY_COMPARE(machine->haloSize(), 0.7);
        // Opacity and size are compared with fixed end values, but the scale factor is only
        // required to come within a range, as it pulses.
        QTRY_VERIFY(machine->haloScaleFactor() >= 0.56 && machine->haloScaleFactor() <= 0.63);
        // The halo circle tints the button's centre.
        const QColor centre = picture().pixelColor(120, 35);
        // The point lies 15 pixels above the button's middle row, clear of the letters, so that
        // only the halo's tint is measured. White at 0.13 over the grey comes to 67 in each
        // channel.
        QVERIFY(kztest::colourDistance(centre, over(Qt::white, kButtonWindow, 0.13)) <= 6);
    }

    void mouseFocusGoesToPressedFromHoverOnly()
    {
        make(QtMaterialFlatButton::FlatPreset);
        QtMaterialFlatButtonStateMachine *machine = m_button->stateMachine();
        QFocusEvent click(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(m_button, &click);
        // Leaves time for an unwanted transition; in the neutral state a focus by mouse must
        // change nothing.
        QTest::qWait(50);
        QVERIFY(machine->configuration().contains(machine->neutralState()));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(m_button, &enter);
        QTRY_VERIFY(machine->configuration().contains(machine->hoveredState()));
        // The same event that was ignored before must now lead to the pressed state, so being
        // hovered makes the difference. sendEvent() does not take ownership, which allows the
        // stack object to be sent twice.
        QApplication::sendEvent(m_button, &click);
        QTRY_VERIFY(machine->configuration().contains(machine->pressedState()));
    }

    void pressStartsARipple_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPoint>("centre");
        // QRect::center() halves the sum of the inclusive edges in integers, so a 200 x 60 button
        // gives (0 + 199) / 2 = 99 and (0 + 59) / 2 = 29, not 100 and 30.
        QTest::newRow("from the press") << int(QtMaterialFlatButton::PositionedRipple) << QPoint(30, 10);
        QTest::newRow("from the centre") << int(QtMaterialFlatButton::CenteredRipple) << QPoint(99, 29);
    }
    void pressStartsARipple()
    {
        QFETCH(int, mode);
        QFETCH(QPoint, centre);
        make(QtMaterialFlatButton::FlatPreset);
        m_button->setRippleMode(mode);
        widgettest::sendMouse(m_button, QEvent::MouseButtonPress, QPoint(30, 10));
        // Read without waiting: the press is delivered synchronously and must have added its
        // ripple by the time sendMouse() returns.
        const QList<QtMaterialRipple *> ripples = m_button->rippleOverlay()->ripples();
        QCOMPARE(ripples.size(), 1);
        QCOMPARE(ripples.first()->center(), centre);
        QCOMPARE(ripples.first()->radiusAnimation()->endValue().toDouble(), 100.0);
        QCOMPARE(ripples.first()->radiusAnimation()->duration(), 600);
        QCOMPARE(ripples.first()->opacityAnimation()->startValue().toDouble(), 0.35);
        QCOMPARE(ripples.first()->opacityAnimation()->duration(), 1300);
        widgettest::sendMouse(m_button, QEvent::MouseButtonRelease, QPoint(30, 10), Qt::LeftButton, Qt::NoButton);
        m_button->setRippleMode(QtMaterialFlatButton::NoRipple);
        widgettest::sendMouse(m_button, QEvent::MouseButtonPress, QPoint(30, 10));
        // The first ripple may still be fading, as its opacity runs for 1300 ms. One or none left
        // is fine; two would mean that the press in NoRipple mode added another.
        QVERIFY(m_button->rippleOverlay()->ripples().size() <= 1);
    }

    void sizeHintLeavesRoomAroundTheText()
    {
        make(QtMaterialFlatButton::FlatPreset);
        const QSize text = m_button->fontMetrics().size(Qt::TextSingleLine, m_button->text());
        // The hint is the text's size plus 20 pixels in each direction; no icon is set here, so
        // none is counted.
        QCOMPARE(m_button->sizeHint(), QSize(text.width() + 20, text.height() + 20));
    }
};

KZ_TEST(tst_QtMaterialFlatButton)
#include "tst_qtmaterialflatbutton.moc"
