#pragma once

#include "app/kzmemory.h"
#include "mesh/kzedgetable.h"
#include "scene/kznullnode.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class KZBone;
class KZCameraNode;
class KZEdge;
class KZFace;
class KZFloatNode;
class KZMeshNormals;
class KZMeshPickIndex;
struct KZPickStruct;
class KZModifierNode;
class KZRendererMesh;
class KZTagBase;
class KZVertex;

// One entry of the modifier stack a mesh records when its modifier chain is built.
struct KZModifierStackEntry
{
    bool visible = true;
    KZModifierNode *modifier = nullptr;  // not owned
};

// Edge keys stored beside a mesh's faces (KZEdge::key(), ascending, as the native file keeps them).
struct KZStoredEdgeKeys
{
    const quint64 *keys = nullptr;
    int count = 0;
};

// The polygon mesh of the scene: a transformable node owning its vertex, edge and face records
// plus the caches derived from them.
//
// Storage:
// - Vertex and face slots are vectors of record pointers; a null entry is an empty slot. Deleting
//   an element only empties its slot, so indices held elsewhere stay valid until compact() closes
//   the holes and renumbers. Every index in the mesh API is a slot index.
// - The edge table maps the 64-bit key (higher << 32 | lower) to the one edge of that vertex pair.
//   Raw face edits do not maintain it: an edge exists for a pair exactly when some face side
//   joined the pair at the last rebuildEdges() / resetEdges() / compact().
// Invariants callers keep (nothing here checks them): every corner of a face in a non-null slot
// names a non-null vertex slot; a vertex lists a face at most once and lists every face that was
// registered with it and not since removed.
//
// Change tracking: edits OR change bits into the dirty mask; update() consumes them, recomputing
// normals, live lists, edges and the used-shader list only as far as the bits demand, and raises
// bits in the render change mask for the GPU mirror. update() touches only this mesh, its tags and
// (through their hooks) the modifiers of its stack; see updateMeshes() for the parallel batch.
//
// The raw accessors below neither validate indices nor record undo; undoable edits are built on
// top of them.
class KZMeshNode : public KZNullNode
{
    Q_OBJECT
public:
    // Dirty mask bits: what the next update() has to process.
    enum DirtyBit : quint32 {
        DirtyGeometry = 0x1,     // vertex positions
        DirtyTopology = 0x2,     // faces or their corners: edge table rebuilt
        DirtyShaders = 0x8,      // shader assignment: GPU buffers rebuilt
        DirtyDependents = 0x10,  // the modifiers of the stack are emptied and rebuilt
        DirtyAttributes = 0x20,  // per-vertex attribute values (weight tool)
        DirtyUVs = 0x40,
        DirtyFaceFlags = 0x80,
        DirtySelection = 0x100,  // a selected bit changed; the renderer reads it
        DirtyOwner = 0x200,      // the owning modifier must be told
        DirtyNormals = 0x400,    // normals edited by hand
        DirtyVertexData = 0x800, // vertex data for the modifiers (moves set it with 0x1)
        DirtyAll = 0x7fff,
    };
    // Render change mask bits, for the GPU mirror.
    enum RenderBit : quint32 {
        RenderVertexData = 0x1,  // positions, normals, colours, hot and selected state
        RenderView = 0x2,        // the view changed (renderer's own)
        RenderRebuild = 0x4,     // buffers rebuilt from scratch (uploadRenderData)
        RenderSelection = 0x8,
        RenderAll = 0x7,
    };
    // The one value of the pending change code: bone weights or the modifier chain changed.
    static constexpr quint32 PendingBoneWeights = 0x8000;

    // What a mesh is made for: a full node, or one of a bone's display shapes, which the node tree
    // never lists and nobody wires: a shape leaves out the node tree's flag connections and makes
    // its smoothing value node (and port) only when smoothAngleNode() asks for it.
    enum Role { FullNode, DisplayShape };

    KZMeshNode();
    explicit KZMeshNode(Role role);
    ~KZMeshNode() override;

    // --- Records -------------------------------------------------------------------------------
    int vertexCount() const { return m_vertices.size(); }
    int faceCount() const { return m_faces.size(); }
    KZVertex *vertexAt(int i) const { return m_vertices.at(i); }
    KZFace *faceAt(int f) const { return m_faces.at(f); }
    // The slot vectors, null slots included.
    const QVector<KZVertex *> &vertices() const { return m_vertices; }
    const QVector<KZFace *> &faces() const { return m_faces; }
    // Rebuilt by update(): vertices with at least one face, faces with at least two corners, in
    // slot order.
    const QVector<KZVertex *> &liveVertices() const { return m_liveVertices; }
    const QVector<KZFace *> &liveFaces() const { return m_liveFaces; }
    const KZEdgeTable &edges() const { return m_edges; }
    int edgeCount() const { return m_edges.size(); }
    // Visits the table's edge records in the order they lie in memory (the order a fresh table
    // made them), a batch of them at a time: a pass over these reads memory in order, where a
    // pass over the table jumps. The same table gives the same order every time.
    void forEachEdgeBatch(const std::function<void(KZEdge *const *edges, int count)> &visit) const;
    // The same records, in the same order, appended to out.
    void edgeRecords(std::vector<KZEdge *> &out) const;
    // True when the edge table was built from the faces (rebuildEdges, compact) and nothing in
    // the element lists or the table changed since, and the build listed every side of every
    // face: no corner on an empty or missing vertex slot. Not after resetEdges(), which keeps
    // one face per edge.
    bool edgesListEveryFaceSide() const
    {
        return m_everySideStamp == m_topologyStamp && m_everySideListed;
    }

