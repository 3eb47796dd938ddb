/*
 * Configures the universal tool as tool 2, narrowing its handle to flags 26 once the base class
 * has built it.
 */
#include "tools/kztoolrotate.h"

#include <QKeySequence>

KZToolRotate::KZToolRotate(QWidget *parent)
    : KZToolUniv(parent)
{
    setToolId(2);
}

void KZToolRotate::setup()
{
    setupButton(QStringLiteral("Rotate"), QStringLiteral("Rotate"), QStringLiteral("circle100.svg"),
                QKeySequence(Qt::Key_C), 1023);
}

void KZToolRotate::createGizmos()
{
    KZToolUniv::createGizmos();
    setHandleFlags(26);
}
