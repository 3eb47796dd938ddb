/*
 * Drives push, slider, check, radio and tool buttons with synthetic mouse events and checks their
 * ripple animations and click signals. Some tests read the animation's state after a press, others
 * compare pixels through showsRipple, which starts and stops the animation itself. A fresh
 * settings object and a red bright-text palette are installed before a test and withdrawn after
 * it. Controls have to be created after that set-up, since a ripple takes its duration from the
 * settings at construction.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "scene/kzsettings.h"
#include "widgets/kzpushbutton.h"
#include "widgets/kztoolcheckbutton.h"

#include <QButtonGroup>
#include <QMenu>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QVariantAnimation>

#include <memory>

namespace {

// Whether a half-grown ripple shows at the widget's centre: the widget is grabbed with the ripple
// running half-way and stopped, in a palette whose ripple colour (bright text) is pure red.
bool showsRipple(QWidget *widget, QVariantAnimation *ripple)
{
    // Only the centre pixel is compared, so the caller must have pressed at the centre, where the
    // ripple grows from.
    const QPoint centre = widget->rect().center();
    QImage with;
    QImage without;
    // A ripple left running by the caller's press would spoil the reference picture, so it is
    // stopped before the first grab.
    ripple->stop();
    without = widget->grab().toImage();
    ripple->start();
    // The time is set by hand, so the picture does not depend on how fast the test runs: a
    // duration of 400 ms, for example, would be grabbed at 200 ms.
    ripple->setCurrentTime(ripple->duration() / 2);
    with = widget->grab().toImage();
    ripple->stop();
    return with.pixelColor(centre) != without.pixelColor(centre);
}

} // namespace

// The ripple controls: when the ripple runs and when it shows, and the behaviours around it.
class tst_KZPushButton : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KZSettings> m_settings;
    QPalette m_palette;

private slots:
    void init()
    {
        // A new object per test keeps a changed flag such as animateGui from reaching the next
        // one.
        m_settings = std::make_unique<KZSettings>();
        m_palette = QApplication::palette();
        QPalette red = m_palette;
        red.setColor(QPalette::BrightText, Qt::red);
        QApplication::setPalette(red);
    }
    void cleanup()
    {
        QApplication::setPalette(m_palette);
        m_settings.reset();
    }

    void rippleShowsAtThePressPoint_data()
    {
        // The ripple is expected on a button that is not checkable or is checked. An unchecked
        // checkable button and one with a menu paint none, even while the animation runs.
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("withMenu");
        QTest::addColumn<bool>("shows");
        QTest::newRow("plain") << false << false << false << true;
        QTest::newRow("checkable, unchecked") << true << false << false << false;
        QTest::newRow("checkable, checked") << true << true << false << true;
        QTest::newRow("with a menu") << false << false << true << false;
    }
    void rippleShowsAtThePressPoint()
    {
        QFETCH(bool, checkable);
        QFETCH(bool, checked);
        QFETCH(bool, withMenu);
        QFETCH(bool, shows);
        KZPushButton button(QStringLiteral("Apply"));
        button.resize(120, 40);
        button.setCheckable(checkable);
        button.setChecked(checked);
        QMenu menu;
        // With a menu no press is sent, because a press on a QPushButton would pop the menu up;
        // showsRipple starts the animation anyway, so this row tests the painting alone. The other
        // rows get a press without a release, as a release would toggle a checkable button and
        // change the case under test.
        if (withMenu)
            button.setMenu(&menu);
        else
            widgettest::sendMouse(&button, QEvent::MouseButtonPress, button.rect().center());
        QCOMPARE(showsRipple(&button, button.rippleAnimation()), shows);
    }

    void checkingPressShowsTheRunningRipple()
    {
        KZPushButton button(QStringLiteral("Toggle"));
        button.resize(120, 40);
        button.setCheckable(true);
        // The press starts the ripple while the button is unchecked and the release checks it. The
        // animation outlives the release, so the ripple becomes visible on the now checked button.
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
        QVERIFY(button.isChecked());
        QCOMPARE(button.rippleAnimation()->state(), QAbstractAnimation::Running);
        QVERIFY(showsRipple(&button, button.rippleAnimation()));
    }

    void rippleDurationIsFixedAtCreation()
    {
        // The flag is switched between the two constructions. The first slider keeps its duration
        // of 0 although animations are on by the time it is pressed.
        m_settings->animateGui = false;
        KZSlider still;
        m_settings->animateGui = true;
        KZSlider animated;
        QCOMPARE(still.rippleAnimation()->duration(), 0);
        QCOMPARE(animated.rippleAnimation()->duration(), KZSettings::rippleDuration());
        widgettest::sendMouse(&still, QEvent::MouseButtonPress, QPoint(3, 3));
        // An animation of length 0 ends as soon as it starts, so no running state can be seen.
        QCOMPARE(still.rippleAnimation()->state(), QAbstractAnimation::Stopped);
    }

    void rightButtonPressesAndReportsItself()
    {
        KZRPushButton button;
        button.resize(80, 30);
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QSignalSpy right(&button, &KZRPushButton::rightClicked);
        // The last two arguments are the button that changed and the buttons held afterwards,
        // hence NoButton in the release below.
        widgettest::sendMouse(&button, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
        QVERIFY(button.isDown());
        QCOMPARE(button.rippleAnimation()->state(), QAbstractAnimation::Stopped);   // not checkable
        widgettest::sendMouse(&button, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton, Qt::NoButton);
        QCOMPARE(right.count(), 1);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!button.isDown());

        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // A left click goes the usual way and leaves the right-click count at 1.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(right.count(), 1);
    }

    void checkableRightButtonRipplesOnlyWhileUnchecked()
    {
        KZRPushButton button;
        button.resize(80, 30);
        button.setCheckable(true);
        QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(button.rippleAnimation()->state(), QAbstractAnimation::Running);
        QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The first ripple may still be running here. Stopping it makes the state read below the
        // result of the second press alone.
        button.rippleAnimation()->stop();
        QVERIFY(button.isChecked());
        QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(button.rippleAnimation()->state(), QAbstractAnimation::Stopped);
    }

    void checkAndRadioButtonsNeverKeepTheFocus()
    {
        QWidget window;
        auto *check = new KZCheckBox(&window);
        auto *radio = new KZRadioButton(&window);
        radio->move(0, 30);
        // focusWidget tells whether the widget got the focus, so a false result is the wanted
        // outcome.
        QVERIFY(!widgettest::focusWidget(check));
        QVERIFY(!widgettest::focusWidget(radio));
        check->show();
        widgettest::sendMouse(check, QEvent::MouseButtonPress, QPoint(3, 3));
        QCOMPARE(check->rippleAnimation()->state(), QAbstractAnimation::Running);
    }

    void toolCheckButtonTogglesOnPress()
    {
        // A QButtonGroup is exclusive by default: checking one member unchecks the other, and a
        // checked member cannot be unchecked by pressing it.
        QButtonGroup group;
        KZToolCheckButton first;
        KZToolCheckButton second;
        for (KZToolCheckButton *b : {&first, &second}) {
            b->setCheckable(true);
            b->resize(30, 30);
            group.addButton(b);
        }
        first.setChecked(true);
        QSignalSpy clicked(&first, &QAbstractButton::clicked);
        widgettest::sendMouse(&first, QEvent::MouseButtonPress, QPoint(5, 5));
        // The click is reported on the press, before any release, and carries the state after it,
        // which is still true.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toBool(), true);
        QVERIFY(first.isChecked());   // the exclusive group keeps it

        // The spy is set up before the press and read after the release, so a second click from
        // the release would make the count 2.
        QSignalSpy secondClicked(&second, &QAbstractButton::clicked);
        widgettest::sendMouse(&second, QEvent::MouseButtonPress, QPoint(5, 5));
        QVERIFY(second.isChecked());
        QVERIFY(!first.isChecked());
        widgettest::sendMouse(&second, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(secondClicked.count(), 1);   // the release adds nothing
    }

    void toolCheckButtonStyleFollowsItsBackground()
    {
        KZToolCheckButton button;
        const QPalette palette = QApplication::palette();
        QCOMPARE(button.backgroundColor(), palette.color(QPalette::Window));
        button.setBackgroundColor(QColor(1, 2, 3));
        // The background appears as its hex name, (1, 2, 3) giving #010203. The other three
        // colours come from the palette, so the expected text is built from the same palette and
        // holds under any colour scheme.
        QCOMPARE(button.styleSheet(),
                 QStringLiteral("KZToolCheckButton{padding: 1px 2px 1px 2px; background-color: #010203; }"
                                "KZToolCheckButton:checked:!hover  { background-color: %1; }"
                                "KZToolCheckButton:!checked{color: %2; }"
                                "KZToolCheckButton:checked{color: %3; }")
                     .arg(palette.color(QPalette::Window).lighter(110).name(),
                          palette.color(QPalette::Button).lighter(160).name(),
                          palette.color(QPalette::ButtonText).name()));
        QCOMPARE(button.colorAnimation()->duration(), 500);
        QCOMPARE(button.colorAnimation()->propertyName(), QByteArray("BackgroundColor"));
    }
};

KZ_TEST(tst_KZPushButton)
#include "tst_kzpushbutton.moc"
