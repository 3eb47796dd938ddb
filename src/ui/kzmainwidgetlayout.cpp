// The main window's persisted arrangement: the window layout files, the shortcuts file and zen
// mode.

#include "ui/kzmainwidget.h"

#include "ui/kzbonewidget.h"

#include "ui_kzmainwidget.h"

#include "app/kzapplication.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "script/addons/kzaddonengine.h"
#include "tools/kztool.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolwidget.h"
#include "ui/kzcustomtoolbar.h"
#include "ui/kzenvtoolbar.h"
#include "ui/kztreewidget.h"
#include "widgets/kzdockwidget.h"
#include "widgets/kzhelpwidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>

namespace {

const char geometryFileName[] = "geometry.ini";
const char shortcutsFileName[] = "shortcuts.ini";
// Written to the geometry, shortcuts and panel files alike. Its slash keeps it apart from the
// entries of the shortcuts file, where names with a slash are skipped.
const char geometryVersionKey[] = "Version/AppVer";
// Belongs to the preferences file, not to the geometry file, and so is absent from geometryKeys.
const char selectionTypeKey[] = "Operation/selectionType";
// A tree's column resize mode: resize to contents.
const int defaultResizeMode = 3;

// The keys of "geometry.ini" in the order they are written.
const char *const geometryKeys[] = {
    geometryVersionKey,           "main/geometry",   "main/windowState",   "main/statusbar",     "main/viewMode",
    "main/dualX",         "main/quadX",      "main/quadY",         "help/geometry",      "help/visible",
    "main/zen",           "operationPanel/buttonStyle",            "undoPanel/buttonStyle",
    "toolPanel/buttonStyle", "nodeWidget/resizeMode",              "boneWidget/resizeMode",
    "toolWidget/header0", "toolWidget/header1",
};

// The built-in commands of a custom panel that has no stored list.
QStringList defaultPanelActions(int panel)
{
    // These are object names, which restoreLayout() looks up among the registered commands. Panel
    // 1 gets five of them; another panel gets the single command named after it, such as
    // actionShowPanel3 for panel 3.
    if (panel == 1)
        return {QStringLiteral("actionOpen"), QStringLiteral("actionSave"), QStringLiteral("actionCreatePrimCube"),
                QStringLiteral("actionCreatePrimSphere"), QStringLiteral("NodeComPolygonize")};
    return {QStringLiteral("actionShowPanel%1").arg(panel)};
}

// Reads a style and returns the fallback when the key is missing, is not a number or lies outside
// Qt's enum, which runs from 0 to 4. A stored 2 is used as it is, while a stored 7 gives the
// fallback; without the range test the cast would yield a value that is no style.
Qt::ToolButtonStyle buttonStyle(const QSettings &file, const QString &key, int fallback)
{
    bool ok = false;
    int style = file.value(key, fallback).toInt(&ok);
    if (!ok || style < Qt::ToolButtonIconOnly || style > Qt::ToolButtonFollowStyle)
        style = fallback;
    return static_cast<Qt::ToolButtonStyle>(style);
}

// Reads a splitter position as a fraction from 0 to 1. A missing, unreadable or outlying value,
// such as 1.7, gives the middle, 0.5; NaN fails both comparisons and ends there too.
double ratio(const QSettings &file, const QString &key)
{
    bool ok = false;
    const double value = file.value(key, 0.5).toDouble(&ok);
    return ok && value >= 0.0 && value <= 1.0 ? value : 0.5;
}

// Gives actions and buttons one common way to be asked for their key. An object that is neither
// yields an empty sequence, which saveShortcuts() writes as an empty string.
QKeySequence shortcutOf(const QObject *object)
{
    if (const auto *action = qobject_cast<const QAction *>(object))
        return action->shortcut();
    if (const auto *button = qobject_cast<const QAbstractButton *>(object))
        return button->shortcut();
    return QKeySequence();
}

} // namespace

// --- Window layout files -------------------------------------------------------------------------

KZHelpWidget *kzmainwidget::helpWidget() const
{
    return m_helpWidget;
}

