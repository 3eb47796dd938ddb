// Screen projection of a mesh's vertices, for picking and the screen-space point pass.
#include "mesh/kzmeshnode.h"

#include "mesh/kzmeshrecords.h"
#include "render/kzcameranode.h"

#include <cmath>

void KZMeshNode::projectVertices(const KZCameraNode *camera)
{
    // Row vectors: clip = (x, y, z, 1) * M. Mesh coordinates are taken as world coordinates.
    const float *m = camera->viewProjection().m;
    const float halfWidth = camera->width() * 0.5f;
    const float halfHeight = camera->height() * 0.5f;
    const QVector<KZVertex *> live = m_liveVertices;
    for (KZVertex *vertex : live) {
        const float x = vertex->position.x;
        const float y = vertex->position.y;
        const float z = vertex->position.z;
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cz = m[2] * x + m[6] * y + m[10] * z + m[14];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        const float aw = std::fabs(cw);
        vertex->screen = zvm::Vector3((cx / aw + 1.0f) * halfWidth, (1.0f - cy / aw) * halfHeight, cz / cw);
    }
}
