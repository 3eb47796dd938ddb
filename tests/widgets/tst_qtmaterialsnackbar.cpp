/*
 * Follows messages from the queue through the display and out again, and checks colours, mouse
 * handling and painting on the way. The state machine's offset runs from 1.0 when hidden to 0 when
 * fully slid in, and its timer then measures the display time. Each test gets a fresh 400 x 300
 * parent with a snackbar covering it. Tests that need a message to stay put raise the display time
 * to 60000 ms, so that only the action under test can remove it.
 */
#include "kztest.h"

#include "widgets/material/qtmaterialsnackbar.h"
#include "widgets/material/qtmaterialsnackbar_p.h"

#include <QWidget>

#include <memory>

// Messages are traced through the queue: its first entry is the one on display. Display times
// are shortened; the slides keep their 300 ms.
class tst_QtMaterialSnackbar : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QWidget> m_parent;
    QtMaterialSnackbar *m_snackbar = nullptr;

    // Both conditions are needed: once the timer has stopped, the message is about to leave even
    // while the offset is still 0.
    bool isShown() const
    {
        return m_snackbar->stateMachine()->offset() == 0 && m_snackbar->stateMachine()->timer()->isActive();
    }

private slots:
    void init()
    {
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(400, 300);
        m_snackbar = new QtMaterialSnackbar(m_parent.get());
        m_snackbar->setDisplayDuration(100);
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    }
    void cleanup() { m_parent.reset(); }

    void startsHiddenAndTransparentForTheMouse()
    {
        QCOMPARE(m_snackbar->geometry(), QRect(0, 0, 400, 300));
        QCOMPARE(m_snackbar->stateMachine()->offset(), 1.0);
        // The snackbar covers the whole parent, so while hidden it must let the mouse through to
        // the widgets below.
        QVERIFY(m_snackbar->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(m_snackbar->font().bold());
    }

    void messagesShowOneAfterAnother()
    {
        m_snackbar->addMessage("one");
        m_snackbar->addMessage("two");
        m_snackbar->addMessage("three");
        QTRY_VERIFY(isShown());
        // A message stays in the queue while on display and is removed only afterwards, so "one"
        // is still listed here.
        QCOMPARE(m_snackbar->messages(), QStringList({"one", "two", "three"}));
        QTRY_COMPARE(m_snackbar->messages(), QStringList({"two", "three"}));
        QTRY_VERIFY(isShown());
        QTRY_COMPARE(m_snackbar->messages(), QStringList({"three"}));
        QTRY_VERIFY(isShown());
        QTRY_VERIFY(m_snackbar->messages().isEmpty());
        QTRY_COMPARE(m_snackbar->stateMachine()->offset(), 1.0);
    }

    void instantMessageInterruptsTheShownOne()
    {
        m_snackbar->setDisplayDuration(60000);
        m_snackbar->addMessage("long");
        m_snackbar->addMessage("queued");
        QTRY_VERIFY(isShown());
        QVERIFY(m_snackbar->addInstantMessage("now"));
        // The instant message goes directly behind the one on display and ahead of those waiting,
        // as the first entry must remain the shown one.
        QCOMPARE(m_snackbar->messages(), QStringList({"long", "now", "queued"}));
        // Stopping the timer at once is what ends "long" early; otherwise it would stay for its
        // full 60 seconds.
        QVERIFY(!m_snackbar->stateMachine()->timer()->isActive());
        QTRY_COMPARE(m_snackbar->messages(), QStringList({"now", "queued"}));
        QTRY_VERIFY(isShown());
    }

    void instantMessageOnAnEmptySnackbarIsShown()
    {
        // With nothing to interrupt, an instant message simply becomes the first entry and is
        // shown.
        QVERIFY(m_snackbar->addInstantMessage("RootBone not found."));
        QTRY_VERIFY(isShown());
        QCOMPARE(m_snackbar->messages(), QStringList("RootBone not found."));
    }

    void instantMessageIsDroppedWithThreeQueued()
    {
        m_snackbar->setDisplayDuration(60000);
        m_snackbar->addMessage("a");
        m_snackbar->addMessage("b");
        m_snackbar->addMessage("c");
        // With three entries in the queue the instant message is refused: the call returns false
        // and the order stays as it was.
        QVERIFY(!m_snackbar->addInstantMessage("d"));
        QCOMPARE(m_snackbar->messages(), QStringList({"a", "b", "c"}));
    }

    void themeAndOwnColors()
    {
        const QColor canvas = QColor::fromRgbF(0, 0, 0, 0.87);
        // rgba() compares at 8 bits per channel, so finer differences in how the alpha of 0.87 is
        // stored do not matter.
        QCOMPARE(m_snackbar->boxColor().rgba(), canvas.rgba());
        QCOMPARE(m_snackbar->messageColor().rgba(), canvas.rgba());
        m_snackbar->setMessageColor(QColor(128, 255, 255));
        // Setting one colour switches the theme off for both, which is why the box colour is
        // looked at again below.
        QVERIFY(!m_snackbar->themeColorsEnabled());
        QCOMPARE(m_snackbar->messageColor(), QColor(128, 255, 255));
        QCOMPARE(m_snackbar->boxColor().rgba(), canvas.rgba());   // its own colour is invalid
        m_snackbar->setBoxColor(Qt::darkGray);
        QCOMPARE(m_snackbar->boxColor(), QColor(Qt::darkGray));
        m_snackbar->setThemeColorsEnabled(true);
        // The theme takes precedence again as soon as it is enabled, even though an own message
        // colour was set.
        QCOMPARE(m_snackbar->messageColor().rgba(), canvas.rgba());
    }

    void clickDismissesAShownMessage()
    {
        m_snackbar->setDisplayDuration(60000);
        m_snackbar->setDismissOnClick(true);
        m_snackbar->addMessage("click me");
        QTRY_VERIFY(isShown());
        // With dismissal by click enabled, a shown message must receive the mouse itself.
        QVERIFY(!m_snackbar->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTest::mousePress(m_snackbar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 290));
        // Transparency returns with the press itself, not at the end of the slide, so further
        // clicks reach the parent straight away.
        QVERIFY(m_snackbar->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_VERIFY(m_snackbar->messages().isEmpty());
    }

    void pressesPassWithoutClickToDismiss()
    {
        m_snackbar->setDisplayDuration(60000);
        m_snackbar->addMessage("stays");
        QTRY_VERIFY(isShown());
        QVERIFY(m_snackbar->testAttribute(Qt::WA_TransparentForMouseEvents));
        // QTest hands the press to the snackbar directly despite its mouse transparency, so the
        // press handler itself has to ignore it too.
        QTest::mousePress(m_snackbar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 290));
        QTest::qWait(50);
        QVERIFY(isShown());
    }

    void paintsTheShownMessage()
    {
        m_snackbar->setMessageColor(Qt::white);
        m_snackbar->setBoxColor(Qt::black);
        // Full opacity keeps the red parent from mixing into the box, so its pixel can be compared
        // exactly.
        m_snackbar->setBoxOpacity(1.0);
        m_snackbar->addMessage("visible");
        QTRY_VERIFY(isShown());
        m_parent->setStyleSheet("background: rgb(255, 0, 0)");
        const QImage image = m_parent->grab().toImage();
        // The box stands on the bottom edge, centred; above it the parent shows.
        QCOMPARE(image.pixelColor(200, 296), QColor(Qt::black));
        QCOMPARE(image.pixelColor(200, 200), QColor(255, 0, 0));
    }
};

KZ_TEST(tst_QtMaterialSnackbar)
#include "tst_qtmaterialsnackbar.moc"
