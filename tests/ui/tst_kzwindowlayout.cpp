/*
 * Drives the main window without a scripted user session: each test changes bars, panels,
 * shortcuts, zen mode or the help window, then checks the live widgets, the written INI files or a
 * window built afterwards. Every test gets its own temporary folder, settings object and window
 * from init(), and cleanup() takes them down in reverse order. State passes from one window to the
 * next through the files in that folder: restart() closes the window so that it writes them, while
 * tests that edit a file by hand first drop the window without closing it and then build a new
 * one. The settings object stays the same across these rebuilds. The free helpers read and write
 * the raw files, look up menu entries by text and send key events straight to a widget.
 */
#include "kztest.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolwidget.h"
#include "ui/kzcustomtoolbar.h"
#include "ui/kzenvtoolbar.h"
#include "ui/kzmainwidget.h"
#include "ui/kztreewidget.h"
#include "widgets/kzdockwidget.h"
#include "widgets/kzhelpwidget.h"
#include "widgets/kztoolcheckbutton.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextStream>
#include <QToolBar>

#include <memory>

namespace {

// Keeps the bar's order, so comparing the result checks position as well as content.
QStringList names(const QList<QAction *> &actions)
{
    QStringList list;
    for (const QAction *action : actions)
        list << action->objectName();
    return list;
}

// The entries of a menu by text, with '&' removed.
QAction *entry(const QMenu &menu, const QString &text)
{
    // text() returns a copy, so removing the '&' leaves the action's own text as it was. The first
    // match wins, and a missing text gives null, which several tests use to check that an entry is
    // not offered.
    for (QAction *action : menu.actions()) {
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    }
    return nullptr;
}

// A file that cannot be opened gives an empty list, so a missing file shows up as a failed
// comparison in the caller. A final newline in the file gives one empty string at the end.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// QVERIFY returns only from this helper: when the open fails the test is marked as failed, but the
// calling test function still runs on.
void writeLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
}

