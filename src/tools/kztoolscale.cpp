/*
 * Configures the universal tool as tool 3, narrowing its handle to flags 20 once the base class
 * has built it.
 */
#include "tools/kztoolscale.h"

#include <QKeySequence>

KZToolScale::KZToolScale(QWidget *parent)
    : KZToolUniv(parent)
{
    setToolId(3);
}

void KZToolScale::setup()
{
    setupButton(QStringLiteral("Scale"), QStringLiteral("Scale"), QStringLiteral("increase.svg"),
                QKeySequence(Qt::Key_Q), 1023);
}

void KZToolScale::createGizmos()
{
    KZToolUniv::createGizmos();
    setHandleFlags(20);
}
