/*
 * Draws a box from eight fixed corners, with m_flags deciding which layers appear. The constructor
 * derives the lower corners and the silhouette once, and each paint scales them to pixels. Dots
 * come first, then edges, then the translucent fill over both.
 */
#include "widgets/kzboxrenderwidget.h"

#include "app/kzutility.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

KZBoxRenderWidget::KZBoxRenderWidget(QWidget *parent)
    : QWidget(parent)
{
    const QPointF top[4] = {{0.4, 0.1}, {0.9, 0.18}, {0.6, 0.3}, {0.1, 0.22}};
    for (int i = 0; i < 4; ++i) {
        m_corners[i] = top[i];
        // Each bottom corner is its top corner moved down by 0.6, so corner 0 at (0.4, 0.1) gives
        // corner 4 at (0.4, 0.7).
        m_corners[i + 4] = top[i] + QPointF(0.0, 0.6);
    }
    // Corners 2 and 4 are left out because they lie inside the outline.
    const int outline[6] = {0, 1, 5, 6, 7, 3};
    for (int i = 0; i < 6; ++i)
        m_silhouette[i] = m_corners[outline[i]];
}

void KZBoxRenderWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    const qreal w = event->rect().width();
    const qreal h = event->rect().height();
    const auto at = [w, h](const QPointF &p) { return QPointF(p.x() * w, p.y() * h); };
    const bool hideBack = m_flags & HideBack;

    QColor colour = palette().color(QPalette::Text);
    colour.setAlpha(96);
    painter.setPen(colour);
    painter.setBrush(QBrush(colour, Qt::SolidPattern));
    if (m_flags & Dots) {
        const qreal radius = dpiScaledF(1.5f);
        for (int i = 0; i < 8; ++i) {
            // Only corner 4 depends on HideBack.
            if (i != 4 || !hideBack)
                painter.drawEllipse(at(m_corners[i]), radius, radius);
        }
    }

    QPen pen(colour);
    pen.setWidth(dpiScaled(1));
    painter.setPen(pen);
    // Shaded alone also draws the edges: twelve of them, or nine with HideBack.
    if (m_flags & (Edges | Shaded)) {
        const auto edge = [&](int a, int b) { painter.drawLine(at(m_corners[a]), at(m_corners[b])); };
        edge(0, 1);
        edge(1, 2);
        edge(2, 3);
        edge(3, 0);
        if (!hideBack)
            edge(0, 4);
        edge(1, 5);
        edge(2, 6);
        edge(3, 7);
        if (!hideBack) {
            edge(4, 5);
            edge(7, 4);
        }
        edge(5, 6);
        edge(6, 7);
    }

    if (m_flags & Shaded) {
        painter.setPen(Qt::NoPen);
        // The fill is fainter than the lines (60 against 96), so the edges stay visible through
        // it.
        colour.setAlpha(60);
        painter.setBrush(colour);
        QPolygonF outline;
        for (const QPointF &p : m_silhouette)
            outline << at(p);
        painter.drawPolygon(outline, Qt::OddEvenFill);
    }
    painter.restore();
}
