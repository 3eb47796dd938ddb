/*
 * Makes a read-only line edit without keyboard focus act as a button: presses and moves are
 * swallowed, and a double click is passed on as a signal.
 */
#include "widgets/kzmodpushbutton.h"

#include <QApplication>
#include <QPalette>

KZModPushButton::KZModPushButton(QWidget *parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    // The button colour is read once here, so a later palette change is not followed.
    setStyleSheet(QStringLiteral("background-color: %1;")
                      .arg(QApplication::palette().color(QPalette::Button).name()));
}

KZModPushButton::~KZModPushButton() = default;

void KZModPushButton::setNodeName(const QString &name)
{
    // The prefix becomes part of the text: "Bend" makes text() return ":: Bend".
    setText(QStringLiteral(":: ") + name);
}

// Presses and moves neither place the cursor nor select text.
void KZModPushButton::mousePressEvent(QMouseEvent *)
{
}

void KZModPushButton::mouseMoveEvent(QMouseEvent *)
{
}

void KZModPushButton::mouseDoubleClickEvent(QMouseEvent *)
{
    emit doubleClicked();
}
