#pragma once

#include "widgets/material/qtmaterialoverlaywidget.h"

#include <QStateMachine>

class QState;
class QtMaterialDrawer;
class QWidget;

// The sliding panel of the drawer: the drawer's rectangle moved right by the offset, drawer width
// plus 16 pixels wide; the last 16 pixels hold its shadow.
class QtMaterialDrawerWidget : public QtMaterialOverlayWidget
{
    Q_OBJECT
    Q_PROPERTY(int offset WRITE setOffset READ offset)
public:
    explicit QtMaterialDrawerWidget(QWidget *parent = nullptr);
    ~QtMaterialDrawerWidget() override;

    int offset() const { return m_offset; }
    void setOffset(int offset);

protected:
    QRect overlayGeometry() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_offset = 0;
};

// Open and close sequences of the drawer: closed (initial) -> opening -> opened -> closing ->
// closed, or opening -> closing directly. All animations take 220 ms.
class QtMaterialDrawerStateMachine : public QStateMachine
{
    Q_OBJECT
    Q_PROPERTY(qreal opacity WRITE setOpacity READ opacity)
public:
    QtMaterialDrawerStateMachine(QtMaterialDrawerWidget *panel, QtMaterialDrawer *drawer);
    ~QtMaterialDrawerStateMachine() override;

    // Strength of the veil.
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    bool isInClosedState() const;
    // Re-enters the states' property values with the panel's current width.
    void updatePropertyAssignments();

signals:
    void signalOpen();
    void signalClose();

private:
    QtMaterialDrawerWidget *const m_panel;
    QtMaterialDrawer *const m_drawer;
    QState *const m_openingState;
    QState *const m_openedState;
    QState *const m_closingState;
    QState *const m_closedState;
    qreal m_opacity = 0;
};

struct QtMaterialDrawerPrivate
{
    QtMaterialDrawerWidget *panel = nullptr;
    QtMaterialDrawerStateMachine *stateMachine = nullptr;
    QWidget *content = nullptr;
    int width = 480;
    bool closeOnOutsideClick = false;
    bool raiseOnOpen = true;
    bool overlay = false;
};