// Shrinks the window to the available area if needed, then centres it there. The geometry is read
// after the resize, so the centring uses the new size: an 800 by 600 window in a 1920 by 1040 area
// starting at 0,0 lands at 560,220. An empty area leaves the window alone.
void kzmainwidget::placeOnFirstStart(const QRect &available)
{
    if (available.isEmpty())
        return;
    resize(size().boundedTo(available.size()));
    QRect frame = geometry();
    frame.moveCenter(available.center());
    move(frame.topLeft());
}

// Reads the geometry, panel and preferences files in turn, the counterpart of saveLayout(). The
// tool bars, trees, view box and custom panels must already exist, because they are used without a
// null test. Without settings there is no folder to read from and the window keeps its constructed
// state.
void kzmainwidget::restoreLayout()
{
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    const QDir folder(settings->folder());
    Ui::KZMainWidgetClass *f = m_form.get();
    {
        const QSettings file(folder.filePath(QLatin1String(geometryFileName)), QSettings::IniFormat);
        // The presence of this key tells a saved layout from a first start. On a first start the
        // view mode, splitters and zen state are left as constructed, while the button styles and
        // column modes further down are still set, from their defaults.
        if (!file.contains(QStringLiteral("main/geometry"))) {
            // A first start: on the screen that holds the window.
            QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
            if (screen)
                placeOnFirstStart(screen->availableGeometry());
        } else {
            restoreGeometry(file.value(QStringLiteral("main/geometry")).toByteArray());
            // The 0 is the state version and must equal the one given to saveState(), or Qt
            // refuses the data. Qt matches docks and tool bars by object name, so renaming one
            // loses its stored place.
            restoreState(file.value(QStringLiteral("main/windowState")).toByteArray(), 0);
            statusBar()->setVisible(file.value(QStringLiteral("main/statusbar"), true).toBool());
            m_zenState = file.value(QStringLiteral("main/zen")).toByteArray();
            // The restored state already is the zen layout; leaving zen mode brings back this one.
            f->actionZen->setChecked(!m_zenState.isEmpty());
            // 0 is the single view, 1 the dual and 2 the quad. Any other number, say 5, falls back
            // to the single view, so that one of the three menu entries below is always checked.
            int layout = file.value(QStringLiteral("main/viewMode"), 0).toInt();
            if (layout < 0 || layout > 2)
                layout = 0;
            m_viewBox->setViewLayout(layout);
            f->actionSingleView->setChecked(layout == 0);
            f->actionDualView->setChecked(layout == 1);
            f->actionQuadView->setChecked(layout == 2);
            // The first argument picks the splitter and the second tells the quad layout from the
            // dual one. The dual and quad layouts thus keep separate ratios for splitter 2, and
            // saveLayout() must use the same pairs.
            m_viewBox->setSplitterRatio(2, false, ratio(file, QStringLiteral("main/dualX")));
            m_viewBox->setSplitterRatio(2, true, ratio(file, QStringLiteral("main/quadX")));
            m_viewBox->setSplitterRatio(1, true, ratio(file, QStringLiteral("main/quadY")));
        }
        if (m_helpWidget) {
            if (file.contains(QStringLiteral("help/geometry")))
                m_helpWidget->restoreGeometry(file.value(QStringLiteral("help/geometry")).toByteArray());
            m_helpWidget->setVisible(file.value(QStringLiteral("help/visible"), false).toBool());
        }
        m_envToolBar->setToolButtonStyle(
            buttonStyle(file, QStringLiteral("operationPanel/buttonStyle"), Qt::ToolButtonTextUnderIcon));
        m_undoToolBar->setToolButtonStyle(
            buttonStyle(file, QStringLiteral("undoPanel/buttonStyle"), Qt::ToolButtonIconOnly));
        m_toolBar->setToolButtonStyle(buttonStyle(file, QStringLiteral("toolPanel/buttonStyle"), Qt::ToolButtonIconOnly));
        m_nodeTree->setResizeMode(file.value(QStringLiteral("nodeWidget/resizeMode"), defaultResizeMode).toInt());
        m_boneWidget->setHeaderResizeMode(file.value(QStringLiteral("boneWidget/resizeMode"), defaultResizeMode).toInt());
        // Without a stored value section 0 is open and section 1 closed. Section 1 is handled
        // first, and a section already in the wanted state is not touched.
        for (int section : {1, 0}) {
            const bool open = file.value(QStringLiteral("toolWidget/header%1").arg(section), section == 0).toBool();
            if (open != m_toolWidget->headerExpanded(section))
                m_toolWidget->setHeaderExpanded(section, open);
        }
    }
    {
        const QSettings file(folder.filePath(KZSettings::panelFileName()), QSettings::IniFormat);
        QHash<QString, QAction *> byName;
        for (const QPointer<QAction> &action : qAsConst(settings->commandActions)) {
            // Commands that have been destroyed or have no name are passed over. When two share a
            // name the first registered one is kept, so a panel entry resolves to the same command
            // as long as the registration order holds.
            if (action && !action->objectName().isEmpty() && !byName.contains(action->objectName()))
                byName.insert(action->objectName(), action);
        }
        for (int i = 1; i <= 4; ++i) {
            KZCustomToolbar *panel = customPanel(i);
            // A list stored empty starts the panel with its defaults. The file holds it as an invalid
            // value, but a reader in the process that wrote it may get the empty list from Qt's cache.
            const QStringList stored = file.value(QStringLiteral("customPanel%1/actions").arg(i)).toStringList();
            const QStringList names = stored.isEmpty() ? defaultPanelActions(i) : stored;
            for (const QString &name : names) {
                // A stored name without a live command is skipped. As saveLayout() writes what the
                // panel really holds, such a name is gone from the file after the next save.
                if (QAction *action = byName.value(name))
                    panel->addAction(action);
            }
        }
    }
    {
        const QSettings file(folder.filePath(KZSettings::preferencesFileName()), QSettings::IniFormat);
        // The value comes from a file that may have been edited, so a type outside the known range
        // is replaced by the square selection before it reaches the tool bar.
        int type = file.value(QLatin1String(selectionTypeKey), 0).toInt();
        if (type < KZSelectionModes::SquareSelect || type > KZSelectionModes::LassoSelect)
            type = KZSelectionModes::SquareSelect;
        m_envToolBar->setSelectionType(type);
    }
}

