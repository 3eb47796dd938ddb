/*
 * Checks a colour picker with RGB and HSV modes, the popup that holds it and the swatch that opens
 * the popup. The picker's rows are addressed by number from 1, with alpha in row 4; a spin box and
 * a slider in a row show the same value. The mode lives in the shared settings object, so tests
 * that switch it keep an HsvSetting to put the flag back. The popup is run through a scripted
 * callback in place of a user.
 */
#include "kztest.h"

#include "kzscripteddialogs.h"

#include "scene/kzsettings.h"
#include "widgets/kzcoloredframe.h"
#include "widgets/kzgradientslider.h"
#include "widgets/kzsimplecolorpicker.h"
#include "widgets/kzspinbox.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

namespace {

// The settings the picker remembers its mode in, restored after each test.
struct HsvSetting
{
    // Reads the shared settings at once, so these must exist already; initTestCase sees to that.
    HsvSetting() : kept(KZSettings::instance()->useHsv) {}
    ~HsvSetting() { KZSettings::instance()->useHsv = kept; }
    bool kept;
};

} // namespace

class tst_KZSimpleColorPicker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Settings that exist already are used and left alone. Otherwise this class creates and
        // owns them, and cleanupTestCase destroys just its own.
        if (!KZSettings::instance())
            m_settings = std::make_unique<KZSettings>();
    }
    void cleanupTestCase() { m_settings.reset(); }

    // The mode selector stores the choice in the settings; a new picker opens in it.
    void modeIsRememberedInTheSettings()
    {
        HsvSetting kept;
        KZSettings::instance()->useHsv = false;
        {
            // This picker is gone before the next one is created, so the second can learn the mode
            // only from the settings.
            KZSimpleColorPicker picker;
            QCOMPARE(picker.mode(), 0);
            QCOMPARE(picker.label(1)->text(), QString("R"));
            picker.modeSelector()->setCurrentIndex(1);
            QVERIFY(KZSettings::instance()->useHsv);
            QCOMPARE(picker.label(1)->text(), QString("H"));
            // A hue runs from 0 to 359, the other channels from 0 to 255, so row 1 changes its
            // range with the mode.
            QCOMPARE(picker.spinBox(1)->maximum(), 359);
            QVERIFY(picker.slider(1)->isHueMode());
        }
        KZSimpleColorPicker hsv;
        QCOMPARE(hsv.mode(), 1);
        QCOMPARE(hsv.modeSelector()->currentIndex(), 1);
        QCOMPARE(hsv.label(3)->text(), QString("V"));
        hsv.modeSelector()->setCurrentIndex(0);
        QVERIFY(!KZSettings::instance()->useHsv);
        QVERIFY(!hsv.slider(1)->isHueMode());
        QCOMPARE(hsv.spinBox(1)->maximum(), 255);
    }

    // Each mode shows the colour in its own channels, and switching keeps the colour.
    void rowsShowTheColourInTheMode_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QList<int>>("rgb");
        QTest::addColumn<QList<int>>("hsv");
        // Hue 300 does not fit the RGB range. If row 1 received the value before its maximum rose
        // to 359, the spin box would clamp it to 255.
        QTest::newRow("magenta, hue above 255") << QColor::fromHsv(300, 255, 255, 128)
                                                << QList<int>{255, 0, 255, 128} << QList<int>{300, 255, 255, 128};
        // QColor reports hue -1 for a grey, which has no hue; the row is expected to show 0.
        QTest::newRow("grey has hue 0") << QColor(128, 128, 128) << QList<int>{128, 128, 128, 255}
                                        << QList<int>{0, 0, 128, 255};
    }
    void rowsShowTheColourInTheMode()
    {
        QFETCH(QColor, color);
        QFETCH(QList<int>, rgb);
        QFETCH(QList<int>, hsv);
        HsvSetting kept;
        KZSettings::instance()->useHsv = false;
        KZSimpleColorPicker picker;
        // Row 4 takes part in the comparison, so alpha is enabled before the colour is set.
        picker.setAlphaEnabled(true);
        const auto rows = [&picker] {
            QList<int> values;
            for (int row = 1; row <= 4; ++row)
                values << picker.spinBox(row)->value();
            return values;
        };
        picker.setColor(color);
        QCOMPARE(rows(), rgb);
        picker.modeSelector()->setCurrentIndex(1);
        QCOMPARE(rows(), hsv);
        QCOMPARE(picker.slider(1)->value(), hsv.first());
        picker.modeSelector()->setCurrentIndex(0);
        QCOMPARE(rows(), rgb);
        // Compared through rgba() because QColor's own comparison also looks at the colour model,
        // and a colour made with fromHsv would differ from an equal one stored as RGB.
        QCOMPARE(picker.color().rgba(), color.rgba());
    }

    // setColor is silent; an edited row reports the whole colour, alpha included.
    void onlyEditsReportTheColour()
    {
        HsvSetting kept;
        KZSettings::instance()->useHsv = false;
        KZSimpleColorPicker picker;
        picker.setAlphaEnabled(true);
        QSignalSpy changed(&picker, &KZSimpleColorPicker::ColorChanged);
        picker.setColor(QColor(10, 20, 30, 40));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(picker.swatch()->color(), QColor(10, 20, 30, 40));
        picker.spinBox(4)->setValue(200);
        QCOMPARE(changed.count(), 1);
        // The three other channels come along unchanged, so a receiver needs no second look at the
        // picker.
        QCOMPARE(changed.last().first().value<QColor>(), QColor(10, 20, 30, 200));
        QCOMPARE(picker.slider(4)->value(), 200);
        // Row 2 is green in RGB mode. The report must also carry the alpha of 200 from the edit
        // before it, not the 40 first set.
        picker.slider(2)->setValue(99);
        QCOMPARE(changed.last().first().value<QColor>(), QColor(10, 99, 30, 200));
        QCOMPARE(picker.swatch()->color(), QColor(10, 99, 30, 200));
    }

    // The alpha row shows and hides; the picker is three or four rows of 18 pixels on every screen.
    void alphaRowSetsTheHeight()
    {
        KZSimpleColorPicker picker;
        QVERIFY(!picker.isAlphaEnabled());
        picker.setAlphaEnabled(true);
        QCOMPARE(picker.height(), 72);
        // isHidden tells whether the row was hidden explicitly. The picker itself is not shown
        // here, so isVisible would be false in either case.
        QVERIFY(!picker.spinBox(4)->isHidden());
        QVERIFY(!picker.label(4)->isHidden());
        picker.setAlphaEnabled(false);
        QCOMPARE(picker.height(), 54);
        QVERIFY(picker.spinBox(4)->isHidden());
        QVERIFY(picker.slider(4)->isHidden());
        QVERIFY(picker.label(4)->isHidden());
    }

    void popupOpensAboveThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("expected");
        // The popup is 300 by 100, and its lower right corner goes to the pointer: 500 - 300 = 200
        // and 400 - 100 = 300.
        QTest::newRow("room on the left") << QPoint(500, 400) << QPoint(200, 300);
        // The limit belongs to the normal case: a left edge at exactly 0 still counts as room.
        QTest::newRow("exactly enough room") << QPoint(300, 400) << QPoint(0, 300);
        // 40 - 300 would be negative, so the popup starts at the pointer's x instead and extends
        // to the right; y follows the same rule as before.
        QTest::newRow("near the left edge") << QPoint(40, 400) << QPoint(40, 300);
    }
    void popupOpensAboveThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, expected);
        QCOMPARE(KZSimpleColorDialog::popupPosition(pointer, QSize(300, 100)), expected);
    }

    // A right press on a swatch runs the popup on its colour and takes what the popup holds
    // when it closes; an unchanged colour, or a read-only swatch, changes nothing.
    void swatchRightPressTakesThePopupsColour_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("taken");
        QTest::newRow("edited") << false << true << true;
        QTest::newRow("closed unchanged") << false << false << false;
        QTest::newRow("read-only") << true << true << false;
    }
    void swatchRightPressTakesThePopupsColour()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, edit);
        QFETCH(bool, taken);
        KZScriptedDialogs dialogs;
        bool popupAlpha = false;
        bool popupSwatchReadOnly = false;
        // The callback stands in for the user while the popup runs. It captures local variables by
        // reference, so they have to stay alive until the right press below returns.
        dialogs.onExec = [&](QDialog &dialog) {
            auto *popup = qobject_cast<KZSimpleColorDialog *>(&dialog);
            if (!popup)
                return int(QDialog::Rejected);
            popupAlpha = popup->picker()->isAlphaEnabled();
            popupSwatchReadOnly = popup->picker()->swatch()->isReadOnly();
            // Row 4 is alpha, so the edit turns (1, 2, 3, 4) into (1, 2, 3, 77).
            if (edit)
                popup->picker()->spinBox(4)->setValue(77);
            return int(QDialog::Rejected);   // a popup closes without a result
        };
        KZColoredFrame swatch;
        swatch.resize(20, 20);
        swatch.setAlphaEnabled(true);
        swatch.setReadOnly(readOnly);
        swatch.setColor(QColor(1, 2, 3, 4));
        QSignalSpy changed(&swatch, &KZColoredFrame::ColorChanged);
        QSignalSpy finished(&swatch, &KZColoredFrame::editingFinished);
        // A left press must not open the popup; checking this first also means the count below
        // belongs to the right press.
        QTest::mousePress(&swatch, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dialogs.asked.isEmpty());
        QTest::mousePress(&swatch, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(dialogs.asked.size(), readOnly ? 0 : 1);
        if (!readOnly) {
            // Both flags are filled by the callback, which a read-only swatch does not reach. The
            // popup's own swatch is read-only, so a right press on it cannot open another popup.
            QVERIFY(popupAlpha);
            QVERIFY(popupSwatchReadOnly);
        }
        QCOMPARE(changed.count(), taken ? 1 : 0);
        QCOMPARE(finished.count(), taken ? 1 : 0);
        QCOMPARE(swatch.color(), taken ? QColor(1, 2, 3, 77) : QColor(1, 2, 3, 4));
        if (taken)
            QCOMPARE(changed.first().first().value<QColor>(), QColor(1, 2, 3, 77));
    }

private:
    // Stays empty when settings already existed before this class ran.
    std::unique_ptr<KZSettings> m_settings;
};

KZ_TEST(tst_KZSimpleColorPicker)
#include "tst_kzsimplecolorpicker.moc"
