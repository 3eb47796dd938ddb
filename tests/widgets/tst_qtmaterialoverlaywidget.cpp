/*
 * Tests the parts other material widgets build on: an overlay that keeps to its parent's size, a
 * state transition that fires for a single transition type, and ripples that repaint and remove
 * themselves. They share no fixture; each test builds its own objects. Where nothing is supposed
 * to happen, pending events are processed first, so that a late reaction would still be seen.
 */
#include "kztest.h"

#include "widgets/material/qtmaterialoverlaywidget.h"
#include "widgets/material/qtmaterialripple.h"
#include "widgets/material/qtmaterialrippleoverlay.h"
#include "widgets/material/qtmaterialstatetransition.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QState>
#include <QStateMachine>

namespace {

// Counts how often the overlay is really painted and still lets the base class draw.
class CountingRippleOverlay : public QtMaterialRippleOverlay
{
public:
    using QtMaterialRippleOverlay::QtMaterialRippleOverlay;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QtMaterialRippleOverlay::paintEvent(event);
    }
};

} // namespace

class tst_QtMaterialOverlayWidget : public QObject
{
    Q_OBJECT
private slots:
    void overlayCoversItsParent()
    {
        QWidget parent;
        auto *overlay = new QtMaterialOverlayWidget(&parent);
        parent.show();   // a hidden window gets its resize events only when shown
        parent.resize(300, 200);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 300, 200));
        parent.resize(120, 80);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 120, 80));

        QWidget other;
        other.resize(50, 40);
        other.show();
        // Moving to another parent must take over its size at once, without waiting for a resize.
        overlay->setParent(&other);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 50, 40));
        parent.resize(400, 400);   // the old parent no longer moves it
        QCOMPARE(overlay->geometry(), QRect(0, 0, 50, 40));
        other.resize(60, 70);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 60, 70));
    }

    void transitionAnswersOnlyItsOwnType()
    {
        QStateMachine machine;
        auto *from = new QState(&machine);
        auto *to = new QState(&machine);
        auto *transition = new QtMaterialStateTransition(FlatButtonCheckedTransition);
        transition->setTargetState(to);
        from->addTransition(transition);
        machine.setInitialState(from);
        machine.start();
        // QStateMachine refuses posted events while it is not running, so the initial state must
        // be active first.
        QTRY_VERIFY(from->active());

        // Neither an event of another transition type nor a plain user event may trigger the
        // transition. Posted events pass to the machine, hence the bare new.
        machine.postEvent(new QtMaterialStateTransitionEvent(FlatButtonUncheckedTransition));
        machine.postEvent(new QEvent(QEvent::Type(QEvent::User + 2)));
        QTest::qWait(20);
        QVERIFY(from->active());
        machine.postEvent(new QtMaterialStateTransitionEvent(FlatButtonCheckedTransition));
        QTRY_VERIFY(to->active());
    }

    void rippleRepaintsOnlyOnChange()
    {
        QWidget parent;
        parent.resize(100, 100);
        auto *overlay = new CountingRippleOverlay(&parent);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // Declared after the parent, so it is destroyed before the overlay it points to.
        QtMaterialRipple ripple(QPoint(10, 10), overlay);
        // Lets paints left over from showing and construction finish before the counter is set to
        // zero.
        QCoreApplication::processEvents();
        overlay->paints = 0;

        ripple.setRadius(0);   // the value it has
        ripple.setOpacity(0);
        QCoreApplication::processEvents();
        QCOMPARE(overlay->paints, 0);
        ripple.setRadius(12);
        QTRY_COMPARE(overlay->paints, 1);
    }

    void rippleRemovesItselfWhenDone()
    {
        QWidget parent;
        auto *overlay = new QtMaterialRippleOverlay(&parent);
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        auto *ripple = new QtMaterialRipple(QPoint(5, 5));
        // Shortened before addRipple(), so the ripple runs its course and is gone well within the
        // polling time.
        ripple->radiusAnimation()->setDuration(10);
        ripple->opacityAnimation()->setDuration(10);
        // The overlay disposes of a finished ripple, and the raw pointer is then stale; the
        // QPointer turns null and can be tested safely.
        QPointer<QtMaterialRipple> guard(ripple);
        overlay->addRipple(ripple);
        QCOMPARE(overlay->ripples().size(), 1);
        QCOMPARE(ripple->overlay(), overlay);
        QTRY_VERIFY(guard.isNull());
        QVERIFY(overlay->ripples().isEmpty());
    }

    void removingAForeignRippleDoesNothing()
    {
        QWidget parent;
        auto *overlay = new QtMaterialRippleOverlay(&parent);
        QtMaterialRipple foreign(QPoint(1, 1));
        overlay->removeRipple(&foreign);
        // Carries out any pending deleteLater(), so a wrong deletion of the stack object would
        // surface before the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(foreign.center(), QPoint(1, 1));   // still alive
        QVERIFY(overlay->ripples().isEmpty());
    }
};

KZ_TEST(tst_QtMaterialOverlayWidget)
#include "tst_qtmaterialoverlaywidget.moc"
