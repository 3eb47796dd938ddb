#include "schematic/kzgraphicsscene.h"

#include "rig/kzbone.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzconnectionnode.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzvariantnode.h"
#include "schematic/kzschematicitems.h"
#include "undo/kzschematiccommands.h"
#include "undo/kzundomacro.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QHash>
#include <QSet>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// The fewest bytes a port entry of a block record takes: id, empty name, side, kind, shown, node.
constexpr qint64 SchematicMinPortEntry = 8 + 4 + 1 + 4 + 1 + 8;

// The value a bool, int or float node holds, as its own type; invalid for any other node.
QVariant schematicTypedValue(KZNode *node)
{
    auto *value = qobject_cast<KZVariantNode *>(node);
    if (!value)
        return QVariant();
    switch (node->nodeType()) {
    case N_BOOLNODE: return QVariant(value->value().toBool());
    case N_INTNODE: return QVariant(value->value().toInt());
    case N_FLOATNODE: return QVariant(value->value().toFloat());
    default: return QVariant();
    }
}

void schematicRestoreValue(KZNode *node, const QVariant &stored)
{
    if (!node || !stored.isValid())
        return;
    switch (node->nodeType()) {
    case N_BOOLNODE: static_cast<KZBoolNode *>(node)->setData(stored.toBool()); break;
    case N_INTNODE: static_cast<KZIntNode *>(node)->setData(stored.toInt()); break;
    case N_FLOATNODE: static_cast<KZFloatNode *>(node)->setData(stored.toFloat()); break;
    default: break;
    }
}

// A drop's node, resolved through the registry: a live container of this project (a bone: of a
// skeleton the project holds; a morph: of a mesh the project holds), or null.
KZNode *schematicDropNode(const QMimeData *data)
{
    const KZProject *project = KZProject::instance();
    if (!data || !project)
        return nullptr;
    if (data->hasFormat(nodeMimeType())) {
        auto *node = qobject_cast<KZContainerNode *>(nodeFromMimeData(data, nodeMimeType()));
        return node && !node->isDeleted() && project->contains(node) ? node : nullptr;
    }
    if (data->hasFormat(boneMimeType())) {
        auto *bone = qobject_cast<KZBone *>(nodeFromMimeData(data, boneMimeType()));
        return bone && !bone->isDeleted() && bone->ctrlContainer() && project->contains(bone->ctrlContainer())
                   ? bone
                   : nullptr;
    }
    if (data->hasFormat(morphMimeType())) {
        auto *morph = qobject_cast<KZMorph *>(nodeFromMimeData(data, morphMimeType()));
        KZTagMorph *tag = morph && !morph->isDeleted() ? morph->ownerTag() : nullptr;
        return tag && !tag->isDeleted() && project->contains(tag->owner()) ? morph : nullptr;
    }
    return nullptr;
}

// Sorts the list stably by the registry handle of each entry's node; true when the order changed.
template<typename T, typename NodeOf>
bool schematicSortByHandle(QList<T *> &list, NodeOf nodeOf)
{
    QVector<QPair<quint64, T *>> keyed;
    keyed.reserve(list.size());
    bool sorted = true;
    for (T *item : qAsConst(list)) {
        const quint64 key = KZNodeRegistry::handleOf(nodeOf(item));
        if (!keyed.isEmpty() && key < keyed.last().first)
            sorted = false;
        keyed.append(qMakePair(key, item));
    }
    if (sorted)
        return false;
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const QPair<quint64, T *> &a, const QPair<quint64, T *> &b) { return a.first < b.first; });
    for (int i = 0; i < keyed.size(); ++i)
        list[i] = keyed.at(i).second;
    return true;
}

// Only selected items need deselecting; asking the scene for all its items would sort them.
void schematicClearSelection(QGraphicsScene *scene)
{
    const QList<QGraphicsItem *> selected = scene->selectedItems();
    for (QGraphicsItem *item : selected)
        item->setSelected(false);
}

bool schematicHasNodePayload(const QMimeData *data)
{
    return data
           && (data->hasFormat(nodeMimeType()) || data->hasFormat(boneMimeType())
               || data->hasFormat(morphMimeType()));
}

} // namespace

KZGraphicsScene *projectSchematicScene()
{
    KZProject *project = KZProject::instance();
    return project ? qobject_cast<KZGraphicsScene *>(project->schematicScene()) : nullptr;
}

int schematicGridStart(qreal edge)
{
    const int t = int(edge) + 32;
    int s = t - (t % 64);
    if (s > edge)
        s -= 64;
    return s;
}

