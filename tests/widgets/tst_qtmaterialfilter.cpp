/*
 * Drives the overlay filter on a real, exposed window: opening and closing it, the opacity its
 * contents take, the presses that close it, and the lifetime of widgets added to it. Before each
 * test init() builds a fresh 400 x 300 parent and a filter in overlay mode that closes on outside
 * clicks. The veil fades rather than jumps, so the tests poll the state machine until it reaches
 * 0.4 before they check what depends on it.
 */
#include "kztest.h"

#include "widgets/material/qtmaterialfilter.h"
#include "widgets/material/qtmaterialfilter_p.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

class tst_QtMaterialFilter : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QWidget> m_parent;
    // Owned by m_parent as its Qt child, so cleanup() destroys it too and the pointer is stale
    // until the next init().
    QtMaterialFilter *m_filter = nullptr;

private slots:
    void init()
    {
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(400, 300);
        m_filter = new QtMaterialFilter(m_parent.get());
        m_filter->setOverlayMode(true);
        m_filter->setCloseOnOutsideClick(true);
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    }
    void cleanup() { m_parent.reset(); }

    void fadesInShownAndOutHidden()
    {
        QVERIFY(m_filter->isHidden());
        QVERIFY(!m_filter->isFilterOpen());
        m_filter->openFilter();
        QTRY_VERIFY(m_filter->isVisible());
        QTRY_COMPARE(m_filter->stateMachine()->opacity(), 0.4);
        m_filter->closeFilter();
        // Closing only starts the fade: the filter must still be visible right after the call and
        // becomes hidden once the event loop has run.
        QVERIFY(m_filter->isVisible());
        QTRY_VERIFY(m_filter->isHidden());
        QVERIFY(!m_filter->isFilterOpen());
    }

    void widgetsFollowTheVeil()
    {
        auto *button = new QPushButton("KAZUV0");
        m_filter->addWidget(button);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 1.0);
        m_filter->openFilter();
        QTRY_COMPARE(m_filter->stateMachine()->opacity(), 0.4);
        // update() merely schedules a paint, so the effect's opacity has to be polled afterwards.
        m_filter->update();
        QTRY_COMPARE(effect->opacity(), 0.8);
    }

    void pressOnTheCoveredWidgetCloses()
    {
        auto *button = new QPushButton("KAZUV1");
        m_filter->addWidget(button);
        m_filter->openFilter();
        QTRY_COMPARE(m_filter->stateMachine()->opacity(), 0.4);
        QTest::mousePress(button, Qt::LeftButton);
        // Gives a wrong close time to happen; a press on a widget inside the filter must leave it
        // open.
        QTest::qWait(20);
        QVERIFY(m_filter->isFilterOpen());
        QTest::mouseRelease(button, Qt::LeftButton);
        QTest::mousePress(m_parent.get(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        QTRY_VERIFY(!m_filter->isFilterOpen());
    }

    void clearWidgetsDeletesThem()
    {
        m_filter->clearWidgets();
        QCOMPARE(m_filter->filterLayout()->count(), 0);
        QList<QPointer<QPushButton>> buttons;
        for (int i = 0; i < 3; ++i) {
            buttons.append(new QPushButton(QString::number(i)));
            m_filter->addWidget(buttons.last());
        }
        // Lives on the stack, so it has to be taken out again before clearWidgets(), which deletes
        // the widgets still held.
        QPushButton kept("kept");
        m_filter->addWidget(&kept);
        m_filter->removeWidget(&kept);
        m_filter->clearWidgets();
        // No event loop runs in between, so the QPointers are null only if clearWidgets() deletes
        // at once.
        for (const QPointer<QPushButton> &button : buttons)
            QVERIFY(button.isNull());
        QCOMPARE(m_filter->filterLayout()->count(), 0);
    }
};

KZ_TEST(tst_QtMaterialFilter)
#include "tst_qtmaterialfilter.moc"
