/*
 * Prepares a folder with one package of four add-ons and a matching shortcuts file, builds the
 * main window on it, and drives the add-on actions by triggering them directly. The string given
 * last to addonEntry ties the parts together: it is the key in the shortcuts file and the object
 * name by which the tests find the action. Running an add-on is observed through the undo stack,
 * where each run leaves one command named after the add-on. The window is created last and
 * destroyed first, since it works on the settings, files and script binding set up before it.
 */
#include "kztest.h"

#include "kzaddonfixture.h"
#include "kzscripteddialogs.h"
#include "kzscripttestbinding.h"

#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "script/addons/kzaddonengine.h"
#include "script/addons/kzaddonlistdialog.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

using kzaddontest::addonEntry;
using kzaddontest::packageConf;

// Add-ons in the main window (not shown): their entries in the Add-on menu, their shortcuts in
// "shortcuts.ini", "Do Last Command" and the Add-on List entry.
class tst_KZAddonWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzscripttest::Installed> m_binding;
    std::unique_ptr<kzmainwidget> m_window;

    QString shortcutsFile() const { return QDir(m_dir->path()).filePath(QStringLiteral("shortcuts.ini")); }
    QMenu *addonMenu() const { return m_window->findChild<QMenu *>(QStringLiteral("menuAddon")); }
    // Returns a list because object names need not be unique: "AddonTwin" matches two actions.
    // findChildren looks among the QObject children of the menu, so the actions must be owned by
    // it or by one of its descendants.
    QList<QAction *> addonActions(const QString &objectName) const
    {
        QList<QAction *> found;
        for (QAction *action : addonMenu()->findChildren<QAction *>(objectName))
            found << action;
        return found;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<KZSettings>();
        m_settings->setFolder(m_dir->path());
        m_binding = std::make_unique<kzscripttest::Installed>();
        kzaddontest::AddonFolder addons(m_dir->path());
        // The script adds a node, so a run has something to put on the undo stack.
        QVERIFY(addons.writeFile(QStringLiteral("tools"), QStringLiteral("add.js"), "addNode('n')"));
        // One enabled add-on, one disabled, and two that share a name for their shortcut.
        QVERIFY(addons.writeConf(
            QStringLiteral("tools"),
            packageConf(QStringLiteral("Tools"),
                        {addonEntry(QStringLiteral("On"), QStringLiteral("add.js"), true, QStringLiteral("AddonOn")),
                         addonEntry(QStringLiteral("Off"), QStringLiteral("add.js"), false, QStringLiteral("AddonOff")),
                         addonEntry(QStringLiteral("Twin1"), QStringLiteral("add.js"), true, QStringLiteral("AddonTwin")),
                         addonEntry(QStringLiteral("Twin2"), QStringLiteral("add.js"), true, QStringLiteral("AddonTwin"))})));
        QSettings shortcuts(shortcutsFile(), QSettings::IniFormat);
        shortcuts.setValue(QStringLiteral("AddonOn"), QStringLiteral("Ctrl+Shift+1"));
        shortcuts.setValue(QStringLiteral("AddonOff"), QStringLiteral("Ctrl+Shift+2"));
        shortcuts.setValue(QStringLiteral("AddonTwin"), QStringLiteral("Ctrl+Shift+3"));
        // Written out explicitly, because this QSettings object lives until init returns, which is
        // after the window has been built.
        shortcuts.sync();
        // Nothing here calls the add-on loader, yet the tests find the entries in the menu, so
        // everything on disk has to be ready by now.
        m_window = std::make_unique<kzmainwidget>();
    }
    void cleanup()
    {
        m_window.reset();
        m_binding.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // The menu lists the disabled "Off" too, with its shortcut, unlike the Add-on List dialog.
    // "Run" and "Add-on List" come ahead of the add-ons.
    void entriesFollowTheAddonListAndTakeTheirShortcuts()
    {
        QStringList texts;
        for (QAction *action : addonMenu()->actions()) {
            // Separators are left out so that the expected list holds just the named entries.
            if (!action->isSeparator())
                texts << action->text();
        }
        QCOMPARE(texts, (QStringList{"Run", "Add-on List", "On", "Off", "Twin1", "Twin2"}));
        QCOMPARE(addonActions(QStringLiteral("AddonOn")).first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+1")));
        QCOMPARE(addonActions(QStringLiteral("AddonOff")).first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+2")));
        const QList<QAction *> twins = addonActions(QStringLiteral("AddonTwin"));
        QCOMPARE(twins.size(), 2);
        // One key in the file serves both twins, so neither may lose the shortcut to the other.
        for (QAction *twin : twins)
            QCOMPARE(twin->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+3")));
    }

    // init stored a shortcut for "AddonOff", so its absence after saving means that saveShortcuts
    // removed the key and did not merely leave it unwritten.
    void disabledAddonKeepsNoShortcutInTheFile()
    {
        m_window->saveShortcuts();
        const QSettings shortcuts(shortcutsFile(), QSettings::IniFormat);
        QCOMPARE(shortcuts.value(QStringLiteral("AddonOn")).toString(), QStringLiteral("Ctrl+Shift+1"));
        QCOMPARE(shortcuts.value(QStringLiteral("AddonTwin")).toString(), QStringLiteral("Ctrl+Shift+3"));
        QVERIFY(!shortcuts.contains(QStringLiteral("AddonOff")));
        // The entry itself stays and runs.
        QAction *off = addonActions(QStringLiteral("AddonOff")).first();
        off->trigger();
        // The stack starts empty, so a count of 1 comes from this trigger alone: being disabled
        // affects the saved shortcut, not the ability to run.
        QCOMPARE(m_window->undoStack()->count(), 1);
        QCOMPARE(m_window->undoStack()->text(0), QStringLiteral("Off"));
    }

    // Triggering an add-on makes its action the last command, and "Do Last Command" takes over its
    // text. Triggering that action runs the script again, so the stack goes from one "On" to two.
    void doLastCommandRunsTheAddonAgain()
    {
        QAction *on = addonActions(QStringLiteral("AddonOn")).first();
        on->trigger();
        QCOMPARE(KZSolution::instance()->lastCommand(), on);
        QAction *doLast = m_window->findChild<QAction *>(QStringLiteral("ComDoLastCommand"));
        // findChild returns null when no such object exists, so the pointer is checked before it
        // is used.
        QVERIFY(doLast);
        QCOMPARE(doLast->text(), QStringLiteral("On"));
        doLast->trigger();
        QUndoStack *stack = m_window->undoStack();
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->text(0), QStringLiteral("On"));
        QCOMPARE(stack->text(1), QStringLiteral("On"));
    }

    void addonListShowsTheEnabledAddons()
    {
        KZScriptedDialogs dialogs;
        QStringList names;
        // Stands in for the user while a dialog is executed. The cast ignores dialogs of other
        // classes, and names is captured by reference, so it must outlive the trigger below.
        dialogs.onExec = [&names](QDialog &dialog) {
            if (auto *list = qobject_cast<kzaddonlistdialog *>(&dialog)) {
                for (int i = 0; i < list->tree()->topLevelItemCount(); ++i)
                    names << list->tree()->topLevelItem(i)->text(1);
            }
            return int(QDialog::Accepted);
        };
        m_window->findChild<QAction *>(QStringLiteral("actionAddonList"))->trigger();
        // If the list dialog did not open, names would be empty and the comparison would fail.
        // "Off" is left out because it is disabled.
        QCOMPARE(names, (QStringList{"On", "Twin1", "Twin2"}));
    }
};

KZ_TEST(tst_KZAddonWindow)
#include "tst_kzaddonwindow.moc"
