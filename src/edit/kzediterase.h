#pragma once

#include <QtGlobal>

class KZCameraNode;
class KZMeshNode;
class KZSolution;

// The erase operations: one element deleted as one undo step, with its mirror image when a
// symmetry camera is given. Each refuses (false, nothing changed) a missing, locked or
// fixed-topology mesh and an element that is not there.
namespace kzedit {

// Neither locked nor of fixed topology: the erase operations may change it.
bool erasable(const KZMeshNode *mesh);
// "Delete Vertex": the vertex with its faces.
bool eraseVertex(KZSolution *solution, KZMeshNode *mesh, int v, const KZCameraNode *symmetryCamera);
// "Delete Face".
bool eraseFace(KZSolution *solution, KZMeshNode *mesh, int f, const KZCameraNode *symmetryCamera);
// "Delete Edge": the line polygon along the edge a-b, or else every face on it.
bool eraseEdge(KZSolution *solution, KZMeshNode *mesh, qint32 a, qint32 b, const KZCameraNode *symmetryCamera);

} // namespace kzedit
