/*
 * Carries out the undoable edits of the node schematic: blocks, ports and connections. Adding and
 * deleting a block go back by loading a byte snapshot of the whole scene, while moves, port
 * switches and connections are small steps on items looked up anew at every run. What the commands
 * keep between runs is therefore a node handle or a list index plus plain values. The snapshot
 * commands record the scene in their constructors, so they must be built before the scene is
 * changed. The free functions at the end let node deletions made elsewhere push the matching block
 * removals to the solution.
 */
#include "undo/kzschematiccommands.h"

#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzcontainernode.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"
#include "scene/kznode.h"
#include "scene/kznoderegistry.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QObject>
#include <QSignalBlocker>

// Runs the scene's own save into memory. The stream keeps the QDataStream defaults, and so does
// the one in restoreSchematicSnapshot; setting a version or a precision on one side alone would
// make load misread the bytes. A null scene gives an empty array.
QByteArray schematicSnapshot(KZGraphicsScene *scene)
{
    QByteArray bytes;
    if (!scene)
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    scene->save(out);
    return bytes;
}

void restoreSchematicSnapshot(KZGraphicsScene *scene, const QByteArray &snapshot)
{
    if (!scene)
        return;
    // QBuffer wants a pointer to a non-const array. The local copy shares its bytes with the
    // snapshot, so this does not duplicate the data.
    QByteArray bytes = snapshot;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    scene->load(in);
}

namespace {

// Resolves the handle first and then asks the scene for the node's block. A dead node and a node
// without a block log the same line; a null scene returns null silently. Callers have to test the
// result.
QNEBlock *schematicCommandBlock(KZGraphicsScene *scene, quint64 node, const char *command)
{
    KZNode *live = KZNodeRegistry::resolve(node);
    QNEBlock *block = scene && live ? scene->findBlock(live) : nullptr;
    if (scene && !block)
        qDebug("%s: the node has no block; nothing is done.", command);
    return block;
}

// The index is a position in the scene's block list, so it names the intended block only while the
// list has the order it had when the command was made. That holds as long as the steps of the
// history run in sequence.
QNEBlock *schematicIndexedBlock(KZGraphicsScene *scene, int index, const char *command)
{
    QNEBlock *block = scene ? scene->block(index) : nullptr;
    if (scene && !block)
        qDebug("%s: the schematic has no block %d; nothing is done.", command, index);
    return block;
}

// Puts the block at the position and makes it current without announcing it.
void schematicMoveBlock(KZGraphicsScene *scene, QNEBlock *block, const QPointF &position)
{
    block->setPos(position);
    // From here to the end of the function the scene emits nothing. schematicShowPort selects
    // without such a blocker, so there the change of the current item is announced.
    const QSignalBlocker blocker(scene);
    scene->selectItem(block);
}

// Makes the block current, shows or hides one of its ports and lays it out again.
void schematicShowPort(KZGraphicsScene *scene, QNEBlock *block, int index, bool shown)
{
    // The block becomes current even when the index finds no port; only the visibility and the
    // layout depend on the port.
    scene->selectItem(block);
    if (QNEPort *port = block->port(index)) {
        port->setVisible(shown);
        // Has to follow setVisible, so that the layout is made with the port's new state.
        block->updateLayout();
    }
}

} // namespace

// --- Add Block -------------------------------------------------------------------------------------

addBlockCommand::addBlockCommand(KZGraphicsScene *scene, KZNode *node, const QPointF &position)
    : m_scene(scene)
    , m_node(KZNodeRegistry::handleOf(node))
    , m_position(position)
    , m_before(schematicSnapshot(scene))
{
    setText(QObject::tr("Add Block"));
}

addBlockCommand::~addBlockCommand() = default;

// Builds a new block on every run, because undo replaces the scene's contents and leaves no item
// to put back. The name port is created first, then all inputs, then all outputs: value ports A
// and B give name, in A, in B, out A, out B. Port and connection commands address ports by index,
// so this order must not change between runs.
void addBlockCommand::redo()
{
    // Counted before the early return, so a run that finds no scene or node still counts; the
    // other commands here do the same.
    countRedo();
    KZNode *node = KZNodeRegistry::resolve(m_node);
    if (!m_scene || !node)
        return;
    auto *block = new QNEBlock;
    block->setNode(node);
    m_scene->addBlock(block);
    block->setPos(m_position);
    auto *container = qobject_cast<KZContainerNode *>(node);
    // A node that is not a KZContainerNode gets an empty name and, with the empty list below, no
    // value ports.
    block->createPort(container ? container->name() : QString(), false, QNEPort::NamePort, node);
    const QList<KZNodePort> ports = container ? container->nodePorts() : QList<KZNodePort>();
    for (int side = 0; side < 2; ++side) {
        for (const KZNodePort &entry : ports) {
            QNEPort *port = block->createPort(entry.name, side == 1, 0, entry.node);
            port->setVisible(false);
        }
    }
    block->updateLayout();
    m_scene->selectItem(block);
}

