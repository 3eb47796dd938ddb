#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVector>

class KZBone;
class KZNode;
class KZTagBase;

// Paints every cell of a bone tree and places its name editor: column 0 the bone icon and the
// bone's name (bold in the bright text colour while the bone is selected, with a bar on the current
// row), columns 1 and 2 the eye and the lock (faint when off), column 3 the bone's live tags as
// icons, a group tag as a rounded square in its group's theme colour. The tag layout (a gap of
// s(2) before each live tag, then its s(16) icon) is the one KZBoneTreeWidget::tagIndexAt hits.
class boneTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit boneTreeDelegate(QObject *parent = nullptr);
    ~boneTreeDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The picture a drag of the tag shows: the icon of its kind (null for a kind bones do not carry).
    static QPixmap tagDragIcon(const KZTagBase *tag);
    // The bone an editor was opened for, or null.
    static KZBone *editorBone(const QWidget *editor);

private:
    void paintTags(QPainter *painter, const KZBone *bone, const QRect &rect) const;

    QVector<QPixmap> m_pixmaps;
};
