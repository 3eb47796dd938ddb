/*
 * Builds and draws the schematic's boxes, their ports and the curves between ports, in the colours
 * of the application palette. A block creates its ports as child items and stacks them in rows. A
 * port that moves in the scene, for instance because its block was dragged, makes its curves take
 * up the new end points and rebuild their paths. Ports and curves point at each other: setting an
 * end enters the curve in that port's list, and the curve's destructor takes it out again. A port
 * that is destroyed takes its curves with it.
 */
#include "schematic/kzschematicitems.h"

#include "schematic/kzgraphicsscene.h"
#include "scene/kzconnectionnode.h"
#include "scene/kznode.h"

#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>

namespace {

// The colour helpers of the widget kit, repeated here: the items sit below the widget layer.
QColor schematicBlend(const QColor &a, const QColor &b, int percent)
{
    // The two terms of a channel are cut to whole numbers separately: 255 and 50 at 80 percent
    // give 204 + 10 = 214. The alpha stays that of a.
    QColor result = a;
    const int rest = 100 - percent;
    result.setRed(a.red() * percent / 100 + b.red() * rest / 100);
    result.setGreen(a.green() * percent / 100 + b.green() * rest / 100);
    result.setBlue(a.blue() * percent / 100 + b.blue() * rest / 100);
    return result;
}

bool schematicDarkPalette()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // All three channels must lie below 128, so a window colour with one bright channel counts as
    // light.
    return window.red() < 128 && window.green() < 128 && window.blue() < 128;
}

// An item outside a scene falls back to the application font, so its text may measure differently
// once it is added.
QFont schematicSceneFont(const QGraphicsItem *item)
{
    return item->scene() ? item->scene()->font() : QGuiApplication::font();
}

} // namespace

// --- QNEBlock ------------------------------------------------------------------------------------

QNEBlock::QNEBlock(QGraphicsItem *parent)
    : QGraphicsPathItem(parent)
{
    QPainterPath outline;
    outline.addRoundedRect(-50, -15, 100, 30, 2, 2);
    setPath(outline);
    setPen(QPen(Qt::black, 1));
    setFlag(QGraphicsItem::ItemIsMovable);
    setFlag(QGraphicsItem::ItemIsSelectable);
}

QNEBlock::~QNEBlock()
{
    // The ports first, while the block is still in its scene: each hands its connections back.
    const QList<QGraphicsItem *> children = childItems();
    // The list and the name port are emptied before the deletes, so that nothing reached from a
    // port's destructor finds a deleted port through this block.
    m_ports.clear();
    m_namePort = nullptr;
    qDeleteAll(children);
}

KZNode *QNEBlock::node() const
{
    return m_node.data();
}

void QNEBlock::setNode(KZNode *node)
{
    m_node = node;
}

// The text must be set before the output side, which places the label by its bounding rectangle.
// The index is the list size before the append, so the first port gets 0 and port(index) finds it
// again. The layout at the end does nothing until the name port exists.
QNEPort *QNEBlock::createPort(const QString &name, bool output, int kind, KZNode *portNode)
{
    auto *port = new QNEPort(this);
    port->setPortName(name);
    port->setOutput(output);
    port->setBlock(this);
    port->setPortKind(kind);
    port->setPortNode(portNode);
    port->setIndex(m_ports.size());
    if (kind == QNEPort::NamePort)
        m_namePort = port;
    m_ports.append(port);
    updateLayout();
    return port;
}

void QNEBlock::setName(const QString &name)
{
    if (m_namePort)
        m_namePort->setPortName(name);
}