KZGraphicsScene::KZGraphicsScene(QObject *parent)
    : QGraphicsScene(parent)
{
    // Whole schematics are rebuilt by every block step and blocks move often: a spatial index
    // would be rebuilt each time for a few thousand items at most.
    setItemIndexMethod(QGraphicsScene::NoIndex);
}

KZGraphicsScene::~KZGraphicsScene()
{
    clearContent();
}

void KZGraphicsScene::addBlock(QNEBlock *block)
{
    m_blocks.append(block);
    addItem(block);
}

void KZGraphicsScene::removeBlock(QNEBlock *block)
{
    if (!block)
        return;
    m_blocks.removeAll(block);
    if (m_currentItem == block)
        m_currentItem = nullptr;
    if (m_lastAnnounced == block)
        m_lastAnnounced = nullptr;
    delete block;
}

// The end's value kept for later, and the start's value node linked to the end's.
static void schematicLinkConnection(QNEConnection *connection)
{
    KZNode *start = connection->port1() ? connection->port1()->portNode() : nullptr;
    KZNode *end = connection->port2() ? connection->port2()->portNode() : nullptr;
    if (end) {
        const quint32 code = end->nodeType();
        if (code == N_BOOLNODE || code == N_INTNODE || code == N_FLOATNODE)
            connection->setStoredValue(schematicTypedValue(end));
    }
    auto *source = qobject_cast<KZVariantNode *>(start);
    auto *target = qobject_cast<KZVariantNode *>(end);
    if (source && target)
        source->addLink(target);
}

void KZGraphicsScene::addConnection(QNEConnection *connection)
{
    schematicLinkConnection(connection);
    m_connections.append(connection);
    addItem(connection);
}

// The end's value back as it was before the connection, and the value link undone.
static void schematicUnlinkConnection(QNEConnection *connection)
{
    KZNode *start = connection->port1() ? connection->port1()->portNode() : nullptr;
    KZNode *end = connection->port2() ? connection->port2()->portNode() : nullptr;
    if (end) {
        schematicRestoreValue(end, connection->storedValue());
        if (auto *target = qobject_cast<KZVariantNode *>(end))
            target->emitRefresh();
    }
    if (auto *source = qobject_cast<KZVariantNode *>(start))
        source->removeLink(qobject_cast<KZVariantNode *>(end));
}

void KZGraphicsScene::removeConnection(QNEConnection *connection)
{
    if (!connection)
        return;
    schematicUnlinkConnection(connection);
    if (!m_connections.isEmpty() && m_connections.last() == connection)
        m_connections.removeLast();
    else
        m_connections.removeAll(connection);
    if (m_currentItem == connection)
        m_currentItem = nullptr;
    if (m_lastAnnounced == connection)
        m_lastAnnounced = nullptr;
    delete connection;
}

QNEBlock *KZGraphicsScene::findBlock(const KZNode *node) const
{
    if (!node)
        return nullptr;
    // Mostly a node has one block: then the stacking order has nothing to decide.
    QNEBlock *only = nullptr;
    int count = 0;
    for (QNEBlock *block : m_blocks) {
        if (block->node() == node) {
            only = block;
            ++count;
        }
    }
    if (count < 2)
        return only;
    const QList<QGraphicsItem *> all = items(Qt::DescendingOrder);
    for (QGraphicsItem *item : all)
        if (item->type() == QNEBlock::Type && static_cast<QNEBlock *>(item)->node() == node)
            return static_cast<QNEBlock *>(item);
    return nullptr;
}

QNEConnection *KZGraphicsScene::findConnection(const KZNode *startNode, int startIndex, const KZNode *endNode,
                                               int endIndex) const
{
    for (QNEConnection *connection : m_connections) {
        QNEPort *p1 = connection->port1();
        QNEPort *p2 = connection->port2();
        if (p1 && p2 && p1->block() && p2->block() && p1->block()->node() == startNode && p1->index() == startIndex
            && p2->block()->node() == endNode && p2->index() == endIndex)
            return connection;
    }
    return nullptr;
}

void KZGraphicsScene::selectItem(QGraphicsItem *item)
{
    m_lastAnnounced = item;
    m_currentItem = item;
    schematicClearSelection(this);
    if (!item) {
        emit onNodeChanged(nullptr, 4);
        return;
    }
    if (item->type() == QNEBlock::Type) {
        item->setSelected(true);
        KZNode *node = static_cast<QNEBlock *>(item)->node();
        if (!node || node->nodeType() != N_BONE)
            emit onNodeChanged(node, 4);
    } else if (item->type() == QNEConnection::Type) {
        item->setSelected(true);
        emit onNodeChanged(static_cast<QNEConnection *>(item)->connectionNode(), 4);
    }
}