    zvm::Vector3 vertexPosition(int i) const;
    int faceCornerCount(int f) const;
    int faceShaderIndex(int f) const;
    void faceVertexIndices(int f, qint32 out[4]) const;
    void faceUVs(int f, zvm::Vector2 out[4]) const;
    zvm::Vector3 storedPosition(int i) const;
    zvm::Vector3 selectedPosition(int i) const { return m_selectionPositions.at(i); }
    float smoothAngle() const;
    void smoothAngle(float &out) const { out = smoothAngle(); }
    KZFloatNode *smoothAngleNode() const;
    QVector<qint32> usedShaders() const { return m_usedShaders; }
    int usedShaderCount() const { return m_usedShaders.size(); }
    int triangleCount() const { return m_triangleCount; }

    // -1 when the old index was not renumbered by the last compaction.
    qint32 remappedVertexIndex(qint32 i) const
    {
        return i >= 0 && i < m_vertexRemap.size() ? m_vertexRemap.at(i) : -1;
    }
    qint32 remappedFaceIndex(qint32 f) const
    {
        return f >= 0 && f < m_faceRemap.size() ? m_faceRemap.at(f) : -1;
    }

    KZEdge *findEdge(qint32 a, qint32 b) const;
    KZEdge *findEdgeByKey(quint64 key) const { return m_edges.value(key, nullptr); }
    bool hasEdgeFlag(quint8 bits) const;
    // The first tag of that type code that is not flagged deleted, or null.
    KZTagBase *findTag(quint32 type) const;
    // The first bone-deform modifier of the modifier stack, or null.
    KZModifierNode *findBoneDeformModifier() const;

    // --- Raw edits (no undo; edges and normals are not rebuilt; callers set dirty bits) ---------
    int appendVertex(const zvm::Vector3 &position);
    // RGBA colour of vertex slot v's point in an overlay mesh (kept elsewhere, not owned), null
    // for the default point colour. Follows the vertex through compaction; clear() drops them.
    void setPointColor(int v, const zvm::Vector4 *color);
    const zvm::Vector4 *pointColor(int v) const
    {
        return v >= 0 && size_t(v) < m_pointColors.size() ? m_pointColors[size_t(v)] : nullptr;
    }
    // The face of another mesh that face slot f stands for in a tool's work mesh (not owned), or
    // null. Follows the face through compaction and clone(); clear() drops them.
    void setSourceFace(int f, KZFace *source);
    KZFace *sourceFace(int f) const
    {
        return f >= 0 && size_t(f) < m_sourceFaces.size() ? m_sourceFaces[size_t(f)] : nullptr;
    }
    // Creates a face of count corners (1 to 4) and registers it with its vertices.
    int appendFace(int count, const qint32 *indices);
    // Resets face f in place (normals kept) and registers it with the new vertices; vertices it
    // no longer uses keep listing it.
    KZFace *setFaceTopology(int f, int count, const qint32 *indices);
    // Frees the record and empties the slot; face lists and edges are left as they are.
    void removeFace(int f);
    // Records live in the mesh's record pools (blocks of many records whose addresses never
    // move): a new record, a copy of source, in no slot yet; store it with setVertexAt or
    // setFaceAt. It is freed with the mesh even if no slot ever names it.
    KZVertex *newVertexRecord(const KZVertex &source);
    KZFace *newFaceRecord(const KZFace &source);
    // Stores a record: one of newVertexRecord / newFaceRecord, one the slots held before, or one
    // made with operator new, which the mesh takes over. The previous one is not freed. A null
    // record empties the slot and sets the has-null-slots flag; a pooled record taken out this
    // way stays the mesh's (freed with it), one made with operator new becomes the caller's.
    void setVertexAt(int i, KZVertex *vertex);
    void setFaceAt(int f, KZFace *face);
    // Frees the slot's record (when any) and empties the slot as setVertexAt(i, nullptr) does.
    void freeVertexSlot(int i);
    void freeFaceSlot(int f);
    // Resizes to n slots of new default records; the records there before are freed.
    void allocateVertices(int n);
    void allocateFaces(int n);
    // Builds the records in one go (a modifier's result, a file's mesh): after clear(),
    // vertexCount default vertices and faceCount faces are made, face f set up as
    // setFaceTopology(f, counts[f], corners + 4 * f) would, and each vertex's face list filled
    // in face order at its final size with one allocation. Corners naming no vertex are not
    // registered. The edge table is left empty, or with withEdges built as rebuildEdges() would
    // build it; callers set the dirty bits. alongside, when given, runs once the records exist,
    // before the last step of the edge build, the table's entry (it may write the records' other
    // fields, not the corners, face lists or edges).
    // With stored keys and withEdges, the stored edges become the table when they name exactly the
    // pairs the faces' sides join (the same table, made without grouping the sides); else, as for
    // an older or damaged file, the table is built from the faces.
    void buildFaces(int vertexCount, int faceCount, const qint32 *counts, const qint32 *corners,
                    bool withEdges = false, const std::function<void()> &alongside = {},
                    const KZStoredEdgeKeys &stored = {});
    void setVertexPosition(int i, const zvm::Vector3 &position);
    void setFaceShaderIndex(int f, int shader);
    void setFaceUVs(int f, const zvm::Vector2 uvs[4]);
    void setFaceColors(int f, const zvm::Vector4 colors[4]);
    void fillFaceColor(int f, const zvm::Vector4 &color);
    // Copies every vertex position into the stored positions; withTags takes the tags'
    // contributions out for the copy (stored positions are positions without morphs).
    void storePositions(bool withTags);
    void storeSelectedPosition(int i);
    // Marks geometry dirty when the mesh has a face slot.
    void setSmoothAngle(float angle);
    // The edge of {a, b}, created when missing, with f appended to its faces (no duplicate check).
    KZEdge *addFaceToEdge(qint32 f, qint32 a, qint32 b);
    // An edge's crease weight. Nearly every edge has none, so the weights live in a table of the
    // mesh by record rather than in the records: an edge is weighted unless its weight's bits are
    // all zero (-0.0 is a weight of its own). The entry goes with the record; a rebuild keeps it
    // for an edge that survives, compaction carries it over to the renumbered edge.
    float edgeWeight(const KZEdge *edge) const { return m_edgeWeights.value(edge, 0.0f); }
    // Raw write (no undo); a weight of all zero bits removes the entry.
    void storeEdgeWeight(const KZEdge *edge, float weight);
    bool hasEdgeWeights() const { return !m_edgeWeights.isEmpty(); }

