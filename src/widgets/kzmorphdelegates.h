#pragma once

#include <QStyledItemDelegate>

// The item delegates of the morph panel and the morph attribute dialog (the two paint the same
// rows of morphs, so they share a file).

// The panel's: column 0 shows a marker bar, bright for the selected morph; the editors cover the
// other columns.
class morphWidgetDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The dialog's: selected rows in bold bright text without the standard highlight, with a column
// divider and, for selected rows, a highlight bar at the name column's right edge.
class morphDialogDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
