/*
 * Pins down the exact results of the DPI scaling, Shift-JIS detection, text conversion and vector
 * hashing helpers. The text tests share one Japanese sample in two encodings and follow it through
 * the conversions in both directions; further rows cover bytes and characters that have no
 * counterpart on the other side. The DPI override is global state: tests set it before they scale,
 * and cleanup() takes it off again.
 */
#include "kztest.h"

#include "app/kzutility.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QVector2D>
#include <QVector3D>

#include <string>

namespace {
// "日本語のテキスト" in CP932.
const char kJapaneseAnsi[] = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";
// The same eight characters in UTF-8: 24 bytes here against 16 in CP932, so the two samples can't
// be mistaken for each other in a comparison.
const char kJapaneseUtf8[] = "日本語のテキスト";

// Copies by the array's length rather than up to the first zero byte, so the conversion under test
// gets the bytes of the row unchanged.
std::string bytes(const QByteArray &b) { return std::string(b.constData(), size_t(b.size())); }
} // namespace

class tst_KZUtility : public QObject
{
    Q_OBJECT
private slots:
    // Zero hands scaling back to the screen's own DPI. dpiFactorComesFromPrimaryScreen() needs
    // this, as it runs after tests that set 120 dpi and others.
    void cleanup() { overrideLogicalDpi(0); }

    void dpiScaledTruncatesTowardZero_data();
    void dpiScaledTruncatesTowardZero();
    void dpiScaledFKeepsFraction();
    void dpiFactorComesFromPrimaryScreen();

    void shiftJisStateAt_data();
    void shiftJisStateAt();
    void containsShiftJis_data();
    void containsShiftJis();

    void japaneseRoundTrip();
    void unmappableBecomesQuestionMark_data();
    void unmappableBecomesQuestionMark();
    void invalidAnsiBecomesQuestionMark_data();
    void invalidAnsiBecomesQuestionMark();
    void conversionStopsAtZero();
    void textFromBytesPicksEncoding_data();
    void textFromBytesPicksEncoding();

    void isAlphanumeric_data();
    void isAlphanumeric();

    void hashOfNearlyEqualVectorsIsEqual();
    void hashIsStringHashOfText();
    void vectorsWorkAsHashKeys();
};

void tst_KZUtility::dpiScaledTruncatesTowardZero_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    // The factor is dpi / 96, so 144 dpi gives 1.5 and 512 becomes 768.
    QTest::newRow("512 at 144 dpi") << 144.0 << 512 << 768;
    QTest::newRow("5 at 120 dpi (6.25)") << 120.0 << 5 << 6;
    // The negative row tells truncation from rounding down: -5 * 1.25 = -6.25 must become -6,
    // where a floor would give -7.
    QTest::newRow("-5 at 120 dpi (-6.25)") << 120.0 << -5 << -6;
    QTest::newRow("7 at 96 dpi") << 96.0 << 7 << 7;
    QTest::newRow("3 at 72 dpi (2.25)") << 72.0 << 3 << 2;
}

void tst_KZUtility::dpiScaledTruncatesTowardZero()
{
    QFETCH(double, dpi);
    QFETCH(int, value);
    QFETCH(int, expected);
    overrideLogicalDpi(dpi);
    QCOMPARE(dpiScaled(value), expected);
    // Without a target object the function has to use the same factor as dpiScaled(), override
    // included.
    QCOMPARE(dpiScaledFor(nullptr, value), expected);
}

void tst_KZUtility::dpiScaledFKeepsFraction()
{
    overrideLogicalDpi(120);
    QCOMPARE(dpiScaledF(5.0f), 6.25f);
}

void tst_KZUtility::dpiFactorComesFromPrimaryScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    const double factor = screen->logicalDotsPerInch() / 96.0;
    // 960 is ten times the base of 96, so the result is ten times the screen's logical DPI before
    // truncation, for example 1200 at 120 dpi.
    QCOMPARE(dpiScaled(960), int(960 * factor));
    QCOMPARE(dpiScaledF(960.0f), float(960 * factor));
    QCOMPARE(dpiScaledFor(nullptr, 960), int(960 * factor));
}

