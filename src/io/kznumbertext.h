#pragma once

#include <QByteArray>

// Locale-independent number text for the exchange formats: the writers append straight into a
// byte buffer, one call per value.
namespace kznumbertext {

// As C's "%g" (six significant digits, trailing zeros dropped).
void appendGeneral(QByteArray &out, double value);
// As C's "%.<decimals>f".
void appendFixed(QByteArray &out, double value, int decimals);
// A decimal integer.
void appendInt(QByteArray &out, qint64 value);

// The text of appendGeneral written at p (at most 16 bytes); returns its end.
char *writeGeneral(char *p, double value);

} // namespace kznumbertext
