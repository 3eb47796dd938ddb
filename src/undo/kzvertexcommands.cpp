/*
 * Changes the vertex records of one mesh by slot index and takes the changes back. The value
 * commands get the old or new value in apply(), the step commands get a direction flag, and adding
 * and deleting write out redo and undo themselves. Slots are looked up again on each run, because
 * a record may have gone or been replaced in between. Two constructors already change the mesh
 * before the first redo: adding appends its vertex, and the edit of all vertices puts stored
 * positions back.
 */
#include "undo/kzvertexcommands.h"

#include "mesh/kzmeshnode.h"

#include <QObject>

// --- moveVertexCommand ------------------------------------------------------------------------

moveVertexCommand::moveVertexCommand(KZMeshNode *mesh, int index, const zvm::Vector3 &oldPosition,
                                     const zvm::Vector3 &newPosition)
    : KZValueCommand(mesh, oldPosition, newPosition)
    , m_index(index)
{
    setText(QObject::tr("Move Vertex"));
}

// Both positions come from the caller, so the vertex may already stand at the new one when the
// command is built; redo then writes the same value again. The mesh is marked even if the slot is
// empty.
void moveVertexCommand::apply(const zvm::Vector3 &position)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    if (KZVertex *vertex = vertexSlot(mesh, m_index))
        vertex->position = position;
    markMoved(mesh, true);
}

// --- moveVertexArrayCommand -------------------------------------------------------------------

moveVertexArrayCommand::moveVertexArrayCommand(KZMeshNode *mesh,
                                               const QVector<KZVertexMoveRecord> &moves)
    : KZMeshStepCommand(mesh)
    , m_moves(moves)
{
    setText(QObject::tr("Move Vertex"));
}

void moveVertexArrayCommand::step(KZMeshNode &mesh, bool forward)
{
    // The list is walked in the same order both ways, so each index should appear once: with
    // records 0 to 1 and 1 to 2 for one vertex, undo would end at 1.
    for (const KZVertexMoveRecord &move : qAsConst(m_moves)) {
        if (KZVertex *vertex = vertexSlot(&mesh, move.index))
            vertex->position = forward ? move.newPosition : move.oldPosition;
    }
    markMoved(&mesh, true);
}

// --- memoryVertexCommand ----------------------------------------------------------------------

memoryVertexCommand::memoryVertexCommand(KZMeshNode *mesh)
    : KZMeshStepCommand(mesh)
{
    setText(QObject::tr("Memory Vertex"));
    m_positions.resize(mesh->vertexCount());
    for (int i = 0; i < m_positions.size(); ++i) {
        // An empty slot keeps its place in the list, so that list index and slot index stay equal.
        if (const KZVertex *vertex = mesh->vertexAt(i))
            m_positions[i] = vertex->position;
    }
}

void memoryVertexCommand::step(KZMeshNode &mesh, bool)
{
    // Never past what was held: the mesh may have gained or lost slots since.
    const int count = qMin(m_positions.size(), mesh.vertexCount());
    // With 10 positions held and 8 slots present, slots 0 to 7 are written; with 12 slots, 10 and
    // 11 keep their positions.
    for (int i = 0; i < count; ++i) {
        if (KZVertex *vertex = mesh.vertexAt(i))
            vertex->position = m_positions.at(i);
    }
}

// --- editAllVertexCommand ---------------------------------------------------------------------

editAllVertexCommand::editAllVertexCommand(KZMeshNode *mesh)
    : KZMeshStepCommand(mesh)
{
    setText(QObject::tr("Edit All Vertex"));
    // Slots without a stored position (stored before they were added) keep a zero offset.
    const int stored = mesh->storedPositionCount();
    m_offsets.resize(mesh->vertexCount());
    for (int i = 0; i < m_offsets.size() && i < stored; ++i) {
        KZVertex *vertex = mesh->vertexAt(i);
        if (!vertex)
            continue;
        // With a stored x of 2 and a current x of 5, the offset is 3 and the vertex goes back to
        // 2; redo then gives 5 and undo 2 again.
        const zvm::Vector3 storedPosition = mesh->storedPosition(i);
        m_offsets[i] = vertex->position - storedPosition;
        vertex->position = storedPosition;
    }
}

