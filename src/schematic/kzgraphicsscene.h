#pragma once

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QVector>

class KZNode;
class QDataStream;
class QMimeData;
class QNEBlock;
class QNEConnection;
class QNEPort;
struct KZSchematicStreamRecord;

// The schematic: blocks standing for nodes, connections wiring one value node into another, the
// current item, and the whole content as one byte stream (the block commands' snapshots and the
// last section of the native file).
//
// Stream ids: a block's node and a port's node are written as registry handles; ports get ids
// counted from 1 in writing order. Reading resolves every node id (through the registry, or the
// file reader's map) and skips what it cannot resolve; a damaged stream keeps what was read before
// the damage.
class KZGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit KZGraphicsScene(QObject *parent = nullptr);
    ~KZGraphicsScene() override;

    // The view that shows the scene (set by the dock); drops refresh its scene rectangle.
    void setView(QGraphicsView *view) { m_view = view; }
    QGraphicsView *view() const { return m_view; }

    void addBlock(QNEBlock *block);
    void removeBlock(QNEBlock *block);
    void addConnection(QNEConnection *connection);
    void removeConnection(QNEConnection *connection);

    QNEBlock *block(int index) const { return m_blocks.value(index, nullptr); }
    int blockCount() const { return m_blocks.size(); }
    QList<QNEBlock *> blocks() const { return m_blocks; }
    QList<QNEConnection *> connections() const { return m_connections; }
    QNEBlock *findBlock(const KZNode *node) const;
    // The connection joining port index startIndex of startNode's block to port index endIndex of
    // endNode's block; null when none.
    QNEConnection *findConnection(const KZNode *startNode, int startIndex, const KZNode *endNode, int endIndex) const;

    QGraphicsItem *currentItem() const { return m_currentItem; }
    void selectItem(QGraphicsItem *item);
    void setCurrentNode(KZNode *node);
    void renameNode(KZNode *node, const QString &name);

    void save(QDataStream &out);
    // Undo snapshots: node ids are registry handles.
    void load(QDataStream &in);
    // The native file: node ids are taken through the reader's map.
    void loadRemapped(QDataStream &in, const QMap<quint64, KZNode *> &nodes);

    // The first block, port or connection, top-most first, near the point.
    QGraphicsItem *itemAt(const QPointF &point) const;

    // Whether a drag carrying the data may enter: node, bone and morph drags only while their
    // node has no block; anything else enters.
    bool acceptsDrag(const QMimeData *data) const;

    // Whether a drag from port start may end at the candidate item (the connection rule).
    static bool canConnect(const QNEPort *start, const QGraphicsItem *candidate);

    // Grows the view's scene rectangle to a margin around the items.
    static void refreshViewSceneRect(QGraphicsView *view);

signals:
    void onNodeChanged(KZNode *node, int type);
    // A right click on a block: the dock shows the port menu for it.
    void portMenuRequested(QNEBlock *block);

public slots:
    void reset();
    void triggered(qulonglong item, qulonglong node);
    void deleteNode();
    void onCreateConnection(QGraphicsItem *item);

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    void readStream(QDataStream &in, const QMap<quint64, KZNode *> *nodes);
    void clearContent();
    void buildFromRecords(QVector<KZSchematicStreamRecord> &records, bool registryIds);
    // The steps of buildFromRecords, with the state they share (defined beside them).
    struct Rebuild;
    void matchKeptBlocks(Rebuild &rebuild) const;
    void detachForRebuild(Rebuild &rebuild);
    void matchKeptConnections(Rebuild &rebuild) const;
    void placeKeptBlock(Rebuild &rebuild, const KZSchematicStreamRecord &record, QNEBlock *block);
    void buildBlock(Rebuild &rebuild, const KZSchematicStreamRecord &record);
    void buildConnection(Rebuild &rebuild, const KZSchematicStreamRecord &record);

    QPointer<QGraphicsView> m_view;
    QGraphicsItem *m_currentItem = nullptr;
    QGraphicsItem *m_lastAnnounced = nullptr;
    QPointF m_pressPos;
    QPointF m_dragOffset;
    QPointF m_startPos;
    bool m_moved = false;
    bool m_menuPending = false;
    QList<QNEBlock *> m_blocks;
    QList<QNEConnection *> m_connections;
    // Each list runs in its items' stacking order (false once a save reordered it).
    bool m_blocksInStackOrder = true;
    bool m_connectionsInStackOrder = true;
};

// The project's schematic scene, or null while there is none.
KZGraphicsScene *projectSchematicScene();

// The first grid line at or above an exposed edge: lines lie 64 units apart.
int schematicGridStart(qreal edge);
