#pragma once

#include "math/zvm.h"

#include <QtGlobal>

#include <map>
#include <utility>

class KZFace;
class KZMeshNode;

// The face splitting the ring cut and the knife cut share (kzeditringcut.cpp, kzeditknifecut.cpp).
namespace kzeditcut {

// One cut side of the faces being split.
struct CutSide
{
    float parameter = 0.0f;  // from the lower vertex
    zvm::Vector3 position;
    int newVertex = -1;
    // The knife's edge attributes before the cut.
    bool selected = false;
    float weight = 0.0f;
};

// Ordered by lower vertex, then higher vertex, so the new vertices come in a fixed order.
using CutTable = std::map<std::pair<qint32, qint32>, CutSide>;

inline std::pair<qint32, qint32> sideKey(qint32 a, qint32 b)
{
    return {qMin(a, b), qMax(a, b)};
}

// The cut sides of a face: per corner k whether side k is cut, with its new vertex and UV.
struct FaceCuts
{
    int n = 0;
    bool cut[4] = {};
    qint32 vertex[4] = {-1, -1, -1, -1};
    zvm::Vector2 uv[4];
    int count = 0;
};

FaceCuts faceCuts(const KZFace *face, const CutTable &table);
// A face of the mesh with the shader and (when given) the UVs of the face it replaces.
void addSplitFace(KZMeshNode *mesh, int count, const qint32 *corners, const zvm::Vector2 *uvs, int shader);
// Splits a triangle at the first k whose sides k and k + 1 are cut: a triangle at corner k + 1 and
// a quad. False when no such pair exists.
bool splitTriangle(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts);
// Splits a quad cut on the opposite sides k and k + 2 into two quads.
void splitQuadAcross(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts, int k);
// Cuts corner k + 1 off a quad whose sides k and k + 1 are cut: a triangle at the corner, a quad
// and a triangle.
void splitQuadCorner(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts, int k);
// Selects the halves of a cut edge that was selected and gives them its weight.
void carryOver(KZMeshNode *mesh, qint32 lower, qint32 higher, int newVertex, bool selected, float weight);
// Deletes the vertices from `first` on that belong to no face: the ones a cut made on sides of
// faces it did not divide.
void dropUnusedNewVertices(KZMeshNode *mesh, int first);

} // namespace kzeditcut
