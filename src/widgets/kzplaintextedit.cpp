#include "widgets/kzplaintextedit.h"

#include <QKeyEvent>
#include <QKeySequence>

KZPlainTextEdit::KZPlainTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

KZPlainTextEdit::~KZPlainTextEdit() = default;

void KZPlainTextEdit::focusOutEvent(QFocusEvent *event)
{
    emit editingFinished();
    QPlainTextEdit::focusOutEvent(event);
}

void KZPlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence pressed(int(event->modifiers()) | event->key());
    if (pressed == QKeySequence(Qt::ALT | Qt::Key_Return)) {
        // Losing the focus reports the end of the edit too, so it is reported twice.
        clearFocus();
        emit editingFinished();
    }
    QPlainTextEdit::keyPressEvent(event);
}