// Writes what restoreLayout() reads, and is meant for closing time: it also destroys the help
// window, so that window cannot be shown again afterwards. Keys, state version and splitter
// arguments have to stay in step with restoreLayout().
void kzmainwidget::saveLayout()
{
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    const QDir folder(settings->folder());
    const QString geometryPath = folder.filePath(QLatin1String(geometryFileName));
    {
        QSettings file(geometryPath, QSettings::IniFormat);
        file.setValue(QLatin1String(geometryVersionKey), double(applicationVersionNumber()));
        file.setValue(QStringLiteral("main/geometry"), saveGeometry());
        file.setValue(QStringLiteral("main/windowState"), saveState(0));
        file.setValue(QStringLiteral("main/statusbar"), statusBar()->isVisible());
        file.setValue(QStringLiteral("main/viewMode"), m_viewBox->viewLayout());
        file.setValue(QStringLiteral("main/dualX"), m_viewBox->splitterRatio(2, false));
        file.setValue(QStringLiteral("main/quadX"), m_viewBox->splitterRatio(2, true));
        file.setValue(QStringLiteral("main/quadY"), m_viewBox->splitterRatio(1, true));
        // The help window's geometry and visibility have to be read before it is hidden and
        // deleted below; read later, the visibility would be stored as false each time. Without a
        // help window an empty geometry and false are stored.
        file.setValue(QStringLiteral("help/geometry"), m_helpWidget ? m_helpWidget->saveGeometry() : QByteArray());
        file.setValue(QStringLiteral("help/visible"), m_helpWidget && m_helpWidget->isVisible());
        // Empty outside zen mode. In zen mode it holds the arrangement from before, while
        // main/windowState holds the reduced one, so a restart can resume zen mode and still leave
        // it.
        file.setValue(QStringLiteral("main/zen"), m_zenState);
        // The window is closing: the help window goes with it.
        if (m_helpWidget) {
            m_helpWidget->hide();
            delete m_helpWidget;
        }
        file.setValue(QStringLiteral("operationPanel/buttonStyle"), int(m_envToolBar->toolButtonStyle()));
        file.setValue(QStringLiteral("undoPanel/buttonStyle"), int(m_undoToolBar->toolButtonStyle()));
        file.setValue(QStringLiteral("toolPanel/buttonStyle"), int(m_toolBar->toolButtonStyle()));
        file.setValue(QStringLiteral("nodeWidget/resizeMode"), m_nodeTree->resizeMode());
        file.setValue(QStringLiteral("boneWidget/resizeMode"), m_boneWidget->headerResizeMode());
        file.setValue(QStringLiteral("toolWidget/header0"), m_toolWidget->headerExpanded(0));
        file.setValue(QStringLiteral("toolWidget/header1"), m_toolWidget->headerExpanded(1));
        // The values must be on disk, and this object gone, before orderKeysInFile() works on the
        // same path; a later write from here could undo the ordering.
        file.sync();
    }
    QStringList order;
    for (const char *key : geometryKeys)
        order.append(QLatin1String(key));
    // A key newly written above belongs in geometryKeys as well, so that it has a defined place in
    // the file.
    KZSettings::orderKeysInFile(geometryPath, order);
    {
        // The settings keep the panel names in the same file; their keys stay.
        QSettings file(folder.filePath(KZSettings::panelFileName()), QSettings::IniFormat);
        file.setValue(QLatin1String(geometryVersionKey), double(applicationVersionNumber()));
        for (int i = 1; i <= 4; ++i) {
            QStringList names;
            const QList<QAction *> actions = customPanel(i)->actions();
            // Panel entries are stored in display order. A separator or unnamed command adds an
            // empty name, which finds no match on restoring because the lookup table there holds
            // no empty names.
            for (const QAction *action : actions)
                names.append(action->objectName());
            file.setValue(QStringLiteral("customPanel%1/actions").arg(i), names);
        }
    }
    {
        QSettings file(folder.filePath(KZSettings::preferencesFileName()), QSettings::IniFormat);
        const KZSolution *solution = KZSolution::instance();
        // Without a solution or an edit filter 0 is stored, the same value restoreLayout() assumes
        // for a missing key.
        const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
        file.setValue(QLatin1String(selectionTypeKey), modes ? int(modes->shape) : 0);
    }
}