// Goes over the ports twice, because output ports sit at the final width, which is known only
// after all texts are measured. Hidden ports get no row.
void QNEBlock::updateLayout()
{
    if (!m_namePort)
        return;
    const QFont font = schematicSceneFont(this);
    const QFontMetrics metrics(font);
    const int h = metrics.height();
    m_width = 0;
    m_height = 0;
    for (QNEPort *port : qAsConst(m_ports)) {
        if (!port->isVisibleTo(this))
            continue;
        const int w = port->textWidth(metrics, font);
        port->setLabelRect(QRect(0, 0, w, h));
        // The width ends as the widest text plus the margin: texts of 30, 50 and 40 give 78, 98
        // and 98.
        if (w > m_width - m_horzMargin)
            m_width = m_horzMargin + w;
        m_height += h;
    }
    QPainterPath outline;
    outline.addRoundedRect(0, 0, m_width, m_height + m_vertMargin + 2, 2, 2);
    setPath(outline);

    // For value ports y is the centre of the circle. With the name port first and a text height of
    // 16, y starts at 4 + 5 = 9, the name row moves it by 3 + 16 to 28, and the next port lies at
    // 44.
    int y = m_namePort->radius() + m_vertMargin;
    for (QNEPort *port : qAsConst(m_ports)) {
        if (!port->isVisibleTo(this))
            continue;
        if (port->portKind() == QNEPort::NamePort) {
            port->setPos(0, 0);
            port->label()->setPos(m_width / 2 - port->labelRect().width() / 2 - port->radius(), 0);
            y += m_vertMargin - 2;
        } else {
            // One radius beyond the edge, so the circle touches the outline from outside.
            port->setPos(port->isOutput() ? m_width + port->radius() : -port->radius(), y);
        }
        y += port->labelRect().height();
    }
}

QVariant QNEBlock::itemChange(GraphicsItemChange change, const QVariant &value)
{
    return QGraphicsPathItem::itemChange(change, value);
}

// The palette is read at each paint, so a palette change needs no rebuilding of the items. The
// labels are child items that draw themselves, which is why their colour has to be handed to them
// here.
void QNEBlock::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QPalette palette = QGuiApplication::palette();
    const bool dark = schematicDarkPalette();
    QColor pen = palette.color(QPalette::Dark);
    QColor brush = palette.color(QPalette::Button);
    QColor text = dark ? schematicBlend(palette.color(QPalette::Text), palette.color(QPalette::Base), 80)
                       : palette.color(QPalette::Text);
    if (isSelected()) {
        text = palette.color(QPalette::Midlight);
        if (dark) {
            pen = schematicBlend(palette.color(QPalette::Dark), palette.color(QPalette::Highlight), 30);
            brush = palette.color(QPalette::Highlight).darker(120);
        } else {
            brush = palette.color(QPalette::Highlight).darker(100);
        }
    }
    for (QNEPort *port : qAsConst(m_ports))
        port->label()->setDefaultTextColor(text);
    painter->setPen(pen);
    painter->setBrush(brush);
    painter->drawPath(path());
}

// --- QNEPort -------------------------------------------------------------------------------------

QNEPort::QNEPort(QGraphicsItem *parent)
    : QGraphicsPathItem(parent)
{
    m_label = new QGraphicsTextItem(this);
    const QPalette palette = QGuiApplication::palette();
    m_label->setDefaultTextColor(schematicDarkPalette() ? palette.color(QPalette::WindowText)
                                                        : palette.color(QPalette::HighlightedText));
    QPainterPath circle;
    circle.addEllipse(-m_radius, -m_radius, 2 * m_radius, 2 * m_radius);
    setPath(circle);
    setPen(QPen(palette.color(QPalette::Dark)));
    setBrush(palette.color(QPalette::Highlight));
    // Without this flag Qt does not report scene position changes to itemChange(), and the curves
    // would stay behind when the block moves.
    setFlag(QGraphicsItem::ItemSendsScenePositionChanges);
}

// The loop runs over a copy, because a connection's destructor removes it from m_connections.
QNEPort::~QNEPort()
{
    // Each connection goes through the scene, which undoes its value link.
    const QVector<QNEConnection *> connections = m_connections;
    auto *owner = qobject_cast<KZGraphicsScene *>(scene());
    for (QNEConnection *connection : connections) {
        if (owner)
            owner->removeConnection(connection);
        else
            delete connection;
    }
}

void QNEPort::setPortName(const QString &name)
{
    m_name = name;
    m_label->setPlainText(name);
}

// The label lies on the inner side of the circle: an output's text ends 6 units left of the
// centre, an input's starts 6 units right of it.
void QNEPort::setOutput(bool output)
{
    m_output = output;
    const QRectF rect = m_label->boundingRect();
    if (output)
        m_label->setPos(-m_radius - m_margin - rect.width(), -rect.height() / 2);
    else
        m_label->setPos(m_radius + m_margin, -rect.height() / 2);
}

