/*
 * Compares the text that kznumbertext writes for a double with what std::to_chars gives for the
 * same value at six significant digits. Two helpers turn both results into byte arrays, so NaN and
 * signed zero are compared as text and not as numbers. A named table covers special values and
 * limits, and a sweep over pseudo-random bit patterns looks for disagreements elsewhere.
 */
#include "kztest.h"

#include "io/kznumbertext.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The general text as the standard conversion gives it: six significant digits, "%g" rules.
QByteArray standardGeneral(double value)
{
    // to_chars writes no terminating zero, so the length comes from the end pointer it returns.
    // The longest text at six digits has 13 characters, as in -1.23457e-308.
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return QByteArray(buffer, int(result.ptr - buffer));
}

QByteArray writtenGeneral(double value)
{
    char buffer[32];
    return QByteArray(buffer, int(kznumbertext::writeGeneral(buffer, value) - buffer));
}

float floatOfBits(quint32 bits)
{
    // Copying the bytes is well defined, where reading the integer through a float pointer would
    // break the aliasing rules.
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

class tst_KZNumberText : public QObject
{
    Q_OBJECT

private slots:
    // The fast general text is the standard conversion's, byte for byte, at the edges of its
    // range and of its rounding.
    void generalMatchesTheStandardConversion_data()
    {
        QTest::addColumn<double>("value");
        const double inf = std::numeric_limits<double>::infinity();
        // Rounding comes before the choice of notation: 999999.5 is exactly halfway, goes to the
        // even 1000000, and is then written as 1e+06 because seven digits no longer fit in six.
        const struct
        {
            const char *name;
            double value;
        } rows[] = {
            {"zero", 0.0},
            {"negative zero", -0.0},
            {"NaN", std::numeric_limits<double>::quiet_NaN()},
            {"negative NaN", -std::numeric_limits<double>::quiet_NaN()},
            {"infinity", inf},
            {"negative infinity", -inf},
            {"smallest float", double(std::numeric_limits<float>::denorm_min())},
            {"smallest normal float", double(std::numeric_limits<float>::min())},
            {"largest float", double(std::numeric_limits<float>::max())},
            {"smallest double", std::numeric_limits<double>::denorm_min()},
            {"largest double", std::numeric_limits<double>::max()},
            {"tiny, just inside the fast range", 1.00000001e-16},
            {"tiny, just outside the fast range", 9.9999999e-17},
            {"huge, just inside the fast range", 9.9999999e26},
            {"huge, just outside the fast range", 1e27},
            {"exact tie rounds to even", 123456.5},
            {"exact tie rounds to even, up", 123457.5},
            {"tie in the sixth digit of a float", double(1.0000005f)},
            {"rounds up into the next decade", 999999.5},
            {"rounds up into the next decade, below one", 0.99999951},
            {"rounds up to fixed from exponent", 9.999995e-5},
            {"last fixed below one", 0.0001},
            {"first exponent below one", 9.99999e-5},
            {"last fixed", 999999.0},
            {"first exponent", 1e6},
            {"rounds to exponent", 999999.6},
            {"one third", 1.0 / 3.0},
            {"float one tenth", double(0.1f)},
            {"negative float", double(-1234.5677f)},
            {"integer", 42.0},
            {"trailing zeros", 1.5e-3},
        };
        for (const auto &row : rows)
            QTest::newRow(row.name) << row.value;
    }
    void generalMatchesTheStandardConversion()
    {
        QFETCH(double, value);
        QCOMPARE(writtenGeneral(value), standardGeneral(value));
        QByteArray appended;
        kznumbertext::appendGeneral(appended, value);
        QCOMPARE(appended, standardGeneral(value));
    }

    // Floats spread over every exponent and sign, and values near six-digit ties.
    void generalMatchesTheStandardConversionOverASweep()
    {
        // The fixed start value makes a failure repeatable. It must not be zero, since the shifts
        // and XORs below would then give zero forever.
        quint32 seed = 2463534242u;
        for (int i = 0; i < 300000; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const float value = floatOfBits(seed);
            // With seed % 1000000 = 123456 and seed % 41 = 20 this is 123456.5, halfway between
            // two six-digit numbers. Other powers of ten shift the same digits up or down by as
            // many as twenty places.
            const double tie = (double(seed % 1000000u) + 0.5) * std::pow(10.0, int(seed % 41) - 20);
            // One double step off the half, towards zero for odd seeds and upwards for even ones,
            // so the rounding has to notice the last bit.
            const double nearTie = std::nextafter(tie, (seed & 1) ? 0.0 : 1e300);
            for (double v : {double(value), tie, nearTie}) {
                // The message is built only on failure; its 17 digits are enough to identify the
                // double exactly.
                if (writtenGeneral(v) != standardGeneral(v))
                    QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3").arg(v, 0, 'g', 17)
                                         .arg(QString::fromLatin1(writtenGeneral(v)), QString::fromLatin1(standardGeneral(v)))));
            }
        }
    }
};

KZ_TEST(tst_KZNumberText)
#include "tst_kznumbertext.moc"