void addBlockCommand::undo()
{
    countUndo();
    if (!m_scene)
        return;
    // No item is current; the snapshot brings back every block's own selection. The document's
    // current node stays: only its block goes.
    m_scene->setCurrentNode(nullptr);
    // The new block disappears because the loaded state was recorded before it existed; nothing
    // has to search for it.
    restoreSchematicSnapshot(m_scene, m_before);
}

// --- Delete Block ----------------------------------------------------------------------------------

deleteBlockCommand::deleteBlockCommand(KZGraphicsScene *scene, QNEBlock *block)
    : m_scene(scene)
    , m_block(block)
    , m_node(block ? KZNodeRegistry::handleOf(block->node()) : 0)
    , m_before(schematicSnapshot(scene))
{
    // The node is taken from the block because redo matches by node: deleting one block of a node
    // removes its other blocks too. The raw pointer serves when no node can be resolved.
    setText(QObject::tr("Delete Block"));
    setTargetNode(block ? block->node() : nullptr);
}

deleteBlockCommand::deleteBlockCommand(KZGraphicsScene *scene, KZNode *node)
    : m_scene(scene)
    , m_node(KZNodeRegistry::handleOf(node))
    , m_before(schematicSnapshot(scene))
{
    setText(QObject::tr("Delete Block"));
    setTargetNode(node);
}

deleteBlockCommand::~deleteBlockCommand() = default;

// The first run removes the blocks and records the result; later runs load that record. A block
// without a node could not be found a second time, as undo brings it back as a new item.
void deleteBlockCommand::redo()
{
    countRedo();
    if (!m_scene)
        return;
    if (m_afterTaken) {
        restoreSchematicSnapshot(m_scene, m_after);
        m_scene->selectItem(nullptr);
        return;
    }
    KZNode *node = KZNodeRegistry::resolve(m_node);
    if (node) {
        // The loop walks its own copy of the list, so removeBlock can change the scene's list
        // meanwhile.
        const QList<QNEBlock *> blocks = m_scene->blocks();
        for (QNEBlock *block : blocks)
            if (block->node() == node)
                m_scene->removeBlock(block);
    } else if (m_block && m_scene->blocks().contains(m_block)) {
        // The contains test compares addresses without following m_block, so a block that left the
        // scene since construction is not touched.
        m_scene->removeBlock(m_block);
    }
    m_block = nullptr;
    // Recorded before the selection is cleared, so the reload path above has to clear it as well.
    m_after = schematicSnapshot(m_scene);
    m_afterTaken = true;
    m_scene->selectItem(nullptr);
}

void deleteBlockCommand::undo()
{
    countUndo();
    if (!m_scene)
        return;
    restoreSchematicSnapshot(m_scene, m_before);
    // Looked up after the load, since the earlier items are gone by then. If the node has several
    // blocks, the one findBlock returns becomes current.
    m_scene->selectItem(m_scene->findBlock(KZNodeRegistry::resolve(m_node)));
}

// --- Move Block ------------------------------------------------------------------------------------

moveBlockNodeCommand::moveBlockNodeCommand(KZGraphicsScene *scene, KZNode *node, const QPointF &oldPos,
                                           const QPointF &newPos)
    : m_scene(scene)
    , m_node(KZNodeRegistry::handleOf(node))
    , m_old(oldPos)
    , m_new(newPos)
{
    // Both positions come from the caller; the block's present position is not read, so it may
    // already have been dragged when the command is made.
    setText(QObject::tr("Move Block"));
    setTargetNode(node);
}

moveBlockNodeCommand::~moveBlockNodeCommand() = default;

void moveBlockNodeCommand::apply(const QPointF &position)
{
    if (QNEBlock *block = schematicCommandBlock(m_scene, m_node, "Move Block"))
        schematicMoveBlock(m_scene, block, position);
}

