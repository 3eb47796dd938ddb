#pragma once

#include "math/zvm.h"
#include "uv/kzleastsquares.h"

#include <QHash>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class KZFace;
class KZMeshNode;
class KZUVIsland;

// The engine behind conformal unwrapping and relaxing. It never changes a mesh's topology: it works
// on private copies of the source mesh, cut into islands (edge-connected groups of faces), flattens
// each island by a least-squares conformal map and writes the resulting UVs back into the source
// mesh's corners, as undoable edits except for the live relax of a UV drag.
//
// Working mesh (relax, the UV tool): every source vertex and every face of three or four corners,
// with each vertex split so that all corners on one working vertex carry one UV; UV seams thus
// separate islands. Seam copy (unwrap): the faces of three or four corners and non-zero area, with
// the selected edges of the source cut open. In both, a face's sourceFace names the source face it
// was made from. Orders are fixed (faces by ascending index), so layouts repeat on every run.
//
// Lives on the GUI thread; keeps no global state.
class KZUVUnwrapper
{
public:
    // Stages of an unwrap, reported to the stage observer with the seam copy and its islands.
    enum Stage { Solved, Scaled, Packed };
    using StageObserver = std::function<void(Stage, const KZMeshNode &seamCopy,
                                             const std::vector<QVector<qint32>> &islands)>;
    // Milliseconds spent in each stage of the last unwrap.
    struct Timings
    {
        double seamCopy = 0.0;  // seam copy and islands
        double solve = 0.0;
        double scale = 0.0;
        double pack = 0.0;
        double undo = 0.0;      // the undoable writes into the source mesh
    };

    KZUVUnwrapper();
    ~KZUVUnwrapper();
    KZUVUnwrapper(const KZUVUnwrapper &) = delete;
    KZUVUnwrapper &operator=(const KZUVUnwrapper &) = delete;

    // --- Working mesh and islands ---------------------------------------------------------------
    // Empties the vertex map and the working mesh's contents; the islands stay.
    void reset();
    void buildWorkMesh(const KZMeshNode *source);
    // Islands of the working mesh, in order of their lowest face.
    void buildIslands();
    // The faces reachable from start across edges shared with faces of three or more corners,
    // start included, ascending. Needs the mesh's edge table.
    static QVector<qint32> collectConnectedFaces(const KZMeshNode *mesh, int start);
    // Vertex, UV, pin and slot lists of every island for the live relax; each island that the
    // live relax solves gets its system factorised here.
    void fillIslandRecords(const KZMeshNode *source);
    // The unwrap's copy of the source: faces of three or four corners and non-zero 3D area, in
    // source order, with invalid or collapsed UVs replaced by the unit square and the selected
    // edges of the source cut open. Its corner flags are clear.
    static std::unique_ptr<KZMeshNode> buildSeamMesh(const KZMeshNode *source);

    // --- Solve ----------------------------------------------------------------------------------
    // The triangle in its own plane: p0 at the origin, p1 on the positive x axis.
    static void projectTriangle(const zvm::Vector3 &p0, const zvm::Vector3 &p1,
                                const zvm::Vector3 &p2, zvm::Vector2 &z0, zvm::Vector2 &z1,
                                zvm::Vector2 &z2);
    // The two conformal rows of the triangle (vertex slots id0, id1, id2; variables 2 slot and
    // 2 slot + 1).
    static void addTriangleRows(KZLeastSquares &solver, const zvm::Vector3 &p0,
                                const zvm::Vector3 &p1, const zvm::Vector3 &p2, int id0, int id1,
                                int id2);
    // One solve of an island of mesh: uvs (one per vertex slot) are the start and the pins'
    // values and receive the solution, unless the solve fails (no free variable, a non-finite
    // result), which leaves them as they were and returns false.
    static bool solveIsland(const KZMeshNode *mesh, QVector<zvm::Vector2> &uvs,
                            const QVector<qint32> &pins, const QVector<qint32> &faces,
                            const QHash<qint32, qint32> &vertexSlot,
                            KZLeastSquares::Backend backend = KZLeastSquares::Direct);
    // Two pins when fewer than two are given: the extreme vertices along the island's longest
    // extent (ties go to z), or the first face's corners 0 and 1 when both extremes are one vertex.
    static void choosePins(const KZMeshNode *mesh, const QVector<qint32> &faces,
                           QVector<qint32> &pins);

    // --- Operations on a source mesh ------------------------------------------------------------
    // Re-lays every island with two or more pinned corners (UV selected or locked), not all of
    // them pinned, around those corners; undoable, inside the macro "LSCM relax".
    void relax(KZMeshNode *source);
    // Solves the islands the records mark for it again from the source's current UVs and writes
    // them without undo. Needs fillIslandRecords on the same mesh.
    void liveRelax(KZMeshNode *source);
    // Cuts the source along its selected edges, flattens each island between two automatic pins,
    // scales it to its 3D area and packs the islands into the unit square; one undoable UV edit
    // per face, inside the caller's macro.
    void unwrap(KZMeshNode *source);

    // --- Packing --------------------------------------------------------------------------------
    // Scales and moves the island so that its longer UV side spans the cell size from the offset;
    // an island of UV extent below 1e-05 stays.
    static void fitIsland(KZMeshNode *mesh, const QVector<qint32> &faces, float ox, float oy,
                          float sx, float sy);
    // Moves the islands of mesh into the unit square (packed, or on a grid when no bin fits).
    void packIslands(KZMeshNode *mesh, const std::vector<QVector<qint32>> &islands) const;

    // --- State ----------------------------------------------------------------------------------
    std::vector<std::unique_ptr<KZUVIsland>> islands;
    // Each source face of three or more corners to its slot index.
    QHash<const KZFace *, qint32> sourceFaceIndex;
    std::unique_ptr<KZMeshNode> workMesh;
    // Working vertex of each source vertex slot; 0 for an empty slot.
    QVector<qint32> vertexMap;

    // The solver backend of relax and unwrap.
    KZLeastSquares::Backend backend = KZLeastSquares::Direct;
    // Bin sides that cannot hold the boxes (too small an area, narrower than the widest box,
    // lower than the tallest) are passed over without running the packer.
    bool binPreCheck = true;
    StageObserver stageObserver;
    Timings timings;
    // Islands of the last unwrap that were closed surfaces (no seam cut them open): each flattens
    // into a sliver.
    int closedIslands = 0;
};
