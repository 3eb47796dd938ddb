/*
 * Paints morph rows for two views that judge selection differently: the panel's delegate asks the
 * morph found through the item's handle, while the dialog's goes by the view's selection state.
 */
#include "widgets/kzmorphdelegates.h"

#include "rig/kzmorph.h"
#include "scene/kznoderegistry.h"

#include <QPainter>

void morphWidgetDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 0)
        return;
    // QRect edges are inclusive: a cell with y from 10 to 29 gives a bar from 14 to 25, which is
    // 12 high, and 5 wide.
    QRect bar = option.rect;
    bar.setTop(bar.top() + 4);
    bar.setBottom(bar.bottom() - 4);
    bar.setRight(bar.left() + 4);
    auto *morph = qobject_cast<KZMorph *>(KZNodeRegistry::resolve(index.data(Qt::UserRole).toULongLong()));
    const bool selected = morph && morph->isSelected();
    painter->fillRect(bar, option.palette.color(selected ? QPalette::BrightText : QPalette::Base));
}

void morphDialogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    const bool selected = opt.state & QStyle::State_Selected;
    if (selected) {
        // Without the selected state the base paints no highlight and takes the Text colour, so
        // that colour is replaced below.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        opt.font.setBold(true);
        opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::BrightText));
    }
    QStyledItemDelegate::paint(painter, opt, index);
    if (index.column() != 0)
        return;
    painter->save();
    // With a right edge of 179 the divider lies at 179 and the bar fills 175 to 178.
    const int right = opt.rect.right();
    painter->setPen(opt.palette.color(QPalette::Dark));
    painter->drawLine(right, opt.rect.top(), right, opt.rect.bottom());
    if (selected) {
        painter->setPen(opt.palette.color(QPalette::Highlight));
        for (int i = 1; i <= 4; ++i)
            painter->drawLine(right - i, opt.rect.top(), right - i, opt.rect.bottom());
    }
    painter->restore();
}