void KZGraphicsScene::setCurrentNode(KZNode *node)
{
    m_lastAnnounced = nullptr;
    m_currentItem = nullptr;
    schematicClearSelection(this);
    if (!node)
        return;
    int blocks = 0;
    for (QNEBlock *block : qAsConst(m_blocks)) {
        if (block->node() == node) {
            block->setSelected(true);
            m_currentItem = block;
            ++blocks;
        }
    }
    for (QNEConnection *connection : qAsConst(m_connections))
        if (connection->connectionNode() == node)
            connection->setSelected(true);
    // Of several blocks of the node, the lowest in the stacking order becomes current.
    if (blocks > 1) {
        const QList<QGraphicsItem *> all = items(Qt::AscendingOrder);
        for (QGraphicsItem *item : all) {
            if (item->type() == QNEBlock::Type && static_cast<QNEBlock *>(item)->node() == node) {
                m_currentItem = item;
                break;
            }
        }
    }
}

void KZGraphicsScene::renameNode(KZNode *node, const QString &name)
{
    for (QNEBlock *block : qAsConst(m_blocks)) {
        if (block->node() == node) {
            block->setName(name);
            block->updateLayout();
        }
    }
}

void KZGraphicsScene::clearContent()
{
    // Connections last made go first, so every end gets back the value it had before them. Then
    // the connections let go of their ports, and every item goes at once.
    for (int i = m_connections.size() - 1; i >= 0; --i)
        schematicUnlinkConnection(m_connections.at(i));
    for (QNEConnection *connection : qAsConst(m_connections)) {
        if (connection->port1())
            connection->port1()->connectionList().clear();
        if (connection->port2())
            connection->port2()->connectionList().clear();
        connection->setPort1(nullptr);
        connection->setPort2(nullptr);
    }
    m_connections.clear();
    m_blocks.clear();
    m_currentItem = nullptr;
    m_lastAnnounced = nullptr;
    // The scene's own deferred work (polishing new items) first: items still waiting for it are
    // searched for one by one as they go, which would make clearing a large schematic that never
    // returned to the event loop (undo steps in a row, a script) quadratic.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    clear();
    m_blocksInStackOrder = true;
    m_connectionsInStackOrder = true;
}

void KZGraphicsScene::reset()
{
    m_moved = false;
    m_menuPending = false;
    m_pressPos = m_dragOffset = m_startPos = QPointF();
    clearContent();
}

void KZGraphicsScene::save(QDataStream &out)
{
    // Ascending ids; each id is looked up once. A reordered block list no longer runs in
    // stacking order, which a later load needs to know before keeping blocks.
    if (schematicSortByHandle(m_blocks, [](const QNEBlock *b) { return b->node(); }))
        m_blocksInStackOrder = false;
    if (schematicSortByHandle(m_connections,
                              [](const QNEConnection *c) -> const KZNode * { return c->connectionNode(); }))
        m_connectionsInStackOrder = false;
    QHash<const QNEPort *, quint64> portIds;
    quint64 nextId = 0;
    for (QNEBlock *block : qAsConst(m_blocks)) {
        // A block whose node is gone is left out: the others still save.
        if (!block->node()) {
            qDebug("KZGraphicsScene::save: a block without a node is left out.");
            continue;
        }
        const QVector<QNEPort *> ports = block->ports();
        out << qint32(QNEBlock::Type) << block->isSelected() << block->node()->handle() << block->pos()
            << qint32(ports.size());
        for (QNEPort *port : ports) {
            const quint64 id = ++nextId;
            portIds.insert(port, id);
            out << id << port->portName() << port->isOutput() << qint32(port->portKind())
                << port->isVisibleTo(block) << KZNodeRegistry::handleOf(port->portNode());
        }
    }
    for (QNEConnection *connection : qAsConst(m_connections)) {
        const quint64 first = portIds.value(connection->port1(), 0);
        const quint64 second = portIds.value(connection->port2(), 0);
        if (!first || !second)
            continue;
        out << qint32(QNEConnection::Type) << first << second;
    }
}

void KZGraphicsScene::load(QDataStream &in)
{
    readStream(in, nullptr);
}

void KZGraphicsScene::loadRemapped(QDataStream &in, const QMap<quint64, KZNode *> &nodes)
{
    readStream(in, &nodes);
}

// One block record as read: its node and ports resolved, ports beyond the node's layout left out.
struct KZSchematicPortEntry
{
    quint64 id = 0;
    QString name;
    bool output = false;
    qint32 kind = 0;
    bool shown = false;
    KZNode *node = nullptr;
    quint64 nodeId = 0;
};