    // --- Flags ----------------------------------------------------------------------------------
    // Each marks the render data changed; changing the selected bit 0x08 marks DirtySelection,
    // and a face whose flag byte changes marks DirtyFaceFlags.
    void setVertexFlags(int v, quint8 bits);
    void clearVertexFlags(int v, quint8 bits);
    void setEdgeFlags(KZEdge *edge, quint8 bits);
    void clearEdgeFlags(KZEdge *edge, quint8 bits);
    // By edge key; nothing when the pair has no edge.
    void setEdgeFlags(quint64 key, quint8 bits);
    void clearEdgeFlags(quint64 key, quint8 bits);
    void setFaceFlags(int f, quint8 bits);
    void clearFaceFlags(int f, quint8 bits);
    void setCornerFlags(int f, int corner, quint8 bits);
    void clearCornerFlags(int f, int corner, quint8 bits);
    // Bulk clearers; they touch no mask. The edge clearer does nothing while an update is pending
    // (the edge table may be stale) and clears HotThroughFace as well when bits is exactly Hot.
    void clearAllVertexFlags(quint8 bits);
    void clearAllEdgeFlags(quint8 bits);
    void clearAllFaceFlags(quint8 bits);

    // --- Tags -----------------------------------------------------------------------------------
    void applyTags();
    void unapplyTags();

    // --- Selection ------------------------------------------------------------------------------
    // Collects the selected vertices (also those of selected edges and faces) and faces, captures
    // their positions and returns their centroid (zero when nothing is selected). Both sets are
    // ascending lists of slot indices, each index once.
    zvm::Vector3 gatherSelection();
    const QVector<qint32> &selectedVertexSet() const { return m_selectedVertices; }
    const QVector<qint32> &selectedFaceSet() const { return m_selectedFaces; }
    zvm::Vector3 selectionCentroid() const { return m_selectionCentroid; }
    // Every gathering of any mesh takes the next tick of one process-wide clock; a mesh keeps the
    // tick of its last one (0 after clearGatheredSelection), so a caller can tell whether a mesh was
    // gathered after a given moment.
    static quint64 gatherClock() { return s_gatherClock; }
    quint64 gatherStamp() const { return m_gatherStamp; }
    // Counts changes of the element lists and the edge table: a cache of the mesh's topology is
    // current while this and the element counts stay the same (and no update is pending).
    quint32 topologyStamp() const { return m_topologyStamp; }

    // --- Commits and whole-mesh drags (kzmeshcommit.cpp, kzmeshtransform.cpp) -----------------
    // True as soon as a requested kind has a selected element.
    bool hasSelection(bool vertices, bool edges, bool faces) const;
    // Empties the gathered selection without gathering (a locked mesh at the start of a drag).
    void clearGatheredSelection();
    // Slots covered by the gathered positions.
    int selectedPositionCount() const { return m_selectionPositions.size(); }
    // Pushes "Move Vertex" from the vertex's gathered position to position.
    void moveVertexTo(int i, const zvm::Vector3 &position);
    // Whole-mesh drags: every vertex is placed from its stored position (storePositions), directly,
    // and the mesh is marked geometry-dirty; editAllVertex() commits. Selection, lock and symmetry
    // are not consulted.
    // stored + offset.
    void translateStored(const zvm::Vector3 &offset);
    // rotation applied to (stored + offset - centre), plus centre.
    void rotateStored(const zvm::Vector3 &offset, const zvm::Vector3 &centre,
                      const zvm::Quaternion &rotation);
    // Rotation by angle radians about the axis through pivot (a zero axis does not rotate).
    void rotateFromStored(const zvm::Vector3 &pivot, const zvm::Vector3 &axis, float angle);
    void rotateFromStoredByQuaternion(const zvm::Vector3 &pivot, const zvm::Quaternion &rotation);
    // Scaling by the three factors along the axes of the frame rotation, about pivot.
    void scaleFromStored(const zvm::Vector3 &pivot, const zvm::Vector3 &scale,
                         const zvm::Quaternion &frame);
    // The delta applied relative to the frame: its scale along the frame's axes about the frame's
    // origin, then its rotation about that origin in world axes, then its translation. The frame's
    // scale takes no part.
    void transformStoredVertices(const KZTransformSRT &frame, const KZTransformSRT &delta);

    // --- Change masks ---------------------------------------------------------------------------
    quint32 dirty() const { return m_dirty; }
    void setDirty(quint32 bits) { m_dirty |= bits; }
    void setDirtyMask(quint32 mask) { m_dirty = mask; }
    // RenderVertexData is also reported while moves alone are pending (renderMovesOnly).
    quint32 changed() const { return m_changed | (m_renderMoves ? quint32(RenderVertexData) : 0u); }
    void setChanged(quint32 bits) { m_changed |= bits; }
    void clearChanged() { clearChangedBits(~0u); }
    void clearChangedBits(quint32 bits)
    {
        const bool moves = m_renderMoves && (bits & RenderVertexData);
        if ((m_changed & bits) || moves)
            ++m_changeEpoch;
        m_changed &= ~bits;
        if (moves)
            dropRenderMoves();
    }
    // Counts the clearings that dropped a change: a GPU buffer brought up to date in the last
    // count or this one has missed no change before the pending ones.
    quint64 changeEpoch() const { return m_changeEpoch; }
    // True when, since the render change mask was last cleared, the vertex data changed only by
    // moves of vertex positions that updates took through the normals' move path. The lists then
    // name every vertex whose position changed and every vertex whose corner normals were
    // recomputed (a vertex may be named more than once), so that the GPU mirror rewrites only
    // what they reach.
    bool renderMovesOnly() const { return m_renderMoves && !(m_changed & RenderVertexData); }
    const std::vector<qint32> &renderMovedVertices() const { return m_renderMoved; }
    const std::vector<qint32> &renderRegroupedVertices() const { return m_renderRegrouped; }
    quint32 pendingChange() const { return m_pendingChange; }
    void addPendingChange(quint32 code) { m_pendingChange |= code; }

