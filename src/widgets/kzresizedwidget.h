#pragma once

#include <QWidget>

class QResizeEvent;

// A plain widget that reports each resize, so that its panel can lay its contents out itself.
class KZResizedWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KZResizedWidget(QWidget *parent = nullptr);
    ~KZResizedWidget() override;

signals:
    void onResizeEvent(QResizeEvent *event);

protected:
    void resizeEvent(QResizeEvent *event) override;
};