struct KZSchematicStreamRecord
{
    bool isBlock = true;
    // Block
    bool selected = false;
    KZNode *node = nullptr;
    quint64 nodeId = 0;
    QPointF position;
    QVector<KZSchematicPortEntry> ports;
    // Connection
    quint64 first = 0;
    quint64 second = 0;
};

namespace {

// Whether a live block already is what the record would build: same node, same ports with the
// same texts, sides, kinds and nodes, the same name port. Position, selection and shown ports are
// set afresh either way.
bool schematicBlockMatches(const QNEBlock *block, const KZSchematicStreamRecord &record)
{
    if (block->node() != record.node)
        return false;
    const QVector<QNEPort *> ports = block->ports();
    if (ports.size() != record.ports.size())
        return false;
    const QNEPort *namePort = nullptr;
    for (int i = 0; i < ports.size(); ++i) {
        const QNEPort *port = ports.at(i);
        const KZSchematicPortEntry &entry = record.ports.at(i);
        if (port->portName() != entry.name || port->isOutput() != entry.output || port->portKind() != entry.kind
            || port->portNode() != entry.node)
            return false;
        if (entry.kind == QNEPort::NamePort || i == 0)
            namePort = port;
    }
    return block->namePort() == namePort;
}

} // namespace

void KZGraphicsScene::readStream(QDataStream &in, const QMap<quint64, KZNode *> *nodes)
{
    // Everything is read first; what the scene then holds is exactly what reading into an empty
    // scene would give, but blocks that are already as their record describes are kept instead
    // of being destroyed and built again (an undo step mostly changes one block of thousands).
    QVector<KZSchematicStreamRecord> records;
    QIODevice *device = in.device();
    const auto bytesLeft = [device]() -> qint64 { return device ? device->bytesAvailable() : 0; };
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        qint32 tag = 0;
        in >> tag;
        if (in.status() != QDataStream::Ok)
            break;
        if (tag == QNEBlock::Type) {
            bool selected = false;
            quint64 nodeId = 0;
            QPointF position;
            qint32 count = 0;
            in >> selected >> nodeId >> position >> count;
            if (in.status() != QDataStream::Ok || count < 0 || qint64(count) * SchematicMinPortEntry > bytesLeft()) {
                qDebug("KZGraphicsScene: the schematic stream is damaged; reading stops.");
                break;
            }
            KZNode *node = nodes ? nodes->value(nodeId, nullptr) : KZNodeRegistry::resolve(nodeId);
            auto *container = qobject_cast<KZContainerNode *>(node);
            // The file's ports stand for the node's current value ports (name, inputs, outputs).
            QList<KZNode *> layout;
            if (nodes && container) {
                const QList<KZNodePort> list = container->nodePorts();
                for (int pass = 0; pass < 2; ++pass)
                    for (const KZNodePort &entry : list)
                        layout.append(entry.node);
            }
            KZSchematicStreamRecord record;
            record.selected = selected;
            record.node = node;
            record.nodeId = nodeId;
            record.position = position;
            if (node)
                record.ports.reserve(count);
            bool damaged = false;
            for (qint32 i = 0; i < count; ++i) {
                KZSchematicPortEntry entry;
                quint64 portNodeId = 0;
                in >> entry.id >> entry.name >> entry.output >> entry.kind >> entry.shown >> portNodeId;
                entry.nodeId = portNodeId;
                if (in.status() != QDataStream::Ok) {
                    damaged = true;
                    break;
                }
                if (!node)
                    continue;
                if (nodes) {
                    if (i == 0)
                        entry.node = node;
                    else if (i - 1 < layout.size())
                        entry.node = layout.at(i - 1);
                    else
                        continue;  // beyond the node's current layout
                } else {
                    entry.node = KZNodeRegistry::resolve(portNodeId);
                }
                record.ports.append(entry);
            }
            if (node)
                records.append(record);
            if (damaged) {
                qDebug("KZGraphicsScene: the schematic stream is damaged; reading stops.");
                break;
            }
        } else if (tag == QNEConnection::Type) {
            KZSchematicStreamRecord record;
            record.isBlock = false;
            in >> record.first >> record.second;
            if (in.status() != QDataStream::Ok) {
                qDebug("KZGraphicsScene: the schematic stream is damaged; reading stops.");
                break;
            }
            records.append(record);
        }
        // Any other tag is skipped by itself.
    }
    buildFromRecords(records, nodes == nullptr);
}

// What the steps of a rebuild from records share.
struct KZGraphicsScene::Rebuild
{
    explicit Rebuild(QVector<KZSchematicStreamRecord> &all) : records(all), kept(all.size(), nullptr) {}

