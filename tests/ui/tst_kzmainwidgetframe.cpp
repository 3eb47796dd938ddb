/*
 * Drives the main window the way a user would and compares what it shows with fixed expectations:
 * menus, docks, tool bars, the status line, undo history and the prompt on closing. QtTest calls
 * init() before a test or data row and cleanup() after it, so a case starts with a new settings
 * object on a temporary folder and a new window built on top of it. Widgets and actions are looked
 * up by object name, then triggered or read directly. Two walkers in the unnamed namespace go
 * through menus and tool bars and count signal connections to find enabled controls that nothing
 * answers. Tests that open a modal box must register its handler first, because the opening call
 * does not return until the box is closed.
 */
#include "kzmodal.h"
#include "kztest.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kznode.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolbar.h"
#include "ui/kzanimationpanel.h"
#include "ui/kzcustomtoolbar.h"
#include "ui/kzenvtoolbar.h"
#include "ui/kzhistorywidget.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdockwidget.h"
#include "widgets/kzmessagebox.h"
#include "widgets/kzmessagelabel.h"
#include "widgets/material/qtmaterialdrawer.h"
#include "widgets/material/qtmaterialfilter.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QButtonGroup>
#include <QDockWidget>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUndoView>
#include <QWidgetAction>

#include <functional>
#include <memory>

using kztest::onNextModal;

namespace {

// Must be called before the action that opens the prompt: the box blocks its caller, so the click
// has to be arranged beforehand and is made from inside the box's own event loop.
void answerSavePrompt(QMessageBox::StandardButton answer)
{
    onNextModal([answer](QWidget *modal) {
        auto *box = qobject_cast<KZMessageBox *>(modal);
        // QVERIFY returns from the lambda here, not from the test. A wrong kind of modal is still
        // recorded as a failure, and the null box is not dereferenced on the next line.
        QVERIFY(box);
        box->button(answer)->click();
    });
}

// One line per menu entry: object name, text, shortcut and the flags (h)idden, (d)isabled,
// (c)heckable (a hidden action is always disabled); sub-menus as "menu:<name>", separators as "-".
QStringList describe(const QMenu *menu)
{
    // An ordinary entry gives four fields joined by '|', with empty ones kept, so an entry without
    // shortcut and flags ends in two bars: "actionQuit|Quit||". A sub-menu gives two fields and is
    // not entered; its own entries need a separate call with that menu.
    QStringList lines;
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (action->isSeparator()) {
            lines << QStringLiteral("-");
            continue;
        }
        if (action->menu()) {
            lines << QStringLiteral("menu:") + action->menu()->objectName() + QLatin1Char('|') + action->text();
            continue;
        }
        // The letters are appended in the fixed order h, d, c, so expected strings must use it
        // too: a hidden, disabled, checkable entry reads "hdc" and a plain checkable one "c".
        QString flags;
        if (!action->isVisible())
            flags += QLatin1Char('h');
        if (!action->isEnabled())
            flags += QLatin1Char('d');
        if (action->isCheckable())
            flags += QLatin1Char('c');
        lines << QStringList{action->objectName(), action->text(), action->shortcut().toString(), flags}.join('|');
    }
    return lines;
}

// Counts the connections to a signal of any object. receivers() is protected: a member pointer
// named through a derived class reaches it on any object without pretending the object is of that
// class.
class SignalPeek : public QObject
{
public:
    static int receiversOf(const QObject *object, const char *signal)
    {
        // The pointer's type names QObject as its class although it is taken through SignalPeek,
        // which is what lets the next line call it on an unrelated object.
        int (QObject::*count)(const char *) const = &SignalPeek::receivers;
        // The signal has to be written with SIGNAL(). Connections made with function pointers or
        // lambdas are counted as well, and a signature the object's class does not have counts as
        // zero.
        return (object->*count)(signal);
    }
};

// The connections of an action's triggered and toggled signals.
int listeners(const QAction *action)
{
    // Both signals are added up because a checkable action may be answered through either one. The
    // sum still contains the connections made by the widgets and groups that hold the action,
    // which bookkeeping() measures for the comparison.
    return SignalPeek::receiversOf(action, SIGNAL(triggered(bool))) + SignalPeek::receiversOf(action, SIGNAL(toggled(bool)));
}

// The connections Qt itself makes to an action that a widget or group holds: measured with a
// probe action, so that only the program's own connections are left.
int bookkeeping(const QAction *action)
{
    // The result is the number of connections a fresh action gets merely by being placed where
    // this one is. If a menu makes one connection to its entries, an entry with one handler of the
    // program has two listeners against a bookkeeping of one, and an unanswered entry has one
    // against one.
    int count = 0;
    // An action can sit in several widgets at once, as undo and redo do in the Edit menu and the
    // undo tool bar, so the share of each holder is added.
    const QList<QWidget *> widgets = action->associatedWidgets();
    for (QWidget *widget : widgets) {
        // A tool bar's button for the action is the bar's bookkeeping, measured with the bar.
        if (widgets.contains(widget->parentWidget()))
            continue;
        // The probe is counted while it is attached, because the holder's connections exist just
        // for that time. On a tool bar the probe gets a button of its own, so this one measurement
        // covers the bar and its button together. Taking the probe out again leaves the widget as
        // it was.
        QAction probe;
        widget->addAction(&probe);
        count += listeners(&probe);
        widget->removeAction(&probe);
    }
    // A group connects to its members as well. The probe is not checked, so adding it to an
    // exclusive group does not disturb which member is checked.
    if (QActionGroup *group = action->actionGroup()) {
        QAction probe;
        group->addAction(&probe);
        count += listeners(&probe);
        group->removeAction(&probe);
    }
    return count;
}

// Every entry of the menu and its sub-menus that is enabled although nothing answers it: not a
// separator, opens no sub-menu, and nothing beyond Qt's own bookkeeping listens to it.
void collectInertEntries(const QMenu *menu, QStringList &inert)
{
    // Findings are appended as "menu/action" and the list is not emptied first, so one list can
    // gather several menus; a caller that reuses a list has to clear it.
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (action->isSeparator())
            continue;
        if (action->menu()) {
            // The recursion reports an entry under the name of the menu that directly holds it,
            // not under the top-level menu.
            collectInertEntries(action->menu(), inert);
            continue;
        }
        // With listeners equal to the bookkeeping there is nobody but the holders themselves,
        // hence "<=". One connection made by the program lifts the count above it. Disabled
        // entries pass, since they promise nothing to the user.
        if (action->isEnabled() && listeners(action) <= bookkeeping(action))
            inert << menu->objectName() + QLatin1Char('/') + action->objectName();
    }
}

// The connections of a button's click signals and of its group's (not pressed(): a tool button
// listens to its own for its menu).
int listeners(const QAbstractButton *button)
{
    // Unlike the overload for actions, the result is used without subtracting any bookkeeping: the
    // caller applies it to buttons placed with addWidget() and treats zero as unanswered.
    int count = SignalPeek::receiversOf(button, SIGNAL(clicked(bool))) + SignalPeek::receiversOf(button, SIGNAL(toggled(bool)));
    if (const QButtonGroup *group = button->group()) {
        // A connection to the group answers all buttons in it, whichever of these signals was
        // used. A signature the group's class lacks adds zero.
        count += SignalPeek::receiversOf(group, SIGNAL(buttonClicked(QAbstractButton *)))
                 + SignalPeek::receiversOf(group, SIGNAL(buttonClicked(int)))
                 + SignalPeek::receiversOf(group, SIGNAL(idClicked(int)))
                 + SignalPeek::receiversOf(group, SIGNAL(buttonToggled(QAbstractButton *, bool)));
    }
    // An overload for buttons beside the one for actions; the argument type picks which signals
    // are counted.
    return count;
}

// Every button of the bar that is shown and enabled although nothing answers it: a bar action
// nobody listens to, a button of the bar's own that neither it nor its group connects, or the
// stand-in of a tool that is not built yet.
void collectInertBarButtons(const QToolBar *bar, QStringList &inert)
{
    // A tool bar stores everything as actions, also the widgets put on it with addWidget(), which
    // it wraps in a QWidgetAction. The loop therefore has two branches: plain actions are judged
    // by the action's connections, wrapped widgets by those of the button inside.
    const QList<QAction *> actions = bar->actions();
    for (QAction *action : actions) {
        // Visibility is asked of the action and not of the bar, so the buttons of a bar that is
        // hidden at the moment are examined too.
        if (action->isSeparator() || !action->isVisible())
            continue;
        QWidget *widget = bar->widgetForAction(action);
        // A plain action's button is made by the bar, so the action is the thing to examine and
        // the bar's own connections are deducted. An action that opens a menu is not reported
        // here.
        if (!qobject_cast<QWidgetAction *>(action)) {
            if (action->isEnabled() && !action->menu() && listeners(action) <= bookkeeping(action))
                inert << bar->objectName() + QLatin1Char('/') + action->objectName();
            continue;
        }
        // Labels, combo boxes, spin boxes and other widgets that are not buttons give null here
        // and are passed over.
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (!button || !button->isEnabled())
            continue;
        // A button that opens a menu is answered by the menu's entries.
        const auto *push = qobject_cast<QPushButton *>(button);
        // The two button classes have separate menu() functions without a common base for them,
        // hence two casts. Any other kind of button yields a null menu and goes on to the plain
        // connection check.
        const auto *tool = qobject_cast<QToolButton *>(button);
        if (const QMenu *menu = push ? push->menu() : tool ? tool->menu() : nullptr) {
            // A menu that answers its triggered signal answers all its entries.
            if (SignalPeek::receiversOf(menu, SIGNAL(triggered(QAction *))) == 0)
                collectInertEntries(menu, inert);
            // A button with a menu is judged by that menu alone; its own clicked() connections are
            // not looked at.
            continue;
        }
        // Zero is the limit here rather than bookkeeping(), because the count is taken from the
        // button and its group, not from an action held by the bar.
        if (listeners(button) == 0)
            inert << bar->objectName() + QLatin1Char('/') + button->objectName();
    }
}