// --- Shortcuts file ------------------------------------------------------------------------------

QList<QObject *> kzmainwidget::shortcutObjects() const
{
    // Collects what can carry a shortcut: commands, tools, buttons and panel buttons, in that
    // order. Loading and saving both go through this list, so an object missing here is neither
    // read nor written.
    QList<QObject *> objects;
    const KZSettings *settings = KZSettings::instance();
    if (!settings)
        return objects;
    // Drops null pointers and objects already listed, since the same object may be registered in
    // more than one of the lists. Two different objects with one name both stay; on saving, the
    // later one's key wins.
    const auto add = [&objects](QObject *object) {
        if (object && !objects.contains(object))
            objects.append(object);
    };
    for (const QPointer<QAction> &action : settings->commandActions)
        add(action);
    for (const QPointer<KZTool> &tool : settings->tools)
        add(tool);
    for (const QPointer<QAbstractButton> &button : settings->shortcutButtons)
        add(button);
    for (const KZShortcutItem &item : settings->panelShortcutItems)
        add(item.button);
    return objects;
}

// Applies the stored keys to the objects of shortcutObjects(), matched by object name. An object
// without an entry keeps its built-in key. An entry that is present but empty removes the key,
// which is how a shortcut the user cleared stays cleared.
void kzmainwidget::loadShortcuts()
{
    const KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    const QSettings file(QDir(settings->folder()).filePath(QLatin1String(shortcutsFileName)), QSettings::IniFormat);
    const QList<QObject *> objects = shortcutObjects();
    for (QObject *object : objects) {
        const QString name = object->objectName();
        // Entries are top-level keys; a name with a slash would read as a group.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || !file.contains(name))
            continue;
        // This is the primary key alone, compared in the portable form that saveShortcuts()
        // writes, so the test does not depend on the platform's way of displaying keys.
        const QKeySequence current = shortcutOf(object);
        const QString stored = file.value(name).toString();
        // An unchanged key keeps every built-in alternative (Redo's standard keys).
        if (stored == current.toString(QKeySequence::PortableText))
            continue;
        const QKeySequence sequence = QKeySequence::fromString(stored, QKeySequence::PortableText);
        if (auto *action = qobject_cast<QAction *>(object)) {
            // This replaces the action's whole list of shortcuts with the one sequence, which is
            // why unchanged keys are left out above.
            action->setShortcut(sequence);
            action->setShortcutVisibleInContextMenu(true);
        } else if (auto *button = qobject_cast<QAbstractButton *>(object)) {
            button->setShortcut(sequence);
        }
    }
    // A second pass is needed because the loop above skips actions whose key is missing or
    // unchanged, and these should show their shortcut in context menus too.
    for (QObject *object : objects) {
        if (auto *action = qobject_cast<QAction *>(object))
            action->setShortcutVisibleInContextMenu(true);
    }
}

