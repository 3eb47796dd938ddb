/*
 * Keeps a colour and an integer id with each added row and paints the rows through its own
 * delegate. Both halves meet in the item roles: addColorItem stores the colour as decoration and
 * the id as user data, colorOfItem searches by that id, and the delegate reads the decoration back
 * to fill the swatch.
 */
#include "widgets/kzcoloredlistwidget.h"

#include <QPainter>

KZColoredListWidget::KZColoredListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setAlternatingRowColors(true);
    setItemDelegate(new KZColoredListDelegate(this));
}

KZColoredListWidget::~KZColoredListWidget() = default;

QListWidgetItem *KZColoredListWidget::addColorItem(const QString &text, const QColor &color, int id)
{
    auto *item = new QListWidgetItem(text);
    item->setData(Qt::DecorationRole, color);
    item->setData(Qt::UserRole, id);
    // The list owns the item from here on. Ids are not checked, so two rows may share one.
    addItem(item);
    return item;
}

QColor KZColoredListWidget::colorOfItem(int id) const
{
    for (int row = 0; row < count(); ++row) {
        const QListWidgetItem *entry = item(row);
        // A row without an id reads as 0 and so matches a search for 0.
        if (entry->data(Qt::UserRole).toInt() != id)
            continue;
        const QVariant decoration = entry->data(Qt::DecorationRole);
        // The search ends at the first match, even if that row holds no colour.
        return decoration.canConvert<QColor>() ? decoration.value<QColor>() : QColor();
    }
    return QColor();
}

KZColoredListDelegate::KZColoredListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

KZColoredListDelegate::~KZColoredListDelegate() = default;

QRect KZColoredListDelegate::swatchRect(const QRect &rect)
{
    // The row's leading square, less 2 pixels at the top, left and bottom and 8 at the right.
    const QRect square(rect.left(), rect.top(), rect.height(), rect.height());
    // A row 20 high at the origin gives a swatch at (2, 2), 10 wide and 16 high.
    return square.adjusted(2, 2, -8, -2);
}

void KZColoredListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QRect r = option.rect;
    const QRect swatch = swatchRect(r);
    painter->save();
    painter->fillRect(swatch, index.data(Qt::DecorationRole).value<QColor>());
    const QPalette::ColorGroup group =
        option.state.testFlag(QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
    const QPalette::ColorRole role =
        option.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->setPen(option.palette.color(group, role));
    // For that 10 pixel swatch the text starts at x = 18, leaving 6 pixels free after the swatch.
    const QRect textRect(r.left() + 8 + swatch.width(), r.top(), r.width(), r.height());
    painter->drawText(textRect, Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}
