/*
 * Copies the selection flags of the owner mesh into lists of slot indices and packed keys, and
 * later turns those lists back into selection through the mesh's own select calls. Storing and
 * renumbering write only the lists, while loading and restoring change the mesh inside an undo
 * macro. Entries are looked up again when they are used, so one whose element is gone is passed
 * over. After the mesh renumbers its slots, remapIndices has to run while the mesh can still
 * translate old indices to new ones; otherwise the entries would point at other elements.
 */
#include "rig/kztagselection.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"

namespace {

// The upper half of a UV corner key. Face 7, corner 2 is packed as 0x0000000200000007, from which
// this returns 2 and faceOfKey returns 7.
qint32 cornerOfKey(quint64 key)
{
    return qint32(quint32(key >> 32));
}

qint32 faceOfKey(quint64 key)
{
    return qint32(quint32(key & 0xffffffffu));
}

// The mesh's edge of a stored key, when both of its vertices still exist.
KZEdge *edgeOf(const KZMeshNode *mesh, quint64 key)
{
    // An entry in the edge table does not count by itself: if either end no longer resolves to a
    // vertex, the result is null even when the table still holds the edge.
    if (!kzmeshslots::vertexOf(mesh, KZEdge::lowerOfKey(key)) || !kzmeshslots::vertexOf(mesh, KZEdge::higherOfKey(key)))
        return nullptr;
    return mesh->findEdgeByKey(key);
}

} // namespace

KZTagSelection::KZTagSelection()
{
    setNodeType(N_TAGSEL);
    setName(tr("Selection"));
}

bool KZTagSelection::isEmpty() const
{
    return m_vertices.isEmpty() && m_faces.isEmpty() && m_edges.isEmpty() && m_uvCorners.isEmpty();
}

KZMeshNode *KZTagSelection::ownerMesh() const
{
    // Null both without an owner and when the owner is not a mesh, so callers test the result.
    return qobject_cast<KZMeshNode *>(owner());
}

void KZTagSelection::storeSelection()
{
    // Cleared before the owner is checked: a tag without a mesh ends up with an empty snapshot,
    // not with its previous one.
    m_vertices.clear();
    m_faces.clear();
    m_edges.clear();
    m_uvCorners.clear();
    const KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        // The slot number is stored, not a running count: with slots 0 and 2 selected and slot 1
        // empty, the list is {0, 2}.
        if (vertex && (vertex->flags & KZVertex::Selected))
            m_vertices.append(v);
    }
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (face && (face->flags & KZFace::Selected))
            m_faces.append(f);
    }
    for (const KZEdge *edge : mesh->edges()) {
        if ((edge->flags & KZEdge::Selected) && edgeOf(mesh, edge->key()))
            m_edges.append(edge->key());
    }
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face || face->cornerCount <= 2)
            continue;
        // Corner flags are read for at most four corners, whatever cornerCount says.
        for (int c = 0; c < qMin(face->cornerCount, 4); ++c) {
            if (face->cornerFlags[c] & KZFace::CornerSelected)
                m_uvCorners.append(uvCornerKey(f, c));
        }
    }
}

void KZTagSelection::selectStored(KZMeshNode *mesh) const
{
    for (qint32 v : m_vertices) {
        const KZVertex *vertex = kzmeshslots::vertexOf(mesh, v);
        if (vertex && !(vertex->flags & KZVertex::Selected))
            mesh->selectVertex(v, true);
    }
    for (qint32 f : m_faces) {
        const KZFace *face = kzmeshslots::faceOf(mesh, f);
        if (face && !(face->flags & KZFace::Selected))
            mesh->selectFace(f, true);
    }
    for (quint64 key : m_edges) {
        const KZEdge *edge = edgeOf(mesh, key);
        if (edge && !(edge->flags & KZEdge::Selected))
            mesh->selectEdge(edge, true);
    }
    for (quint64 key : m_uvCorners) {
        const qint32 f = faceOfKey(key);
        const qint32 c = cornerOfKey(key);
        const KZFace *face = kzmeshslots::faceOf(mesh, f);
        // The face may have changed since the snapshot: a key for corner 3 is skipped once the
        // face is a triangle. A key from setStored can also have an upper half that turns negative
        // here, such as 0xffffffff giving -1.
        if (!face || c < 0 || c >= qMin(face->cornerCount, 4))
            continue;
        if (!(face->cornerFlags[c] & KZFace::CornerSelected))
            mesh->selectUV(f, c, true);
    }
}

