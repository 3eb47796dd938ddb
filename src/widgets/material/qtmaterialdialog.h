#pragma once

#include "widgets/material/qtmaterialoverlaywidget.h"

#include <memory>

struct QtMaterialDialogPrivate;
class QtMaterialDialogProxy;
class QtMaterialDialogWindow;
class QGraphicsDropShadowEffect;
class QLayout;
class QStateMachine;

// An in-window modal card: the overlay dims the covered widget and shows a centred card with a
// drop shadow. Showing slides the card down into place while it fades in (280 ms); hiding runs
// back. While the card moves, a proxy shows a snapshot of it at the current opacity.
class QtMaterialDialog : public QtMaterialOverlayWidget
{
    Q_OBJECT
public:
    explicit QtMaterialDialog(QWidget *parent = nullptr);
    ~QtMaterialDialog() override;

    QLayout *windowLayout() const;
    void setWindowLayout(QLayout *layout);

    QtMaterialDialogWindow *dialogWindow() const;
    QtMaterialDialogProxy *proxy() const;
    QStateMachine *stateMachine() const;
    QGraphicsDropShadowEffect *shadow() const;

public slots:
    void showDialog();
    void hideDialog();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const std::unique_ptr<QtMaterialDialogPrivate> d;
};

// Two flat buttons, "Close" (hides the box) and "OK", in a card of the dialog.
class QtMaterialMessageBox : public QtMaterialDialog
{
    Q_OBJECT
public:
    explicit QtMaterialMessageBox(QWidget *parent = nullptr);
};
