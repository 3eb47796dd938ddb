#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

// A list of named colours: each row shows a swatch of its colour (the decoration role) and its
// text, and carries an integer id (the user role).
class KZColoredListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit KZColoredListWidget(QWidget *parent = nullptr);
    ~KZColoredListWidget() override;

    QListWidgetItem *addColorItem(const QString &text, const QColor &color, int id);
    // The colour of the first row (in row order) whose id is id; invalid when no row has it or
    // its decoration is not a colour.
    QColor colorOfItem(int id) const;
};

// Draws a row of the coloured list: the swatch, then the text in the (highlighted) text colour.
// It draws no selection background of its own.
class KZColoredListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit KZColoredListDelegate(QObject *parent = nullptr);
    ~KZColoredListDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the swatch of a row in rect is drawn.
    static QRect swatchRect(const QRect &rect);
};
