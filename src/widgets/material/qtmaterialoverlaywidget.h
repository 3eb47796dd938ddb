#pragma once

#include <QWidget>

// A widget that always covers its parent: it follows the parent's moves and resizes and attaches
// itself to a new parent when it is re-parented. The material snackbar, drawer, filter, dialog
// and ripple overlay derive from it.
class QtMaterialOverlayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QtMaterialOverlayWidget(QWidget *parent = nullptr);
    ~QtMaterialOverlayWidget() override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The rectangle the overlay occupies, in the parent's coordinates: the parent's rect(), or a
    // null rectangle without a parent widget.
    virtual QRect overlayGeometry() const;
};
