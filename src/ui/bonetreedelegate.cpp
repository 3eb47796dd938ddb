/*
 * Draws the rows of the bone tree and places the name editor over them. Painting finds the bone
 * through the row's tree item and then works by column: icon and name, eye, lock, tags. Painting
 * the name column also stores where the name starts in the item's whatsThis text, and
 * updateEditorGeometry reads it back, so the two must agree on that format. An editor carries a
 * registry handle instead of a pointer, and its bone is looked up again when needed. The icons are
 * loaded once and shared with tagDragIcon.
 */
#include "ui/bonetreedelegate.h"

#include "app/kzutility.h"
#include "rig/kzbone.h"
#include "rig/kztaggroup.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kztagbase.h"
#include "ui/kzbonetreewidget.h"
#include "widgets/kzcolorutility.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace {

// The values index the pixmap list, and BtPixmapCount sizes it, so it must stay last.
enum BoneTreePixmap { BtLock, BtEye, BtText, BtRigid, BtJoint, BtConst, BtGroup, BtBone, BtPixmapCount };

// createEditor writes this property and editorBone reads it, so both must use the same name.
const char *const boneEditorProperty = "kzBoneEditorNode";

QPixmap boneTreeLoadPng(const QString &path)
{
    QPixmap pixmap(path);
    const int size = dpiScaled(16);
    // Scaling is skipped at normal size and for an image that failed to load, which is returned as
    // a null pixmap.
    if (size != 16 && !pixmap.isNull())
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation);
    return pixmap;
}

// An SVG icon rendered into a 16 x 16 pixmap, smooth and keeping its aspect ratio.
QPixmap boneTreeLoadIcon16(const QString &path)
{
    QSvgRenderer renderer(path);
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before the icon is drawn over it.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read and scaled.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

const QVector<QPixmap> &boneTreePixmaps()
{
    // The icons are loaded on the first call, not at program start, because a QPixmap needs the
    // application object to exist. Later calls return the same list.
    static const QVector<QPixmap> pixmaps = [] {
        QVector<QPixmap> list(BtPixmapCount);
        list[BtLock] = boneTreeLoadIcon16(QStringLiteral(":/svg/Resources/security.svg"));
        list[BtEye] = boneTreeLoadIcon16(QStringLiteral(":/svg/Resources/eye.svg"));
        list[BtText] = boneTreeLoadPng(QStringLiteral(":/img/Resources/tag_text.png"));
        list[BtRigid] = boneTreeLoadPng(QStringLiteral(":/img/Resources/tag_rigid.png"));
        list[BtJoint] = boneTreeLoadPng(QStringLiteral(":/img/Resources/tag_joint.png"));
        list[BtConst] = boneTreeLoadPng(QStringLiteral(":/img/Resources/tag_const.png"));
        list[BtGroup] = boneTreeLoadPng(QStringLiteral(":/img/Resources/tag_group.png"));
        // Skeletons and their bones share the control-node icon while no bone icon of its own exists.
        const QString bone = QStringLiteral(":/img/Resources/icon_bone.png");
        list[BtBone] = boneTreeLoadPng(QFile::exists(bone) ? bone : QStringLiteral(":/img/Resources/icon_ctrl.png"));
        return list;
    }();
    return pixmaps;
}

// Returns -1 for a kind without an icon, so callers must test the result before using it as an
// index.
int boneTreeTagPixmap(const KZTagBase *tag)
{
    switch (tag->nodeType()) {
    case N_TAGTEXT: return BtText;
    case N_TAGRIGID: return BtRigid;
    case N_TAGJOINT: return BtJoint;
    case N_TAGCONST: return BtConst;
    case N_TAGGROUP: return BtGroup;
    default: return -1;
    }
}

QTreeWidgetItem *boneTreeItem(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    auto *tree = qobject_cast<const KZBoneTreeWidget *>(option.widget);
    return tree ? tree->itemOfIndex(index) : nullptr;
}

// The live bone an index's row names.
KZBone *boneTreeIndexBone(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    return qobject_cast<KZBone *>(nodeFromItem(boneTreeItem(option, index)));
}

} // namespace

