#pragma once

#include <QtGlobal>

class QByteArray;
class QMessageLogContext;
class QPlainTextEdit;
class QString;

// Routes Qt's log output into the output dock. Debug messages appear as their text alone;
// warnings, critical and fatal messages as "Warning: text (file:line, function)" and so on;
// informational messages are dropped. Until an output view is registered the lines collect in the
// start-up log, run together without separators. A fatal message is shown, written to stderr too
// (the view dies with the process), and then aborts.
//
// The view and the start-up log belong to the GUI thread: lines logged on another thread are
// queued to it.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// One formatted line as UTF-8, at most maxLogLineBytes bytes, cut at a character boundary; empty
// for informational messages.
enum { maxLogLineBytes = 1023 };
QByteArray formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The text view that receives the lines (the output dock registers its view when it is built);
// null when there is none. A registered view that is destroyed unregisters itself. The crash
// handler's copy of its text (crashOutputText) follows every change of the registered view.
void setOutputView(QPlainTextEdit *view);
QPlainTextEdit *outputView();

// The lines logged while no view existed.
QString startupLog();
// Appends the start-up log to the output view as one paragraph and empties it. The log is
// appended as it stands, so a long one is not cut to the length of a single line.
void flushStartupLog();
