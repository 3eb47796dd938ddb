#pragma once

// Small native files whose modifiers or 3D text would build far more than any model needs: a
// cloner of 2^26 copies of a quad, a cloner of 8,192 under another of 8,192, three level-5
// subdivisions in a row, a cloner of 10,000 under a level-5 subdivision, a cloner of a million, a
// level-5 subdivision of a 60 x 60 grid and a 3D text of 5,000 characters at the largest Segment.
// Each opens; the result that passes its limit is refused with a message, and the rest builds.
// Shared by the build-limit test (tests/io) and bench_buildlimits, which writes them for the fuzz
// corpus too. Header-only.

#include "io/kzdocumentrecords.h"
#include "io/kzrecordwriter.h"
#include "scene/kznodetype.h"

#include <QBuffer>
#include <QDataStream>
#include <QString>
#include <QVector>

#include <cmath>
#include <initializer_list>

namespace kzbuildlimitfiles {

struct LimitFile
{
    const char *name;
    QByteArray bytes;
    // The node whose result is refused (the message names it); empty where the result is built.
    QString refused;
};

inline QByteArray written(const KZDocumentRecord &document)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeDocument(out, document);
    return bytes;
}

// An empty node of that kind and name at the top of the tree (id and item 1), which the
// modifiers below hang under.
inline KZNodeRecord topNode(quint32 type, const QString &name)
{
    KZNodeRecord node;
    node.type = type;
    node.id = 1;
    node.itemId = 1;
    node.prefix.name = name;
    return node;
}

// A mesh node of a grid of cells x cells quads in the z = 0 plane, one unit per cell.
inline KZNodeRecord gridMesh(int cells)
{
    KZNodeRecord node = topNode(N_MESH, QStringLiteral("Grid"));
    const int side = cells + 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            node.mesh.vertices.append({zvm::Vector3(float(x), float(y), 0.0f), 0.0f});
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            KZMeshFaceRecord face;
            face.count = 4;
            const qint32 corners[4] = {y * side + x, (y + 1) * side + x, (y + 1) * side + x + 1, y * side + x + 1};
            for (int c = 0; c < 4; ++c) {
                face.corners[c].vertex = corners[c];
                face.corners[c].uv = zvm::Vector2(float(c == 2 || c == 3), float(c == 1 || c == 2));
            }
            node.mesh.faces.append(face);
        }
    }
    node.mesh.smoothAngle = 45.0f;
    return node;
}

// A modifier under the mesh (item 1); the list order is the chain's order.
inline KZNodeRecord modifier(quint32 type, quint64 id, const QString &name)
{
    KZNodeRecord node;
    node.type = type;
    node.id = id;
    node.itemId = id;
    node.parentItemId = 1;
    node.prefix.name = name;
    return node;
}

inline KZNodeRecord cloner(quint64 id, const QString &name, qint32 count)
{
    KZNodeRecord node = modifier(N_MODCLN, id, name);
    node.cloner.count = count;
    node.cloner.move = zvm::Vector3(1.5f, 0.0f, 0.0f);
    return node;
}

inline KZNodeRecord subdivision(quint64 id, const QString &name, qint32 level)
{
    KZNodeRecord node = modifier(N_MODSDV, id, name);
    node.subdivision.level = level;
    return node;
}

// Appends a line face (two corners) from vertex a to vertex b.
inline void appendLine(KZNodeRecord &node, qint32 a, qint32 b)
{
    KZMeshFaceRecord face;
    face.count = 2;
    face.corners[0].vertex = a;
    face.corners[1].vertex = b;
    node.mesh.faces.append(face);
}

// A mesh node of line faces (two-corner faces): an open chain of `chain` lines along x and, when
// loop > 0, a closed loop of that many lines on a circle of radius 5 beside it.
inline KZNodeRecord linesMesh(int chain, int loop)
{
    KZNodeRecord node = topNode(N_MESH, QStringLiteral("Lines"));
    const auto line = [&node](qint32 a, qint32 b) { appendLine(node, a, b); };
    for (int i = 0; i <= chain; ++i) {
        node.mesh.vertices.append({zvm::Vector3(float(i), 0.1f * float(i % 2), 0.0f), 0.0f});
        if (i > 0)
            line(i - 1, i);
    }
    const qint32 first = node.mesh.vertices.size();
    for (int i = 0; i < loop; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / loop;
        node.mesh.vertices.append({zvm::Vector3(float(5.0 * std::cos(a)), float(5.0 * std::sin(a)), -10.0f), 0.0f});
        line(first + i, first + (i + 1) % loop);
    }
    node.mesh.smoothAngle = 45.0f;
    return node;
}

