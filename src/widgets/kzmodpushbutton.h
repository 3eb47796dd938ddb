#pragma once

#include <QLineEdit>

// A read-only field of the attribute pages showing a linked node's name as ":: name"; it takes
// no clicks or selections and reports double clicks.
class KZModPushButton : public QLineEdit
{
    Q_OBJECT
public:
    explicit KZModPushButton(QWidget *parent = nullptr);
    ~KZModPushButton() override;

    void setNodeName(const QString &name);

signals:
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
