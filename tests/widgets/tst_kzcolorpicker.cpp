/*
 * Tests the colour picker, its square, the hue bar and the swatch that opens the picker on a
 * double click. The picker's spin boxes are reached by index, 0 to 2 for red, green and blue, 3
 * for alpha, 4 and 5 for hue and saturation, and a change made in one place has to show in the
 * others. For the swatch a KZScriptedDialogs object answers the dialog in place of a user, so it
 * is set up before the double click.
 */
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "widgets/kzcoloredframe.h"
#include "widgets/kzcolorpicker.h"
#include "widgets/kzgradcolorframe.h"
#include "widgets/kzgradhueframe.h"
#include "widgets/kzspinbox.h"

#include <QMouseEvent>
#include <QSignalSpy>

class tst_KZColorPicker : public QObject
{
    Q_OBJECT

private slots:
    void whiteKeepsHueAndSaturationAtZero();
    void squarePickResetsAlpha();
    void swatchTakesAcceptedColourOnly();
    void readOnlySwatchIgnoresDoubleClick();
    void hueDragStartsFromMarkerAndClamps();
    void squareRebuildsAfterResize();
};

void tst_KZColorPicker::whiteKeepsHueAndSaturationAtZero()
{
    KZColorPicker picker;
    picker.setColor(QColor(10, 20, 30));
    picker.spinBox(0)->setValue(255);
    picker.spinBox(1)->setValue(255);
    picker.spinBox(2)->setValue(255);
    // White has no hue, and QColor reports -1 for it; the box has to show 0 instead.
    QCOMPARE(picker.spinBox(4)->value(), 0);
    QCOMPARE(picker.spinBox(5)->value(), 0);
    QCOMPARE(picker.currentColor(), QColor(255, 255, 255));
    // The colour from before stays as it was.
    QCOMPARE(picker.initialColor(), QColor(10, 20, 30));
}

void tst_KZColorPicker::squarePickResetsAlpha()
{
    KZColorPicker picker;
    // Shown first so that the layout has given the square its size before its right edge is
    // clicked.
    picker.show();
    picker.setColor(QColor(0, 0, 255, 40));
    QCOMPARE(picker.spinBox(3)->value(), 40);
    QSignalSpy changed(&picker, &KZColorPicker::ColorChanged);
    KZGradColorFrame *square = picker.square();
    QTest::mouseClick(square, Qt::LeftButton, Qt::NoModifier, QPoint(square->width() - 1, 0));
    QCOMPARE(picker.spinBox(3)->value(), 255);
    QCOMPARE(picker.currentColor().alpha(), 255);
    // Top right of a blue square: full saturation and value of the hue.
    QCOMPARE(picker.currentColor(), QColor(0, 0, 255));
    QVERIFY(!changed.isEmpty());
}

void tst_KZColorPicker::swatchTakesAcceptedColourOnly()
{
    KZColoredFrame swatch;
    swatch.setColor(QColor(0, 0, 100));
    QSignalSpy changed(&swatch, &KZColoredFrame::ColorChanged);
    QSignalSpy finished(&swatch, &KZColoredFrame::editingFinished);
    KZScriptedDialogs dialogs;

    // Cancelled: unchanged, nothing emitted.
    dialogs.onExec = [](QDialog &dialog) {
        // The dialog is the picker opened by the swatch, so the cast holds; the 200 must be lost
        // with the Rejected result.
        static_cast<KZColorPicker &>(dialog).spinBox(0)->setValue(200);
        return int(QDialog::Rejected);
    };
    QTest::mouseDClick(&swatch, Qt::LeftButton);
    QCOMPARE(swatch.color(), QColor(0, 0, 100));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(finished.size(), 0);

    // Accepted: the picked colour, then both signals; the picker offers alpha as the swatch says.
    bool alphaOffered = true;
    // alphaOffered starts as true, so it turns false only if this handler ran and found the alpha
    // box disabled.
    dialogs.onExec = [&alphaOffered](QDialog &dialog) {
        auto &picker = static_cast<KZColorPicker &>(dialog);
        alphaOffered = picker.spinBox(3)->isEnabled();
        picker.spinBox(0)->setValue(200);
        return int(QDialog::Accepted);
    };
    QTest::mouseDClick(&swatch, Qt::LeftButton);
    QVERIFY(!alphaOffered);
    // Red comes from the spin box and blue 100 from the swatch, so the picker had opened with the
    // swatch's colour.
    QCOMPARE(swatch.color(), QColor(200, 0, 100));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().value<QColor>(), QColor(200, 0, 100));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(dialogs.asked, (QStringList{"dialog: Select Color", "dialog: Select Color"}));
}

void tst_KZColorPicker::readOnlySwatchIgnoresDoubleClick()
{
    KZColoredFrame swatch;
    swatch.setColor(Qt::red);
    swatch.setReadOnly(true);
    KZScriptedDialogs dialogs;
    QSignalSpy finished(&swatch, &KZColoredFrame::editingFinished);
    QTest::mouseDClick(&swatch, Qt::LeftButton);
    QVERIFY(dialogs.asked.isEmpty());
    QCOMPARE(finished.size(), 0);
    QCOMPARE(swatch.color(), QColor(Qt::red));
}

void tst_KZColorPicker::hueDragStartsFromMarkerAndClamps()
{
    KZGradHueFrame bar;
    bar.resize(32, 200);
    bar.setHue(180);
    // The marker's top can travel over the height less the marker's own height, and hue 0 to 359
    // is spread over that way. With a range of 190, for example, hue 180 would give int(95.26) =
    // 95.
    const int range = bar.height() - bar.marker().height();
    const int startTop = bar.marker().top();
    QCOMPARE(startTop, int(float(range) * 180.0f / 359.0f));
    QSignalSpy hue(&bar, &KZGradHueFrame::updateHue);

    // A press far below the marker does not jump: the marker moves with the pointer's travel.
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 190));
    QCOMPARE(bar.marker().top(), startTop);
    auto moveTo = [&bar](int y) {
        // A move names no button of its own but lists the left one as held, as in a real drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &move);
    };
    // From 190 to 180 the pointer goes up by 10, and so does the marker.
    moveTo(180);
    QCOMPARE(bar.marker().top(), startTop - 10);
    // Far beyond either end: clamped.
    moveTo(-500);
    QCOMPARE(bar.marker().top(), 0);
    QCOMPARE(bar.hue(), 0);
    moveTo(900);
    QCOMPARE(bar.marker().top(), range);
    QCOMPARE(bar.hue(), 359);
    QSignalSpy finished(&bar, &KZGradHueFrame::editingFinished);
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 900));
    QCOMPARE(finished.size(), 1);
    // Three moves changed the hue, so at least three signals are due.
    QVERIFY(hue.size() >= 3);
}

void tst_KZColorPicker::squareRebuildsAfterResize()
{
    KZGradColorFrame square;
    square.resize(50, 50);
    square.setMainColor(QColor(255, 0, 0));
    QCOMPARE(square.image().size(), QSize(50, 50));
    square.resize(80, 60);
    // Differs from pure red in value alone, so the corner of the rebuilt image is still (255, 0,
    // 0).
    square.setMainColor(QColor(128, 0, 0));
    QCOMPARE(square.image().size(), QSize(80, 60));
    // The top-right pixel is the hue at full saturation and value.
    QCOMPARE(square.image().pixelColor(79, 0), QColor(255, 0, 0));
}

KZ_TEST(tst_KZColorPicker)
#include "tst_kzcolorpicker.moc"
