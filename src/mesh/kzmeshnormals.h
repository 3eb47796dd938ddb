#pragma once

#include "app/kzmemory.h"
#include "math/zvm.h"

#include <QSet>
#include <QVector>

#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

class KZFace;
class KZMeshNode;
class KZTagNormal;

// Computes the per-corner normals of a mesh's triangles and quads. Faces meeting at a vertex are
// grouped into smoothing groups: taking the vertex's faces in face and corner order, a face joins
// the first group of the vertex whose running (unnormalised) normal sum lies within the mesh's
// smooth angle of the face normal, otherwise it opens a new group; every corner then gets its
// group's normalised sum. With a normal tag, faces of a sharp pair never share a group, and
// corners can carry fixed or rotated normals.
//
// Working data, kept between computations:
// - Each face's corner vertices in one compact array, built once per topology (the mesh's
//   topology stamp and slot counts); the passes read it instead of the face records. A vertex's
//   corners come from its own face list (KZVertex::faces), with the corner numbers kept beside.
// - The positions of the last computation.
// A pass computes the face normals from the positions, then regroups every vertex on its own;
// both steps split into parallel jobs on large meshes, each face and each corner written by one
// job only, so the result does not depend on the thread count. The face normals are scratch:
// the full pass frees them when it ends, and the move path computes those it reads.
//
// Moves: when the caller vouches that only vertex positions can have changed since the last
// computation (a drag), the builder compares the positions with the ones it last used and
// recomputes only the corners of the vertices of the faces around the moved vertices,
// regrouping each such vertex exactly as the full pass does, so the result is the same to the
// bit. It falls back to the full pass whenever anything else it reads (topology, smooth angle,
// tag data, the mesh rotation) differs from the last computation.
class KZMeshNormals
{
public:
    KZMeshNormals() = default;

    // Plain computation. With moves, the caller vouches that nothing but vertex positions changed
    // since the last call (faces, corner normals and tag untouched): only what the moved vertices
    // reach is redone.
    void computeSmooth(KZMeshNode *mesh, bool moves = false);
    // Computation with the tag's sharp pairs and corner records; plain when the tag has no
    // records.
    void computeFromTag(KZMeshNode *mesh, KZTagNormal *tag, bool moves = false);
    // Drops what the move path keeps, so that the next computation is a full one (called when
    // an update leaves the normals alone, since they may then be changed elsewhere).
    void forgetMoves();
    // The mesh's topology stamp moved from before to after without any change of its vertex or
    // face slots or corners (the edge table was rebuilt): the corner adjacency stays current.
    void keepTopology(quint32 before, quint32 after);

    KZMeshNode *mesh() const { return m_mesh; }
    // Counts the computations that took the move path; after one, the vertices whose position
    // changed and those whose corners were regrouped (every corner normal it may have changed).
    quint64 movePasses() const { return m_movePasses; }
    const std::vector<qint32> &movedVertices() const { return m_moved; }
    const std::vector<qint32> &regroupedVertices() const { return m_regroup; }
    // Whether passes may use eight-wide instructions where the processor has them (they give the
    // same bits as the four-wide ones); on unless a test compares both ways.
    static void setWideAllowed(bool allowed);

private:
    // Arrays of one element per face, corner or vertex slot: on huge pages once they are large,
    // so that a large mesh's first pass does not fault them in 4 KB at a time.
    template<typename T>
    using SlotArray = std::vector<T, kzmemory::HugePageAllocator<T>>;

    // Topology inputs of the passes, rebuilt when the mesh's topology stamp or slot counts move.
    struct Topology
    {
        const KZMeshNode *mesh = nullptr;
        quint32 stamp = 0;
        qint32 vertexCount = -1;
        qint32 faceCount = -1;
        // Per face slot its corner vertices, compactly: in first the vertex of corner 0, -1 for
        // a face that takes no normals (empty slot, not three or four corners, a corner off the
        // vertex slots); in offsets three signed 16-bit offsets of corners 1 to 3 from it, the
        // third the lowest value for a triangle. A face whose offsets do not fit has the lowest
        // value in the first offset and is read from its record. Ten bytes a face instead of
        // sixteen; the face records, read instead, would cost the passes more.
        SlotArray<qint32> first;
        SlotArray<qint16> offsets;
        // Per vertex slot, which corner of each face in its face list is the vertex's, two bits a
        // face in list order, where the list names exactly the faces that take normals at the
        // vertex, in face order, one corner each, and at most seven; all bits set elsewhere (its
        // corners are then worked out from the list each time).
        SlotArray<quint16> cornerCodes;
        qint64 cornerTotal = 0;  // corners of the faces that take normals
    };
    // Tag inputs of one face record that the corner normals depend on, with the record's place.
    struct RecordInputs
    {
        qint32 record;
        quint8 mode[4];
        zvm::Quaternion value[4];
    };
    // What the move path needs besides the topology: the inputs of the last computation, to tell
    // that only positions changed.
    struct MoveState
    {
        bool valid = false;
        const KZMeshNode *mesh = nullptr;
        const KZTagNormal *tag = nullptr;  // null for the plain computation
        float smoothAngle = 0.0f;
        zvm::Quaternion rotation;
        QSet<quint64> splitPairs;
        // The tag's record count and, in record order, the inputs of the records whose inputs
        // are not those of a new record (nearly every record of a mesh is left automatic, so
        // the copy stays small).
        int recordCount = 0;
        std::vector<RecordInputs> records;
    };
    struct Group
    {
        zvm::Vector3 sum;
        qint32 count;
        qint32 creator;  // the face that opened it
    };
    // Per-job scratch of the regrouping.
    struct Scratch
    {
        std::vector<Group> groups;
        std::vector<qint32> cornerGroups;
        std::vector<qint32> corners;  // of the vertex being regrouped
        // At a vertex with many groups: the groups by the cell of their direction, each group's
        // cell, and the groups a face's direction may join.
        std::unordered_map<quint64, std::vector<qint32>> cells;
        std::vector<quint64> groupCells;
        std::vector<qint32> candidates;
        // At a vertex with many faces and a tag: each face's first place in the corner list, and
        // the first place of a face it forms a sharp pair with.
        std::unordered_map<qint32, qint32> firstPlace;
        std::unordered_map<qint32, qint32> firstSharp;
    };

