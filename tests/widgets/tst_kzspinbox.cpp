/*
 * Checks the integer and the floating-point spin box: changing the value by dragging, the wheel,
 * silent setting and the style sheet. A drag gives one step for two pixels of vertical movement,
 * counted from the press; Ctrl multiplies a step by ten and Shift divides it by ten. The drag
 * helper sends a press and a single move without a release, so an expected value follows from that
 * one distance.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "app/kzutility.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzspinbox.h"

#include <QSignalSpy>

namespace {

// Presses at the left of the field (away from the arrow buttons) and moves by (dx, dy).
template <class Box>
void drag(Box *box, int dx, int dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Half-way down the 24 pixel high boxes used here. A negative dy moves up and raises the
    // value.
    const QPoint press(5, 12);
    widgettest::sendMouse(box, QEvent::MouseButtonPress, press);
    widgettest::sendMouse(box, QEvent::MouseMove, press + QPoint(dx, dy), Qt::NoButton,
                          Qt::LeftButton, modifiers);
}

} // namespace

class tst_KZSpinBox : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each data row too, so the 144 dpi of one row does not carry over to the next
    // test.
    void cleanup() { overrideLogicalDpi(0); }

    void doubleDragFollowsStepAndModifiers_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("expected");
        // Value 5, single step 0.5, range [0, 100]; dy > 0 moves down.
        QTest::newRow("2 px: below the threshold") << 0 << -2 << 0 << 5.0;
        // 3 / 2 gives one whole step of 0.5. Two pixels would also make a step, but they do not
        // yet pass the threshold that starts a drag.
        QTest::newRow("3 px up: one step") << 0 << -3 << 0 << 5.5;
        QTest::newRow("10 px down") << 0 << 10 << 0 << 2.5;
        // Five steps of 5.0 would lead to -20, which the range cuts off at 0.
        QTest::newRow("10 px down, Ctrl clamps to the minimum") << 0 << 10 << int(Qt::ControlModifier) << 0.0;
        // Five steps of 0.05 take 0.25 off the value.
        QTest::newRow("10 px down, Shift") << 0 << 10 << int(Qt::ShiftModifier) << 4.75;
        // Ctrl wins when both are held: two steps of 5.0 add 10.
        QTest::newRow("Ctrl and Shift, 4 px up") << 0 << -4 << int(Qt::ControlModifier | Qt::ShiftModifier) << 15.0;
        QTest::newRow("sideways only: no steps") << 8 << 0 << 0 << 5.0;
    }
    void doubleDragFollowsStepAndModifiers()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, modifiers);
        QFETCH(double, expected);
        KZDoubleSpinBox box;
        box.resize(120, 24);
        box.setRange(0.0, 100.0);
        box.setSingleStep(0.5);
        box.setValue(5.0);
        drag(&box, dx, dy, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(box.value(), expected);
    }

    void integerDragTruncatesTheShiftFraction_data()
    {
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");
        // Value 5, single step 1, range [-100, 100].
        QTest::newRow("3 px up: one step") << -3 << 0 << 6;
        // 10 / 2 = 5 steps, and a tenth of them is 0.5, which an integer box drops.
        QTest::newRow("Shift, 10 px up: a tenth of 5 steps is 0") << -10 << int(Qt::ShiftModifier) << 5;
        QTest::newRow("Shift, 20 px up: one step") << -20 << int(Qt::ShiftModifier) << 6;
        // 19 / 2 gives 9 whole steps, a tenth of which is -0.9. Rounding down instead of towards
        // zero would give 4.
        QTest::newRow("Shift, 19 px down: -0.9 truncates to 0") << 19 << int(Qt::ShiftModifier) << 5;
        // 21 / 2 gives 10 whole steps, just enough for a full -1.
        QTest::newRow("Shift, 21 px down: -1") << 21 << int(Qt::ShiftModifier) << 4;
        QTest::newRow("Ctrl, 4 px up: 20") << -4 << int(Qt::ControlModifier) << 25;
        // 200 steps of 10 go far beyond the range, so the value stops at the minimum.
        QTest::newRow("Ctrl, far down clamps") << 400 << int(Qt::ControlModifier) << -100;
    }
    void integerDragTruncatesTheShiftFraction()
    {
        QFETCH(int, dy);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        KZSpinBox box;
        box.resize(120, 24);
        box.setRange(-100, 100);
        box.setValue(5);
        drag(&box, 0, dy, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(box.value(), expected);
    }

    void dragIsComputedFromThePressValue()
    {
        KZSpinBox box;
        box.resize(120, 24);
        box.setRange(0, 100);
        box.setValue(10);
        QSignalSpy changed(&box, QOverload<int>::of(&QSpinBox::valueChanged));
        const QPoint press(5, 12);
        widgettest::sendMouse(&box, QEvent::MouseButtonPress, press);
        // The pointer goes up and comes back. Adding each distance to the current value would pile
        // the steps up, whereas here the way back to 0 restores the 10.
        for (int dy : {-4, -10, -20, -11, -1, 0}) {
            widgettest::sendMouse(&box, QEvent::MouseMove, press + QPoint(0, dy), Qt::NoButton);
            // Integer division drops the odd pixel: -11 gives 15, and -1 gives 10 again.
            QCOMPARE(box.value(), 10 + (-dy) / 2);
        }
        QCOMPARE(box.value(), 10);
        QVERIFY(changed.count() >= 2);
        // A new press starts from the value it finds.
        drag(&box, 0, -6);
        // 6 / 2 = 3 steps on top of the 10 left by the first drag.
        QCOMPARE(box.value(), 13);
    }

    void wheelNeedsTheKeyboardFocus()
    {
        QWidget window;
        auto *box = new KZSpinBox(&window);
        auto *other = new KZDoubleSpinBox(&window);
        other->move(0, 40);
        box->setValue(5);
        other->setValue(5.0);
        // Neither box has the focus yet, so the wheel is refused and both values stay.
        QVERIFY(!widgettest::sendWheel(box));
        QVERIFY(!widgettest::sendWheel(other));
        QCOMPARE(box->value(), 5);
        QCOMPARE(other->value(), 5.0);

        QVERIFY(widgettest::focusWidget(box));
        // One wheel notch is one step of the default size 1.
        widgettest::sendWheel(box);
        QCOMPARE(box->value(), 6);
        QVERIFY(widgettest::focusWidget(other));
        widgettest::sendWheel(other);
        QCOMPARE(other->value(), 6.0);
    }

    void setValueSilentlyEmitsNothing()
    {
        KZSpinBox box;
        box.setRange(0, 10);
        QSignalSpy changed(&box, QOverload<int>::of(&QSpinBox::valueChanged));
        QSignalSpy finished(&box, &QAbstractSpinBox::editingFinished);
        box.setValueSilently(25);
        // lastValue keeps the number as it was passed, while value() is clamped to the range: 25
        // against 10.
        QCOMPARE(box.lastValue(), 25);
        QCOMPARE(box.value(), 10);
        // The signals must be unblocked again, or later changes would go unnoticed by the
        // listeners.
        QVERIFY(!box.signalsBlocked());

        KZDoubleSpinBox doubleBox;
        doubleBox.setRange(-1.0, 1.0);
        QSignalSpy doubleChanged(&doubleBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
        doubleBox.setValueSilently(-3.5);
        QCOMPARE(doubleBox.lastValue(), -3.5);
        QCOMPARE(doubleBox.value(), -1.0);
        QVERIFY(!doubleBox.signalsBlocked());

        QCOMPARE(changed.count() + finished.count() + doubleChanged.count(), 0);
        // Signals still work afterwards.
        box.setValue(3);
        QCOMPARE(changed.count(), 1);
    }

    void styleSheetDimsDisabledTextAndPadsScaledDisplays_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QString>("padding");
        QTest::newRow("96 dpi") << 96.0 << QString();
        QTest::newRow("144 dpi") << 144.0 << QString("QSpinBox{padding: 0px 6px 0px 0px;}");
    }
    void styleSheetDimsDisabledTextAndPadsScaledDisplays()
    {
        QFETCH(double, dpi);
        QFETCH(QString, padding);
        // Set before the boxes are created, because their style sheets are read straight after
        // construction.
        overrideLogicalDpi(dpi);
        const QPalette palette = QApplication::palette();
        const QString dimmed =
            blendColor(palette.color(QPalette::Window), palette.color(QPalette::Text), 70).name();
        KZSpinBox box;
        QCOMPARE(box.styleSheet(), "QSpinBox:disabled{color: " + dimmed + ";}" + padding);
        KZDoubleSpinBox doubleBox;
        // The floating-point box gets no padding at either density.
        QCOMPARE(doubleBox.styleSheet(), "QDoubleSpinBox:disabled{color: " + dimmed + ";}");
    }
};

KZ_TEST(tst_KZSpinBox)
#include "tst_kzspinbox.moc"