    // --- Update cycle ---------------------------------------------------------------------------
    // Processes the bits (normally dirty()) and clears the dirty mask; nothing at all for 0.
    void update(quint32 bits);
    // update() for a parallel job: the owner's ownedMeshChanged hook is not called; instead the
    // owner to tell is returned (null when none), for the caller to tell on its own thread.
    KZModifierNode *updateDeferringOwner(quint32 bits);
    // Delivers the pending change code to the modifiers and tags, unless a full update is due.
    void flushPendingChange();
    // modify() along the stack until one reports a change; that one and every later one are
    // rebuilt. True when a modifier reported a change.
    bool rebuildDependents();
    // Rebuilds the GPU mirror's buffers (when a renderer exists) and clears RenderRebuild.
    void uploadRenderData(bool fill);
    // Recomputes the per-corner normals as far as the mesh's place in a modifier chain asks.
    void updateNormals(quint32 bits);
    // Drops the normal builder's list of moved vertices, where it has one.
    void forgetNormalMoves();
    // Writes every live vertex's screen fields: pixel x and y (from the top left) and depth under
    // the camera's view-projection and viewport (kzmeshprojection.cpp). Reads only the vertex
    // positions and the camera, so frame preparation runs it for several meshes at once; it must
    // not overlap an update of the same mesh.
    void projectVertices(const KZCameraNode *camera);
    // The same result when every position change since the last projection went through an
    // update (frame preparation, right after its updates): under the same camera and viewport as
    // that projection, with no update pending and only moves (through the normals' move path)
    // updated since, only the moved vertices are projected; otherwise every live vertex.
    void projectMovedVertices(const KZCameraNode *camera);
    // Writes one vertex's screen fields from a projection made elsewhere.
    void setVertexScreen(int v, const zvm::Vector3 &screen);

    // --- Whole-mesh operations ------------------------------------------------------------------
    // Rebuilds the edge table from the faces, keeping flags and weights of edges that survive.
    void rebuildEdges();
    // While tracking is on, the face slots changed since the last rebuildEdges() are noted, and
    // the next rebuild revisits only the edges of those faces (with the same table, face lists,
    // record order and slots as a whole rebuild). A rebuild walks every face when something
    // else changed the element lists or the table, or a vertex with faces went, since the last
    // one, and the first rebuild after tracking starts always does. For an edit of many small
    // rebuilds, turned on and off by undo steps at both of its ends; the raw record writers must
    // not be bypassed meanwhile.
    void trackEdgeChanges(bool on);
    // The next full update keeps the table the last rebuildEdges() built instead of building it
    // again, unless the element lists or the table changed since (a mesh just built from a file).
    void keepEdgesForNextUpdate() { m_edgesBuiltForUpdate = true; }
    // Rebuilds it from scratch (no attributes, one face per edge); for result meshes without
    // null slots.
    void resetEdges();
    // Closes null slots, drops faces of fewer than two corners and vertices without faces,
    // renumbers everything, tells tags and modifiers, marks everything dirty.
    void compact();
    // True when compact() would change the mesh: a null slot, a vertex no face uses, a face of
    // fewer than two or more than four corners, or a corner outside the vertex list.
    bool needsCompaction() const;
    // The same test on the slots as they are now, leaving out the mark of slots emptied at some
    // time and refilled since (a copy made of the mesh sets it).
    bool hasElementsToRenumber() const;
    // Deletes every record; the node keeps its name, transform, ports, tags, owner and stack.
    void clear();
    // A deep copy: name, visible and lock values, transform, smooth angle, vertices, faces,
    // edge weights and clones of the live tags. No owner, no modifier stack.
    std::unique_ptr<KZMeshNode> clone();

    // --- Screen projection and geometry queries (kzmeshprojection.cpp, kzmeshqueries.cpp) ------
    // (projectVertices is with the update cycle above.)
    // Projects the corners face f needs into their vertices' screen fields and answers whether
    // the face faces the viewer (its normal points towards the eye). Faces of one or two corners
    // face it; empty slots and faces naming a missing vertex do not.
    bool isFaceFacingCamera(const KZCameraNode *camera, int f);
    // Edit permission asked by the tools before they change the mesh; nothing refuses so far.
    bool canEdit() const { return true; }
    // The first face sharing an edge with face f that runs it in the same direction (one of the
    // two is flipped), or -1.
    int findFlippedNeighbour(int f) const;
    // Selected itself, or the output of a selected modifier.
    bool isSelectedOrOwnerSelected() const;

