/*
 * Checks how two splitter widgets place their panes and bars, using synthetic mouse events and
 * plain setter calls. Qt Test builds new splitters before a test function runs and destroys them
 * afterwards, so a ratio set in one test does not reach the next. The drag helper sends press,
 * move and release straight to a bar, and the tests then read back geometry and ratios.
 */
#include "kztest.h"

#include "render/dualsplitter.h"
#include "render/quadsplitter.h"

#include <QApplication>
#include <QMouseEvent>

#include <memory>

namespace {

// Delivery is synchronous, so the bar has handled the event by the time this returns. The global
// position is worked out from where the bar is at the moment of the call.
void mouse(QWidget *bar, QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, bar->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
}

// Drags a bar from a point (bar coordinates) by a delta.
void drag(QWidget *bar, const QPoint &from, const QPoint &delta)
{
    mouse(bar, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // A move has no button of its own; the held one is only in the buttons mask.
    mouse(bar, QEvent::MouseMove, from + delta, Qt::NoButton, Qt::LeftButton);
    // The bar may have moved by now, so the same local point maps further along the screen. The
    // expected positions hold only if the release adds no movement.
    mouse(bar, QEvent::MouseButtonRelease, from + delta, Qt::LeftButton, Qt::NoButton);
}

} // namespace

class tst_KZSplitters : public QObject
{
    Q_OBJECT
private slots:
    // Also runs before each data row, so every drag row starts with the bar at 200.
    void init()
    {
        m_dual = std::make_unique<DualSplitter>();
        m_dual->setMargin(0);
        m_dual->setHandleWidth(3);
        // 403 less the 3 pixel handle leaves 400 to share, so a ratio of 0.5 gives 200 per pane.
        // The height of 303 below leaves 300 in the same way.
        m_dual->resize(403, 100);
        m_quad = std::make_unique<QuadSplitter>();
        m_quad->setMargin(0);
        m_quad->setHandleWidth(3);
        m_quad->resize(403, 303);
        for (int i = 0; i < 2; ++i)
            m_dual->setWidget(new QWidget, i);
        for (int i = 0; i < 4; ++i)
            m_quad->setWidget(new QWidget, i / 2, i % 2);
        // Shown, so that resizes reach the splitters at once.
        m_dual->show();
        m_quad->show();
    }
    void cleanup()
    {
        m_dual.reset();
        m_quad.reset();
    }

    void dualSplitsTheAvailableWidth()
    {
        QCOMPARE(m_dual->availableWidth(), 400);
        QCOMPARE(m_dual->widget(0)->geometry(), QRect(0, 0, 200, 100));
        QCOMPARE(m_dual->widget(1)->geometry(), QRect(203, 0, 200, 100));
        QCOMPARE(m_dual->bar()->geometry(), QRect(200, 0, 3, 100));
        QCOMPARE(m_dual->positionRatio(), 0.5);
    }

