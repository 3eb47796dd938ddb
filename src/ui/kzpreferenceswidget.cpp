/*
 * Fills the preferences pages from settings objects and stores the edited values back. The pages
 * that wait for a restart read a pending copy made in the constructor, while Backup, Navigation,
 * Operation, UV and panel names read the live settings. Accepting stores the restart values in the
 * pending copy and the others straight in the live settings; commitToSettings puts both kinds in
 * the live settings. Rejecting gives the shortcuts their old keys back and reloads the pages. The
 * load and store halves mirror each other: combo boxes keep values they cannot show, and spin
 * boxes return the exact loaded number unless it was edited.
 */
#include "ui/kzpreferenceswidget.h"

#include "app/kzapplication.h"
#include "app/kzutility.h"
#include "render/kzrenderer.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolwidget.h"
#include "ui/actiontreedelegate.h"
#include "ui/kzmainwidget.h"
#include "ui/kzpreferencesform.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzspinbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <initializer_list>

namespace {

// The order must match the pages of the stacked widget, because onItemChanged uses the list row as
// the page index. The macro only marks the text for translation; fillPageList translates it with
// tr().
const char *const pageNames[] = {
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "Global"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "AutoSave"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "Backup"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "Operation"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "Navigation"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "Pen & Touch"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "OpenGL"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "View Color"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "Shortcuts"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "UV Operation"),
    QT_TRANSLATE_NOOP("kzpreferenceswidget", "Custom Panel"),
};

// One combo box item: its text and the value it stands for (its Qt::UserRole data).
struct Item
{
    // Source text, translated by loadCombo when the box is filled, so these tables can be built
    // before a translator is installed.
    const char *text;
    int value;
};
using Items = std::initializer_list<Item>;

// Language names are loaded with Translate::No, so each reads the same whatever language the
// interface has. An initializer_list only refers to its elements; these named lists keep theirs
// alive for the whole run, which is why loadCombo can take one by value.
const Items languageItems = {{"English", 31}, {"Japanese", 59}};
const Items iconSizeItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "Small"), 15},
                             {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Default"), 18},
                             {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Large"), 24}};
const Items fontSizeItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "Default"), 8},
                             {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Large"), 10}};
// The values have gaps and do not follow the positions, so selection goes by value: theme 3 is
// found at index 2.
const Items themeItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "Default"), -1},
                          {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Dark Orange"), 0},
                          {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Dark Blue"), 3},
                          {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Dark Green"), 4},
                          {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Dark Pink"), 5}};
// Settings may hold a count that is not listed. With 100, loadCombo selects nothing and comboValue
// later hands back 100.
const Items undoCountItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "4"), 4},
                              {QT_TRANSLATE_NOOP("kzpreferenceswidget", "32"), 32},
                              {QT_TRANSLATE_NOOP("kzpreferenceswidget", "64"), 64},
                              {QT_TRANSLATE_NOOP("kzpreferenceswidget", "256"), 256}};
const Items startupItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "No Action"), 0},
                            {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Load Last File"), 1}};
// The value runs against the position here: 1 is at index 0 and 0 at index 1. A stored 2 has no
// item and leaves the box without a selection.
const Items coreItems = {{"Compatibility 4.0", 1}, {"Compatibility 2.1", 0}};
const Items sampleItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "0"), 0},
                           {QT_TRANSLATE_NOOP("kzpreferenceswidget", "2"), 2},
                           {QT_TRANSLATE_NOOP("kzpreferenceswidget", "4"), 4},
                           {QT_TRANSLATE_NOOP("kzpreferenceswidget", "8"), 8}};
const Items textureSizeItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "32"), 32},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "64"), 64},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "128"), 128},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "256"), 256},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "512"), 512},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "1024"), 1024},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "2048"), 2048},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "4096"), 4096}};
const Items gradientItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "Flat"), 0},
                             {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Gradation"), 1},
                             {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Reverse"), 2}};
// Listed in display order, not by value: a limit of 0 selects the last item, index 3.
const Items cameraLimitItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "Both"), 4},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "North"), 1},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "South"), 2},
                                {QT_TRANSLATE_NOOP("kzpreferenceswidget", "None"), 0}};