    // The vertex of a face corner, or null when the corner names no vertex slot.
    KZVertex *cornerVertex(const KZFace *face, int corner) const;
    // Mean of the corner positions for faces of 2 to 4 corners; zero otherwise.
    zvm::Vector3 faceCenter(const KZFace *face) const;
    // Triangle or quad normal (clockwise winding); zero for other faces.
    zvm::Vector3 faceNormal(const KZFace *face) const;
    // The first face slot holding the line polygon {a, b} (two corners, either order), or -1.
    int findLinePolygon(qint32 a, qint32 b) const;
    // findLinePolygon's answer for every pair at once, by the pair's edge key (KZEdge::makeKey):
    // one pass over the faces, for callers that ask about many pairs.
    QHash<quint64, int> linePolygonSlots() const;
    // The edge of the first side of face fa (in corner order) that face fb also has, or null.
    KZEdge *findSharedEdge(int fa, int fb) const;
    // True when the edge has exactly two faces and they run along it in opposite directions.
    bool isEdgeWindingConsistent(const KZEdge *edge) const;
    // Facing test on the screen fields of the last projection: hidden faces never face, and with
    // the camera's front mode off every other face does.
    bool isFaceFrontFacing(const KZCameraNode *camera, int f) const;
    // True when one of the element's faces had its front flag set by the renderer.
    bool isEdgeFrontFacing(const KZEdge *edge) const;
    bool isVertexFrontFacing(int v) const;

    // --- Undoable element edits (kzmeshelementedits.cpp) ------------------------------------------
    // Each operation builds one undo command and pushes it through the solution, whose push runs
    // the command's redo: the mesh is changed when the operation returns. None opens a macro;
    // grouping several pushes into one step is the caller's business. Where a guard is named,
    // nothing is pushed when it fails. Without a document (no solution or undo stack) nothing
    // changes and a warning is written. Indices are slot indices below the slot counts.

    // The new vertex's index; -1 when nothing was pushed.
    int addVertex(const zvm::Vector3 &position);
    // A face of count (1 to 4) corners on occupied vertex slots; the new face's index, -1 when
    // nothing was pushed.
    int addFace(int count, const qint32 *indices);
    // The same face with its shader and, when uvs is given, its corners' UVs, in one push (what
    // addFace, editFaceShader and editFaceUVs leave, one command in place of three).
    int addFace(int count, const qint32 *indices, const zvm::Vector2 *uvs, int shader);
    // Guard: the face slot is occupied and the topology not locked.
    void deleteFace(int f);
    // Guard: the vertex slot is occupied and the topology not locked. Pushes the vertex deletion, then one face deletion per
    // face of the vertex's face list (in list order) whose slot is occupied.
    void deleteVertex(int v);
    // Rebuilds the edge table in both directions; callers that rebuild topology push it first.
    void buildEdge();
    // Replaces the face record in place (KZFace::assign); no vertex's face list follows.
    void editFaceTopology(int f, const KZFace &record);
    // Replaces the vertex record in place (KZVertex::assign), face list included.
    void editVertexTopology(int v, const KZVertex &record);
    void moveVertex(int v, const zvm::Vector3 &oldPosition, const zvm::Vector3 &newPosition);
    // Commits positions changed directly since storePositions() against the stored positions.
    void editAllVertex();
    void setVertexWeight(int v, float oldWeight, float newWeight);
    void setEdgeWeight(const KZEdge *edge, float oldWeight, float newWeight);
    // A weight command that changes nothing now: undoing what follows gives the edge the weight
    // it has.
    void keepEdgeWeight(const KZEdge *edge);
    void selectVertex(int v, bool select);
    void selectEdge(const KZEdge *edge, bool select);
    // Guard when selecting: the face slot is occupied and the face is not hidden.
    void selectFace(int f, bool select);
    void selectUV(int f, int corner, bool select);
    void lockUV(int f, int corner, bool lock);
    void hideFace(int f, bool hide);
    // Guard: the face slot is occupied and its shader index differs.
    void editFaceShader(int f, int shader);
    // Guard: the face slot is occupied and the UV differs from the corner's (a component is equal
    // when it is neither less nor greater).
    void editFaceUV(int f, int corner, const zvm::Vector2 &uv);
    // One UV (colour) per corner replaces the face's; pushed as a face topology edit. Guard: the
    // face slot is occupied.
    void editFaceUVs(int f, const zvm::Vector2 *uvs);
    void editFaceColors(int f, const zvm::Vector4 *colors);
    // Runs the shader update at once and marks everything changed, in both directions.
    void forceUpdate();

    // --- Topology edits (kzmeshtopology.cpp) ----------------------------------------------------
    // Built from the undoable edits above; per-corner UVs, colours and corner flags travel with
    // their corner, normals are left to the next update. Only mergeVertex opens a macro of its
    // own; callers wrap the others.
    // Reverses the winding of a triangle or quad (corner 0 stays).
    void flipFace(int f);
    // A quad's corners move one place back (new corner i is old corner i + 1); corner flags stay
    // at their positions. False unless f holds a quad.
    bool rotateFace(int f);
    // Splits a quad into two triangles along corners 0-2 (Alt: 1-3), appended as new faces; the
    // quad's slot is emptied. False unless f holds a quad.
    bool triangulateQuad(int f);
    bool triangulateQuadAlt(int f);
    // Cuts the mesh open along the edges whose flags share a bit with mask: every vertex on such
    // an edge is replaced by one new vertex per fan of faces joined by unmarked edges.
    bool separateEdges(quint8 mask);
    // The faces of vertex removed move onto vertex kept and removed is deleted; line faces that
    // then coincide with a side of another face go. Nothing when the mesh is locked, either slot
    // is empty or the two are one vertex.
    void replaceVertex(int kept, int removed);
    // Welds vertex removed into vertex kept ("Merge Vertex"): faces that held both collapse
    // (a quad with the two on one side becomes a triangle), and the removed vertex's other faces
    // keep their UVs continuous. Same guards as replaceVertex, tested before the macro opens.
    void mergeVertex(int removed, int kept);
    // Appends the source mesh's vertices, faces and edge weights through undo commands (no
    // macro of its own; kzmeshpaste.cpp).
    void appendMesh(const KZMeshNode &source);

