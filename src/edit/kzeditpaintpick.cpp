#include "edit/kzeditpaintpick.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"

#include <cmath>
#include <limits>

namespace kzedit {

namespace {

// The pick ray with two axes across it: a face whose corners all lie on one side of the ray along
// either axis cannot be hit, which spares the exact test for nearly every face.
struct PaintRay
{
    zvm::Vector3 origin;
    zvm::Vector3 direction;
    zvm::Vector3 across1;
    zvm::Vector3 across2;
    float o1 = 0.0f;
    float o2 = 0.0f;
};

// The nearest hit so far: its distance along the ray, face, half and barycentric coordinates.
struct PaintHit
{
    float distance = std::numeric_limits<float>::infinity();
    const KZFace *face = nullptr;
    int half = 0;
    float a = 0.0f;
    float b = 0.0f;
};

PaintRay paintRay(const zvm::Vector3 &origin, const zvm::Vector3 &direction)
{
    PaintRay ray;
    ray.origin = origin;
    ray.direction = direction;
    const zvm::Vector3 helper =
        std::fabs(direction.x) < 0.6f ? zvm::Vector3(1.0f, 0.0f, 0.0f) : zvm::Vector3(0.0f, 1.0f, 0.0f);
    ray.across1 = direction.cross(helper).normalized();
    ray.across2 = direction.cross(ray.across1);
    ray.o1 = ray.across1.dot(origin);
    ray.o2 = ray.across2.dot(origin);
    return ray;
}

// Per vertex, bits for below and above the ray along each axis (a small margin counts as both);
// 0 for an empty slot.
void markSides(const KZMeshNode *mesh, const PaintRay &ray, QVector<quint8> &sides)
{
    const int vertices = mesh->vertexCount();
    sides.resize(vertices);
    quint8 *sideOf = sides.data();
    for (int v = 0; v < vertices; ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        quint8 side = 0;
        if (vertex) {
            const float d1 = ray.across1.dot(vertex->position) - ray.o1;
            const float d2 = ray.across2.dot(vertex->position) - ray.o2;
            const float margin = 1e-4f * (1.0f + std::fabs(d1) + std::fabs(d2));
            side = quint8((d1 < margin ? 1 : 0) | (d1 > -margin ? 2 : 0) | (d2 < margin ? 4 : 0)
                          | (d2 > -margin ? 8 : 0));
        }
        sideOf[v] = side;
    }
}

// Whether the face may be hit: its corners straddle the ray along both axes (a corner outside the
// vertex list leaves the exact test to decide).
bool mayHit(const KZFace *face, const QVector<quint8> &sides)
{
    quint8 straddle = 0;
    for (int c = 0; c < face->cornerCount; ++c) {
        const int index = face->vertexIndices[c];
        if (index < 0 || index >= sides.size())
            return true;
        straddle |= sides[index];
    }
    return (straddle & 0x3) == 0x3 && (straddle & 0xc) == 0xc;
}

// Tests the face's triangles against the ray; a nearer hit ahead of the origin replaces the best.
void hitFace(const KZMeshNode *mesh, const KZFace *face, const PaintRay &ray, PaintHit &best)
{
    zvm::Vector3 p[4];
    for (int c = 0; c < face->cornerCount; ++c) {
        const KZVertex *vertex = mesh->cornerVertex(face, c);
        if (!vertex)
            return;
        p[c] = vertex->position;
    }
    const int halves = face->cornerCount == 4 ? 2 : 1;
    for (int h = 0; h < halves; ++h) {
        zvm::Vector3 d = ray.direction;
        float t = 0.0f, a = 0.0f, b = 0.0f;
        const bool hit = h == 0 ? intersectRayTriangle(ray.origin, d, p[0], p[1], p[2], &t, &a, &b)
                                : intersectRayTriangle(ray.origin, d, p[2], p[3], p[0], &t, &a, &b);
        // Hits behind the eye are not under the cursor.
        if (!hit || !(t >= 0.0f) || !(t < best.distance))
            continue;
        best.distance = t;
        best.face = face;
        best.half = h;
        best.a = a;
        best.b = b;
    }
}

void hitMesh(const KZMeshNode *mesh, const PaintRay &ray, QVector<quint8> &sides, PaintHit &best)
{
    markSides(mesh, ray, sides);
    const int count = mesh->faceCount();
    for (int f = 0; f < count; ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face || !face->front || (face->flags & KZFace::Hidden) || face->cornerCount < 3 || face->cornerCount > 4)
            continue;
        if (mayHit(face, sides))
            hitFace(mesh, face, ray, best);
    }
}

} // namespace

bool pickPaintTexel(const zvm::Vector3 &origin, const zvm::Vector3 &direction, QVector<quint8> &sides,
                    zvm::Vector2 *uv)
{
    const KZProject *project = KZProject::instance();
    if (!project)
        return false;
    const PaintRay ray = paintRay(origin, direction);
    PaintHit best;
    for (KZMeshNode *mesh : project->meshes())
        if (mesh && !mesh->isDeleted() && mesh->isSelected() && !mesh->isLocked())
            hitMesh(mesh, ray, sides, best);
    if (!best.face)
        return false;
    const int order[2][3] = {{0, 1, 2}, {2, 3, 0}};
    const zvm::Vector2 &up = best.face->uvs[order[best.half][0]];
    const zvm::Vector2 &uq = best.face->uvs[order[best.half][1]];
    const zvm::Vector2 &ur = best.face->uvs[order[best.half][2]];
    *uv = up + (uq - up) * best.a + (ur - up) * best.b;
    return true;
}

} // namespace kzedit
