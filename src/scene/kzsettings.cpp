/*
 * Keeps the program's preferences and panel settings in memory and moves them to and from two INI
 * files in one folder. Two visitor functions pair each file key with its member, and load, save
 * and the key lists run them with a reading, writing or collecting visitor, so the three cannot
 * disagree about names. A save lets QSettings write the values, then rewrites the file's text in
 * the visitors' order. The rest hands out display and theme colours, connects to a preferences
 * dialog built by a registered factory, and keeps shortcuts shown in tool tips. The factory must
 * be set before the dialog is created.
 */
#include "scene/kzsettings.h"

#include "app/kzapplication.h"
#include "app/kzutility.h"
#include "scene/kzpreferenceseditor.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QKeySequence>
#include <QLocale>
#include <QPixmap>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>

namespace {

// Set by the first Process-scope object and cleared by that same object's destructor; null before
// and after. Private-scope objects never touch it.
KZSettings *s_instance = nullptr;

// Display colours: the slot of each key, in the order the file lists them (index order, except
// that DP_SEL_EDGE comes before DP_HOT_EDGE and DP_ACT_PHYS before DP_SEL_PHYS). Slots 17 and 37
// have no key.
struct ColorKey
{
    // Index into m_displayColors. The constructor and the visitor use it without a range check, so
    // it must stay below DisplayColorCount.
    int slot;
    const char *name;
    QRgb defaultColor;
};

// Packs the channels as QRgb does, alpha in the top byte, then red, green and blue. For example,
// argb(76, 76, 90, 120) gives 0x784C4C5A. The masks keep an oversized channel from spilling into
// its neighbour.
constexpr QRgb argb(int r, int g, int b, int a)
{
    return (QRgb(a & 0xff) << 24) | (QRgb(r & 0xff) << 16) | (QRgb(g & 0xff) << 8) | QRgb(b & 0xff);
}

// The row order is the order in the saved file, because preferenceKeys collects the names by
// walking this table. Rows can be moved without changing which colour a key means, since the slot
// is explicit, but a renamed key no longer finds its stored value.
const ColorKey colorKeys[] = {
    {0, "DP_ACT_BG", argb(125, 130, 140, 255)},
    {1, "DP_BG", argb(127, 127, 127, 255)},
    {2, "DP_GRID_BASE", argb(76, 76, 90, 120)},
    {3, "DP_GRID_X", argb(204, 76, 76, 178)},
    {4, "DP_GRID_Y", argb(76, 178, 76, 178)},
    {5, "DP_GRID_Z", argb(76, 76, 230, 178)},
    {6, "DP_GRID_UV", argb(76, 76, 90, 127)},
    {7, "DP_EDGE", argb(102, 102, 127, 178)},
    {8, "DP_UV_EDGE", argb(102, 102, 127, 178)},
    {9, "DP_ACT_EDGE", argb(178, 152, 102, 255)},
    {11, "DP_SEL_EDGE", argb(0, 255, 255, 255)},
    {10, "DP_HOT_EDGE", argb(160, 255, 64, 255)},
    {12, "DP_TOOL_EDGE", argb(255, 0, 0, 204)},
    {13, "DP_VERT", argb(112, 112, 137, 255)},
    {14, "DP_ACT_VERT", argb(230, 152, 50, 255)},
    {15, "DP_SEL_VERT", argb(0, 255, 255, 255)},
    {16, "DP_HOT_VERT", argb(160, 255, 64, 255)},
    {18, "DP_SEL_UV", argb(152, 204, 50, 204)},
    {19, "DP_PIN_UV", argb(255, 0, 0, 204)},
    {20, "DP_SEL_FACE", argb(192, 32, 32, 128)},
    {21, "DP_HOT_FACE", argb(192, 128, 32, 255)},
    {22, "DP_SEL_FACE_E", argb(128, 96, 96, 255)},
    {23, "DP_ACT_BONE", argb(0, 255, 178, 255)},
    {24, "DP_SEL_BONE", argb(255, 204, 0, 255)},
    {25, "DP_HOT_BONE", argb(204, 255, 52, 255)},
    {26, "DP_ACT_CTRL", argb(0, 255, 128, 204)},
    {27, "DP_SEL_CTRL", argb(255, 178, 64, 255)},
    {29, "DP_ACT_PHYS", argb(255, 244, 0, 255)},
    {28, "DP_SEL_PHYS", argb(255, 48, 48, 255)},
    {30, "DP_SEL_FRAME", argb(255, 204, 0, 255)},
    {31, "DP_ACT_FRAME", argb(255, 0, 0, 255)},
    {32, "DP_FLOW", argb(255, 76, 0, 255)},
    {33, "DP_NORMAL", argb(0, 255, 128, 204)},
    {34, "DP_ROT_NORMAL", argb(255, 128, 0, 255)},
    {35, "DP_FIX_NORMAL", argb(32, 32, 255, 255)},
    {36, "DP_SEL_NORMAL", argb(255, 0, 0, 255)},
};

// Full "group/key" names that the visitors no longer mention. QSettings keeps keys it is not told
// to change, so a plain save would leave these in the file; removeObsoleteKeys takes them out.
const char *const obsoleteKeys[] = {
    "Global/Country",      "Global/NativeTitleBar", "Navigation/iconSize", "Navigation/AXISorLR",
    "Navigation/camera0",  "Navigation/camera1",    "Navigation/camera2",
};

// Written on each save and not read back by load. It is not part of visitPreferenceKeys, so save
// names it separately, ahead of the preference keys, which puts its group first.
const char versionKey[] = "Version/AppVer";

// Floats are written as the shortest decimal text that reads back as the same 32-bit value, so
// the file stays readable (QSettings would store a float as an opaque @Variant blob).
QString floatText(float value)
{
    // Six to eight digits are tried in turn: 0.1f already passes at six as "0.1", while one third
    // needs eight, "0.33333334".
    for (int precision = 6; precision < 9; ++precision) {
        const QString text = QString::number(double(value), 'g', precision);
        if (text.toFloat() == value)
            return text;
    }
    // Nine significant digits are enough to bring back any finite 32-bit float, so this last form
    // needs no check.
    return QString::number(double(value), 'g', 9);
}

// Reads and writes one member per key with the member's current value as the default.
struct Reader
{
    QSettings &file;

