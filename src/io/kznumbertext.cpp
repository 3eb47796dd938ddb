#include "io/kznumbertext.h"

#include <charconv>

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

} // namespace

void appendGeneral(QByteArray &out, double value)
{
    appendChars(out, value, std::chars_format::general, 6);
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
