#pragma once

#include <QLabel>

// A label that lets every mouse press, release and move pass through to the widget beneath, as if
// it were not there.
class KZLabelNoMouse : public QLabel
{
    Q_OBJECT
public:
    explicit KZLabelNoMouse(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~KZLabelNoMouse() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