    // The reference parameters make the overload match the member's exact type, so a visited
    // member must be an int, bool, float, QString or QColor. The default covers a missing key
    // only: a stored text that is not a number makes toInt return 0.
    void operator()(const QString &key, int &value) const { value = file.value(key, value).toInt(); }
    void operator()(const QString &key, bool &value) const { value = file.value(key, value).toBool(); }
    void operator()(const QString &key, float &value) const { value = file.value(key, value).toFloat(); }
    void operator()(const QString &key, QString &value) const { value = file.value(key, value).toString(); }
    void operator()(const QString &key, QColor &value) const
    {
        // Colours are stored as one unsigned ARGB number. fromRgba is needed to keep the alpha,
        // which the QColor constructor taking a QRgb ignores.
        value = QColor::fromRgba(file.value(key, uint(value.rgba())).toUInt());
    }
};

struct Writer
{
    QSettings &file;

    void operator()(const QString &key, int value) const { file.setValue(key, value); }
    void operator()(const QString &key, bool value) const { file.setValue(key, value); }
    // Goes through floatText so that the file holds plain decimal text; Reader's toFloat turns
    // that text back into the same value.
    void operator()(const QString &key, float value) const { file.setValue(key, floatText(value)); }
    void operator()(const QString &key, const QString &value) const { file.setValue(key, value); }
    void operator()(const QString &key, const QColor &value) const { file.setValue(key, uint(value.rgba())); }
};

// Ignores the values and records only the names, in visiting order. It holds a reference to the
// caller's list, so the names survive the temporary collector passed to the visitor.
struct KeyCollector
{
    QStringList &keys;