// What the window shows: its docks and tool bars that are in view, and its status line.
QStringList shownWindowParts(const QMainWindow *window)
{
    // Visible means isVisible(), which is false for children of a window that is not shown, so the
    // window must be on screen before this is called; otherwise the list is empty whatever the
    // docks are set to.
    QStringList parts;
    // Direct children are enough for docks, since a floating dock remains a child of the main
    // window. For tool bars the same option leaves out those that sit inside a dock.
    for (const QDockWidget *dock : window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (dock->isVisible())
            parts << dock->objectName();
    }
    for (const QToolBar *bar : window->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->isVisible())
            parts << bar->objectName();
    }
    if (window->statusBar()->isVisible())
        parts << QStringLiteral("statusBar");
    // Sorting makes two lists comparable with == whatever order the children are stored in.
    parts.sort();
    return parts;
}

// A dock with a page of its own: a dock not built yet holds one empty widget.
bool dockHasPage(const QDockWidget *dock)
{
    // A null widget counts as no page, and so does a widget without any child widgets, however
    // large it is.
    return dock->widget() && !dock->widget()->findChildren<QWidget *>().isEmpty();
}

// A command that changes nothing in the scene and just moves the solution's change count, so tests
// can fill the history and make the document modified without building a model.
class CountingCommand : public QUndoCommand
{
public:
    explicit CountingCommand(const QString &text)
        : QUndoCommand(text)
    {
    }
    // QUndoStack runs redo() when a command is pushed, so pushing already counts as one change and
    // needs no extra call.
    void redo() override
    {
        // The solution is gone once the window is destroyed, as
        // windowDestructionKeepsTheSettings() checks, so a null instance is tolerated here and in
        // undo().
        if (KZSolution *solution = KZSolution::instance())
            solution->incrementChangeCount();
    }
    // The exact opposite of redo(), so the count stays in step with the stack: two pushes give 2,
    // one undo gives 1, one redo gives 2 again.
    void undo() override
    {
        if (KZSolution *solution = KZSolution::instance())
            solution->decrementChangeCount();
    }
};

// Notes the nodes it is told about in order of arrival, repeats and null included, so a test can
// check how often the tool was notified as well as with what.
class RecordingTool : public KZTool
{
public:
    QList<KZNode *> nodes;
    void onCurrentNodeChanged(KZNode *node) override { nodes.append(node); }
};

} // namespace

// The main window's frame: menus and their actions, docks, tool bars, the status line, history,
// the hub and the close prompt.
class tst_KZMainWidgetFrame : public QObject
{
    Q_OBJECT
private:
    // The members are declared in the order they depend on each other: the window uses the
    // settings, and the settings use the folder. Destruction in reverse order follows from that,
    // and cleanup() does the same explicitly.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;

    // The search covers the whole object tree under the window, so sub-menus and actions owned by
    // a menu are found by object name alone. An unknown name gives null, here and in the two
    // lookups below.
    QMenu *menu(const char *name) const { return m_window->findChild<QMenu *>(QLatin1String(name)); }
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    KZDockWidget *dock(const QString &name) const { return m_window->findChild<KZDockWidget *>(name); }