    QVector<KZSchematicStreamRecord> &records;
    QVector<QNEBlock *> kept;                       // per record: the live block it keeps, or null
    int keptCount = 0;
    QVector<QNEConnection *> liveConnections;       // the live connections, detached
    QVector<QPair<QNEPort *, QNEPort *>> liveEnds;  // their ends while both blocks stay, else nulls
    int nextKept = 0;                               // the next live connection to match
    QHash<quint64, QNEPort *> portMap;              // record port id -> port
    QVector<QNEBlock *> built;                      // new blocks, each with the kept block it must be stacked under
    QVector<QNEBlock *> builtUnder;
};

// Live blocks to keep, in the order of the records. Kept blocks must keep their stacking order,
// which is the list's order while m_blocksInStackOrder holds.
void KZGraphicsScene::matchKeptBlocks(Rebuild &rebuild) const
{
    if (!m_blocksInStackOrder || m_blocks.isEmpty())
        return;
    // Only while every node has one block on either side: which of a node's blocks the scene
    // finds first follows the order the items entered it, which only a rebuild keeps.
    QHash<const KZNode *, int> liveByNode;
    liveByNode.reserve(m_blocks.size());
    bool single = true;
    for (int i = 0; i < m_blocks.size() && single; ++i)
        single = !liveByNode.contains(m_blocks.at(i)->node()) && (liveByNode.insert(m_blocks.at(i)->node(), i), true);
    QSet<const KZNode *> recorded;
    recorded.reserve(rebuild.records.size());
    int last = -1;
    for (int r = 0; r < rebuild.records.size() && single; ++r) {
        const KZSchematicStreamRecord &record = rebuild.records.at(r);
        if (!record.isBlock)
            continue;
        if (recorded.contains(record.node)) {
            single = false;
            break;
        }
        recorded.insert(record.node);
        const int index = liveByNode.value(record.node, -1);
        if (index > last && schematicBlockMatches(m_blocks.at(index), record)) {
            rebuild.kept[r] = m_blocks.at(index);
            last = index;
            ++rebuild.keptCount;
        }
    }
    if (!single)
        rebuild.keptCount = 0;
}

// As a clear does, but the kept blocks stay: the connections last made are undone first, every
// link goes, the connections let go of their ports (those between kept blocks noted to be
// attached again in the records' order, so every port's list is as reading into an empty scene
// makes it), and the blocks not kept are deleted.
void KZGraphicsScene::detachForRebuild(Rebuild &rebuild)
{
    for (int i = m_connections.size() - 1; i >= 0; --i)
        schematicUnlinkConnection(m_connections.at(i));
    QSet<const QNEBlock *> keptSet;
    keptSet.reserve(rebuild.keptCount);
    for (QNEBlock *block : qAsConst(rebuild.kept))
        if (block)
            keptSet.insert(block);
    rebuild.liveConnections = m_connections.toVector();
    rebuild.liveEnds.reserve(rebuild.liveConnections.size());
    for (QNEConnection *connection : qAsConst(rebuild.liveConnections)) {
        QNEPort *p1 = connection->port1();
        QNEPort *p2 = connection->port2();
        const bool stays = p1 && p2 && keptSet.contains(p1->block()) && keptSet.contains(p2->block());
        rebuild.liveEnds.append(stays ? qMakePair(p1, p2) : qMakePair<QNEPort *, QNEPort *>(nullptr, nullptr));
        if (p1)
            p1->connectionList().clear();
        if (p2)
            p2->connectionList().clear();
        connection->setPort1(nullptr);
        connection->setPort2(nullptr);
        connection->setSelected(false);
    }
    m_connections.clear();
    m_currentItem = nullptr;
    m_lastAnnounced = nullptr;
    // Pending polish first, as for a clear: removing items still waiting for it is a search each.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const QList<QNEBlock *> live = m_blocks;
    m_blocks.clear();
    for (QNEBlock *block : live)
        if (!keptSet.contains(block))
            delete block;
}

