#pragma once

#include <QPoint>
#include <QScrollArea>

// The scroll area of the panel forms: besides its scroll bars, the content follows the mouse when
// it is dragged with a button held anywhere a press reaches the area.
class KZScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit KZScrollArea(QWidget *parent = nullptr);
    ~KZScrollArea() override;

    bool isDragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_dragging = false;
    QPoint m_lastPos;   // global screen coordinates
};
