#pragma once

#include "edit/kzextruderecords.h"

#include "math/zvm.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QVector>

#include <memory>
#include <vector>

class KZCameraNode;
class KZFace;
class KZMeshNode;
class KZSolution;

// The extrusion of selected faces: a working copy of them (in a mesh the caller owns, such as a
// tool's guide) placed for a drag value, then committed to the real meshes as one undo step. The
// modes extrude, inset (Offset), solidify or move the faces along their normals.
class KZExtrude
{
public:
    enum Mode { Default, Offset, Solidify, MoveVertex };

    // Empties the working mesh (when there is one) and forgets it, and the records.
    void clear();
    // Rebuilds the working copy in `working` from the selected faces (of three or four corners) of
    // the meshes: one group per face (perFaces, except in Solidify) or per mesh. Locked and deleted
    // meshes are skipped, and meshes of fixed topology except in MoveVertex. With a camera each
    // group also takes the mirror partners of its faces.
    void build(KZMeshNode *working, const QList<KZMeshNode *> &meshes, int mode, bool perFaces,
               const KZCameraNode *symmetryCamera);
    // Each working vertex at its snapshot plus value times its direction (Default, Solidify, Move
    // Vertex).
    void applyDistance(float value);
    // The border vertices moved inwards by value within the face planes (Offset).
    void applyOffset(float value);
    // The working copy as undoable edits in one step: "Move" in MoveVertex, else "Extrude" (caps
    // selected, sides along each group's border, the source faces deleted, or in Solidify turned
    // round under a positive shell). Refused (false, nothing changed) without a solution, a working
    // copy or a group with faces.
    bool commit(KZSolution *solution, int mode, float value);
    // The symmetry step of the build: appends the mirror partners (under the camera) of the groups'
    // faces of mesh; faces some group already holds are passed over.
    static void addMirrorFaces(const KZCameraNode *camera, KZMeshNode *mesh,
                               std::vector<std::unique_ptr<KZExtrudeGroup>> &groups);

    KZMeshNode *working() const { return m_working; }
    const std::vector<std::unique_ptr<KZExtrudeGroup>> &groups() const { return m_groups; }
    const std::vector<std::unique_ptr<KZExtrudeBorderEdge>> &borderEdges() const { return m_borderEdges; }

private:
    void collectGroups(const QList<KZMeshNode *> &meshes, int mode, bool perFaces, const KZCameraNode *camera);
    void addWorkingVertices();
    void addWorkingFaces();
    void collectDirections();
    void collectBorderEdges();
    void commitMove(KZSolution *solution);
    void commitGroup(KZExtrudeGroup &group, int mode, float value);
    void commitFace(KZExtrudeGroup &group, const KZExtrudeFace &record, int mode, float value);

    KZMeshNode *m_working = nullptr;  // not owned
    std::vector<std::unique_ptr<KZExtrudeGroup>> m_groups;
    QHash<const KZFace *, KZExtrudeFace *> m_workingFaces;
    std::vector<std::unique_ptr<KZExtrudeBorderEdge>> m_borderEdges;
    QHash<qint32, QPair<KZExtrudeBorderEdge *, KZExtrudeBorderEdge *>> m_borderVertices;
    // Per working vertex: the normalised sum of its faces' normals (zero when the sum is zero).
    QVector<zvm::Vector3> m_directions;
};
