/*
 * Adds, deletes and edits mesh faces by index, each change with its way back. Adding and deleting
 * keep a copy of the face and treat its slot as a fixed place that is emptied and refilled, while
 * takeOut and putBack update the face lists of the corner vertices to match. The edit commands
 * hold old and new values, or a change that can be reversed, and look the face up again at each
 * step. A slot without a face is skipped by the edits.
 */
#include "undo/kzfacecommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshslots.h"

#include <QObject>

#include <algorithm>
#include <utility>

namespace {

// Takes the face out of the face list of each corner's vertex (one occurrence per corner) and
// notes where each one stood, so that putBack restores the lists exactly.
QVector<qint32> takeOut(KZMeshNode *mesh, const KZFace &face, int index)
{
    // A place of -1 stands for a corner whose vertex is missing or did not list the face.
    QVector<qint32> places(kzmeshslots::cornersOf(face), -1);
    for (int c = 0; c < kzmeshslots::cornersOf(face); ++c) {
        const qint32 v = face.vertexIndices[c];
        if (v < 0 || v >= mesh->vertexCount() || !mesh->vertexAt(v))
            continue;
        auto &faces = mesh->vertexAt(v)->faces;
        places[c] = faces.indexOf(index);
        if (places[c] >= 0)
            faces.remove(places[c]);
    }
    return places;
}

// Lists the face with each corner's vertex again (once each): where takeOut found it, or at the end
// for a corner without a noted place.
void putBack(KZMeshNode *mesh, const KZFace &face, int index, const QVector<qint32> &places)
{
    // Corners are visited in the reverse of takeOut's order, so the last removal is undone first.
    for (int c = kzmeshslots::cornersOf(face) - 1; c >= 0; --c) {
        const qint32 v = face.vertexIndices[c];
        if (v < 0 || v >= mesh->vertexCount() || !mesh->vertexAt(v))
            continue;
        auto &faces = mesh->vertexAt(v)->faces;
        if (faces.contains(index))
            continue;
        const qint32 place = c < places.size() ? places.at(c) : -1;
        // If face 7 stood at place 1 in 4, 7, 9, takeOut left 4, 9 and inserting at 1 restores the
        // list. The minimum covers a list that has become shorter since: place 3 in a list of two
        // appends at 2.
        if (place >= 0)
            faces.insert(qMin(place, faces.size()), index);
        else
            faces.append(index);
    }
}

// Fills an empty face slot from a copy; an occupied slot takes the copy in place (never leaked).
void restoreFace(KZMeshNode *mesh, const KZFace &copy, int index)
{
    // Assigning through the existing record keeps its address, so no second record is made for the
    // slot.
    if (KZFace *face = mesh->faceAt(index))
        *face = copy;
    else
        mesh->setFaceAt(index, mesh->newFaceRecord(copy));
}

void emptyFaceSlot(KZMeshNode *mesh, int index)
{
    mesh->freeFaceSlot(index);
}

} // namespace

// --- addFaceCommand ---------------------------------------------------------------------------

addFaceCommand::addFaceCommand(KZMeshNode *mesh, int count, const qint32 *indices)
    : KZMeshCommand(mesh)
{
    setText(QObject::tr("Add Face"));
    // The face is appended at construction, because its index and the finished record are needed
    // for the copy. The first redo therefore usually finds the slot filled and has little left to
    // do.
    m_index = mesh->appendFace(count, indices);
    m_copy = *mesh->faceAt(m_index);
}

addFaceCommand::addFaceCommand(KZMeshNode *mesh, int count, const qint32 *indices, const zvm::Vector2 *uvs,
                               int shader)
    : KZMeshCommand(mesh)
{
    setText(QObject::tr("Add Face"));
    m_index = mesh->appendFace(count, indices);
    KZFace *face = mesh->faceAt(m_index);
    face->shaderIndex = shader;
    // The array must hold one entry for each corner of the new face; null leaves the coordinates
    // that appendFace gave it.
    if (uvs)
        std::copy(uvs, uvs + kzmeshslots::cornersOf(*face), face->uvs);
    // Copied after the shader and the coordinates are set, since a redo after an undo rebuilds the
    // face from this copy alone.
    m_copy = *face;
}