    void dualDragStopsAtTheMinimumPane_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("left");
        // The bar stops 30 pixels from either end: 30 on the left, 400 - 30 = 370 on the right.
        QTest::newRow("far left") << -1000 << 30;
        QTest::newRow("far right") << 1000 << 370;
        QTest::newRow("50 right") << 50 << 250;
    }
    void dualDragStopsAtTheMinimumPane()
    {
        QFETCH(int, dx);
        QFETCH(int, left);
        drag(m_dual->bar(), QPoint(1, 50), QPoint(dx, 0));
        QCOMPARE(m_dual->widget(0)->width(), left);
        QCOMPARE(m_dual->widget(1)->width(), 400 - left);
        QCOMPARE(m_dual->bar()->x(), left);
        // The ratio itself is not clamped.
        QCOMPARE(m_dual->ratio(), double(200 + dx) / 400);
        // Double-click: back to the middle.
        mouse(m_dual->bar(), QEvent::MouseButtonDblClick, QPoint(1, 50), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(m_dual->widget(0)->width(), 200);
    }

    void dualRespectsTheWidgetsLimits()
    {
        m_dual->widget(1)->setMinimumWidth(300);
        m_dual->setRatio(0, 0.5);
        // Half of 400 would be 200, but the minimum of 300 wins and the other pane gets the
        // remaining 100.
        QCOMPARE(m_dual->widget(1)->width(), 300);
        QCOMPARE(m_dual->widget(0)->width(), 100);
    }

    void resizingKeepsTheRatios()
    {
        m_quad->setRatio(1, 0.25);
        // Written through index 0, the split of the height is read back below through index 2.
        m_quad->setRatio(0, 0.75);
        m_quad->resize(803, 603);
        QCOMPARE(m_quad->ratio(1), 0.25);
        QCOMPARE(m_quad->ratio(2), 0.75);
        QCOMPARE(m_quad->widget(0, 0)->geometry(), QRect(0, 0, 200, 450));
        // Right of the bar: 200 + 3 = 203, width 800 - 200 = 600. Below it: 450 + 3 = 453, height
        // 600 - 450 = 150.
        QCOMPARE(m_quad->widget(1, 1)->geometry(), QRect(203, 453, 600, 150));
        QCOMPARE(m_quad->verticalBar()->geometry(), QRect(200, 0, 3, 603));
        QCOMPARE(m_quad->horizontalBar()->geometry(), QRect(0, 450, 803, 3));
    }

    void dragNearTheCrossingMovesBothBars()
    {
        // The crossing on the vertical bar lies at y = 303 * 150 / 300 = 152 (rounded).
        AdvSplitter *vertical = m_quad->verticalBar();
        QVERIFY(vertical->inCrossingZone(QPoint(1, 152 + 14)));
        QVERIFY(!vertical->inCrossingZone(QPoint(1, 152 + 15)));
        // Ten pixels from the crossing is inside the zone, so x goes 200 + 40 = 240 and y goes 150
        // - 30 = 120.
        drag(vertical, QPoint(1, 152 + 10), QPoint(40, -30));
        QCOMPARE(m_quad->verticalBar()->x(), 240);
        QCOMPARE(m_quad->horizontalBar()->y(), 120);
        // Away from the crossing only the dragged bar moves.
        drag(m_quad->horizontalBar(), QPoint(20, 1), QPoint(0, 30));
        QCOMPARE(m_quad->horizontalBar()->y(), 150);
        QCOMPARE(m_quad->verticalBar()->x(), 240);
        // A double-click at the crossing centres both.
        AdvSplitter *horizontal = m_quad->horizontalBar();
        // 403 * 240 / 400 = 241.8, rounded to 242; x = 20 in the drag above was far outside the
        // zone.
        const int crossing = qRound(403.0 * 240 / 400);
        mouse(horizontal, QEvent::MouseButtonDblClick, QPoint(crossing, 1), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(m_quad->ratio(1), 0.5);
        QCOMPARE(m_quad->ratio(2), 0.5);
        QCOMPARE(m_quad->verticalBar()->x(), 200);
    }

    void invalidSlotsWarnAndStoreNothing()
    {
        QWidget widget;
        widget.setObjectName(QStringLiteral("w"));
        m_dual->setObjectName(QStringLiteral("d"));
        // Must be registered before the call that warns, and the text must match exactly,
        // including the double space.
        QTest::ignoreMessage(QtWarningMsg, "QGridLayout: Cannot add QWidget/w to DualSplitter/d at  column 2");
        m_dual->setWidget(&widget, 2);
        QCOMPARE(widget.parentWidget(), nullptr);
        m_quad->setObjectName(QStringLiteral("q"));
        QTest::ignoreMessage(QtWarningMsg, "QGridLayout: Cannot add QWidget/w to QuadSplitter/q at row 2 column 0");
        m_quad->setWidget(&widget, 2, 0);
        QCOMPARE(widget.parentWidget(), nullptr);
    }

    void deletedWidgetsLeaveTheLayout()
    {
        delete m_dual->widget(0);
        // Lays out again with an empty slot; the remaining pane keeps its 200 and does not take
        // over the free space.
        m_dual->setRatio(0, 0.5);
        QCOMPARE(m_dual->widget(0), nullptr);
        QCOMPARE(m_dual->widget(1)->width(), 200);
    }

private:
    std::unique_ptr<DualSplitter> m_dual;
    std::unique_ptr<QuadSplitter> m_quad;
};

KZ_TEST(tst_KZSplitters)
#include "tst_kzsplitters.moc"