boneTreeDelegate::boneTreeDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_pixmaps(boneTreePixmaps())
{
}

boneTreeDelegate::~boneTreeDelegate() = default;

// A null tag or a kind without an icon gives a null pixmap.
QPixmap boneTreeDelegate::tagDragIcon(const KZTagBase *tag)
{
    const int i = tag ? boneTreeTagPixmap(tag) : -1;
    return i < 0 ? QPixmap() : boneTreePixmaps().at(i);
}

KZBone *boneTreeDelegate::editorBone(const QWidget *editor)
{
    if (!editor)
        return nullptr;
    return KZNodeRegistry::resolveAs<KZBone>(editor->property(boneEditorProperty).toULongLong());
}

void boneTreeDelegate::paintTags(QPainter *painter, const KZBone *bone, const QRect &rect) const
{
    const QPalette palette = QApplication::palette();
    const int s = dpiScaled(2);
    const int w = dpiScaled(16);
    int x = rect.left();
    for (const KZTagBase *tag : bone->tags()) {
        if (!tag || tag->isDeleted())
            continue;
        // Each tag starts one gap after the end of the last. With a gap of 2 and icons 16 wide,
        // the tags start 2, 20 and 38 pixels from the cell's left edge. Deleted tags were skipped
        // above and leave no hole.
        const int left = x + s;
        // The selection fill goes under the icon, and the outline is drawn after it so that it
        // stays on top.
        if (tag->isSelected())
            painter->fillRect(QRect(left, rect.top(), w, rect.height()),
                              blendColor(palette.color(QPalette::Base), palette.color(QPalette::BrightText), 75));
        const int i = boneTreeTagPixmap(tag);
        // A kind bones do not carry still takes the room the hit test gives every live tag.
        const QPixmap pixmap = i < 0 ? QPixmap() : m_pixmaps.at(i);
        const QSize size = pixmap.isNull() ? QSize(w, w) : pixmap.size();
        const int y = rect.top() + rect.height() / 2 - size.height() / 2;
        if (tag->nodeType() == N_TAGGROUP) {
            // The comparison tells whether sizes are unscaled. If so, a 16 pixel square loses 4 at
            // the left and top and 3 at the right and bottom, leaving 9 by 9. A group tag is drawn
            // as this coloured square in place of its pixmap.
            const int t = dpiScaled(72) == 72 ? dpiScaled(3) : dpiScaled(4);
            QRect square(QPoint(left, rect.top()), size);
            square.adjust(dpiScaled(4), dpiScaled(4), -t, -t);
            painter->setPen(Qt::NoPen);
            painter->setBrush(KZSettings::themeColor(static_cast<const KZTagGroup *>(tag)->group() + 1));
            painter->drawRoundedRect(square, dpiScaled(2), dpiScaled(2));
        } else if (!pixmap.isNull()) {
            painter->drawPixmap(left, y, pixmap);
        }
        if (tag->isSelected()) {
            painter->setPen(blendColor(palette.color(QPalette::Base), palette.color(QPalette::BrightText), 25));
            painter->setBrush(Qt::NoBrush);
            const int pw = size.width();
            const int ph = size.height();
            painter->drawLine(left, y, left + pw, y);
            painter->drawLine(left, y + ph - 1, left + pw, y + ph - 1);
            painter->drawLine(left, y, left, y + ph - 1);
            painter->drawLine(left + pw, y, left + pw, y + ph - 1);
        }
        x = left + size.width();
    }
}

void boneTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Each case changes the pen, font or opacity and leaves by break, so that restore below is
    // reached. A return inside the switch would carry those changes into the next cell.
    painter->save();
    KZBone *bone = boneTreeIndexBone(option, index);
    const QPalette palette = QApplication::palette();
    const QRect rect = option.rect;
    switch (index.column()) {
    case 0: {
        if (!bone)
            break;
        const int s = dpiScaled(2);
        const QPixmap &icon = m_pixmaps.at(BtBone);
        painter->drawPixmap(rect.left(), rect.top() + rect.height() / 2 - icon.height() / 2, icon);
        QRect text = rect;
        text.setLeft(rect.left() + icon.width() + s);
        // The name editor starts where the name does.
        if (QTreeWidgetItem *item = boneTreeItem(option, index)) {
            // The position is kept as decimal text and written only when it differs, since
            // changing an item's data makes the view update and paint again.
            const QString x = QString::number(text.left());
            if (item->whatsThis(0) != x)
                item->setWhatsThis(0, x);
        }
        // The bold setting must come before the text is shortened, because bold letters are wider
        // and the name has to be measured in the font it is drawn with.
        QFont font = QApplication::font();
        font.setBold(bone->isSelected());
        painter->setFont(font);
        painter->setPen(palette.color(bone->isSelected() ? QPalette::BrightText : QPalette::Text));
        const QString name = QFontMetrics(font).elidedText(bone->name(), Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
        auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        if (view && view->currentIndex() == index) {
            // Marks the current row with a bar 4 pixels wide at unscaled size. If the text area
            // ends at 99, the inset moves the right edge to 97, and the left becomes 97 + 1 - 4 =
            // 94.
            QRect bar = text.adjusted(s, s, -s, -s);
            bar.setLeft(bar.right() + 1 - dpiScaled(4));
            painter->setPen(Qt::NoPen);
            painter->fillRect(bar, bone->isSelected() ? palette.color(QPalette::BrightText)
                                                      : blendColor(palette.color(QPalette::BrightText),
                                                                   palette.color(QPalette::Window), 50));
        }
        break;
    }
    case 1: {
        const int side = dpiScaled(14);
        const QRect frame(rect.topLeft() + QPoint(dpiScaled(2), dpiScaled(2)), QSize(dpiScaled(18), dpiScaled(18)));
        const QRect square(frame.center() - QPoint(side / 2, side / 2), QSize(side, side));
        // An unchecked state shows as a faint icon, not an empty cell, so the user can still see
        // where to click.
        painter->setOpacity(index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? 1.0 : 0.1);
        painter->drawPixmap(square, m_pixmaps.at(BtEye));
        break;
    }
    case 2: {
        const int side = dpiScaled(14);
        const QRect cell = rect.adjusted(2, 2, -2, -2);
        const QRect square(cell.center() - QPoint(side / 2, side / 2), QSize(side, side));
        painter->setOpacity(index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? 1.0 : 0.1);
        painter->drawPixmap(square, m_pixmaps.at(BtLock));
        break;
    }
    case 3:
        if (bone && bone->getTagCount() > 0)
            paintTags(painter, bone, rect);
        break;
    default:
        break;
    }
    painter->restore();
}

QSize boneTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The extra width grows with the row height: a base height of 20 adds 2 * 20 + 8 = 48 to the
    // width, and the height becomes 24.
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return base + QSize(2 * base.height() + 8, 4);
}

QWidget *boneTreeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    // The base class may return no editor, in which case there is nothing to attach the handle to.
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor)
        editor->setProperty(boneEditorProperty, KZNodeRegistry::handleOf(boneTreeIndexBone(option, index)));
    return editor;
}

void boneTreeDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    Q_UNUSED(index)
    QRect rect = option.rect;
    KZBone *bone = editorBone(editor);
    bool ok = false;
    // If the stored text is missing or not a number, ok stays false and the editor keeps the
    // cell's own left edge.
    const int left = bone && bone->item() ? bone->item()->whatsThis(0).toInt(&ok) : 0;
    if (ok)
        rect.setLeft(left);
    // At unscaled size this takes 2 * 2 + 6 = 10 pixels off the right, enough to keep the
    // current-row bar uncovered while a name is edited.
    rect.setRight(rect.right() - (2 * dpiScaled(2) + dpiScaled(6)));
    editor->setGeometry(rect);
}
