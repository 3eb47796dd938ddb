/*
 * Makes selecting, hiding faces and flagging UV corners undoable on meshes. The single-element
 * commands keep an old and a new bool and set one flag through the mesh. KZRegionSelectCommand
 * gathers elements of several meshes, changes each as it is added, and replays the list forwards
 * for redo and backwards for undo. KZBulkSelectCommand brings whole meshes to one state and
 * records just the elements that changed, as bit sets and edge keys. Both of these alter the mesh
 * while they are being filled, so a set m_ran makes one redo do nothing.
 */
#include "undo/kzselectcommands.h"

#include "app/kzmemory.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznoderegistry.h"

#include <QObject>

// --- setSelectVertexCommand -------------------------------------------------------------------

setSelectVertexCommand::setSelectVertexCommand(KZMeshNode *mesh, int index, bool select)
    : KZValueCommand(mesh, false, select)
    , m_index(index)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Vertex");
    setText(text);
    // The base was given false as the old value; the real bit replaces it when the slot exists.
    // Going back then leaves a vertex selected that was selected before the command.
    if (const KZVertex *vertex = vertexSlot(mesh, index))
        setOldValue(vertex->flags & KZVertex::Selected);
}

void setSelectVertexCommand::apply(const bool &on)
{
    KZMeshNode *mesh = this->mesh();
    // The slot is tested on every run, not just at construction, since the mesh may have changed
    // in between.
    if (!mesh || !vertexSlot(mesh, m_index))
        return;
    if (on)
        mesh->setVertexFlags(m_index, KZVertex::Selected);
    else
        mesh->clearVertexFlags(m_index, KZVertex::Selected);
}

// --- setSelectEdgeCommand ---------------------------------------------------------------------

setSelectEdgeCommand::setSelectEdgeCommand(KZMeshNode *mesh, const KZEdge *edge, bool select)
    : KZValueCommand(mesh, false, select)
    , m_lower(edge ? qint32(edge->lower) : -1)
    , m_higher(edge ? qint32(edge->higher) : -1)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Edge");
    setText(text);
    // The edge is remembered by its two vertex indices, not by pointer, so it can be found again
    // if its record has moved. A null edge leaves -1 in both.
    if (edge)
        setOldValue(edge->flags & KZEdge::Selected);
}

void setSelectEdgeCommand::apply(const bool &on)
{
    KZMeshNode *mesh = this->mesh();
    // The test of m_lower keeps a command made without an edge from searching for the pair -1, -1.
    KZEdge *edge = mesh && m_lower >= 0 ? mesh->findEdge(m_lower, m_higher) : nullptr;
    if (!edge)
        return;
    if (on)
        mesh->setEdgeFlags(edge, KZEdge::Selected);
    else
        mesh->clearEdgeFlags(edge, KZEdge::Selected);
}

// --- setSelectFaceCommand ---------------------------------------------------------------------

setSelectFaceCommand::setSelectFaceCommand(KZMeshNode *mesh, int index, bool select)
    : KZValueCommand(mesh, false, select)
    , m_index(index)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Face");
    setText(text);
    // Read before anything is applied, so the old value is the state the face had when the command
    // was made.
    if (const KZFace *face = faceSlot(mesh, index))
        setOldValue(face->flags & KZFace::Selected);
}

void setSelectFaceCommand::apply(const bool &on)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh || !faceSlot(mesh, m_index))
        return;
    if (on)
        mesh->setFaceFlags(m_index, KZFace::Selected);
    else
        mesh->clearFaceFlags(m_index, KZFace::Selected);
}

// --- KZRegionSelectCommand --------------------------------------------------------------------

KZRegionSelectCommand::KZRegionSelectCommand(const QString &text)
{
    setText(text);
}

// The count is what is still to come, not the total: with 10 elements held, reserve(5) makes room
// for 15.
void KZRegionSelectCommand::reserve(std::size_t count)
{
    m_elements.reserve(m_elements.size() + count);
}

