/*
 * Checks how the preferences dialog passes values between its pages, its own pending copy of the
 * settings, the live settings and the ini files. A test creates the dialog through the factory,
 * changes fields with edit(), presses OK or Cancel and compares liveValue(), shownValue() and the
 * stored files. Pages that need a restart leave the live value alone on OK and reach it with
 * save(), while the other pages change it at once. Since save() also commits the dialog's pages,
 * several tests end with it to show that nothing cancelled or unchanged slips through.
 */
#include "kzscratchfolder.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "app/kzapplication.h"
#include "scene/kzpreferenceseditor.h"
#include "scene/kzsettings.h"
#include "ui/kzpreferenceswidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// create() casts the result back to kzpreferenceswidget, so the factory must make exactly this
// type.
KZPreferencesEditor *makeDialog(QWidget *parent)
{
    return new kzpreferenceswidget(parent);
}

// Sets a page's widget as the user would: a combo box to the item of the value, a check box, a spin
// box or a line edit to the value.
void edit(QWidget *widget, const QVariant &value)
{
    // The combo box is searched by item data and not by its text. A value no item has gives index
    // -1, which leaves the box with no selection.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(combo->findData(value));
    else if (auto *check = qobject_cast<QCheckBox *>(widget))
        check->setChecked(value.toBool());
    else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(value.toInt());
    else if (auto *doubleSpin = qobject_cast<QDoubleSpinBox *>(widget))
        doubleSpin->setValue(value.toDouble());
    else if (auto *line = qobject_cast<QLineEdit *>(widget))
        line->setText(value.toString());
}

// The live value of a stored key, as the file would hold it.
QVariant liveValue(const KZSettings &s, const QString &key)
{
    // Float members are widened to double, so that they compare with the double values of the test
    // rows. The values used there, such as 3.5 and 20.5, are exact in both types. Panel names
    // count from 1 in the file and from 0 in the list, so customPanel3 is index 2.
    const QHash<QString, QVariant> values = {
        {"Global/IconSize", s.iconSize},
        {"Global/UndoCount", s.undoCount},
        {"Global/AnimateGui", s.animateGui},
        {"AutoSave/Interval", s.autoSaveInterval},
        {"AutoSave/EnableAutoSave", s.enableAutoSave},
        {"GL/Samples", s.glSamples},
        {"GL/Core", s.glCore},
        {"GL/LineWidth", double(s.lineWidth)},
        {"PenAndTouch/Mode", s.penMode},
        {"Backup/EnableBackup", s.enableBackup},
        {"Operation/VertexClickMargin", double(s.vertexClickMargin)},
        {"Navigation/wheel", s.wheel},
        {"Navigation/reverseY", s.reverseY},
        {"Navigation/zoomRatio", double(s.zoomRatio)},
        {"UVOperation/ViewMode", s.uvViewMode},
        {"customPanel3/Name", s.customPanelNames.value(2)},
    };
    // A key not listed gives an invalid variant.
    return values.value(key);
}

} // namespace

