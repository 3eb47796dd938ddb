#pragma once

#include <QStackedWidget>

// The view box's pages: a stacked widget that reports its resizes (before handling them) so the
// tool icon overlay can follow the view area.
class KZStackedWidget : public QStackedWidget
{
    Q_OBJECT
public:
    explicit KZStackedWidget(QWidget *parent = nullptr);
    ~KZStackedWidget() override;

signals:
    void onResizeEvent(QResizeEvent *event);

protected:
    void resizeEvent(QResizeEvent *event) override;
};
