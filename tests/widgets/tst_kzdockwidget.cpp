/*
 * Tests a dock widget together with its custom title bar inside a real main window. makeDock()
 * builds the window, the dock and the bar anew for a test and waits until the window is exposed;
 * cleanup() destroys them afterwards. Most tests press on the text or the grip of the bar and then
 * read the features, the allowed areas or the floating state of the dock, since the bar acts by
 * changing the dock. The border test needs no window, because the hit test is a static function of
 * a rectangle and a point.
 */
#include "kztest.h"

#include "app/kzutility.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzdockwidget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

class tst_KZDockWidget : public QObject
{
    Q_OBJECT
private:
    // Owns the whole tree: the dock and its title bar are deleted with the window, so the two raw
    // pointers below are valid only between makeDock() and cleanup().
    std::unique_ptr<QMainWindow> m_window;
    KZDockWidget *m_dock = nullptr;
    KZDockWidgetTitleBar *m_bar = nullptr;

    // The locked flag goes to the title bar alone; the dock itself is built the same way in both
    // cases.
    void makeDock(bool locked)
    {
        m_window = std::make_unique<QMainWindow>();
        m_window->setCentralWidget(new QWidget);
        m_dock = new KZDockWidget(m_window.get());
        m_dock->setWindowTitle(QStringLiteral("historyWidget"));
        m_dock->setWidget(new QLabel(QStringLiteral("contents")));
        m_bar = new KZDockWidgetTitleBar(m_dock, locked);
        m_dock->setTitleBarWidget(m_bar);
        m_window->addDockWidget(Qt::LeftDockWidgetArea, m_dock);
        m_window->resize(600, 400);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    // Runs after each test function, also after one that failed, so a window never reaches the
    // next test.
    void cleanup() { m_window.reset(); }

    void borderHitTest_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("widthAdjustable");
        QTest::addColumn<bool>("heightAdjustable");
        QTest::addColumn<int>("edges");
        // Plain ints, because the corner rows combine two edges with | and the column is declared
        // as int.
        const int left = Qt::LeftEdge, right = Qt::RightEdge, top = Qt::TopEdge, bottom = Qt::BottomEdge;
        // Frame (100, 100) 200 x 150, border 5: right edge at x 300 and bottom at y 250, exclusive.
        QTest::newRow("left border") << QPoint(100, 170) << true << true << left;
        // With the frame starting at x 100 and a border of 5, the left border covers x 100 to 104.
        // The first client pixel is 105, which the "client area" row checks.
        QTest::newRow("last pixel of the left border") << QPoint(104, 170) << true << true << left;
        QTest::newRow("right border") << QPoint(299, 170) << true << true << right;
        QTest::newRow("outside the right edge") << QPoint(300, 170) << true << true << 0;
        QTest::newRow("top border") << QPoint(180, 102) << true << true << top;
        // The bottom border covers y 245 to 249, as 100 + 150 = 250 already lies outside.
        QTest::newRow("bottom border") << QPoint(180, 249) << true << true << bottom;
        QTest::newRow("top-left corner") << QPoint(101, 101) << true << true << (left | top);
        QTest::newRow("top-right corner") << QPoint(298, 101) << true << true << (right | top);
        QTest::newRow("bottom-left corner") << QPoint(101, 248) << true << true << (left | bottom);
        QTest::newRow("bottom-right corner") << QPoint(298, 248) << true << true << (right | bottom);
        QTest::newRow("client area") << QPoint(105, 105) << true << true << 0;
        QTest::newRow("fixed width: left border") << QPoint(100, 170) << false << true << 0;
        // A fixed dimension removes only its own edges: the corner at (101, 101) would be left and
        // top, and without the left edge the top remains.
        QTest::newRow("fixed width: corner is top") << QPoint(101, 101) << false << true << top;
        QTest::newRow("fixed width: bottom border") << QPoint(180, 249) << false << true << bottom;
        QTest::newRow("fixed height: corner is left") << QPoint(101, 101) << true << false << left;
        QTest::newRow("fixed height: top border") << QPoint(180, 102) << true << false << 0;
    }
    void borderHitTest()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, widthAdjustable);
        QFETCH(bool, heightAdjustable);
        QFETCH(int, edges);
        QCOMPARE(int(KZDockWidget::resizeEdges(QRect(100, 100, 200, 150), point, 5, widthAdjustable,
                                               heightAdjustable)),
                 edges);
    }

    void dockedPanelHasNoResizeBorders()
    {
        makeDock(false);
        QCOMPARE(m_dock->borderWidth(), dpiScaled(5));
        // The point is on the left border of the dock, so a result of 0 comes from its being
        // docked and not from the position.
        QCOMPARE(int(m_dock->resizeEdgesAt(m_dock->mapToGlobal(QPoint(0, 20)))), 0);
        m_dock->setFloating(true);
        // One pixel inside the frame and 20 down from its top: within the left border and clear of
        // the corner.
        QCOMPARE(int(m_dock->resizeEdgesAt(m_dock->frameGeometry().topLeft() + QPoint(1, 20))), int(Qt::LeftEdge));
    }

    void pressOnTheTitleTextPinsTheDock()
    {
        makeDock(false);
        // Kept from before the first press, as the press on the grip must bring back exactly
        // these.
        const QDockWidget::DockWidgetFeatures features = m_dock->features();
        QVERIFY(features != QDockWidget::NoDockWidgetFeatures);
        const QPoint text = m_bar->textRect().center();
        QTest::mousePress(m_bar, Qt::LeftButton, Qt::NoModifier, text);
        QTest::mouseRelease(m_bar, Qt::LeftButton, Qt::NoModifier, text);
        // Pinning takes away both the features and the allowed areas, so the dock can neither be
        // dragged out nor dropped elsewhere.
        QCOMPARE(m_dock->features(), QDockWidget::NoDockWidgetFeatures);
        QCOMPARE(m_dock->allowedAreas(), Qt::NoDockWidgetArea);

        // The grip gives the dock back its own means.
        const QPoint grip = m_bar->gripRect().center();
        QTest::mousePress(m_bar, Qt::LeftButton, Qt::NoModifier, grip);
        QTest::mouseRelease(m_bar, Qt::LeftButton, Qt::NoModifier, grip);
        QCOMPARE(m_dock->features(), features);
        QCOMPARE(m_dock->allowedAreas(), Qt::AllDockWidgetAreas);

        // Its own close button still hides it.
        QTest::mousePress(m_bar, Qt::LeftButton, Qt::NoModifier, text);
        // The press on the text has removed the closable feature again, so this button works
        // without relying on it.
        QTest::mouseClick(m_bar->closeButton(), Qt::LeftButton);
        QVERIFY(m_dock->isHidden());
    }

    void lockedGripActsLikeTheText()
    {
        makeDock(true);
        QTest::mousePress(m_bar, Qt::LeftButton, Qt::NoModifier, m_bar->gripRect().center());
        QCOMPARE(m_dock->features(), QDockWidget::NoDockWidgetFeatures);
        // On an unlocked bar this slot toggles floating; on a locked one it leaves the dock where
        // it is.
        m_bar->onDockClicked();
        QVERIFY(!m_dock->isFloating());
    }

    void floatingPanelCanBeMovedButNotDocked()
    {
        makeDock(false);
        m_dock->setFloating(true);
        QTest::mousePress(m_bar, Qt::LeftButton, Qt::NoModifier, m_bar->textRect().center());
        // Unlike a docked panel, a floating one stays movable after a press on the text. Only its
        // allowed areas are emptied, which keeps it from docking when dropped.
        QVERIFY(m_dock->features() & QDockWidget::DockWidgetMovable);
        QCOMPARE(m_dock->allowedAreas(), Qt::NoDockWidgetArea);
        // End the press, so that the dock's drag state is not left behind.
        QTest::mouseRelease(m_bar, Qt::LeftButton, Qt::NoModifier, m_bar->textRect().center());
    }

    void doubleClickChangesNothing()
    {
        makeDock(false);
        // Qt's own dock title bar toggles floating on a double click, which the custom bar must
        // not do.
        QTest::mouseDClick(m_bar, Qt::LeftButton, Qt::NoModifier, m_bar->gripRect().center());
        QVERIFY(!m_dock->isFloating());
        m_bar->onDockClicked();   // the hidden float button's slot does toggle
        QVERIFY(m_dock->isFloating());
        QVERIFY(m_bar->floatButton()->isHidden());
    }

    void titleAreaLeavesRoomForTheButtons()
    {
        makeDock(false);
        // One button slot is the button plus its gap: 14 + 4 = 18 when dpiScaled() leaves sizes
        // unchanged. An unlocked bar keeps two slots free on each side, so a bar 200 wide has text
        // from x 36 with a width of 128.
        const int button = dpiScaled(14) + dpiScaled(4);
        QCOMPARE(m_bar->textRect(), m_bar->rect().adjusted(2 * button, 0, -2 * button, 0));
        KZDockWidgetTitleBar locked(m_dock, true);
        // This second bar is not installed in the dock, so no layout sizes it. Being local, it is
        // gone before cleanup() deletes its parent dock.
        locked.resize(m_bar->size());
        // A locked bar keeps only one slot free on each side.
        QCOMPARE(locked.textRect(), locked.rect().adjusted(button, 0, -button, 0));

        QFont font = QApplication::font();
        const QFont previous = font;
        // The minimum size is checked with a known font size, since the application font may
        // differ between machines.
        font.setPointSize(9);
        QApplication::setFont(font);
        QCOMPARE(m_bar->minimumSizeHint(), QSize(dpiScaled(22), dpiScaled(22)));
        QCOMPARE(m_bar->sizeHint(), m_bar->minimumSizeHint());
        // The application font is global, so it is put back for the tests that follow.
        QApplication::setFont(previous);
    }

    void ownsItsDescendants()
    {
        makeDock(false);
        auto *inner = new QWidget;
        auto *edit = new QLineEdit(inner);
        m_dock->setWidget(inner);
        QVERIFY(m_dock->ownsWidget(m_dock));
        QVERIFY(m_dock->ownsWidget(m_bar));
        // The edit is a grandchild of the dock, so ownership has to be followed through more than
        // the direct parent.
        QVERIFY(m_dock->ownsWidget(edit));
        // The central widget shares the window with the dock but is not below it.
        QVERIFY(!m_dock->ownsWidget(m_window->centralWidget()));
        QVERIFY(!m_dock->ownsWidget(nullptr));
    }

    void focusPoliciesFollowTheActivePanel()
    {
        makeDock(false);
        auto *inner = new QWidget;
        auto *layout = new QVBoxLayout(inner);
        auto *edit = new QLineEdit;
        auto *button = new QPushButton(QStringLiteral("Apply"));
        auto *tree = new QTreeWidget;
        auto *label = new QLabel(QStringLiteral("caption"));
        // Set by hand to a policy that differs from the StrongFocus given to the edit and the
        // button, so that an untouched tree can be recognized.
        tree->setFocusPolicy(Qt::WheelFocus);
        for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(button),
                           static_cast<QWidget *>(tree), static_cast<QWidget *>(label)})
            layout->addWidget(w);
        m_dock->setWidget(inner);

        m_dock->updateFocusPolicies(true);
        QCOMPARE(edit->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(tree->focusPolicy(), Qt::WheelFocus);   // not a Tab class: kept
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);

        // An inactive panel drops Tab focus from its widgets and keeps click focus. The label
        // never took focus and must not gain it.
        m_dock->updateFocusPolicies(false);
        QCOMPARE(edit->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(button->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(tree->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }

    void buttonAndGripColoursComeFromThePalette()
    {
        makeDock(false);
        // Expected colours are derived from the current palette, so the checks hold whatever
        // colours the style brings.
        const QPalette palette = QApplication::palette();
        const QImage normal = m_bar->closeButton()->normalImage();
        QVERIFY(!normal.isNull());
        // The centre of the cross is opaque.
        const QColor centre = normal.pixelColor(normal.width() / 2, normal.height() / 2);
        // rgb() leaves the alpha out, so only the colour itself is compared.
        QCOMPARE(centre.rgb(), blendColor(palette.color(QPalette::Text), palette.color(QPalette::Base), 50).rgb());
        const QImage hover = m_bar->closeButton()->hoverImage();
        QCOMPARE(hover.pixelColor(hover.width() / 2, hover.height() / 2).rgb(),
                 blendColor(palette.color(QPalette::BrightText), palette.color(QPalette::Window), 70).rgb());

        const QIcon grip = makeGripIcon(QStringLiteral(":/svg/Resources/show8.svg"));
        const QImage active = grip.pixmap(10, QIcon::Active, QIcon::On).toImage();
        QCOMPARE(active.size(), QSize(10, 10));
        QCOMPARE(active.pixelColor(2, 2).rgb(), palette.color(QPalette::BrightText).rgb());
    }
};

KZ_TEST(tst_KZDockWidget)
#include "tst_kzdockwidget.moc"
