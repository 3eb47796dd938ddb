/*
 * Checks how KZSettings moves values between its fields and two ini files, kazuv.ini for
 * preferences and panel.ini for panel names and pen input. Tests of loading write raw ini text
 * first, then call setFolder() and load() and look at the fields. Tests of saving call save() and
 * parse the raw file again with keysInFile(), because the order of the lines is part of what is
 * checked and QSettings returns its keys sorted. setFolder() has to come before load() or save(),
 * and uiScale before load(), since it changes the defaults. The last tests cover theme colours and
 * the shortcut suffixes of tool tips, which need no file.
 */
#include "kztest.h"

#include "scene/kzsettings.h"

#include <QAction>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Gives the raw bytes, so two saves can be compared exactly. A file that is missing or cannot be
// opened reads as empty, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates, so the file holds this text alone. QVERIFY returns only from this helper: when the
// open fails the test is marked failed, but the caller goes on with its next line.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// "Group/key" of every key line of an ini file, in file order, and the raw value of each.
QStringList keysInFile(const QString &path, QHash<QString, QString> *values = nullptr)
{
    QStringList keys;
    QString group;
    const QList<QByteArray> lines = readAll(path).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        // A section line sets the group for the key lines after it, until the next section:
        // "[Global]" is 8 characters long, so mid(1, 6) gives "Global".
        if (line.startsWith(QLatin1Char('['))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // Splits at the first '=' only, so a value may contain more of them. The value stays as
        // the file spells it, with the quotes and escapes of the ini format.
        const int eq = line.indexOf(QLatin1Char('='));
        const QString name = line.left(eq);
        // QSettings writes keys without a group under [General], so that section adds no prefix:
        // recentFileList stays "recentFileList", while IconSize under [Global] becomes
        // "Global/IconSize".
        const QString key = group == QLatin1String("General") ? name : group + QLatin1Char('/') + name;
        keys.append(key);
        if (values)
            values->insert(key, line.mid(eq + 1));
    }
    return keys;
}

} // namespace

