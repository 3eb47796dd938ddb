// Writes the large-mesh seed of the native corpus (fuzz/corpus/mesh-of-16384-triangles.kzm):
//   kz_fuzz_large_mesh_seed fuzz/corpus/mesh-of-16384-triangles.kzm
// A 64 x 128 grid of quads, each split into two triangles: 16,384 faces, the fewest an Open
// decodes from the file's bytes in several slices (all faces of one size, so the slices' starts
// are predicted), with the stored edges in the writer's key order (they become the edge table),
// UVs, a colour, shaders and one edge weight. Every number is fixed: the same file each time.

#include "io/kzdocumentrecords.h"
#include "io/kzrecordcapture.h"
#include "io/kzrecordwriter.h"
#include "mesh/kzmeshnode.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>

#include <cstdio>

namespace {

constexpr int kColumns = 64;
constexpr int kRows = 128;

void appendGrid(KZMeshNode &mesh)
{
    for (int y = 0; y <= kRows; ++y)
        for (int x = 0; x <= kColumns; ++x)
            mesh.appendVertex({float(x), float(y), float((x * y) % 5) * 0.125f});
    const int row = kColumns + 1;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            const qint32 v = y * row + x;
            const qint32 halves[2][3] = {{v, v + row, v + row + 1}, {v, v + row + 1, v + 1}};
            for (const auto &corners : halves) {
                const int f = mesh.appendFace(3, corners);
                KZFace *face = mesh.faceAt(f);
                for (int c = 0; c < 3; ++c) {
                    const qint32 at = corners[c];
                    face->uvs[c] = {float(at % row) / float(kColumns), float(at / row) / float(kRows)};
                }
                if (f % 97 == 0)
                    face->setColor(0, {0.25f, 0.5f, 0.75f, 1.0f});
                face->shaderIndex = f % 3 - 1;
            }
        }
    }
    mesh.rebuildEdges();
    mesh.storeEdgeWeight(mesh.findEdge(row + 1, row + 2), 0.5f);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.kzm>\n", argv[0]);
        return 2;
    }
    KZMeshNode mesh;
    mesh.setName(QStringLiteral("Triangles"));
    appendGrid(mesh);
    mesh.setSmoothAngle(45.0f);
    KZNodeRecord node;
    if (!kzrecord::captureNode(&mesh, node))
        return 1;
    // The ids are the handles of the objects at hand: fixed, so that the file is the same each time.
    node.id = 1;
    node.itemId = 1;
    node.parentItemId = 0;
    KZDocumentRecord document;
    document.nodes.append(node);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeDocument(out, document);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s: %d faces, %d stored edges, %lld bytes\n", argv[1], node.mesh.faces.size(),
                node.mesh.edges.size(), static_cast<long long>(bytes.size()));
    return 0;
}
