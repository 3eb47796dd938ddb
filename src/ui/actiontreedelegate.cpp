/*
 * Adds 2 pixels to the height the base class works out and leaves the width as it is.
 */
#include "ui/actiontreedelegate.h"

actionTreeDelegate::actionTreeDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

actionTreeDelegate::~actionTreeDelegate() = default;

QSize actionTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 2);
}
