/*
 * Opens and closes a drawer inside an 800 x 600 parent and checks the panel's offset, the
 * overlay's opacity and the mouse handling. Each test gets a new parent and drawer, already
 * exposed on screen. Opening and closing are animated, so the tests wait for the end state:
 * isOpened() tells that opening has finished, and isDrawerOpen() turning false tells that closing
 * has.
 */
#include "kztest.h"

#include "widgets/material/qtmaterialdrawer.h"
#include "widgets/material/qtmaterialdrawer_p.h"

#include <QLayout>
#include <QVBoxLayout>

#include <memory>

class tst_QtMaterialDrawer : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QWidget> m_parent;
    // Deleted along with m_parent, so it must not be used after cleanup().
    QtMaterialDrawer *m_drawer = nullptr;

    bool isOpened() const
    {
        // Stricter than isDrawerOpen(), which is already true during the slide. Here the panel
        // must rest at offset 0 and the opacity must have reached its final 0.4.
        return m_drawer->panel()->offset() == 0 && m_drawer->stateMachine()->opacity() == 0.4;
    }

private slots:
    void init()
    {
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(800, 600);
        m_drawer = new QtMaterialDrawer(m_parent.get());
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    }
    void cleanup() { m_parent.reset(); }

    void startsClosedLeftOfTheEdge()
    {
        QVERIFY(!m_drawer->isDrawerOpen());
        QCOMPARE(m_drawer->panel()->width(), 496);
        // The closed offset was taken while the panel was a new parentless widget, 640 wide.
        QCOMPARE(m_drawer->panel()->offset(), -(640 + 32));
        QCOMPARE(m_drawer->stateMachine()->opacity(), 0.0);
    }

    void opensAndCloses()
    {
        m_drawer->setOverlayMode(true);
        m_drawer->openDrawer();
        QTRY_VERIFY(isOpened());
        QVERIFY(m_drawer->isDrawerOpen());
        QVERIFY(!m_drawer->testAttribute(Qt::WA_TransparentForMouseEvents));
        m_drawer->closeDrawer();
        // Checked without waiting: clicks must pass through as soon as closing starts, not when
        // the panel has gone.
        QVERIFY(m_drawer->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_VERIFY(!m_drawer->isDrawerOpen());
        QCOMPARE(m_drawer->panel()->offset(), -(640 + 32));
    }

    void closingHalfWayEndsClosed()
    {
        m_drawer->openDrawer();
        // Leaves the opening animation a moment to start, so that the close has to turn it round.
        QTest::qWait(60);
        QVERIFY(m_drawer->isDrawerOpen());
        m_drawer->closeDrawer();
        QTRY_VERIFY(!m_drawer->isDrawerOpen());
        QCOMPARE(m_drawer->stateMachine()->opacity(), 0.0);
    }

    void outsidePressClosesInOverlayMode()
    {
        m_drawer->setOverlayMode(true);
        m_drawer->openDrawer();
        QTRY_VERIFY(isOpened());
        // The point lies on the 496-pixel-wide panel, so the press must not close the drawer; x =
        // 700 further down lies to the right of it.
        QTest::mousePress(m_drawer->panel(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QTest::qWait(20);
        QVERIFY(isOpened());
        QTest::mousePress(m_drawer, Qt::LeftButton, Qt::NoModifier, QPoint(700, 100));
        QTRY_VERIFY(!m_drawer->isDrawerOpen());
    }

    void outsidePressDoesNothingWithoutTheFlags()
    {
        m_drawer->openDrawer();
        QTRY_VERIFY(isOpened());
        // Goes to the parent, as overlay mode was not switched on in this test.
        QTest::mousePress(m_parent.get(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 100));
        QTest::qWait(20);
        QVERIFY(isOpened());
    }

    void widthChangeKeepsTheFormerClosedOffset()
    {
        m_drawer->setDrawerWidth(300);
        // The panel is 16 pixels wider than the width asked for, the same 16 that the resize test
        // finds as right margin.
        QCOMPARE(m_drawer->panel()->width(), 316);
        m_drawer->openDrawer();
        QTRY_VERIFY(isOpened());
        m_drawer->closeDrawer();
        QTRY_VERIFY(!m_drawer->isDrawerOpen());
        // 528 is the former panel width of 496 plus 32; the new width of 316 would have given 348.
        QCOMPARE(m_drawer->panel()->offset(), -528);
    }

    void resizeKeepsContentOutOfTheShadow()
    {
        m_drawer->setDrawerLayout(new QVBoxLayout);
        // Sets margins that differ from the expected ones on every side, so the check passes only
        // if the resize really writes them again.
        m_drawer->panel()->layout()->setContentsMargins(5, 5, 5, 5);
        m_parent->resize(700, 500);
        QCOMPARE(m_drawer->panel()->layout()->contentsMargins(), QMargins(0, 0, 16, 0));
        QCOMPARE(m_drawer->geometry(), QRect(0, 0, 700, 500));
    }
};

KZ_TEST(tst_QtMaterialDrawer)
#include "tst_qtmaterialdrawer.moc"
