#pragma once

#include "widgets/material/qtmaterialoverlaywidget.h"

#include <QStateMachine>

class QState;
class QVBoxLayout;
class QtMaterialFilter;

// The fade of the filter: closed (initial) -> opening -> opened -> closing -> closed, 220 ms
// linear steps of the opacity. The filter is hidden exactly while the opacity is 0.
class QtMaterialFilterStateMachine : public QStateMachine
{
    Q_OBJECT
    Q_PROPERTY(qreal opacity WRITE setOpacity READ opacity)
public:
    explicit QtMaterialFilterStateMachine(QtMaterialFilter *filter);
    ~QtMaterialFilterStateMachine() override;

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    bool isInClosedState() const;

signals:
    void signalOpen();
    void signalClose();

private:
    QtMaterialFilter *const m_filter;
    QState *const m_openingState;
    QState *const m_openedState;
    QState *const m_closingState;
    QState *const m_closedState;
    qreal m_opacity = 0;
};

// A plain overlay filled with the palette's window colour, with an opacity property that it only
// stores. Nothing in the program creates one.
class QtMaterialFilterWidget : public QtMaterialOverlayWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal opacity WRITE setOpacity READ opacity)
public:
    explicit QtMaterialFilterWidget(QWidget *parent = nullptr);
    ~QtMaterialFilterWidget() override;

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity) { m_opacity = opacity; }

protected:
    QRect overlayGeometry() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_opacity = 0;
};

struct QtMaterialFilterPrivate
{
    QtMaterialFilterStateMachine *stateMachine = nullptr;
    QVBoxLayout *layout = nullptr;
    bool closeOnOutsideClick = false;
    bool raiseOnOpen = true;
    bool overlay = false;
};
