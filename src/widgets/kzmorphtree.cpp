/*
 * Sets up a list whose rows can be dragged within itself, and keeps a 2 by 2 patch under the
 * header by moving it on every resize.
 */
#include "widgets/kzmorphtree.h"

#include <QHeaderView>
#include <QResizeEvent>

KZMorphTree::KZMorphTree(QWidget *parent)
    : QTreeWidget(parent)
{
    auto *header = new QHeaderView(Qt::Horizontal, this);
    header->setStretchLastSection(true);
    setHeader(header);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_corner = new QWidget(this);
    m_corner->resize(2, 2);
    m_corner->setStyleSheet(QStringLiteral("background-color:") + palette().color(QPalette::Base).name()
                            + QLatin1Char(';'));
}

void KZMorphTree::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    // The patch is a child of the tree, not of the viewport, so its position has to count the
    // header's height.
    m_corner->move(0, header()->height());
}
