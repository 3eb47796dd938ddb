#pragma once

#include <QTreeWidget>

class KZContainerNode;
class KZNode;

// The node tree: the one place where the scene's hierarchy lives. Every scene node has exactly one
// item, and the parent of a node in the scene is the node of its item's parent item. Items are
// created, moved and deleted by the node undo commands; each carries its node's address in columns
// 0 and 3 under Qt::UserRole (read back with nodeFromItem).
//
// Columns: 0 name, 1 visible check box, 2 lock check box, 3 tag icons.
class KZTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KZTreeWidget(QWidget *parent = nullptr);

    // Connects the refresh signals of the node's visible and lock ports to the document's node
    // tree (when there is one), so that its row follows the flags.
    static void connectFlagPorts(KZContainerNode *node);

    // Column 3 becomes as wide as the most tag icons of a row need (16 px icon and 2 px spacing,
    // DPI-scaled, per tag not flagged deleted), at least 1 px.
    void updateTagColumnWidth();

signals:
    // Emitted with null when an added node is taken out again by undo.
    void onNodeUpdate(KZNode *node);

public slots:
    // Repaints the node's row and sets its check boxes from the node's visible and lock flags.
    void refresh(KZNode *node);
};
