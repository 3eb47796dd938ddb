#pragma once

#include "widgets/material/qtmaterialoverlaywidget.h"

#include <memory>

class QLayout;
struct QtMaterialDrawerPrivate;
class QtMaterialDrawerStateMachine;
class QtMaterialDrawerWidget;

// A side panel that slides in from the left edge of the covered widget. In overlay mode it dims
// the rest of the widget with a black veil, closes on a click outside the panel and lets the
// mouse through while closed.
class QtMaterialDrawer : public QtMaterialOverlayWidget
{
    Q_OBJECT
public:
    explicit QtMaterialDrawer(QWidget *parent = nullptr);
    ~QtMaterialDrawer() override;

    void setDrawerWidth(int width);
    int drawerWidth() const;
    void setDrawerLayout(QLayout *layout);
    QLayout *drawerLayout() const;
    void setCloseOnOutsideClick(bool state);
    bool closesOnOutsideClick() const;
    void setRaiseOnOpen(bool state);
    bool raisesOnOpen() const;
    void setOverlayMode(bool value);
    bool overlayMode() const;

    bool isDrawerOpen() const;

    QtMaterialDrawerWidget *panel() const;
    QtMaterialDrawerStateMachine *stateMachine() const;

public slots:
    void openDrawer();
    void closeDrawer();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const std::unique_ptr<QtMaterialDrawerPrivate> d;
};
