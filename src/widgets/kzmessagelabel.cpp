/*
 * Passes its parent on to QLabel and changes nothing else.
 */
#include "widgets/kzmessagelabel.h"

KZMessageLabel::KZMessageLabel(QWidget *parent)
    : QLabel(parent)
{
}

KZMessageLabel::~KZMessageLabel() = default;