// The live connections stay while they match the records one by one (the kept blocks' ports,
// defined before the record, in the same order); those past them go now, detached as they are.
void KZGraphicsScene::matchKeptConnections(Rebuild &rebuild) const
{
    int keptConnections = 0;
    const QVector<QNEConnection *> &live = rebuild.liveConnections;
    if (m_connectionsInStackOrder && !live.isEmpty()) {
        QHash<quint64, QNEPort *> known;  // null: a port of a block built anew
        for (int r = 0; r < rebuild.records.size() && keptConnections < live.size(); ++r) {
            const KZSchematicStreamRecord &record = rebuild.records.at(r);
            if (record.isBlock) {
                QNEBlock *block = rebuild.kept.at(r);
                for (int i = 0; i < record.ports.size(); ++i)
                    known.insert(record.ports.at(i).id, block ? block->port(i) : nullptr);
                continue;
            }
            auto first = known.constFind(record.first);
            auto second = known.constFind(record.second);
            if (first == known.constEnd() || second == known.constEnd())
                continue;  // skipped when read
            if (first.value() && first.value() == second.value())
                continue;
            if (!first.value() || !second.value() || rebuild.liveEnds.at(keptConnections).first != first.value()
                || rebuild.liveEnds.at(keptConnections).second != second.value())
                break;
            ++keptConnections;
        }
    }
    for (int i = keptConnections; i < live.size(); ++i)
        delete live.at(i);
    rebuild.liveConnections.resize(keptConnections);
}

// A kept block takes the record's selection, position and port visibility; the new blocks built
// since the last kept one are stacked under it.
void KZGraphicsScene::placeKeptBlock(Rebuild &rebuild, const KZSchematicStreamRecord &record, QNEBlock *block)
{
    m_blocks.append(block);
    block->setSelected(record.selected);
    block->setPos(record.position);
    const QVector<QNEPort *> ports = block->ports();
    for (int i = 0; i < ports.size(); ++i) {
        rebuild.portMap.insert(record.ports.at(i).id, ports.at(i));
        ports.at(i)->setVisible(record.ports.at(i).shown);
    }
    block->updateLayout();
    for (int i = rebuild.built.size() - 1; i >= 0 && !rebuild.builtUnder.at(i); --i)
        rebuild.builtUnder[i] = block;
}

// A new block for the record's node with the record's ports (the first entry names the block,
// whatever its kind).
void KZGraphicsScene::buildBlock(Rebuild &rebuild, const KZSchematicStreamRecord &record)
{
    auto *block = new QNEBlock;
    block->setNode(record.node);
    addBlock(block);
    block->setSelected(record.selected);
    block->setPos(record.position);
    for (int i = 0; i < record.ports.size(); ++i) {
        const KZSchematicPortEntry &entry = record.ports.at(i);
        QNEPort *port = block->createPort(entry.name, entry.output, entry.kind, entry.node);
        if (i == 0)
            block->setNamePort(port);
        rebuild.portMap.insert(entry.id, port);
        port->setVisible(entry.shown);
    }
    block->updateLayout();
    if (rebuild.keptCount > 0) {
        rebuild.built.append(block);
        rebuild.builtUnder.append(nullptr);
    }
}

// A connection between two ports the records defined: the next kept live connection when its
// ends match, else a new one. One that names a missing port or would close a cycle is skipped.
void KZGraphicsScene::buildConnection(Rebuild &rebuild, const KZSchematicStreamRecord &record)
{
    QNEPort *start = rebuild.portMap.value(record.first, nullptr);
    QNEPort *end = rebuild.portMap.value(record.second, nullptr);
    if (!start || !end || start == end) {
        qDebug("KZGraphicsScene: a connection names a port no block defines; it is skipped.");
        return;
    }
    auto *source = qobject_cast<KZVariantNode *>(start->portNode());
    auto *target = qobject_cast<KZVariantNode *>(end->portNode());
    if (source && target && (source == target || target->reaches(source))) {
        qDebug("KZGraphicsScene: a connection would close a cycle; it is skipped.");
        return;
    }
    if (rebuild.nextKept < rebuild.liveConnections.size()) {
        QNEConnection *connection = rebuild.liveConnections.at(rebuild.nextKept++);
        if (rebuild.liveEnds.at(rebuild.nextKept - 1) == qMakePair(start, end)) {
            connection->setPort1(start);
            connection->setPort2(end);
            connection->followPorts();
            connection->rebuildPath();
            schematicLinkConnection(connection);
            m_connections.append(connection);
            return;
        }
        delete connection;  // not reached while the kept links stay free of cycles
    }
    auto *connection = new QNEConnection;
    connection->setPort1(start);
    connection->setPort2(end);
    connection->followPorts();
    connection->rebuildPath();
    addConnection(connection);
}

