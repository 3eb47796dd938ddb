/*
 * Checks the shortcuts page of the preferences dialog against a small hand-made registry of
 * actions and buttons. init() builds the registry, creates the dialog through the preferences
 * factory and loads it, so each test starts from the same rows and keys. The tests then select a
 * row, type into the key editor and compare three places that have to agree: the status label, the
 * text in the tree and the shortcut of the real action or button. OK and Cancel are pressed
 * through the dialog's button box, and cleanup() takes everything down in a fixed order.
 */
#include "kzscratchfolder.h"
#include "kztest.h"

#include "app/kzapplication.h"
#include "scene/kzsettings.h"
#include "ui/kzpreferenceswidget.h"
#include "widgets/kzkeysequenceedit.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// The factory hands the dialog out as its base type. The static_cast in init() relies on this
// function making exactly a kzpreferenceswidget.
KZPreferencesEditor *makeShortcutsDialog(QWidget *parent)
{
    return new kzpreferenceswidget(parent);
}

// Parses the portable notation, so that "Ctrl+N" means the same on each platform and in each
// language.
QKeySequence keys(const char *text)
{
    return QKeySequence(QString::fromLatin1(text), QKeySequence::PortableText);
}

} // namespace

// The Shortcuts page: every registered action and button under its group, a key editor that
// refuses reserved and duplicate keys and applies a free one at once, and Cancel putting back
// the keys of the last load.
//
// The registry: the menu "Menu File" with New (Ctrl+N) and Save (Ctrl+S); the tool bar
// "Tool Panel" with the tools Move (W) and Scale (E, also the key of the action Edit); Scale's
// option button Uniform (U) on the tool panel; an action Edit whose parent is no group.
class tst_KZPreferencesShortcuts : public QObject
{
    Q_OBJECT

    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<QWidget> m_window;
    // The raw pointers from here on own nothing. The menu, the buttons and the actions hang below
    // m_window in the parent tree and go when it is reset.
    QMenu *m_menu = nullptr;
    QWidget *m_toolBar = nullptr;
    QAction *m_new = nullptr;
    QAction *m_save = nullptr;
    QAction *m_edit = nullptr;
    QToolButton *m_move = nullptr;
    QToolButton *m_scale = nullptr;
    QToolButton *m_uniform = nullptr;
    QToolButton *m_orphanOption = nullptr;
    kzpreferenceswidget *m_dialog = nullptr;

    // The children are looked up by object name at each call, so no pointer is kept across a
    // reload of the page.
    QTreeWidget *tree() const { return m_dialog->findChild<QTreeWidget *>("action_tree"); }
    KZKeySequenceEdit *editor() const { return m_dialog->findChild<KZKeySequenceEdit *>("action_edit"); }
    QString status() const { return m_dialog->findChild<QLabel *>("action_label")->text(); }
    QPushButton *clearButton() const { return m_dialog->findChild<QPushButton *>("action_clear"); }

