/*
 * Answers the plain triggered signal by emitting the overload that carries item and node.
 */
#include "widgets/kzaction.h"

KZAction::KZAction(QObject *parent)
    : QAction(parent)
{
    connect(this, &QAction::triggered, this, &KZAction::onTriggered);
}

KZAction::~KZAction() = default;

void KZAction::onTriggered()
{
    emit triggered(m_item, m_node);
}
