/*
 * Drives the main window's menu actions and checks what they bring up, with no user present.
 * init() builds a fresh hidden window for each test and cleanup() destroys it. Where a dialog or
 * popup is expected, the test first installs a callback that answers in the user's place, then
 * triggers the action, then reads what the callback captured and what the scripted dialogs
 * recorded in their asked list.
 */
#include "kztest.h"

#include "kzmodal.h"
#include "kzscripteddialogs.h"
#include "kzhiddenwindow.h"

#include "app/kzutility.h"
#include "scene/kzpreferenceseditor.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzattributewidget.h"
#include "ui/kzcustomtoolbar.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzhelpwidget.h"
#include "widgets/kzimageviewdialog.h"
#include "widgets/kzmenu.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

// The Help and Add-on menus of the main window and the popup of a custom panel's commands.
class tst_KZMainWidgetHelp : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<kzsession::HiddenWindow> m_hidden;
    // These three pointers are borrowed from m_hidden, which owns the objects. They are valid only
    // between init() and cleanup(), and init() has to set them again for each test.
    kzmainwidget *m_window = nullptr;
    KZSettings *m_settings = nullptr;
    KZScriptedDialogs *m_dialogs = nullptr;

    QAction *action(const char *name) const { return m_hidden->action(name); }

private slots:
    void init()
    {
        m_hidden = std::make_unique<kzsession::HiddenWindow>();
        m_window = m_hidden->window.get();
        m_settings = &m_hidden->settings;
        m_dialogs = &m_hidden->dialogs;
    }
    void cleanup()
    {
        // Done here rather than at the end of the About test because a failing QVERIFY returns
        // from the test function at once, while cleanup() still runs. Otherwise one failed row
        // would leave its dpi to the tests after it.
        overrideLogicalDpi(0);
        m_hidden.reset();
    }

    // The box grows in proportion to the dpi, from 512 x 256 at 96. So 120 dpi gives 512 * 120 /
    // 96 = 640 by 320, and 144 dpi gives 768 by 384.
    void aboutShowsTheSplashWithinItsBox_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QSize>("box");
        QTest::newRow("96 dpi") << 96.0 << QSize(512, 256);
        QTest::newRow("120 dpi") << 120.0 << QSize(640, 320);
        QTest::newRow("144 dpi") << 144.0 << QSize(768, 384);
    }
    void aboutShowsTheSplashWithinItsBox()
    {
        QFETCH(double, dpi);
        QFETCH(QSize, box);
        overrideLogicalDpi(dpi);
        const QImage splash(QStringLiteral(":/img/Resources/splash.png"));
        QVERIFY(!splash.isNull());
        QImage shown;
        QString message;
        // The picture and label texts are copied out while the dialog is being run, so the checks
        // below don't need it to exist any more. A dialog of another type leaves shown null and
        // fails the test.
        m_dialogs->onExec = [&](QDialog &dialog) {
            auto *about = qobject_cast<kzimageviewdialog *>(&dialog);
            if (about) {
                shown = about->image();
                for (const QLabel *label : about->findChildren<QLabel *>())
                    message += label->text();
            }
            return int(QDialog::Accepted);
        };
        QVERIFY(action("actionAbout")->isEnabled());
        action("actionAbout")->trigger();
        QCOMPARE(m_dialogs->asked.size(), 1);
        QVERIFY(!shown.isNull());
        // Within the box, touching it on one side, the splash's aspect kept.
        QVERIFY(shown.width() <= box.width() && shown.height() <= box.height());
        // Together with the check above, this demands the largest picture that fits: a smaller one
        // would touch neither side.
        QVERIFY(shown.width() == box.width() || shown.height() == box.height());
        // The tolerance allows for rounding to whole pixels. For a 2:1 picture, 512 x 255 is off
        // by about 0.008 and passes, while 512 x 254 is off by about 0.016 and fails.
        QVERIFY(std::abs(double(shown.width()) / shown.height() - double(splash.width()) / splash.height()) < 0.01);
        QVERIFY2(message.startsWith(QStringLiteral("KAZUV2 225")), qPrintable(message));
        // The prefix checked above is 10 characters long, so at least three more must follow it.
        QVERIFY(message.size() > 12);
    }

    void showPanelPopsUpThePanelsCommands()
    {
        KZCustomToolbar *panel = m_window->customPanel(1);
        QVERIFY(panel);
        panel->clear();
        QAction *showPanel = action("actionShowPanel1");
        QVERIFY(showPanel->isEnabled());
        QCOMPARE(showPanel->shortcut(), QKeySequence(QStringLiteral("1")));

        // An empty panel shows nothing.
        showPanel->trigger();
        QCOMPARE(m_dialogs->asked, QStringList());

        QAction first(QStringLiteral("First Command"));
        first.setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+9")));
        QAction second(QStringLiteral("Second Command"));
        panel->addAction(&first);
        panel->addSeparator();
        panel->addAction(&second);
        QSignalSpy firstRuns(&first, &QAction::triggered);
        QSignalSpy secondRuns(&second, &QAction::triggered);
        QStringList entries;
        // Notes each entry as text, a bar and its shortcut, then picks the last one as the user's
        // choice.
        m_dialogs->onMenu = [&entries](QMenu &menu) -> QAction * {
            QAction *last = nullptr;
            for (QAction *entry : menu.actions()) {
                entries << entry->text() + QLatin1Char('|') + entry->shortcut().toString();
                last = entry;
            }
            return last;
        };
        showPanel->trigger();
        QCOMPARE(m_dialogs->asked, QStringList(QStringLiteral("menu")));
        // The first command has Ctrl+Shift+9 but its entry must show nothing after the bar, and
        // the separator between the two must not appear as an entry.
        QCOMPARE(entries, QStringList({"First Command|", "Second Command|"}));
        QCOMPARE(firstRuns.count(), 0);
        QCOMPARE(secondRuns.count(), 1);

        // Closing the popup without a choice runs nothing; another panel's key shows its own.
        m_dialogs->onMenu = [](QMenu &) -> QAction * { return nullptr; };
        showPanel->trigger();
        QCOMPARE(secondRuns.count(), 1);
        m_window->customPanel(2)->clear();
        action("actionShowPanel2")->trigger();
        // The list keeps growing through the test: one popup from the choice, one from the
        // dismissal, and none from panel 2, which was just emptied.
        QCOMPARE(m_dialogs->asked.size(), 2);
    }

    void projectSettingsMakeTheProjectCurrent()
    {
        QVERIFY(action("actionProject")->isEnabled());
        action("actionProject")->trigger();
        // The cast gives both sides the same type, which QCOMPARE needs.
        QCOMPARE(KZSolution::instance()->currentNode(), static_cast<KZNode *>(m_window->project()));
        QCOMPARE(m_window->attributeWidget()->currentPage(), int(kzattributewidget::PageProject));
    }

    void preferencesRunTheDialog()
    {
        m_settings->createPreferences(m_window);
        QVERIFY(m_settings->preferences());
        QWidget *shown = nullptr;
        // Has to be registered before the trigger, as a modal dialog holds up the caller until it
        // is closed. Keeping the pointer lets the last check prove that the action ran the dialog
        // created above and not another one.
        kztest::onNextModal([&shown](QWidget *modal) {
            shown = modal;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
        QVERIFY(action("actionPreferences")->isEnabled());
        action("actionPreferences")->trigger();
        QVERIFY(shown);
        QCOMPARE(shown, static_cast<QWidget *>(m_settings->preferences()->dialog()));
    }

    void helpMenuAnimatesItsHover()
    {
        auto *help = qobject_cast<KZMenu *>(m_window->findChild<QMenu *>(QStringLiteral("menuHelp")));
        QVERIFY(help);
        // Emitting the signal directly stands in for moving the mouse over the entry, so the menu
        // need not be open.
        emit help->hovered(action("actionAbout"));
        QCOMPARE(help->hoveredAction(), action("actionAbout"));
    }

    void addonListOpensTheListDialogOverTheWindow()
    {
        // The request is expected at this local object and not at the fixture's m_dialogs, so its
        // list holds nothing but this test's dialog.
        KZScriptedDialogs dialogs;
        QWidget *parent = nullptr;
        dialogs.onExec = [&parent](QDialog &dialog) {
            parent = dialog.parentWidget();
            return int(QDialog::Accepted);
        };
        QVERIFY(action("actionAddonList")->isEnabled());
        action("actionAddonList")->trigger();
        QCOMPARE(dialogs.asked, QStringList{QStringLiteral("dialog: Add-on List")});
        QCOMPARE(parent, static_cast<QWidget *>(m_window));
    }

    void onlineManualTogglesTheHelpWindow()
    {
        KZHelpWidget *help = m_window->helpWidget();
        QVERIFY(help);
        // Comparing with the starting state keeps the test independent of whether the help window
        // is open at first. The second call must bring that state back.
        const bool shown = help->isVisible();
        m_window->onMenuHelpIndex();
        QCOMPARE(help->isVisible(), !shown);
        m_window->onMenuHelpIndex();
        QCOMPARE(help->isVisible(), shown);
    }
};

KZ_TEST(tst_KZMainWidgetHelp)
#include "tst_kzmainwidgethelp.moc"