    // The row whose first column reads text.
    QTreeWidgetItem *row(const QString &text) const
    {
        // The search goes through all levels, since option buttons sit below their tool's row. It
        // yields null when no row has the text and the first hit when several do.
        const QList<QTreeWidgetItem *> rows = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return rows.value(0);
    }
    // Selects the row and types the key combination into the editor.
    void type(const QString &rowText, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTreeWidgetItem *item = row(rowText);
        // A failed check here returns from this helper only. The calling test is marked as failed
        // but runs on.
        QVERIFY2(item, qPrintable(rowText));
        // Selecting comes first, because the editor works on the current row. The key click is
        // handled before type() returns, so status() can be read right after it.
        tree()->setCurrentItem(item);
        QTest::keyClick(editor(), key, modifiers);
    }
    void pressButton(QDialogButtonBox::StandardButton which)
    {
        m_dialog->findChild<QDialogButtonBox *>()->button(which)->click();
    }

private slots:
    void init()
    {
        // The scratch folder is made before the settings and released after them in cleanup(), so
        // it exists for as long as they do.
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_settings = std::make_unique<KZSettings>();
        m_window = std::make_unique<QWidget>();

        m_menu = new QMenu(m_window.get());
        m_menu->setObjectName("menuFile");
        m_toolBar = new QWidget(m_window.get());
        m_toolBar->setObjectName("maintoolBar");
        // These two entries become the top-level rows, in this order. Tool Panel is the last one
        // and therefore also takes the actions whose parent is no group.
        m_settings->actionSources.append({m_menu, 0, "Menu File"});
        m_settings->actionSources.append({m_toolBar, 1, "Tool Panel"});
        // Creates an action with its default key and registers it. The parent matters beyond
        // ownership: it decides which group the row goes under.
        const auto action = [this](QObject *parent, const char *name, const char *text, const char *key) {
            auto *a = new QAction(QString::fromLatin1(text), parent);
            a->setObjectName(name);
            a->setShortcut(keys(key));
            m_settings->commandActions.append(a);
            return a;
        };
        m_new = action(m_menu, "actionNew", "New", "Ctrl+N");
        m_save = action(m_menu, "actionSave", "Save", "Ctrl+S");
        // The window is not among the action sources, so Edit lands in the last group. Its key E
        // is the same as Scale's on purpose, for the duplicate test with two holders.
        m_edit = action(m_window.get(), "actionEdit", "Edit", "E");
        // Unlike the action helper this one does not register the button, because tools and option
        // buttons go into different lists.
        const auto button = [this](QWidget *parent, const char *name, const char *text, const char *key) {
            auto *b = new QToolButton(parent);
            b->setObjectName(name);
            b->setText(QString::fromLatin1(text));
            b->setShortcut(keys(key));
            return b;
        };
        m_move = button(m_toolBar, "toolMove", "Move", "W");
        m_scale = button(m_toolBar, "toolScale", "Scale", "E");
        m_settings->shortcutButtons.append(m_move);
        m_settings->shortcutButtons.append(m_scale);
        m_uniform = button(m_window.get(), "uniformButton", "Uniform", "U");
        // Pairs the option button with its tool, so that Uniform gets a row below Scale.
        m_settings->panelShortcutItems.append(KZShortcutItem(m_uniform, m_scale));
        m_orphanOption = button(m_window.get(), "orphanButton", "Orphan", "O");
        // No tool button is called toolGone, so Orphan finds no row to sit under. Its key O still
        // counts as taken.
        auto *noTool = new QObject(m_window.get());
        noTool->setObjectName("toolGone");
        m_settings->panelShortcutItems.append(KZShortcutItem(m_orphanOption, noTool));

        // The factory has to be set before createPreferences(), which gets its dialog from it.
        KZSettings::setPreferencesFactory(&makeShortcutsDialog);
        m_settings->createPreferences(m_window.get());
        m_dialog = static_cast<kzpreferenceswidget *>(m_settings->preferences());
        // Loads after the registry is complete, so the rows and the keys that Cancel goes back to
        // are those set up above.
        m_dialog->loadSettings();
    }
    void cleanup()
    {
        // The window goes first, taking the actions and buttons with it while the settings that
        // list them still exist. The factory is cleared as well, since it is static and would
        // otherwise carry over into the next test.
        m_window.reset();
        m_settings.reset();
        KZSettings::setPreferencesFactory(nullptr);
        m_dir.reset();
    }

    // Actions under the group of their parent, or the last group; buttons under the group whose
    // object has their parent's name; tool-panel buttons under their tool's row.
    void rowsAreGroupedByTheSettingsGroups()
    {
        // Orphan and Edit's parent add no group of their own: there are as many top-level rows as
        // action sources.
        QCOMPARE(tree()->topLevelItemCount(), 2);
        QCOMPARE(tree()->headerItem()->text(0), QString(" Name"));
        QCOMPARE(tree()->headerItem()->text(1), QString(" Key"));
        QTreeWidgetItem *menu = tree()->topLevelItem(0);
        QTreeWidgetItem *tools = tree()->topLevelItem(1);
        QCOMPARE(menu->text(0), QString("Menu File"));
        QCOMPARE(tools->text(0), QString("Tool Panel"));
        QStringList underMenu, underTools;
        for (int i = 0; i < menu->childCount(); ++i)
            underMenu << menu->child(i)->text(0);
        for (int i = 0; i < tools->childCount(); ++i)
            underTools << tools->child(i)->text(0);
        QCOMPARE(underMenu, QStringList({"New", "Save"}));
        // Edit comes before Move and Scale, although its group is only a fallback, because actions
        // are placed before buttons.
        QCOMPARE(underTools, QStringList({"Edit", "Move", "Scale"}));
        QCOMPARE(row("Save")->text(1), QString("Ctrl+S"));
        // The third column holds the object name of the entry.
        QCOMPARE(row("Save")->text(2), QString("actionSave"));
        QTreeWidgetItem *uniform = row("Uniform");
        QVERIFY(uniform);
        // Uniform is a child of the Scale row, which is why it does not show up among the children
        // of the Tool Panel group.
        QCOMPARE(uniform->parent(), row("Scale"));
        QCOMPARE(uniform->text(1), QString("U"));
        QVERIFY(!row("Orphan"));

        // A group row takes no key.
        tree()->setCurrentItem(menu);
        QVERIFY(!editor()->isEnabled());
        tree()->setCurrentItem(row("New"));
        QVERIFY(editor()->isEnabled());
        QCOMPARE(editor()->keySequence(), keys("Ctrl+N"));
    }

