#pragma once

#include <QtGlobal>

#include <string>

class QString;
class QVector2D;
class QVector3D;
class QWidget;

// DPI scaling of pixel sizes. Each function reads its factor (logical DPI / 96) once, on its
// first call, and keeps it for the rest of the process; a later change of the screen's DPI is
// not followed.
int dpiScaled(int value);                              // primary screen, truncated toward zero
int dpiScaledFor(const QWidget *widget, int value);    // the widget's screen when it has one
float dpiScaledF(float value);                         // primary screen

// Replaces the screen's logical DPI in all three functions above while dpi > 0; 0 restores the
// factors read from the screens. For tests.
void overrideLogicalDpi(double dpi);

// 8-bit text in the "ANSI" code page, which is fixed to CP932 (Shift-JIS) because the files and
// libraries that hand us 8-bit names use it. Every conversion stops at the first zero byte;
// characters that the target cannot represent become '?'.
std::string ansiToUtf8(const std::string &ansi);
std::string utf8ToAnsi(const std::string &utf8);
std::string toAnsiStdString(const QString &text);

// Reads zero-terminated bytes of unknown encoding: plain ASCII letters and digits and text
// without Shift-JIS double-byte characters as UTF-8, anything else as ANSI.
QString textFromBytes(const char *text);

// Shift-JIS lead/trail state after reading the bytes 0..index of a zero-terminated text:
// 0 outside a double-byte character, 1 after a lead byte, 2 after its trail byte.
// Reading stops at the terminating zero, so an index past the end gives 0.
int shiftJisStateAt(const char *text, int index);
bool containsShiftJis(const char *text);

// True when the text is one or more ASCII letters and digits and nothing else.
bool isAlphanumeric(const QString &text);

// Hash keys for merging equal positions and texture coordinates: the string hash of "<x>x<y>"
// (or "<x>x<y>x<z>") with each component written to six significant digits, so vectors that
// differ only beyond that share a hash (they still compare unequal).
uint qHash(const QVector2D &v);
uint qHash(const QVector3D &v);
