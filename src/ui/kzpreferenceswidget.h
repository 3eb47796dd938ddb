#pragma once

#include "scene/kzpreferenceseditor.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QKeySequence>

#include <memory>
#include <utility>

class KZDoubleSpinBox;
class KZSettings;
class KZSimpleColorPicker;
class KZSpinBox;
class QAbstractButton;
class QAbstractSpinBox;
class QAction;
class QListWidgetItem;
class QTimer;
class QTreeWidgetItem;
struct KZPreferencesForm;

// The preferences dialog, created hidden by the settings as a child of the main window and shown
// by them (loadSettings, then a modal run).
//
// Restart pages (Global, AutoSave, Pen & Touch, OpenGL) are loaded from and accepted into a
// private pending copy of the settings; the live settings get their values only through
// commitToSettings, when the settings are saved at shut-down, so they act at the next start.
// Live pages (Backup, Operation, Navigation, View Color, UV Operation, Custom Panel) are loaded
// from and accepted into the live settings. The Shortcuts page sets the key sequences of the
// actions and buttons at once. Cancel, Escape and the close button put back the key sequences
// of the last load and reload every page, so nothing cancelled reaches the settings.
//
// The dialog also owns the auto-save timer, armed by a load from the pending AutoSave values.
class kzpreferenceswidget : public QDialog, public KZPreferencesEditor
{
    Q_OBJECT
public:
    explicit kzpreferenceswidget(QWidget *parent = nullptr);
    ~kzpreferenceswidget() override;

    void loadSettings() override;
    void commitToSettings() override;
    bool colorsChanged() const override { return m_colorsChanged; }
    QDialog *dialog() override { return this; }

    // The accepted restart values; never the process-wide settings, never read from or written to
    // a file.
    const KZSettings *pendingSettings() const { return m_pendingSettings.get(); }
    // The running auto-save timer; null while none is armed.
    QTimer *autoSaveTimer() const { return m_autoSaveTimer; }
    KZSimpleColorPicker *colorPicker() const { return m_colorPicker; }

    // Cancel, Escape and the close button: restores the key sequences and reloads the pages.
    void reject() override;

signals:
    // Custom panel `index` (1 to 4) got the name `name` on OK.
    void panelNameChanged(const QString &name, int index);

public slots:
    void onItemChanged(QListWidgetItem *item);
    void onAccept();
    void onReject();
    void onBackupButtonClicked();
    void onGLModeChanged(int index);
    // View Color page (kzpreferencescolorpage.cpp).
    void onDPColorItemChanged(QListWidgetItem *item);
    void onDPColorChanged(const QColor &color);
    // Shortcuts page (kzpreferencesshortcutpage.cpp).
    void onActionsItemChanged(QTreeWidgetItem *current);
    void onKeySequenceChanged();
    void onKeySequenceClear();

private:
    void fillPageList();
    // Every page from its source; loadSettings adds the auto-save timer.
    void loadPages();
    void armAutoSaveTimer();
    // Spin boxes are set silently. An untouched box gives back the value it was loaded with, also
    // one outside its range or with more decimals than it shows.
    void loadSpin(KZSpinBox *spin, int value);
    void loadSpin(KZDoubleSpinBox *spin, double value);
    double spinValue(const QAbstractSpinBox *spin) const;
    // The pages' widgets into the settings: restart pages into `restart`, live pages into the
    // live settings. OK also notifies and refreshes; the commit at shut-down only stores.
    enum class StoreMode { Accept, Commit };
    void storePages(KZSettings &restart, StoreMode mode);
    void storeRestartPages(KZSettings &restart) const;

    // View Color page (kzpreferencescolorpage.cpp): its widgets and connections, its load, and
    // the edited colours into the live settings.
    void setupViewColorPage();
    void loadViewColorPage();
    void storeViewColors();
    // Shortcuts page (kzpreferencesshortcutpage.cpp): its widgets and connections, its load, and
    // the key sequences of the last load put back.
    void setupShortcutPage();
    void loadShortcutPage();
    void restoreShortcutKeys();

    std::unique_ptr<KZPreferencesForm> m_form;
    std::unique_ptr<KZSettings> m_pendingSettings;
    KZSimpleColorPicker *m_colorPicker = nullptr;  // child of the View Color page
    bool m_colorsChanged = false;
    QTimer *m_autoSaveTimer = nullptr;              // child of the dialog
    QHash<QAction *, QKeySequence> m_savedActionKeys;
    QHash<QAbstractButton *, QKeySequence> m_savedButtonKeys;
    QHash<QObject *, QTreeWidgetItem *> m_groupItemOf;
    QHash<const QAbstractSpinBox *, std::pair<double, double>> m_loadedSpinValues;  // (loaded, shown)
};