// A run is the stretch of m_elements that belongs to one mesh. Only its start is stored; it ends
// where the next run starts or the list ends. Three elements of mesh A followed by two of mesh B
// give starts 0 and 3, and going back to A opens a third run. It must be called before the element
// is appended, as the start is the current list size.
void KZRegionSelectCommand::beginRun(KZMeshNode *mesh)
{
    if (mesh == m_lastMesh)
        return;
    m_lastMesh = mesh;
    m_runs.push_back(Run{mesh->handle(), m_elements.size()});
    // The first mesh becomes the command's target, and later ones are added as held nodes.
    if (!targetNode())
        setTargetNode(mesh);
    else if (targetNode() != mesh)
        addHeldNode(mesh);
}

void KZRegionSelectCommand::selectVertex(KZMeshNode *mesh, int index, bool select)
{
    beginRun(mesh);
    const KZVertex *vertex = index >= 0 && index < mesh->vertexCount() ? mesh->vertexAt(index)
                                                                      : nullptr;
    // The old state is read before apply changes it. An index out of range is recorded and counted
    // as well, with old state false; apply then ignores it.
    const Element element{index, -1, Vertex, vertex && (vertex->flags & KZVertex::Selected),
                          select};
    m_elements.push_back(element);
    // The change is counted here, because the redo that m_ran skips counts nothing.
    countRedo();
    apply(mesh, element, select);
}

void KZRegionSelectCommand::selectEdge(KZMeshNode *mesh, KZEdge *edge, bool select)
{
    beginRun(mesh);
    // A null edge is recorded with -1, which apply recognises and passes over in later runs.
    const Element element{edge ? qint32(edge->lower) : -1, edge ? qint32(edge->higher) : -1, Edge,
                          edge && (edge->flags & KZEdge::Selected), select};
    m_elements.push_back(element);
    countRedo();
    // The record in hand is the one the pair finds.
    if (!edge)
        return;
    if (select)
        mesh->setEdgeFlags(edge, KZEdge::Selected);
    else
        mesh->clearEdgeFlags(edge, KZEdge::Selected);
}

void KZRegionSelectCommand::selectFace(KZMeshNode *mesh, int index, bool select)
{
    const KZFace *face = index >= 0 && index < mesh->faceCount() ? mesh->faceAt(index) : nullptr;
    // Selecting refuses a missing or hidden face, as KZMeshNode::selectFace does.
    if (select && (!face || (face->flags & KZFace::Hidden)))
        return;
    // Comes after the refusal, so a refused face leaves no run, no element and no count.
    // Deselecting is not refused: a hidden face can be deselected.
    beginRun(mesh);
    const Element element{index, -1, Face, face && (face->flags & KZFace::Selected), select};
    m_elements.push_back(element);
    countRedo();
    apply(mesh, element, select);
}

// Used when elements are added and again on replay. Ranges and slots are tested each time, because
// a replay may meet a mesh whose lists differ from those at recording.
void KZRegionSelectCommand::apply(KZMeshNode *mesh, const Element &element, bool on)
{
    switch (element.kind) {
    case Vertex:
        if (element.a < 0 || element.a >= mesh->vertexCount() || !mesh->vertexAt(element.a))
            return;
        if (on)
            mesh->setVertexFlags(element.a, KZVertex::Selected);
        else
            mesh->clearVertexFlags(element.a, KZVertex::Selected);
        return;
    case Edge: {
        KZEdge *edge = element.a >= 0 ? mesh->findEdge(element.a, element.b) : nullptr;
        if (!edge)
            return;
        if (on)
            mesh->setEdgeFlags(edge, KZEdge::Selected);
        else
            mesh->clearEdgeFlags(edge, KZEdge::Selected);
        return;
    }
    case Face:
        if (element.a < 0 || element.a >= mesh->faceCount() || !mesh->faceAt(element.a))
            return;
        if (on)
            mesh->setFaceFlags(element.a, KZFace::Selected);
        else
            mesh->clearFaceFlags(element.a, KZFace::Selected);
        return;
    }
}

