#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVector>

class KZContainerNode;
class KZNode;
class KZTagBase;

// Paints every cell of the node tree and provides its name editor: column 0 the kind icon and the
// name (bold in the bright text colour while the node is selected, with a bar on the current row),
// columns 1 and 2 the eye and the lock (faint when off), column 3 the live tags as icons. The tag
// layout (a 2 px gap before each live tag, then its 16 px icon) is the one KZTreeWidget::tagIndexAt
// hits.
class nodeTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit nodeTreeDelegate(QObject *parent = nullptr);
    ~nodeTreeDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // Draws the node's kind icon at the rectangle's left edge; its width (0 for kinds without one).
    int drawNodeIcon(QPainter *painter, const KZNode *node, const QRect &rect) const;
    void drawTags(QPainter *painter, const KZContainerNode *node, const QRect &rect) const;

    // The icon of a tag kind (a null pixmap for a kind without one).
    static QPixmap tagIcon(const KZTagBase *tag);
    // The picture a drag of the tag shows: its icon, none for the physics, constraint and float
    // value tags (their icons are only the row's).
    static QPixmap tagDragIcon(const KZTagBase *tag);
    // The node an editor was opened for, or null.
    static KZNode *editorNode(const QWidget *editor);

private:
    QVector<QPixmap> m_pixmaps;
};