// Shared by the left-right drag and the wheel combo boxes.
const Items dragItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "Dolly"), 1},
                         {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Zoom"), 2}};
const Items penModeItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "MicroSoft (MPP)"), 0},
                            {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Wacom (WinTab)"), 1}};
const Items uvViewItems = {{QT_TRANSLATE_NOOP("kzpreferenceswidget", "Current Texture"), 0},
                           {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Current Shader"), 1}};

// No takes the item's text as it stands, read as Latin-1.
enum class Translate { Yes, No };

// Refills the combo box and selects the item of the value; none is selected when no item has it.
void loadCombo(QComboBox *combo, Items items, int value, Translate translate = Translate::Yes)
{
    {
        // Clearing the box and adding the first item both change the current index; the blocker
        // hides these passing states from slots such as onGLModeChanged.
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (const Item &item : items) {
            const QString text = translate == Translate::Yes
                                     ? QCoreApplication::translate("kzpreferenceswidget", item.text)
                                     : QString::fromLatin1(item.text);
            combo->addItem(text, item.value);
        }
    }
    // Runs with signals on again, but the first added item is already current, so choosing index 0
    // emits nothing. A caller that depends on the slot must call it itself, as loadPages does for
    // the OpenGL mode. A value that is not found gives -1, which clears the selection.
    combo->setCurrentIndex(combo->findData(value));
}

// The selected item's value; a stored value that no item has (nothing selected) is kept.
int comboValue(const QComboBox *combo, int kept)
{
    // Without the index test, an empty selection would give an invalid variant, which converts to
    // 0 and would overwrite the stored value.
    return combo->currentIndex() >= 0 ? combo->currentData().toInt() : kept;
}

// Sets the check box without emitting its signals, so that loading does not look like a click by
// the user.
void loadCheck(QCheckBox *check, bool on)
{
    const QSignalBlocker blocker(check);
    check->setChecked(on);
}

} // namespace

// The order matters: setupUi makes the widgets that all later steps use, the pending settings must
// exist before onGLModeChanged can run, and the colour and shortcut pages must be built before
// loadSettings fills them.
kzpreferenceswidget::kzpreferenceswidget(QWidget *parent)
    : QDialog(parent)
    , m_form(std::make_unique<KZPreferencesForm>())
{
    m_form->setupUi(this);
    // Connected before fillPageList, whose selection of the first row then brings up the first
    // page through onItemChanged.
    connect(m_form->listWidget, &QListWidget::currentItemChanged, this, &kzpreferenceswidget::onItemChanged);

    m_form->listWidget->setItemDelegate(new actionTreeDelegate(m_form->listWidget));
    // Removes the question mark button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // A separate object, so accepted restart values can wait here without changing the live
    // settings.
    m_pendingSettings = std::make_unique<KZSettings>(KZSettings::Scope::Private);
    setupViewColorPage();
    setupShortcutPage();

    fillPageList();

    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &kzpreferenceswidget::onAccept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &kzpreferenceswidget::onReject);
    connect(m_form->backup_button, &QPushButton::clicked, this, &kzpreferenceswidget::onBackupButtonClicked);
    // QOverload picks the int version of the signal, which is needed where QComboBox also has a
    // string version.
    connect(m_form->gl_combo_core, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &kzpreferenceswidget::onGLModeChanged);

    // The pending copy starts as the live values of every page (the display colours aside).
    if (const KZSettings *live = KZSettings::instance()) {
        // A restart field left out of this list would show the private object's own value instead
        // of the live one, and commitToSettings would then write that into the live settings.
        KZSettings &p = *m_pendingSettings;
        p.language = live->language;
        p.iconSize = live->iconSize;
        p.fontSize = live->fontSize;
        p.setFontType(live->fontType());
        p.theme = live->theme;
        p.nativeMenu = live->nativeMenu;
        p.styleFlag = live->styleFlag;
        p.animateGui = live->animateGui;
        p.undoCount = live->undoCount;
        p.startup = live->startup;
        p.enableAutoSave = live->enableAutoSave;
        p.autoSaveInterval = live->autoSaveInterval;
        p.autoSaveShowDialog = live->autoSaveShowDialog;
        p.enableBackup = live->enableBackup;
        p.setBackupDir(live->backupDir());
        p.glCore = live->glCore;
        p.glSamples = live->glSamples;
        p.glSwapInterval = live->glSwapInterval;
        p.lineWidth = live->lineWidth;
        p.pointSize = live->pointSize;
        p.lineWidthTools = live->lineWidthTools;
        p.pointSizeTools = live->pointSizeTools;
        p.maxTextureSize = live->maxTextureSize;
        p.smoothTexture = live->smoothTexture;
        p.gradBG = live->gradBG;
        p.faceBlendRatio = live->faceBlendRatio;
        p.rotateRatio = live->rotateRatio;
        p.zoomRatio = live->zoomRatio;
        p.reverseX = live->reverseX;
        p.reverseY = live->reverseY;
        p.reverseW = live->reverseW;
        p.lrDrag = live->lrDrag;
        p.wheel = live->wheel;
        p.animateCamera = live->animateCamera;
        p.cameraRotateLimit = live->cameraRotateLimit;
        p.operationMargin = live->operationMargin;
        p.vertexClickMargin = live->vertexClickMargin;
        p.symmetryMargin = live->symmetryMargin;
        p.snapMargin = live->snapMargin;
        p.uvClickMargin = live->uvClickMargin;
        p.uvSymmetryMargin = live->uvSymmetryMargin;
        p.uvSnapMargin = live->uvSnapMargin;
        p.handleRatio = live->handleRatio;
        p.handleZRev = live->handleZRev;
        p.uvViewMode = live->uvViewMode;
        p.uvBrightness = live->uvBrightness;
        p.customPanelNames = live->customPanelNames;
        p.penMode = live->penMode;
        p.enableTouch = live->enableTouch;
    }

    loadSettings();

    // Hiding the row does not drop the setting: loadPages still loads the check box and
    // storeRestartPages reads it back, so nativeMenu passes through unchanged.
    m_form->global_menu_label->hide();
    m_form->global_menu_check->hide();
}

kzpreferenceswidget::~kzpreferenceswidget()
{
    // The timer is a child of the dialog and is deleted only later, by the QObject base; stopping
    // and disconnecting it here rules out an autosave during the teardown.
    if (m_autoSaveTimer) {
        m_autoSaveTimer->stop();
        m_autoSaveTimer->disconnect();
    }
}

// Adds one row for each page name and makes the list wide enough for the longest translated name
// in the application font.
void kzpreferenceswidget::fillPageList()
{
    QListWidget *list = m_form->listWidget;
    const QFontMetrics metrics(QApplication::font());
    int widest = 0;
    for (const char *name : pageNames) {
        const QString text = tr(name);
        widest = std::max(widest, metrics.horizontalAdvance(text));
        auto *item = new QListWidgetItem(text, list);
        // Keeps the item's own width hint and sets the height to one text line plus a small scaled
        // gap.
        item->setSizeHint(QSize(item->sizeHint().width(), metrics.height() + dpiScaled(4)));
    }
    list->setMinimumWidth(dpiScaled(widest));
    // The current item changes from none to the first, so the stack is switched to page 0 as well.
    list->setCurrentRow(0);
}

// Loads the pages and restarts the autosave countdown. reject() calls loadPages alone, so
// cancelling the dialog leaves a running countdown as it is.
void kzpreferenceswidget::loadSettings()
{
    loadPages();
    armAutoSaveTimer();
}

// Each page must be read from the object that storePages writes it to: p for the restart pages,
// live for the others. Reading from the wrong one would show stale values after an accept.
void kzpreferenceswidget::loadPages()
{
    KZPreferencesForm &f = *m_form;
    const KZSettings &p = *m_pendingSettings;
    // Stands in when there is no live instance, so the pages still get values.
    KZSettings fallback(KZSettings::Scope::Private);
    const KZSettings *liveSettings = KZSettings::instance();
    const KZSettings &live = liveSettings ? *liveSettings : fallback;

    // The colour page is reloaded below, so no colour edit is outstanding.
    m_colorsChanged = false;

    loadCombo(f.global_lang_combo, languageItems, p.language, Translate::No);
    loadCombo(f.global_icon_combo, iconSizeItems, p.iconSize);
    loadCombo(f.global_font_combo, fontSizeItems, p.fontSize);
    {
        // This box is not refilled, only its selection changes; a font type it does not list
        // leaves it without a selection, and storeRestartPages then keeps the stored one.
        const QSignalBlocker blocker(f.global_fonttype_combo);
        f.global_fonttype_combo->setCurrentIndex(f.global_fonttype_combo->findData(p.fontType()));
    }
    loadCombo(f.global_theme_combo, themeItems, p.theme);
    loadCheck(f.global_menu_check, p.nativeMenu);
    loadCheck(f.global_title_check, p.styleFlag);
    loadCheck(f.global_anim_check, p.animateGui);
    loadCombo(f.global_undo_combo, undoCountItems, p.undoCount);
    loadCombo(f.global_startup_combo, startupItems, p.startup);

    loadCheck(f.autosave_enable_check, p.enableAutoSave);
    loadSpin(f.autosave_interval, p.autoSaveInterval);
    loadCheck(f.autosave_dialog_check, p.autoSaveShowDialog);

    loadCheck(f.backup_enable_check, live.enableBackup);
    f.backup_dir->setText(live.backupDir());

    loadViewColorPage();

    loadCombo(f.gl_combo_core, coreItems, p.glCore, Translate::No);
    // Called by hand because loadCombo emits nothing when the selected item is the first one, as
    // with glCore 1. The line width boxes would otherwise keep the enabled state of an earlier
    // profile.
    onGLModeChanged(f.gl_combo_core->currentIndex());
    loadCombo(f.gl_combo_samples, sampleItems, p.glSamples);
    // Any nonzero interval shows as checked, and the check box is stored back as 1 or 0.
    loadCheck(f.gl_check_interval, p.glSwapInterval != 0);
    loadSpin(f.gl_spin_linewidth, double(p.lineWidth));
    loadSpin(f.gl_spin_pointsize, double(p.pointSize));
    loadSpin(f.gl_spin_linewidthtools, double(p.lineWidthTools));
    loadSpin(f.gl_spin_pointsizetools, double(p.pointSizeTools));
    loadCombo(f.gl_combo_texsize, textureSizeItems, p.maxTextureSize);
    loadCheck(f.gl_check_smooth, p.smoothTexture != 0);
    loadCombo(f.gl_combo_grad, gradientItems, p.gradBG);
    loadSpin(f.gl_spin_blend, double(p.faceBlendRatio));

    // Rebuilds the tree and takes the present shortcuts as the keys that a later reject() returns
    // to.
    loadShortcutPage();

    loadSpin(f.nv_spin_rotateratio, double(live.rotateRatio));
    loadSpin(f.nv_spin_zoomratio, double(live.zoomRatio));
    loadCheck(f.nv_rev_x, live.reverseX);
    loadCheck(f.nv_rev_y, live.reverseY);
    loadCheck(f.nv_rev_w, live.reverseW);
    loadCheck(f.nv_anim, live.animateCamera);
    loadCombo(f.nv_combo_cameralimit, cameraLimitItems, live.cameraRotateLimit);
    loadCombo(f.nv_lrdrag, dragItems, live.lrDrag);
    loadCombo(f.nv_wheel, dragItems, live.wheel);

    loadCheck(f.op_check_rev, live.handleZRev);
    loadSpin(f.op_spin_operationmargin, double(live.operationMargin));
    loadSpin(f.op_spin_clickmargin, double(live.vertexClickMargin));
    loadSpin(f.op_spin_symmargin, double(live.symmetryMargin));
    loadSpin(f.op_spin_snapmargin, double(live.snapMargin));
    loadSpin(f.op_spin_uvclickmargin, double(live.uvClickMargin));
    loadSpin(f.op_spin_uvsymmargin, double(live.uvSymmetryMargin));
    loadSpin(f.op_spin_uvsnapmargin, double(live.uvSnapMargin));
    loadSpin(f.op_spin_handleratio, double(live.handleRatio));

    loadCombo(f.uv_view_combo, uvViewItems, live.uvViewMode);
    loadSpin(f.uv_brightness_spin, double(live.uvBrightness));

    QLineEdit *const panelEdits[] = {f.panel_edit1, f.panel_edit2, f.panel_edit3, f.panel_edit4};
    // value() gives an empty string for a name that is not there.
    for (int i = 0; i < 4; ++i)
        panelEdits[i]->setText(live.customPanelNames.value(i));

    loadCombo(f.pentouch_combo, penModeItems, p.penMode);
    loadCheck(f.touch_enable_check, p.enableTouch);

    // The title row is out of use, but its check box still carries styleFlag from load to store.
    f.global_title_label->hide();
    f.global_title_check->hide();
    f.global_title_check->setEnabled(false);
}

// Records the value asked for together with the value the box shows after its own limits are
// applied; spinValue compares against this pair. Loading again replaces the earlier pair.
void kzpreferenceswidget::loadSpin(KZSpinBox *spin, int value)
{
    spin->setValueSilently(value);
    m_loadedSpinValues.insert(spin, {double(value), double(spin->value())});
}

// A double spin box also rounds to its number of decimals, so the shown value can differ from the
// given one even within the range.
void kzpreferenceswidget::loadSpin(KZDoubleSpinBox *spin, double value)
{
    spin->setValueSilently(value);
    m_loadedSpinValues.insert(spin, {value, spin->value()});
}

// Returns the loaded value while the box still shows what it showed after loading, else the shown
// value. With two decimals, a loaded 0.123 shows as 0.12; left alone it is stored as 0.123, but
// edited to 0.13 it is stored as 0.13. Opening and accepting the dialog therefore does not round
// the settings.
double kzpreferenceswidget::spinValue(const QAbstractSpinBox *spin) const
{
    double shown = 0.0;
    if (auto *doubleSpin = qobject_cast<const QDoubleSpinBox *>(spin))
        shown = doubleSpin->value();
    else if (auto *intSpin = qobject_cast<const QSpinBox *>(spin))
        shown = intSpin->value();
    const auto loaded = m_loadedSpinValues.constFind(spin);
    // Exact comparison works because both numbers come from value() of the same box. A box without
    // a recorded pair gives its shown value.
    return loaded != m_loadedSpinValues.constEnd() && loaded->second == shown ? loaded->first : shown;
}

void kzpreferenceswidget::armAutoSaveTimer()
{
    const KZSettings &p = *m_pendingSettings;
    // An interval of 0 would make the timer fire without pause, so at least one minute is
    // required.
    if (!p.enableAutoSave || p.autoSaveInterval < 1)
        return;
    // Calling this again replaces the old timer, so two never run side by side; deleting a null
    // pointer does nothing.
    delete m_autoSaveTimer;
    m_autoSaveTimer = new QTimer(this);
    // The document may be replaced while the timer runs: the current one saves.
    connect(m_autoSaveTimer, &QTimer::timeout, this, [] {
        // There may be no document when the timer fires.
        if (KZSolution *solution = KZSolution::instance())
            solution->autoSave();
    });
    // The interval is in minutes and the timer counts milliseconds: 5 becomes 300000.
    m_autoSaveTimer->start(p.autoSaveInterval * 60000);
}

// Here the restart values go to the live settings too, so storePages works on one object in both
// roles. Commit mode leaves out the colours, the panel name signals and the refreshing of other
// widgets.
void kzpreferenceswidget::commitToSettings()
{
    if (KZSettings *live = KZSettings::instance())
        storePages(*live, StoreMode::Commit);
}

void kzpreferenceswidget::onAccept()
{
    // Stored before accept() closes the dialog, so anything reacting to its signals finds the new
    // values.
    storePages(*m_pendingSettings, StoreMode::Accept);
    accept();
}

// The values of the pages that take effect after a restart (Global, AutoSave, OpenGL, Pen & Touch).
void kzpreferenceswidget::storeRestartPages(KZSettings &restart) const
{
    const KZPreferencesForm &f = *m_form;
    // The restart pages show the pending values: a combo box without a selection keeps those.
    const KZSettings &shown = *m_pendingSettings;
    restart.language = comboValue(f.global_lang_combo, shown.language);
    restart.iconSize = comboValue(f.global_icon_combo, shown.iconSize);
    restart.fontSize = comboValue(f.global_font_combo, shown.fontSize);
    // Same rule as comboValue, written out because the font type is a string.
    restart.setFontType(f.global_fonttype_combo->currentIndex() >= 0
                            ? f.global_fonttype_combo->currentData().toString()
                            : shown.fontType());
    restart.theme = comboValue(f.global_theme_combo, shown.theme);
    restart.nativeMenu = f.global_menu_check->isChecked();
    restart.styleFlag = f.global_title_check->isChecked();
    restart.undoCount = comboValue(f.global_undo_combo, shown.undoCount);
    restart.startup = comboValue(f.global_startup_combo, shown.startup);
    restart.animateGui = f.global_anim_check->isChecked();

    restart.enableAutoSave = f.autosave_enable_check->isChecked();
    restart.autoSaveInterval = int(spinValue(f.autosave_interval));
    restart.autoSaveShowDialog = f.autosave_dialog_check->isChecked();

    restart.glCore = comboValue(f.gl_combo_core, shown.glCore);
    restart.glSamples = comboValue(f.gl_combo_samples, shown.glSamples);
    restart.glSwapInterval = f.gl_check_interval->isChecked() ? 1 : 0;
    restart.maxTextureSize = comboValue(f.gl_combo_texsize, shown.maxTextureSize);
    // The boxes were loaded from floats widened to double, so an untouched value converts back to
    // exactly the same float.
    restart.lineWidth = float(spinValue(f.gl_spin_linewidth));
    restart.pointSize = float(spinValue(f.gl_spin_pointsize));
    restart.lineWidthTools = float(spinValue(f.gl_spin_linewidthtools));
    restart.pointSizeTools = float(spinValue(f.gl_spin_pointsizetools));
    restart.smoothTexture = f.gl_check_smooth->isChecked() ? 1 : 0;
    restart.gradBG = comboValue(f.gl_combo_grad, shown.gradBG);
    restart.faceBlendRatio = float(spinValue(f.gl_spin_blend));
    restart.penMode = comboValue(f.pentouch_combo, shown.penMode);
    restart.enableTouch = f.touch_enable_check->isChecked();
}

void kzpreferenceswidget::storePages(KZSettings &restart, StoreMode mode)
{
    KZSettings *liveSettings = KZSettings::instance();
    // Without live settings nothing is stored, not even the restart values.
    if (!liveSettings)
        return;
    KZSettings &live = *liveSettings;
    const KZPreferencesForm &f = *m_form;
    const bool accepting = mode == StoreMode::Accept;

    storeRestartPages(restart);

    live.enableBackup = f.backup_enable_check->isChecked();
    live.setBackupDir(f.backup_dir->text());

    // The colours are written only on accept, and only if one was changed since the pages were
    // loaded.
    if (accepting && m_colorsChanged)
        storeViewColors();

    live.rotateRatio = float(spinValue(f.nv_spin_rotateratio));
    live.zoomRatio = float(spinValue(f.nv_spin_zoomratio));
    live.reverseX = f.nv_rev_x->isChecked();
    live.reverseY = f.nv_rev_y->isChecked();
    live.reverseW = f.nv_rev_w->isChecked();
    // These pages were loaded from the live settings, so an empty selection keeps the live value,
    // not the pending one.
    live.lrDrag = comboValue(f.nv_lrdrag, live.lrDrag);
    live.wheel = comboValue(f.nv_wheel, live.wheel);
    live.animateCamera = f.nv_anim->isChecked();
    live.cameraRotateLimit = comboValue(f.nv_combo_cameralimit, live.cameraRotateLimit);

    live.operationMargin = float(spinValue(f.op_spin_operationmargin));
    live.vertexClickMargin = float(spinValue(f.op_spin_clickmargin));
    live.symmetryMargin = float(spinValue(f.op_spin_symmargin));
    live.snapMargin = float(spinValue(f.op_spin_snapmargin));
    live.uvClickMargin = float(spinValue(f.op_spin_uvclickmargin));
    live.uvSymmetryMargin = float(spinValue(f.op_spin_uvsymmargin));
    live.uvSnapMargin = float(spinValue(f.op_spin_uvsnapmargin));
    live.handleRatio = float(spinValue(f.op_spin_handleratio));
    // The handles turn before the new value is stored.
    const bool reversed = f.op_check_rev->isChecked();
    // Emitted only on a real change. A receiver must use the argument, as live.handleZRev still
    // holds the old value during the signal.
    if (reversed != live.handleZRev)
        emit live.OPHandleZRevCHanged(reversed);
    live.handleZRev = reversed;

    live.uvViewMode = comboValue(f.uv_view_combo, live.uvViewMode);
    const float brightness = float(spinValue(f.uv_brightness_spin));
    // Compared as floats before the old value is overwritten; an unedited box gives back the same
    // float and causes no update.
    const bool brightnessChanged = brightness != live.uvBrightness;
    live.uvBrightness = brightness;
    if (accepting && brightnessChanged) {
        // The call passes no brightness, so the new value is already in the settings when it runs.
        if (KZRenderer *renderer = KZRenderer::instance())
            renderer->updateUVQuadBrightness();
    }

    const QLineEdit *const panelEdits[] = {f.panel_edit1, f.panel_edit2, f.panel_edit3, f.panel_edit4};
    // This has to come before the loop that stores the names, or each comparison would find equal
    // texts and no signal would go out. Panels are numbered from 1 in the signal: the second edit,
    // index 1, is sent as 2.
    if (accepting) {
        for (int i = 0; i < 4; ++i) {
            if (panelEdits[i]->text() != live.customPanelNames.value(i))
                emit panelNameChanged(panelEdits[i]->text(), i + 1);
        }
    }
    for (int i = 0; i < 4; ++i)
        live.customPanelNames[i] = panelEdits[i]->text();

    if (!accepting)
        return;
    // The current tool's key sequence may have changed on the Shortcuts page.
    KZSolution *solution = KZSolution::instance();
    // Each link may be missing: the document, its current tool, a parent that is the main window,
    // and its tool panel. Then the redraw is skipped and the tool tips are still refreshed.
    if (KZTool *tool = solution ? solution->currentTool() : nullptr) {
        auto *window = qobject_cast<kzmainwidget *>(parentWidget());
        if (kztoolwidget *panel = window ? window->toolPanel() : nullptr)
            panel->redrawToolString(tool);
    }
    live.refreshShortcutToolTips();
}

// The button box's way out; it goes through reject() so that the undoing is written once.
void kzpreferenceswidget::onReject()
{
    reject();
}

// Overrides QDialog's version, so the Escape key and closing the window undo the edits just as the
// Cancel button does.
void kzpreferenceswidget::reject()
{
    // Must come before loadPages, which takes the present shortcuts as the new saved keys. If
    // Ctrl+S was changed to Ctrl+K, this sets Ctrl+S again and the rebuilt tree shows it; the
    // other way round, Ctrl+K would be saved as the original.
    restoreShortcutKeys();
    loadPages();
    QDialog::reject();
}

void kzpreferenceswidget::onItemChanged(QListWidgetItem *item)
{
    // The item is null when the list has no current row; the page then stays as it is.
    if (item)
        m_form->stackedWidget->setCurrentIndex(m_form->listWidget->row(item));
}

// The index argument is ignored and the box is read instead, so the slot serves both the signal
// and the direct call in loadPages.
void kzpreferenceswidget::onGLModeChanged(int)
{
    // A profile that no item offers (the core profile, set in the file) is the one kept.
    const int profile = comboValue(m_form->gl_combo_core, m_pendingSettings->glCore);
    // Profile 2 turns off both line width boxes; the point size boxes stay usable. Their values
    // are still stored while disabled.
    m_form->gl_spin_linewidth->setEnabled(profile != 2);
    m_form->gl_spin_linewidthtools->setEnabled(profile != 2);
}

// Changes only the text field; the folder reaches the settings when storePages runs, and a
// cancelled dialog reloads the stored one.
void kzpreferenceswidget::onBackupButtonClicked()
{
    const QDir base(applicationFolder());
    const QString folder = KZDialogService::instance()->existingFolder(this, tr("Open Directory"), base.path());
    // An empty result means no folder was chosen, and the field keeps its text.
    if (folder.isEmpty())
        return;
    // Stored relative to the application folder: with a base of /opt/app, /opt/app/backup becomes
    // backup and /opt/data becomes ../data. On Windows a folder on another drive stays absolute.
    const QString relative = base.relativeFilePath(folder);
    m_form->backup_dir->setText(relative);
    qDebug("%s", qUtf8Printable(relative));
}