void KZGraphicsScene::buildFromRecords(QVector<KZSchematicStreamRecord> &records, bool registryIds)
{
    Rebuild rebuild(records);
    matchKeptBlocks(rebuild);
    // Rebuilding outright is cheaper when little is kept (one clear against many single removals).
    const int dropped = m_blocks.size() - rebuild.keptCount;
    if (rebuild.keptCount == 0 || dropped > 64 || dropped * 4 > m_blocks.size()) {
        clearContent();
        rebuild.kept.fill(nullptr);
        rebuild.keptCount = 0;
    } else {
        detachForRebuild(rebuild);
    }
    matchKeptConnections(rebuild);
    // Nodes are looked up again now that the items which went took their own nodes with them.
    if (registryIds) {
        for (KZSchematicStreamRecord &record : records) {
            if (!record.isBlock)
                continue;
            record.node = KZNodeRegistry::resolve(record.nodeId);
            for (KZSchematicPortEntry &entry : record.ports)
                entry.node = KZNodeRegistry::resolve(entry.nodeId);
        }
    }
    for (int r = 0; r < records.size(); ++r) {
        const KZSchematicStreamRecord &record = records.at(r);
        if (!record.isBlock)
            buildConnection(rebuild, record);
        else if (QNEBlock *block = rebuild.kept.at(r))
            placeKeptBlock(rebuild, record, block);
        else if (record.node)
            buildBlock(rebuild, record);
    }
    for (int i = rebuild.nextKept; i < rebuild.liveConnections.size(); ++i)
        delete rebuild.liveConnections.at(i);
    // New blocks between kept ones take their place in the stacking order.
    for (int i = 0; i < rebuild.built.size(); ++i)
        if (rebuild.builtUnder.at(i))
            rebuild.built.at(i)->stackBefore(rebuild.builtUnder.at(i));
    m_blocksInStackOrder = true;
    m_connectionsInStackOrder = true;
}

QGraphicsItem *KZGraphicsScene::itemAt(const QPointF &point) const
{
    const QList<QGraphicsItem *> found =
        items(QRectF(point - QPointF(1, 1), QSizeF(3, 3)), Qt::IntersectsItemShape, Qt::DescendingOrder);
    for (QGraphicsItem *item : found)
        if (item->type() > QGraphicsItem::UserType)
            return item;
    return nullptr;
}

bool KZGraphicsScene::canConnect(const QNEPort *start, const QGraphicsItem *candidate)
{
    if (!start || !candidate || candidate->type() != QNEPort::Type)
        return false;
    auto *end = static_cast<const QNEPort *>(candidate);
    if (end->block() == start->block() || end->isOutput() == start->isOutput() || start->isLinkedTo(end)
        || end->connectionCount() != 0)
        return false;
    if (!start->block() || !end->block() || start->block()->node() == end->block()->node())
        return false;
    KZNode *a = start->portNode();
    KZNode *b = end->portNode();
    if (!a || !b || a->nodeType() != b->nodeType())
        return false;
    // No cycles: the end's value node must not already feed the start's.
    auto *source = qobject_cast<KZVariantNode *>(a);
    auto *target = qobject_cast<KZVariantNode *>(b);
    if (source && target && (source == target || target->reaches(source)))
        return false;
    return true;
}

void KZGraphicsScene::refreshViewSceneRect(QGraphicsView *view)
{
    if (!view || !view->scene() || view->scene()->items().isEmpty())
        return;
    QRectF rect = view->scene()->itemsBoundingRect();
    const qreal m11 = view->transform().m11();
    const qreal s = m11 != 0.0 ? 1.0 / m11 : 1.0;
    const qreal w = rect.width();
    const qreal h = rect.height();
    rect.adjust(-4 * s * w, -4 * s * h, 4 * s * w, 4 * s * h);
    view->setSceneRect(rect);
}

// --- Commands from the user ------------------------------------------------------------------------

void KZGraphicsScene::triggered(qulonglong item, qulonglong node)
{
    QNEBlock *block = nullptr;
    for (QNEBlock *each : qAsConst(m_blocks))
        if (reinterpret_cast<qulonglong>(each) == item)
            block = each;
    if (!block)
        return;
    QNEPort *port = nullptr;
    for (QNEPort *each : block->ports())
        if (reinterpret_cast<qulonglong>(each) == node)
            port = each;
    KZSolution *solution = KZSolution::instance();
    if (!port || port->connectionCount() > 0 || !solution || !block->node())
        return;
    if (port->isVisibleTo(block))
        solution->pushCommand(new deletePortNodeCommand(this, block->node(), port->index()));
    else
        solution->pushCommand(new addPortNodeCommand(this, block->node(), port->index()));
}

void KZGraphicsScene::deleteNode()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !m_currentItem)
        return;
    if (m_currentItem->type() == QNEBlock::Type)
        solution->pushCommand(new deleteBlockCommand(this, static_cast<QNEBlock *>(m_currentItem)));
    else if (m_currentItem->type() == QNEConnection::Type)
        solution->pushCommand(new deleteConnectionCommand(this, static_cast<QNEConnection *>(m_currentItem)));
}