void moveBlockNodeCommand::redo()
{
    countRedo();
    apply(m_new);
}

void moveBlockNodeCommand::undo()
{
    countUndo();
    apply(m_old);
}

// --- Add Port / Delete Port ------------------------------------------------------------------------

addPortNodeCommand::addPortNodeCommand(KZGraphicsScene *scene, KZNode *node, int port)
    : addPortNodeCommand(scene, node, port, QObject::tr("Add Port"), true)
{
}

// m_shows is the state redo sets. Add Port passes true, so redo shows and undo hides; Delete Port
// passes false and gets the reverse. The port itself stays in the block either way.
addPortNodeCommand::addPortNodeCommand(KZGraphicsScene *scene, KZNode *node, int port, const QString &text,
                                       bool shows)
    : m_scene(scene)
    , m_node(KZNodeRegistry::handleOf(node))
    , m_port(port)
    , m_shows(shows)
{
    setText(text);
    setTargetNode(node);
}

addPortNodeCommand::~addPortNodeCommand() = default;

void addPortNodeCommand::apply(bool shown)
{
    if (QNEBlock *block = schematicCommandBlock(m_scene, m_node, m_shows ? "Add Port" : "Delete Port"))
        schematicShowPort(m_scene, block, m_port, shown);
}

void addPortNodeCommand::redo()
{
    countRedo();
    apply(m_shows);
}

void addPortNodeCommand::undo()
{
    countUndo();
    // Sets the opposite of redo's state rather than a recorded one, so the command expects a port
    // that was in that opposite state when it was pushed.
    apply(!m_shows);
}

deletePortNodeCommand::deletePortNodeCommand(KZGraphicsScene *scene, KZNode *node, int port)
    : addPortNodeCommand(scene, node, port, QObject::tr("Delete Port"), false)
{
}

deletePortNodeCommand::~deletePortNodeCommand() = default;

// --- The same steps by block index -----------------------------------------------------------------

moveBlockCommand::moveBlockCommand(KZGraphicsScene *scene, int block, const QPointF &oldPos, const QPointF &newPos)
    : m_scene(scene)
    , m_block(block)
    , m_old(oldPos)
    , m_new(newPos)
{
    // No node is known here, only an index, so no target node is set.
    setText(QObject::tr("Move Block"));
}

moveBlockCommand::~moveBlockCommand() = default;

void moveBlockCommand::apply(const QPointF &position)
{
    if (QNEBlock *block = schematicIndexedBlock(m_scene, m_block, "Move Block"))
        schematicMoveBlock(m_scene, block, position);
}

void moveBlockCommand::redo()
{
    countRedo();
    apply(m_new);
}

void moveBlockCommand::undo()
{
    countUndo();
    apply(m_old);
}

addPortCommand::addPortCommand(KZGraphicsScene *scene, int block, int port)
    : addPortCommand(scene, block, port, QObject::tr("Add Port"), true)
{
}

// Same scheme as addPortNodeCommand, with the block found by index.
addPortCommand::addPortCommand(KZGraphicsScene *scene, int block, int port, const QString &text, bool shows)
    : m_scene(scene)
    , m_block(block)
    , m_port(port)
    , m_shows(shows)
{
    setText(text);
}

addPortCommand::~addPortCommand() = default;

void addPortCommand::apply(bool shown)
{
    if (QNEBlock *block = schematicIndexedBlock(m_scene, m_block, m_shows ? "Add Port" : "Delete Port"))
        schematicShowPort(m_scene, block, m_port, shown);
}

void addPortCommand::redo()
{
    countRedo();
    apply(m_shows);
}

void addPortCommand::undo()
{
    countUndo();
    apply(!m_shows);
}

deletePortCommand::deletePortCommand(KZGraphicsScene *scene, int block, int port)
    : addPortCommand(scene, block, port, QObject::tr("Delete Port"), false)
{
}

deletePortCommand::~deletePortCommand() = default;

// --- Connections -----------------------------------------------------------------------------------

KZSchematicConnectionStep::KZSchematicConnectionStep(KZGraphicsScene *scene, QNEConnection *connection)
    : m_scene(scene)
{
    // The connection must still have both ports on blocks here. Otherwise the handles stay 0, the
    // indices stay -1 and no target node is set.
    QNEPort *p1 = connection ? connection->port1() : nullptr;
    QNEPort *p2 = connection ? connection->port2() : nullptr;
    if (p1 && p2 && p1->block() && p2->block()) {
        m_startNode = KZNodeRegistry::handleOf(p1->block()->node());
        m_endNode = KZNodeRegistry::handleOf(p2->block()->node());
        m_startIndex = p1->index();
        m_endIndex = p2->index();
        m_startPos = p1->scenePos();
        m_endPos = p2->scenePos();
        setTargetNode(p1->block()->node());
    }
}

