/*
 * Draws the cells of the node tree and places its inline name editor. The icons are loaded once
 * into a shared table indexed by the Pixmap enum, which both the instances and the static lookups
 * read. Painting leads from the model index to the tree item and from there to the live node, so a
 * row whose node is gone shows no icon, name or tags. Painting column 0 also leaves the name's
 * left edge in the item's whatsThis text, and the editor geometry reads it back from there, so the
 * editor lines up with the name once the row has been painted.
 */
#include "ui/nodetreedelegate.h"

#include "app/kzutility.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznoderegistry.h"
#include "scene/kzsettings.h"
#include "scene/kztagbase.h"
#include "ui/kztreewidget.h"
#include "widgets/kzcolorutility.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QTreeWidget>

namespace {

// The order is tied to the name arrays in sharedPixmaps: MeshIcon to PrintIcon index pngs
// directly, and the tag entries index tags after subtracting SelTag. MorphTagOn, for example, is
// SelTag + 3 and so loads "tag_morph2". A new entry needs its name at the same place in the array.
enum Pixmap {
    MeshIcon, BoolIcon, IntIcon, FloatIcon, ModIcon, PrimIcon, CtrlIcon, NullIcon, PrintIcon, LockIcon, EyeIcon,
    SelTag, TextTag, MorphTag, MorphTagOn, BoneWeightTag, NormalTag, GroupTag, RigidTag, JointTag, ConstTag,
    FloatTag, PixmapCount
};

// Dynamic property in which an editor carries the registry handle of its node.
const char *const editorNodeProperty = "kzEditorNode";

QPixmap loadPng(const QString &path)
{
    QPixmap pixmap(path);
    const int size = dpiScaled(16);
    // At a scale where 16 stays 16 the picture keeps its own pixels. A picture that failed to load
    // stays null, which drawTags treats like a kind without an icon.
    if (size != 16 && !pixmap.isNull())
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation);
    return pixmap;
}

QPixmap loadSvg(const QString &path)
{
    QSvgRenderer renderer(path);
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter's scope ends before the image is read below, so painting on it is finished
        // by then.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QString pngPath(const char *name)
{
    return QStringLiteral(":/img/Resources/%1.png").arg(QLatin1String(name));
}

const QVector<QPixmap> &sharedPixmaps()
{
    // Filled on the first call and not at program start, because a QPixmap needs the application
    // object to exist.
    static const QVector<QPixmap> pixmaps = [] {
        QVector<QPixmap> list(PixmapCount);
        const char *const pngs[] = {"icon_mesh", "icon_bool", "icon_int", "icon_float", "icon_mod", "icon_prim",
                                    "icon_ctrl", "icon_null", "icon_print"};
        for (int i = 0; i <= PrintIcon; ++i)
            list[i] = loadPng(pngPath(pngs[i]));
        list[LockIcon] = loadSvg(QStringLiteral(":/svg/Resources/security.svg"));
        list[EyeIcon] = loadSvg(QStringLiteral(":/svg/Resources/eye.svg"));
        const char *const tags[] = {"tag_sel", "tag_text", "tag_morph", "tag_morph2", "tag_boneweight", "tag_normal",
                                    "tag_group", "tag_rigid", "tag_joint", "tag_const", "tag_floatvalue"};
        for (int i = SelTag; i < PixmapCount; ++i)
            list[i] = loadPng(pngPath(tags[i - SelTag]));
        return list;
    }();
    return pixmaps;
}

// Index into the shared table, or -1 for a kind without an icon. A morph tag has two pictures,
// chosen by its enabled flag at the time of the call.
int tagPixmapIndex(const KZTagBase *tag)
{
    switch (tag->nodeType()) {
    case N_TAGSEL: return SelTag;
    case N_TAGTEXT: return TextTag;
    case N_TAGMORPH: return tag->isEnabled() ? MorphTagOn : MorphTag;
    case N_TAGBONEWEIGHT: return BoneWeightTag;
    case N_TAGNORMAL: return NormalTag;
    case N_TAGGROUP: return GroupTag;
    case N_TAGRIGID: return RigidTag;
    case N_TAGJOINT: return JointTag;
    case N_TAGCONST: return ConstTag;
    case N_TAGFLOAT: return FloatTag;
    default: return -1;
    }
}

// The live node an index's row names (the item's address, checked against the registry).
KZContainerNode *indexNode(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    auto *tree = qobject_cast<const KZTreeWidget *>(option.widget);
    return tree ? containerFromItem(tree->itemOfIndex(index)) : nullptr;
}

} // namespace

nodeTreeDelegate::nodeTreeDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_pixmaps(sharedPixmaps())
{
}

nodeTreeDelegate::~nodeTreeDelegate() = default;

