/*
 * Fixes the colours of the disabled state at construction, from the palette in force at that
 * moment.
 */
#include "widgets/kzmorphlineedit.h"

KZMorphLineEdit::KZMorphLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setStyleSheet(QStringLiteral("KZMorphLineEdit:disabled{color: ") + palette().color(QPalette::Text).name()
                  + QStringLiteral(";background-color:") + palette().color(QPalette::Window).name()
                  + QStringLiteral(";}"));
}
