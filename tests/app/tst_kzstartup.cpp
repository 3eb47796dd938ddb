/*
 * Checks the startup helpers by calling them directly: the OpenGL surface format derived from the
 * settings, the replaceable Shift query, the application font and the operating system name. Slots
 * ending in _data fill a table of inputs and expected results, and the slot without that ending
 * runs once per row. The glyph test goes further and lays out real names with the startup font, so
 * its result depends on the fonts installed on the machine. The installed Shift query outlives the
 * test that sets it, which is why cleanup() resets it.
 */
#include "kztest.h"

#include "shell/kzstartup.h"
#include "scene/kzsettings.h"

#include <QFont>
#include <QGlyphRun>
#include <QLocale>
#include <QRawFont>
#include <QSurfaceFormat>
#include <QTextLayout>

class tst_KZStartup : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function, even a failed one, so a lambda installed by
    // shiftQueryCanBeReplaced() can't answer for a later test.
    void cleanup() { setShiftQuery(nullptr); }

    void surfaceFormatFollowsTheGlMode_data()
    {
        QTest::addColumn<int>("core");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("profile");
        QTest::addColumn<int>("samples");
        QTest::newRow("0: 2.1 compatibility") << 0 << false << 2 << 1 << int(QSurfaceFormat::CompatibilityProfile) << 8;
        QTest::newRow("1: 4.0 compatibility") << 1 << false << 4 << 0 << int(QSurfaceFormat::CompatibilityProfile) << 8;
        QTest::newRow("2: 4.0 core") << 2 << false << 4 << 0 << int(QSurfaceFormat::CoreProfile) << 8;
        // A mode outside 0 to 2 gets the same format as mode 0, yet the stored glCore is expected
        // to stay 5.
        QTest::newRow("5: 2.1 compatibility") << 5 << false << 2 << 1 << int(QSurfaceFormat::CompatibilityProfile) << 8;
        // Shift wins over the stored mode: 2 alone gives 4.0 core with 8 samples, with Shift it
        // gives 2.1 compatibility with 0 samples.
        QTest::newRow("shift resets core") << 2 << true << 2 << 1 << int(QSurfaceFormat::CompatibilityProfile) << 0;
    }
    void surfaceFormatFollowsTheGlMode()
    {
        QFETCH(int, core);
        QFETCH(bool, shift);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, profile);
        QFETCH(int, samples);
        KZSettings settings;
        settings.glCore = core;
        settings.glSwapInterval = 1;
        // The settings are an in-out argument, so glCore and glSamples are compared after this
        // call along with the returned format.
        const QSurfaceFormat format = startupSurfaceFormat(settings, shift);
        QCOMPARE(format.majorVersion(), major);
        QCOMPARE(format.minorVersion(), minor);
        QCOMPARE(int(format.profile()), profile);
        QCOMPARE(format.samples(), samples);
        QCOMPARE(format.swapInterval(), 1);
        // Expected in the core row too: the option asks for a context that keeps the deprecated
        // functions.
        QVERIFY(format.testOption(QSurfaceFormat::DeprecatedFunctions));
        QCOMPARE(format.renderableType(), QSurfaceFormat::OpenGL);
        // Shift is stored, so the reset survives into "kazuv.ini".
        QCOMPARE(settings.glCore, shift ? 0 : core);
        QCOMPARE(settings.glSamples, samples);
    }

    void shiftQueryCanBeReplaced()
    {
        // Both answers are installed in turn, so the test passes whatever the real keyboard
        // reports.
        setShiftQuery([] { return true; });
        QVERIFY(isShiftHeld());
        setShiftQuery([] { return false; });
        QVERIFY(!isShiftHeld());
    }

    void fontFaceDependsOnLocaleOnlyWhenNoneIsNamed_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("fontType");
        QTest::addColumn<QString>("family");
        QTest::newRow("japanese default") << int(QLocale::Japanese) << "" << "Meiryo UI";
        QTest::newRow("english default") << int(QLocale::English) << "" << "Tahoma";
        QTest::newRow("named under japanese") << int(QLocale::Japanese) << "DejaVu Sans" << "DejaVu Sans";
        QTest::newRow("named under english") << int(QLocale::English) << "DejaVu Sans" << "DejaVu Sans";
    }
    void fontFaceDependsOnLocaleOnlyWhenNoneIsNamed()
    {
        QFETCH(int, language);
        QFETCH(QString, fontType);
        QFETCH(QString, family);
        // With AnyCountry the language alone decides. QFont::family() returns the requested name,
        // not the font found for it, so the rows hold on machines without Meiryo UI or Tahoma.
        const QFont font = startupFont(QLocale(QLocale::Language(language), QLocale::AnyCountry), fontType, 11);
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pointSize(), 11);
    }

    // Bone, material and file names from PMX models, Japanese users and Blender files are drawn in
    // the application font (the node list, the material tiles, the status line): each character
    // must come out as a glyph of an installed font, found through the font's fallbacks, never as
    // the empty box of a font that lacks it.
    void japaneseNamesAreDrawnWithTheirGlyphs_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("bone, english default") << int(QLocale::English) << QStringLiteral("頭_テスト");
        QTest::newRow("bone, japanese default") << int(QLocale::Japanese) << QStringLiteral("左腕ＩＫ先");
        QTest::newRow("material") << int(QLocale::English) << QStringLiteral("髪の毛_Haar");
        QTest::newRow("file") << int(QLocale::German) << QStringLiteral("斑点_Flecken.png");
    }
    void japaneseNamesAreDrawnWithTheirGlyphs()
    {
        QFETCH(int, language);
        QFETCH(QString, name);
        const QFont font = startupFont(QLocale(QLocale::Language(language), QLocale::AnyCountry), QString(), 9);
        // QTextLayout merges in fallback fonts just as drawing does, so a name that mixes scripts
        // can yield several runs, each with the raw font that supplied its glyphs.
        QTextLayout layout(name, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun &run : runs) {
            // Glyph 0 is the font's "missing" glyph, the box.
            QVERIFY2(!run.glyphIndexes().contains(0),
                     qPrintable(QStringLiteral("\"%1\" drawn with boxes in %2").arg(name, run.rawFont().familyName())));
        }
        // The loop above sees just the glyphs that were produced; this one starts from the text,
        // so a character that vanished in layout is noticed if none of the fonts used supports it.
        // One QChar is enough per character because the names hold no surrogate pairs.
        for (const QChar c : name) {
            bool drawn = false;
            for (const QGlyphRun &run : runs)
                drawn = drawn || run.rawFont().supportsCharacter(c);
            QVERIFY2(drawn, qPrintable(QStringLiteral("no font drawn for \"%1\" of \"%2\"").arg(c).arg(name)));
        }
    }

    void linuxIsSupportedAndNamed()
    {
        // Starts as false so that a true result must come from the call.
        bool supported = false;
        const QString name = operatingSystemName(&supported);
        QVERIFY(supported);
        QVERIFY(!name.isEmpty());
        // A name copied as written from a quoted value would begin with the quotation mark.
        QVERIFY(!name.startsWith('"'));
    }
};

KZ_TEST(tst_KZStartup)
#include "tst_kzstartup.moc"
