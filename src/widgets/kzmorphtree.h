#pragma once

#include <QTreeWidget>

class QWidget;

// The morph list of the morph attribute dialog: rows are moved by dragging them between other
// rows; the header's last section stretches, and a small patch in the base colour covers the
// corner just below the header.
class KZMorphTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KZMorphTree(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_corner = nullptr;
};
