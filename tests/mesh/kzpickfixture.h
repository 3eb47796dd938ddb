#pragma once

// Scenes for the picking, snapping and selection tests: a document with meshes seen by a front
// camera (orthographic, 640 x 480, looking along +z: nearer is smaller z), projected and given
// front flags the way the draw pass gives them.

#include "kzmeshfixtures.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "scene/kzcameranode.h"

#include <memory>

namespace kzpick {

inline std::unique_ptr<KZCameraNode> frontCamera()
{
    auto camera = std::make_unique<KZCameraNode>(KZCameraNode::Front);
    camera->setViewportSize(640, 480);
    camera->updateMatrices();
    return camera;
}

// Brings the mesh up to date, projects it and sets the front flags as the renderer does: a face
// is front when it faces the eye, a vertex or edge when one of its faces is.
inline void prepare(KZMeshNode *mesh, const KZCameraNode *camera)
{
    mesh->update(mesh->dirty());
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (KZFace *face = mesh->faceAt(f))
            face->front = mesh->isFaceFacingCamera(camera, f) ? 1 : 0;
    }
    mesh->projectVertices(camera);
    for (KZVertex *vertex : mesh->vertices()) {
        if (!vertex)
            continue;
        vertex->front = 0;
        for (qint32 f : vertex->faces) {
            if (mesh->faceAt(f) && mesh->faceAt(f)->front)
                vertex->front = 1;
        }
    }
    for (KZEdge *edge : mesh->edges()) {
        edge->front = 0;
        for (qint32 f : edge->faces) {
            if (f >= 0 && f < mesh->faceCount() && mesh->faceAt(f) && mesh->faceAt(f)->front)
                edge->front = 1;
        }
    }
}

// Appends a square of the given size in the plane z, lower left corner (x, y), facing the front
// camera; corners counter-clockwise from the lower left. Returns the face index.
inline int addSquare(KZMeshNode *mesh, float x, float y, float z, float size)
{
    const int base = mesh->vertexCount();
    mesh->appendVertex({x, y, z});
    mesh->appendVertex({x + size, y, z});
    mesh->appendVertex({x + size, y + size, z});
    mesh->appendVertex({x, y + size, z});
    const qint32 corners[4] = {base, base + 1, base + 2, base + 3};
    return mesh->appendFace(4, corners);
}

// A request for the given element kinds that clears earlier hot marks, radius 10.
inline KZPickStruct request(bool vertices, bool edges, bool faces)
{
    KZPickStruct pick;
    pick.pickVertices = vertices;
    pick.pickEdges = edges;
    pick.pickFaces = faces;
    pick.clearHot = true;
    return pick;
}

// Screen position (pixels) of a world point.
inline zvm::Vector2 pixel(const KZCameraNode *camera, const zvm::Vector3 &world)
{
    const zvm::Vector3 s = camera->project(world);
    return {s.x, s.y};
}

} // namespace kzpick
