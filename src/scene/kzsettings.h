#pragma once

#include "scene/kzshortcutitem.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class KZAddonEngine;
class KZPreferencesEditor;
class KZTool;
class QAbstractButton;
class QAction;
class QDialog;
class QPixmap;
class QSettings;
class QWidget;

// A (owner, kind, name) entry that panels register for the context menus of the main window.
struct KZActionSource
{
    QPointer<QObject> owner;
    int kind = 0;
    QString name;
};

// Process-wide preferences. Created first at start-up and released last; everything reaches it
// through KZSettings::instance(). load() reads "kazuv.ini" and "panel.ini" from the application
// folder, save() writes them back with every key in its fixed order. A key missing from a file
// keeps the value held in memory.
//
// The preferences are plain public members, read and written directly by their users (the
// preferences dialog writes them, views and tools read them).
class KZSettings : public QObject
{
    Q_OBJECT
public:
    enum { DisplayColorCount = 38 };

    // A Process object becomes the process-wide instance when there is none; a Private one (such as
    // the preferences dialog's pending copy) never does.
    enum class Scope { Process, Private };
    explicit KZSettings(Scope scope = Scope::Process);
    ~KZSettings() override;

    // The process-wide instance: the first Process object constructed and not yet destroyed, or null.
    static KZSettings *instance();

    void load();
    void save();

    // File names of the two preference files, and the folder they are read from and written to
    // (the application folder unless set otherwise, see setFolder).
    static QString preferencesFileName();   // "kazuv.ini"
    static QString panelFileName();         // "panel.ini"
    QString folder() const;
    void setFolder(const QString &folder);

    // Every stored key of "kazuv.ini" (after Version/AppVer) and of "panel.ini", in file order.
    static QStringList preferenceKeys();
    static QStringList panelKeys();

    // Rewrites the ini file so that the named groups and keys come in the given order (QSettings
    // sorts them); other groups and keys follow in the order they had. False when it failed.
    static bool orderKeysInFile(const QString &path, const QStringList &keys);

    // Removes the keys that older versions stored and this one no longer uses.
    static void removeObsoleteKeys(QSettings &settings);

    QColor displayColor(int index) const;
    void setDisplayColor(int index, const QColor &color);
    static QColor themeColor(int theme);

    QString fontType() const { return m_fontType; }
    void setFontType(const QString &face) { m_fontType = face; }
    QString backupDir() const { return m_backupDir; }
    void setBackupDir(const QString &dir) { m_backupDir = dir; }

    int menuBarHeight() const { return m_menuBarHeight; }
    void setMenuBarHeight(int height) { m_menuBarHeight = height; }
    int menuBarMinimumHeight() const { return m_menuBarMinimumHeight; }
    void setMenuBarMinimumHeight(int height) { m_menuBarMinimumHeight = height; }

    static int rippleDuration() { return 1000; }
    static int rippleRadius();

    // The blurred desktop wallpaper behind the main menu bar; null where the desktop offers none.
    const QPixmap *wallpaper() const { return m_wallpaper.get(); }

    // The main window and the hidden preferences dialog (a child of the main window), made by the
    // factory the main window registers; without one there is no dialog.
    using PreferencesFactory = KZPreferencesEditor *(*)(QWidget *mainWindow);
    static void setPreferencesFactory(PreferencesFactory factory);
    void createPreferences(QWidget *mainWindow);
    void showPreferences();
    bool isPreferencesVisible() const;
    QWidget *mainWindow() const;
    KZPreferencesEditor *preferences() const;

    // Tool tips of the registered actions and shortcut buttons: each shows its base tool tip
    // followed by " (shortcut)" when it has a shortcut. The base tool tip is remembered, so a
    // second call only replaces the suffix and parentheses of the base text itself stay; a tool
    // tip that someone set in between becomes the new base.
    void appendShortcutsToToolTips();   // once the shortcuts are loaded
    void refreshShortcutToolTips();     // after the shortcuts were edited

    // Stored in "kazuv.ini".
    int language;
    int iconSize = 18;
    int fontSize = 8;
    int theme = -1;
    bool nativeMenu = true;
    bool useHsv = false;
    int undoCount = 32;
    int startup = 0;
    bool animateGui = true;
    bool enableAutoSave = true;
    int autoSaveInterval = 60;
    bool autoSaveShowDialog = true;
    bool enableBackup = false;
    int glCore = 1;
    int glSamples = 8;
    int glSwapInterval = 0;
    float lineWidth = 1.0f;
    float pointSize = 5.0f;
    float lineWidthTools = 2.0f;
    float pointSizeTools = 5.0f;
    int smoothTexture = 1;
    int maxTextureSize = 512;
    int gradBG = 2;
    float faceBlendRatio = 0.2f;
    float normalLength = 10.0f;
    float rotateRatio = 1.0f;
    float zoomRatio = 1.0f;
    bool reverseX = false;
    bool reverseY = false;
    bool reverseW = false;
    int lrDrag = 1;
    int wheel = 2;
    bool autoOrtho = true;
    bool animateCamera = true;
    int cameraRotateLimit = 4;
    float operationMargin = 3.0f;
    float vertexClickMargin = 12.0f;
    float symmetryMargin = 4.0f;
    float snapMargin = 12.0f;
    float uvClickMargin = 12.0f;
    float uvSymmetryMargin = 4.0f;
    float uvSnapMargin = 3.0f;
    float handleRatio = 1.0f;
    bool handleZRev = false;
    int uvViewMode = 0;
    float uvBrightness = 0.5f;

    // Stored in "panel.ini".
    QStringList customPanelNames;   // always four entries
    int penMode = 0;
    bool enableTouch = false;

    // Held in memory only.
    double uiScale = 1.0;           // primary screen's logical DPI / 96, set at start-up
    bool styleFlag = true;
    int navigationButtonSize = 32;
    int cameraOption = 1;
    bool srtGeometry = true;        // the transform tool's Geometry and Children options
    bool srtChildren = true;

    // Application-wide lists; the settings own none of their entries.
    QList<QPointer<QAction>> commandActions;
    QList<QPointer<KZTool>> tools;  // the tool bar appends each tool
    QList<QPointer<QAbstractButton>> shortcutButtons;
    QList<KZShortcutItem> panelShortcutItems;  // the tool option panel's sub-mode buttons
    QVariantList toolPanelValues;
    QList<KZActionSource> actionSources;
    // The add-on packages loaded at start-up, in load order (the add-on loader owns them).
    QList<KZAddonEngine *> addonPackages;

signals:
    void DPColorChanged();
    void OPHandleZRevCHanged(bool reversed);

private:
    template <class Visitor> void visitPreferenceKeys(Visitor &&visit);
    template <class Visitor> void visitPanelKeys(Visitor &&visit);
    void applyScaleDefaults();
    void updateShortcutToolTips();

    QString m_folder;
    QString m_fontType;
    QString m_backupDir = QStringLiteral("backup");
    QColor m_displayColors[DisplayColorCount];
    int m_menuBarHeight = 0;
    int m_menuBarMinimumHeight = 0;
    std::unique_ptr<QPixmap> m_wallpaper;
    QPointer<QWidget> m_mainWindow;
    KZPreferencesEditor *m_preferences = nullptr;  // alive while m_preferencesDialog is
    QPointer<QDialog> m_preferencesDialog;
};
