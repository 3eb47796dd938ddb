#include "ui/kznodewidget.h"

#include "scene/kzcontainernode.h"
#include "scene/kznodetree.h"
#include "scene/kzsolution.h"
#include "ui/kztreewidget.h"

#include <QCoreApplication>
#include <QVBoxLayout>

kznodewidget::kznodewidget(KZTreeWidget *tree, QWidget *parent)
    : KZDockWidget(parent)
    , m_tree(tree)
{
    setObjectName(QStringLiteral("nodeWidget"));
    setWindowTitle(QCoreApplication::translate("nodeWidget", "nodeWidget"));
    resize(300, 300);
    auto *contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto *layout = new QVBoxLayout(contents);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *treeLayout = new QVBoxLayout;
    layout->addLayout(treeLayout);
    tree->setParent(contents);
    treeLayout->addWidget(tree);
    tree->show();
    setWidget(contents);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));

    connect(tree, &QTreeWidget::currentItemChanged, this, &kznodewidget::currentItemChanged);
    connect(tree, &QTreeWidget::itemClicked, this, &kznodewidget::itemClicked);

    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->setFocusPolicy(Qt::ClickFocus);
}

kznodewidget::~kznodewidget() = default;

namespace {

void setNodeSelected(QTreeWidgetItem *item, bool selected)
{
    if (KZContainerNode *node = containerFromItem(item))
        node->setSelected(selected);
}

} // namespace

void kznodewidget::currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    Q_UNUSED(previous)  // may be a row that is being deleted
    m_currentItem = nullptr;
    if (current) {
        setNodeSelected(current, true);
        current->setSelected(true);
        m_currentItem = current;
    }
    for (QTreeWidgetItem *item : allTreeItems(m_tree)) {
        if (item == current)
            continue;
        item->setSelected(false);
        setNodeSelected(item, false);
    }
    // The row's node as the registry knows it: a row whose node is gone selects nothing.
    KZNode *node = nodeFromItem(current);
    if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentNode(node);
    emit onNodeChanged(node, 1);
}

void kznodewidget::itemClicked(QTreeWidgetItem *item, int column)
{
    // Column 3 holds the tag icons; tags are not shown yet, so every column selects the row.
    Q_UNUSED(column)
    m_currentItem = nullptr;
    if (item) {
        setNodeSelected(item, true);
        // The tree's own click handling toggles the row's selection; the clicked row stays
        // selected like its node.
        item->setSelected(true);
        m_currentItem = item;
    }
    KZNode *node = nodeFromItem(item);
    if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentNode(node);
    emit onNodeChanged(node, 1);
}

void kznodewidget::setCurrentNode(KZNode *node)
{
    auto *container = qobject_cast<KZContainerNode *>(node);
    QTreeWidgetItem *item = container ? container->item() : nullptr;
    if (!item || item->treeWidget() != m_tree)
        return;
    m_tree->setCurrentItem(item);
    for (QTreeWidgetItem *other : allTreeItems(m_tree))
        other->setSelected(other == item);
}
