#pragma once

#include "widgets/material/qtmaterialoverlaywidget.h"

#include <QList>
#include <QPainterPath>

class QtMaterialRipple;

// The transparent layer that draws the running ripples of a material button over it. It owns its
// ripples; each removes itself when its animation ends.
class QtMaterialRippleOverlay : public QtMaterialOverlayWidget
{
    Q_OBJECT
public:
    explicit QtMaterialRippleOverlay(QWidget *parent = nullptr);
    ~QtMaterialRippleOverlay() override;

    // Takes the ripple over and starts it.
    void addRipple(QtMaterialRipple *ripple);
    // A new ripple at the centre growing to the radius.
    void addRipple(const QPoint &center, qreal radius = 300);
    // Removes and deletes a ripple of this overlay; a ripple that is not in the list is left alone.
    void removeRipple(QtMaterialRipple *ripple);

    void setClipPath(const QPainterPath &path);
    QPainterPath clipPath() const { return m_clipPath; }
    void setClipping(bool enable);
    bool hasClipping() const { return m_clipping; }

    QList<QtMaterialRipple *> ripples() const { return m_ripples; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QtMaterialRipple *> m_ripples;
    QPainterPath m_clipPath;
    bool m_clipping = false;
};