void kzmainwidget::saveShortcuts()
{
    const KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    QSettings file(QDir(settings->folder()).filePath(QLatin1String(shortcutsFileName)), QSettings::IniFormat);
    file.setValue(QLatin1String(geometryVersionKey), double(applicationVersionNumber()));
    const QList<QObject *> objects = shortcutObjects();
    for (const QObject *object : objects) {
        const QString name = object->objectName();
        if (name.isEmpty() || name.contains(QLatin1Char('/')))
            continue;
        // Objects without a shortcut are written as well, with an empty string; leaving them out
        // would bring their built-in key back at the next load.
        file.setValue(name, shortcutOf(object).toString(QKeySequence::PortableText));
    }
    // A disabled add-on keeps no shortcut.
    for (const KZAddonEngine *package : settings->addonPackages) {
        for (const KZAddon *addon : package->addons) {
            // This must follow the loop above, which may just have written the same name. The test
            // for an empty name matters: QSettings takes removal of an empty key as removal of
            // every key in the current group, here the whole file.
            if (!addon->enable && !addon->objectName.isEmpty())
                file.remove(addon->objectName);
        }
    }
}

// --- Zen mode ------------------------------------------------------------------------------------

void kzmainwidget::onMenuZen()
{
    // The action is already switched when this runs, so checked means entering zen mode and
    // unchecked means leaving it.
    if (m_form->actionZen->isChecked()) {
        // The state is taken before anything is hidden; taken later, it would record the hidden
        // docks and bars, and leaving zen mode would bring nothing back.
        m_zenState = saveState(0);
        m_zenList.clear();
        for (KZDockWidget *dock : qAsConst(m_docks)) {
            if (dock->isVisible())
                dock->hide();
        }
        for (QToolBar *bar : {static_cast<QToolBar *>(m_undoToolBar), static_cast<QToolBar *>(m_envToolBar)}) {
            if (bar->isVisible())
                bar->hide();
        }
        // The custom panels are remembered one by one with their geometry, and just those visible
        // now, so a panel the user had closed stays closed on leaving.
        for (int i = 1; i <= 4; ++i) {
            KZCustomToolbar *panel = customPanel(i);
            if (panel->isVisible()) {
                m_zenList.append({panel, panel->saveGeometry()});
                panel->hide();
            }
        }
        return;
    }
    // Leaving runs in two steps: the remembered panels are shown and put back, then the saved
    // state brings back docks and tool bars. After a restart in zen mode the list is empty and the
    // state from the file does the work alone.
    for (const QPair<QWidget *, QByteArray> &entry : qAsConst(m_zenList)) {
        entry.first->show();
        entry.first->restoreGeometry(entry.second);
    }
    restoreState(m_zenState, 0);
    // An empty state is the sign of normal mode, both for saveLayout() and for the check mark set
    // by restoreLayout().
    m_zenState.clear();
}