void addFaceCommand::redo()
{
    countRedo();
    KZMeshNode *mesh = this->mesh();
    if (!mesh || m_index >= mesh->faceCount())
        return;
    if (!mesh->faceAt(m_index))
        mesh->setFaceAt(m_index, mesh->newFaceRecord(m_copy));
    // Before the first undo no places are noted, so a corner vertex that does not list the face
    // yet gets it at the end of its list.
    putBack(mesh, m_copy, m_index, m_places);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void addFaceCommand::undo()
{
    countUndo();
    KZMeshNode *mesh = this->mesh();
    if (!mesh || m_index >= mesh->faceCount())
        return;
    // The places are noted anew on each undo, as the vertex lists may have changed since the last
    // one.
    m_places = takeOut(mesh, m_copy, m_index);
    emptyFaceSlot(mesh, m_index);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- deleteFaceCommand ------------------------------------------------------------------------

deleteFaceCommand::deleteFaceCommand(KZMeshNode *mesh, int index)
    : KZMeshCommand(mesh)
    , m_index(index)
{
    setText(QObject::tr("Delete Face"));
    if (const KZFace *face = faceSlot(mesh, index))
        m_copy = *face;
}

void deleteFaceCommand::redo()
{
    countRedo();
    KZMeshNode *mesh = this->mesh();
    // Stops when the slot is already empty, so the noted places of an earlier run are not
    // overwritten.
    if (!mesh || !faceSlot(mesh, m_index))
        return;
    m_places = takeOut(mesh, m_copy, m_index);
    emptyFaceSlot(mesh, m_index);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void deleteFaceCommand::undo()
{
    countUndo();
    KZMeshNode *mesh = this->mesh();
    if (!mesh || m_index < 0 || m_index >= mesh->faceCount())
        return;
    putBack(mesh, m_copy, m_index, m_places);
    // The slot takes the copy made at construction, so the face returns with its shader,
    // coordinates and other fields and not just its vertices.
    restoreFace(mesh, m_copy, m_index);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- editFaceTopologyCommand ------------------------------------------------------------------

namespace {

// The weight of each side pair of the face (corner i to corner i + 1) as the mesh has it now.
QVector<QPair<quint64, float>> sideWeights(const KZMeshNode *mesh, const KZFace &face)
{
    QVector<QPair<quint64, float>> weights;
    const int count = kzmeshslots::cornersOf(face);
    for (int c = 0; c < count; ++c) {
        // The modulo closes the loop: corners 5, 8, 9, 6 give the pairs 5-8, 8-9, 9-6 and 6-5.
        const quint64 key =
            KZEdge::makeKey(face.vertexIndices[c], face.vertexIndices[(c + 1) % count]);
        const KZEdge *edge = mesh->findEdgeByKey(key);
        // A side without an edge is recorded with weight zero; apply relies on this to avoid
        // creating an edge for it.
        weights.append({key, edge ? mesh->edgeWeight(edge) : 0.0f});
    }
    return weights;
}

bool hasKey(const QVector<QPair<quint64, float>> &weights, quint64 key)
{
    for (const auto &entry : weights) {
        if (entry.first == key)
            return true;
    }
    return false;
}

} // namespace

editFaceTopologyCommand::editFaceTopologyCommand(KZMeshNode *mesh, int index,
                                                 const KZFace &record)
    : KZValueCommand(mesh, {}, {})
    , m_index(index)
{
    setText(QObject::tr("Edit Face Topology"));
    kzfacecommands::Topology old;
    if (const KZFace *face = faceSlot(mesh, index))
        old.face.assign(*face);
    old.sides = sideWeights(mesh, old.face);
    setOldValue(old);
    kzfacecommands::Topology written;
    written.face.assign(record);
    // Read before the edit is applied, so these are the weights the new sides' vertex pairs
    // already have in the mesh, or zero where there is no edge.
    written.sides = sideWeights(mesh, written.face);
    setNewValue(written);
}

void editFaceTopologyCommand::apply(const kzfacecommands::Topology &topology)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    if (KZFace *face = faceSlot(mesh, m_index)) {
        face->assign(topology.face);
        mesh->setFaceAt(m_index, face);
    }
    const auto &weights = topology.sides;
    // Undo gives the new face's sides their former weights back too: redo wrote them.
    if (isUndoing()) {
        // Sides shared with the old face are left to the loop below. If the face goes back from 5,
        // 8, 6 to 5, 8, 9, the pairs 8-6 and 6-5 are written here and 5-8 there. Edges that no
        // longer exist are not created.
        for (const auto &entry : newValue().sides) {
            if (hasKey(weights, entry.first))
                continue;
            if (KZEdge *edge = mesh->findEdgeByKey(entry.first))
                mesh->storeEdgeWeight(edge, entry.second);
        }
    }
    for (const auto &entry : weights) {
        KZEdge *edge = mesh->findEdgeByKey(entry.first);
        // An edge is created just to carry a weight other than zero; for weight zero, a missing
        // edge already says the same.
        if (!edge && entry.second != 0.0f) {
            edge = mesh->addFaceToEdge(m_index, KZEdge::lowerOfKey(entry.first),
                                       KZEdge::higherOfKey(entry.first));
        }
        if (edge)
            mesh->storeEdgeWeight(edge, entry.second);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- permuteFaceCornersCommand ---------------------------------------------------------------

quint8 permuteFaceCornersCommand::packOrder(const int from[4])
{
    // Two bits per corner, with corner 0 lowest: {1, 2, 3, 0} packs to 1 + 8 + 48 + 0 = 57, and
    // the unchanged order {0, 1, 2, 3} to 228. The mask keeps each source corner within 0 to 3.
    quint8 order = 0;
    for (int c = 0; c < 4; ++c)
        order |= quint8((from[c] & 3) << (2 * c));
    return order;
}

permuteFaceCornersCommand::permuteFaceCornersCommand(KZMeshNode *mesh, QVector<qint32> faces,
                                                     QVector<quint8> orders, quint8 fields)
    : KZMeshStepCommand(mesh)
    , m_faces(std::move(faces))
    , m_orders(std::move(orders))
    , m_fields(fields)
{
    setText(QObject::tr("Permute Face Corners"));
    // Each face needs its own order. Lists of different lengths leave the command without faces,
    // so step never reads past the end of the orders.
    if (m_orders.size() != m_faces.size())
        m_faces.clear();
    // Neither list grows after this, so spare capacity is given back for as long as the command is
    // kept.
    m_faces.squeeze();
    m_orders.squeeze();
}

void permuteFaceCornersCommand::step(KZMeshNode &mesh, bool forward)
{
    const bool inverse = !forward;
    for (int i = 0; i < m_faces.size(); ++i) {
        const qint32 f = m_faces.at(i);
        KZFace *face = faceSlot(&mesh, f);
        if (!face)
            continue;
        int from[4];
        for (int c = 0; c < 4; ++c)
            from[c] = (m_orders.at(i) >> (2 * c)) & 3;
        if (inverse) {
            // Turns "corner c takes from[c]" around: {1, 2, 3, 0} becomes {3, 0, 1, 2}. An order
            // must name each corner once, since a corner that was overwritten without being copied
            // elsewhere cannot be brought back.
            int back[4] = {0, 1, 2, 3};
            for (int c = 0; c < 4; ++c)
                back[from[c]] = c;
            std::copy(back, back + 4, from);
        }
        // All values are copied out before any is written. With {1, 2, 3, 0}, corner 3 takes the
        // old corner 0, which has been overwritten by then.
        qint32 vertices[4];
        zvm::Vector2 uvs[4];
        zvm::Vector4 colors[4];
        quint8 flags[4];
        std::copy(face->vertexIndices, face->vertexIndices + 4, vertices);
        std::copy(face->uvs, face->uvs + 4, uvs);
        for (int c = 0; c < 4; ++c)
            colors[c] = face->color(c);
        std::copy(face->cornerFlags, face->cornerFlags + 4, flags);
        // All four corner slots are permuted, whatever number of corners the face uses. Fields
        // whose bit is not set in m_fields stay where they are.
        for (int c = 0; c < 4; ++c) {
            if (m_fields & CornerVertices)
                face->vertexIndices[c] = vertices[from[c]];
            if (m_fields & CornerUVs)
                face->uvs[c] = uvs[from[c]];
            if (m_fields & CornerColors)
                face->setColor(c, colors[from[c]]);
            if (m_fields & CornerFlags)
                face->cornerFlags[c] = flags[from[c]];
        }
        mesh.setFaceAt(f, face);
    }
    mesh.setDirty(KZMeshNode::DirtyAll);
}

// --- editFaceShaderCommand --------------------------------------------------------------------

editFaceShaderCommand::editFaceShaderCommand(KZMeshNode *mesh, int index, int shader)
    : KZValueCommand(mesh, -1, shader)
    , m_index(index)
{
    setText(QObject::tr("Edit Face Shader"));
    // Without a face the old value stays at -1, the placeholder passed to the base class.
    if (const KZFace *face = faceSlot(mesh, index))
        setOldValue(face->shaderIndex);
}

void editFaceShaderCommand::apply(const qint32 &shader)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    if (KZFace *face = faceSlot(mesh, m_index))
        face->shaderIndex = shader;
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- editFaceUVCommand ------------------------------------------------------------------------

editFaceUVCommand::editFaceUVCommand(KZMeshNode *mesh, int index, int corner,
                                     const zvm::Vector2 &uv)
    : KZValueCommand(mesh, zvm::Vector2(), uv)
    , m_index(index)
    , m_corner(qBound(0, corner, 3))
{
    setText(QObject::tr("Edit Face UV"));
    // The corner was clamped before this read, so a request for corner 5 reads and later writes
    // corner 3, within the array.
    if (const KZFace *face = faceSlot(mesh, index))
        setOldValue(face->uvs[m_corner]);
}

void editFaceUVCommand::apply(const zvm::Vector2 &uv)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    if (KZFace *face = faceSlot(mesh, m_index))
        face->uvs[m_corner] = uv;
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- setFaceShaderListCommand -----------------------------------------------------------------

setFaceShaderListCommand::setFaceShaderListCommand(KZMeshNode *mesh, QList<int> shaders)
    : KZValueCommand(mesh, QList<int>(), std::move(shaders))
{
    setText(QObject::tr("SetShaderIndexList"));
    QList<int> old;
    old.reserve(mesh->faceCount());
    // Empty slots get a placeholder of -1 so that positions in the list stay equal to face
    // indices.
    for (const KZFace *face : mesh->faces())
        old.append(face ? face->shaderIndex : -1);
    setOldValue(std::move(old));
}

void setFaceShaderListCommand::apply(const QList<int> &shaders)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh)
        return;
    // The shorter of the two decides: 5 shaders on 8 faces change faces 0 to 4 and leave the rest,
    // and surplus shaders are ignored.
    const int count = qMin(shaders.size(), mesh->faceCount());
    for (int f = 0; f < count; ++f) {
        if (KZFace *face = mesh->faceAt(f))
            face->shaderIndex = shaders.at(f);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- decrementShaderIndexCommand --------------------------------------------------------------

decrementShaderIndexCommand::decrementShaderIndexCommand(KZMeshNode *mesh)
    : KZMeshStepCommand(mesh)
{
    setText(QObject::tr("Decrement ShaderIndex"));
}

void decrementShaderIndexCommand::step(KZMeshNode &mesh, bool forward)
{
    // The change is relative and no old values are stored, so it is not clamped either: an index
    // of 0 becomes -1 on redo and returns to 0 on undo, which a lower limit would prevent.
    const int change = forward ? -1 : 1;
    for (KZFace *face : mesh.faces()) {
        if (face)
            face->shaderIndex += change;
    }
    mesh.setDirty(KZMeshNode::DirtyAll);
}