    template <class T> void operator()(const QString &key, const T &) const { keys.append(key); }
};

// QSettings writes the groups of a new file and the keys inside every group in alphabetical
// order. This puts the groups and keys that `keys` names into that order, in place; groups and
// keys that it does not name (other parts of the program keep some in the same files) follow in
// the order they had.
bool putKeysInOrder(const QString &path, const QStringList &keys)
{
    // Works on the text of the file, not through QSettings, so value texts and their escapes pass
    // through undecoded. A file that cannot be opened is left alone and the result is false.
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    struct Group
    {
        QString header;
        QStringList lines;
    };
    // Lines ahead of the first group header; they stay at the top of the rewritten file.
    QStringList preamble;
    QList<Group> groups;
    QTextStream reader(&in);
    reader.setCodec("UTF-8");
    while (!reader.atEnd()) {
        const QString line = reader.readLine();
        const QString trimmed = line.trimmed();
        // Blank lines are dropped here because the writing loop puts one between groups itself;
        // keeping them would add more with every save.
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')))
            groups.append({trimmed, {}});
        else if (groups.isEmpty())
            preamble.append(line);
        else
            groups.last().lines.append(line);
    }
    in.close();

    // Rank of every named group and of every named key inside its group.
    QStringList groupOrder;
    QHash<QString, QStringList> keyOrder;
    for (const QString &key : keys) {
        const int slash = key.indexOf(QLatin1Char('/'));
        // QSettings files a key without a group under [General], so such a key is ranked there.
        // Only the first slash splits: "GL/Core" becomes key "Core" of group "GL", and without a
        // slash mid(0) below keeps the whole name.
        const QString group = slash < 0 ? QStringLiteral("General") : key.left(slash);
        if (!groupOrder.contains(group))
            groupOrder.append(group);
        keyOrder[group].append(key.mid(slash + 1));
    }

    auto lineKey = [](const QString &line) { return line.left(line.indexOf(QLatin1Char('='))).trimmed(); };
    auto groupName = [](const Group &g) { return g.header.mid(1, g.header.size() - 2); };

    QList<Group> ordered;
    for (const QString &name : groupOrder) {
        for (int i = 0; i < groups.size(); ++i) {
            if (groupName(groups.at(i)) != name)
                continue;
            // Taking the group out of the list leaves in groups only what no key names. The loop
            // must stop after this, as the indexes have shifted.
            Group g = groups.takeAt(i);
            const QStringList &order = keyOrder.value(name);
            // Keys that are not named all get the rank just past the last one, and the stable sort
            // keeps them in their old order. With the order Language, IconSize, the lines Foo,
            // IconSize, Language rank 2, 1, 0 and come out as Language, IconSize, Foo.
            std::stable_sort(g.lines.begin(), g.lines.end(), [&](const QString &a, const QString &b) {
                int ra = order.indexOf(lineKey(a));
                int rb = order.indexOf(lineKey(b));
                if (ra < 0)
                    ra = order.size();
                if (rb < 0)
                    rb = order.size();
                return ra < rb;
            });
            ordered.append(g);
            break;
        }
    }
    // What is left are the groups no key named, in their old order.
    ordered.append(groups);

    // QSaveFile writes to a temporary file and replaces the real one only in commit, so a failure
    // on the way leaves the settings as QSettings wrote them.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream writer(&out);
    writer.setCodec("UTF-8");
    for (const QString &line : qAsConst(preamble))
        writer << line << '\n';
    for (int i = 0; i < ordered.size(); ++i) {
        if (i > 0 || !preamble.isEmpty())
            writer << '\n';
        writer << ordered.at(i).header << '\n';
        for (const QString &line : ordered.at(i).lines)
            writer << line << '\n';
    }
    // The stream buffers its text; it must reach the file before commit, or the end of the
    // settings would be missing.
    writer.flush();
    return out.commit();
}

} // namespace

KZSettings::KZSettings(Scope scope)
    : language(QLocale::system().language())
    , customPanelNames({QString(), QString(), QString(), QString()})
{
    // Every listed slot gets its default here, so a key missing from the file still has a colour
    // when load runs.
    for (const ColorKey &key : colorKeys)
        m_displayColors[key.slot] = QColor::fromRgba(key.defaultColor);
    // A later Process object does not replace the first, nor does it take over when the first is
    // destroyed.
    if (!s_instance && scope == Scope::Process)
        s_instance = this;
}

KZSettings::~KZSettings()
{
    if (s_instance == this)
        s_instance = nullptr;
}

KZSettings *KZSettings::instance()
{
    return s_instance;
}

