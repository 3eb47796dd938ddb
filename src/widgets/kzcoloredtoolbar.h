#pragma once

#include <QToolBar>

// The view box's tool bars: a plain tool bar with a darker line along its bottom edge.
class KZColoredToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit KZColoredToolBar(QWidget *parent = nullptr);
    ~KZColoredToolBar() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
