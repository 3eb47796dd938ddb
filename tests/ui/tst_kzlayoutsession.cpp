#include "kzmodal.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "render/kzmainbox.h"
#include "scene/kzselectionmodes.h"
#include "ui/kzcustomtoolbar.h"
#include "ui/kzenvtoolbar.h"
#include "widgets/kzdockwidget.h"
#include "widgets/kztoolcheckbutton.h"

#include <QGuiApplication>
#include <QScreen>

#include <memory>

using kzsession::entry;

// A user arranges the window, fills a custom panel from its right-click menu, picks the lasso on
// the environment tool bar, quits and starts again in the same application folder: everything
// is back.
class tst_KZLayoutSession : public QObject
{
    Q_OBJECT

    kzsession::RestartFolder m_session;
    std::unique_ptr<kzmainwidget> &m_window = m_session.window;

    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    QMenu *menu(const char *name) const { return m_window->findChild<QMenu *>(QLatin1String(name)); }
    KZDockWidget *dock(const char *name) const { return m_window->findChild<KZDockWidget *>(QLatin1String(name)); }

    bool start() { return m_session.start(); }

    // Opens the menu as the user does (its about-to-show runs) and triggers the entry.
    void choose(const char *menuName, const QString &text)
    {
        QMenu *m = menu(menuName);
        emit m->aboutToShow();
        QAction *item = entry(m, text);
        QVERIFY2(item && item->isEnabled(), qPrintable(text));
        item->trigger();
    }

private slots:
    void initTestCase() { m_session.open(); }
    void cleanupTestCase() { m_session.close(); }

    void arrangementComesBackAfterARestart()
    {
        QVERIFY(start());
        // A first start: centred on its screen.
        const QRect available = m_window->screen()->availableGeometry();
        QVERIFY((m_window->geometry().center() - available.center()).manhattanLength() < 40);

        // Docks: the history shown, the node panel hidden.
        choose("menuWidget", "historyWidget");
        choose("menuWidget", "nodeWidget");
        QVERIFY(dock("historyWidget")->isVisible());
        QVERIFY(!dock("nodeWidget")->isVisible());
        choose("menuView", "Quad View");
        QCOMPARE(m_window->viewBox()->viewLayout(), 2);

        // Custom panel 1 from the Panel menu, then a command added from its right-click menu.
        choose("menuPanel", "Custom Panel1");
        KZCustomToolbar *panel = m_window->customPanel(1);
        QTRY_VERIFY(panel->isVisible());
        QWidget *last = panel->widgetForAction(panel->actions().last());
        QVERIFY(last);
        const QPoint at = last->rect().center();
        bool chosen = false;
        kztest::onNextPopup([&chosen](QMenu *edit) {
            QAction *create = entry(edit, QStringLiteral("Menu Create"));
            QAction *torus = create && create->menu() ? entry(create->menu(), QStringLiteral("Torus")) : nullptr;
            if (torus) {
                torus->trigger();
                chosen = true;
            }
            edit->close();
        });
        QTest::mouseClick(last, Qt::RightButton, Qt::NoModifier, at);
        QTRY_VERIFY(chosen);
        QCOMPARE(panel->actions().last(), action("actionCreatePrimTorus"));
        QStringList before;
        for (const QAction *a : panel->actions())
            before << a->objectName();

        // The environment tool bar's lasso: the shape the tools use.
        auto *lasso = m_window->envToolBar()->findChild<KZToolCheckButton *>(QStringLiteral("envLasso"));
        lasso->click();
        QCOMPARE(int(KZSolution::instance()->editFilter()->shape), int(KZSelectionModes::LassoSelect));

        // Quit and start again.
        action("actionQuit")->trigger();
        QVERIFY(!m_window->isVisible());
        m_window.reset();
        QVERIFY(start());
        QVERIFY(dock("historyWidget")->isVisible());
        QVERIFY(!dock("nodeWidget")->isVisible());
        QCOMPARE(m_window->viewBox()->viewLayout(), 2);
        emit menu("menuView")->aboutToShow();
        QVERIFY(action("actionQuadView")->isChecked());
        QVERIFY(!action("actionSingleView")->isChecked());
        emit menu("menuPanel")->aboutToShow();
        QVERIFY(action("actionCustomPanel1")->isChecked());
        QVERIFY(m_window->customPanel(1)->isVisible());
        QStringList after;
        for (const QAction *a : m_window->customPanel(1)->actions())
            after << a->objectName();
        QCOMPARE(after, before);
        QVERIFY(m_window->envToolBar()->findChild<KZToolCheckButton *>(QStringLiteral("envLasso"))->isChecked());
        QCOMPARE(int(KZSolution::instance()->editFilter()->shape), int(KZSelectionModes::LassoSelect));
    }
};

KZ_TEST(tst_KZLayoutSession)
#include "tst_kzlayoutsession.moc"
