#pragma once

#include "mesh/kzmeshrecords.h"

class KZEdge;
class KZMeshNode;
class KZSolution;

// The patch operations: faces rearranged around one edge or face. Each checks the mesh (neither
// locked nor of fixed topology) and its elements first; a refused operation records no step and
// changes nothing.
namespace kzedit {

// Neither locked nor of fixed topology: the patch operations may change it.
bool patchEditable(const KZMeshNode *mesh);
// True when the two faces of the edge can be merged: an editable mesh, exactly two listed faces
// that exist, wind consistently through the edge and have the same corner count (3 or 4).
bool canMerge(const KZMeshNode *mesh, const KZEdge *edge);
// The quad the merge across the edge makes (canMerge holds): corners with their attributes, the
// first face's shader.
KZFace mergedQuad(const KZMeshNode *mesh, const KZEdge *edge);
// Merges the two faces of the edge into one quad as one "Patch" step; the quad's index, or -1
// when refused.
int mergeAcrossEdge(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge);
// "Patch": the merge with the edge's selection and weight kept for undo and the edge's ends
// deleted when the merge left them without faces. False when refused.
bool singlePatch(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge);
// "Serial Patch": merges across every edge of the edge loop through the edge (edges whose faces an
// earlier merge took are passed over). False when refused (no editable mesh or no edge).
bool serialPatch(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge);
// "Spin Edge": two triangles sharing the edge are re-split along their other diagonal, which
// takes the edge's selection and weight. False when refused.
bool spinEdge(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge);
// "Triangulate": splits quad f along the diagonal through corner `corner` (0-2 for even corners,
// 1-3 for odd ones). False when refused (no editable mesh or no quad).
bool triangulate(KZSolution *solution, KZMeshNode *mesh, int f, int corner);
// "Add Vertex": inserts a vertex at fraction t of the edge (from its lower vertex) and splits
// every face on the edge around it; the halves take over the edge's selection and weight. The new
// vertex, or -1 when refused (no editable mesh, no edge or a missing end).
int insertVertex(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge, float t);
// The same insertion drawn into a preview mesh (vertices and faces appended, nothing undoable);
// the new vertex of the preview, or -1 when insertVertex would refuse.
int previewInsertVertex(const KZMeshNode *mesh, const KZEdge *edge, float t, KZMeshNode *preview);

} // namespace kzedit