    // Arrow keys are reserved when pressed alone or with Ctrl, Shift or both, and so are Return
    // and Enter. Adding Alt frees an arrow key, as the last two rows show.
    void reservedKeysAreRefused_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << int(Qt::ControlModifier) << "Invalid Keys";
        QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << "Invalid Keys";
        QTest::newRow("Shift+Left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << "Invalid Keys";
        QTest::newRow("Ctrl+Shift+Down") << int(Qt::Key_Down) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                         << "Invalid Keys";
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << "Invalid Keys";
        // Enter on the number pad arrives with the keypad modifier, so it is a different case from
        // Return and has to be refused as well.
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "Invalid Keys";
        QTest::newRow("Ctrl+Alt+Up") << int(Qt::Key_Up) << int(Qt::ControlModifier | Qt::AltModifier) << "OK";
        QTest::newRow("Alt+Right") << int(Qt::Key_Right) << int(Qt::AltModifier) << "OK";
    }
    void reservedKeysAreRefused()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        type("New", Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(status(), expected);
        if (expected == "OK") {
            // The exact sequence is not spelled out. It is enough that the old key is gone and
            // that the row shows the action's new one.
            QVERIFY(m_new->shortcut() != keys("Ctrl+N"));
            QCOMPARE(row("New")->text(1), m_new->shortcut().toString(QKeySequence::PortableText));
        } else {
            QCOMPARE(m_new->shortcut(), keys("Ctrl+N"));
            // A refused reserved key empties the editor, while the action and its row keep Ctrl+N.
            QVERIFY(editor()->keySequence().isEmpty());
            QCOMPARE(row("New")->text(1), QString("Ctrl+N"));
        }
    }

    // A key in use is refused with its holder: a later scan (actions after buttons, tool-panel
    // buttons last) names the holder when two have it; an entry's own key is its own duplicate.
    void keysInUseAreRefused_data()
    {
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a tool's key") << "Save" << int(Qt::Key_W) << "duplicate: Tool Panel - Move";
        // E belongs to the button Scale and to the action Edit. Both are under Tool Panel, and the
        // later scan of the actions makes Edit the name reported.
        QTest::newRow("a tool's and an action's key") << "Save" << int(Qt::Key_E) << "duplicate: Tool Panel - Edit";
        QTest::newRow("its own key") << "Move" << int(Qt::Key_W) << "duplicate: Tool Panel - Move";
        // For an option button the text before the dash is its tool's row, here Scale, and not the
        // group Tool Panel.
        QTest::newRow("a tool-panel button's key") << "New" << int(Qt::Key_U) << "duplicate: Scale - Uniform";
        // Orphan has no row and so no parent to name. That leaves the part before the dash empty,
        // hence the two spaces after the colon.
        QTest::newRow("a key of a button without a row") << "New" << int(Qt::Key_O) << "duplicate:  - Orphan";
    }
    void keysInUseAreRefused()
    {
        QFETCH(QString, rowText);
        QFETCH(int, key);
        QFETCH(QString, expected);
        // All six keys are compared and not just the edited one, so a key taken away from its
        // holder would be noticed too.
        const QList<QKeySequence> before = {m_new->shortcut(), m_save->shortcut(), m_edit->shortcut(),
                                            m_move->shortcut(), m_scale->shortcut(), m_uniform->shortcut()};
        type(rowText, Qt::Key(key));
        QCOMPARE(status(), expected);
        const QList<QKeySequence> after = {m_new->shortcut(), m_save->shortcut(), m_edit->shortcut(),
                                           m_move->shortcut(), m_scale->shortcut(), m_uniform->shortcut()};
        QCOMPARE(after, before);
        // The editor keeps showing the duplicate key, whereas a reserved key empties it.
        QCOMPARE(editor()->keySequence(), QKeySequence(key));
    }