// The preferences dialog: which values act at once and which at the next start, the auto-save
// timer, the notifications of OK, and Cancel leaving everything as it was.
class tst_KZPreferencesWidget : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The folder comes first and goes last, so that the settings have it for their whole life.
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_settings = std::make_unique<KZSettings>();
        m_window = std::make_unique<QWidget>();
        KZSettings::setPreferencesFactory(&makeDialog);
    }
    void cleanup()
    {
        // The window was passed as the dialog's parent and is released before the settings, so the
        // dialog is taken down while they still exist.
        m_window.reset();
        m_settings.reset();
        KZSettings::setPreferencesFactory(nullptr);
        m_dir.reset();
    }

    void formHasElevenPagesInOrder()
    {
        kzpreferenceswidget &dialog = create();
        QCOMPARE(dialog.objectName(), QString("preferencesWidget"));
        // The help button in the title bar has to be switched off explicitly on platforms that
        // give dialogs one by default.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        auto *list = dialog.findChild<QListWidget *>("listWidget");
        auto *stack = dialog.findChild<QStackedWidget *>("stackedWidget");
        QStringList texts;
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        QCOMPARE(texts, QStringList({"Global", "AutoSave", "Backup", "Operation", "Navigation", "Pen & Touch",
                                     "OpenGL", "View Color", "Shortcuts", "UV Operation", "Custom Panel"}));
        QStringList pages;
        for (int i = 0; i < stack->count(); ++i)
            pages << stack->widget(i)->objectName();
        // The stack holds twelve pages for eleven list rows. The extra page_5 stands at the end,
        // so row numbers and page numbers still match.
        QCOMPARE(pages, QStringList({"page_global", "page_autosave", "page_backup", "page_operation",
                                     "page_navigation", "page_touch", "page_opengl", "page_interfacecolor",
                                     "page_shortcut", "page_uv", "page_panel", "page_5"}));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(stack->currentIndex(), 0);
        // Row 9 in the list must bring up page 9 of the stack, page_uv. An inserted page would
        // shift this mapping.
        list->setCurrentRow(9);
        QCOMPARE(stack->currentWidget()->objectName(), QString("page_uv"));
        // Each page opens with its name.
        QCOMPARE(stack->widget(9)->findChildren<QLabel *>().first()->text(), QString("UV Operation"));
        // isHidden() tells that the box itself was hidden. isVisible() would be false for any
        // child here, because the dialog is not shown.
        QVERIFY(dialog.findChild<QCheckBox *>("global_menu_check")->isHidden());
        QVERIFY(dialog.findChild<QCheckBox *>("global_title_check")->isHidden());
        QVERIFY(!dialog.findChild<QComboBox *>("global_theme_combo")->isEnabled());
        QVERIFY(!dialog.findChild<QComboBox *>("pentouch_combo")->isEnabled());
    }

    void pendingCopyIsNeverTheProcessSettings()
    {
        kzpreferenceswidget &dialog = create();
        // The pending copy is a second settings object beside the live one, and creating it must
        // not change what instance() returns.
        QVERIFY(dialog.pendingSettings());
        QCOMPARE(KZSettings::instance(), m_settings.get());
        // Without live settings the copy still does not take their place.
        m_settings.reset();
        { kzpreferenceswidget orphan; }
        // The dialog above was made and destroyed with no live settings, and its copy did not
        // register itself in their place.
        QVERIFY(!KZSettings::instance());
        // The first dialog outlived its settings and is destroyed here. The resets in cleanup()
        // then find nothing left to do.
        m_window.reset();
    }

    // The last column tells when the value becomes live: true means with the next start, false
    // means on OK.
    void okStoresRestartPagesForTheNextStartAndLivePagesAtOnce_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("restart");
        QTest::newRow("Global icon size") << "global_icon_combo" << "Global/IconSize" << QVariant(24) << true;
        QTest::newRow("Global undo count") << "global_undo_combo" << "Global/UndoCount" << QVariant(256) << true;
        QTest::newRow("AutoSave interval") << "autosave_interval" << "AutoSave/Interval" << QVariant(5) << true;
        QTest::newRow("OpenGL samples") << "gl_combo_samples" << "GL/Samples" << QVariant(2) << true;
        QTest::newRow("OpenGL line width") << "gl_spin_linewidth" << "GL/LineWidth" << QVariant(3.5) << true;
        // The pen combo box is disabled for the user, but setting its index from code still works,
        // so the path through OK can be tested.
        QTest::newRow("Pen mode") << "pentouch_combo" << "PenAndTouch/Mode" << QVariant(1) << true;
        QTest::newRow("Backup") << "backup_enable_check" << "Backup/EnableBackup" << QVariant(true) << false;
        QTest::newRow("Operation click margin") << "op_spin_clickmargin" << "Operation/VertexClickMargin"
                                                << QVariant(20.5) << false;
        QTest::newRow("Navigation wheel") << "nv_wheel" << "Navigation/wheel" << QVariant(1) << false;
        QTest::newRow("Navigation zoom ratio") << "nv_spin_zoomratio" << "Navigation/zoomRatio" << QVariant(2.5)
                                               << false;
        QTest::newRow("UV view mode") << "uv_view_combo" << "UVOperation/ViewMode" << QVariant(1) << false;
        QTest::newRow("Custom panel") << "panel_edit3" << "customPanel3/Name" << QVariant("Mine") << false;
    }
    void okStoresRestartPagesForTheNextStartAndLivePagesAtOnce()
    {
        QFETCH(QString, widget);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, restart);
        kzpreferenceswidget &dialog = create();
        const QVariant before = liveValue(*m_settings, key);
        // Makes sure the row really changes something. If the value were already live, the
        // comparison after OK would prove nothing.
        QVERIFY(before != value);
        auto *field = dialog.findChild<QWidget *>(widget);
        QVERIFY(field);
        edit(field, value);
        accept(dialog);

        // On a restart page the live value is still the old one after OK. On the other pages it is
        // the new one.
        QCOMPARE(liveValue(*m_settings, key), restart ? before : value);
        // Opening the dialog again shows the accepted value.
        dialog.loadSettings();
        // For a restart page this shows that a load takes the field from the accepted pending
        // value and not from the live one, which has not changed yet.
        QCOMPARE(shownValue(field), value);
        // The shut-down save writes it.
        m_settings->save();
        // save() carries the pending restart values over, so from here on both kinds of page look
        // the same.
        QCOMPARE(liveValue(*m_settings, key), value);
        // Panel names and pen settings go to panel.ini, the other keys of the table to kazuv.ini.
        const QString file = key.startsWith("customPanel") || key.startsWith("PenAndTouch") ? "panel.ini" : "kazuv.ini";
        // An ini file holds text, so both sides are compared as strings, for example "2.5" or
        // "true".
        QCOMPARE(QSettings(QDir(m_dir->path()).filePath(file), QSettings::IniFormat).value(key).toString(),
                 value.toString());
    }

    // The timer is armed by loadSettings() and not by OK. Its interval is given in minutes, so 5
    // becomes 5 * 60 * 1000 = 300000 ms.
    void autoSaveTimerIsArmedByALoadAndReplaced()
    {
        m_settings->enableAutoSave = false;
        kzpreferenceswidget &dialog = create();
        QVERIFY(!dialog.autoSaveTimer());
        edit(dialog.findChild<QWidget *>("autosave_enable_check"), true);
        edit(dialog.findChild<QWidget *>("autosave_interval"), 5);
        accept(dialog);
        // OK has stored the new values, but without another load no timer exists yet.
        QVERIFY(!dialog.autoSaveTimer());

        dialog.loadSettings();
        // The QPointer turns null when its timer is deleted. The check after the next load thus
        // shows that the old timer is gone, not merely stopped.
        QPointer<QTimer> first = dialog.autoSaveTimer();
        QVERIFY(first && first->isActive());
        QCOMPARE(first->interval(), 300000);
        dialog.loadSettings();
        QVERIFY(!first);
        QVERIFY(dialog.autoSaveTimer()->isActive());
        // Exactly one timer may run. A second one left over from an earlier load would save twice
        // per interval.
        QCOMPARE(activeTimers(dialog, 300000), 1);

        edit(dialog.findChild<QWidget *>("autosave_interval"), 0);  // the spin box stops at 1
        accept(dialog);
        dialog.loadSettings();
        // The spin box turned 0 into 1, and 1 * 60 * 1000 is 60000 ms.
        QCOMPARE(dialog.autoSaveTimer()->interval(), 60000);
        // The 5 minute timer did not survive the change to 1 minute.
        QCOMPARE(activeTimers(dialog, 300000), 0);

        // Disabling keeps the armed timer until the next start.
        edit(dialog.findChild<QWidget *>("autosave_enable_check"), false);
        accept(dialog);
        dialog.loadSettings();
        // The page says disabled, yet the load does not take the running timer away.
        QVERIFY(dialog.autoSaveTimer() && dialog.autoSaveTimer()->isActive());
    }

    // Zero is below the minimum of the spin box, so the field cannot show it. The test makes sure
    // that OK does not write the field's own minimum over the stored value.
    void autoSaveIntervalZeroFromTheFileArmsNoTimerAndSurvivesOk()
    {
        m_settings->enableAutoSave = true;
        m_settings->autoSaveInterval = 0;
        m_settings->handleRatio = 1.3333f;  // more decimals than the spin box shows
        kzpreferenceswidget &dialog = create();
        QVERIFY(!dialog.autoSaveTimer());
        dialog.loadSettings();
        // Auto-save is enabled here, so it is the interval of 0 alone that keeps the timer from
        // being made.
        QVERIFY(!dialog.autoSaveTimer());
        // OK leaves an untouched spin box's value as it was, even one it cannot show.
        accept(dialog);
        dialog.loadSettings();
        QVERIFY(!dialog.autoSaveTimer());
        // The pending copy is checked because AutoSave is a restart page: a wrong 1 would show up
        // there first.
        QCOMPARE(dialog.pendingSettings()->autoSaveInterval, 0);
        // Had the rounded number in the spin box been written back, the ratio would have lost its
        // last decimals.
        QCOMPARE(m_settings->handleRatio, 1.3333f);
        m_settings->save();
        // Even save(), which commits the pages once more, leaves the 0 alone.
        QCOMPARE(m_settings->autoSaveInterval, 0);
    }

    void reversingHandleZNotifiesOnceBeforeStoring()
    {
        m_settings->handleZRev = true;
        kzpreferenceswidget &dialog = create();
        // Recording both values fixes the order: a receiver that reads the settings during the
        // signal still finds the old state.
        QList<QPair<bool, bool>> calls;  // (signalled value, stored value while signalled)
        connect(m_settings.get(), &KZSettings::OPHandleZRevCHanged, this,
                [&](bool reversed) { calls.append({reversed, m_settings->handleZRev}); });
        // OK without a change must not signal at all.
        accept(dialog);
        QVERIFY(calls.isEmpty());

        dialog.loadSettings();
        edit(dialog.findChild<QWidget *>("op_check_rev"), false);
        accept(dialog);
        // One call, with false signalled while true was still stored. Storing first would have
        // given {false, false}.
        QCOMPARE(calls, (QList<QPair<bool, bool>>{{false, true}}));
        QCOMPARE(m_settings->handleZRev, false);
        // The shut-down commit of an unchanged page says nothing either.
        m_settings->save();
        // save() commits the page again, but field and setting are both false by now, so the count
        // stays at 1.
        QCOMPARE(calls.size(), 1);
    }

    void renamedCustomPanelIsAnnouncedOnce()
    {
        // Four distinct names make it visible if a rename hits the wrong panel.
        m_settings->customPanelNames = QStringList({"A", "B", "C", "D"});
        kzpreferenceswidget &dialog = create();
        QSignalSpy spy(&dialog, &kzpreferenceswidget::panelNameChanged);
        accept(dialog);
        QCOMPARE(spy.count(), 0);

        dialog.loadSettings();
        edit(dialog.findChild<QWidget *>("panel_edit2"), "Rig");
        accept(dialog);
        QCOMPARE(spy.count(), 1);
        // The signal carries the new name and the panel number counted from 1, so panel_edit2
        // reports 2 and changes index 1 of the list. takeFirst() also empties the spy for the next
        // round.
        QCOMPARE(spy.takeFirst(), (QVariantList{"Rig", 2}));
        QCOMPARE(m_settings->customPanelNames, QStringList({"A", "Rig", "C", "D"}));

        dialog.loadSettings();
        // Going back to "B" is announced too, since the comparison is with the name accepted last,
        // "Rig", and not with the one the test began with.
        edit(dialog.findChild<QWidget *>("panel_edit2"), "B");
        accept(dialog);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst(), (QVariantList{"B", 2}));
    }

    void cancelEscapeAndCloseLeaveEverythingAsItWas_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }
    // Changes fields on restart pages and on live pages, leaves the dialog in one of three ways
    // and then looks for traces in the live settings, the signals and both files.
    void cancelEscapeAndCloseLeaveEverythingAsItWas()
    {
        QFETCH(QString, how);
        // Writes the files once up front, so that the later save() has something complete to be
        // compared with byte by byte.
        m_settings->save();
        const QString ini = QDir(m_dir->path()).filePath("kazuv.ini");
        const QString panelIni = QDir(m_dir->path()).filePath("panel.ini");
        const QByteArray iniBefore = readAll(ini);
        const QByteArray panelBefore = readAll(panelIni);
        const QStringList keys = {"Global/IconSize", "GL/Samples", "AutoSave/Interval", "Backup/EnableBackup",
                                  "Operation/VertexClickMargin", "Navigation/reverseY", "customPanel3/Name"};
        QVariantList liveBefore;
        for (const QString &key : keys)
            liveBefore << liveValue(*m_settings, key);

        kzpreferenceswidget &dialog = create();
        // The dialog is shown here, unlike in the other tests, so that Escape reaches an open
        // window and the visibility check below means something.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        edit(dialog.findChild<QWidget *>("global_icon_combo"), 24);
        edit(dialog.findChild<QWidget *>("gl_combo_samples"), 2);
        edit(dialog.findChild<QWidget *>("autosave_interval"), 7);
        edit(dialog.findChild<QWidget *>("backup_enable_check"), true);
        edit(dialog.findChild<QWidget *>("op_spin_clickmargin"), 33.0);
        edit(dialog.findChild<QWidget *>("nv_rev_y"), true);
        edit(dialog.findChild<QWidget *>("panel_edit3"), "Gone");
        // The spy starts after the edits and sees just what leaving the dialog sends. A renamed
        // panel must not be announced on the way out.
        QSignalSpy panels(&dialog, &kzpreferenceswidget::panelNameChanged);
        if (how == "cancel")
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        else if (how == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
        // All three ways have to end as a rejection, the close button included.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        QVariantList liveAfter;
        for (const QString &key : keys)
            liveAfter << liveValue(*m_settings, key);
        QCOMPARE(liveAfter, liveBefore);
        QCOMPARE(panels.count(), 0);
        // The pages show the values again, so the shut-down commit writes nothing cancelled.
        QCOMPARE(shownValue(dialog.findChild<QWidget *>("op_spin_clickmargin")),
                 QVariant(double(m_settings->vertexClickMargin)));
        // This is where a cancelled value would come back: save() commits whatever the pages show.
        // Fields still holding 33.0 or "Gone" would now be written.
        m_settings->save();
        QCOMPARE(readAll(ini), iniBefore);
        QCOMPARE(readAll(panelIni), panelBefore);
    }

    // Each row stores a number for which the combo box has no item, such as an icon size of 20.
    void storedValuesThatNoItemOffersSurviveOk_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("widget");
        QTest::newRow("core profile 2") << "GL/Core" << 2 << "gl_combo_core";
        QTest::newRow("icon size 20") << "Global/IconSize" << 20 << "global_icon_combo";
        QTest::newRow("wheel 7") << "Navigation/wheel" << 7 << "nv_wheel";
    }
    void storedValuesThatNoItemOffersSurviveOk()
    {
        QFETCH(QString, key);
        QFETCH(int, stored);
        QFETCH(QString, widget);
        {
            // The inner scope ends the QSettings object, which writes the file out before load()
            // reads it.
            QSettings file(QDir(m_dir->path()).filePath("kazuv.ini"), QSettings::IniFormat);
            file.setValue(key, stored);
        }
        m_settings->load();
        kzpreferenceswidget &dialog = create();
        // No item matches, so nothing is selected. OK has to take that as untouched and not as a
        // new value.
        QCOMPARE(dialog.findChild<QComboBox *>(widget)->currentIndex(), -1);
        // Accepted twice with a load in between, so that the pending copy must keep the value as
        // well as the live settings.
        accept(dialog);
        dialog.loadSettings();
        accept(dialog);
        m_settings->save();
        QCOMPARE(liveValue(*m_settings, key).toInt(), stored);
        // The file is read back too, since a value may be right in memory and still be written
        // wrongly.
        QCOMPARE(QSettings(QDir(m_dir->path()).filePath("kazuv.ini"), QSettings::IniFormat).value(key).toInt(),
                 stored);
    }

    // The widths follow the core profile combo box, both when the dialog is created and when the
    // selection changes.
    void coreProfileDisablesTheLineWidths()
    {
        // No item offers 2, so the box has no selection here. The widths must be disabled from the
        // stored value all the same.
        m_settings->glCore = 2;
        kzpreferenceswidget &dialog = create();
        auto *lineWidth = dialog.findChild<QWidget *>("gl_spin_linewidth");
        auto *toolsLineWidth = dialog.findChild<QWidget *>("gl_spin_linewidthtools");
        QVERIFY(!lineWidth->isEnabled());
        QVERIFY(!toolsLineWidth->isEnabled());
        QVERIFY(dialog.findChild<QWidget *>("gl_spin_pointsize")->isEnabled());
        // Item 0 turns the core profile off, and the fields are enabled at once, without OK.
        edit(dialog.findChild<QWidget *>("gl_combo_core"), 0);
        QVERIFY(lineWidth->isEnabled());
        QVERIFY(toolsLineWidth->isEnabled());
    }

    void fontFamilyShowsThePendingFamily()
    {
        kzpreferenceswidget &dialog = create();
        auto *fonts = dialog.findChild<QComboBox *>("global_fonttype_combo");
        if (fonts->count() < 2)
            QSKIP("needs two installed font families");
        // The item data holds the family name that the settings store. The second entry is taken
        // to get a family other than the live one.
        const QString other = fonts->itemData(1).toString();
        fonts->setCurrentIndex(1);
        accept(dialog);
        // The font is on a restart page: OK puts it into the pending copy, while the live settings
        // keep their family.
        QCOMPARE(dialog.pendingSettings()->fontType(), other);
        QVERIFY(m_settings->fontType() != other);
        dialog.loadSettings();
        // A load that read the live family would jump back to the old font here.
        QCOMPARE(fonts->currentData().toString(), other);
    }

    void backupButtonShowsTheFolderRelativeToTheApplication()
    {
        // The scratch folder plays the part of the application folder, and the paths shown are
        // relative to it.
        QVERIFY(QDir(m_dir->path()).mkpath("backup/old"));
        m_settings->setBackupDir("elsewhere");
        kzpreferenceswidget &dialog = create();
        auto *folder = dialog.findChild<QLineEdit *>("backup_dir");
        auto *button = dialog.findChild<QPushButton *>("backup_button");
        KZScriptedDialogs dialogs;
        // The scripted answers are used up in order, one per click: the folder backup, an empty
        // name for a cancelled dialog, then backup/old.
        dialogs.fileNames = QStringList({QDir(m_dir->path()).filePath("backup"), QString(),
                                         QDir(m_dir->path()).filePath("backup/old")});
        button->click();
        QCOMPARE(dialogs.asked, QStringList("folder: Open Directory"));
        // The dialog opens in the application folder, although the stored folder is "elsewhere".
        QCOMPARE(QDir(dialogs.fileDialogFolders.first()), QDir(m_dir->path()));
        QCOMPARE(folder->text(), QString("backup"));
        // Choosing a folder fills the line edit and nothing more. The setting has to wait for OK.
        QCOMPARE(m_settings->backupDir(), QString("elsewhere"));
        button->click();  // cancelled
        // The empty answer of a cancelled folder dialog must not wipe out the folder chosen
        // before.
        QCOMPARE(folder->text(), QString("backup"));
        button->click();
        QCOMPARE(folder->text(), QString("backup/old"));
        accept(dialog);
        // Backup is a live page, so the relative path is in the settings directly after OK.
        QCOMPARE(m_settings->backupDir(), QString("backup/old"));
    }