// A mesh node of `strands` open chains of `points` vertices each (points - 1 line faces), the
// guides of as many hair strands, side by side.
inline KZNodeRecord strandsMesh(int strands, int points)
{
    KZNodeRecord node = topNode(N_MESH, QStringLiteral("Guides"));
    for (int k = 0; k < strands; ++k) {
        const qint32 first = node.mesh.vertices.size();
        for (int j = 0; j < points; ++j) {
            node.mesh.vertices.append(
                {zvm::Vector3(0.5f * float(k % 100), 0.5f * float(k / 100), float(j) + 0.1f * float(j % 2)), 0.0f});
            if (j > 0)
                appendLine(node, first + j - 1, first + j);
        }
    }
    node.mesh.smoothAngle = 45.0f;
    return node;
}

// The mesh at a smooth angle of 0.
inline KZNodeRecord flat(KZNodeRecord mesh)
{
    mesh.mesh.smoothAngle = 0.0f;
    return mesh;
}

inline KZNodeRecord pipe(quint64 id, const QString &name, qint32 sectors, bool cap)
{
    KZNodeRecord node = modifier(N_MODPIPE, id, name);
    node.pipe.sectors = sectors;
    node.pipe.radius = 0.25f;
    node.pipe.cap = cap;
    return node;
}

// A hair whose section is the Custom outline (the mesh's closed loop) at that level.
inline KZNodeRecord hair(quint64 id, const QString &name, qint32 level)
{
    KZNodeRecord node = modifier(N_MODHAIR, id, name);
    node.hair.section = 0x80;
    node.hair.level = level;
    node.hair.cap = true;
    return node;
}

// A hair of the Diamond section at that level.
inline KZNodeRecord diamondHair(quint64 id, const QString &name, qint32 level)
{
    KZNodeRecord node = modifier(N_MODHAIR, id, name);
    node.hair.section = 0;
    node.hair.level = level;
    return node;
}

inline KZNodeRecord solidify(quint64 id, const QString &name)
{
    KZNodeRecord node = modifier(N_MODSOL, id, name);
    node.solidify.thickness = -0.5f;
    return node;
}

inline KZNodeRecord symmetry(quint64 id, const QString &name)
{
    return modifier(N_MODSYM, id, name);
}

inline QByteArray fileOf(const KZNodeRecord &mesh, std::initializer_list<KZNodeRecord> modifiers)
{
    KZDocumentRecord d;
    d.nodes.append(mesh);
    for (const KZNodeRecord &m : modifiers)
        d.nodes.append(m);
    return written(d);
}

// 10,000 strands of five points under a hair at level 16 (held to 4 when read): two million
// vertices, which no hair may build.
inline QByteArray manyStrandsHairFile()
{
    return fileOf(strandsMesh(10000, 5), {diamondHair(2, QStringLiteral("Strand"), 16)});
}

inline QByteArray meshFile(int cells, std::initializer_list<KZNodeRecord> modifiers)
{
    KZDocumentRecord d;
    d.nodes.append(gridMesh(cells));
    for (const KZNodeRecord &m : modifiers)
        d.nodes.append(m);
    return written(d);
}

inline QByteArray longTextFile(int characters, int pixelSize)
{
    KZDocumentRecord d;
    KZNodeRecord node = topNode(N_PTEXT, QStringLiteral("LongText"));
    node.primitive.lengths[0] = 5.0f;
    node.primitive.fontFamily = QStringLiteral("DejaVu Sans");
    node.primitive.pixelSize = pixelSize;
    node.primitive.alignment = 1;
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog; ");
    while (node.primitive.text.size() < characters)
        node.primitive.text += sentence;
    node.primitive.text.truncate(characters);
    d.nodes.append(node);
    return written(d);
}

