#pragma once

#include <QFont>
#include <QGraphicsPathItem>
#include <QPointer>
#include <QRect>
#include <QVariant>
#include <QVector>

#include <memory>

class KZConnectionNode;
class KZNode;
class QNEConnection;
class QNEPort;
class QFontMetrics;
class QGraphicsTextItem;

// The items of the schematic: a block per node, its value ports, and the connections that make one
// value node feed another. The scene (KZGraphicsScene) owns them all.

// A rounded box standing for one node: its name port, then one input and one output port per value
// port of the node. The block's position is the top-left corner of its outline.
class QNEBlock : public QGraphicsPathItem
{
public:
    enum { Type = QGraphicsItem::UserType + 3 };

    explicit QNEBlock(QGraphicsItem *parent = nullptr);
    ~QNEBlock() override;

    int type() const override { return Type; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // A child port; the block must already be in a scene (ports measure their text with its font).
    QNEPort *createPort(const QString &name, bool output, int kind, KZNode *portNode);
    QNEPort *port(int index) const { return index >= 0 && index < m_ports.size() ? m_ports.at(index) : nullptr; }
    QVector<QNEPort *> ports() const { return m_ports; }
    QNEPort *namePort() const { return m_namePort; }
    void setNamePort(QNEPort *port) { m_namePort = port; }
    void setName(const QString &name);
    void updateLayout();

    KZNode *node() const;
    void setNode(KZNode *node);

    int blockWidth() const { return m_width; }
    int blockHeight() const { return m_height; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    int m_horzMargin = 48;
    int m_vertMargin = 5;
    int m_width = 48;
    int m_height = 5;
    QPointer<KZNode> m_node;
    QNEPort *m_namePort = nullptr;
    QVector<QNEPort *> m_ports;
};

// A small circle with a label on the left (input) or right (output) edge of its block, standing for
// one value node. Kind flags: 1 the name port, 2 a type port, 0 a plain port.
class QNEPort : public QGraphicsPathItem
{
public:
    enum { Type = QGraphicsItem::UserType + 1 };
    enum Kind { NamePort = 1, TypePort = 2 };

    explicit QNEPort(QGraphicsItem *parent);
    ~QNEPort() override;

    int type() const override { return Type; }

    void setPortName(const QString &name);
    QString portName() const { return m_name; }
    void setOutput(bool output);
    bool isOutput() const { return m_output; }
    void setBlock(QNEBlock *block) { m_block = block; }
    QNEBlock *block() const { return m_block; }
    void setPortKind(int kind);
    int portKind() const { return m_kind; }
    void setPortNode(KZNode *node);
    KZNode *portNode() const;
    int radius() const { return m_radius; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    // The width of the port's text in the font, measured again only when the text or font changed.
    int textWidth(const QFontMetrics &metrics, const QFont &font);
    QRect labelRect() const { return m_labelRect; }
    void setLabelRect(const QRect &rect) { m_labelRect = rect; }
    QGraphicsTextItem *label() const { return m_label; }

    QVector<QNEConnection *> &connectionList() { return m_connections; }
    const QVector<QNEConnection *> &connectionList() const { return m_connections; }
    int connectionCount() const { return m_connections.size(); }
    bool isLinkedTo(const QNEPort *other) const;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    QNEBlock *m_block = nullptr;
    QString m_name;
    bool m_output = false;
    QGraphicsTextItem *m_label = nullptr;
    int m_radius = 4;
    int m_margin = 2;
    QVector<QNEConnection *> m_connections;
    int m_kind = 0;
    QPointer<KZNode> m_portNode;
    QRect m_labelRect;
    int m_index = 0;
    QString m_measuredText;
    QFont m_measuredFont;
    int m_measuredWidth = -1;
};

// A curve from a start port to an end port; while it is in the scene the end port's value node
// receives the start port's values. It owns the node that stands for it in the rest of the window.
class QNEConnection : public QGraphicsPathItem
{
public:
    enum { Type = QGraphicsItem::UserType + 2 };

    explicit QNEConnection(QGraphicsItem *parent = nullptr);
    ~QNEConnection() override;

    int type() const override { return Type; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void setPort1(QNEPort *port);
    void setPort2(QNEPort *port);
    QNEPort *port1() const { return m_port1; }
    QNEPort *port2() const { return m_port2; }
    void setStartPoint(const QPointF &point) { m_startPoint = point; }
    void setEndPoint(const QPointF &point) { m_endPoint = point; }
    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    void followPorts();
    void rebuildPath();

    KZConnectionNode *connectionNode() const { return m_connectionNode.get(); }
    QVariant storedValue() const { return m_storedValue; }
    void setStoredValue(const QVariant &value) { m_storedValue = value; }

private:
    QPointF m_startPoint;
    QPointF m_endPoint;
    QNEPort *m_port1 = nullptr;
    QNEPort *m_port2 = nullptr;
    std::unique_ptr<KZConnectionNode> m_connectionNode;
    QVariant m_storedValue;
};