void tst_KZUtility::shiftJisStateAt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");
    // Expected states: 1 for a lead byte, 2 for the trail byte that completes a pair, 0 for
    // anything else.
    QTest::newRow("lead byte") << QByteArray("\x82\xa0") << 0 << 1;
    QTest::newRow("trail byte") << QByteArray("\x82\xa0") << 1 << 2;
    QTest::newRow("0x7f is no trail byte") << QByteArray("\x82\x7f") << 1 << 0;
    QTest::newRow("byte below trail range") << QByteArray("\x82\x3f") << 1 << 0;
    QTest::newRow("lead after trail") << QByteArray("\x82\xa0\xe0") << 2 << 1;
    // 0x82 can be a lead byte as well, but after another lead it is the trail. A byte's state
    // therefore depends on what comes before it and can't be read from its value alone.
    QTest::newRow("lead as trail byte") << QByteArray("\x82\x82") << 1 << 2;
    // 0x40 lies in the trail range, but 0x7f has already broken the pair opened by 0x82 and opens
    // none itself, so the last byte counts as 0.
    QTest::newRow("rejected trail not retried as lead") << QByteArray("\x82\x7f\x40") << 2 << 0;
    QTest::newRow("half-width katakana") << QByteArray("\xa5") << 0 << 0;
    QTest::newRow("ascii") << QByteArray("Mesh") << 3 << 0;
    // The function gets a bare pointer and no length, so the terminating zero must end the scan
    // before index 5 is reached.
    QTest::newRow("index past the end") << QByteArray("\x82") << 5 << 0;
    QTest::newRow("negative index") << QByteArray("\x82") << -1 << 0;
}

void tst_KZUtility::shiftJisStateAt()
{
    QFETCH(QByteArray, text);
    QFETCH(int, index);
    QFETCH(int, expected);
    // The :: is needed because inside the class the plain name finds the test slot.
    QCOMPARE(::shiftJisStateAt(text.constData(), index), expected);
}

void tst_KZUtility::containsShiftJis_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("ascii") << QByteArray("Bone_01 L") << false;
    // Half-width katakana are single bytes above 0x7f, so a high byte alone doesn't make a text
    // Shift-JIS.
    QTest::newRow("only 0xa5") << QByteArray("ab\xa5") << false;
    QTest::newRow("japanese") << QByteArray(kJapaneseAnsi) << true;
    // A lead byte is enough for a positive answer, even when the text ends before its trail byte.
    QTest::newRow("lone lead byte at end") << QByteArray("abc\xe0") << true;
}

void tst_KZUtility::containsShiftJis()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, expected);
    QCOMPARE(::containsShiftJis(text.constData()), expected);
}

void tst_KZUtility::japaneseRoundTrip()
{
    const std::string ansi = utf8ToAnsi(kJapaneseUtf8);
    // Compared as hex so that a failure prints readable bytes instead of undecodable text.
    QCOMPARE(QByteArray::fromStdString(ansi).toHex(), QByteArray(kJapaneseAnsi).toHex());
    QCOMPARE(ansiToUtf8(ansi), std::string(kJapaneseUtf8));
    QCOMPARE(toAnsiStdString(QString::fromUtf8(kJapaneseUtf8)), ansi);
    QCOMPARE(textFromBytes(ansi.c_str()), QString::fromUtf8(kJapaneseUtf8));
    QCOMPARE(utf8ToAnsi("Mesh01"), std::string("Mesh01"));
}

void tst_KZUtility::unmappableBecomesQuestionMark_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("ansi");
    QTest::newRow("euro sign") << QStringLiteral("a\u20acb") << QByteArray("a?b");
    // The emoji takes four UTF-8 bytes and two UTF-16 units, but must leave a single question
    // mark.
    QTest::newRow("emoji") << QString::fromUtf8("x\xf0\x9f\x98\x80") << QByteArray("x?");
    QTest::newRow("hangul") << QStringLiteral("\ud55c") << QByteArray("?");
}

void tst_KZUtility::unmappableBecomesQuestionMark()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, ansi);
    QCOMPARE(QByteArray::fromStdString(toAnsiStdString(text)), ansi);
}

void tst_KZUtility::invalidAnsiBecomesQuestionMark_data()
{
    QTest::addColumn<QByteArray>("ansi");
    QTest::addColumn<QString>("expected");
    QTest::newRow("byte 0xff") << QByteArray("a\xff") << QStringLiteral("a?");
    QTest::newRow("lead byte cut off at end") << QByteArray("a\x82") << QStringLiteral("a?");
    // A space isn't a valid trail byte, so it isn't swallowed: the lead byte turns into a question
    // mark and the space stays.
    QTest::newRow("lead byte before space") << QByteArray("\x82 b") << QStringLiteral("? b");
}

void tst_KZUtility::invalidAnsiBecomesQuestionMark()
{
    QFETCH(QByteArray, ansi);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(ansiToUtf8(bytes(ansi))), expected);
}