    bool topologyCurrent(const KZMeshNode *mesh) const;
    void buildTopology(KZMeshNode *mesh);
    // Copies every vertex position into m_positions (zero for an empty slot) and gathers each
    // vertex's corners into the pass's corner scratch from the same reads.
    void readVertices(const KZMeshNode *mesh);
    // Every face and corner; leaves what the move path starts from.
    void computeFull(KZMeshNode *mesh, KZTagNormal *tag);
    // The move path; false when the last computation does not allow it (nothing changed then).
    bool computeMoves(KZMeshNode *mesh, KZTagNormal *tag);
    bool sameInputs(const KZMeshNode *mesh, const KZTagNormal *tag) const;
    void captureState(KZMeshNode *mesh, KZTagNormal *tag);
    // Face normals of the listed faces (all faces when list is null) from m_positions, into
    // m_faceNormals.
    void computeFaceNormals(KZMeshNode *mesh, const qint32 *list, int count);
    // Regroups the corners of vertex v and writes their normals (and corner records).
    // The vertex's corners are read from its face list unless given (count of them, or -1).
    void regroupVertex(KZMeshNode *mesh, KZTagNormal *tag, int v, Scratch &scratch,
                       const qint32 *corners = nullptr, int count = -1) const;
    // The path of most vertices, four at a time: every face at the vertex joins the first group.
    // Gives the vertices (-1: none) that take it their one normal and returns them as a lane
    // mask; the others are left for regroupVertex. Vertex j's corners are
    // ring[start[j] .. start[j + 1]). The normal goes to the vertex's corners, or with
    // vertexNormals to vertexNormals[v], marked in m_vertexSmooth, for writeSmoothCorners.
    int smoothFour(KZFace *const *faces, const qint32 vertices[4], const qint32 *start, const qint32 *ring,
                   zvm::Vector3 *vertexNormals);
    // Regroups the listed vertices (all when list is null) in parallel slices.
    // With a list, its vertices' corners are in listRing[listStart[k] .. listStart[k + 1]).
    void regroupVertices(KZMeshNode *mesh, KZTagNormal *tag, const qint32 *list, int count,
                         const qint32 *listStart = nullptr, const qint32 *listRing = nullptr);
    // Writes the normals the full pass left in m_vertexNormals to their corners, face by face:
    // the records are then read in memory order instead of around each vertex.
    void writeSmoothCorners(KZMeshNode *mesh);

    KZMeshNode *m_mesh = nullptr;
    Topology m_topology;
    MoveState m_moves;
    float m_limit = 0.0f;  // cosine of the smooth angle, for the pass under way
    SlotArray<zvm::Vector3> m_positions;
    // Scratch in one block from the plain heap, taken uninitialised (every element read is
    // written first). The full pass gives it back when it ends, so a mesh between updates keeps
    // none of it and the next pass finds the heap's pages ready; the move path keeps its block
    // from one move to the next.
    // - m_faceNormals, per face slot (and one more): in the full pass every face's normal, in
    //   the move path those of the faces the last move read.
    // - m_vertexNormals and m_vertexSmooth, per vertex slot, in the full pass without tag: the
    //   normal of all the vertex's corners where all its faces form one group (m_vertexSmooth
    //   1), else left to the regrouping's own writes.
    // Points them at a block for these counts (no vertex part for a vertex count of -1).
    void takeScratch(int faceCount, int vertexCount);
    // In the full pass, each vertex's corners, gathered as its position is read, in a second
    // block (each block stays small enough for the heap to keep it for the next pass):
    // m_cornerCounts[v] of them from m_corners + m_cornersAt[v]; kNotGathered where the
    // vertex's share of the block was too small (they are then read from its face list).
    void takeCornerScratch(int vertexCount, qint64 cornerTotal);
    static constexpr quint8 kNotGathered = 0xff;
    void dropScratch();
    struct FreeScratch
    {
        void operator()(void *data) const { std::free(data); }
    };
    std::unique_ptr<char[], FreeScratch> m_scratchBlock;
    int m_scratchFaces = -1;
    int m_scratchVertices = -1;
    zvm::Vector3 *m_faceNormals = nullptr;
    zvm::Vector3 *m_vertexNormals = nullptr;
    quint8 *m_vertexSmooth = nullptr;
    std::unique_ptr<char[], FreeScratch> m_cornerBlock;
    qint32 *m_cornersAt = nullptr;
    quint8 *m_cornerCounts = nullptr;
    qint32 *m_corners = nullptr;
    qint64 m_cornerRoom = 0;
    // Scratch of the move path.
    std::vector<qint32> m_moved;
    std::vector<qint32> m_touchedFaces;
    std::vector<qint32> m_regroupStart;  // the corners of m_regroup's vertices, side by side
    std::vector<qint32> m_regroupRing;
    std::vector<qint32> m_regroup;
    quint64 m_movePasses = 0;
    SlotArray<quint8> m_faceMarks;    // all zero between passes
    SlotArray<quint8> m_vertexMarks;  // all zero between passes
    std::vector<Scratch> m_scratch;
};