    // Slots covered by the stored positions (storePositions).
    int storedPositionCount() const { return m_storedPositions.size() / 3; }

    // --- Modifier stack -------------------------------------------------------------------------
    QList<KZModifierStackEntry> modifierStack() const { return m_modifierStack; }
    bool hasModifiers() const { return !m_modifierStack.isEmpty(); }
    void appendModifierStackEntry(const KZModifierStackEntry &entry) { m_modifierStack.append(entry); }
    void clearModifierStack() { m_modifierStack.clear(); }
    void removeModifierFromStack(KZModifierNode *modifier);

    // --- Picking and selection (kzmeshpicking.cpp, kzmeshsnapping.cpp, kzmeshselection.cpp) ---
    // Hover searches on the screen fields of the last projection (pixels, y down); they write the
    // best element into the record and change nothing but hot bits (see kzmeshpicking.h for the
    // pick over the scene). The vertex and edge searches start again from the record's radius in
    // every mesh; the face search keeps the record's nearest depth, so one initialisation lets the
    // nearest face over several meshes win. With clearHot, the elements searched lose their hot
    // mark.
    void pickVertex(float x, float y, KZPickStruct &pick);
    void pickEdge(float x, float y, KZPickStruct &pick);
    void pickFace(float x, float y, KZPickStruct &pick);
    // The same three searches through the mesh's screen-space index (kzmeshpickindex.h), visiting
    // only the elements near the cursor, with the same result and the same hot marks cleared.
    // False, with nothing done, when the index cannot serve: an update is pending, or clearHot is
    // asked while hot marks are untracked; the caller then walks.
    bool pickVertexIndexed(float x, float y, KZPickStruct &pick);
    bool pickEdgeIndexed(float x, float y, KZPickStruct &pick);
    bool pickFaceIndexed(float x, float y, KZPickStruct &pick);
    // The pick index, null before the first indexed search.
    const KZMeshPickIndex *pickIndex() const { return m_pickIndex.get(); }
    // The mirror partner of vertex v across the node's symmetry plane: the first vertex within
    // the camera-scaled "Operation/SymmetryMargin" of v's reflection; v itself only with
    // includeSelf. -1 when none or the slot is empty.
    int findCloseVertex(const KZCameraNode *camera, int v, bool includeSelf) const;
    // The point reflected across the node's symmetry plane (through its translation, normal its
    // rotation applied to (-1, 0, 0)).
    zvm::Vector3 mirrorPoint(const zvm::Vector3 &position) const;
    // The face whose corners are the mirror partners of face f's corners (as findCloseVertex finds
    // them, a corner its own partner allowed), other than f; -1 when a corner has no partner or no
    // face matches.
    int findMirrorFace(const KZCameraNode *camera, int f) const;
    // The same search, passing over the faces named in passedOver (instead of f alone).
    int findMirrorFace(const KZCameraNode *camera, int f, const QSet<int> &passedOver) const;
    // UV searches: (u, v) in UV units. pickUVCorner takes the nearest corner within the UV click
    // margin, clearing the hot marks of every face and corner it passes; pickUVFace marks the
    // first face whose UV triangle contains the point.
    void pickUVCorner(const KZCameraNode *camera, float u, float v, KZPickStruct &pick);
    void pickUVFace(float u, float v, KZPickStruct &pick);
    // True when a UV-selected corner has exactly this UV.
    bool isUVSelectedAt(const zvm::Vector2 &uv) const;
    // Clears every hot mark (vertices, faces and corners, and edges with their through-face mark
    // while the edge table is current) and marks the render data changed, and the face flags when
    // a face mark went. True when a mark was set. The marks the flag setters made are remembered,
    // so only those are visited; after records came from elsewhere (stored slots, compaction) the
    // first call walks every element.
    bool clearHotMarks();
    // Makes room for that many more remembered face and edge hot marks, in memory backed by huge
    // pages, before a walk marks a large part: the flag setters then never grow the lists.
    void reserveHotMarks(int faces, int edges);
    // Click selection of one element, read with the live Shift and Ctrl state: Shift adds, Ctrl
    // on a selected element removes it, otherwise the selection is replaced. One undo macro per
    // change. -1 when the mesh is locked or the element is missing, else 0.
    int clickSelectVertex(int v);
    int clickSelectEdge(KZEdge *edge);
    int clickSelectFace(int f);

    // --- Loop and flood selection (kzmeshloops.cpp) ------------------------------------------------
    // Walks the line of edges straight on across quad vertices from edge (which itself is left
    // alone), leaving through its lower end with direction true, its higher end with false, and
    // marks each edge reached: mark KZEdge::Selected pushes one select command per edge,
    // KZEdge::Hot sets the hot flag without a command; any other mark does nothing. The walk stops
    // at triangles, at vertices with one face or more than four, where no straight continuation
    // exists and at an edge that already carries the mark (so a closed loop ends where it began).
    // Callers run both directions; no macro is opened here.
    void selectEdgeLoop(KZEdge *edge, bool direction, int mark);
    // Floods from face f across the edges of its sides (with stopAtSelectedEdges, never across a
    // selected edge) and pushes one select command per reached face that is occupied, unselected
    // and not hidden; hidden faces pass the flood on. Nothing on a locked mesh; no macro.
    void selectConnectedFaces(int f, bool stopAtSelectedEdges);

    // --- Node fields ----------------------------------------------------------------------------
    // The drawing record and the normal builder are made on first use: a bone's three display
    // meshes, of which a large skeleton has hundreds of thousands, need neither until drawn.
    KZRendererMesh *rendererMesh() const;
    KZMeshNormals *normalBuilder() const;
    // Makes room for that many more vertex and face records and slots, so that a small mesh
    // built to a known size takes no more than it needs.
    void reserveRecords(int vertices, int faces);

