/*
 * Pans and zooms a graphics scene by changing the view's transform instead of scrolling. The press
 * and release handlers track the zoom anchor and whether zooming is armed; the move handler then
 * zooms with right and left held or pans with the middle button, and the wheel zooms at the
 * cursor. Both zooms share one helper and discard a step that would leave the scale limits.
 */
#include "ui/kzgraphicsview.h"

#include "scene/kzsettings.h"
#include "schematic/kzgraphicsscene.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

bool schematicViewReversed()
{
    const KZSettings *settings = KZSettings::instance();
    return settings && settings->reverseW;
}

// The transform scaled by f around the scene point a, which stays where it is on the screen.
QTransform schematicViewZoomed(const QTransform &current, const QPointF &a, qreal f)
{
    // Qt applies the last call first: a point is moved so that a lies at the origin, scaled, then
    // moved back. With a = (10, 0) and f = 2 on an identity transform, (10, 0) stays and (11, 0)
    // goes to (12, 0).
    QTransform t = current;
    t.translate(a.x(), a.y());
    t.scale(f, f);
    t.translate(-a.x(), -a.y());
    return t;
}

} // namespace

KZGraphicsView::KZGraphicsView(QGraphicsScene *scene, QWidget *parent)
    : QGraphicsView(scene, parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the view would shift the scene by its own anchor rule at each setTransform and
    // spoil the fixed zoom point.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setRenderHint(QPainter::Antialiasing, true);
    setAcceptDrops(true);
    setTransform(QTransform());
    updateSceneRect();
}

KZGraphicsView::~KZGraphicsView() = default;

void KZGraphicsView::updateSceneRect()
{
    KZGraphicsScene::refreshViewSceneRect(this);
}

void KZGraphicsView::mousePressEvent(QMouseEvent *event)
{
    m_lastPos = event->localPos();
    // Tests the held buttons, so a left press while the right button is down moves the anchor to
    // that place.
    if (event->buttons() & Qt::RightButton) {
        m_zoomAnchor = event->localPos();
        m_zoomArmed = true;
    }
    QGraphicsView::mousePressEvent(event);
}

void KZGraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::RightButton))
        m_zoomArmed = false;
    QGraphicsView::mouseReleaseEvent(event);
}

void KZGraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    QPointF d = event->localPos() - m_lastPos;
    if (schematicViewReversed())
        d = -d;
    if (m_zoomArmed && (event->buttons() & Qt::LeftButton)) {
        const QPointF a = mapToScene(QPoint(int(m_zoomAnchor.x()), int(m_zoomAnchor.y())));
        // Only the direction counts, not the distance: each move event shrinks by 2 percent going
        // down or level and grows by 2 percent going up.
        const qreal f = d.y() >= 0 ? 0.98 : 1.02;
        const QTransform t = schematicViewZoomed(transform(), a, f);
        if (t.m11() > 0.1 && t.m11() <= 2.0)
            setTransform(t);
        updateSceneRect();
    }
    // Multiplied on the right, the shift applies after the scaling and so is in screen pixels; the
    // scene follows the mouse equally at any zoom.
    if (event->buttons() & Qt::MiddleButton)
        setTransform(transform() * QTransform::fromTranslate(d.x(), d.y()));
    m_lastPos = event->localPos();
    QGraphicsView::mouseMoveEvent(event);
}

void KZGraphicsView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    if (event->buttons() & Qt::MiddleButton)
        return;
    const QPointF position = event->position();
    const QPointF a = mapToScene(QPoint(int(position.x()), int(position.y())));
    const int delta = event->angleDelta().y();
    float amount = std::fabs(float(delta) * 0.01f);
    if (schematicViewReversed())
        amount = -amount;
    const KZSettings *settings = KZSettings::instance();
    const float ratio = settings ? settings->zoomRatio : 1.0f;
    // A delta of 120 gives an amount of 1.2; with a ratio of 1 the factor is 1.12, and 0.88 for
    // -120. The reverse setting negates the amount and so swaps the two.
    const qreal f = delta >= 0 ? 1.0 + ratio * 0.1 * amount : 1.0 - ratio * 0.1 * amount;
    const QTransform t = schematicViewZoomed(transform(), a, f);
    if (t.m11() >= 0.1 && t.m11() < 2.0)
        setTransform(t);
    updateSceneRect();
}