void KZRegionSelectCommand::redo()
{
    // The elements were already changed while being added, so this pass only clears the mark; the
    // next redo does the work.
    if (m_ran) {
        m_ran = false;
        return;
    }
    for (std::size_t r = 0; r < m_runs.size(); ++r) {
        const std::size_t end = r + 1 < m_runs.size() ? m_runs[r + 1].first : m_elements.size();
        KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(m_runs[r].mesh);
        for (std::size_t i = m_runs[r].first; i < end; ++i) {
            // Counted even when the mesh no longer resolves; undo does the same, so the two counts
            // match.
            countRedo();
            if (mesh)
                apply(mesh, m_elements[i], m_elements[i].requested);
        }
    }
}

// Runs strictly backwards, which matters when an element occurs twice. A vertex that is
// unselected, then selected, then deselected is recorded with old states false and true. Backwards
// it is set to true and then false, its first state; forwards it would end up selected.
void KZRegionSelectCommand::undo()
{
    // The index is compared before it is decremented, so the unsigned counter stops at 0 and the
    // body sees the run's real index.
    for (std::size_t r = m_runs.size(); r-- > 0;) {
        const std::size_t end = r + 1 < m_runs.size() ? m_runs[r + 1].first : m_elements.size();
        KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(m_runs[r].mesh);
        for (std::size_t i = end; i-- > m_runs[r].first;) {
            countUndo();
            if (mesh)
                apply(mesh, m_elements[i], m_elements[i].old);
        }
    }
}

// --- KZBulkSelectCommand ----------------------------------------------------------------------

KZBulkSelectCommand::KZBulkSelectCommand(const QString &text, bool select)
    : m_select(select)
{
    setText(text);
}

namespace {

// The selected bit of a vertex, edge or face record to on; whether it changed.
template<typename Record, quint8 Bit>
inline bool bulkSelectSet(Record *record, bool on)
{
    // Writes the record directly, past the mesh's flag setters, so the caller has to mark the mesh
    // changed afterwards. Other bits of the record are kept.
    const quint8 old = record->flags;
    record->flags = on ? quint8(old | Bit) : quint8(old & ~Bit);
    return record->flags != old;
}

} // namespace

// Elements already in the wanted state are left out. Everything recorded was therefore in the
// opposite state before, and undo can set the opposite of m_select without storing old values.
void KZBulkSelectCommand::addMesh(KZMeshNode *mesh, bool vertices, bool edges, bool faces)
{
    if (!mesh)
        return;
    MeshChange change;
    change.mesh = mesh->handle();
    const bool select = m_select;
    // One pass per kind: each element that takes part is recorded and changed at once.
    qint64 slotChanges = 0;
    if (vertices) {
        const int count = mesh->vertexCount();
        // One bit per slot, rounded up to whole words: 130 vertices take (130 + 63) / 64 = 3
        // words.
        change.vertexBits.assign(size_t(count + 63) / 64, 0);
        for (int v = 0; v < count; ++v) {
            KZVertex *vertex = mesh->vertexAt(v);
            // Empty slots are passed over. Vertices without faces are skipped only when selecting;
            // deselecting reaches them too.
            if (!vertex || bool(vertex->flags & KZVertex::Selected) == select
                || (select && vertex->faces.isEmpty()))
                continue;
            // Word and bit of the slot: vertex 70 goes to word 1, bit 6.
            change.vertexBits[size_t(v) >> 6] |= quint64(1) << (v & 63);
            bulkSelectSet<KZVertex, KZVertex::Selected>(vertex, select);
            ++slotChanges;
        }
    }
    // slotChanges goes on counting through the faces. Keeping the vertex part here lets the call
    // to markChanged tell whether any face changed.
    const qint64 vertexChanges = slotChanges;
    if (faces) {
        const int count = mesh->faceCount();
        change.faceBits.assign(size_t(count + 63) / 64, 0);
        for (int f = 0; f < count; ++f) {
            KZFace *face = mesh->faceAt(f);
            // Hidden faces are skipped when selecting, but lose their selection when deselecting.
            if (!face || bool(face->flags & KZFace::Selected) == select
                || (select && (face->flags & KZFace::Hidden)))
                continue;
            change.faceBits[size_t(f) >> 6] |= quint64(1) << (f & 63);
            bulkSelectSet<KZFace, KZFace::Selected>(face, select);
            ++slotChanges;
        }
    }
    if (edges) {
        // The records in memory order: a pass that reads them in order, where the table jumps.
        // Undo and redo walk them in the same order again (see applyEdges). The key list takes
        // its pages in one call: faulted in one by one they cost more than the pass.
        kzmemory::reservePopulated(change.edgeKeys, size_t(mesh->edgeCount()));
        mesh->forEachEdgeBatch([&](KZEdge *const *batch, int count) {
            for (int i = 0; i < count; ++i) {
                KZEdge *edge = batch[i];
                if (bool(edge->flags & KZEdge::Selected) == select)
                    continue;
                change.edgeKeys.push_back(edge->key());
                bulkSelectSet<KZEdge, KZEdge::Selected>(edge, select);
            }
        });
        // The list was reserved for all edges and lives as long as the command, so a poorly filled
        // one is copied to a tighter one. With a capacity of 1000 the limit is 750: 749 keys are
        // copied, 750 stay where they are.
        if (change.edgeKeys.size() < change.edgeKeys.capacity() / 4 * 3) {
            std::vector<quint64> exact;
            kzmemory::reservePopulated(exact, change.edgeKeys.size());
            exact.assign(change.edgeKeys.begin(), change.edgeKeys.end());
            change.edgeKeys.swap(exact);
        }
    }
    change.count = slotChanges + qint64(change.edgeKeys.size());
    // A mesh without changes is not recorded, marked or held by the command.
    if (change.count == 0)
        return;
    markChanged(mesh, vertexChanges > 0 || !change.edgeKeys.empty(), slotChanges > vertexChanges);
    if (!targetNode())
        setTargetNode(mesh);
    else if (targetNode() != mesh)
        addHeldNode(mesh);
    for (qint64 i = 0; i < change.count; ++i)
        countRedo();
    // Must stay before the move in the next line, which hands the contents of change over.
    m_count += change.count;
    m_meshes.push_back(std::move(change));
}