void editAllVertexCommand::step(KZMeshNode &mesh, bool forward)
{
    // The offsets are added to wherever the vertices are now, so redo and undo must alternate: a
    // second redo in a row would move them twice.
    const float sign = forward ? 1.0f : -1.0f;
    const int count = qMin(m_offsets.size(), mesh.vertexCount());
    for (int i = 0; i < count; ++i) {
        if (KZVertex *vertex = mesh.vertexAt(i))
            vertex->position += m_offsets.at(i) * sign;
    }
    markMoved(&mesh, false);
}

// --- addVertexCommand -------------------------------------------------------------------------

addVertexCommand::addVertexCommand(KZMeshNode *mesh, const zvm::Vector3 &position)
    : KZMeshCommand(mesh)
{
    setText(QObject::tr("Add Vertex"));
    // Appending here makes index() valid before the first redo. The copy is taken from the
    // appended record, so a refilled slot gets the same fields.
    m_index = mesh->appendVertex(position);
    m_copy = *mesh->vertexAt(m_index);
}

void addVertexCommand::redo()
{
    // Counted before any early return, so that redo and undo stay balanced even when the mesh is
    // gone.
    countRedo();
    KZMeshNode *mesh = this->mesh();
    if (!mesh || m_index >= mesh->vertexCount())
        return;
    // On the first redo the slot still holds the appended record and only the mark is set; after
    // an undo it is empty and gets a new record.
    if (!mesh->vertexAt(m_index))
        mesh->setVertexAt(m_index, mesh->newVertexRecord(m_copy));
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void addVertexCommand::undo()
{
    countUndo();
    KZMeshNode *mesh = this->mesh();
    if (!mesh || m_index >= mesh->vertexCount())
        return;
    mesh->freeVertexSlot(m_index);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- deleteVertexCommand ----------------------------------------------------------------------

deleteVertexCommand::deleteVertexCommand(KZMeshNode *mesh, int index)
    : KZMeshCommand(mesh)
    , m_index(index)
{
    setText(QObject::tr("Delete Vertex"));
    // Copied now because redo frees the record. For an empty slot the flag stops undo from filling
    // it with a blank vertex.
    if (const KZVertex *vertex = vertexSlot(mesh, index))
        m_copy = *vertex;
    else
        m_empty = true;
}

void deleteVertexCommand::redo()
{
    countRedo();
    KZMeshNode *mesh = this->mesh();
    if (m_empty || !mesh || m_index >= mesh->vertexCount())
        return;
    mesh->freeVertexSlot(m_index);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void deleteVertexCommand::undo()
{
    countUndo();
    KZMeshNode *mesh = this->mesh();
    if (m_empty || !mesh || m_index >= mesh->vertexCount())
        return;
    if (KZVertex *vertex = mesh->vertexAt(m_index))
        *vertex = m_copy;  // never leak a record that took the slot meanwhile
    else
        mesh->setVertexAt(m_index, mesh->newVertexRecord(m_copy));
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- editVertexTopologyCommand ----------------------------------------------------------------

editVertexTopologyCommand::editVertexTopologyCommand(KZMeshNode *mesh, int index,
                                                     const KZVertex &record)
    : KZValueCommand(mesh, KZVertex(), KZVertex())
    , m_index(index)
{
    setText(QObject::tr("Edit Vertex Topology"));
    // Copied by assign, as apply writes them: every field but the index.
    KZVertex old;
    if (const KZVertex *vertex = vertexSlot(mesh, index))
        old.assign(*vertex);
    setOldValue(old);
    KZVertex written;
    // A record taken from slot 7 can thus be written to slot 3 without bringing its index along.
    written.assign(record);
    setNewValue(written);
}

void editVertexTopologyCommand::apply(const KZVertex &record)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    if (KZVertex *vertex = vertexSlot(mesh, m_index)) {
        vertex->assign(record);
        mesh->setVertexAt(m_index, vertex);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- setVertexWeightCommand -------------------------------------------------------------------

setVertexWeightCommand::setVertexWeightCommand(KZMeshNode *mesh, int index, float oldWeight,
                                               float newWeight)
    : KZValueCommand(mesh, oldWeight, newWeight)
    , m_index(index)
{
    setText(QObject::tr("Set Vertex Weight"));
}

// The old weight is the caller's, not read from the mesh, so undo restores exactly what was passed
// in. Positions and faces are untouched, hence the narrower mark.
void setVertexWeightCommand::apply(const float &weight)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    if (KZVertex *vertex = vertexSlot(mesh, m_index))
        vertex->weight = weight;
    mesh->setDirty(KZMeshNode::DirtyAttributes);
}
