/*
 * Replaces a face whose sides were cut with smaller faces that meet at the cut points. The cut
 * table gives each side's new vertex and parameter; faceCuts gathers the entries of one face by
 * corner, and the split functions turn them into pieces added to the mesh. The replaced face stays
 * in place, so the caller deletes it after a split. New vertices must be in the table before
 * faceCuts runs, while carryOver and dropUnusedNewVertices work on what the splitting left.
 */
#include "edit/kzeditcutfaces.h"

#include "edit/kzeditfaces.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

using kzeditfaces::FaceSide;
using kzeditfaces::FaceSides;
using zvm::Vector2;

namespace {

// The UV of the cut point of side k (corner k to corner k + 1), measured from the corner with the
// lower vertex index.
Vector2 kzeditcutUV(const KZFace *face, int k, float parameter)
{
    const int n = qBound(1, int(face->cornerCount), 4);
    const int a = k % n;
    const int b = (k + 1) % n;
    // The parameter counts from the lower vertex, whichever way the face runs. On a side from
    // vertex 7 to vertex 3 with parameter 0.25 the UV lies a quarter of the way from 3 to 7, so
    // both faces on the side agree.
    const bool aLower = face->vertexIndices[a] < face->vertexIndices[b];
    const Vector2 &from = face->uvs[aLower ? a : b];
    const Vector2 &to = face->uvs[aLower ? b : a];
    return from + (to - from) * parameter;
}

} // namespace

namespace kzeditcut {

void addSplitFace(KZMeshNode *mesh, int count, const qint32 *corners, const Vector2 *uvs, int shader)
{
    mesh->addFace(count, corners, uvs, shader);
}

FaceCuts faceCuts(const KZFace *face, const CutTable &table)
{
    FaceCuts out;
    const FaceSides sides(face);
    out.n = sides.corners;
    for (const FaceSide &side : sides) {
        const auto it = table.find(sideKey(side.a, side.b));
        // An entry without a new vertex counts as uncut, so no piece can name vertex -1.
        if (it == table.end() || it->second.newVertex < 0)
            continue;
        out.cut[side.k] = true;
        out.vertex[side.k] = it->second.newVertex;
        out.uv[side.k] = kzeditcutUV(face, side.k, it->second.parameter);
        ++out.count;
    }
    return out;
}

bool splitTriangle(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts)
{
    // With all three sides cut, k = 0 matches first and the cut on side 2 is not used.
    for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3;
        const int k2 = (k + 2) % 3;
        if (!cuts.cut[k] || !cuts.cut[k1])
            continue;
        const qint32 *c = face->vertexIndices;
        const Vector2 *uv = face->uvs;
        // For k = 0 with cut points P0 and P1 the pieces are P0, c1, P1 and P0, P1, c2, c0, both
        // in the winding of the face.
        const qint32 tri[3] = {cuts.vertex[k], c[k1], cuts.vertex[k1]};
        const Vector2 triUV[4] = {cuts.uv[k], uv[k1], cuts.uv[k1], {}};
        const qint32 quad[4] = {cuts.vertex[k], cuts.vertex[k1], c[k2], c[k]};
        const Vector2 quadUV[4] = {cuts.uv[k], cuts.uv[k1], uv[k2], uv[k]};
        addSplitFace(mesh, 3, tri, triUV, face->shaderIndex);
        addSplitFace(mesh, 4, quad, quadUV, face->shaderIndex);
        return true;
    }
    return false;
}

void splitQuadAcross(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts, int k)
{
    const qint32 *c = face->vertexIndices;
    const Vector2 *uv = face->uvs;
    const int k1 = (k + 1) % 4;
    const int k2 = (k + 2) % 4;
    const int k3 = (k + 3) % 4;
    // For k = 0 this gives P0, c1, c2, P2 and P0, P2, c3, c0; the new edge runs in opposite
    // directions in the two, which keeps the winding.
    const qint32 first[4] = {cuts.vertex[k], c[k1], c[k2], cuts.vertex[k2]};
    const Vector2 firstUV[4] = {cuts.uv[k], uv[k1], uv[k2], cuts.uv[k2]};
    const qint32 second[4] = {cuts.vertex[k], cuts.vertex[k2], c[k3], c[k]};
    const Vector2 secondUV[4] = {cuts.uv[k], cuts.uv[k2], uv[k3], uv[k]};
    addSplitFace(mesh, 4, first, firstUV, face->shaderIndex);
    addSplitFace(mesh, 4, second, secondUV, face->shaderIndex);
}

void splitQuadCorner(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts, int k)
{
    const qint32 *c = face->vertexIndices;
    const Vector2 *uv = face->uvs;
    const int k1 = (k + 1) % 4;
    const int k2 = (k + 2) % 4;
    const int k3 = (k + 3) % 4;
    const qint32 corner[3] = {cuts.vertex[k], c[k1], cuts.vertex[k1]};
    const Vector2 cornerUV[4] = {cuts.uv[k], uv[k1], cuts.uv[k1], {}};
    // Without its corner the quad has five sides, so the diagonal from the cut point k to corner k
    // + 3 divides the rest into a quad and a triangle.
    const qint32 quad[4] = {cuts.vertex[k], cuts.vertex[k1], c[k2], c[k3]};
    const Vector2 quadUV[4] = {cuts.uv[k], cuts.uv[k1], uv[k2], uv[k3]};
    const qint32 rest[3] = {cuts.vertex[k], c[k3], c[k]};
    const Vector2 restUV[4] = {cuts.uv[k], uv[k3], uv[k], {}};
    addSplitFace(mesh, 3, corner, cornerUV, face->shaderIndex);
    addSplitFace(mesh, 4, quad, quadUV, face->shaderIndex);
    addSplitFace(mesh, 3, rest, restUV, face->shaderIndex);
}

void carryOver(KZMeshNode *mesh, qint32 lower, qint32 higher, int newVertex, bool selected, float weight)
{
    for (qint32 end : {lower, higher}) {
        const KZEdge *half = mesh->findEdge(end, newVertex);
        // A half is missing when no face was divided along this side.
        if (!half)
            continue;
        if (selected)
            mesh->selectEdge(half, true);
        if (weight != 0.0f)
            mesh->setEdgeWeight(half, mesh->edgeWeight(half), weight);
    }
}

void dropUnusedNewVertices(KZMeshNode *mesh, int first)
{
    for (int v = qMax(0, first); v < mesh->vertexCount(); ++v) {
        if (const KZVertex *vertex = mesh->vertexAt(v); vertex && vertex->faces.isEmpty())
            mesh->deleteVertex(v);
    }
}

} // namespace kzeditcut