// Writes the bytes as they stand, replacing the old content, with no newline added and no text
// translation.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Sends the event directly to the widget, past Qt's shortcut matching, so only the target's own
// key handling can react to it.
void pressKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// The main window's persisted arrangement, its environment and custom tool bars, zen mode and the
// help window, each through a close and a new window in a temporary application folder.
class tst_KZWindowLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Members are destroyed in reverse order of declaration: window, settings, then folder.
    // cleanup() keeps the same order, so keep the declarations in this sequence.
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;

    // Searches the window's whole object tree by object name and returns null when nothing has
    // that name; callers use the result directly, so a renamed action crashes the test.
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    QString file(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    KZEnvToolBar *env() const { return m_window->envToolBar(); }
    KZToolCheckButton *envButton(const char *name) const
    {
        return env()->findChild<KZToolCheckButton *>(QLatin1String(name));
    }
    // Fetched from the solution at each call, so no pointer is kept over a restart.
    KZSelectionModes *modes() const { return KZSolution::instance()->editFilter(); }

    // Closes the window (which writes its files) and opens a new one that reads them.
    void restart()
    {
        // A refused close() fails here and leaves the old window in place. As in writeLines(),
        // that ends only this helper and not the test that called it.
        QVERIFY(m_window->close());
        // The old window must be gone before the new one is built. A plain assignment from
        // make_unique would construct the second window while the first still exists.
        m_window.reset();
        m_window = std::make_unique<kzmainwidget>();
    }

private slots:
    // Runs before each test function, so no test sees files or state left in the folder by
    // another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<KZSettings>();
        // The folder is set before the window is built, because the window reads its stored files
        // while it is constructed.
        m_settings->setFolder(m_dir->path());
        m_window = std::make_unique<kzmainwidget>();
    }
    void cleanup()
    {
        // The window goes while the settings and the folder still exist; destroying the
        // QTemporaryDir then deletes the files.
        m_window.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // --- Layout files ---

    void firstStartDefaults()
    {
        // The window is not shown in this test, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the bar would show if the window did.
        QVERIFY(m_window->statusBar()->isVisibleTo(m_window.get()));
        QCOMPARE(env()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(m_window->undoToolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(m_window->toolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(m_window->nodeTreeWidget()->resizeMode(), 3);
        QVERIFY(m_window->toolPanel()->headerExpanded(0));
        QVERIFY(!m_window->toolPanel()->headerExpanded(1));
        // The first argument is the layout number that setViewLayout() takes, where 2 is the quad
        // view, and the second picks one of its splitters.
        QCOMPARE(m_window->viewBox()->splitterRatio(2, false), 0.5);
        QCOMPARE(m_window->viewBox()->splitterRatio(2, true), 0.5);
        QCOMPARE(m_window->viewBox()->splitterRatio(1, true), 0.5);
        QVERIFY(!action("actionZen")->isChecked());
        QVERIFY(m_window->helpWidget());
        // A top-level window that was never shown counts as hidden, and the main window being
        // unshown has no part in it.
        QVERIFY(m_window->helpWidget()->isHidden());
        // The environment: every element kind, no symmetry, square selection.
        QCOMPARE(int(modes()->face), 1);
        // QCOMPARE needs the same type on both sides, hence the casts to int here and in the other
        // filter checks.
        QCOMPARE(int(modes()->edge), 1);
        QCOMPARE(int(modes()->vertex), 1);
        QCOMPARE(int(modes()->symmetry), 0);
        QCOMPARE(int(modes()->shape), 0);
        // The name is passed as the failure message, so a failing loop tells which button was
        // wrong.
        for (const char *on : {"envVertex", "envEdge", "envFace", "envSquare"})
            QVERIFY2(envButton(on)->isChecked(), on);
        for (const char *off : {"envSymmetry", "envLasso", "envBrush"})
            QVERIFY2(!envButton(off)->isChecked(), off);
        // Panel 1's default commands; the others each hold their show command.
        QCOMPARE(names(m_window->customPanel(1)->actions()),
                 QStringList({"actionOpen", "actionSave", "actionCreatePrimCube", "actionCreatePrimSphere",
                              "NodeComPolygonize"}));
        // For i = 2 the expected list is just "actionShowPanel2".
        // customPanelCommandsSurviveARestart() expects the same default for an emptied panel 3.
        for (int i = 2; i <= 4; ++i)
            QCOMPARE(names(m_window->customPanel(i)->actions()), QStringList(QStringLiteral("actionShowPanel%1").arg(i)));
    }

    // Each value set here differs from its default, for example 0.3 against 0.5 and resize mode 0
    // against 3, so a value that was not stored or not read back cannot pass by chance.
    void arrangementSurvivesARestart()
    {
        m_window->viewBox()->setViewLayout(2);
        // Layout 2 is the current one, so this ratio belongs to a layout that is not on screen and
        // must be stored all the same.
        m_window->viewBox()->setSplitterRatio(1, true, 0.3);
        m_window->viewBox()->setSplitterRatio(2, false, 0.7);
        m_window->statusBar()->hide();
        env()->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_window->undoToolBar()->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_window->toolBar()->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_window->nodeTreeWidget()->setResizeMode(0);
        m_window->toolPanel()->setHeaderExpanded(0, false);
        m_window->toolPanel()->setHeaderExpanded(1, true);
        restart();
        QCOMPARE(m_window->viewBox()->viewLayout(), 2);
        // The restored layout must also reach the menu: the quad action is checked and the single
        // one is not.
        QVERIFY(action("actionQuadView")->isChecked());
        QVERIFY(!action("actionSingleView")->isChecked());
        QCOMPARE(m_window->viewBox()->splitterRatio(1, true), 0.3);
        QCOMPARE(m_window->viewBox()->splitterRatio(2, false), 0.7);
        QVERIFY(!m_window->statusBar()->isVisibleTo(m_window.get()));
        QCOMPARE(env()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(m_window->undoToolBar()->toolButtonStyle(), Qt::ToolButtonTextOnly);
        QCOMPARE(m_window->toolBar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(m_window->nodeTreeWidget()->resizeMode(), 0);
        QVERIFY(!m_window->toolPanel()->headerExpanded(0));
        QVERIFY(m_window->toolPanel()->headerExpanded(1));
    }

    void geometryFileHoldsItsKeysInOrder()
    {
        // Nothing was changed before this, so the file holds what a close writes for an untouched
        // window.
        restart();
        QStringList keys;
        QString group;
        // The raw lines are read because QSettings does not promise to list keys in file order.
        for (const QString &line : linesOf(file("geometry.ini"))) {
            // A section line sets the prefix for the keys after it: "[main]" has 6 characters, so
            // mid(1, 4) gives "main", and a following "statusbar=true" is collected as
            // "main/statusbar". Lines without '=' are skipped.
            if (line.startsWith(QLatin1Char('[')))
                group = line.mid(1, line.size() - 2);
            else if (line.contains(QLatin1Char('=')))
                keys << group + QLatin1Char('/') + line.left(line.indexOf(QLatin1Char('=')));
        }
        // The list is complete and ordered: a key that is added, dropped or moved in the written
        // file needs the same change here.
        QCOMPARE(keys, QStringList({"Version/AppVer", "main/geometry", "main/windowState", "main/statusbar",
                                    "main/viewMode", "main/dualX", "main/quadX", "main/quadY", "main/zen",
                                    "help/geometry", "help/visible", "operationPanel/buttonStyle",
                                    "undoPanel/buttonStyle", "toolPanel/buttonStyle", "nodeWidget/resizeMode",
                                    "boneWidget/resizeMode", "toolWidget/header0", "toolWidget/header1"}));
        const QSettings geometry(file("geometry.ini"), QSettings::IniFormat);
        QCOMPARE(geometry.value("Version/AppVer").toDouble(), 225.0);
        QCOMPARE(geometry.value("boneWidget/resizeMode").toInt(), 3);
    }

    // Values that no version writes fall back to the defaults.
    void strayValuesReadAsDefaults()
    {
        // The window is dropped before the files are written, so nothing it does can overwrite
        // them, and the next window is the first to read them.
        m_window.reset();
        // The geometry is no valid byte array, and the layout number, ratio and button style are
        // outside what the window accepts. The checks below expect layout 0, ratios of 0.5 and
        // text under the icons, as on a first start.
        writeText(file("geometry.ini"), "[main]\ngeometry=@ByteArray(junk)\nviewMode=7\ndualX=nan\nquadX=4\n"
                                        "[operationPanel]\nbuttonStyle=42\n");
        // A selection type of 5 must read as 0, the square selection, both in the filter and on
        // the button.
        writeText(file("kazuv.ini"), "[Operation]\nselectionType=5\n");
        m_window = std::make_unique<kzmainwidget>();
        QCOMPARE(m_window->viewBox()->viewLayout(), 0);
        QCOMPARE(m_window->viewBox()->splitterRatio(2, false), 0.5);
        QCOMPARE(m_window->viewBox()->splitterRatio(2, true), 0.5);
        QCOMPARE(env()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(int(modes()->shape), 0);
        QVERIFY(envButton("envSquare")->isChecked());
    }

    // --- Shortcuts file ---

    void shortcutsFileKeepsChangedKeys()
    {
        // One key is changed on each kind of object the file covers: menu actions, a tool, an
        // environment button and a panel item.
        action("actionSave")->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        action("actionOpen")->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+O")));
        KZTool *tool = m_window->toolBar()->tools().at(1);
        // Only the name is kept for later, since the tool itself dies with the window in
        // restart(). The panel item below is handled the same way.
        const QString toolName = tool->objectName();
        tool->setShortcut(QKeySequence(QStringLiteral("Shift+F9")));
        envButton("envSymmetry")->setShortcut(QKeySequence(QStringLiteral("Ctrl+F8")));
        // This button is reached through the settings' list of panel items, but after the restart
        // it is looked up by name in the new window.
        QAbstractButton *item = m_settings->panelShortcutItems.value(0).button;
        QVERIFY(item);
        const QString itemName = item->objectName();
        item->setShortcut(QKeySequence(QStringLiteral("Alt+F6")));
        restart();

        // One line removed: that action gets its built-in key back, the others keep theirs.
        QStringList lines = linesOf(file("shortcuts.ini"));
        // Checks the line's exact form first; otherwise the removal below could match nothing and
        // the test would prove little.
        QVERIFY(lines.contains("actionSave=Ctrl+Alt+S"));
        lines.removeAll("actionSave=Ctrl+Alt+S");
        // An empty value is not the same as a missing line: "actionNew=" means the action has no
        // key, while the removed actionSave line brings back Ctrl+S. The pattern is anchored at
        // the start and includes '=', so longer names that begin with actionNew are left alone.
        lines.replaceInStrings(QRegularExpression("^actionNew=.*$"), "actionNew=");
        writeLines(file("shortcuts.ini"), lines);
        // restart() would not do here: its close() writes the shortcuts file again, over the lines
        // just edited.
        m_window.reset();
        m_window = std::make_unique<kzmainwidget>();
        QCOMPARE(action("actionSave")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(action("actionOpen")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+O")));
        QVERIFY(action("actionNew")->shortcut().isEmpty());
        QCOMPARE(m_window->findChild<KZTool *>(toolName)->shortcut(), QKeySequence(QStringLiteral("Shift+F9")));
        QCOMPARE(envButton("envSymmetry")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F8")));
        QCOMPARE(m_window->findChild<QAbstractButton *>(itemName)->shortcut(), QKeySequence(QStringLiteral("Alt+F6")));
        // Redo keeps every standard key.
        QCOMPARE(m_window->redoAction()->shortcuts(), QKeySequence::keyBindings(QKeySequence::Redo));
        QVERIFY(action("actionOpen")->isShortcutVisibleInContextMenu());
    }

    // The shortcuts file is keyed by object name: every object it keeps has its own.
    void shortcutObjectNamesAreUniqueAndSet()
    {
        const QList<QObject *> objects = m_window->shortcutObjects();
        // Guards the loop below, which would pass on an empty list.
        QVERIFY(objects.size() > 100);
        QSet<QString> seen;
        for (const QObject *object : objects) {
            const QString name = object->objectName();
            // An object without a name cannot be named in the message, so its class is reported
            // instead.
            QVERIFY2(!name.isEmpty(), object->metaObject()->className());
            QVERIFY2(!seen.contains(name), qPrintable(name));
            seen.insert(name);
        }
        // The bone panel's header and tag actions have texts of the node panel's, and names of their own.
        for (const char *name : {"actionUndo", "actionRedo", "ComDoLastCommand", "envSymmetry", "envLasso",
                                 "nodeWidgetFixedHeader", "boneWidgetFixedHeader", "nodeWidgetAutoResizeHeader",
                                 "boneWidgetAutoResizeHeader", "nodeWidgetDeleteTag", "boneWidgetDeleteTag"})
            QVERIFY2(seen.contains(QLatin1String(name)), name);
    }

    // --- Custom tool bars ---

    void customPanelCommandsSurviveARestart()
    {
        // The two commands are not panel 2's default, so finding them after the restart shows that
        // they came from the file.
        KZCustomToolbar *panel = m_window->customPanel(2);
        panel->clear();
        panel->addAction(action("actionCreatePrimTorus"));
        panel->addAction(action("actionSaveAs"));
        m_window->customPanel(3)->clear();   // emptied: defaults at the next start
        restart();
        QCOMPARE(names(m_window->customPanel(2)->actions()), QStringList({"actionCreatePrimTorus", "actionSaveAs"}));
        QCOMPARE(names(m_window->customPanel(3)->actions()), QStringList("actionShowPanel3"));

        // A command that no longer exists is dropped, and the next close writes the shorter list.
        m_window.reset();
        {
            // The inner block ends this object's life, and its destructor writes the changes to
            // disk before anything reads the file.
            QSettings panels(file("panel.ini"), QSettings::IniFormat);
            panels.setValue("customPanel2/actions", QStringList({"actionCreatePrimTorus", "ComGone", "actionSaveAs"}));
            panels.setValue("customPanel1/Name", "Modelling");
        }
        // The settings object is not rebuilt with the window, so it has to be told to read the
        // edited file.
        m_settings->load();
        m_window = std::make_unique<kzmainwidget>();
        QCOMPARE(names(m_window->customPanel(2)->actions()), QStringList({"actionCreatePrimTorus", "actionSaveAs"}));
        // The first window after the edit only drops the unknown name in memory; it is this close
        // that writes the two remaining names.
        restart();
        const QSettings panels(file("panel.ini"), QSettings::IniFormat);
        QCOMPARE(panels.value("customPanel2/actions").toStringList(),
                 QStringList({"actionCreatePrimTorus", "actionSaveAs"}));
        // The settings' own keys of the file stay.
        QCOMPARE(panels.value("customPanel1/Name").toString(), QString("Modelling"));
    }

    // The steps build on each other, each starting from the order the last one left. By first
    // letters, from Open, Save, Cube, Sphere, Polygonize: Right on Sphere gives O S C P Sph, Left
    // on Save gives S O C P Sph, and inserting Open after Cube gives S C O P Sph.
    void editMenuMovesAndInserts()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        KZCustomToolbar *panel = m_window->customPanel(1);
        panel->show();
        // Waits for the last button because a bar that is still being laid out may not show all of
        // its buttons yet.
        QTRY_VERIFY(panel->widgetForAction(panel->actions().last())->isVisible());
        // A copy of the first order. The later start.at() calls name actions by this order and not
        // by their current place on the bar.
        const QList<QAction *> start = panel->actions();
        QCOMPARE(start.size(), 5);
        // Where the action's button is once the bar has laid out its last change.
        const auto pointOf = [panel](QAction *a) {
            // A change to the bar only marks its layout as outdated. Without activating it and
            // handling the pending events, the button's geometry would be the one from before the
            // change.
            panel->layout()->activate();
            QCoreApplication::processEvents();
            return panel->widgetForAction(a)->geometry().center();
        };

        // The first action: Left disabled; the last: Right disabled.
        {
            QMenu menu;
            // Filling the menu also records the action at that point, which Left, Right, Remove
            // and the inserts then work on. Each block uses a fresh menu, so entries from an
            // earlier fill cannot be found by mistake.
            panel->fillEditMenu(&menu, pointOf(start.first()));
            QCOMPARE(panel->actionUnderCursor(), start.first());
            QVERIFY(!entry(menu, "Left")->isEnabled());
            QVERIFY(entry(menu, "Right")->isEnabled());
            QVERIFY(entry(menu, "Remove : " + start.first()->text()));
        }
        {
            QMenu menu;
            panel->fillEditMenu(&menu, pointOf(start.last()));
            QVERIFY(entry(menu, "Left")->isEnabled());
            QVERIFY(!entry(menu, "Right")->isEnabled());
        }
        // Right on the second-to-last makes it the last.
        {
            QMenu menu;
            // The action at index 3 of 5 still has one neighbour to its right, so Right swaps it
            // with the action at index 4.
            panel->fillEditMenu(&menu, pointOf(start.at(3)));
            entry(menu, "Right")->trigger();
            QCOMPARE(panel->actions().last(), start.at(3));
            QCOMPARE(panel->actions().at(3), start.at(4));
        }
        // Left on the second moves it first.
        {
            QMenu menu;
            panel->fillEditMenu(&menu, pointOf(start.at(1)));
            entry(menu, "Left")->trigger();
            QCOMPARE(panel->actions().first(), start.at(1));
        }
        // Inserting a command already on the bar moves it after the one under the cursor.
        {
            QMenu menu;
            QCOMPARE(names(panel->actions()), QStringList({"actionSave", "actionOpen", "actionCreatePrimCube",
                                                           "NodeComPolygonize", "actionCreatePrimSphere"}));
            panel->fillEditMenu(&menu, pointOf(action("actionCreatePrimCube")));
            QAction *files = entry(menu, "Menu File");
            QVERIFY(files && files->menu());
            // Open stands before the cube action at this point. It must leave its old place, so
            // that the bar still has five actions and no duplicate.
            entry(*files->menu(), "Open")->trigger();
            QCOMPARE(names(panel->actions()), QStringList({"actionSave", "actionCreatePrimCube", "actionOpen",
                                                           "NodeComPolygonize", "actionCreatePrimSphere"}));
        }
        // Only menu groups are offered; an empty spot appends.
        {
            QMenu menu;
            // The bar's last pixel lies on no button, so there is no action under the cursor and
            // the entries that need one are missing.
            panel->fillEditMenu(&menu, QPoint(panel->width() - 1, panel->height() - 1));
            QVERIFY(!panel->actionUnderCursor());
            QVERIFY(!entry(menu, "Left"));
            QVERIFY(!entry(menu, "Tool Panel"));
            QVERIFY(!entry(menu, "Operation Panel"));
            entry(*entry(menu, "Menu View")->menu(), "Quad View")->trigger();
            QCOMPARE(panel->actions().last(), action("actionQuadView"));
        }
        // Remove.
        {
            QMenu menu;
            panel->fillEditMenu(&menu, pointOf(action("actionQuadView")));
            entry(menu, "Remove : Quad View")->trigger();
            QVERIFY(!panel->actions().contains(action("actionQuadView")));
        }
        // A single action: both directions disabled.
        panel->clear();
        // The only action is first and last at once, so both end rules apply together.
        panel->addAction(action("actionOpen"));
        QMenu menu;
        panel->fillEditMenu(&menu, pointOf(action("actionOpen")));
        QVERIFY(!entry(menu, "Left")->isEnabled());
        QVERIFY(!entry(menu, "Right")->isEnabled());
    }

    void floatingBarMovesFlipsAndCloses()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        KZCustomToolbar *panel = m_window->customPanel(1);
        panel->show();
        // Docked: a double click changes nothing.
        QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(panel->width() - 2, 2));
        QCOMPARE(panel->orientation(), Qt::Horizontal);

        // A QToolBar counts as floating as soon as it is a window of its own. Bypassing the window
        // manager keeps it from adjusting the position, so the exact pos() comparisons below hold.
        panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        panel->setAttribute(Qt::WA_WState_Hidden, false);
        panel->show();
        QVERIFY(panel->isFloating());
        panel->move(300, 300);
        const QPoint start = panel->pos();
        const QRect handle = panel->handleArea();
        QVERIFY(!handle.isEmpty());
        // One pixel in from the corner of the handle area. The next check makes sure the point is
        // outside the grip zone, so the drag tested is the one on the rest of the handle.
        QPoint grab = handle.bottomRight() - QPoint(1, 1);
        QVERIFY(!panel->gripZone().contains(grab));
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, grab);
        // The events are built by hand because they must carry the held left button and an exact
        // global position. This one travels only 2 and 1 pixels, which must not move the bar.
        QMouseEvent small(QEvent::MouseMove, grab + QPoint(2, 1), panel->mapToGlobal(grab + QPoint(2, 1)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &small);
        QCOMPARE(panel->pos(), start);
        // The bar moves by the full 10 and 5 pixels counted from the press point, so the small
        // move before it takes nothing off the distance.
        QMouseEvent far(QEvent::MouseMove, grab + QPoint(10, 5), panel->mapToGlobal(grab) + QPoint(10, 5),
                        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &far);
        QCOMPARE(panel->pos(), start + QPoint(10, 5));
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, grab);

        // Horizontal: no close square. A double click flips it.
        QVERIFY(panel->closeSquare().isEmpty());
        // The same double click that did nothing on the docked bar turns the floating one, and
        // only the vertical bar then has a close square.
        QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, panel->rect().center());
        QCOMPARE(panel->orientation(), Qt::Vertical);
        const QRect square = panel->closeSquare();
        QVERIFY(!square.isEmpty());
        // Pressed on the square and released elsewhere: nothing.
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, square.center());
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, panel->rect().bottomLeft());
        QVERIFY(panel->isVisible());
        // Both press and release must fall on the square for the bar to close.
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, square.center());
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, square.center());
        QVERIFY(!panel->isVisible());
    }

    // --- Environment tool bar ---

    void envButtonsWriteTheFilter()
    {
        // The three shape buttons exclude each other, so checking one must uncheck the one before.
        envButton("envLasso")->click();
        QCOMPARE(int(modes()->shape), int(KZSelectionModes::LassoSelect));
        envButton("envBrush")->click();
        QCOMPARE(int(modes()->shape), int(KZSelectionModes::BrushSelect));
        QVERIFY(!envButton("envLasso")->isChecked());
        // Clicking the checked shape keeps it.
        envButton("envBrush")->click();
        QVERIFY(envButton("envBrush")->isChecked());
        QCOMPARE(int(modes()->shape), int(KZSelectionModes::BrushSelect));
        // All three element kinds may be off.
        for (const char *name : {"envVertex", "envEdge", "envFace"})
            envButton(name)->click();
        // The kinds start at 1, so one click each turns them off, and a sum of 0 means that all
        // three are off.
        QCOMPARE(int(modes()->vertex) + int(modes()->edge) + int(modes()->face), 0);
        envButton("envSymmetry")->click();
        QCOMPARE(int(modes()->symmetry), 1);
        // The shape was set by a click and not through the settings, so this also covers the path
        // from the button to the file and back.
        restart();
        QCOMPARE(int(modes()->shape), int(KZSelectionModes::BrushSelect));
        QVERIFY(envButton("envBrush")->isChecked());
    }

    void storedLassoChecksWithoutAClick()
    {
        m_window.reset();
        // Type 2 is the lasso. The new window picks it up without a call to load() on the
        // settings.
        writeText(file("kazuv.ini"), "[Operation]\nselectionType=2\n");
        m_window = std::make_unique<kzmainwidget>();
        QVERIFY(envButton("envLasso")->isChecked());
        QVERIFY(!envButton("envSquare")->isChecked());
        QCOMPARE(int(modes()->shape), 2);
        // The spy shows that moving the check to the square button by setSelectionType() causes no
        // click on the lasso button.
        QSignalSpy clicks(envButton("envLasso"), &QAbstractButton::clicked);
        env()->setSelectionType(0);
        QVERIFY(envButton("envSquare")->isChecked());
        QCOMPARE(clicks.count(), 0);
    }

    void envKeyWorksWhileTheBarIsHidden()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The key is given to the button itself. Qt does not fire a hidden button's shortcut, so
        // once the bar is hidden the window has to pass the key on.
        envButton("envSymmetry")->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F8));
        env()->hide();
        pressKey(m_window.get(), Qt::Key_F8, Qt::ControlModifier);
        QCOMPARE(int(modes()->symmetry), 1);
        QVERIFY(envButton("envSymmetry")->isChecked());
        // Shown, the bar leaves the key to the button's own shortcut.
        env()->show();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F8, Qt::ControlModifier);
        // Returning false leaves the key for the button. If the bar handled it as well, one press
        // would toggle symmetry twice and end where it began.
        QVERIFY(!env()->handleShortcut(&key));
        QCOMPARE(int(modes()->symmetry), 1);
    }

    void envStyleMenuAppliesAStyle()
    {
        // Stands in for the entry chosen in the style menu: the action's data holds the style
        // number. Choosing the current style must not emit a change.
        QAction same(nullptr);
        same.setData(int(env()->toolButtonStyle()));
        QSignalSpy changes(env(), &QToolBar::toolButtonStyleChanged);
        env()->onContextMenuDone(&same);
        QCOMPARE(changes.count(), 0);
        QAction iconOnly(nullptr);
        iconOnly.setData(int(Qt::ToolButtonIconOnly));
        env()->onContextMenuDone(&iconOnly);
        QCOMPARE(env()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // The bar's buttons are widgets of their own, so each is checked for having taken over the
        // bar's new style.
        for (const KZToolCheckButton *button : env()->buttons())
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }

    // --- Zen mode ---

    void zenHidesAndRestores()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        KZCustomToolbar *panel = m_window->customPanel(2);
        // Panel 2 is opened first so that zen mode has a custom panel to hide and bring back.
        action("actionCustomPanel2")->trigger();
        QVERIFY(panel->isVisible());
        // The place is noted before zen mode, since the panel must come back to exactly the same
        // rectangle.
        const QRect before = panel->geometry();
        QAction *zen = action("actionZen");
        QVERIFY(zen->isEnabled());
        zen->trigger();
        QVERIFY(zen->isChecked());
        QVERIFY(!panel->isVisible());
        QVERIFY(!env()->isVisible());
        QVERIFY(!m_window->undoToolBar()->isVisible());
        // The tool bar is the exception: it stays on screen while the docks and the other bars go.
        QVERIFY(m_window->toolBar()->isVisible());
        for (const KZDockWidget *dock : m_window->dockWidgets())
            QVERIFY2(!dock->isVisible(), qPrintable(dock->objectName()));
        zen->trigger();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->geometry(), before);
        QVERIFY(env()->isVisible());
        QVERIFY(m_window->findChild<KZDockWidget *>("nodeWidget")->isVisible());
    }

    void zenWithoutVisibleDocksStillRestores()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // With all docks hidden beforehand, zen mode has no dock to hide, yet leaving it must
        // still bring back the two bars.
        for (KZDockWidget *dock : m_window->dockWidgets())
            dock->hide();
        QAction *zen = action("actionZen");
        zen->trigger();
        QVERIFY(!env()->isVisible());
        zen->trigger();
        QVERIFY(env()->isVisible());
        QVERIFY(m_window->undoToolBar()->isVisible());
    }

    void zenSurvivesARestart()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        action("actionZen")->trigger();
        // The window that entered zen mode is gone after this, so what to show again when leaving
        // it can only come from the stored files.
        restart();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(action("actionZen")->isChecked());
        QVERIFY(!env()->isVisible());
        QVERIFY(!m_window->findChild<KZDockWidget *>("nodeWidget")->isVisible());
        // Leaving zen mode in the new window must show the bar and the dock, although this window
        // has never shown them itself.
        action("actionZen")->trigger();
        QVERIFY(!action("actionZen")->isChecked());
        QVERIFY(env()->isVisible());
        QVERIFY(m_window->findChild<KZDockWidget *>("nodeWidget")->isVisible());
    }

    // --- Help window ---

    void helpWindowWithoutPagesIsEmpty()
    {
        // The temporary folder has no help directory here, so the window must come up empty and
        // without tool bar actions.
        KZHelpWidget *help = m_window->helpWidget();
        QVERIFY(help->isWindow());
        QVERIFY(help->toolBar()->actions().isEmpty());
        QVERIFY(help->browser()->toPlainText().isEmpty());
    }

    void helpWindowSearchesAndNavigates()
    {
        QVERIFY(QDir(m_dir->path()).mkdir("help"));
        // The word searched for stands twice on the first page: "alpha beta" puts it at position
        // 6, and the next paragraph, after 10 characters and a separator, at 11.
        writeText(file("help/1.html"), "<html><body><p>alpha beta</p><p>beta gamma</p>"
                                       "<a href=\"2.html\">next</a></body></html>");
        writeText(file("help/2.html"), "<html><body><p>second page</p></body></html>");
        // A help window of its own is built, because the main window was created in init() before
        // these pages existed.
        KZHelpWidget help(m_dir->path());
        QVERIFY(help.browser()->toPlainText().contains("alpha"));
        QVERIFY(!help.backAction()->isEnabled());
        QVERIFY(!help.forwardAction()->isEnabled());
        QVERIFY(help.browser()->isReadOnly());

        help.searchField()->setText("beta");
        // textCursor() returns a copy, so it is asked for anew after each search.
        const auto found = [&help] { return help.browser()->textCursor().selectionStart(); };
        help.searchText();
        const int first = found();
        QVERIFY(help.browser()->textCursor().hasSelection());
        help.searchText();
        const int second = found();
        QVERIFY(second > first);
        help.searchText();   // the miss goes back to the top
        QVERIFY(!help.browser()->textCursor().hasSelection());
        // After the miss the cursor is at the top without a selection, so this fourth search finds
        // the first match again.
        help.searchText();
        QCOMPARE(found(), first);

        // The relative name is resolved against the page on show, as a click on its link would be,
        // and the step enters the history that Back and Forward walk through.
        help.browser()->setSource(QUrl("2.html"));
        QVERIFY(help.browser()->toPlainText().contains("second"));
        QVERIFY(help.backAction()->isEnabled());
        help.backAction()->trigger();
        QVERIFY(help.browser()->toPlainText().contains("alpha"));
        QVERIFY(help.forwardAction()->isEnabled());
        // Goes forward to the second page first, so that Home has a page to leave.
        help.forwardAction()->trigger();
        help.homeAction()->trigger();
        QVERIFY(help.browser()->toPlainText().contains("alpha"));
    }

    void helpWindowPlaceSurvivesARestart()
    {
        QVERIFY(QDir(m_dir->path()).mkdir("help"));
        writeText(file("help/1.html"), "<p>help</p>");
        // Rebuilt so that the help window finds the page, which was written after init() had
        // already made the first window.
        m_window.reset();
        m_window = std::make_unique<kzmainwidget>();
        KZHelpWidget *help = m_window->helpWidget();
        help->setGeometry(120, 140, 420, 300);
        help->show();
        QVERIFY(QTest::qWaitForWindowExposed(help));
        // The help window is open when the main window closes, so both its geometry and its
        // visible state are stored.
        restart();
        help = m_window->helpWidget();
        QVERIFY(help->isVisible());
        // Only the size is compared, which for a window leaves out the frame; where it lands on
        // the screen is not checked.
        QCOMPARE(help->size(), QSize(420, 300));
        QVERIFY(help->browser()->toPlainText().contains("help"));
    }
};

// The class is declared in a .cpp file, so moc's code for its slots has to be included at the end,
// after the full class.
KZ_TEST(tst_KZWindowLayout)
#include "tst_kzwindowlayout.moc"