inline QVector<LimitFile> limitFiles()
{
    return {
        {"cloner-of-2^26-copies.kzm", meshFile(1, {cloner(2, QStringLiteral("Huge"), 1 << 26)}),
         QStringLiteral("Huge")},
        {"cloner-in-cloner.kzm",
         meshFile(1, {cloner(2, QStringLiteral("Inner"), 8192), cloner(3, QStringLiteral("Outer"), 8192)}),
         QStringLiteral("Outer")},
        {"three-level-5-subdivisions.kzm",
         meshFile(1, {subdivision(2, QStringLiteral("First"), 5), subdivision(3, QStringLiteral("Second"), 5),
                      subdivision(4, QStringLiteral("Third"), 5)}),
         QStringLiteral("Second")},
        {"subdivided-cloner.kzm",
         meshFile(1, {cloner(2, QStringLiteral("Row"), 10000), subdivision(3, QStringLiteral("Smooth"), 5)}),
         QStringLiteral("Smooth")},
        {"cloner-of-a-million.kzm", meshFile(1, {cloner(2, QStringLiteral("Million"), 1000000)}),
         QStringLiteral("Million")},
        {"grid-60-at-level-5.kzm", meshFile(60, {subdivision(2, QStringLiteral("Fine"), 5)}),
         QStringLiteral("Fine")},
        {"3d-text-of-5000-characters.kzm", longTextFile(5000, 999), QStringLiteral("LongText")},
        {"pipe-of-a-million-sectors-on-a-line.kzm",
         fileOf(linesMesh(1, 0), {pipe(2, QStringLiteral("Tube"), 1000000, false)}), QStringLiteral("Tube")},
        {"capped-pipe-of-20000-sectors-on-100-lines.kzm",
         fileOf(linesMesh(100, 0), {pipe(2, QStringLiteral("Tube"), 20000, true)}), QStringLiteral("Tube")},
        {"capped-pipe-of-200000-sectors-on-1000-lines.kzm",
         fileOf(linesMesh(1000, 0), {pipe(2, QStringLiteral("Tube"), 200000, true)}), QStringLiteral("Tube")},
        {"hair-of-100-points-round-a-loop-of-1000-points.kzm",
         fileOf(linesMesh(99, 1000), {hair(2, QStringLiteral("Strand"), 4)}), QStringLiteral("Strand")},
    };
}

// Files too large for the corpus or too slow for the test in a debug build (each builds half a
// million vertices before the refused modifier, or holds a loop of megabytes); the benchmark opens
// them. Hair round a Custom loop of many points: the loop lends the strands no growth.
inline QVector<LimitFile> largeLimitFiles()
{
    return {
        // A cloner within the limit of a one-quad chain, then a shell and a mirror that would
        // pass it.
        {"solidified-cloner.kzm",
         meshFile(1, {cloner(2, QStringLiteral("Row"), 125001), solidify(3, QStringLiteral("Shell"))}),
         QStringLiteral("Shell")},
        {"mirrored-cloner.kzm",
         meshFile(1, {cloner(2, QStringLiteral("Row"), 125001), symmetry(3, QStringLiteral("Mirror"))}),
         QStringLiteral("Mirror")},
        // Built: a cap's centre with 100,000 faces round it, at a smooth angle of 0 (every face
        // a group of its own).
        {"capped-pipe-of-100000-sectors-on-a-line.kzm",
         fileOf(flat(linesMesh(1, 0)), {pipe(2, QStringLiteral("Tube"), 100000, true)}), QString()},
        // Built: its 330,000 vertices fit the limit of a chain on four strand points.
        {"hair-at-level-16-round-a-loop-of-10000-points.kzm",
         fileOf(linesMesh(3, 10000), {hair(2, QStringLiteral("Strand"), 16)}), QString()},
        {"hair-at-level-16-round-a-loop-of-100000-points.kzm",
         fileOf(linesMesh(3, 100000), {hair(2, QStringLiteral("Strand"), 16)}), QStringLiteral("Strand")},
        {"hair-of-10000-strands-at-level-16.kzm", manyStrandsHairFile(), QStringLiteral("Strand")},
    };
}

} // namespace kzbuildlimitfiles