void tst_KZUtility::conversionStopsAtZero()
{
    // The explicit length keeps the zero and "cd" in the string; without it the constructor would
    // stop at the zero and the conversions would have nothing to cut off.
    const std::string withZero("ab\0cd", 5);
    QCOMPARE(utf8ToAnsi(withZero), std::string("ab"));
    QCOMPARE(ansiToUtf8(withZero), std::string("ab"));
    QCOMPARE(utf8ToAnsi(std::string()), std::string());
}

void tst_KZUtility::textFromBytesPicksEncoding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii name") << QByteArray("Material01") << QStringLiteral("Material01");
    QTest::newRow("ascii with punctuation") << QByteArray("tex_01.png") << QStringLiteral("tex_01.png");
    QTest::newRow("shift-jis") << QByteArray("\x83\x65\x83\x4c.png") << QStringLiteral("\u30c6\u30ad.png");
    // 0xc3 and 0xa9 both fall in the single-byte katakana range 0xa1 to 0xdf, so neither is a lead
    // byte, and the pair must be read as the UTF-8 form of one accented letter.
    QTest::newRow("utf-8 latin") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
    // A null and an empty QString compare equal, so this row accepts either.
    QTest::newRow("empty") << QByteArray("") << QString();
}

void tst_KZUtility::textFromBytesPicksEncoding()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QCOMPARE(textFromBytes(text.constData()), expected);
}

void tst_KZUtility::isAlphanumeric_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("letters and digits") << QStringLiteral("Bone01") << true;
    QTest::newRow("digits") << QStringLiteral("0123") << true;
    QTest::newRow("underscore") << QStringLiteral("Bone_01") << false;
    QTest::newRow("space") << QStringLiteral("Bone 01") << false;
    // Guards against a pattern ending in $, which would also match just before a final newline.
    QTest::newRow("trailing newline") << QStringLiteral("Bone\n") << false;
    // This row and the two after it limit the answer to ASCII; QChar::isLetterOrNumber() would
    // accept these characters.
    QTest::newRow("accented letter") << QStringLiteral("caf\u00e9") << false;
    QTest::newRow("full-width letter") << QStringLiteral("\uff21") << false;
    QTest::newRow("japanese") << QString::fromUtf8(kJapaneseUtf8) << false;
}

void tst_KZUtility::isAlphanumeric()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(::isAlphanumeric(text), expected);
}

void tst_KZUtility::hashOfNearlyEqualVectorsIsEqual()
{
    // 1.0000001f is the next float above 1, so the vectors differ, but both components print as 1
    // in six significant digits and the hashes agree.
    QVERIFY(QVector2D(1, 2) != QVector2D(1.0000001f, 2));
    QCOMPARE(qHash(QVector2D(1, 2)), qHash(QVector2D(1.0000001f, 2)));
    QCOMPARE(qHash(QVector3D(1, 2, 3)), qHash(QVector3D(1.0000001f, 2, 3)));
    // Equal keys must hash equal: -0 and 0 compare equal.
    QCOMPARE(qHash(QVector3D(-0.0f, 0, 0)), qHash(QVector3D(0, 0, 0)));
    QVERIFY(qHash(QVector2D(1, 2)) != qHash(QVector2D(2, 1)));
}

void tst_KZUtility::hashIsStringHashOfText()
{
    // The hash is that of the components joined by "x" in six significant digits, which turns
    // 1234567 into 1.23457e+06. Changing the number format would change the hashes.
    QCOMPARE(qHash(QVector2D(1.5f, -2)), qHash(QStringLiteral("1.5x-2"), 0));
    QCOMPARE(qHash(QVector3D(0.25f, 1234567, 0)), qHash(QStringLiteral("0.25x1.23457e+06x0"), 0));
}

void tst_KZUtility::vectorsWorkAsHashKeys()
{
    QHash<QVector3D, int> positions;
    positions.insert(QVector3D(1, 2, 3), 0);
    positions.insert(QVector3D(1, 2, 3), 1);
    positions.insert(QVector3D(3, 2, 1), 2);
    // The second insert finds an equal key and replaces its value, so three inserts leave two
    // entries and the first position holds 1.
    QCOMPARE(positions.size(), 2);
    QCOMPARE(positions.value(QVector3D(1, 2, 3)), 1);

    QHash<QVector2D, int> uvs;
    uvs.insert(QVector2D(0.5f, 0.5f), 7);
    // The default of -1 tells a failed lookup from the stored 7.
    QCOMPARE(uvs.value(QVector2D(0.5f, 0.5f), -1), 7);
}

KZ_TEST(tst_KZUtility)
#include "tst_kzutility.moc"