private:
    // Goes through the settings as the program does, so the dialog belongs to them and save() can
    // reach its pages. Call it after preparing the live values, because the new dialog already
    // shows them.
    kzpreferenceswidget &create()
    {
        m_settings->createPreferences(m_window.get());
        return *static_cast<kzpreferenceswidget *>(m_settings->preferences());
    }
    // click() runs the connected slots before it returns and also works while the dialog is
    // hidden, so callers can compare straight away.
    static void accept(kzpreferenceswidget &dialog)
    {
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }
    // The counterpart of edit(): a combo box gives its item data, so that a value put in by edit()
    // comes back unchanged. With no selection the variant is invalid.
    static QVariant shownValue(QWidget *widget)
    {
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            return combo->currentData();
        if (auto *check = qobject_cast<QCheckBox *>(widget))
            return check->isChecked();
        if (auto *spin = qobject_cast<QSpinBox *>(widget))
            return spin->value();
        if (auto *doubleSpin = qobject_cast<QDoubleSpinBox *>(widget))
            return doubleSpin->value();
        if (auto *line = qobject_cast<QLineEdit *>(widget))
            return line->text();
        return QVariant();
    }
    // Counts the running timers of one interval in milliseconds. The search stops at the dialog's
    // direct children, so timers inside its widgets do not get in.
    static int activeTimers(const QObject &dialog, int interval)
    {
        int count = 0;
        for (const QTimer *timer : dialog.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            count += timer->isActive() && timer->interval() == interval ? 1 : 0;
        return count;
    }
    // A file that cannot be opened reads as empty, so a missing file compares equal to an empty
    // one.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed from the last to the first, which gives the same order as cleanup():
    // window, settings, folder.
    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<QWidget> m_window;
};

KZ_TEST(tst_KZPreferencesWidget)
#include "tst_kzpreferenceswidget.moc"
