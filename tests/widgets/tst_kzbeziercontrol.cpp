/*
 * Sends mouse events straight to a KZBezierControl and reads back its handles, its curve and its
 * editingFinished signal. A press chooses the dragged handle, moves shift that handle in
 * coordinates from 0 to 1, and a release or a loss of focus emits both points. The last test
 * paints the control at two widths and looks at single pixels.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "widgets/kzbeziercontrol.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

class tst_KZBezierControl : public QObject
{
    Q_OBJECT
private slots:
    void pressPicksAHandleWithinTheMargin_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<int>("handle");
        // 100 wide: the first handle at (50, height), the second at (50, 0); margin 12.
        QTest::newRow("near the first") << 64 << QPoint(53, 58) << 1;
        QTest::newRow("near the second") << 64 << QPoint(45, 5) << 2;
        // Exactly 12 pixels above the first handle at (50, 64), so the margin itself no longer
        // counts as a hit.
        QTest::newRow("at the margin of neither") << 64 << QPoint(50, 52) << -1;
        QTest::newRow("far from both") << 64 << QPoint(90, 30) << -1;
        // At height 10 the point is 5 pixels from both handles, and the first one wins the tie.
        QTest::newRow("within both: the first") << 10 << QPoint(50, 5) << 1;
    }
    void pressPicksAHandleWithinTheMargin()
    {
        QFETCH(int, height);
        QFETCH(QPoint, press);
        QFETCH(int, handle);
        KZBezierControl control;
        control.resize(100, height);
        widgettest::sendMouse(&control, QEvent::MouseButtonPress, press);
        QCOMPARE(control.draggedHandle(), handle);
    }

    void dragPinsTheHandleOnTheEdgeAndReleaseEmits()
    {
        KZBezierControl control;
        control.resize(100, 64);
        QSignalSpy finished(&control, &KZBezierControl::editingFinished);
        widgettest::sendMouse(&control, QEvent::MouseButtonPress, QPoint(50, 2));
        QCOMPARE(control.draggedHandle(), 2);
        // 150 / 100 and -40 / 64 leave the range 0 to 1 and are pinned to 1 and 0; the next move,
        // to -20 and 100, is pinned to 0 and 1.
        widgettest::sendMouse(&control, QEvent::MouseMove, QPoint(150, -40), Qt::NoButton);
        QCOMPARE(control.secondHandle(), QPointF(1.0, 0.0));
        widgettest::sendMouse(&control, QEvent::MouseMove, QPoint(-20, 100), Qt::NoButton);
        QCOMPARE(control.secondHandle(), QPointF(0.0, 1.0));
        // Inside the control the position is divided by the size: 25 / 100 and 16 / 64 are both
        // 0.25.
        widgettest::sendMouse(&control, QEvent::MouseMove, QPoint(25, 16), Qt::NoButton);
        QCOMPARE(control.secondHandle(), QPointF(0.25, 0.25));
        // The curve follows the editor points: y flipped.
        QCOMPARE(control.curve().x2(), 0.25f);
        // An editor y of 0.25 becomes 1 - 0.25 = 0.75 on the curve.
        QCOMPARE(control.curve().y2(), 0.75f);
        QCOMPARE(finished.count(), 0);
        widgettest::sendMouse(&control, QEvent::MouseButtonRelease, QPoint(25, 16), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(finished.count(), 1);
        // The first handle was not dragged and still has its default position, the bottom middle.
        QCOMPARE(finished.at(0).at(0).toPointF(), QPointF(0.5, 1.0));
        QCOMPARE(finished.at(0).at(1).toPointF(), QPointF(0.25, 0.25));
        QCOMPARE(control.draggedHandle(), -1);
        // Without a dragged handle a move changes nothing.
        widgettest::sendMouse(&control, QEvent::MouseMove, QPoint(80, 10), Qt::NoButton);
        QCOMPARE(control.secondHandle(), QPointF(0.25, 0.25));
    }

    void losingTheFocusEmitsThePoints()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *control = new KZBezierControl(&window);
        auto *other = new QLineEdit(&window);
        layout->addWidget(control);
        layout->addWidget(other);
        QVERIFY(widgettest::focusWidget(control));
        // The spy starts after the focus has arrived, so the single signal belongs to the loss of
        // it.
        QSignalSpy finished(control, &KZBezierControl::editingFinished);
        other->setFocus(Qt::MouseFocusReason);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toPointF(), QPointF(0.5, 1.0));
        QCOMPARE(finished.at(0).at(1).toPointF(), QPointF(0.5, 0.0));
    }

    void paintsAtAnyWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("one pixel") << 1;
        QTest::newRow("wide") << 120;
    }
    void paintsAtAnyWidth()
    {
        QFETCH(int, width);
        KZBezierControl control;
        control.resize(width, 64);
        QPalette palette = control.palette();
        palette.setColor(QPalette::AlternateBase, QColor(20, 20, 30));
        palette.setColor(QPalette::Window, QColor(50, 50, 50));
        palette.setColor(QPalette::BrightText, QColor(0, 224, 255));
        control.setPalette(palette);
        const QImage image = control.grab().toImage();
        QCOMPARE(image.width(), width);
        // One pixel has no room for the colour checks; there the grab and its width are the whole
        // test.
        if (width < 100)
            return;
        // The default curve passes the middle; the background shows away from it.
        bool curveAtMiddle = false;
        // Looks at a band of rows around the middle row 32, as the line may fall a little beside
        // it; blue above 150 fits the BrightText blue of 255, not the 30 and 50 of the other two
        // colours.
        for (int y = 28; y <= 36; ++y)
            curveAtMiddle = curveAtMiddle || QColor(image.pixel(width / 2, y)).blue() > 150;
        QVERIFY(curveAtMiddle);
        QCOMPARE(QColor(image.pixel(5, 5)).blue() < 100, true);
    }
};

KZ_TEST(tst_KZBezierControl)
#include "tst_kzbeziercontrol.moc"
