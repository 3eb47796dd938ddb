/*
 * Drives a list widget and a plain widget with simulated input and counts the signals they emit in
 * response. The list tests send mouse events to the viewport, because that is the child widget
 * which receives them in a Qt item view. Each test creates its own widget, so no state carries
 * over from one to the next.
 */
#include "kztest.h"

#include "widgets/kzcustomlistwidget.h"
#include "widgets/kzresizedwidget.h"

#include <QSignalSpy>

class tst_KZCustomListWidget : public QObject
{
    Q_OBJECT
private slots:
    // A right press and its release report one context request at the press point; a left press
    // in between cancels it.
    void rightClickReportsContextOnce()
    {
        KZCustomListWidget list;
        list.resize(200, 200);
        list.addItem(QStringLiteral("a"));
        QSignalSpy context(&list, &KZCustomListWidget::onContextMenu);
        QSignalSpy presses(&list, &KZCustomListWidget::onMousePressEvent);
        const QPoint at = list.visualItemRect(list.item(0)).center();
        QTest::mousePress(list.viewport(), Qt::RightButton, {}, at);
        // Released 30 pixels away in both directions, so the check below can tell the press point
        // from the release point.
        QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, at + QPoint(30, 30));
        QCOMPARE(context.count(), 1);
        QCOMPARE(context.at(0).at(0).toPoint(), at);
        // The first release used up the pending request, so a release without a new press adds
        // nothing.
        QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, at);
        QCOMPARE(context.count(), 1);
        QTest::mousePress(list.viewport(), Qt::RightButton, {}, at);
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(context.count(), 1);
        // Right, right and left: three presses. Releases are not counted.
        QCOMPARE(presses.count(), 3);
    }

    // A middle press is reported but selects nothing.
    void middlePressSelectsNothing()
    {
        KZCustomListWidget list;
        list.resize(200, 200);
        list.addItem(QStringLiteral("a"));
        QSignalSpy presses(&list, &KZCustomListWidget::onMousePressEvent);
        QTest::mousePress(list.viewport(), Qt::MiddleButton, {}, list.visualItemRect(list.item(0)).center());
        QCOMPARE(presses.count(), 1);
        QVERIFY(list.selectedItems().isEmpty());
        QVERIFY(!list.currentItem());
    }

    void resizeIsReported()
    {
        KZResizedWidget widget;
        QSignalSpy resized(&widget, &KZResizedWidget::onResizeEvent);
        widget.resize(50, 60);
        widget.show();
        // At least one, not exactly one, since showing the widget may bring further resize events
        // besides the one for 50 x 60.
        QVERIFY(resized.count() >= 1);
    }
};

KZ_TEST(tst_KZCustomListWidget)
#include "tst_kzcustomlistwidget.moc"
