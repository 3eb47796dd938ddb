#include "ui/kztreewidget.h"

#include "app/kzutility.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kzvariantnode.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>

KZTreeWidget::KZTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(4);
    setHeaderLabels({QString(), QString(), QString(), QString()});
    setSelectionMode(QAbstractItemView::MultiSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setExpandsOnDoubleClick(false);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setUniformRowHeights(true);
    setIndentation(dpiScaled(16));

    const int flagWidth = QFontMetrics(QApplication::font()).height() + dpiScaled(4);
    QHeaderView *bar = header();
    bar->setMinimumSectionSize(flagWidth);
    bar->setStretchLastSection(true);
    bar->setSectionResizeMode(0, QHeaderView::Interactive);
    bar->setSectionResizeMode(1, QHeaderView::Fixed);
    bar->setSectionResizeMode(2, QHeaderView::Fixed);
    setColumnWidth(0, 160);
    setColumnWidth(1, flagWidth);
    setColumnWidth(2, flagWidth);
    setColumnWidth(3, 1);
}

void KZTreeWidget::connectFlagPorts(KZContainerNode *node)
{
    KZSolution *solution = KZSolution::instance();
    KZTreeWidget *tree = solution ? solution->nodeTreeWidget() : nullptr;
    if (!node || !tree)
        return;
    connect(node->visibleNode(), &KZVariantNode::refresh, tree, &KZTreeWidget::refresh);
    connect(node->lockNode(), &KZVariantNode::refresh, tree, &KZTreeWidget::refresh);
}

void KZTreeWidget::updateTagColumnWidth()
{
    const int pitch = dpiScaled(16) + dpiScaled(2);
    int widest = 1;
    for (QTreeWidgetItem *item : allTreeItems(this)) {
        const KZContainerNode *node = containerFromItem(item);
        if (node)
            widest = qMax(widest, node->liveTagCount() * pitch);
    }
    setColumnWidth(3, widest);
}

void KZTreeWidget::refresh(KZNode *node)
{
    auto *container = qobject_cast<KZContainerNode *>(node);
    if (!container)
        return;
    QTreeWidgetItem *item = container->item();
    // Bones and materials keep items of other widgets in the same field.
    if (!item || item->treeWidget() != this)
        return;
    item->setText(0, QString());
    item->setText(0, container->name());
    item->setCheckState(1, container->isVisible() ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(2, container->isLocked() ? Qt::Checked : Qt::Unchecked);
}
