/*
 * Scrolls an area by dragging its content and checks that a press on a scroll bar does not begin
 * such a drag. Mouse events are sent straight to the area: a left press starts the drag, moves
 * shift both scroll bars, and the release ends it.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "widgets/kzscrollarea.h"

#include <QScrollBar>

class tst_KZScrollArea : public QObject
{
    Q_OBJECT
private slots:
    void draggingTheContentScrollsIt()
    {
        KZScrollArea area;
        auto *content = new QWidget;
        // Larger than the 200 by 200 area in both directions, so both bars have a range to move
        // in.
        content->resize(600, 2000);
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Starting away from 0 leaves room to scroll either way.
        area.verticalScrollBar()->setValue(100);
        area.horizontalScrollBar()->setValue(100);

        // The content takes no clicks, so they travel up to the area.
        QPoint pos(50, 150);
        QMouseEvent press(QEvent::MouseButtonPress, pos, pos + QPoint(500, 500), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&area, &press);
        QVERIFY(area.isDragging());
        // Positions are measured from the press, not from the previous move: the third one lies 30
        // pixels up, which adds 30 in all to the starting 100.
        for (int step = 1; step <= 3; ++step) {
            QMouseEvent move(QEvent::MouseMove, pos - QPoint(step * 2, step * 10),
                             pos + QPoint(500, 500) - QPoint(step * 2, step * 10), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&area, &move);
        }
        // 30 pixels up and 6 to the left: the document moves along with the pointer.
        QCOMPARE(area.verticalScrollBar()->value(), 130);
        QCOMPARE(area.horizontalScrollBar()->value(), 106);

        QMouseEvent release(QEvent::MouseButtonRelease, pos, pos + QPoint(500, 500),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&area, &release);
        QVERIFY(!area.isDragging());
        // The pointer jumps by 100 pixels with no button held, which would show in the value if
        // the drag were still active.
        QMouseEvent after(QEvent::MouseMove, pos, pos + QPoint(500, 400), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&area, &after);
        QCOMPARE(area.verticalScrollBar()->value(), 130);
    }

    void pressOnAScrollBarStartsNoDrag()
    {
        KZScrollArea area;
        auto *content = new QWidget;
        content->resize(600, 2000);
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar *bar = area.verticalScrollBar();
        // The press goes to the area, so the bar's centre is converted to the area's coordinates.
        const QPoint onBar = bar->mapTo(&area, bar->rect().center());
        widgettest::sendMouse(&area, QEvent::MouseButtonPress, onBar);
        QVERIFY(!area.isDragging());
    }
};

KZ_TEST(tst_KZScrollArea)
#include "tst_kzscrollarea.moc"
