/*
 * Raises the solution's dragging flag around a QDrag; without a solution the drag still runs.
 */
#include "scene/kzdrag.h"

#include "scene/kzsolution.h"

#include <QDebug>

KZDrag::KZDrag(QObject *source)
    : QDrag(source)
{
}

KZDrag::~KZDrag()
{
    qDebug("Drag END");
    if (KZSolution *solution = KZSolution::instance())
        solution->setDragging(false);
}

Qt::DropAction KZDrag::startEx(Qt::DropActions supportedActions)
{
    qDebug("KZDrag::startEx");
    // exec blocks, so the flag has to be set before it.
    if (KZSolution *solution = KZSolution::instance())
        solution->setDragging(true);
    return exec(supportedActions);
}
