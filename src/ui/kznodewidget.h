#pragma once

#include "widgets/kzdockwidget.h"

class KZNode;
class KZTreeWidget;
class QTreeWidgetItem;

// The node panel: the scene's hierarchy in the node tree. Its current row is the document's
// current node: a row made current (by a click, or by the node commands, which make the node they
// add current) selects that node and announces it to the main window's hub.
class kznodewidget : public KZDockWidget
{
    Q_OBJECT
public:
    // Takes the node tree over as its contents.
    explicit kznodewidget(KZTreeWidget *tree, QWidget *parent = nullptr);
    ~kznodewidget() override;

    KZTreeWidget *tree() const { return m_tree; }
    // The row last made current through this panel, or null.
    QTreeWidgetItem *currentItem() const { return m_currentItem; }

signals:
    // A node became current here (null: none); type 1, the hub's code for a panel's own choice.
    void onNodeChanged(KZNode *node, int type);

public slots:
    void currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void itemClicked(QTreeWidgetItem *item, int column);
    // Makes the node's row current and the only selected one (nothing for a node without a row).
    void setCurrentNode(KZNode *node);

private:
    KZTreeWidget *m_tree = nullptr;
    QTreeWidgetItem *m_currentItem = nullptr;
};
