#include "widgets/kzplaintextedit.h"

#include <QKeyEvent>
#include <QKeySequence>

KZPlainTextEdit::KZPlainTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

KZPlainTextEdit::~KZPlainTextEdit() = default;

namespace {

bool isAltReturn(const QKeyEvent *event)
{
    return QKeySequence(int(event->modifiers()) | event->key()) == QKeySequence(Qt::ALT | Qt::Key_Return);
}

} // namespace

bool KZPlainTextEdit::event(QEvent *event)
{
    // Alt+Return ends the edit here, even where a shortcut of the window uses it.
    if (event->type() == QEvent::ShortcutOverride && isAltReturn(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void KZPlainTextEdit::focusOutEvent(QFocusEvent *event)
{
    emit editingFinished();
    QPlainTextEdit::focusOutEvent(event);
}

void KZPlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (isAltReturn(event)) {
        // Losing the focus reports the end of the edit too, so it is reported twice.
        clearFocus();
        emit editingFinished();
    }
    QPlainTextEdit::keyPressEvent(event);
}