void KZGraphicsScene::onCreateConnection(QGraphicsItem *item)
{
    if (!item || item->type() != QNEConnection::Type)
        return;
    schematicClearSelection(this);
    if (KZSolution *solution = KZSolution::instance())
        solution->pushCommand(new addConnectionCommand(this, static_cast<QNEConnection *>(item)));
}

// --- Input -----------------------------------------------------------------------------------------

void KZGraphicsScene::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool KZGraphicsScene::acceptsDrag(const QMimeData *data) const
{
    // A node that already has a block is refused here.
    if (schematicHasNodePayload(data)) {
        KZNode *node = schematicDropNode(data);
        if (node && findBlock(node))
            return false;
    }
    return true;
}

void KZGraphicsScene::dragMoveEvent(QGraphicsSceneDragDropEvent *event)
{
    event->acceptProposedAction();
}

void KZGraphicsScene::dragLeaveEvent(QGraphicsSceneDragDropEvent *)
{
}

void KZGraphicsScene::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    refreshViewSceneRect(m_view);
    const QMimeData *data = event->mimeData();
    if (!schematicHasNodePayload(data))
        return;
    KZNode *node = schematicDropNode(data);
    KZSolution *solution = KZSolution::instance();
    if (!node || !solution) {
        qDebug("illegal nodes.");
        return;
    }
    if (findBlock(node))
        return;
    solution->pushCommand(new addBlockCommand(this, node, event->scenePos()));
    event->acceptProposedAction();
    refreshViewSceneRect(m_view);
}

void KZGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    m_currentItem = nullptr;
    m_moved = false;
    m_menuPending = event->button() == Qt::RightButton || event->button() == Qt::XButton1;
    if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::XButton1)))
        return;
    m_pressPos = event->scenePos();
    schematicClearSelection(this);
    QGraphicsItem *item = itemAt(m_pressPos);
    if (!item) {
        emit onNodeChanged(nullptr, 4);
        m_lastAnnounced = nullptr;
        return;
    }
    if (item->type() == QNEBlock::Type) {
        m_currentItem = item;
        item->setSelected(true);
        m_startPos = item->pos();
        // From the press to the block's position (its outline's corner, not the pen-widened
        // bounding rectangle, so that a drag moves the block by exactly the mouse's way).
        m_dragOffset = item->pos() - m_pressPos;
        if (item != m_lastAnnounced) {
            emit onNodeChanged(static_cast<QNEBlock *>(item)->node(), 4);
            m_lastAnnounced = item;
        }
    } else if (item->type() == QNEConnection::Type) {
        m_currentItem = item;
        item->setSelected(true);
        item->update();
        if (item != m_lastAnnounced) {
            emit onNodeChanged(static_cast<QNEConnection *>(item)->connectionNode(), 4);
            m_lastAnnounced = item;
        }
    }
}

void KZGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_currentItem || m_currentItem->type() != QNEBlock::Type || !(event->buttons() & Qt::LeftButton))
        return;
    if (int((event->scenePos() - m_pressPos).manhattanLength()) < QApplication::startDragDistance())
        return;
    m_currentItem->setPos(event->scenePos() + m_dragOffset);
    m_moved = true;
}

void KZGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_menuPending && m_currentItem && m_currentItem->type() == QNEBlock::Type)
        emit portMenuRequested(static_cast<QNEBlock *>(m_currentItem));
    m_menuPending = false;
    if (m_moved && !(event->buttons() & Qt::LeftButton)) {
        KZSolution *solution = KZSolution::instance();
        if (solution && m_currentItem && m_currentItem->type() == QNEBlock::Type && m_currentItem->pos() != m_startPos) {
            auto *block = static_cast<QNEBlock *>(m_currentItem);
            KZUndoMacro macro(solution, tr("Move Block"));
            solution->pushCommand(new moveBlockNodeCommand(this, block->node(), m_startPos, block->pos()));
        }
        m_moved = false;
    }
}

void KZGraphicsScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *)
{
}

void KZGraphicsScene::drawBackground(QPainter *painter, const QRectF &rect)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::TextAntialiasing, false);
    painter->setPen(QPen(QApplication::palette().color(QPalette::Window), 1));
    const int left = int(rect.left());
    const int right = int(rect.right());
    const int top = int(rect.top());
    const int bottom = int(rect.bottom());
    for (int y = schematicGridStart(rect.top());; y += 64) {
        painter->drawLine(left, y, right, y);
        if (y >= rect.bottom())
            break;
    }
    for (int x = schematicGridStart(rect.left());; x += 64) {
        painter->drawLine(x, top, x, bottom);
        if (x >= rect.right())
            break;
    }
    painter->restore();
}