// Qt Test calls init() before every test function and again before every data row, so no row sees
// the ini files another one wrote.
class tst_KZSettings : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

    // Each row names one key and its value as raw text in the file. Colours are stored as one
    // unsigned decimal number with alpha in the top byte: qRgba(76, 76, 90, 120) is written as
    // 2018266202.
    void savesEveryKeyWithItsDefaultInFileOrder_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("version") << "Version/AppVer" << "225";
        QTest::newRow("icon size") << "Global/IconSize" << "18";
        QTest::newRow("font type") << "Global/FontType" << "";
        QTest::newRow("theme") << "Global/Theme" << "-1";
        QTest::newRow("native menu") << "Global/NativeMenu" << "true";
        QTest::newRow("undo count") << "Global/UndoCount" << "32";
        QTest::newRow("auto-save interval") << "AutoSave/Interval" << "60";
        QTest::newRow("backup dir") << "Backup/BackupDir" << "backup";
        QTest::newRow("active background") << "DisplayColor/DP_ACT_BG" << QString::number(qRgba(125, 130, 140, 255));
        QTest::newRow("grid base alpha") << "DisplayColor/DP_GRID_BASE" << QString::number(qRgba(76, 76, 90, 120));
        QTest::newRow("selected normal") << "DisplayColor/DP_SEL_NORMAL" << QString::number(qRgba(255, 0, 0, 255));
        QTest::newRow("gl core") << "GL/Core" << "1";
        QTest::newRow("samples") << "GL/Samples" << "8";
        QTest::newRow("face blend") << "GL/FaceBlendRatio" << "0.2";
        QTest::newRow("normal length") << "GL/NormalLength" << "10";
        QTest::newRow("camera limit") << "Navigation/CameraRotateLimit" << "4";
        QTest::newRow("uv snap") << "Operation/UVSnapMargin" << "3";
        QTest::newRow("z reverse") << "Operation/HandleZRev" << "false";
        QTest::newRow("uv brightness") << "UVOperation/Brightness" << "0.5";
    }
    void savesEveryKeyWithItsDefaultInFileOrder()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Saved without a load() before it, so the file shows the defaults a new object starts
        // with.
        KZSettings settings;
        settings.setFolder(m_dir->path());
        settings.save();

        QHash<QString, QString> values;
        const QStringList keys = keysInFile(m_dir->filePath("kazuv.ini"), &values);
        QCOMPARE(keys, QStringList("Version/AppVer") + KZSettings::preferenceKeys());
        // The sum is 85: the version key and 84 preference keys. The comparison above would still
        // pass if a key vanished from both the file and preferenceKeys(); this fixed count would
        // not. Adding a preference means changing the count here.
        QCOMPARE(keys.size(), 1 + 15 + 36 + 12 + 10 + 9 + 2);
        QCOMPARE(values.value(key), value);
    }

    // The list of names counts from 0 and the groups in the file from 1, so customPanelNames[2]
    // lands in customPanel3/Name. The exact list also shows that a plain save writes nothing else
    // to panel.ini.
    void panelFileHoldsPanelNamesThenPenAndTouch()
    {
        KZSettings settings;
        settings.setFolder(m_dir->path());
        settings.customPanelNames[2] = "Modelling";
        settings.save();
        QHash<QString, QString> values;
        const QStringList expected = {"customPanel1/Name", "customPanel2/Name", "customPanel3/Name",
                                      "customPanel4/Name", "PenAndTouch/Mode", "PenAndTouch/EnableTouch"};
        QCOMPARE(keysInFile(m_dir->filePath("panel.ini"), &values), expected);
        QCOMPARE(values.value("customPanel3/Name"), QString("Modelling"));
        QCOMPARE(values.value("PenAndTouch/EnableTouch"), QString("false"));
    }

    // The key order in the file and the slot numbers of displayColor() are two separate orders.
    // DP_SEL_EDGE is written before DP_HOT_EDGE but belongs to slot 11, and DP_HOT_EDGE to slot
    // 10. Filling slots by position in the file would swap the two colours.
    void colourKeysFollowTheirSlotsNotTheFileOrder()
    {
        const QStringList keys = KZSettings::preferenceKeys();
        QVERIFY(keys.indexOf("DisplayColor/DP_SEL_EDGE") < keys.indexOf("DisplayColor/DP_HOT_EDGE"));
        QVERIFY(keys.indexOf("DisplayColor/DP_ACT_PHYS") < keys.indexOf("DisplayColor/DP_SEL_PHYS"));

        writeText(m_dir->filePath("kazuv.ini"),
                  "[DisplayColor]\nDP_SEL_EDGE=" + QByteArray::number(qRgba(1, 2, 3, 4))
                      + "\nDP_HOT_EDGE=" + QByteArray::number(qRgba(5, 6, 7, 8)) + "\n");
        KZSettings settings;
        settings.setFolder(m_dir->path());
        settings.load();
        QCOMPARE(settings.displayColor(11), QColor(1, 2, 3, 4));
        QCOMPARE(settings.displayColor(10), QColor(5, 6, 7, 8));
        // These slots are not in the file, so they show their defaults. The ones checked below
        // hold no colour at all and have to stay invalid rather than turn black.
        QCOMPARE(settings.displayColor(28), QColor(255, 48, 48, 255));
        QCOMPARE(settings.displayColor(29), QColor(255, 244, 0, 255));
        QVERIFY(!settings.displayColor(17).isValid());
        QVERIFY(!settings.displayColor(37).isValid());
        QVERIFY(!settings.displayColor(38).isValid());
    }

    // Loading and saving without a change must give the same bytes. The first object goes through
    // load() with no files present, so this also covers a first start, where the defaults have to
    // survive the load.
    void secondStartReadsBackTheSameFiles()
    {
        {
            KZSettings first;
            first.setFolder(m_dir->path());
            first.load();
            first.save();
        }
        const QByteArray preferences = readAll(m_dir->filePath("kazuv.ini"));
        const QByteArray panel = readAll(m_dir->filePath("panel.ini"));

        KZSettings second;
        second.setFolder(m_dir->path());
        second.load();
        QCOMPARE(second.iconSize, 18);
        QCOMPARE(second.faceBlendRatio, 0.2f);
        QCOMPARE(second.uvBrightness, 0.5f);
        QCOMPARE(second.backupDir(), QString("backup"));
        QCOMPARE(second.displayColor(2), QColor(76, 76, 90, 120));
        // Saving twice from one object shows that a repeated save neither appends nor reorders
        // anything.
        second.save();
        second.save();
        QCOMPARE(readAll(m_dir->filePath("kazuv.ini")), preferences);
        QCOMPARE(readAll(m_dir->filePath("panel.ini")), panel);
    }

    // The font name holds a comma, which QSettings reads as a list separator unless the value is
    // quoted, and letters outside ASCII, so it needs both quoting and encoding to come back whole.
    // QCOMPARE compares floats with a small tolerance, so 2/3 may lose its last digits in the
    // text.
    void valuesSurviveARoundTrip()
    {
        {
            KZSettings settings;
            settings.setFolder(m_dir->path());
            settings.setFontType(QString::fromUtf8("Noto Sans CJK JP, 日本語"));
            settings.rotateRatio = 2.0f / 3.0f;
            settings.glCore = 2;
            settings.reverseW = true;
            settings.setDisplayColor(0, QColor(1, 2, 3, 4));
            settings.penMode = 3;
            settings.save();
        }
        KZSettings settings;
        settings.setFolder(m_dir->path());
        settings.load();
        QCOMPARE(settings.fontType(), QString::fromUtf8("Noto Sans CJK JP, 日本語"));
        QCOMPARE(settings.rotateRatio, 2.0f / 3.0f);
        QCOMPARE(settings.glCore, 2);
        QVERIFY(settings.reverseW);
        QCOMPARE(settings.displayColor(0), QColor(1, 2, 3, 4));
        QCOMPARE(settings.penMode, 3);
    }

    // The scale enters through the defaults only. At 1.5 the handle ratio becomes 1.5, the rotate
    // and zoom ratios become 1 / 1.5, about 0.67, and the samples drop from the usual 8 to 4.
    void largeScaleChangesDefaultsButNotStoredValues()
    {
        KZSettings settings;
        settings.setFolder(m_dir->path());
        settings.uiScale = 1.5;
        settings.load();
        QCOMPARE(settings.glSamples, 4);
        QCOMPARE(settings.pointSize, 7.5f);
        QCOMPARE(settings.pointSizeTools, 7.5f);
        QCOMPARE(settings.lineWidthTools, 3.0f);
        QCOMPARE(settings.handleRatio, 1.5f);
        QCOMPARE(settings.rotateRatio, 1.0f / 1.5f);
        QCOMPARE(settings.zoomRatio, 1.0f / 1.5f);

        // Values found in the file win and are not scaled again: PointSize=4 stays 4.0, not 6.0.
        // The line width of the tools is not stored here, so it still takes its scaled default.
        writeText(m_dir->filePath("kazuv.ini"), "[GL]\nSamples=2\nPointSize=4\n");
        KZSettings stored;
        stored.setFolder(m_dir->path());
        stored.uiScale = 1.5;
        stored.load();
        QCOMPARE(stored.glSamples, 2);
        QCOMPARE(stored.pointSize, 4.0f);
        QCOMPARE(stored.lineWidthTools, 3.0f);
    }

    // Themes 3 and 5 are kept, while 1, 2, 6 and -2 become 0. A missing theme is different from an
    // unknown one: it keeps the default -1. The same holds for IconSize, where a missing key gives
    // 18 but text that is no number gives 0.
    void readsOddFileValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("iconSize");
        QTest::addColumn<bool>("reverseW");
        QTest::newRow("theme 1 reads as 0") << QByteArray("[Global]\nTheme=1\n") << 0 << 18 << false;
        QTest::newRow("theme 2 reads as 0") << QByteArray("[Global]\nTheme=2\n") << 0 << 18 << false;
        QTest::newRow("theme 3 stays") << QByteArray("[Global]\nTheme=3\n") << 3 << 18 << false;
        QTest::newRow("theme 5 stays") << QByteArray("[Global]\nTheme=5\n") << 5 << 18 << false;
        QTest::newRow("unknown theme 6 reads as 0") << QByteArray("[Global]\nTheme=6\n") << 0 << 18 << false;
        QTest::newRow("unknown theme -2 reads as 0") << QByteArray("[Global]\nTheme=-2\n") << 0 << 18 << false;
        QTest::newRow("text in an int key reads 0") << QByteArray("[Global]\nIconSize=big\n") << -1 << 0 << false;
        QTest::newRow("missing key keeps the default")
            << QByteArray("[Navigation]\nreverseY=true\n") << -1 << 18 << false;
        // The doubled backslashes leave the escapes of the ini format in the file for QSettings to
        // decode. reverseW stands before the blob and must still be read.
        QTest::newRow("float blob of an older file")
            << QByteArray("[Navigation]\nreverseW=true\n[GL]\nLineWidth=@Variant(\\0\\0\\0\\x87?\\x80\\0\\0)\n")
            << -1 << 18 << true;
    }
    void readsOddFileValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, theme);
        QFETCH(int, iconSize);
        QFETCH(bool, reverseW);
        writeText(m_dir->filePath("kazuv.ini"), file);
        KZSettings settings;
        settings.setFolder(m_dir->path());
        settings.load();
        QCOMPARE(settings.theme, theme);
        QCOMPARE(settings.iconSize, iconSize);
        QCOMPARE(settings.reverseW, reverseW);
        // Both checks hold for all rows. Only the blob row stores a line width, and it must read
        // as the default 1.0; no row stores a language, so that falls back to the system's.
        QCOMPARE(settings.lineWidth, 1.0f);
        QCOMPARE(settings.language, int(QLocale::system().language()));
    }

    // The replacement made on loading is lasting: after one load and save the file itself holds 0
    // and the old number is gone.
    void themeTwoIsWrittenBackAsZero()
    {
        writeText(m_dir->filePath("kazuv.ini"), "[Global]\nTheme=2\n");
        KZSettings settings;
        settings.setFolder(m_dir->path());
        settings.load();
        settings.save();
        QHash<QString, QString> values;
        keysInFile(m_dir->filePath("kazuv.ini"), &values);
        QCOMPARE(values.value("Global/Theme"), QString("0"));
    }

    // Other code keeps its own keys in these two files, so save() has to update the files in
    // place; writing them anew would lose the recent files, the selection type and the panel's
    // actions.
    void keepsKeysOthersStoreInTheSameFiles()
    {
        writeText(m_dir->filePath("kazuv.ini"),
                  "[General]\nrecentFileList=/tmp/a.kzm, /tmp/b.kzm\n[Operation]\nselectionType=2\nSnapMargin=20\n");
        writeText(m_dir->filePath("panel.ini"), "[customPanel1]\nactions=SelComAll\nName=Mine\n");
        KZSettings settings;
        settings.setFolder(m_dir->path());
        settings.load();
        QCOMPARE(settings.snapMargin, 20.0f);
        QCOMPARE(settings.customPanelNames.at(0), QString("Mine"));
        settings.save();

        // Read through a separate QSettings because the stored text may be spelled differently
        // after the save: the two paths only have to come back as the same list.
        QSettings preferences(m_dir->filePath("kazuv.ini"), QSettings::IniFormat);
        QCOMPARE(preferences.value("recentFileList").toStringList(), QStringList({"/tmp/a.kzm", "/tmp/b.kzm"}));
        QCOMPARE(preferences.value("Operation/selectionType").toInt(), 2);
        QSettings panel(m_dir->filePath("panel.ini"), QSettings::IniFormat);
        QCOMPARE(panel.value("customPanel1/actions").toString(), QString("SelComAll"));

        // Our keys keep their order; the foreign key follows the known ones of its group.
        const QStringList keys = keysInFile(m_dir->filePath("kazuv.ini"));
        QCOMPARE(keys.indexOf("Operation/selectionType"), keys.indexOf("Operation/HandleZRev") + 1);
        QStringList ours = keys;
        ours.removeAll("recentFileList");
        ours.removeAll("Operation/selectionType");
        QCOMPARE(ours, QStringList("Version/AppVer") + KZSettings::preferenceKeys());
    }

    // The group counts as well as the name: Navigation/iconSize goes while Global/IconSize stays.
    // allKeys() returns sorted names, so the expected list is sorted too.
    void removesExactlyTheObsoleteKeys()
    {
        writeText(m_dir->filePath("old.ini"),
                  "[Global]\nCountry=1\nNativeTitleBar=true\nIconSize=20\n"
                  "[Navigation]\niconSize=3\nAXISorLR=1\ncamera0=1\ncamera1=2\ncamera2=3\nwheel=1\n");
        QSettings file(m_dir->filePath("old.ini"), QSettings::IniFormat);
        KZSettings::removeObsoleteKeys(file);
        QCOMPARE(file.allKeys(), QStringList({"Global/IconSize", "Navigation/wheel"}));
    }

    // Numbers without a colour of their own share one fallback colour. That includes -1, the theme
    // a new settings object has.
    void themeColours_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("2") << 2 << QColor(220, 192, 174);
        QTest::newRow("5") << 5 << QColor(220, 64, 128);
        QTest::newRow("8") << 8 << QColor(64, 96, 255);
        QTest::newRow("1 falls back") << 1 << QColor(64, 192, 192);
        QTest::newRow("-1 falls back") << -1 << QColor(64, 192, 192);
    }
    void themeColours()
    {
        QFETCH(int, theme);
        QFETCH(QColor, colour);
        QCOMPARE(KZSettings::themeColor(theme), colour);
    }

    // The suffix is a shortcut in brackets, but a base text may end in brackets too. "Select
    // (Box)" and "Plain (no key)" have to keep theirs, so the suffix cannot be found just by
    // cutting at the last bracket.
    void shortcutToolTipsKeepTheirBaseText()
    {
        KZSettings settings;
        QAction action("Select");
        action.setToolTip("Select (Box)");
        action.setShortcut(QKeySequence("Ctrl+A"));
        QPushButton button;
        button.setToolTip("Move");
        button.setShortcut(QKeySequence("W"));
        QPushButton plain;
        plain.setToolTip("Plain (no key)");
        settings.commandActions.append(&action);
        settings.shortcutButtons.append(&button);
        settings.shortcutButtons.append(&plain);

        // The native spelling of a shortcut with a modifier differs between platforms, so the
        // expected text is built the same way. A single letter such as W needs no such care.
        const QString ctrlA = QKeySequence("Ctrl+A").toString(QKeySequence::NativeText);
        settings.appendShortcutsToToolTips();
        QCOMPARE(action.toolTip(), "Select (Box) (" + ctrlA + ")");
        QCOMPARE(button.toolTip(), QString("Move (W)"));
        QCOMPARE(plain.toolTip(), QString("Plain (no key)"));

        // Edited shortcuts replace the suffix; a removed one drops it; calling twice adds nothing.
        action.setShortcut(QKeySequence("Ctrl+B"));
        button.setShortcut(QKeySequence());
        settings.refreshShortcutToolTips();
        settings.refreshShortcutToolTips();
        QCOMPARE(action.toolTip(), "Select (Box) (" + QKeySequence("Ctrl+B").toString(QKeySequence::NativeText) + ")");
        QCOMPARE(button.toolTip(), QString("Move"));
        QCOMPARE(plain.toolTip(), QString("Plain (no key)"));

        // A tool tip set by someone else in between becomes the new base text.
        button.setToolTip("Move (Free)");
        // The text now differs from the "Move" the last refresh left, which tells the settings
        // that someone else changed it. "(Free)" is part of the new base and stays in front of the
        // suffix.
        button.setShortcut(QKeySequence("E"));
        settings.refreshShortcutToolTips();
        QCOMPARE(button.toolTip(), QString("Move (Free) (E)"));

        // Entries whose objects are gone are skipped.
        {
            QAction gone("Gone");
            // The action is destroyed at the end of this block while its entry stays in the list,
            // so the refresh below has to notice that the object is gone. Nothing is compared
            // afterwards; getting through the call is the test.
            settings.commandActions.append(&gone);
        }
        settings.refreshShortcutToolTips();
    }

private:
    // Deleting the folder object removes the folder with its files, which happens at the next
    // init() or with the test object.
    QScopedPointer<QTemporaryDir> m_dir;
};

KZ_TEST(tst_KZSettings)
#include "tst_kzsettings.moc"