QPixmap nodeTreeDelegate::tagIcon(const KZTagBase *tag)
{
    const int i = tag ? tagPixmapIndex(tag) : -1;
    return i < 0 ? QPixmap() : sharedPixmaps().at(i);
}

QPixmap nodeTreeDelegate::tagDragIcon(const KZTagBase *tag)
{
    if (!tag)
        return QPixmap();
    switch (tag->nodeType()) {
    case N_TAGRIGID:
    case N_TAGJOINT:
    case N_TAGCONST:
    case N_TAGFLOAT:
        return QPixmap();
    default:
        return tagIcon(tag);
    }
}

KZNode *nodeTreeDelegate::editorNode(const QWidget *editor)
{
    if (!editor)
        return nullptr;
    // Going through the handle, not a stored pointer, means the node is looked up anew on each
    // call. An editor without the property reads as handle 0.
    return KZNodeRegistry::resolve(editor->property(editorNodeProperty).toULongLong());
}

int nodeTreeDelegate::drawNodeIcon(QPainter *painter, const KZNode *node, const QRect &rect) const
{
    if (!node)
        return 0;
    const quint32 code = node->nodeType();
    int i = -1;
    switch (code) {
    case N_MESH: i = MeshIcon; break;
    case N_BLUEPRINT: i = PrintIcon; break;
    case N_NULL: i = NullIcon; break;
    case N_BOOL: i = BoolIcon; break;
    case N_INT: i = IntIcon; break;
    case N_FLOAT: i = FloatIcon; break;
    default: break;
    }
    // These group tests run after the switch and override its choice; when several match, the last
    // one wins.
    if (isModifier(code))
        i = ModIcon;
    if (isPrimitive(code))
        i = PrimIcon;
    if (isCtrl(code))
        i = CtrlIcon;
    if (i < 0)
        return 0;
    const QPixmap &pixmap = m_pixmaps.at(i);
    // Centres the icon vertically: in a row 20 px high a 16 px icon starts at 10 - 8 = 2 px below
    // the top.
    painter->drawPixmap(rect.left(), rect.top() + rect.height() / 2 - pixmap.height() / 2, pixmap);
    return pixmap.width();
}

void nodeTreeDelegate::drawTags(QPainter *painter, const KZContainerNode *node, const QRect &rect) const
{
    const QPalette palette = QApplication::palette();
    const int s = dpiScaled(2);
    const int w = dpiScaled(16);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    int x = rect.left();
    for (const KZTagBase *tag : node->tags()) {
        // Skipped tags do not advance x, so the live ones close up. At normal scale with
        // rect.left() at 100 and 16 px icons, the first live tag is drawn at 102 and the second at
        // 120.
        if (!tag || tag->isDeleted())
            continue;
        // The highlight goes under the icon and therefore comes first. It adds s itself because x
        // has not yet moved past the gap.
        if (tag->isSelected())
            painter->fillRect(QRect(x + s, rect.top(), w, rect.height()),
                              blendColor(palette.color(QPalette::Base), palette.color(QPalette::BrightText), 75));
        const int i = tagPixmapIndex(tag);
        // Leaves on the tag which of the two morph pictures this pass drew.
        if (tag->nodeType() == N_TAGMORPH)
            static_cast<const KZTagMorph *>(tag)->setIconDrawn(tag->isEnabled() ? 1 : 0);
        // A kind without an icon still takes the room the hit test gives every live tag.
        const QPixmap pixmap = i < 0 ? QPixmap() : m_pixmaps.at(i);
        const QSize size = pixmap.isNull() ? QSize(w, w) : pixmap.size();
        x += s;
        const int y = rect.top() + rect.height() / 2 - size.height() / 2;
        if (tag->nodeType() == N_TAGGROUP) {
            // The right and bottom margin is 3 px at normal scale and a scaled 4 px otherwise. A
            // 16 px icon at normal scale thus gives a square of 16 - 4 - 3 = 9 px.
            const int inset = dpiScaled(72) == 72 ? dpiScaled(3) : dpiScaled(4);
            QRect square(QPoint(x, rect.top()), size);
            square.adjust(dpiScaled(4), dpiScaled(4), -inset, -inset);
            const int group = static_cast<const KZTagGroup *>(tag)->group();
            painter->setPen(Qt::NoPen);
            // Theme colours for groups start at index 1, so group 0 takes colour 1.
            painter->setBrush(KZSettings::themeColor(group + 1));
            painter->drawRoundedRect(square, dpiScaled(2), dpiScaled(2));
        } else if (!pixmap.isNull()) {
            painter->drawPixmap(x, y, pixmap);
        }
        if (tag->isSelected()) {
            painter->setPen(blendColor(palette.color(QPalette::Base), palette.color(QPalette::BrightText), 25));
            const int pw = size.width();
            const int ph = size.height();
            painter->drawLine(x, y, x + pw, y);
            painter->drawLine(x, y + ph - 1, x + pw, y + ph - 1);
            painter->drawLine(x, y, x, y + ph - 1);
            // The right edge is drawn at x + pw, one pixel beyond the icon and inside the gap
            // before the next tag.
            painter->drawLine(x + pw, y, x + pw, y + ph - 1);
        }
        x += size.width();
    }
}

void nodeTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Pen, font, opacity and render hints change below, so the cases leave with break and reach
    // the restore at the end.
    painter->save();
    KZContainerNode *node = indexNode(option, index);
    const QPalette palette = QApplication::palette();
    const QRect rect = option.rect;
    switch (index.column()) {
    case 0: {
        if (!node)
            break;
        const int s = dpiScaled(2);
        const int iconWidth = drawNodeIcon(painter, node, rect);
        QRect text = rect;
        text.setLeft(rect.left() + iconWidth + s);
        // The name editor starts where the name does.
        if (auto *tree = qobject_cast<const KZTreeWidget *>(option.widget)) {
            if (QTreeWidgetItem *item = tree->itemOfIndex(index)) {
                const QString x = QString::number(text.left());
                // Changing item data notifies the view, so the text is written only when the
                // name's edge has moved.
                if (item->whatsThis(0) != x)
                    item->setWhatsThis(0, x);
            }
        }
        QFont font = QApplication::font();
        font.setBold(node->isSelected());
        painter->setFont(font);
        painter->setPen(palette.color(node->isSelected() ? QPalette::BrightText : QPalette::Text));
        // Measured with the same font that draws, since the bold name of a selected node is wider.
        const QString name = QFontMetrics(font).elidedText(node->name(), Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
        auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        if (view && view->currentIndex() == index) {
            QRect bar = text.adjusted(s, s, -s, -s);
            // Reduces the rectangle to a strip at its right end. With bar.right() at 197 and
            // normal scale, left becomes 194, and the strip covers 194 to 197, 4 px.
            bar.setLeft(bar.right() + 1 - dpiScaled(4));
            const QColor color = node->isSelected()
                                     ? palette.color(QPalette::BrightText)
                                     : blendColor(palette.color(QPalette::BrightText), palette.color(QPalette::Window), 50);
            painter->fillRect(bar, color);
        }
        break;
    }
    case 1:
    case 2: {
        const QRect r = rect.adjusted(2, 2, -2, -2);
        const int k = index.column() == 1 ? dpiScaled(13) : dpiScaled(14);
        const QPoint c = r.center();
        // Both corners belong to the rectangle: at normal scale k = 13 gives 6 px on each side of
        // the centre, 13 px in all, and k = 14 gives 7 on each side, 15 px in all.
        const QRect square(c - QPoint(k / 2, k / 2), c + QPoint(k / 2, k / 2));
        const QVariant state = index.data(Qt::CheckStateRole);
        // Anything but a full check, including a missing check state, is drawn faint. The flag
        // comes from the item, not from the node, so these columns also draw without a live node.
        painter->setOpacity(state.isValid() && state.toInt() == Qt::Checked ? 1.0 : 0.1);
        painter->drawPixmap(square, m_pixmaps.at(index.column() == 1 ? EyeIcon : LockIcon));
        break;
    }
    case 3:
        if (node && node->getTagCount() > 0)
            drawTags(painter, node, rect);
        break;
    default:
        break;
    }
    painter->restore();
}

QSize nodeTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // Adds width in proportion to the row height: a base of 60 x 16 becomes 60 + 32 + 8 = 100 wide
    // and 20 high.
    return base + QSize(2 * base.height() + 8, 4);
}

QWidget *nodeTreeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor)
        editor->setProperty(editorNodeProperty, KZNodeRegistry::handleOf(indexNode(option, index)));
    return editor;
}

void nodeTreeDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    QRect rect = option.rect;
    auto *container = qobject_cast<KZContainerNode *>(editorNode(editor));
    bool ok = false;
    const int left = container && container->item() ? container->item()->whatsThis(0).toInt(&ok) : 0;
    // The conversion fails while the row has not been painted, as the text is then no number; the
    // editor keeps the cell's left edge in that case.
    if (ok)
        rect.setLeft(left);
    // Ends the editor 10 px before the cell's right edge at normal scale, which leaves the
    // current-row bar uncovered.
    rect.setRight(rect.right() - (2 * dpiScaled(2) + dpiScaled(6)));
    editor->setGeometry(rect);
    Q_UNUSED(index)
}
