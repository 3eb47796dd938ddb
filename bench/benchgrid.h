#pragma once

#include "mesh/kzmeshnode.h"

#include <memory>

// An n x n grid of quads in the z = 0 plane with unit spacing, the test mesh of the benchmarks.
inline std::unique_ptr<KZMeshNode> benchGrid(int n)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->appendVertex({float(i), float(j), 0.0f});
    const int row = n + 1;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 c[4] = {i + j * row, i + (j + 1) * row, i + 1 + (j + 1) * row, i + 1 + j * row};
            mesh->appendFace(4, c);
        }
    }
    return mesh;
}
