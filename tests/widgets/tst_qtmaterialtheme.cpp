/*
 * Fixes the default theme in place: the named colours, the order of the palette, its translucent
 * entries and the answers to unknown names or indexes. The expected values are written out as
 * tables, so a shifted palette row or a changed default shows up as a named failure. Most tests
 * use a local theme object; only the last goes through the shared style, which it leaves
 * unchanged.
 */
#include "kztest.h"

#include "widgets/material/qtmaterialstyle.h"
#include "widgets/material/qtmaterialtheme.h"

#include <QIcon>

class tst_QtMaterialTheme : public QObject
{
    Q_OBJECT
private slots:
    void defaultColors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("rgb");
        QTest::addColumn<double>("alpha");
        QTest::newRow("primary1") << "primary1" << "#00bcd4" << 1.0;
        QTest::newRow("primary2") << "primary2" << "#0097a7" << 1.0;
        QTest::newRow("primary3") << "primary3" << "#000000" << 0.54;
        QTest::newRow("accent1") << "accent1" << "#ff4081" << 1.0;
        QTest::newRow("accent2") << "accent2" << "#f5f5f5" << 1.0;
        QTest::newRow("accent3") << "accent3" << "#9e9e9e" << 1.0;
        QTest::newRow("text is opaque white") << "text" << "#ffffff" << 1.0;
        QTest::newRow("alternateText") << "alternateText" << "#ffffff" << 1.0;
        QTest::newRow("canvas is black at 0.87") << "canvas" << "#000000" << 0.87;
        QTest::newRow("border") << "border" << "#e0e0e0" << 1.0;
        QTest::newRow("disabled") << "disabled" << "#000000" << 0.26;
        QTest::newRow("disabled2") << "disabled2" << "#000000" << 0.12;
        QTest::newRow("disabled3 is the border grey") << "disabled3" << "#e0e0e0" << 1.0;
    }
    void defaultColors()
    {
        QFETCH(QString, name);
        QFETCH(QString, rgb);
        QFETCH(double, alpha);
        QtMaterialTheme theme;
        const QColor color = theme.namedColor(name);
        // name() yields only #rrggbb, so black at 0.54 and black at 0.26 look alike here; the
        // alpha needs its own check.
        QCOMPARE(color.name(), rgb);
        // QColor stores alpha with limited precision, so the expected number takes the same way
        // through a QColor before the comparison.
        QCOMPARE(color.alphaF(), QColor::fromRgbF(0, 0, 0, alpha).alphaF());
    }

    void paletteRows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("rgb");
        // The rows sample a layout of 14 entries for each hue up to deep orange: cyan 500 is 7 *
        // 14 + 5 = 103. From brown at 224 on, a hue has just 10 entries, so blue grey ends at 243
        // and grey starts at 244.
        QTest::newRow("red 50") << 0 << "#ffebee";
        QTest::newRow("red 500") << 5 << "#f44336";
        QTest::newRow("red A700") << 13 << "#d50000";
        QTest::newRow("pink A200") << 25 << "#ff4081";
        QTest::newRow("cyan 500") << 103 << "#00bcd4";
        QTest::newRow("cyan 700") << 105 << "#0097a7";
        QTest::newRow("deep orange A700") << 223 << "#dd2c00";
        QTest::newRow("brown 50") << 224 << "#efebe9";
        QTest::newRow("blue grey 900") << 243 << "#263238";
        QTest::newRow("grey 50") << 244 << "#fafafa";
        QTest::newRow("grey 300") << 247 << "#e0e0e0";
        QTest::newRow("grey 500") << 249 << "#9e9e9e";
        QTest::newRow("grey 900") << 253 << "#212121";
        QTest::newRow("black") << 254 << "#000000";
        QTest::newRow("white") << 255 << "#ffffff";
    }
    void paletteRows()
    {
        QFETCH(int, index);
        QFETCH(QString, rgb);
        QCOMPARE(QtMaterialTheme::paletteColor(index).name(), rgb);
        QCOMPARE(QtMaterialTheme::paletteColor(index).alpha(), 255);
    }

    void alphaEntriesAndRange()
    {
        // Entries from 256 on may carry alpha, and 264 is the last valid index; one step outside
        // either end must give an invalid colour.
        QCOMPARE(QtMaterialTheme::paletteColor(256).alpha(), 0);
        QCOMPARE(QtMaterialTheme::paletteColor(262), QColor(Qt::white));
        QCOMPARE(QtMaterialTheme::paletteColor(264).alphaF(), QtMaterialTheme::makeColor(255, 255, 255, 0.54).alphaF());
        QVERIFY(!QtMaterialTheme::paletteColor(-1).isValid());
        QVERIFY(!QtMaterialTheme::paletteColor(265).isValid());
    }

    void unknownNameIsInvalidWithOneWarning()
    {
        QtMaterialTheme theme;
        // Must be announced before the lookup and match the text exactly, including the quotes;
        // the test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "A theme color matching the key ' \"primary9\" ' could not be found.");
        QVERIFY(!theme.namedColor(QStringLiteral("primary9")).isValid());
    }

    void settingOneColorKeepsTheOthers()
    {
        QtMaterialTheme theme;
        // Stays untouched as the reference for the colours that must not change.
        QtMaterialTheme defaults;
        theme.setNamedColor(QStringLiteral("canvas"), QColor(10, 20, 30));
        QCOMPARE(theme.namedColor(QStringLiteral("canvas")), QColor(10, 20, 30));
        // These are the names from defaultColors_data() except "canvas", the one being changed; a
        // new theme colour belongs in both lists.
        for (const char *name : {"primary1", "primary2", "primary3", "accent1", "accent2", "accent3", "text",
                                 "alternateText", "border", "disabled", "disabled2", "disabled3"})
            QCOMPARE(theme.namedColor(QLatin1String(name)), defaults.namedColor(QLatin1String(name)));
        // Palette index 5 is red 500, the same entry that paletteRows_data() lists, and it must
        // replace the colour set directly before.
        theme.setNamedPaletteColor(QStringLiteral("canvas"), 5);
        QCOMPARE(theme.namedColor(QStringLiteral("canvas")).name(), QString("#f44336"));
    }

    void oneStyleCarriesTheTheme()
    {
        QtMaterialStyle &style = QtMaterialStyle::instance();
        // Compares addresses, since equal colours alone would not prove that both calls return one
        // shared object.
        QCOMPARE(&QtMaterialStyle::instance(), &style);
        QCOMPARE(style.themeColor(QStringLiteral("text")), QColor(Qt::white));
        QVERIFY(QtMaterialTheme::materialIcon(QStringLiteral("action"), QStringLiteral("search")).isNull());
    }
};

KZ_TEST(tst_QtMaterialTheme)
#include "tst_qtmaterialtheme.moc"