void KZTagSelection::loadSelection()
{
    KZMeshNode *mesh = ownerMesh();
    KZSolution *solution = KZSolution::instance();
    // Tested before the macro opens, so a refused load leaves no entry in the undo history.
    if (!mesh || !solution || isEmpty() || mesh->isLocked())
        return;
    KZUndoMacro macro(solution, tr("Load Selection"));
    selectStored(mesh);
}

void KZTagSelection::restoreSelection()
{
    KZMeshNode *mesh = ownerMesh();
    KZSolution *solution = KZSolution::instance();
    // An empty snapshot does not clear the mesh's selection; the restore then does nothing at all.
    if (!mesh || !solution || isEmpty() || mesh->isLocked())
        return;
    KZUndoMacro macro(solution, tr("Restore Selection"));
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        if (vertex && (vertex->flags & KZVertex::Selected))
            mesh->selectVertex(v, false);
    }
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        if (face->flags & KZFace::Selected)
            mesh->selectFace(f, false);
        for (int c = 0; c < qBound(0, face->cornerCount, 4); ++c) {
            if (face->cornerFlags[c] & KZFace::CornerSelected)
                mesh->selectUV(f, c, false);
        }
    }
    // The selection commands leave the edge table alone, so a snapshot of it is safe to walk.
    const QList<KZEdge *> edges = mesh->edges().values();
    for (const KZEdge *edge : edges) {
        if (edge->flags & KZEdge::Selected)
            mesh->selectEdge(edge, false);
    }
    // Must follow the deselecting, which would otherwise clear what was just selected. The macro
    // above is still open, so the one loadSelection opens nests inside it.
    loadSelection();
}

void KZTagSelection::doCommand()
{
    restoreSelection();
}

void KZTagSelection::remapIndices()
{
    const KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    // A negative new index means the element is gone, and its entry is dropped while the others
    // keep their order. If 2 becomes 1, 5 is gone and 9 becomes 7, then {2, 5, 9} turns into {1,
    // 7}.
    const auto remapList = [](QVector<qint32> &list, auto remap) {
        QVector<qint32> renumbered;
        renumbered.reserve(list.size());
        for (qint32 i : qAsConst(list)) {
            const qint32 index = remap(i);
            if (index >= 0)
                renumbered.append(index);
        }
        list = renumbered;
    };
    remapList(m_vertices, [mesh](qint32 v) { return mesh->remappedVertexIndex(v); });
    remapList(m_faces, [mesh](qint32 f) { return mesh->remappedFaceIndex(f); });

    QVector<quint64> edges;
    for (quint64 key : qAsConst(m_edges)) {
        const qint32 a = mesh->remappedVertexIndex(KZEdge::lowerOfKey(key));
        const qint32 b = mesh->remappedVertexIndex(KZEdge::higherOfKey(key));
        // An edge survives only with both of its ends, and its key is rebuilt because either end
        // may have a new number: edge 3-8 with 3 now 2 and 8 now 6 gets the key of 2-6.
        if (a >= 0 && b >= 0)
            edges.append(KZEdge::makeKey(a, b));
    }
    m_edges = edges;

    QVector<quint64> corners;
    for (quint64 key : qAsConst(m_uvCorners)) {
        const qint32 f = mesh->remappedFaceIndex(faceOfKey(key));
        // Only the face half is renumbered; the corner number is relative to its face and stays.
        if (f >= 0)
            corners.append(uvCornerKey(f, cornerOfKey(key)));
    }
    m_uvCorners = corners;
}

std::unique_ptr<KZTagBase> KZTagSelection::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagSelection>();
    copy->setName(name());
    copy->setOwner(target);
    const auto *mesh = qobject_cast<const KZMeshNode *>(target);
    // A target that is not a mesh gets a named tag with empty lists.
    if (!mesh)
        return copy;
    for (qint32 v : m_vertices) {
        // Entries are matched by slot number alone: one is kept when the target has an element in
        // that slot, without comparing the two meshes.
        if (kzmeshslots::vertexOf(mesh, v))
            copy->m_vertices.append(v);
    }
    for (quint64 key : m_edges) {
        if (const KZEdge *edge = edgeOf(mesh, key))
            copy->m_edges.append(edge->key());
    }
    for (qint32 f : m_faces) {
        if (kzmeshslots::faceOf(mesh, f))
            copy->m_faces.append(f);
    }
    for (quint64 key : m_uvCorners) {
        if (kzmeshslots::faceOf(mesh, faceOfKey(key)))
            copy->m_uvCorners.append(key);
    }
    return copy;
}