    bool hasNullSlots() const { return m_hasNullSlots; }
    void setHasNullSlots(bool set) { m_hasNullSlots = set; }
    // Renderer-defined bits telling how a special mesh is drawn.
    quint32 displayMode() const { return m_displayMode; }
    void setDisplayMode(quint32 mode) { m_displayMode = mode; }
    // Non-zero: the draw passes draw the mesh.
    int drawEnabled() const { return m_drawEnabled; }
    void setDrawEnabled(int enabled) { m_drawEnabled = enabled; }
    quint32 drawPassMask() const { return m_drawPassMask; }
    void setDrawPassMask(quint32 mask) { m_drawPassMask = mask; }
    // While set, per-corner normals are not recomputed.
    bool normalsFrozen() const { return m_normalsFrozen; }
    void setNormalsFrozen(bool frozen) { m_normalsFrozen = frozen; }
    bool isAnchor() const { return m_anchor; }
    void setAnchor(bool anchor) { m_anchor = anchor; }
    // A mesh whose vertices and faces are fixed in number (a deformer's lattice): its elements may
    // be moved and selected, but delete and topology commands and tools leave the mesh alone.
    bool isTopologyLocked() const { return m_topologyLocked; }
    void setTopologyLocked(bool locked) { m_topologyLocked = locked; }
    // Four colours the renderer uses instead of its own for special meshes; a colour with a
    // negative component is unset.
    zvm::Vector4 overrideColor(int i) const { return m_overrideColors[i]; }
    void setOverrideColor(int i, const zvm::Vector4 &color) { m_overrideColors[i] = color; }
    // How a tool overlay mesh is drawn: 0x1 points, 0x2 lines (edges and two-corner faces),
    // 0x4 filled faces, 0x8 faces culled with the view's Front option; 0 for scene meshes.
    int overlayDrawMask() const { return m_overlayDrawMask; }
    void setOverlayDrawMask(int mask) { m_overlayDrawMask = mask; }
    // The modifier, primitive or tag whose output this mesh is; null for a scene mesh. Not owned.
    KZNode *owner() const { return m_owner; }
    void setOwner(KZNode *owner) { m_owner = owner; }
    // The bone whose anchor mesh this is; not owned.
    KZBone *anchorBone() const { return m_anchorBone; }
    void setAnchorBone(KZBone *bone) { m_anchorBone = bone; }

public slots:
    // Passes the smooth angle on along its links and marks geometry dirty when there are faces.
    void refresh(KZNode *node);

protected:
    // A change of selection redraws the mesh in its selected or plain colours.
    void selectionChanging(bool selected) override;

private:
    // Returns the owner to tell about DirtyOwner when deferOwner is set.
    KZModifierNode *runUpdate(quint32 bits, bool deferOwner);
    // After the normals of a geometry update: notes the moves for the GPU mirror when the normals
    // took their move path and nothing else changed, else marks the vertex data changed.
    void noteRenderMoves(quint32 bits, bool movePass);
    // After an update: keeps the vertices its move pass moved for the next projection, or makes
    // that projection a whole one (kzmeshprojection.cpp).
    void noteScreenMoves(quint32 bits, bool movePass);
    void projectScreens(const KZCameraNode *camera, bool movedOnly);
    void dropRenderMoves()
    {
        m_renderMoves = false;
        m_renderMoved.clear();
        m_renderRegrouped.clear();
    }
    void registerFace(int f, int count, const qint32 *indices);
    // Frees a record of the slots: through its pool, or with delete when it came from elsewhere.
    void freeVertex(KZVertex *vertex);
    void freeFace(KZFace *face);
    void deleteAllRecords();
    // Deletes every edge and empties the table, after saving the flags and weights that differ
    // from a new edge's by key when saved is given.
    struct EdgeAttributes
    {
        quint8 flags;
        float weight;
    };
    void dropEdges(QHash<quint64, EdgeAttributes> *saved);
    // The next clearHotMarks walks every element.
    void forgetHotMarks();
    // Brings the pick index's tree of the kind (KZMeshPickIndex::Kind) up to date and clears the
    // hot marks a walk with clearHot would clear; false when the index cannot serve.
    bool preparePickIndex(int kind, bool clearHot);
    // Builds the table from the faces as rebuildEdges does (null vertex slots skipped); false
    // when a side was skipped.
    bool addFaceEdges();
    // buildFaces' edge table, from its arrays and the vertices' fresh face lists: the sides
    // grouped in parallel (KZFaceSideGroups); false when a side was left out.
    bool addFreshFaceEdges(const qint32 *counts, const qint32 *corners, const std::function<void()> &alongside);
    // The same table from stored keys that name exactly the faces' sides (KZStoredEdgeSides);
    // false, with nothing made, when they do not.
    bool addStoredFaceEdges(const KZStoredEdgeKeys &stored, const qint32 *counts, const qint32 *corners,
                            const std::function<void()> &alongside);
    // Enters the fresh records into the empty table in their order, after the caller's work;
    // cornerSides sizes the table.
    void enterFreshEdges(KZEdge *const *made, int edgeCount, int cornerSides, const std::function<void()> &alongside);
    // gatherSelection's steps: the selected faces listed (their corners marked), then the marked
    // vertices listed with their positions.
    void gatherSelectedFaces(char *marks);
    void listMarkedVertices(const char *marks);
    // Records whether the table just built from the faces lists every side of every face.
    void noteEdgesBuilt(bool everySide);
    // Incremental rebuilds (trackEdgeChanges): a change of face slot f noted;
    // a change of the lists that the track follows, counted (each also counts on the topology
    // stamp); the track taken up after a whole rebuild; the rebuild around the changed faces, false
    // (with nothing done) when the track cannot serve.
    void noteFaceTouched(int f)
    {
        if (m_edgeTrack.on && m_edgeTrack.valid)
            m_edgeTrack.touched.push_back(f);
    }
    void countTrackedChange() { ++m_edgeTrack.changes; }
    void startEdgeTrack(bool everySide);
    bool rebuildTouchedEdges();
    // rebuildTouchedEdges' steps: the touched faces' sides entered (new edges made as a whole
    // rebuild makes them), and the face lists of the edges they reach rewritten, the unused dropped.
    struct TouchedEdges;
    void enterTouchedSides(TouchedEdges &work);
    void rewriteTouchedEdges(TouchedEdges &work);

