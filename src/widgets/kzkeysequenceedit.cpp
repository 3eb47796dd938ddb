#include "widgets/kzkeysequenceedit.h"

#include <QKeyEvent>

KZKeySequenceEdit::KZKeySequenceEdit(QWidget *parent)
    : QKeySequenceEdit(parent)
{
}

KZKeySequenceEdit::~KZKeySequenceEdit() = default;

void KZKeySequenceEdit::keyPressEvent(QKeyEvent *event)
{
    QKeySequenceEdit::keyPressEvent(event);
    // Keep only the first combination; setting it also restarts the recording, so the next press
    // begins a new sequence.
    const QString text = keySequence().toString(QKeySequence::NativeText);
    const QString first = text.split(QStringLiteral(", "), Qt::KeepEmptyParts).first();
    setKeySequence(QKeySequence(first, QKeySequence::NativeText));
    emit editingFinished();
}
