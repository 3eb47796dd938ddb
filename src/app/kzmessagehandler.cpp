#include "app/kzmessagehandler.h"

#include "app/kzcrashhandler.h"
#include "app/kzcrashtext.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

QPointer<QPlainTextEdit> &viewPointer()
{
    static QPointer<QPlainTextEdit> view;
    return view;
}

// The start-up log is filled before the application object exists, when "the GUI thread" is not
// known yet, so it has a lock of its own.
QMutex &startupLogMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &startupLogText()
{
    static QString text;
    return text;
}

// Shortens UTF-8 text to at most maxBytes bytes without splitting a multi-byte character.
void truncateUtf8(QByteArray &text, int maxBytes)
{
    if (text.size() <= maxBytes)
        return;
    int end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that was cut.
    while (end > 0 && (uchar(text.at(end)) & 0xC0) == 0x80)
        --end;
    text.truncate(end);
}

// Runs on the GUI thread (or before the application exists).
void appendLine(const QString &line)
{
    if (QPlainTextEdit *view = viewPointer().data()) {
        view->appendPlainText(line);
        return;
    }
    QMutexLocker lock(&startupLogMutex());
    startupLogText() += line;
}

// Plain text as QPlainTextEdit::toPlainText gives it, from a cursor's selection.
QString plainText(QString text)
{
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
        else if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
    }
    return text;
}

// Keeps the crash handler's copy of the view's text: appended lines are appended, any other
// change copies the whole text again.
void mirrorOutputChange(QPlainTextEdit *view, int position, int removed, int added)
{
    QTextDocument *document = view->document();
    const int end = document->characterCount() - 1;   // without the final paragraph separator
    if (removed == 0 && added > 0 && position > 0 && position + added == end) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        crashOutputText().append(plainText(cursor.selectedText()).toUtf8());
        return;
    }
    crashOutputText().set(view->toPlainText().toUtf8());
}

QMetaObject::Connection &mirrorConnection()
{
    static QMetaObject::Connection connection;
    return connection;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

QByteArray formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *label = nullptr;
    switch (type) {
    case QtDebugMsg: break;
    case QtInfoMsg: return QByteArray();
    case QtWarningMsg: label = "Warning: "; break;
    case QtCriticalMsg: label = "Critical: "; break;
    case QtFatalMsg: label = "Fatal: "; break;
    }

    QByteArray line;
    if (label)
        line += label;
    line += message.toUtf8();
    // Release builds carry no context; such lines show the message alone.
    if (label && context.file) {
        line += " (";
        line += context.file;
        line += ':';
        line += QByteArray::number(context.line);
        line += ", ";
        line += context.function ? context.function : "";
        line += ')';
    }
    truncateUtf8(line, maxLogLineBytes);
    return line;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg)
        return;
    const QByteArray bytes = formatLogLine(type, context, message);
    const QString line = QString::fromUtf8(bytes);

    if (onGuiThread()) {
        appendLine(line);
    } else if (type != QtFatalMsg) {
        // The receiver is the application object, which lives as long as any view could.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [line] { appendLine(line); }, Qt::QueuedConnection);
    }

    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
        // The report and the recovery copy, as a fault leaves them; a line that has not reached
        // the output view (logged on another thread, or before the view exists) follows the report.
        crashBeforeAbort(onGuiThread() && viewPointer() ? nullptr : bytes.constData());
        std::abort();
    }
}

void setOutputView(QPlainTextEdit *view)
{
    viewPointer() = view;
    QObject::disconnect(mirrorConnection());
    if (!view) {
        crashOutputText().clear();
        return;
    }
    crashOutputText().set(view->toPlainText().toUtf8());
    mirrorConnection() = QObject::connect(view->document(), &QTextDocument::contentsChange, view,
                                          [view](int position, int removed, int added) {
                                              mirrorOutputChange(view, position, removed, added);
                                          });
}

QPlainTextEdit *outputView()
{
    return viewPointer().data();
}

QString startupLog()
{
    QMutexLocker lock(&startupLogMutex());
    return startupLogText();
}

void flushStartupLog()
{
    QPlainTextEdit *view = viewPointer().data();
    if (!view)
        return;
    QString text;
    {
        QMutexLocker lock(&startupLogMutex());
        text.swap(startupLogText());
    }
    if (!text.isEmpty())
        view->appendPlainText(text);
}