// Called once per mesh instead of once per element. Face changes mark the face flags dirty in
// addition to the selection.
void KZBulkSelectCommand::markChanged(KZMeshNode *mesh, bool vertexOrEdge, bool face)
{
    // What the flag setters mark for a changed selected bit.
    if (!vertexOrEdge && !face)
        return;
    mesh->setChanged(KZMeshNode::RenderVertexData);
    mesh->setDirty(KZMeshNode::DirtySelection | (face ? KZMeshNode::DirtyFaceFlags : 0u));
}

void KZBulkSelectCommand::applyEdges(KZMeshNode *mesh, const std::vector<quint64> &keys, bool on)
{
    // While the table holds the records it held when the keys were taken, its memory order meets
    // the keys in their order: one pass in order does them all. A key the pass did not meet in
    // turn (the table was rebuilt since) is looked up.
    size_t next = 0;
    mesh->forEachEdgeBatch([&](KZEdge *const *batch, int count) {
        for (int i = 0; i < count && next < keys.size(); ++i) {
            // With keys A, C, D and table order A, B, C, D, B is passed over and all three are
            // met. If the order has become A, D, C, the pass meets A and C, and D is left for the
            // lookup below.
            if (batch[i]->key() != keys[next])
                continue;
            bulkSelectSet<KZEdge, KZEdge::Selected>(batch[i], on);
            ++next;
        }
    });
    for (; next < keys.size(); ++next) {
        // A key whose edge no longer exists is passed over.
        if (KZEdge *edge = mesh->findEdgeByKey(keys[next]))
            bulkSelectSet<KZEdge, KZEdge::Selected>(edge, on);
    }
}

