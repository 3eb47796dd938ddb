/*
 * Configures the universal tool for moving; the handle flags are set after the base has created
 * its gizmos.
 */
#include "tools/kztoolmove.h"

#include <QKeySequence>

KZToolMove::KZToolMove(QWidget *parent)
    : KZToolUniv(parent)
{
    setToolId(1);
}

void KZToolMove::setup()
{
    setupButton(QStringLiteral("Move"), QStringLiteral("Move"), QStringLiteral("fourarrows3.svg"),
                QKeySequence(Qt::Key_M), 1023);
}

void KZToolMove::createGizmos()
{
    KZToolUniv::createGizmos();
    setHandleFlags(17);
}