// The one list of what kazuv.ini holds. A setting added here is loaded, saved and ordered without
// further changes. The order of the calls is the order in the file, both of groups (by first
// appearance) and of keys within a group.
template <class Visitor> void KZSettings::visitPreferenceKeys(Visitor &&visit)
{
    visit(QStringLiteral("Global/Language"), language);
    visit(QStringLiteral("Global/IconSize"), iconSize);
    visit(QStringLiteral("Global/FontSize"), fontSize);
    visit(QStringLiteral("Global/FontType"), m_fontType);
    visit(QStringLiteral("Global/Theme"), theme);
    visit(QStringLiteral("Global/NativeMenu"), nativeMenu);
    visit(QStringLiteral("Global/UseHSV"), useHsv);
    visit(QStringLiteral("Global/UndoCount"), undoCount);
    visit(QStringLiteral("Global/Startup"), startup);
    visit(QStringLiteral("Global/AnimateGui"), animateGui);
    visit(QStringLiteral("AutoSave/EnableAutoSave"), enableAutoSave);
    visit(QStringLiteral("AutoSave/Interval"), autoSaveInterval);
    visit(QStringLiteral("AutoSave/ShowDialog"), autoSaveShowDialog);
    visit(QStringLiteral("Backup/EnableBackup"), enableBackup);
    visit(QStringLiteral("Backup/BackupDir"), m_backupDir);
    // Passes the member by reference, so Reader fills the colour slot directly.
    for (const ColorKey &key : colorKeys)
        visit(QLatin1String("DisplayColor/") + QLatin1String(key.name), m_displayColors[key.slot]);
    visit(QStringLiteral("GL/Core"), glCore);
    visit(QStringLiteral("GL/Samples"), glSamples);
    visit(QStringLiteral("GL/SwapInterval"), glSwapInterval);
    visit(QStringLiteral("GL/LineWidth"), lineWidth);
    visit(QStringLiteral("GL/PointSize"), pointSize);
    visit(QStringLiteral("GL/LineWidthTools"), lineWidthTools);
    visit(QStringLiteral("GL/PointSizeTools"), pointSizeTools);
    visit(QStringLiteral("GL/SmoothTexture"), smoothTexture);
    visit(QStringLiteral("GL/MaxTextureSize"), maxTextureSize);
    visit(QStringLiteral("GL/GradBG"), gradBG);
    visit(QStringLiteral("GL/FaceBlendRatio"), faceBlendRatio);
    visit(QStringLiteral("GL/NormalLength"), normalLength);
    visit(QStringLiteral("Navigation/rotateRatio"), rotateRatio);
    visit(QStringLiteral("Navigation/zoomRatio"), zoomRatio);
    visit(QStringLiteral("Navigation/reverseX"), reverseX);
    visit(QStringLiteral("Navigation/reverseY"), reverseY);
    visit(QStringLiteral("Navigation/reverseW"), reverseW);
    visit(QStringLiteral("Navigation/LRdrag"), lrDrag);
    visit(QStringLiteral("Navigation/wheel"), wheel);
    visit(QStringLiteral("Navigation/autoOrtho"), autoOrtho);
    visit(QStringLiteral("Navigation/animateCamera"), animateCamera);
    visit(QStringLiteral("Navigation/CameraRotateLimit"), cameraRotateLimit);
    visit(QStringLiteral("Operation/OperationMargin"), operationMargin);
    visit(QStringLiteral("Operation/VertexClickMargin"), vertexClickMargin);
    visit(QStringLiteral("Operation/SymmetryMargin"), symmetryMargin);
    visit(QStringLiteral("Operation/SnapMargin"), snapMargin);
    visit(QStringLiteral("Operation/UVClickMargin"), uvClickMargin);
    visit(QStringLiteral("Operation/UVSymmetryMargin"), uvSymmetryMargin);
    visit(QStringLiteral("Operation/UVSnapMargin"), uvSnapMargin);
    visit(QStringLiteral("Operation/HandleRatio"), handleRatio);
    visit(QStringLiteral("Operation/HandleZRev"), handleZRev);
    visit(QStringLiteral("UVOperation/ViewMode"), uvViewMode);
    visit(QStringLiteral("UVOperation/Brightness"), uvBrightness);
}

// The same for panel.ini. Panel names are numbered from 1 in the file and from 0 in memory:
// customPanelNames[0] is "customPanel1/Name".
template <class Visitor> void KZSettings::visitPanelKeys(Visitor &&visit)
{
    for (int i = 0; i < 4; ++i)
        visit(QStringLiteral("customPanel%1/Name").arg(i + 1), customPanelNames[i]);
    visit(QStringLiteral("PenAndTouch/Mode"), penMode);
    visit(QStringLiteral("PenAndTouch/EnableTouch"), enableTouch);
}

QStringList KZSettings::preferenceKeys()
{
    QStringList keys;
    // A throwaway object supplies the members the visitor needs. Private scope keeps it from
    // becoming the process's instance.
    KZSettings(Scope::Private).visitPreferenceKeys(KeyCollector{keys});
    return keys;
}

QStringList KZSettings::panelKeys()
{
    QStringList keys;
    KZSettings(Scope::Private).visitPanelKeys(KeyCollector{keys});
    return keys;
}

