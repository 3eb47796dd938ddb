#pragma once

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <memory>

// An n x n grid of quads in the z = 0 plane with unit spacing and UVs spanning the unit square,
// the test mesh of the benchmarks.
inline std::unique_ptr<KZMeshNode> benchGrid(int n)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->appendVertex({float(i), float(j), 0.0f});
    const int row = n + 1;
    const float step = 1.0f / float(qMax(1, n));
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 c[4] = {i + j * row, i + (j + 1) * row, i + 1 + (j + 1) * row, i + 1 + j * row};
            KZFace *face = mesh->faceAt(mesh->appendFace(4, c));
            face->uvs[0] = zvm::Vector2(i * step, j * step);
            face->uvs[1] = zvm::Vector2(i * step, (j + 1) * step);
            face->uvs[2] = zvm::Vector2((i + 1) * step, (j + 1) * step);
            face->uvs[3] = zvm::Vector2((i + 1) * step, j * step);
        }
    }
    return mesh;
}
