/*
 * Runs a drag inside the scene's event filter, with m_connection as its state: null while idle,
 * set while a curve is being drawn. The press creates the curve, moves shift its free end, and the
 * left release deletes it whether or not it was connected. Events used for the drag are swallowed,
 * so the scene does not select or move items meanwhile.
 */
#include "schematic/qnodeseditor.h"

#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"

#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

QNodesEditor::QNodesEditor(QObject *parent)
    : QObject(parent)
{
}

QNodesEditor::~QNodesEditor()
{
    delete m_connection;
}

// After a call with another scene, events of the earlier one pass through untouched, because
// eventFilter() compares the sender with m_scene.
void QNodesEditor::attachToScene(QGraphicsScene *scene)
{
    if (!scene)
        return;
    scene->installEventFilter(this);
    m_scene = scene;
}

QGraphicsItem *QNodesEditor::itemAt(const QPointF &point) const
{
    if (!m_scene)
        return nullptr;
    const QList<QGraphicsItem *> found =
        m_scene->items(QRectF(point - QPointF(1, 1), QSizeF(3, 3)), Qt::IntersectsItemShape, Qt::DescendingOrder);
    // Port labels have a built-in item type below UserType and are passed over. The curve being
    // drawn is left out because its own end lies under the cursor.
    for (QGraphicsItem *item : found)
        if (item->type() > QGraphicsItem::UserType && item != m_connection)
            return item;
    return nullptr;
}

bool QNodesEditor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched != m_scene
        || (type != QEvent::GraphicsSceneMousePress && type != QEvent::GraphicsSceneMouseMove
            && type != QEvent::GraphicsSceneMouseRelease))
        return QObject::eventFilter(watched, event);
    auto *mouse = static_cast<QGraphicsSceneMouseEvent *>(event);

    if (type == QEvent::GraphicsSceneMousePress && mouse->button() == Qt::LeftButton && !m_connection) {
        QGraphicsItem *item = itemAt(mouse->scenePos());
        if (item && item->type() == QNEPort::Type) {
            auto *port = static_cast<QNEPort *>(item);
            m_connection = new QNEConnection;
            m_scene->addItem(m_connection);
            m_connection->setPort1(port);
            m_connection->setStartPoint(port->scenePos());
            m_connection->setEndPoint(mouse->scenePos());
            m_connection->rebuildPath();
            return true;
        }
    }
    // A press of any button during a drag lands here too and counts as a move.
    if ((type == QEvent::GraphicsSceneMouseMove || type == QEvent::GraphicsSceneMousePress) && m_connection) {
        QGraphicsItem *item = itemAt(mouse->scenePos());
        m_connection->setSelected(KZGraphicsScene::canConnect(m_connection->port1(), item));
        m_connection->setEndPoint(mouse->scenePos());
        m_connection->rebuildPath();
        return true;
    }
    if (type == QEvent::GraphicsSceneMouseRelease && mouse->button() == Qt::LeftButton && m_connection) {
        QGraphicsItem *item = itemAt(mouse->scenePos());
        if (KZGraphicsScene::canConnect(m_connection->port1(), item)) {
            // The cast relies on canConnect() accepting nothing but ports.
            auto *port = static_cast<QNEPort *>(item);
            m_connection->setEndPoint(port->scenePos());
            m_connection->setPort2(port);
            m_connection->rebuildPath();
            // Both ports are set by now for the receiver to read. The curve is deleted right after
            // the signal, so a receiver must take what it needs during the call.
            emit onCreateConnection(m_connection);
        }
        m_connection->rebuildPath();
        delete m_connection;
        m_connection = nullptr;
        return true;
    }
    return QObject::eventFilter(watched, event);
}
