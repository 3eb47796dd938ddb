#pragma once

#include "io/kzdocumentrecords.h"
#include "io/kznoderecords.h"
#include "scene/kznodetype.h"

#include <QDataStream>
#include <QFile>
#include <QString>

namespace kztest {

// An n x n grid of quads in the plane z = 0, its vertices row by row.
inline KZMeshRecord gridMeshRecord(int n)
{
    KZMeshRecord mesh;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh.vertices.append({zvm::Vector3(float(i), float(j), 0.0f), 0.0f});
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            KZMeshFaceRecord face;
            face.count = 4;
            const qint32 corners[4] = {i + j * (n + 1), i + (j + 1) * (n + 1), i + 1 + (j + 1) * (n + 1),
                                       i + 1 + j * (n + 1)};
            for (int c = 0; c < 4; ++c)
                face.corners[c].vertex = corners[c];
            mesh.faces.append(face);
        }
    }
    return mesh;
}

// A native file of one mesh named "Grid", an n x n grid of quads in the z = 0 plane.
inline bool writeGridDocument(const QString &path, int n)
{
    KZDocumentRecord document;
    KZNodeRecord mesh;
    mesh.type = N_MESH;
    mesh.id = 1;
    mesh.itemId = 1;
    mesh.prefix.name = QStringLiteral("Grid");
    mesh.mesh = gridMeshRecord(n);
    document.nodes.append(mesh);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    kzrecord::writeDocument(out, document);
    return out.status() == QDataStream::Ok;
}

} // namespace kztest