    struct RecordPools;
    std::unique_ptr<RecordPools> m_pools;  // every vertex, face and edge record of the mesh
    mutable std::unique_ptr<KZRendererMesh> m_rendererMesh;  // made by rendererMesh()
    mutable std::unique_ptr<KZMeshNormals> m_normals;        // made by normalBuilder()
    QVector<KZVertex *> m_vertices;  // owned; null = empty slot
    QVector<KZFace *> m_faces;       // owned; null = empty slot
    QVector<KZVertex *> m_liveVertices;
    QVector<KZFace *> m_liveFaces;
    QVector<qint32> m_usedShaders;
    QVector<qint32> m_selectedVertices;  // ascending
    QVector<qint32> m_selectedFaces;     // ascending
    QVector<zvm::Vector3> m_selectionPositions;
    QVector<float> m_storedPositions;  // x, y, z per vertex slot
    zvm::Vector3 m_selectionCentroid;
    quint64 m_gatherStamp = 0;
    static quint64 s_gatherClock;
    QList<KZModifierStackEntry> m_modifierStack;
    qint32 m_triangleCount = 0;
    quint32 m_dirty = DirtyAll;
    quint32 m_changed = RenderAll;
    bool m_hasNullSlots = false;
    quint32 m_displayMode = 0;
    quint32 m_drawPassMask = 0;
    int m_drawEnabled = 1;
    quint32 m_pendingChange = 0;
    bool m_normalsFrozen = false;
    bool m_anchor = false;
    bool m_topologyLocked = false;
    zvm::Vector4 m_overrideColors[4];
    int m_overlayDrawMask = 0;
    mutable std::unique_ptr<KZFloatNode> m_smoothAngle;  // made by smoothAngleNode()
    float m_smoothAngleValue = 0.0f;                     // the angle while m_smoothAngle is absent
    KZNode *m_owner = nullptr;
    KZBone *m_anchorBone = nullptr;
    // The last compaction's new index per old slot (-1: dropped); empty before the first.
    QVector<qint32> m_vertexRemap;
    QVector<qint32> m_faceRemap;
    KZEdgeTable m_edges;  // records owned (edge pool)
    QHash<const KZEdge *, float> m_edgeWeights;  // the weighted edges of m_edges
    std::vector<const zvm::Vector4 *> m_pointColors;  // per vertex slot; empty in most meshes
    std::vector<KZFace *> m_sourceFaces;              // per face slot; empty in most meshes
    // Hot marks the flag setters made since the last clearHotMarks (slot indices, edge keys,
    // face * 4 + corner); untracked marks may exist while m_hotUntracked is set.
    QVector<qint32> m_hotVertices;
    // A large part's marks fill millions of entries: their lists take whole huge pages.
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> m_hotFaces;
    std::vector<quint64, kzmemory::HugePageAllocator<quint64>> m_hotEdges;
    QVector<qint32> m_hotCorners;
    bool m_hotUntracked = true;
    // The pick index (a cache, made on the first indexed pick) and the stamps it is checked
    // against: the topology stamp counts changes of the element lists and edge table, the screen
    // stamp changes of the vertices' screen fields (a projection that changed one, any update
    // of the geometry, which may have changed them otherwise).
    std::unique_ptr<KZMeshPickIndex> m_pickIndex;
    // The incremental edge rebuild's state: on while tracking; valid while the table is what a
    // whole rebuild made at the last rebuild, which listed every side; the topology stamp then and
    // the changes counted since (a stamp that moved further means an untracked change); the face
    // slots changed since; per face slot four keys of the sides the last rebuild listed.
    struct EdgeTrack
    {
        bool on = false;
        bool valid = false;
        quint32 stamp = 0;
        quint32 changes = 0;
        std::vector<qint32> touched;
        std::vector<quint64> sides;
    };
    EdgeTrack m_edgeTrack;
    quint32 m_topologyStamp = 0;
    quint32 m_screenStamp = 0;
    // The topology stamp right after the edge table was last built from the faces, and whether
    // that build listed every face side.
    quint32 m_everySideStamp = 0;
    bool m_everySideListed = false;
    // Set by clone() for its copy's first full update, which keeps the edge table clone() built
    // (and by keepEdgesForNextUpdate()).
    bool m_edgesBuiltForUpdate = false;
    // The topology stamp the live lists, triangle count and used shaders were last gathered at,
    // and whether they were gathered since the last change the stamp does not count.
    quint32 m_liveStamp = 0;
    bool m_liveListed = false;
    // The moves pending for the GPU mirror (renderMovesOnly).
    std::vector<qint32> m_renderMoved;
    std::vector<qint32> m_renderRegrouped;
    bool m_renderMoves = false;
    quint64 m_changeEpoch = 0;
    // What the last projection used (camera matrix, half the viewport, topology stamp, vertex
    // slots; valid until something else writes screen fields or an update other than moves
    // runs) and the vertices moved since.
    struct ScreenBasis
    {
        float matrix[16];
        float halfWidth;
        float halfHeight;
        quint32 topology;
        qint32 slotCount;
    };
    ScreenBasis m_screenBasis = {};
    bool m_screenBasisValid = false;
    std::vector<qint32> m_screenMoved;
};
