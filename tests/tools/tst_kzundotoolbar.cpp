/*
 * Checks the undo tool bar on its own, without a main window: the style menu that a right press
 * and release opens, what choosing a style does to the bar's size, the double-click that turns a
 * floating bar, and the colours of the tinted icons. The style test hands its actions straight to
 * onContextMenuDone(), so it needs no open menu.
 */
#include "kztest.h"
#include "kzmodal.h"

#include "tools/kzundotoolbar.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QTest>
#include <QTimer>

#include <functional>


class tst_KZUndoToolBar : public QObject
{
    Q_OBJECT
private slots:
    void onlyARightPressAndReleaseOpensTheStyleMenu()
    {
        KZUndoToolBar bar;
        QCOMPARE(bar.objectName(), QStringLiteral("KZUndoToolBar"));
        QCOMPARE(bar.contextMenuPolicy(), Qt::NoContextMenu);
        bar.addAction(QStringLiteral("Undo"));
        bar.resize(200, 40);
        QStringList seen;
        // Set up before the first click, so that a menu wrongly opened by the left button would
        // fill the list too. Closing the menu lets the test go on.
        kztest::onNextPopup([&seen](QMenu *menu) {
            for (QAction *action : menu->actions())
                seen << action->text() + QLatin1Char('=') + action->data().toString();
            menu->close();
        });
        QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(150, 20));
        QVERIFY(!bar.isMenuPending());
        QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(150, 20));
        QTest::qWait(100);
        QVERIFY(seen.isEmpty());

        QTest::mousePress(&bar, Qt::RightButton, Qt::NoModifier, QPoint(150, 20));
        QVERIFY(bar.isMenuPending());
        QTest::mouseRelease(&bar, Qt::RightButton, Qt::NoModifier, QPoint(150, 20));
        QVERIFY(!bar.isMenuPending());
        // The number is the action's data, a Qt::ToolButtonStyle value that onContextMenuDone()
        // takes back as the choice.
        QCOMPARE(seen, QStringList({"IconOnly=0", "TextOnly=1", "TextBesideIcon=2", "TextUnderIcon=3"}));
    }

    void choosingAStyle()
    {
        KZUndoToolBar bar;
        bar.addAction(QStringLiteral("Undo"));
        bar.resize(300, 60);
        QAction same;
        // The style the bar already has: choosing it must not resize the bar, while a new style
        // below fits it to its size hint.
        same.setData(int(bar.toolButtonStyle()));
        bar.onContextMenuDone(&same);
        QCOMPARE(bar.size(), QSize(300, 60));
        QAction text;
        text.setData(int(Qt::ToolButtonTextOnly));
        bar.onContextMenuDone(&text);
        QCOMPARE(bar.toolButtonStyle(), Qt::ToolButtonTextOnly);
        QCOMPARE(bar.size(), bar.sizeHint());
    }

    void doubleClickSwapsAFloatingBarsOrientation()
    {
        // A bar without a main window is a window of its own: floating.
        KZUndoToolBar bar;
        QVERIFY(bar.isFloating());
        QCOMPARE(bar.orientation(), Qt::Horizontal);
        QTest::mouseDClick(&bar, Qt::LeftButton);
        QCOMPARE(bar.orientation(), Qt::Vertical);
        QTest::mouseDClick(&bar, Qt::LeftButton);
        QCOMPARE(bar.orientation(), Qt::Horizontal);
    }

    void tintedIconColours()
    {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(240, 240, 240));
        palette.setColor(QPalette::Text, QColor(0, 0, 0));
        palette.setColor(QPalette::BrightText, QColor(255, 255, 255));
        const QIcon icon = KZUndoToolBar::tintedIcon(QStringLiteral(":/svg/Resources/undo.svg"), palette);
        QVERIFY(!icon.isNull());
        const auto opaqueColour = [](const QImage &image) {
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Takes the first fully opaque pixel, since half-transparent edge pixels may
                    // not carry the exact colour. Without one, transparent is returned and the
                    // comparison fails.
                    if (c.alpha() == 255)
                        return c.rgb();
                }
            }
            return QColor(Qt::transparent).rgba();
        };
        const QSize size(32, 32);
        // Disabled is halfway between the text's 0 and the window's 240, which is 120.
        QCOMPARE(opaqueColour(icon.pixmap(size, QIcon::Disabled, QIcon::Off).toImage()), qRgb(120, 120, 120));
        QCOMPARE(opaqueColour(icon.pixmap(size, QIcon::Normal, QIcon::Off).toImage()), qRgb(0, 0, 0));
        QCOMPARE(opaqueColour(icon.pixmap(size, QIcon::Active, QIcon::On).toImage()), qRgb(255, 255, 255));
    }
};

KZ_TEST(tst_KZUndoToolBar)
#include "tst_kzundotoolbar.moc"
