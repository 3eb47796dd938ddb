#pragma once

#include "math/zvm.h"

#include <QList>

#include <vector>

class KZEdge;
class KZMeshNode;
class KZSolution;

// One bevelled edge. Corners 0 and 1 lie in the first face of the edge (at its lower and higher
// end), corners 2 and 3 in the second face (at its higher and lower end); each slides from its
// base along the neighbouring side of its face.
struct KZBevelEdge
{
    KZMeshNode *mesh = nullptr;
    KZEdge *edge = nullptr;  // looked up again after every edge rebuild
    qint32 lower = 0;
    qint32 higher = 0;
    int faces[2] = {-1, -1};
    zvm::Vector3 direction[4];
    zvm::Vector3 base[4];
    zvm::Vector3 position[4];
    int previewCorner[4] = {-1, -1, -1, -1};
    int newCorner[4] = {-1, -1, -1, -1};
    int previewFace = -1;
    // The corner after the lower vertex in the first face is the higher vertex.
    bool forward = false;
};

// The bevelled edges of one mesh (a mesh may have none).
struct KZBevelGroup
{
    KZMeshNode *mesh = nullptr;
    std::vector<KZBevelEdge> edges;
};

// The bevel: each selected edge between two polygons is replaced by a quad whose corners slide
// from the edge's ends along the neighbouring sides of both faces. Where two bevelled edges of one
// face meet, the face's corner moves to the crossing of the two slid sides; the triangular
// openings at the ends of a bevelled edge stay.
namespace kzedit {

// One group per unlocked mesh of the list (null meshes are skipped), holding its selected edges
// between two faces of three or more corners, every corner at its base.
std::vector<KZBevelGroup> collectBevelEdges(const QList<KZMeshNode *> &meshes);
// Slides every corner to base + amount x direction (no undo).
void setBevelAmount(std::vector<KZBevelGroup> &groups, float amount);
// Commits the edges at their current positions as one "Bevel" step of the solution and empties
// the groups. Refused (false, nothing changed) when no group holds an edge.
bool bevel(KZSolution *solution, std::vector<KZBevelGroup> &groups);

} // namespace kzedit
