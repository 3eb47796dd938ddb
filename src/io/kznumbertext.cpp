#include "io/kznumbertext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kznumbertext {

namespace {

template <typename... Args>
void appendChars(QByteArray &out, Args... args)
{
    char buffer[400];  // a fixed-point double needs at most 309 digits before the point
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), args...);
    if (result.ec == std::errc())
        out.append(buffer, int(result.ptr - buffer));
}

const char numberTextDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

const double numberTextPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

char *writeGeneralExactly(char *p, double value)
{
    return std::to_chars(p, p + 32, value, std::chars_format::general, 6).ptr;
}

} // namespace

// The six digits come from one scaling in double arithmetic; only a value whose scaled fraction
// lies too near one half to be sure of the rounding (and values outside the range where the
// scaling is one exact power of ten) take the exact conversion.
char *writeGeneral(char *p, double value)
{
    const double a = std::fabs(value);
    if (!(a >= 1e-16 && a < 1e27))
        return writeGeneralExactly(p, value);
    // The decimal exponent e with 10^e <= a < 10^(e + 1): floor(e2 * log10(2)), then corrected.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    int e = ((int(bits >> 52) - 1023) * 78913) >> 18;
    double scaled = 0;
    for (;;) {
        const int k = 5 - e;
        scaled = k >= 0 ? a * numberTextPowersOfTen[k] : a / numberTextPowersOfTen[-k];
        if (scaled < 1e5)
            --e;
        else if (scaled >= 1e6)
            ++e;
        else
            break;
    }
    // scaled is a * 10^(5 - e) after one rounding: within 1.2e-10 of the exact product.
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-8)
        return writeGeneralExactly(p, value);
    std::uint32_t digits = std::uint32_t(whole) + (fraction > 0.5 ? 1u : 0u);
    if (digits == 1000000) {
        digits = 100000;
        ++e;
    }
    if (std::signbit(value))
        *p++ = '-';
    char d[6];
    std::memcpy(d, numberTextDigitPairs + 2 * (digits / 10000), 2);
    std::memcpy(d + 2, numberTextDigitPairs + 2 * (digits / 100 % 100), 2);
    std::memcpy(d + 4, numberTextDigitPairs + 2 * (digits % 100), 2);
    int n = 6;  // the digits left once trailing zeros are dropped
    while (d[n - 1] == '0')
        --n;
    if (e < -4 || e >= 6) {
        *p++ = d[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, d + 1, size_t(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = e < 0 ? '-' : '+';
        std::memcpy(p, numberTextDigitPairs + 2 * (e < 0 ? -e : e), 2);  // |e| < 27 here
        return p + 2;
    }
    if (e < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int zero = -1; zero > e; --zero)
            *p++ = '0';
        std::memcpy(p, d, size_t(n));
        return p + n;
    }
    std::memcpy(p, d, size_t(e + 1));
    p += e + 1;
    if (n > e + 1) {
        *p++ = '.';
        std::memcpy(p, d + e + 1, size_t(n - e - 1));
        p += n - e - 1;
    }
    return p;
}

void appendGeneral(QByteArray &out, double value)
{
    char buffer[32];
    out.append(buffer, int(writeGeneral(buffer, value) - buffer));
}

void appendFixed(QByteArray &out, double value, int decimals)
{
    appendChars(out, value, std::chars_format::fixed, decimals);
}

void appendInt(QByteArray &out, qint64 value)
{
    appendChars(out, value);
}

} // namespace kznumbertext