QString KZSettings::preferencesFileName()
{
    return QStringLiteral("kazuv.ini");
}

QString KZSettings::panelFileName()
{
    return QStringLiteral("panel.ini");
}

// An empty m_folder means the application folder, so setFolder with an empty string goes back to
// it.
QString KZSettings::folder() const
{
    return m_folder.isEmpty() ? applicationFolder() : m_folder;
}

void KZSettings::setFolder(const QString &folder)
{
    m_folder = folder;
}

// At a scale of 2 the point sizes become 10, the tool line width 4, the handle ratio 2, and the
// rotate and zoom ratios 0.5. At 1 or below the members keep their values.
void KZSettings::applyScaleDefaults()
{
    if (uiScale <= 1.0)
        return;
    const float scale = float(uiScale);
    glSamples = 4;
    pointSize = 5.0f * scale;
    pointSizeTools = 5.0f * scale;
    lineWidthTools = 2.0f * scale;
    handleRatio = scale;
    rotateRatio = 1.0f / scale;
    zoomRatio = 1.0f / scale;
}

// The themes the preferences offer: "Default" (-1), "Dark Orange" (0), "Dark Blue" (3), "Dark Green"
// (4), "Dark Pink" (5). Any other stored number (the retired 1 and 2 among them) reads as 0.
static bool isKnownTheme(int theme)
{
    return theme == -1 || theme == 0 || (theme >= 3 && theme <= 5);
}

void KZSettings::load()
{
    // Must come before the files are read: these values serve as the defaults of missing keys, and
    // a stored value replaces them. Run afterwards, it would overwrite the user's choices on a
    // scaled display.
    applyScaleDefaults();

    const QDir dir(folder());
    {
        QSettings file(dir.filePath(preferencesFileName()), QSettings::IniFormat);
        // The language read falls back to the system's language, not to the value in memory.
        language = QLocale::system().language();
        visitPreferenceKeys(Reader{file});
        if (!isKnownTheme(theme))
            theme = 0;
    }
    {
        QSettings file(dir.filePath(panelFileName()), QSettings::IniFormat);
        visitPanelKeys(Reader{file});
    }

    // Linux desktops offer no wallpaper query that we rely on, so the menu bar paints none.
    m_wallpaper.reset();
}

void KZSettings::save()
{
    // Comes first so that whatever the dialog puts into the settings is part of this save.
    if (m_preferencesDialog)
        m_preferences->commitToSettings();

    const QDir dir(folder());
    const QString preferencesPath = dir.filePath(preferencesFileName());
    {
        QSettings file(preferencesPath, QSettings::IniFormat);
        file.setValue(QLatin1String(versionKey), floatText(applicationVersionNumber()));
        visitPreferenceKeys(Writer{file});
        // Forces the write now, so that status can report a failure and the reordering below finds
        // the new content on disk. A failure is only logged, and the save goes on to the panel
        // file.
        file.sync();
        if (file.status() != QSettings::NoError)
            qWarning("could not write %s", qUtf8Printable(preferencesPath));
    }
    // Runs after the block has destroyed the QSettings object, so no open object still works on
    // the file. The result is ignored because an unsorted file loads just as well.
    putKeysInOrder(preferencesPath, QStringList(QLatin1String(versionKey)) + preferenceKeys());

    const QString panelPath = dir.filePath(panelFileName());
    {
        QSettings file(panelPath, QSettings::IniFormat);
        visitPanelKeys(Writer{file});
        file.sync();
        if (file.status() != QSettings::NoError)
            qWarning("could not write %s", qUtf8Printable(panelPath));
    }
    putKeysInOrder(panelPath, panelKeys());
}

// Gives callers outside the same reordering for files and key lists of their own; keys they do not
// name are kept.
bool KZSettings::orderKeysInFile(const QString &path, const QStringList &keys)
{
    return putKeysInOrder(path, keys);
}

void KZSettings::removeObsoleteKeys(QSettings &settings)
{
    for (const char *key : obsoleteKeys)
        settings.remove(QLatin1String(key));
}

QColor KZSettings::displayColor(int index) const
{
    // An index out of range gives an invalid QColor, which callers can tell by isValid.
    if (index < 0 || index >= DisplayColorCount)
        return QColor();
    return m_displayColors[index];
}

// Ignores an index out of range. It sends no signal; DPColorChanged is emitted by showPreferences
// once the dialog closes.
void KZSettings::setDisplayColor(int index, const QColor &color)
{
    if (index < 0 || index >= DisplayColorCount)
        return;
    m_displayColors[index] = color;
}