KZSchematicConnectionStep::~KZSchematicConnectionStep() = default;

// Both blocks are looked up before the test, so each missing end logs its own line. The label is
// fixed: undoing a deletion also logs "Add Connection".
void KZSchematicConnectionStep::make()
{
    QNEBlock *start = schematicCommandBlock(m_scene, m_startNode, "Add Connection");
    QNEBlock *end = schematicCommandBlock(m_scene, m_endNode, "Add Connection");
    QNEPort *p1 = start ? start->port(m_startIndex) : nullptr;
    QNEPort *p2 = end ? end->port(m_endIndex) : nullptr;
    if (!p1 || !p2)
        return;
    // Created only once both ports are known, so an early return leaves no connection without an
    // owner.
    auto *connection = new QNEConnection;
    connection->setPort1(p1);
    connection->setPort2(p2);
    connection->setStartPoint(m_startPos);
    connection->setEndPoint(m_endPos);
    connection->rebuildPath();
    m_scene->addConnection(connection);
    m_scene->selectItem(connection);
}

// Searches by the two nodes and port indices, because the connection made by make or by a snapshot
// load is another object than the one given to the constructor.
void KZSchematicConnectionStep::breakLink()
{
    if (!m_scene)
        return;
    KZNode *start = KZNodeRegistry::resolve(m_startNode);
    KZNode *end = KZNodeRegistry::resolve(m_endNode);
    QNEConnection *connection =
        start && end ? m_scene->findConnection(start, m_startIndex, end, m_endIndex) : nullptr;
    if (!connection) {
        qDebug("Delete Connection: the connection is not in the schematic; nothing is done.");
        return;
    }
    m_scene->removeConnection(connection);
    m_scene->selectItem(nullptr);
}

addConnectionCommand::addConnectionCommand(KZGraphicsScene *scene, QNEConnection *connection)
    : KZSchematicConnectionStep(scene, connection)
{
    setText(QObject::tr("Add Connection"));
}

addConnectionCommand::~addConnectionCommand() = default;

void addConnectionCommand::redo()
{
    countRedo();
    make();
}

void addConnectionCommand::undo()
{
    countUndo();
    breakLink();
}

// Mirror of addConnectionCommand: redo breaks the link and undo makes it.
deleteConnectionCommand::deleteConnectionCommand(KZGraphicsScene *scene, QNEConnection *connection)
    : KZSchematicConnectionStep(scene, connection)
{
    setText(QObject::tr("Delete Connection"));
}

deleteConnectionCommand::~deleteConnectionCommand() = default;

void deleteConnectionCommand::redo()
{
    countRedo();
    breakLink();
}

void deleteConnectionCommand::undo()
{
    countUndo();
    make();
}

// --- Block steps of deletions ----------------------------------------------------------------------

void pushSchematicBlockRemoval(KZNode *node)
{
    KZGraphicsScene *scene = projectSchematicScene();
    KZSolution *solution = KZSolution::instance();
    // Decided at push time, so it must run while the node is alive and its block is still in the
    // schematic.
    if (scene && solution && node && scene->findBlock(node))
        solution->pushCommand(new deleteBlockCommand(scene, node));
}

void pushSchematicBlockStep(KZNode *node)
{
    // Pushes even without a scene or a block; the command then changes nothing but still takes its
    // place in the history.
    if (KZSolution *solution = KZSolution::instance(); solution && node)
        solution->pushCommand(new deleteBlockCommand(projectSchematicScene(), node));
}

void pushSchematicMorphRemoval(KZTagBase *tag)
{
    // A null tag or one of another type fails the cast. Each morph with a block gets its own
    // command, with its own snapshots.
    if (auto *morphTag = qobject_cast<KZTagMorph *>(tag))
        for (KZMorph *morph : morphTag->morphs())
            pushSchematicBlockRemoval(morph);
}

void pushSchematicNodeMorphRemoval(KZNode *node)
{
    if (auto *container = qobject_cast<KZContainerNode *>(node))
        for (KZTagBase *tag : container->tags())
            pushSchematicMorphRemoval(tag);
}
