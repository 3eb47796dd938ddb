#pragma once

#include <QtGlobal>

class QByteArray;
class QString;
class QStringList;

namespace kzio {

// The rule line the importers print around their summaries on the debug output.
constexpr char kDebugRule[] = "----------------------------------";

// Appends the text in the system's ANSI code page, as the exchange formats store names.
void appendAnsiText(QByteArray &out, const QString &text);

// True when the text comes back unchanged from the ANSI code page (Shift-JIS).
bool fitsAnsi(const QString &text);

// True when data[0, size) is well-formed UTF-8 (plain ASCII is).
bool isUtf8(const char *data, qint64 size);

// A reader's or writer's failure: stores the message as its error text and shows it at level 1.
// Returns false, for `return reportFailure(...)`.
bool reportFailure(QString &errorString, const QString &message);

// What an import left out or could not read as written, one sentence per note: each goes to the
// log (the Output dock), and all of them as one message to the status line, which shows one
// message at a time, at the level given. Nothing happens for no notes.
void reportLeftOut(const QStringList &notes, int level);

// Names for a note, joined by commas: the first `shown` of them, then how many more there are.
QString listedNames(const QStringList &names, int shown = 8);

} // namespace kzio