QColor KZSettings::themeColor(int theme)
{
    switch (theme) {
    case 2: return QColor(220, 192, 174);
    case 3: return QColor(220, 220, 64);
    case 4: return QColor(220, 128, 0);
    case 5: return QColor(220, 64, 128);
    case 6: return QColor(64, 192, 64);
    case 7: return QColor(192, 64, 220);
    case 8: return QColor(64, 96, 255);
    // Themes -1, 0 and 1 end here, as does any number without a case of its own.
    default: return QColor(64, 192, 192);
    }
}

int KZSettings::rippleRadius()
{
    return dpiScaled(48);
}

namespace {
// Lets the dialog be built by code that this one does not depend on. While it is null,
// createPreferences only records the main window.
KZSettings::PreferencesFactory preferencesFactory = nullptr;
}

void KZSettings::setPreferencesFactory(PreferencesFactory factory)
{
    preferencesFactory = factory;
}

void KZSettings::createPreferences(QWidget *mainWindow)
{
    m_mainWindow = mainWindow;
    if (!mainWindow || !preferencesFactory)
        return;
    m_preferences = preferencesFactory(mainWindow);
    // m_preferencesDialog is the test for whether there is an editor: the other methods check it
    // before they touch m_preferences, so the two must be set together.
    m_preferencesDialog = m_preferences ? m_preferences->dialog() : nullptr;
}

void KZSettings::showPreferences()
{
    if (!m_preferencesDialog)
        return;
    // Asks the editor to load before each showing, since the settings may have changed since the
    // last one.
    m_preferences->loadSettings();
    m_preferencesDialog->exec();
    // exec runs its own event loop, in which the dialog may go away, so the pointer is tested
    // again before the editor is asked.
    if (m_preferencesDialog && m_preferences->colorsChanged())
        emit DPColorChanged();
}

bool KZSettings::isPreferencesVisible() const
{
    return m_preferencesDialog && m_preferencesDialog->isVisible();
}

QWidget *KZSettings::mainWindow() const
{
    return m_mainWindow.data();
}

KZPreferencesEditor *KZSettings::preferences() const
{
    return m_preferencesDialog ? m_preferences : nullptr;
}

// Does the same as refreshShortcutToolTips: the update recognises its own earlier suffix, so a
// first and a repeated call need no different handling.
void KZSettings::appendShortcutsToToolTips()
{
    updateShortcutToolTips();
}

void KZSettings::refreshShortcutToolTips()
{
    updateShortcutToolTips();
}

namespace {

// The tool tip a widget or action had before we added a suffix, and the text we then set.
const char baseToolTipProperty[] = "kzBaseToolTip";
// Compared with the current tool tip on the next update, to tell our own text from one set by
// other code since.
const char shownToolTipProperty[] = "kzShownToolTip";

// "Save" with Ctrl+S becomes "Save (Ctrl+S)". If the shortcut then changes to F2, the current text
// equals the one we set, so the stored base "Save" is used and the result is "Save (F2)", not a
// second suffix. A tool tip changed elsewhere does not match and becomes the new base.
QString toolTipWithShortcut(QObject *object, const QString &current, const QKeySequence &shortcut)
{
    QString base = current;
    const QVariant shown = object->property(shownToolTipProperty);
    if (shown.isValid() && shown.toString() == current)
        base = object->property(baseToolTipProperty).toString();
    QString text = base;
    // With no shortcut the bare base is returned, which also takes off a suffix set earlier.
    if (!shortcut.isEmpty())
        text += QLatin1String(" (") + shortcut.toString(QKeySequence::NativeText) + QLatin1Char(')');
    object->setProperty(baseToolTipProperty, base);
    object->setProperty(shownToolTipProperty, text);
    return text;
}

} // namespace

// Entries whose action or button has been destroyed read as null and are skipped, but stay in the
// lists. An action without a tool tip of its own reports one made from its text; that becomes its
// base and is then set explicitly, so it no longer follows the text.
void KZSettings::updateShortcutToolTips()
{
    for (const QPointer<QAction> &action : qAsConst(commandActions)) {
        if (action)
            action->setToolTip(toolTipWithShortcut(action, action->toolTip(), action->shortcut()));
    }
    for (const QPointer<QAbstractButton> &button : qAsConst(shortcutButtons)) {
        if (button)
            button->setToolTip(toolTipWithShortcut(button, button->toolTip(), button->shortcut()));
    }
}
