/*
 * Scales pixel sizes by screen DPI, converts 8-bit names between CP932, UTF-8 and QString, and
 * hashes vectors through their printed text. The three scaling functions each own a LazyFactor,
 * which asks the shared override first and otherwise keeps the factor from its first reading. The
 * conversions cut their input at the first zero byte, then go through decodeAnsi or encodeAnsi,
 * which share one codec. Telling Shift-JIS from UTF-8 rests on a lead/trail state machine that
 * scans the bytes from the start.
 */
#include "app/kzutility.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QString>
#include <QTextCodec>
#include <QVector2D>
#include <QVector3D>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// --- DPI ----------------------------------------------------------------------------------

std::atomic<double> g_dpiOverride{0.0};

// 96 DPI counts as unscaled: a 120 DPI screen gives 1.25.
double factorOfScreen(const QScreen *screen)
{
    if (screen == nullptr)
        return 1.0;
    return screen->logicalDotsPerInch() / 96.0;
}

double primaryScreenFactor()
{
    // QGuiApplication::primaryScreen needs the application object; without one sizes stay as given.
    return QGuiApplication::instance() ? factorOfScreen(QGuiApplication::primaryScreen()) : 1.0;
}

// One factor per function, read once on first use (safe against concurrent first calls).
struct LazyFactor
{
    std::once_flag once;
    double value = 1.0;

    template <typename Read>
    double get(Read read)
    {
        // The override is tested ahead of call_once, so a forced DPI neither uses up the flag nor
        // lands in value; once it is cleared, the screen's factor is read, or returned if it was
        // read before.
        const double forced = g_dpiOverride.load(std::memory_order_relaxed);
        if (forced > 0.0)
            return forced / 96.0;
        // Concurrent first callers wait here until value is written, so the plain double needs no
        // atomic of its own.
        std::call_once(once, [&] { value = read(); });
        return value;
    }
};

LazyFactor g_intFactor;
LazyFactor g_widgetFactor;
LazyFactor g_floatFactor;

const QScreen *screenOf(const QWidget *widget)
{
    if (widget == nullptr || !widget->isVisible())
        return nullptr;
    // The handle is null until the top-level window has a native window; dpiScaledFor then falls
    // back to the primary screen.
    const QWindow *window = widget->window()->windowHandle();
    return window != nullptr ? window->screen() : nullptr;
}

// --- Code pages ---------------------------------------------------------------------------

QTextCodec *ansiCodec()
{
    static QTextCodec *const codec = [] {
        QTextCodec *c = QTextCodec::codecForName("windows-31j");
        if (c == nullptr)
            c = QTextCodec::codecForName("Shift-JIS");
        if (c == nullptr)
            qWarning("No Shift-JIS text codec: 8-bit names are read and written as Latin-1");
        return c;
    }();
    return codec;
}

// The text up to its first zero byte, as the platform's conversions of zero-terminated strings see it.
QByteArray untilZero(const std::string &text)
{
    return QByteArray(text.c_str(), int(std::strlen(text.c_str())));
}

// The bytes 0x41 0x83 come out as "A?": the state is 0 after 0x41 and 1 after 0x83, so the loose
// lead byte leaves a question mark.
QString decodeAnsi(const QByteArray &bytes)
{
    QTextCodec *codec = ansiCodec();
    if (codec == nullptr)
        return QString::fromLatin1(bytes);
    QString text = codec->toUnicode(bytes);
    text.replace(QChar(QChar::ReplacementCharacter), QLatin1Char('?'));
    // A lead byte cut off by the end of the text is dropped by the codec; keep a mark of it.
    if (!bytes.isEmpty() && shiftJisStateAt(bytes.constData(), bytes.size() - 1) == 1)
        text += QLatin1Char('?');
    return text;
}

QByteArray encodeAnsi(const QString &text)
{
    QTextCodec *codec = ansiCodec();
    if (codec == nullptr)
        return text.toLatin1();
    return codec->fromUnicode(text); // unmappable characters come out as '?'
}

std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }
bool isTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xfc && c != 0x7f; }
// State 2 acts like 0: the next byte starts a new character. The byte after a lead byte is
// consumed either way, as its trail (2) or as a bad pair (0), and is not tested as a lead byte
// itself. 0x83 0x41 gives 1, then 2.
int nextShiftJisState(int state, unsigned char c)
{
    if (state == 1)
        return isTrailByte(c) ? 2 : 0;
    return isLeadByte(c) ? 1 : 0;
}

bool isAsciiAlnum(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAlphanumericBytes(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text) {
        if (!isAsciiAlnum(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

} // namespace

// --- DPI ----------------------------------------------------------------------------------

int dpiScaled(int value)
{
    // With a factor of 1.25, 7 becomes 8.75 and is cut to 8; -7 becomes -8.
    return static_cast<int>(value * g_intFactor.get(primaryScreenFactor));
}

int dpiScaledFor(const QWidget *widget, int value)
{
    const double factor = g_widgetFactor.get([widget] {
        const QScreen *screen = screenOf(widget);
        return screen != nullptr ? factorOfScreen(screen) : primaryScreenFactor();
    });
    return static_cast<int>(value * factor);
}

float dpiScaledF(float value)
{
    return static_cast<float>(value * g_floatFactor.get(primaryScreenFactor));
}

void overrideLogicalDpi(double dpi)
{
    g_dpiOverride.store(dpi > 0.0 ? dpi : 0.0, std::memory_order_relaxed);
}

// --- Code pages ---------------------------------------------------------------------------

std::string ansiToUtf8(const std::string &ansi)
{
    return toStd(decodeAnsi(untilZero(ansi)).toUtf8());
}

std::string utf8ToAnsi(const std::string &utf8)
{
    return toStd(encodeAnsi(QString::fromUtf8(untilZero(utf8))));
}

std::string toAnsiStdString(const QString &text)
{
    return utf8ToAnsi(text.toStdString());
}

QString textFromBytes(const char *text)
{
    if (text == nullptr)
        return QString();
    // The bytes C3 A9 hold no lead byte and are read as UTF-8; one byte in the lead ranges sends
    // the whole text to the ANSI codec.
    if (!isAlphanumericBytes(text) && containsShiftJis(text))
        return decodeAnsi(QByteArray(text));
    return QString::fromUtf8(text);
}

int shiftJisStateAt(const char *text, int index)
{
    if (text == nullptr)
        return 0;
    // The scan has to start at byte 0 because the ranges overlap: 0x83 can be a lead or a trail
    // byte, and only the bytes before it decide. A negative index reads nothing and gives 0.
    int state = 0;
    for (int i = 0; i <= index; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0)
            return 0;
        state = nextShiftJisState(state, c);
    }
    return state;
}

bool containsShiftJis(const char *text)
{
    // One pass gives the same answer as asking shiftJisStateAt for every index.
    if (text == nullptr)
        return false;
    int state = 0;
    for (; *text != '\0'; ++text) {
        state = nextShiftJisState(state, static_cast<unsigned char>(*text));
        if (state != 0)
            return true;
    }
    return false;
}

bool isAlphanumeric(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!isAsciiAlnum(c.unicode()))
            return false;
    }
    return true;
}

uint qHash(const QVector2D &v)
{
    // 0.1234567 and 0.1234568 both print as 0.123457, so they fall into the same bucket and are
    // told apart by comparison.
    return qHash(QStringLiteral("%1x%2").arg(double(v.x())).arg(double(v.y())), 0);
}

uint qHash(const QVector3D &v)
{
    return qHash(QStringLiteral("%1x%2x%3").arg(double(v.x())).arg(double(v.y())).arg(double(v.z())), 0);
}