    // Needed before any check of isVisible(), window activation or parts in view. Tests that just
    // compare names, texts or stored states work on the unshown window.
    void showWindow()
    {
        m_window->show();
        // On failure this leaves the helper, not the calling test; the test goes on but is already
        // marked as failed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<KZSettings>();
        // The folder is set before the window is built, so that the window starts from an empty
        // temporary directory and writes its settings there when it closes.
        m_settings->setFolder(m_dir->path());
        m_window = std::make_unique<kzmainwidget>();
    }
    void cleanup()
    {
        // The window goes first because it still relies on the settings while it is being
        // destroyed, and the folder goes last because it may be written to until then. A test that
        // has already reset or released one of them leaves a null pointer, for which reset() does
        // nothing.
        m_window.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void menuBarInOrder()
    {
        QCOMPARE(m_window->menuBar()->objectName(), QString("menuBar"));
        // A native menu bar would be drawn by the platform instead of inside the window.
        QVERIFY(!m_window->menuBar()->isNativeMenuBar());
        QStringList menus;
        const QList<QAction *> actions = m_window->menuBar()->actions();
        // Each top-level entry is expected to open a menu. Comparing one joined list checks names,
        // texts with their mnemonics, and the order together, so an added or moved menu fails
        // here.
        for (const QAction *entry : actions)
            menus << entry->menu()->objectName() + QLatin1Char('|') + entry->text();
        QCOMPARE(menus, QStringList({"menuFile|File(&F)", "menuEdit|Edit(&E)", "menuCreate|Create(&C)",
                                     "menuSelection|Selection(&S)", "menuNodes|Nodes(&N)", "menuUV|UV(&U)",
                                     "menuBone|Bone(&B)", "menuBoneWeight|BoneWeight(&T)", "menuMorph|Morph(&M)",
                                     "menuNormal|Normal(&L)", "menuAddon|Add-on(&A)", "menuWidget|Widget(&W)",
                                     "menuPanel|Panel(&P)", "menuView|View(&V)", "menuHelp|Help(&H)"}));
    }

    void menuEntries_data()
    {
        // The entries are written in the format of describe() and compared word for word, spelling
        // included. A caption, object name, shortcut or position changed in the window has to be
        // changed here as well.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        // The standard keys differ between platforms, so their text is taken from Qt. The other
        // shortcuts in the table are written out, because they are expected to be the same
        // everywhere.
        const QString undo = QKeySequence(QKeySequence::Undo).toString();
        const QString redo = QKeySequence(QKeySequence::Redo).toString();
        // The sub-menus appear here just as "menu:" lines; their contents have rows of their own,
        // since describe() does not descend.
        QTest::newRow("File") << "menuFile"
                              << QStringList{"actionNew|New|Ctrl+N|", "actionOpen|Open|Ctrl+O|",
                                             "actionSave|Save|Ctrl+S|", "actionSaveAs|Save as|Ctrl+Shift+S|",
                                             "menu:menuExport|Export", "menu:menuImport|Import",
                                             "menu:menuRecentFiles|Recent Files", "actionQuit|Quit||"};
        QTest::newRow("Import") << "menuImport"
                                << QStringList{"actionImportKZM|.kzm||", "actionImportOBJ|.obj||",
                                               "actionImportMQO|.mqo||", "actionImportVMD|.vmd||",
                                               "actionImportVPD|.vpd||", "actionImportFBX|.fbx||",
                                               "actionImportPMX|.pmx||", "actionImportGLTF|.glTF||",
                                               "actionImportVRM|.vrm||"};
        // A format that is not offered yet is expected as "hd": the entry exists and keeps its
        // place in the menu but is neither visible nor enabled.
        QTest::newRow("Export") << "menuExport"
                                << QStringList{"actionExportOBJ|.obj||", "actionExportMQO|.mqo||",
                                               "actionExportSTL|.stl||", "actionExportPMX|.pmx||",
                                               "actionExportFBX|.fbx||", "actionExportDAE|.dae||",
                                               "actionExportDotX|.x||", "actionExportGLTF|.glTF||hd",
                                               "actionExportVRM|.vrn||hd", "actionExportKZMVer1|.kzm(ver1)||"};
        QStringList recent;
        // The nine slots exist from the start as hidden entries without text, so with empty text
        // and shortcut the first reads "actionRecentFile1|||hd". Numbering begins at 1.
        for (int i = 1; i <= 9; ++i)
            recent << QStringLiteral("actionRecentFile%1|||hd").arg(i);
        QTest::newRow("Recent Files") << "menuRecentFiles"
                                      << recent + QStringList{"-", "actionClearRecentFiles|Clear Recent List||"};
        // Undo and redo are disabled yet visible, because the undo stack of a new window is empty.
        QTest::newRow("Edit") << "menuEdit"
                              << QStringList{"actionUndo|Undo|" + undo + "|d", "actionRedo|Redo|" + redo + "|d", "-",
                                             "ComDoLastCommand|Do Last Command|Z|",
                                             "ComSelectLastNode|Select LastNode|Shift+Y|",
                                             "ComSelectAll|Select All|Ctrl+A|",
                                             "ComUnselectAll|Unselect All|Ctrl+D|",
                                             "ComShowCurrentOnly|Show current only|F10|",
                                             "ComShowAll|Show All|Shift+F10|",
                                             "ComHideAll|Hide All|Ctrl+F10|",
                                             "ComDeleteCurrentNode|Delete Node|Del|",
                                             "ComDeleteUnusedShader|Delete unused shader||",
                                             "ComDeleteUnusedTexture|Delete unused texture||",
                                             "ComDeleteNull|delete StandAlone NullNode||",
                                             "-",
                                             "ComClearBuffer|clear Buffer||"};
        // Hidden entries are listed too, so the row fixes the complete order and a hidden entry
        // cannot drop out unnoticed.
        QTest::newRow("Create")
            << "menuCreate"
            << QStringList{"menu:menuPrimitive|Primitive",
                           "menu:menuModifiers|Modifiers",
                           "actionCreateMeshNode|MeshNode||",
                           "actionCreateScluptMeshNode|ScluptMeshNode||hd",
                           "actionCreateBoolNode|BoolNode||",
                           "actionCreateIntNode|IntNode||",
                           "actionCreateFloatNode|FloatNode||",
                           "actionCreateNullNode|NullNode||",
                           "actionCreateRootBoneNode|RootBone||",
                           "actionCreateShaderNode|BasicShaderNode||",
                           "actionCreatePTextureNode|PTextureNode||hd",
                           "actionCreatePBRShaderNode|PBRShaderNode||hd",
                           "actionCreateEmbeddedTextureNode|EmbeddedTextureNode||hd",
                           "actionCreateXToonShaderNode|XToonShaderNode||hd",
                           "actionCreateProcedualTextureNode|ProcedualTextureNode||hd",
                           "actionCreateCameraNode|CameraNode||hd",
                           "actionCreateBluePrintNode|BluePrintNode||"};
        // The row begins with "-": the separator is the first thing in this menu and counts as an
        // entry like the others.
        QTest::newRow("Primitive") << "menuPrimitive"
                                   << QStringList{"-", "actionCreatePrimCube|Cube||",
                                                  "actionCreatePrimSphere|Sphere||",
                                                  "actionCreatePrimCylinder|Cylinder||",
                                                  "actionCreatePrimPlane|Plane||", "actionCreatePrimTorus|Torus||",
                                                  "actionCreatePrim3DText|3DText||", "actionCreatePrimSVG|SVG||hd"};
        QTest::newRow("Modifiers") << "menuModifiers"
                                   << QStringList{"actionCreateSubdivisionNode|SubdivisionNode||",
                                                  "actionCreateSymmetryNode|SymmetryNode||",
                                                  "actionCreateFFDNode|FFDNode||",
                                                  "actionCreatePipeNode|PipeNode||",
                                                  "actionCreateHairNode|HairNode||",
                                                  "actionCreateSolidifyNode|SolidifyNode||",
                                                  "actionCreateClonerNode|ClonerNode||",
                                                  "actionCreateMorphNode|MorphNode||hd",
                                                  "actionCreateBoneDeformNode|BoneDeformNode||",
                                                  "actionCreaateAnchorNode|AnchorNode||"};
        // Several shortcuts are single letters without a modifier, such as N and T, so any further
        // action on one of those keys in this window would compete with them.
        QTest::newRow("Selection") << "menuSelection"
                                   << QStringList{"actionCopy|Copy|Ctrl+C|",
                                                  "actionPaste|Paste|Ctrl+V|",
                                                  "actionCut|Cut|Ctrl+X|",
                                                  "actionInsertPaste|Insert Paste|Ctrl+Shift+V|",
                                                  "actionMirrorPaste|Mirror Paste|Ctrl+Shift+W|",
                                                  "actionDeleteSelection|Delete|Backspace|",
                                                  "-",
                                                  "SelComAlignVertex|Align Vertex|Shift+B|",
                                                  "SelComSeparateVertex|Separate Vertex|Shift+D|",
                                                  "SelComMergeVertex|Merge Vertex|Shift+J|",
                                                  "SelComMergeSamePosVertex|Merge Same Pos Vertex|Ctrl+J|",
                                                  "SelComSymmetrizingVertex|Symmetrize|Shift+R|",
                                                  "-",
                                                  "SelComEdgeExtrude|Edge Extrude|N|",
                                                  "SelComLoopSelectEdge|Loop Select Edge|T|",
                                                  "SelComRingSelectEdge|Ring Select Edge||",
                                                  "SelComBeltFace|Belt Sellect Face||",
                                                  "SelComDivideEdge|Divide Edge||",
                                                  "SelComSeparateEdge|Separate Edge||",
                                                  "SelComFillHole|Fill Hole||",
                                                  "SelComRidgeEdge|Select Ridge Edge||",
                                                  "SelComSmoothEdge|Smooth Edge||",
                                                  "-",
                                                  "SelComHideFace|Hide Face|Ctrl+H|",
                                                  "SelComTriangulate|Triangulate||",
                                                  "SelComRotateFace|Rotate Face||",
                                                  "SelComAssignShader|Assign Shader|Shift+M|",
                                                  "SelComSurroundedFace|Select Surrounded By Edge||",
                                                  "SelComReverseFace|Reverse Face|Ctrl+I|",
                                                  "menu:menuConvertSelection|Convert Selection"};
        // Checked apart from its parent, whose row ends with the "menu:menuConvertSelection" line.
        QTest::newRow("Convert Selection") << "menuConvertSelection"
                                           << QStringList{"SelComEdgeToVertex|Edge To Vertex||",
                                                          "SelComEdgeToLinePolygon|Edge To LinePolygon||",
                                                          "SelComFaceToVertex|Face To Vertex||",
                                                          "SelComFaceToEdge|Face To Edge||",
                                                          "SelComExpandVertSel|Expand Vertex Selection||",
                                                          "SelComExpandFaceSel|Expand Face Selection||",
                                                          "SelComChainedFace|Select Chained Face||"};
        QTest::newRow("Nodes") << "menuNodes"
                               << QStringList{"NodeComCopyCoodinate|Copy Coodinates||",
                                              "NodeComPasteCoodinate|Paste Coodinates||",
                                              "NodeComNormalizeCoodinate|Normalize LocalRotate||",
                                              "-",
                                              "NodeComPolygonize|Polygonize|Ctrl+E|",
                                              "NodeComFreezeModifier|Freeze Modifiier||",
                                              "-",
                                              "NodeComInvertVertexSelection|Invert Vertex Selection||",
                                              "NodeComInvertEdgeSelection|Invert Edge Selection||",
                                              "NodeComInvertFaceSelection|Invert Face Selection||",
                                              "-",
                                              "NodeComAssignShader|Assign Shader|Ctrl+M|",
                                              "NodeComViewHideFace|View Hide Face|Ctrl+Shift+H|",
                                              "NodeComWired|Wired||",
                                              "NodeComAlignFaces|Align Faces||",
                                              "NodeComMergeClosedVertex|Merge Closed Vertex||",
                                              "NodeComDeleteOverlappedFace|Delete Overlapped faces||",
                                              "NodeComDeleteLinePolygon|Delete LinePolygon||",
                                              "NodeComDeleteXMinus|Delete X Minus Vertex||",
                                              "-",
                                              "NodeComProjection|Projection||",
                                              "NodeComFitFFD|Fit FFD||"};
        QTest::newRow("Bone") << "menuBone"
                              << QStringList{"BoneComSelectAll|Select All Bone||",
                                             "BoneComUnSelectAll|UnSelect All Bone||",
                                             "BoneComInsert|Insert Bone||",
                                             "BoneComClone|Clone||",
                                             "BoneComCreateSymBone|Create Symmetry Bone||",
                                             "BoneComHide|Hide Selected Bone||",
                                             "BoneComShowAll|Show All Bone||",
                                             "BoneComDeleteSelBone|Delete Selected Bone||",
                                             "BoneComEditViewMode|Edit ViewMode||",
                                             "-",
                                             "BoneComAlignUpVector|Align UpVector||",
                                             "BoneComAlignPosition|Align Position||",
                                             "BoneComLinearize|Linearize||",
                                             "BoneComSymmetrize|Symmetrize||",
                                             "BoneComFitToParent|Fit To Parent||",
                                             "BoneComFitToFirstChildren|Fit To First Children||",
                                             "BoneComAlignReflectBone|Align a ReflectBone||",
                                             "BoneComConvertAxis|Convert Axis||",
                                             "-",
                                             "BoneComBoneFromEdge|BoneFromEdge||",
                                             "BoneComMakeRigidBody|Make RigidBody||",
                                             "BoneComMakeSideJoint|Make Side Joint||",
                                             "BoneComInsertMMDBone|Inset MMD Bone||"};
        QTest::newRow("Morph") << "menuMorph"
                               << QStringList{"MorphComAssignMorph|Assign MorphNode||",
                                              "MorphComRemoveMorph|Remove MorphMode||",
                                              "MorphComResetMorph|Reset All MorphValue||",
                                              "MorphComRegistSchematic|Regist SchematicView||",
                                              "MorphComSelectVertex|Select Affected Vertex||",
                                              "MorphComEditAttr|Edit Attribute||"};
        QTest::newRow("Normal") << "menuNormal"
                                << QStringList{"NormalComCrease|Crease||", "NormalComUncrease|Uncrease||",
                                               "NormalComSelectCrease|Select Crease||",
                                               "NormalComFixNormal|Fix Normal||",
                                               "NormalComUnfixNormal|Unfix Normal||",
                                               "NormalComUnifyNormal|Unify Normal||",
                                               "NormalComAveragingNormal|Averaging Normal||",
                                               "NormalComInitializeNormal|Initialize Normal||",
                                               "NormallComFlatX|Flatten to X axis||"};
        QTest::newRow("menuUV") << "menuUV"
                        << QStringList{"UVComSelectAllUV|Select All UV|Ctrl+Shift+A|",
                               "UVComUnSelectAllUV|UnSelect All UV|Ctrl+Shift+D|",
                               "-",
                               "UVComLSCMUnwrap|LSCM Unwrap|Ctrl+U|",
                               "UVComLSCMRelax|LSCM Relax|Shift+U|",
                               "UVComGridUV|Grid Relax||",
                               "-",
                               "UVComApplyValue|Apply Value||",
                               "UVComMerge|Merge UV||",
                               "UVComDevide|Devide UV||",
                               "UVComAlignUV|Align||",
                               "UVComEvenlyAlignUV|Evenly Align||",
                               "UVComFlipUV|Flip UVs U||",
                               "UVComFlipUVsV|Flip UVs V||",
                               "UVComPatch|Stitch UV||",
                               "UVComBakeUV|Bake UV||",
                               "-",
                               "UVComPinnedUV|Pinned||",
                               "UVComUnPinnedUV|UnPinned||",
                               "UVComUnPinnedUVAll|UnPinned All||",
                               "UVComTogglePinnedUV|Toggle Pinned||",
                               "-",
                               "UVComGroupSelect|Select Group||",
                               "UVComSelUV2Poly|Select UV2Poly||",
                               "UVComSelPoly2UV|Select Poly2UV||",
                               "UVComSelEdge2UV|Select Edge2UV||",
                               "UVComSelVert2UV|Select Vertex2UV||",
                               "UVComSelUV2Edge|Select UV2Edge||",
                               "-",
                               "UVComClipImage|UV Image to clipboard||",
                               "UVComExportImage|UV Image to File||"};
        QTest::newRow("BoneWeight")
            << "menuBoneWeight"
            << QStringList{"BoneWeightComNormalize|Normalize||",
                           "BoneWeightComFitToChildren|Fit To Children||",
                           "-",
                           "BoneWeightComSetSdefFlag|Set Sdef Flag||",
                           "BoneWeightComRemoveSdefFlag|Remove Sdef Flag||",
                           "BoneWeightComSelectSdefVertex|Select Sdef Vertex||",
                           "-",
                           "BoneWeightComRemoveInvalidWeight|Remove Invalid Weigt||",
                           "BoneWeightComSelectOverThreeVertex|Select Over Three Vertex||",
                           "BoneWeightComSelectOverFiveVertex|Select Over Five Vertex||",
                           "BoneWeightComSelectAffectedBone|Select Affected Bone||",
                           "BoneWeightComSelVertFromBone|Select Vertex From Bone||",
                           "BoneWeightComEraseWeightFromVertex|Erase From Selected Vertex||",
                           "BoneWeightComSelectWhiteVertex|Select White Vertex||",
                           "BoneWeightComTransfer|Tranefer||",
                           "BoneWeightComBlur|Blur||",
                           "BoneWeightComTransferOther|Transfer As Other||",
                           "-",
                           "BoneWeightComEnableAllBoneMod|Enable All BoneMod||",
                           "BoneWeightComDisableAllBoneMod|Disable All BoneMod||"};
        // The menu ends with a separator, which is part of the expected list.
        QTest::newRow("Add-on") << "menuAddon"
                                << QStringList{"actionRun|Run|F7|", "actionAddonList|Add-on List||", "-"};
        // These entries are checkable because their mark tells whether the dock or the status line
        // is in view. The navigation entry is hidden and disabled as well, which gives "hdc".
        QTest::newRow("Widget") << "menuWidget"
                                << QStringList{"actionAttributeWidget|attributeWidget||c",
                                               "actionToolWidget|toolWidget||c",
                                               "actionOutputWidget|outputWidget||c",
                                               "actionCodeEditorWidget|codeEditorWidget||c",
                                               "actionTextureWidget|textureWidget||c",
                                               "actionShaderWidet|shaderWidet||c",
                                               "actionNodeWidget|nodeWidget||c",
                                               "actionSchematicWidget|schematicWidget||c",
                                               "actionHistoryWidget|historyWidget||c",
                                               "actionCoodinateWidget|coodinateWidget||c",
                                               "actionNavigationWidget|navigationWidget||hdc",
                                               "actionBoneWidget|boneWidget||c",
                                               "actionSetupWidget|setupWidget||c",
                                               "-",
                                               "actionStatusbar|statusbar||c",
                                               "-",
                                               "actionZen|Zen|Alt+Return|c"};
        // The upper entries carry a mark, while the "Show Panel" entries do not and are plain
        // commands on the keys 1 to 4.
        QTest::newRow("Panel") << "menuPanel"
                               << QStringList{"actionUndoPanel|Undo Panel||c",
                                              "actionOperationPanel|Operation Panel||c",
                                              "actionToolPanel|Tool Panel||c",
                                              "actionAnimationPanel|animationPanel||c",
                                              "actionCustomPanel1|Custom Panel1||c",
                                              "actionCustomPanel2|Custom Panel2||c",
                                              "actionCustomPanel3|Custom Panel3||c",
                                              "actionCustomPanel4|Custom Panel4||c",
                                              "-",
                                              "actionShowPanel1|Show Panel1|1|",
                                              "actionShowPanel2|Show Panel2|2|",
                                              "actionShowPanel3|Show Panel3|3|",
                                              "actionShowPanel4|Show Panel4|4|"};
        // The three layouts and Auto Ortho hold a state and are checkable; the camera entries are
        // one-time commands and are not.
        QTest::newRow("View") << "menuView"
                              << QStringList{"actionSingleView|Single View||c",
                                             "actionDualView|Dual View||c",
                                             "actionQuadView|Quad View||c",
                                             "-",
                                             "actionCameraRight|Right|F1|",
                                             "actionCameraLeft|Left|Shift+F1|",
                                             "actionCameraTop|Top|F2|",
                                             "actionCameraBottom|Bottom|Shift+F2|",
                                             "actionCameraFront|Front|F3|",
                                             "actionCameraBack|Back|Shift+F3|",
                                             "actionCameraCentering|Centering|F5|",
                                             "actionCameraChange|Change View|F4|",
                                             "actionCameraAutoOrtho|Auto Ortho||c",
                                             "-",
                                             "actionCameraReset|Reset Camera||"};
        // BenchMark has the same F7 as Run in the Add-on menu. That works because it is hidden and
        // disabled; onlyTheVisibleF7Fires() checks the effect.
        QTest::newRow("Help") << "menuHelp"
                              << QStringList{"actionAbout|About||",
                                             "actionAboutQt|About Qt||",
                                             "actionHelpIndex|Online Manual||hd",
                                             "-",
                                             "actionProject|Project Settings|Ctrl+Shift+P|",
                                             "-",
                                             "actionPreferences|Preferences||",
                                             "actionBenchMark|BenchMark|F7|hd",
                                             "actionDebug|Debug|Ctrl+Space|hd"};
    }
    void menuEntries()
    {
        // This local hides the member function menu(), so the lookup below calls findChild()
        // itself.
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        QMenu *found = m_window->findChild<QMenu *>(menu);
        // Stops the test before describe() would dereference a null menu.
        QVERIFY(found);
        QCOMPARE(describe(found), entries);
    }

    // Honest menus: an enabled entry always does something. The walk sees whatever is enabled
    // later, so an entry enabled without its behaviour fails here.
    void everyEnabledMenuEntryIsAnswered()
    {
        // The check itself: an enabled entry nobody listens to is found, one with a handler is not.
        QAction *loose = menu("menuHelp")->addAction(QStringLiteral("loose"));
        // The walker reports object names, so the added entry needs one to be recognisable in the
        // result.
        loose->setObjectName(QStringLiteral("loose"));
        QStringList found;
        collectInertEntries(menu("menuHelp"), found);
        // The exact comparison also requires that the Help menu has no unanswered entry of its
        // own.
        QCOMPARE(found, QStringList("menuHelp/loose"));
        // An empty lambda is enough: the walker counts connections and does not call them. It
        // lifts the entry's listeners by one above the menu's own bookkeeping.
        connect(loose, &QAction::triggered, this, [] {});
        found.clear();
        collectInertEntries(menu("menuHelp"), found);
        QCOMPARE(found, QStringList());
        // Deleting the action also takes it out of the menu, so the walk below sees just what the
        // window built itself.
        delete loose;

        // All menus are gathered into one list before it is judged, so a failure names every
        // unanswered entry at once instead of stopping at the first.
        QStringList inert;
        const QList<QAction *> menus = m_window->menuBar()->actions();
        for (const QAction *entry : menus) {
            QVERIFY(entry->menu());
            collectInertEntries(entry->menu(), inert);
        }
        QVERIFY2(inert.isEmpty(), qPrintable(inert.join(QStringLiteral(", "))));
        // The file commands are there and enabled: the native reader and writer are built.
        QVERIFY(action("actionOpen")->isVisible());
        QVERIFY(action("actionOpen")->isEnabled());
    }

    // The Widget menu's entries show what they name: each enabled one changes what the window
    // shows, a dock it opens has a page, and a second trigger takes it back.
    void everyEnabledWidgetEntryShowsItsPart()
    {
        // The window must be in view: shownWindowParts() relies on isVisible() and would otherwise
        // return the same empty list before and after a trigger.
        showWindow();
        QMenu *widgets = menu("menuWidget");
        QStringList silent;
        QStringList bare;
        const QList<QAction *> entries = widgets->actions();
        for (QAction *entry : entries) {
            // Hidden and disabled entries are passed over, which leaves out the navigation entry.
            if (entry->isSeparator() || !entry->isVisible() || !entry->isEnabled())
                continue;
            // Sent by hand because the menu is not really opened. The window brings the check
            // marks in line with what is shown on this signal, and trigger() then flips the mark,
            // so a stale mark would ask for the state that is already there.
            emit widgets->aboutToShow();
            const QStringList before = shownWindowParts(m_window.get());
            entry->trigger();
            const QStringList after = shownWindowParts(m_window.get());
            // Both directions count as a change. The entry of a dock that is open at the start
            // passes by closing it, the entry of a closed one by opening it.
            if (after == before)
                silent << entry->objectName();
            for (const QString &name : after) {
                // Just the parts that have newly appeared are examined. dock(name) is null for
                // tool bars and the status line, which keeps them out of the page check.
                if (!before.contains(name) && dock(name) && !dockHasPage(dock(name)))
                    bare << entry->objectName();
            }
            emit widgets->aboutToShow();
            entry->trigger();
            // Waits for a while, since the layout may settle through the event loop. The state
            // must be back before the next entry is tried, because that one takes it as its
            // starting point.
            QTRY_COMPARE(shownWindowParts(m_window.get()), before);
        }
        QVERIFY2(silent.isEmpty(), qPrintable(silent.join(QStringLiteral(", "))));
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(QStringLiteral(", "))));
    }

    // A layout saved with docks open brings them back, the code editor and the schematic included.
    void openDocksComeBackAfterARestart()
    {
        showWindow();
        // These three are hidden in a new window, as docks_data() lists them, so finding them open
        // after the restart must come from the saved layout.
        for (const char *name : {"codeEditorWidget", "schematicWidget", "historyWidget"})
            dock(name)->show();
        QVERIFY(m_window->close());
        // The old window has to be gone before the new one is built. With the assignment alone,
        // the new window would be constructed while the old one still exists, and the two would
        // overlap on the single solution instance. The settings object and its folder are kept,
        // which is what makes this a restart.
        m_window.reset();
        m_window = std::make_unique<kzmainwidget>();
        showWindow();
        for (const char *name : {"codeEditorWidget", "schematicWidget", "historyWidget"})
            QVERIFY2(dock(name)->isVisible(), name);
    }

    // Honest tool bars: every enabled button of every tool bar of the window, docks' included,
    // is answered, and the tools not built yet are offered disabled.
    void everyEnabledToolBarButtonIsAnswered()
    {
        showWindow();
        // The check itself: a loose action and a loose button are found, answered ones are not.
        QToolBar *custom = m_window->customPanel(1);
        // One sample for each branch of collectInertBarButtons(): an action added directly, and
        // below it a button placed with addWidget(). The panel is hidden at the start, which does
        // not matter to the walker.
        QAction *loose = custom->addAction(QStringLiteral("loose"));
        loose->setObjectName(QStringLiteral("looseAction"));
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("looseButton"));
        custom->addWidget(button);
        QStringList found;
        collectInertBarButtons(custom, found);
        // Reported in the order they were added, each prefixed with the bar's object name.
        QCOMPARE(found, QStringList({"customPanel1/looseAction", "customPanel1/looseButton"}));
        connect(loose, &QAction::triggered, this, [] {});
        connect(button, &QToolButton::clicked, this, [] {});
        found.clear();
        collectInertBarButtons(custom, found);
        QCOMPARE(found, QStringList());
        // Both samples are taken away before the walk, so the totals below come from the window's
        // own bars.
        delete loose;
        delete button;

        QStringList inert;
        int walked = 0;
        // Searched through the whole tree, unlike in shownWindowParts(), so that bars inside docks
        // are covered.
        const QList<QToolBar *> bars = m_window->findChildren<QToolBar *>();
        for (const QToolBar *bar : bars) {
            collectInertBarButtons(bar, inert);
            walked += bar->actions().size();
        }
        QVERIFY2(inert.isEmpty(), qPrintable(inert.join(QStringLiteral(", "))));
        // Guards against an empty pass: if no bar or no action were found, the list of unanswered
        // buttons would be empty too and the check above would succeed without having looked at
        // anything.
        QVERIFY(walked > 0);
    }

    void aboutQtOpensItsBox()
    {
        showWindow();
        QString title;
        // The reference to title stays valid because trigger() returns only after the box is
        // closed, while this function is still running. If no box opens, title stays empty and the
        // comparison at the end fails.
        onNextModal([&title](QWidget *modal) {
            title = modal->windowTitle();
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            box->accept();
        });
        QVERIFY(action("actionAboutQt")->isEnabled());
        action("actionAboutQt")->trigger();
        QCOMPARE(title, QStringLiteral("About Qt"));
    }

    void viewMenuSwitchesTheLayout()
    {
        // The position in this array is the number the view box uses for the layout: 0 for single,
        // 1 for dual, 2 for quad.
        QAction *layouts[] = {action("actionSingleView"), action("actionDualView"), action("actionQuadView")};
        // Neighbouring values differ, so after the first step each one is a real change, and
        // returning to 2 shows that the quad view can be chosen again after the others.
        for (int chosen : {2, 1, 0, 2}) {
            // A layout that is already chosen is not triggered again; that can occur in the first
            // step, where the starting layout may be the one asked for.
            if (!layouts[chosen]->isChecked())
                layouts[chosen]->trigger();
            QCOMPARE(m_window->viewBox()->viewLayout(), chosen);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(layouts[i]->isChecked(), i == chosen);
        }
        // The menu shows the layout the view box has, however it was set.
        m_window->viewBox()->setViewLayout(1);
        // The layout was set on the view box directly, so the menu learns of it when it is about
        // to open. Calling the signal by name has the same effect as emitting it.
        QMetaObject::invokeMethod(menu("menuView"), "aboutToShow");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(layouts[i]->isChecked(), i == 1);
    }

    void actionsOutsideTheMenus()
    {
        // Neither of these two actions appears in a row of menuEntries_data(), so they are checked
        // here by name. They still have to exist as children of the window.
        QVERIFY(action("actionAnimationWidget")->isCheckable());
        QCOMPARE(action("actionAnimationWidget")->text(), QString("animationWidget"));
        QVERIFY(!action("actionCheckUpdate")->isEnabled());
        QCOMPARE(action("actionCheckUpdate")->text(), QString("Check Update"));
    }

    void onlyTheVisibleF7Fires()
    {
        showWindow();
        // Qt delivers shortcuts to the active window, so being exposed is not enough; without
        // activation the key press would reach no action.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The question here is which F7 the form lets fire.
        QSignalSpy run(action("actionRun"), &QAction::triggered);
        QSignalSpy benchmark(action("actionBenchMark"), &QAction::triggered);
        QTest::keyClick(m_window.get(), Qt::Key_F7);
        // Two enabled actions on the same key in one window make the shortcut ambiguous, and Qt
        // then triggers neither. A count of exactly one for Run therefore shows that BenchMark
        // does not take part.
        QCOMPARE(run.count(), 1);
        QCOMPARE(benchmark.count(), 0);
    }

    void menuGroupsAreRegistered()
    {
        // Flattened to "name:kind" so that one comparison covers names, kinds and order. In the
        // expected list the menus have kind 0, the three panels at the end kind 1, and the dock
        // widgets' groups and the node tool bar kind 2.
        QStringList captions;
        for (const KZActionSource &source : qAsConst(m_settings->actionSources))
            captions << source.name + QLatin1Char(':') + QString::number(source.kind);
        QCOMPARE(captions, QStringList({"Menu File:0", "Export:0", "Import:0", "Menu Edit:0", "Menu Create:0",
                                        "Menu Selection:0", "Menu Nodes:0", "Menu UV:0", "Menu Bone:0",
                                        "Menu BoneWeight:0", "Menu Morph:0", "Menu Normal:0", "Menu Add-on:0",
                                        "Menu Widget:0", "Menu Panel:0", "Menu View:0", "Menu Help:0",
                                        "Node Widget:2", "Node Toolbar:2", "Texture Widget:2", "Shader Widget:2",
                                        "Bone Widget:2", "Tool Panel:1", "Operation Panel:1", "Center Window:1"}));
        QCOMPARE(m_settings->actionSources.first().owner.data(), menu("menuFile"));

        // The names are kept in the order of registration. The checks below join neighbouring
        // groups by index rather than listing everything, so an action registered in between shows
        // up as a gap.
        QStringList names;
        for (const QPointer<QAction> &registered : qAsConst(m_settings->commandActions))
            names << registered->objectName();
        // Quit follows Save as directly although the File menu has three sub-menus between them:
        // their entries are not registered at this place.
        QCOMPARE(names.mid(0, 5), QStringList({"actionNew", "actionOpen", "actionSave", "actionSaveAs", "actionQuit"}));
        // Online Manual stands between About Qt and Project Settings in the menu but is hidden,
        // and it is not registered.
        QCOMPARE(names.mid(names.indexOf(QStringLiteral("actionAbout")), 4),
                 QStringList({"actionAbout", "actionAboutQt", "actionProject", "actionPreferences"}));
        // The node panel's actions come between the menus' and undo and redo.
        QCOMPARE(names.indexOf(QStringLiteral("nodeWidgetDelete")), names.indexOf(QStringLiteral("actionPreferences")) + 1);
        // Then the texture and shader panels' actions.
        QCOMPARE(names.mid(names.indexOf(QStringLiteral("nodeWidgetDeleteTag")), 13),
                 QStringList({"nodeWidgetDeleteTag", "texWidgetOpen", "texWidgetDelete", "texWidgetSort",
                              "texWidgetSmall", "texWidgetMedium", "texWidgetLarge", "shaderWidgetDelete",
                              "shaderWidgetSmall", "shaderWidgetMedium", "shaderWidgetLarge", "boneWidgetDelete",
                              "boneWidgetExpandChild"}));
        // The bone panel's thirteen follow, then undo and redo.
        QCOMPARE(names.indexOf(QStringLiteral("actionUndo")), names.indexOf(QStringLiteral("boneWidgetDeleteTag")) + 1);
        // A missing name cannot slip through this pattern. indexOf() gives -1 for it: missing on
        // the left, -1 is compared with 0 or more; missing on the right, the expected index
        // becomes 0, which belongs to actionNew.
        QCOMPARE(names.indexOf(QStringLiteral("actionRedo")), names.indexOf(QStringLiteral("actionUndo")) + 1);
        QVERIFY(!names.contains(QStringLiteral("nodeWidgetCloneChildren")));
        // The menu commands follow, then the view box's filter and snap actions.
        // The Edit menu's commands first, then the Selection, Nodes, UV, Bone, BoneWeight, Morph and Normal
        // menus'.
        QCOMPARE(names.indexOf(QStringLiteral("ComDoLastCommand")), names.indexOf(QStringLiteral("actionRedo")) + 1);
        // The chain ties the last command of one menu to the first of the next, so the whole order
        // is fixed by the borders between the menus.
        QCOMPARE(names.indexOf(QStringLiteral("SelComAlignVertex")), names.indexOf(QStringLiteral("ComClearBuffer")) + 1);
        QCOMPARE(names.indexOf(QStringLiteral("NodeComCopyCoodinate")), names.indexOf(QStringLiteral("SelComChainedFace")) + 1);
        QCOMPARE(names.indexOf(QStringLiteral("UVComSelectAllUV")), names.indexOf(QStringLiteral("NodeComFitFFD")) + 1);
        QCOMPARE(names.indexOf(QStringLiteral("BoneComSelectAll")), names.indexOf(QStringLiteral("UVComExportImage")) + 1);
        // The Bone menu has 21 commands when its two separators are left out, so the last is 20
        // places after the first. A command added to that menu changes this number.
        QCOMPARE(names.indexOf(QStringLiteral("BoneComInsertMMDBone")), names.indexOf(QStringLiteral("BoneComSelectAll")) + 20);
        QCOMPARE(names.indexOf(QStringLiteral("BoneWeightComNormalize")), names.indexOf(QStringLiteral("BoneComInsertMMDBone")) + 1);
        QCOMPARE(names.indexOf(QStringLiteral("MorphComAssignMorph")),
                 names.indexOf(QStringLiteral("BoneWeightComDisableAllBoneMod")) + 1);
        QCOMPARE(names.indexOf(QStringLiteral("NormalComCrease")), names.indexOf(QStringLiteral("MorphComEditAttr")) + 1);
        QCOMPARE(names.indexOf(QStringLiteral("boxFilterTex")), names.indexOf(QStringLiteral("NormallComFlatX")) + 1);
        QCOMPARE(names.last(), QStringLiteral("boxSnapReset"));
        // Being left out does not depend on visibility alone: the .pmx import and Zen are visible
        // and enabled in their menus and are still not registered.
        for (const char *unregistered : {"actionCreatePBRShaderNode", "actionHelpIndex", "actionDebug",
                                         "actionBenchMark", "actionImportPMX", "actionZen"})
            QVERIFY2(!names.contains(QLatin1String(unregistered)), unregistered);
        // Registered or not, hidden or visible, an action belongs to the menu it was made for, so
        // it lives as long as that menu.
        QCOMPARE(action("actionCreatePBRShaderNode")->parent(), menu("menuCreate"));
        QCOMPARE(action("actionDebug")->parent(), menu("menuHelp"));
        QCOMPARE(action("actionNew")->parent(), menu("menuFile"));
    }

    void docks_data()
    {
        // Floating and shown are separate columns because they are independent: the coordinate
        // dock is docked but hidden, and the floating docks listed here are hidden until they are
        // asked for. A floating dock still has an area, the one it belongs to when docked.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("area");
        QTest::addColumn<bool>("floating");
        QTest::addColumn<bool>("shown");
        QTest::newRow("output") << "outputWidget" << int(Qt::RightDockWidgetArea) << true << false;
        QTest::newRow("code editor") << "codeEditorWidget" << int(Qt::RightDockWidgetArea) << true << false;
        QTest::newRow("schematic") << "schematicWidget" << int(Qt::RightDockWidgetArea) << true << false;
        QTest::newRow("node") << "nodeWidget" << int(Qt::LeftDockWidgetArea) << false << true;
        QTest::newRow("history") << "historyWidget" << int(Qt::RightDockWidgetArea) << true << false;
        QTest::newRow("bone") << "boneWidget" << int(Qt::LeftDockWidgetArea) << true << false;
        QTest::newRow("tool options") << "toolWidget" << int(Qt::RightDockWidgetArea) << false << true;
        QTest::newRow("texture") << "textureWidget" << int(Qt::LeftDockWidgetArea) << false << true;
        QTest::newRow("shader") << "shaderWidget" << int(Qt::LeftDockWidgetArea) << false << true;
        QTest::newRow("coordinate") << "coodinateWidget" << int(Qt::LeftDockWidgetArea) << false << false;
        QTest::newRow("attribute") << "attributeWidget" << int(Qt::RightDockWidgetArea) << false << true;
        QTest::newRow("animation") << "animationWidget" << int(Qt::LeftDockWidgetArea) << true << false;
        QTest::newRow("setup") << "setupWidget" << int(Qt::RightDockWidgetArea) << true << false;
    }
    void docks()
    {
        QFETCH(QString, name);
        QFETCH(int, area);
        QFETCH(bool, floating);
        QFETCH(bool, shown);
        // The states are read after showing, so they are those the user meets at the first start
        // with an empty settings folder.
        showWindow();
        KZDockWidget *found = dock(name);
        QVERIFY(found);
        QCOMPARE(found->windowTitle(), name);
        QVERIFY(qobject_cast<KZDockWidgetTitleBar *>(found->titleBarWidget()));
        QCOMPARE(int(m_window->dockWidgetArea(found)), area);
        QCOMPARE(found->isFloating(), floating);
        // isHidden() tells whether the dock itself was hidden, so the texture and shader docks
        // both count as shown although they share one place as tabs.
        QCOMPARE(!found->isHidden(), shown);
    }

    void dockListAndLayout()
    {
        QStringList names;
        for (const KZDockWidget *entry : m_window->dockWidgets())
            names << entry->objectName();
        // The order is that of dockWidgets() and matches the rows of docks_data(); a new dock has
        // to be entered in both.
        QCOMPARE(names, QStringList({"outputWidget", "codeEditorWidget", "schematicWidget", "nodeWidget",
                                     "historyWidget", "boneWidget", "toolWidget", "textureWidget", "shaderWidget",
                                     "coodinateWidget", "attributeWidget", "animationWidget", "setupWidget"}));
        QVERIFY(m_window->tabifiedDockWidgets(dock("textureWidget")).contains(dock("shaderWidget")));
        // No allowed area means the user cannot dock it by dragging, and the locked title bar goes
        // with that. The dock still reports the right-hand area in docks_data().
        QCOMPARE(dock("setupWidget")->allowedAreas(), Qt::NoDockWidgetArea);
        QVERIFY(qobject_cast<KZDockWidgetTitleBar *>(dock("setupWidget")->titleBarWidget())->isLocked());
        // The product is cut to a whole number of pixels, not rounded: a scale of 1.25 gives 225,
        // and a fraction would be dropped.
        QCOMPARE(dock("nodeWidget")->minimumWidth(), int(180 * m_settings->uiScale));
        QCOMPARE(m_window->historyWidget(), dock("historyWidget"));
    }

    void toolBarsStatusLineAndOverlays()
    {
        showWindow();
        QCOMPARE(m_window->toolBar()->objectName(), QString("maintoolBar"));
        QCOMPARE(m_window->toolBar()->windowTitle(), QString("maintoolBar"));
        QCOMPARE(m_window->toolBarArea(m_window->undoToolBar()), Qt::TopToolBarArea);
        QCOMPARE(m_window->toolBarArea(m_window->animationPanel()), Qt::BottomToolBarArea);
        QVERIFY(m_window->animationPanel()->isHidden());
        QCOMPARE(m_window->envToolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // The pointers are compared, so the bar must hold the very same action objects as the
        // menu. Text and enabled state then change in both places together.
        QCOMPARE(m_window->undoToolBar()->actions(),
                 QList<QAction *>({m_window->undoAction(), m_window->redoAction(), m_window->doLastCommandAction()}));
        QCOMPARE(m_window->doLastCommandAction()->objectName(), QStringLiteral("ComDoLastCommand"));
        QVERIFY(!m_window->doLastCommandAction()->icon().isNull());
        for (int i = 1; i <= 4; ++i) {
            QToolBar *panel = m_window->customPanel(i);
            QCOMPARE(panel->objectName(), QStringLiteral("customPanel%1").arg(i));
            // The title is numbered one higher than the panel: customPanel1 carries the title
            // "toolBar_2" and customPanel4 "toolBar_5".
            QCOMPARE(panel->windowTitle(), QStringLiteral("toolBar_%1").arg(i + 1));
            QCOMPARE(panel->toolButtonStyle(), Qt::ToolButtonTextOnly);
            QVERIFY(panel->isHidden());
        }

        const QList<KZMessageLabel *> labels = m_window->statusBar()->findChildren<KZMessageLabel *>();
        // The count is checked as well, since the loop below would pass without a single label.
        QCOMPARE(labels.size(), 3);
        for (const KZMessageLabel *label : labels)
            QVERIFY(label->text().isEmpty());
        QCOMPARE(m_window->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(m_window->undoView()->focusPolicy(), Qt::ClickFocus);

        QCOMPARE(m_window->snackbar()->parentWidget(), m_window->centralWidget());
        QVERIFY(m_window->drawer()->isHidden());
        QVERIFY(m_window->drawer()->overlayMode());
        QVERIFY(m_window->drawer()->closesOnOutsideClick());
        QStringList drawerLabels;
        // The labels come in the order of the drawer's object tree, so the comparison covers the
        // order of its sections as well as their captions.
        for (const QLabel *label : m_window->drawer()->findChildren<QLabel *>())
            drawerLabels << label->text();
        QCOMPARE(drawerLabels, QStringList({"Attribute", "Nodes", "Shader & Texture", "Setup", "Bones", "History"}));
        QVERIFY(m_window->filter()->isHidden());
        QVERIFY(m_window->filter()->overlayMode());
    }

    void widgetMenuShowsAndHidesDocks()
    {
        showWindow();
        QMenu *widgets = menu("menuWidget");
        // The marks are brought up to date when the menu is about to open, so the signal has to
        // precede any look at isChecked().
        emit widgets->aboutToShow();
        QVERIFY(action("actionNodeWidget")->isChecked());
        QVERIFY(!action("actionHistoryWidget")->isChecked());
        QVERIFY(action("actionStatusbar")->isChecked());

        // The entry was just found unchecked, so triggering it asks for the dock to be shown. The
        // two triggers further down start from a checked entry and hide their part.
        action("actionHistoryWidget")->trigger();
        QVERIFY(dock("historyWidget")->isVisible());
        action("actionNodeWidget")->trigger();
        QVERIFY(!dock("nodeWidget")->isVisible());
        action("actionStatusbar")->trigger();
        QVERIFY(!m_window->statusBar()->isVisible());

        // Closed by its own button: the next look at the menu unchecks it.
        auto *bar = qobject_cast<KZDockWidgetTitleBar *>(dock("historyWidget")->titleBarWidget());
        // Closes the dock without going through the menu, which is why the mark is wrong until the
        // next aboutToShow().
        bar->onCloseClicked();
        emit widgets->aboutToShow();
        QVERIFY(!action("actionHistoryWidget")->isChecked());
        QVERIFY(!action("actionNodeWidget")->isChecked());
        QVERIFY(!action("actionStatusbar")->isChecked());

        // Texture and shader share one place as tabs; each can go and come back.
        for (const char *name : {"actionTextureWidget", "actionShaderWidet"}) {
            // Gives the entry a known mark, so that the trigger below switches it off and hides
            // the dock. With the mark missing, the same trigger would ask for the dock to be
            // shown.
            action(name)->setChecked(true);
            action(name)->trigger();
        }
        QVERIFY(dock("textureWidget")->isHidden());
        QVERIFY(dock("shaderWidget")->isHidden());
        action("actionTextureWidget")->trigger();
        // Waits instead of checking at once, because the tab area may need the event loop before
        // the dock is back in view.
        QTRY_VERIFY(dock("textureWidget")->isVisible());

        // This action stands in no menu, but it must switch its dock like the entries that do.
        action("actionAnimationWidget")->trigger();
        QVERIFY(dock("animationWidget")->isVisible());
        action("actionNavigationWidget")->trigger();   // toggles nothing
    }

    void panelMenuShowsAndHidesToolBars()
    {
        showWindow();
        QMenu *panels = menu("menuPanel");
        emit panels->aboutToShow();
        // The marks have to follow the bars as they are: the undo, tool and operation bars start
        // in view, while the animation bar and the custom panels start hidden.
        QVERIFY(action("actionUndoPanel")->isChecked());
        QVERIFY(action("actionToolPanel")->isChecked());
        QVERIFY(action("actionOperationPanel")->isChecked());
        QVERIFY(!action("actionAnimationPanel")->isChecked());
        QVERIFY(!action("actionCustomPanel2")->isChecked());

        // The animation bar, hidden at start, is shown from its entry as the other bars are.
        action("actionAnimationPanel")->trigger();
        QVERIFY(m_window->animationPanel()->isVisible());
        // Asked again after the change, so the mark is seen to come from the bar's visibility.
        emit panels->aboutToShow();
        QVERIFY(action("actionAnimationPanel")->isChecked());
        action("actionAnimationPanel")->trigger();
        QVERIFY(!m_window->animationPanel()->isVisible());

        action("actionCustomPanel2")->trigger();
        QVERIFY(m_window->customPanel(2)->isVisible());
        action("actionUndoPanel")->trigger();
        QVERIFY(!m_window->undoToolBar()->isVisible());
        // One refresh covers both changes, one bar shown and one hidden, so a refresh that moves
        // the marks in one direction alone would fail.
        emit panels->aboutToShow();
        QVERIFY(action("actionCustomPanel2")->isChecked());
        QVERIFY(!action("actionUndoPanel")->isChecked());
    }

    void viewMenuMarksAutoOrtho()
    {
        // Both values are tried in turn, so a mark that merely keeps its starting value fails one
        // half. The setting is changed directly, and the menu has to read it anew on opening.
        m_settings->autoOrtho = false;
        emit menu("menuView")->aboutToShow();
        QVERIFY(!action("actionCameraAutoOrtho")->isChecked());
        m_settings->autoOrtho = true;
        emit menu("menuView")->aboutToShow();
        QVERIFY(action("actionCameraAutoOrtho")->isChecked());
    }

    void customPanelCaptions()
    {
        // The second argument counts panels from 1. The name replaces the caption of the first
        // entry but is added in brackets to the second, whose own text names the panel's key.
        m_window->onPanelNameChanged(QStringLiteral("Modelling"), 1);
        QCOMPARE(action("actionCustomPanel1")->text(), QString("Modelling"));
        QCOMPARE(action("actionShowPanel1")->text(), QString("Show Panel1 (Modelling)"));
        // An empty name brings both default captions back, without leaving empty brackets behind.
        m_window->onPanelNameChanged(QString(), 1);
        QCOMPARE(action("actionCustomPanel1")->text(), QString("Custom Panel1"));
        QCOMPARE(action("actionShowPanel1")->text(), QString("Show Panel1"));
        // There are four panels, so 5 is out of range and must be ignored. The last panel is
        // examined because it is where a clamped number would end up.
        m_window->onPanelNameChanged(QStringLiteral("Ignored"), 5);
        QCOMPARE(action("actionCustomPanel4")->text(), QString("Custom Panel4"));

        // Names stored in the settings are shown from the start.
        m_window.reset();
        // The stored names count from 0 while panels and actions count from 1, so index 2 is panel
        // 3. The name has to be in place before the window is built, since the captions are set up
        // from it at the start.
        m_settings->customPanelNames[2] = QStringLiteral("UV");
        m_window = std::make_unique<kzmainwidget>();
        QCOMPARE(action("actionCustomPanel3")->text(), QString("UV"));
        QCOMPARE(action("actionShowPanel3")->text(), QString("Show Panel3 (UV)"));
    }

    void undoAndRedoFromTheEditMenu()
    {
        KZSolution *solution = KZSolution::instance();
        // The history begins with one line for the state before the first command, so it has one
        // line more than there are commands.
        QCOMPARE(m_window->historyWidget()->historyTexts(), QStringList("<empty>"));
        QVERIFY(!m_window->undoAction()->isEnabled());
        // The command is handed over to the undo stack, which owns it from here on; it must not be
        // deleted by the test.
        solution->pushCommand(new CountingCommand(QStringLiteral("Move Vertex")));
        solution->pushCommand(new CountingCommand(QStringLiteral("Add Node")));
        QCOMPARE(m_window->historyWidget()->historyTexts(), QStringList({"<empty>", "Move Vertex", "Add Node"}));
        // The caption names the command that the next undo would take back, so it follows the
        // newest one on the stack.
        QCOMPARE(m_window->undoAction()->text(), QString("Undo Add Node"));
        QCOMPARE(m_window->undoAction()->parent(), menu("menuEdit"));

        m_window->undoAction()->trigger();
        // Two commands put the index at 2 and the undo takes it to 1. The change count drops with
        // it, since CountingCommand::undo() takes its own change back.
        QCOMPARE(m_window->undoStack()->index(), 1);
        QCOMPARE(solution->changeCount(), 1);
        QCOMPARE(m_window->redoAction()->text(), QString("Redo Add Node"));
        m_window->redoAction()->trigger();
        QCOMPARE(m_window->undoStack()->index(), 2);
        QCOMPARE(solution->changeCount(), 2);
        // The star marks the two changes still counted, and "untitled" stands for the file name
        // that has not been set.
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [untitled*]"));
    }

    void hub_data()
    {
        // The type tells where the change came from and the code what kind of node it is. The last
        // column names the one current item that must take the node, or is empty when none may.
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("withNode");
        QTest::addColumn<QString>("current");   // which of the document's current items takes it
        QTest::newRow("scene node") << 0 << quint32(N_MESH) << true << "node";
        QTest::newRow("texture panel") << 2 << quint32(N_FILETEXTURE) << true << "texture";
        QTest::newRow("shader panel") << 3 << quint32(N_BASICSHADER) << true << "shader";
        // For type 4 the node's own kind decides: both shader kinds become the current shader,
        // both texture kinds the current texture, and a tag the current node.
        QTest::newRow("basic shader") << 4 << quint32(N_BASICSHADER) << true << "shader";
        QTest::newRow("PBR shader") << 4 << quint32(N_PBRSHADER) << true << "shader";
        QTest::newRow("file texture") << 4 << quint32(N_FILETEXTURE) << true << "texture";
        QTest::newRow("embedded texture") << 4 << quint32(N_EMBEDDEDTEXTURE) << true << "texture";
        QTest::newRow("connection node") << 4 << quint32(N_CONNECTIONNODE) << true << "";
        // The same bone is taken as current bone with type 5 but not with type 4, so the type
        // matters as well as the kind.
        QTest::newRow("bone as tag-kind change") << 4 << quint32(N_BONE) << true << "";
        QTest::newRow("tag") << 4 << quint32(N_TAGSEL) << true << "node";
        QTest::newRow("bone") << 5 << quint32(N_BONE) << true << "bone";
        // A type the window does not know changes none of the four current items; the tool must
        // still be told, as hub() checks for all rows.
        QTest::newRow("unknown type") << 9 << quint32(N_MESH) << true << "";
    }
    void hub()
    {
        QFETCH(int, type);
        QFETCH(quint32, code);
        QFETCH(bool, withNode);
        QFETCH(QString, current);
        KZSolution *solution = KZSolution::instance();
        RecordingTool tool;
        solution->setCurrentTool(&tool);
        KZNode node;
        node.setNodeType(code);
        QSignalSpy blocked(m_window.get(), &QWidget::windowTitleChanged);
        m_window->onNodeChanged(withNode ? &node : nullptr, type);
        // Comparing two truth values checks both sides: the item that should hold the node does,
        // and the others do not. With an empty name all four must differ from the node.
        QCOMPARE(solution->currentNode() == &node, current == QLatin1String("node"));
        QCOMPARE(solution->currentShader() == &node, current == QLatin1String("shader"));
        QCOMPARE(solution->currentTexture() == &node, current == QLatin1String("texture"));
        QCOMPARE(solution->currentBone() == &node, current == QLatin1String("bone"));
        // The tool must have been told exactly once, so a second notification fails here just like
        // a missing one.
        QCOMPARE(tool.nodes, QList<KZNode *>({&node}));
        // The tool and the node live on this function's stack while the solution lives until
        // cleanup(), so its pointers to them are cleared before they go out of scope.
        solution->setCurrentTool(nullptr);
        solution->setCurrentNode(nullptr);
        solution->setCurrentShader(nullptr);
        solution->setCurrentTexture(nullptr);
        solution->setCurrentBone(nullptr);
    }

    void hubClearsWithANullNode()
    {
        KZSolution *solution = KZSolution::instance();
        KZNode node;
        node.setNodeType(N_MESH);
        // Set first so that there is something to clear; with no current node the check would pass
        // even if the call did nothing.
        solution->setCurrentNode(&node);
        m_window->onNodeChanged(nullptr, 4);
        QVERIFY(!solution->currentNode());
        solution->setCurrentBone(&node);
        m_window->onNodeChanged(nullptr, 5);   // the current bone is set even to null
        QVERIFY(!solution->currentBone());
    }

    // The status line is for the user: a resize writes nothing there.
    void resizeLeavesTheStatusLineAlone()
    {
        showWindow();
        m_window->showStatusMessage(QStringLiteral("kept"), 0);
        m_window->resize(900, 500);
        // The window system may apply the new size later, so the test waits for it. The resize
        // handling under test has not run before that.
        QTRY_COMPARE(m_window->size(), QSize(900, 500));
        // Lets work that the resize has queued run before the message is read; a late write to the
        // status line would otherwise be missed.
        QCoreApplication::processEvents();
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("kept"));
    }

    void closeWithoutChangesAsksNothing()
    {
        showWindow();
        // A floating dock is a window of its own, so it would stay on the screen if closing the
        // main window did not hide it as well.
        dock("historyWidget")->show();
        // No handler for a modal is registered, since an unmodified document must close without a
        // question.
        QVERIFY(m_window->close());
        QVERIFY(!m_window->isVisible());
        for (const KZDockWidget *entry : m_window->dockWidgets())
            QVERIFY2(entry->isHidden(), qPrintable(entry->objectName()));
        // Closing writes the settings into the folder that init() chose.
        QVERIFY(QFile::exists(m_dir->filePath("kazuv.ini")));
    }

    void savePrompt_data()
    {
        // The columns before "closed" describe the situation, the last two the result: whether
        // close() succeeds and how often the writer is called.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("writerSucceeds");
        QTest::addColumn<QString>("saveAsName");   // empty: the Save As dialog is cancelled
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("writes");
        QTest::newRow("cancel keeps the window") << "a.kzm" << int(QMessageBox::Cancel) << true << "" << false << 0;
        QTest::newRow("discard closes unsaved") << "a.kzm" << int(QMessageBox::Discard) << true << "" << true << 0;
        QTest::newRow("save closes") << "a.kzm" << int(QMessageBox::Save) << true << "" << true << 1;
        // The writer is called once and reports failure. The window has to stay open then, because
        // closing would lose the changes the user asked to keep.
        QTest::newRow("failed save keeps the window") << "a.kzm" << int(QMessageBox::Save) << false << "" << false << 1;
        // Without a file name, Save first asks for one. When that is cancelled the writer is not
        // reached, so there are no writes and the window stays.
        QTest::newRow("untitled: cancelled save as keeps the window")
            << "" << int(QMessageBox::Save) << true << "" << false << 0;
        QTest::newRow("untitled: save as closes") << "" << int(QMessageBox::Save) << true << "b.kzm" << true << 1;
    }
    void savePrompt()
    {
        QFETCH(QString, fileName);
        QFETCH(int, answer);
        QFETCH(bool, writerSucceeds);
        QFETCH(QString, saveAsName);
        QFETCH(bool, closed);
        QFETCH(int, writes);
        showWindow();
        KZSolution *solution = KZSolution::instance();
        QStringList written;
        // The writer given here notes the path and returns the result the row asks for, so no
        // document is written to disk. It holds a reference to a local list and must not be called
        // after this function has ended.
        solution->setFileAccess({}, [&written, writerSucceeds](const QString &path, float) {
            written << path;
            return writerSucceeds;
        });
        if (!fileName.isEmpty())
            solution->setFileName(m_dir->filePath(fileName));
        // One counted change makes the document modified; without it close() would not ask at all.
        solution->pushCommand(new CountingCommand(QStringLiteral("Move Vertex")));
        QVERIFY(solution->isModified());

        // Registered before close(), which does not return while the prompt is open.
        answerSavePrompt(QMessageBox::StandardButton(answer));
        // A row with a file name saves straight to it, so just the untitled rows have a second
        // modal to answer.
        if (fileName.isEmpty()) {
            // After the prompt: the Save As dialog.
            QTimer::singleShot(0, [this, saveAsName] {
                // The zero timer waits for an event loop to run, which happens inside close()
                // below. The dialog's handler is thus set up later than the prompt's and does not
                // compete with it for the first modal. The name is captured by value, as the inner
                // handler runs after the timer's own lambda has returned.
                onNextModal([this, saveAsName](QWidget *modal) {
                    auto *dialog = qobject_cast<QFileDialog *>(modal);
                    if (!dialog)
                        return;
                    if (saveAsName.isEmpty()) {
                        dialog->reject();
                    } else {
                        dialog->selectFile(m_dir->filePath(saveAsName));
                        // QFileDialog makes accept() protected, so it is called by its name
                        // through the meta-object system, which does not check C++ access.
                        QMetaObject::invokeMethod(dialog, "accept");
                    }
                });
            });
        }
        // By the time close() returns, the prompt and a possible file dialog are both finished, so
        // the results can be compared without waiting.
        QCOMPARE(m_window->close(), closed);
        QCOMPARE(m_window->isVisible(), !closed);
        QCOMPARE(written.size(), writes);
        // When the window stays open, the change must still count as unsaved, also after a save
        // that failed.
        if (!closed)
            QVERIFY(solution->isModified());
        // The writer must get the path chosen in the dialog; for this row that is "b.kzm" in the
        // temporary folder.
        if (!saveAsName.isEmpty())
            QCOMPARE(written, QStringList(m_dir->filePath(saveAsName)));
    }

    void windowDestructionKeepsTheSettings()
    {
        m_window.reset();
        // The solution ends with its window, whereas the settings stay, as the next check shows.
        QVERIFY(!KZSolution::instance());
        QCOMPARE(KZSettings::instance(), m_settings.get());
        // The unique_ptr gives up the object because destroySingletons() disposes of it. If it
        // kept the pointer, cleanup() would delete the same object a second time.
        auto *settings = m_settings.release();
        QCOMPARE(KZSettings::instance(), settings);
        kzmainwidget::destroySingletons();
        QVERIFY(!KZSettings::instance());
        kzmainwidget::destroySingletons();   // nothing left: nothing happens
    }
};

// The Q_OBJECT class is defined in a .cpp and not in a header, so the code moc generates for it is
// included below, after the complete class it refers to.
KZ_TEST(tst_KZMainWidgetFrame)
#include "tst_kzmainwidgetframe.moc"