// Type and name ports give up their circle and show only the label. Kind 0 leaves font and circle
// as they are.
void QNEPort::setPortKind(int kind)
{
    m_kind = kind;
    QFont font = schematicSceneFont(this);
    if (kind & TypePort) {
        font.setItalic(true);
        m_label->setFont(font);
        setPath(QPainterPath());
    } else if (kind & NamePort) {
        font.setBold(true);
        m_label->setFont(font);
        setPath(QPainterPath());
    }
}

void QNEPort::setPortNode(KZNode *node)
{
    m_portNode = node;
}

KZNode *QNEPort::portNode() const
{
    return m_portNode.data();
}

// The font is part of the cache key but the metrics are not, so the caller must pass metrics made
// from that same font. The initial width of -1 forces the first measurement, even for an empty
// name.
int QNEPort::textWidth(const QFontMetrics &metrics, const QFont &font)
{
    if (m_measuredWidth < 0 || m_measuredText != m_name || !(m_measuredFont == font)) {
        m_measuredText = m_name;
        m_measuredFont = font;
        m_measuredWidth = metrics.horizontalAdvance(m_name);
    }
    return m_measuredWidth;
}

// Either end counts, so the direction in which a curve was drawn makes no difference.
bool QNEPort::isLinkedTo(const QNEPort *other) const
{
    for (const QNEConnection *connection : m_connections)
        if (connection->port1() == other || connection->port2() == other)
            return true;
    return false;
}

QVariant QNEPort::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemScenePositionHasChanged) {
        // The points come first, since rebuildPath() reads only the stored points and not the
        // ports.
        for (QNEConnection *connection : qAsConst(m_connections)) {
            connection->followPorts();
            connection->rebuildPath();
        }
    }
    return value;
}

// --- QNEConnection -------------------------------------------------------------------------------

QNEConnection::QNEConnection(QGraphicsItem *parent)
    : QGraphicsPathItem(parent)
{
    setPen(QPen(QGuiApplication::palette().color(QPalette::Text), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    setBrush(Qt::NoBrush);
    // Below the default z value of 0, so the curves run behind the blocks.
    setZValue(-1);
    setFlag(QGraphicsItem::ItemIsSelectable);
    m_connectionNode = std::make_unique<KZConnectionNode>(this);
}

// A port that is set must still be alive here, because the raw pointer is followed to reach its
// list.
QNEConnection::~QNEConnection()
{
    if (m_port1)
        m_port1->connectionList().removeAll(this);
    if (m_port2)
        m_port2->connectionList().removeAll(this);
}

void QNEConnection::setPort1(QNEPort *port)
{
    m_port1 = port;
    if (port)
        port->connectionList().append(this);
}

void QNEConnection::setPort2(QNEPort *port)
{
    m_port2 = port;
    if (port)
        port->connectionList().append(this);
}

// An end without a port keeps its point, so a curve that has only its start port can run to a free
// point.
void QNEConnection::followPorts()
{
    if (m_port1)
        m_startPoint = m_port1->scenePos();
    if (m_port2)
        m_endPoint = m_port2->scenePos();
}

// One cubic curve that leaves and arrives rather flat: from (0, 0) to (100, 40) the control points
// are (25, 4) and (75, 36).
void QNEConnection::rebuildPath()
{
    QPainterPath curve;
    curve.moveTo(m_startPoint);
    const qreal dx = m_endPoint.x() - m_startPoint.x();
    const qreal dy = m_endPoint.y() - m_startPoint.y();
    const QPointF c1(m_startPoint.x() + dx * 0.25, m_startPoint.y() + dy * 0.1);
    const QPointF c2(m_startPoint.x() + dx * 0.75, m_startPoint.y() + dy * 0.9);
    curve.cubicTo(c1, c2, m_endPoint);
    setPath(curve);
}

void QNEConnection::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QPalette palette = QGuiApplication::palette();
    if (isSelected())
        painter->setPen(QPen(palette.color(QPalette::BrightText), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    else
        painter->setPen(QPen(palette.color(QPalette::Text), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path());
}
