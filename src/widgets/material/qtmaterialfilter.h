#pragma once

#include "widgets/material/qtmaterialoverlaywidget.h"

#include <memory>

class QVBoxLayout;
struct QtMaterialFilterPrivate;
class QtMaterialFilterStateMachine;

// A dark veil over the whole covered widget with a column of widgets on top of it; both fade in
// and out together. Hidden while closed. In overlay mode any press that reaches the covered
// widget closes it.
class QtMaterialFilter : public QtMaterialOverlayWidget
{
    Q_OBJECT
public:
    explicit QtMaterialFilter(QWidget *parent = nullptr);
    ~QtMaterialFilter() override;

    // Adds the widget to the column and gives it an opacity effect that follows the veil.
    void addWidget(QWidget *widget);
    // Takes the widget out of the column without deleting it.
    void removeWidget(QWidget *widget);
    // Deletes every widget of the column.
    void clearWidgets();
    QVBoxLayout *filterLayout() const;

    void setCloseOnOutsideClick(bool state);
    bool closesOnOutsideClick() const;
    void setRaiseOnOpen(bool state);
    bool raisesOnOpen() const;
    void setOverlayMode(bool value);
    bool overlayMode() const;

    bool isFilterOpen() const;
    QtMaterialFilterStateMachine *stateMachine() const;

public slots:
    void openFilter();
    void closeFilter();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const std::unique_ptr<QtMaterialFilterPrivate> d;
};