    // A free key applies at once; Cancel puts the old one back, OK keeps it and the tool tips
    // show it.
    void freeKeyAppliesAtOnce_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void freeKeyAppliesAtOnce()
    {
        QFETCH(bool, accept);
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
        // The three entries cover the three lists an entry can come from: an action, a tool button
        // and an option button on the tool panel.
        type("Save", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        type("Move", Qt::Key_M);
        type("Uniform", Qt::Key_Y);
        // The label speaks for the last key typed. The other two are covered by the checks of
        // their shortcuts below.
        QCOMPARE(status(), QString("OK"));
        // Checked before any button is pressed: the new keys already work while the dialog is
        // open.
        QCOMPARE(m_save->shortcut(), keys("Ctrl+Alt+K"));
        QCOMPARE(row("Save")->text(1), QString("Ctrl+Alt+K"));
        QCOMPARE(m_move->shortcut(), keys("M"));
        QCOMPARE(m_uniform->shortcut(), keys("Y"));
        pressButton(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        if (accept) {
            QCOMPARE(m_save->shortcut(), keys("Ctrl+Alt+K"));
            QCOMPARE(m_move->shortcut(), keys("M"));
            QCOMPARE(m_uniform->shortcut(), keys("Y"));
            // On OK the tool tip ends with the new key in brackets, for example " (M)" for Move.
            QVERIFY2(m_save->toolTip().endsWith(" (Ctrl+Alt+K)"), qPrintable(m_save->toolTip()));
            QVERIFY2(m_move->toolTip().endsWith(" (M)"), qPrintable(m_move->toolTip()));
        } else {
            // Cancel has to undo changes already made to the live objects, so it sets the keys of
            // the last load again.
            QCOMPARE(m_save->shortcut(), keys("Ctrl+S"));
            QCOMPARE(m_move->shortcut(), keys("W"));
            QCOMPARE(m_uniform->shortcut(), keys("U"));
            // The page shows the restored keys.
            QCOMPARE(row("Save")->text(1), QString("Ctrl+S"));
        }
    }

    void clearRemovesTheKeyAtOnce()
    {
        tree()->setCurrentItem(row("Move"));
        // Clearing acts like typing a key: the button, its row and the editor are all empty at
        // once, without OK.
        clearButton()->click();
        QVERIFY(m_move->shortcut().isEmpty());
        QCOMPARE(row("Move")->text(1), QString());
        QVERIFY(editor()->keySequence().isEmpty());
        // The key is free now.
        type("Save", Qt::Key_W);
        // W was refused as a duplicate while Move held it. That it is accepted now shows the check
        // uses the present keys and not those of the load.
        QCOMPARE(status(), QString("OK"));
        QCOMPARE(m_save->shortcut(), keys("W"));
        // A group row is never cleared.
        tree()->setCurrentItem(tree()->topLevelItem(0));
        clearButton()->click();
        // New is a child of the group row just cleared, and its key must not be touched.
        QCOMPARE(m_new->shortcut(), keys("Ctrl+N"));
    }

    // A row whose object has gone since the load names nothing: the key reaches no object.
    void aRowOfADeletedObjectChangesNothing()
    {
        // The row is selected while the button still exists. The delete then leaves a current row
        // whose object is gone.
        tree()->setCurrentItem(row("Scale"));
        delete m_scale;
        m_scale = nullptr;
        QTest::keyClick(editor(), Qt::Key_J);
        // The status tells only that J is free. It says OK even though no object takes the key.
        QCOMPARE(status(), QString("OK"));
        QCOMPARE(m_move->shortcut(), keys("W"));
        pressButton(QDialogButtonBox::Cancel);
        QCOMPARE(m_move->shortcut(), keys("W"));
        // Cancel loads the page again, and with its button gone Scale gets no row.
        QVERIFY(!row("Scale"));
    }
};

KZ_TEST(tst_KZPreferencesShortcuts)
#include "tst_kzpreferencesshortcuts.moc"
