/*
 * Clicks on the parts of a horizontal scroll bar and checks which of them change its value, then
 * checks that the slider can be moved without signals. ProbeBar asks the style where a part lies,
 * so the clicks hit the right spot under any style that draws it.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "widgets/kzscrollbar.h"

#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// Exposes the rectangles of the bar's parts.
class ProbeBar : public KZScrollBar
{
public:
    QRect part(QStyle::SubControl control) const
    {
        // initStyleOption is protected in QScrollBar, which is why a subclass is needed. The
        // rectangle is in the bar's own coordinates.
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    }
};

} // namespace

class tst_KZScrollBar : public QObject
{
    Q_OBJECT
private slots:
    void arrowButtonsDoNothingAndTheGroovePages_data()
    {
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("expected");
        QTest::newRow("sub-line arrow") << int(QStyle::SC_ScrollBarSubLine) << 50;
        QTest::newRow("add-line arrow") << int(QStyle::SC_ScrollBarAddLine) << 50;
        // One page step of 10 from the value 50 gives 60.
        QTest::newRow("groove after the slider") << int(QStyle::SC_ScrollBarAddPage) << 60;
    }
    void arrowButtonsDoNothingAndTheGroovePages()
    {
        QFETCH(int, control);
        QFETCH(int, expected);
        ProbeBar bar;
        bar.setOrientation(Qt::Horizontal);
        bar.setRange(0, 100);
        bar.setPageStep(10);
        bar.setValue(50);
        bar.resize(300, 16);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QRect rect = bar.part(QStyle::SubControl(control));
        // A style without arrow buttons would yield an empty rectangle and make the click
        // meaningless.
        QVERIFY(rect.isValid());
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, rect.center());
        QCOMPARE(bar.value(), expected);
        QVERIFY(!bar.grab().isNull());
    }

    void sliderPositionCanBeSetSilently()
    {
        KZScrollBar bar;
        bar.setRange(0, 100);
        QSignalSpy changed(&bar, &QAbstractSlider::valueChanged);
        QSignalSpy moved(&bar, &QAbstractSlider::sliderMoved);
        bar.setSliderPositionSilently(40);
        QCOMPARE(bar.sliderPosition(), 40);
        QCOMPARE(bar.value(), 40);
        // Counts cannot be negative, so a sum of 0 means neither signal was emitted.
        QCOMPARE(changed.count() + moved.count(), 0);
        QVERIFY(!bar.signalsBlocked());
    }
};

KZ_TEST(tst_KZScrollBar)
#include "tst_kzscrollbar.moc"
