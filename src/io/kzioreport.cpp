/*
 * Checks and converts the text encodings that import and export code deals with, and passes
 * failures and notes on to the log and the status line. The reporting functions work without a
 * solution too: the status message is then left out.
 */
#include "io/kzioreport.h"

#include "app/kzutility.h"
#include "scene/kzsolution.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <QtDebug>

#include <cstring>

namespace kzio {

void appendAnsiText(QByteArray &out, const QString &text)
{
    // Appending from a C string copies up to the first null byte and writes no terminator.
    out.append(toAnsiStdString(text).c_str());
}

bool fitsAnsi(const QString &text)
{
    // A character the code page lacks does not survive the way there and back, so the comparison
    // fails.
    return QString::fromStdString(ansiToUtf8(toAnsiStdString(text))) == text;
}

bool isUtf8(const char *data, qint64 size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = p + size;
    while (p < end) {
        // Eight ASCII bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, sizeof word);
            // The mask holds the top bit of each byte, which is clear in ASCII. On a hit p stays
            // at the start of the word, and the code below takes over byte by byte.
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int trail = 0;
        unsigned char low = 0x80, high = 0xbf;  // the allowed range of the first trail byte
        // 0xc0 and 0xc1 could only start overlong forms, so they fall through to the refusal, as
        // does a trail byte without a lead.
        if (c >= 0xc2 && c <= 0xdf) {
            trail = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            trail = 2;
            low = c == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
            high = c == 0xed ? 0x9f : 0xbf; // no surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            trail = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf; // nothing above U+10FFFF
        } else {
            return false;
        }
        // A sequence needs trail + 1 bytes: E3 81 at the very end has a trail of 2 but only two
        // bytes left, and is refused.
        if (end - p <= trail)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k <= trail; ++k) {
            if ((p[k] & 0xc0) != 0x80)
                return false;
        }
        p += trail + 1;
    }
    return true;
}

bool reportFailure(QString &errorString, const QString &message)
{
    errorString = message;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(message, 1);
    return false;
}

void reportLeftOut(const QStringList &notes, int level)
{
    if (notes.isEmpty())
        return;
    for (const QString &note : notes)
        qWarning().noquote() << note;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(notes.join(QLatin1Char(' ')), level);
}

QString listedNames(const QStringList &names, int shown)
{
    if (names.size() <= shown)
        return names.join(QStringLiteral(", "));
    // Ten names with shown at 8 give the first eight, then "2 more".
    return (names.mid(0, shown) << QCoreApplication::translate("kzio", "%n more", nullptr, names.size() - shown))
        .join(QStringLiteral(", "));
}

} // namespace kzio