void KZBulkSelectCommand::apply(KZMeshNode *mesh, const MeshChange &change, bool on)
{
    bool vertexChanged = false;
    bool faceChanged = false;
    const int vertexCount = mesh->vertexCount();
    for (size_t w = 0; w < change.vertexBits.size(); ++w) {
        // Takes one set bit per turn, since bits & (bits - 1) clears the lowest. In word 1 with
        // bits 0 and 6 set, v becomes 64 and then 70.
        for (quint64 bits = change.vertexBits[w]; bits; bits &= bits - 1) {
            const int v = int(w * 64 + size_t(qCountTrailingZeroBits(bits)));
            if (v >= vertexCount || !mesh->vertexAt(v))
                continue;
            bulkSelectSet<KZVertex, KZVertex::Selected>(mesh->vertexAt(v), on);
            vertexChanged = true;
        }
    }
    const int faceCount = mesh->faceCount();
    for (size_t w = 0; w < change.faceBits.size(); ++w) {
        for (quint64 bits = change.faceBits[w]; bits; bits &= bits - 1) {
            const int f = int(w * 64 + size_t(qCountTrailingZeroBits(bits)));
            if (f >= faceCount || !mesh->faceAt(f))
                continue;
            bulkSelectSet<KZFace, KZFace::Selected>(mesh->faceAt(f), on);
            faceChanged = true;
        }
    }
    if (!change.edgeKeys.empty())
        applyEdges(mesh, change.edgeKeys, on);
    // Having edge keys is enough to mark the mesh, even if none of them was found.
    markChanged(mesh, vertexChanged || !change.edgeKeys.empty(), faceChanged);
}

void KZBulkSelectCommand::redo()
{
    // addMesh has already made the changes, so this pass is skipped once.
    if (m_ran) {
        m_ran = false;
        return;
    }
    for (const MeshChange &change : m_meshes) {
        for (qint64 i = 0; i < change.count; ++i)
            countRedo();
        if (KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(change.mesh))
            apply(mesh, change, m_select);
    }
}

// Sets every recorded element to the opposite of m_select. If 2 of 10 vertices were selected
// before selecting all, 8 were recorded; undo clears those 8 and the first 2 stay selected.
void KZBulkSelectCommand::undo()
{
    for (auto it = m_meshes.rbegin(); it != m_meshes.rend(); ++it) {
        for (qint64 i = 0; i < it->count; ++i)
            countUndo();
        if (KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(it->mesh))
            apply(mesh, *it, !m_select);
    }
}

// --- setHideFaceCommand -----------------------------------------------------------------------

setHideFaceCommand::setHideFaceCommand(KZMeshNode *mesh, int index, bool hide)
    : KZValueCommand(mesh, false, hide)
    , m_index(index)
{
    setText(QObject::tr("Hide Face"));
    if (const KZFace *face = faceSlot(mesh, index))
        setOldValue(face->flags & KZFace::Hidden);
}

void setHideFaceCommand::apply(const bool &on)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh || !faceSlot(mesh, m_index))
        return;
    if (on)
        mesh->setFaceFlags(m_index, KZFace::Hidden);
    else
        mesh->clearFaceFlags(m_index, KZFace::Hidden);
    // Hiding marks everything dirty in both directions, whereas the selection commands leave the
    // marking to the flag setters.
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- Corner flags -----------------------------------------------------------------------------

KZCornerFlagCommand::KZCornerFlagCommand(KZMeshNode *mesh, int index, int corner, quint8 bit,
                                         bool on)
    : KZValueCommand(mesh, false, on)
    , m_index(index)
    , m_corner(qBound(0, corner, 3))
    , m_bit(bit)
{
    // Indexed with the clamped m_corner, not the argument: a corner of 7 reads corner 3 and -1
    // reads corner 0. The masked bit becomes a bool, whatever its position.
    if (const KZFace *face = faceSlot(mesh, index))
        setOldValue(face->cornerFlags[m_corner] & bit);
}

// One body serves every corner flag; the derived commands differ in the bit they pass and in their
// text.
void KZCornerFlagCommand::apply(const bool &on)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh || !faceSlot(mesh, m_index))
        return;
    if (on)
        mesh->setCornerFlags(m_index, m_corner, m_bit);
    else
        mesh->clearCornerFlags(m_index, m_corner, m_bit);
}

setSelectUVCommand::setSelectUVCommand(KZMeshNode *mesh, int index, int corner, bool select)
    : KZCornerFlagCommand(mesh, index, corner, KZFace::CornerSelected, select)
{
    // Set here because the shared base constructor sets no text.
    setText(QObject::tr("Set Select UV"));
}

setLockUVCommand::setLockUVCommand(KZMeshNode *mesh, int index, int corner, bool lock)
    : KZCornerFlagCommand(mesh, index, corner, KZFace::CornerLocked, lock)
{
    setText(QObject::tr("Set Pinned UV"));
}
