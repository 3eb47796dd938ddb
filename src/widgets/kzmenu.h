#pragma once

#include <QMenu>
#include <QPoint>

class QMouseEvent;
class QVariantAnimation;

// A menu that runs a short hover animation (1.5 s, 0 to 100) each time another entry is hovered
// and repaints the hovered entry at each step; the application style draws the hover effect.
class KZMenu : public QMenu
{
    Q_OBJECT
public:
    explicit KZMenu(QWidget *parent = nullptr);
    KZMenu(const QString &title, QWidget *parent = nullptr);

    QVariantAnimation *hoverAnimation() const { return m_hoverAnimation; }
    QAction *hoveredAction() const { return m_hoveredAction; }
    // Where the last mouse press was, in the menu's coordinates.
    QPoint pressPoint() const { return m_pressPoint; }

public slots:
    void onRipValueChanged(const QVariant &value);
    // Another entry than the hovered one starts the animation anew; the menu repaints either way.
    void onHovered(QAction *action);
    void onFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setUpAnimation();

    QVariantAnimation *m_hoverAnimation = nullptr;  // child
    QPoint m_pressPoint;
    QAction *m_hoveredAction = nullptr;
};
