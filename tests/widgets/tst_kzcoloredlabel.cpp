/*
 * Exercises the coloured label and the header label that opens and closes a section. Clicks are
 * sent as a press and a release: a left press arms the header, and the release toggles it, hides
 * or shows its attached widgets and emits the new state. Fades are moved to their end by setting
 * their time, so no test waits for them. A fresh KZSettings and a DPI reset around each test keep
 * the tests apart.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "widgets/kzcoloredlabel.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QVariantAnimation>

#include <memory>

namespace {

void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
{
    const QPoint pos(4, 4);
    widgettest::sendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
    widgettest::sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

} // namespace

class tst_KZColoredLabel : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_settings = std::make_unique<KZSettings>(); }
    // Runs after a failed check too, so a DPI override or a changed setting does not reach the
    // next test.
    void cleanup()
    {
        m_settings.reset();
        overrideLogicalDpi(0);
    }

    void iconIsScaledOnScaledDisplays_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QSize>("size");
        QTest::newRow("96 dpi keeps the pixmap") << 96.0 << QSize(32, 20);
        // At width 24 the height follows as 20 * 24 / 32 = 15.
        QTest::newRow("144 dpi scales to 24, keeping the aspect") << 144.0 << QSize(24, 15);
    }
    void iconIsScaledOnScaledDisplays()
    {
        QFETCH(double, dpi);
        QFETCH(QSize, size);
        overrideLogicalDpi(dpi);
        KZColoredLabel label;
        QPixmap pixmap(32, 20);
        pixmap.fill(Qt::red);
        label.setIcon(pixmap);
        QCOMPARE(label.icon().size(), size);
        label.setText(QStringLiteral("Caption"));
        label.resize(120, 24);
        QVERIFY(!label.grab().isNull());
    }

    void headerClickTogglesTheSection()
    {
        QWidget panel;
        auto *header = new KZColoredHeaderLabel(&panel);
        auto *section = new QWidget(&panel);
        auto *second = new QWidget(&panel);
        header->setFadeWidget(section);
        header->setSecondWidget(second);
        panel.show();
        QVERIFY(header->isOpen());
        QSignalSpy clicked(header, &KZColoredHeaderLabel::clicked);

        click(header);
        QVERIFY(!header->isOpen());
        QVERIFY(section->isHidden());
        QVERIFY(second->isHidden());
        click(header);
        QVERIFY(header->isOpen());
        QVERIFY(!section->isHidden());
        QVERIFY(!second->isHidden());
        QCOMPARE(clicked.count(), 2);
        // The signal carries the state after the toggle, so closing sends false and opening sends
        // true.
        QCOMPARE(clicked.at(0).first().toBool(), false);
        QCOMPARE(clicked.at(1).first().toBool(), true);

        // Setting the state from code hides both widgets as a click does, yet emits nothing: the
        // count stays at 2.
        header->setOpen(false);
        QVERIFY(section->isHidden() && second->isHidden());
        QCOMPARE(clicked.count(), 2);
    }

    void headerWithoutWidgetsStillToggles()
    {
        KZColoredHeaderLabel header;
        header.resize(120, 20);
        QSignalSpy clicked(&header, &KZColoredHeaderLabel::clicked);
        // Closing with neither a fade widget nor a second widget set must not rely on either
        // pointer.
        click(&header);
        QVERIFY(!header.isOpen());
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!header.grab().isNull());
    }

    void onlyALeftPressArmsTheToggle()
    {
        KZColoredHeaderLabel header;
        QSignalSpy clicked(&header, &KZColoredHeaderLabel::clicked);
        // The right button neither toggles nor starts the ripple, although press and release both
        // arrive.
        click(&header, Qt::RightButton);
        QVERIFY(header.isOpen());
        QCOMPARE(header.rippleAnimation()->state(), QAbstractAnimation::Stopped);
        // A release without a press of its own only repaints.
        widgettest::sendMouse(&header, QEvent::MouseButtonRelease, QPoint(4, 4));
        QVERIFY(header.isOpen());
        QCOMPARE(clicked.count(), 0);

        // The ripple starts with the press itself; no release follows here.
        widgettest::sendMouse(&header, QEvent::MouseButtonPress, QPoint(4, 4));
        QCOMPARE(header.rippleAnimation()->state(), QAbstractAnimation::Running);
    }

    void sectionFadesInOnEveryToggle()
    {
        QWidget panel;
        auto *header = new KZColoredHeaderLabel(&panel);
        auto *section = new QWidget(&panel);
        header->setFadeWidget(section);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(section->graphicsEffect());
        QVERIFY(effect);
        QPropertyAnimation *fade = header->fadeAnimation();
        QVERIFY(fade);
        QCOMPARE(fade->duration(), 1000);
        QCOMPARE(fade->easingCurve().type(), QEasingCurve::OutExpo);
        // Attaching fades the section in from the start.
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        QVERIFY(effect->opacity() < 0.5);
        // Jumps to the end instead of waiting a second; the opacity must then be exactly 1.
        fade->setCurrentTime(fade->duration());
        QCOMPARE(effect->opacity(), 1.0);

        click(header);   // closes
        click(header);   // opens and fades in anew
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        QVERIFY(effect->opacity() < 0.5);
        fade->setCurrentTime(fade->duration());
        QCOMPARE(fade->state(), QAbstractAnimation::Stopped);
        QCOMPARE(effect->opacity(), 1.0);
    }

    void withoutAnimationTheSectionOnlyShowsAndHides()
    {
        // Set before the header is built and given its section, as the checks right after that
        // expect no effect, no fade and a ripple of duration 0.
        m_settings->animateGui = false;
        QWidget panel;
        auto *header = new KZColoredHeaderLabel(&panel);
        auto *section = new QWidget(&panel);
        header->setFadeWidget(section);
        panel.show();
        QCOMPARE(header->fadeWidget(), section);
        QVERIFY(!header->fadeAnimation());
        QVERIFY(!section->graphicsEffect());
        QCOMPARE(header->rippleAnimation()->duration(), 0);
        click(header);
        QVERIFY(section->isHidden());
        click(header);
        QVERIFY(!section->isHidden());
    }

    void deletedSectionIsForgotten()
    {
        KZColoredHeaderLabel header;
        auto *section = new QWidget;
        header.setFadeWidget(section);
        // The test owns the parentless section; after the delete the header must give null, and a
        // click must still toggle without touching it.
        delete section;
        QVERIFY(!header.fadeWidget());
        click(&header);
        QVERIFY(!header.isOpen());
    }

private:
    std::unique_ptr<KZSettings> m_settings;
};

KZ_TEST(tst_KZColoredLabel)
#include "tst_kzcoloredlabel.moc"
