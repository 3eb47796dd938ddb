#pragma once

#include <QStyledItemDelegate>

// The rows of the preferences' page list and shortcut tree: the base rows, 2 pixels taller.
class actionTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit actionTreeDelegate(QObject *parent = nullptr);
    ~actionTreeDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
