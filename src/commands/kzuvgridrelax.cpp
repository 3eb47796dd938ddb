// "Grid Relax": the UV-selected quads connected to the quad of smallest u become a regular grid.

#include "commands/kzuvcommand.h"

#include "commands/kzuvcommandwork.h"
#include "mesh/kzuvgridcell.h"
#include "undo/kzundomacro.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>

using zvm::Vector2;

namespace {

bool gridRelaxIsCandidate(const KZFace *face)
{
    if (!face || face->cornerCount != 4)
        return false;
    for (int c = 0; c < 4; ++c) {
        if (!(face->cornerFlags[c] & KZFace::CornerSelected))
            return false;
    }
    return true;
}

QVector<qint32> gridRelaxCandidates(const KZMeshNode *mesh)
{
    QVector<qint32> faces;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (gridRelaxIsCandidate(mesh->faceAt(f)))
            faces.append(f);
    }
    return faces;
}

float gridRelaxLength(const Vector2 &a, const Vector2 &b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

Vector2 gridRelaxCornerUV(const KZUVGridCell &cell, int j)
{
    return cell.face->uvs[(cell.firstCorner + j) % 4];
}

// The start line through start and each line cell's column: A+ appending and A- prepending along
// the line, then per line cell B+ appending and B- prepending, all on one set of candidates.
QList<KZUVGridCell> gridRelaxTraverse(KZUVGridIndex &index, const KZUVGridCell &start)
{
    QList<KZUVGridCell> line{start};
    for (KZUVGridCell c = index.right(line.last()); c.isValid(); c = index.right(c))
        line.append(c);
    for (KZUVGridCell c = index.left(start); c.isValid(); c = index.left(c))
        line.prepend(c);
    for (KZUVGridCell &lineCell : line) {
        QList<KZUVGridCell> column{lineCell};
        for (KZUVGridCell c = index.above(lineCell); c.isValid(); c = index.above(c))
            column.append(c);
        for (KZUVGridCell c = index.below(lineCell); c.isValid(); c = index.below(c))
            column.prepend(c);
        lineCell.column = column;
    }
    return line;
}

// Lays out the patch of one mesh that holds the candidate of smallest u.
void gridRelaxMesh(KZMeshNode *mesh, const QVector<qint32> &candidates)
{
    // Start quad and its start corner.
    int startFace = -1;
    float smallestU = 0.0f;
    for (qint32 f : candidates) {
        const KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < 4; ++c) {
            if (startFace < 0 || face->uvs[c].x < smallestU) {
                startFace = f;
                smallestU = face->uvs[c].x;
            }
        }
    }
    KZFace *startQuad = mesh->faceAt(startFace);
    Vector2 low = startQuad->uvs[0];
    for (int c = 1; c < 4; ++c) {
        low.x = std::min(low.x, startQuad->uvs[c].x);
        low.y = std::min(low.y, startQuad->uvs[c].y);
    }
    int startCorner = 0;
    for (int c = 1; c < 4; ++c) {
        if (gridRelaxLength(startQuad->uvs[c], low) < gridRelaxLength(startQuad->uvs[startCorner], low))
            startCorner = c;
    }
    KZUVGridCell start;
    start.faceIndex = startFace;
    start.face = startQuad;
    start.firstCorner = startCorner;
    start.gridX = 0;
    start.gridY = 0;

    // First traversal; the start quad itself stays a candidate, as only steps take faces.
    KZUVGridIndex index(mesh, candidates);
    const QList<KZUVGridCell> first = gridRelaxTraverse(index, start);
    int minA = 0, minB = 0;
    bool any = false;
    for (const KZUVGridCell &lineCell : first) {
        for (const KZUVGridCell &c : lineCell.column) {
            minA = any ? std::min(minA, c.gridX) : c.gridX;
            minB = any ? std::min(minB, c.gridY) : c.gridY;
            any = true;
        }
    }
    KZUVGridCell anchor = first.first().column.last();
    anchor.column.clear();

    QMap<QPair<int, int>, KZUVGridCell> grid;  // (A, B) ascending
    for (const KZUVGridCell &lineCell : first) {
        for (KZUVGridCell c : lineCell.column) {
            c.gridX -= minA;
            c.gridY -= minB;
            c.column.clear();
            grid.insert(qMakePair(c.gridX, c.gridY), c);
        }
    }

    // Second traversal from the anchor fills the cells the first one missed.
    index.refill();
    const QList<KZUVGridCell> second = gridRelaxTraverse(index, anchor);
    for (const KZUVGridCell &lineCell : second) {
        for (KZUVGridCell c : lineCell.column) {
            c.gridX -= minA;
            c.gridY -= minB;
            c.column.clear();
            const QPair<int, int> key(c.gridX, c.gridY);
            if (!grid.contains(key))
                grid.insert(key, c);
        }
    }

    // Extents and their averages per index.
    QHash<int, QPair<double, int>> sumA, sumB;
    int maxA = -1, maxB = -1;
    bool haveOrigin = false;
    Vector2 origin;
    for (auto it = grid.begin(); it != grid.end(); ++it) {
        KZUVGridCell &c = *it;
        if (c.gridX < 0 || c.gridY < 0)
            continue;
        const Vector2 q0 = gridRelaxCornerUV(c, 0), q1 = gridRelaxCornerUV(c, 1);
        const Vector2 q2 = gridRelaxCornerUV(c, 2), q3 = gridRelaxCornerUV(c, 3);
        c.extentA = (gridRelaxLength(q3, q2) + gridRelaxLength(q1, q0)) * 0.5f;
        c.extentB = (gridRelaxLength(q0, q3) + gridRelaxLength(q2, q1)) * 0.5f;
        sumA[c.gridX].first += c.extentA;
        ++sumA[c.gridX].second;
        sumB[c.gridY].first += c.extentB;
        ++sumB[c.gridY].second;
        maxA = std::max(maxA, c.gridX);
        maxB = std::max(maxB, c.gridY);
        if (!haveOrigin) {
            origin = q0;
            haveOrigin = true;
        }
    }
    if (!haveOrigin)
        return;
    // An index without cells adds nothing (it only follows the last occupied one).
    QVector<float> avgA(maxA + 1, 0.0f), avgB(maxB + 1, 0.0f), runA(maxA + 1), runB(maxB + 1);
    for (int a = 0; a <= maxA; ++a) {
        const auto s = sumA.value(a);
        avgA[a] = s.second ? float(s.first / s.second) : 0.0f;
        runA[a] = (a ? runA[a - 1] : 0.0f) + avgA[a];
    }
    for (int b = 0; b <= maxB; ++b) {
        const auto s = sumB.value(b);
        avgB[b] = s.second ? float(s.first / s.second) : 0.0f;
        runB[b] = (b ? runB[b - 1] : 0.0f) + avgB[b];
    }

    for (const KZUVGridCell &c : qAsConst(grid)) {
        if (c.gridX < 0 || c.gridY < 0)
            continue;
        const int a = c.gridX;
        const int b = c.gridY;
        const float u0 = origin.x + runB[b] - avgB[b];
        const float u1 = origin.x + runB[b];
        const float v0 = origin.y + runA[a] - avgA[a];
        const float v1 = origin.y + runA[a];
        const struct
        {
            int corner;
            Vector2 uv;
        } writes[4] = {{0, {u0, v0}}, {3, {u1, v0}}, {2, {u1, v1}}, {1, {u0, v1}}};
        for (const auto &w : writes) {
            if (kzuvcom::isFiniteUV(w.uv))
                mesh->editFaceUV(c.faceIndex, (c.firstCorner + w.corner) % 4, w.uv);
        }
    }
}

} // namespace

void UVComGridUV::doCommand()
{
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    int total = 0;
    for (KZMeshNode *mesh : meshes)
        total += gridRelaxCandidates(mesh).size();
    if (total == 0) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    if (total < 3)
        return;

    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        // Every candidate carries the scratch mark while the mesh is worked on; the mark is gone
        // again afterwards, also on a mesh that is skipped.
        mesh->clearAllFaceFlags(KZFace::GridMark);
        const QVector<qint32> candidates = gridRelaxCandidates(mesh);
        for (qint32 f : candidates)
            mesh->setFaceFlags(f, KZFace::GridMark);
        if (candidates.size() <= 2) {
            mesh->clearAllFaceFlags(KZFace::GridMark);
            continue;
        }
        gridRelaxMesh(mesh, candidates);
        kzuvcom::forEachCorner({mesh}, [](KZMeshNode *m, int f, int c, const KZFace &face) {
            if (kzuvcom::isUVSelected(face, c))
                m->selectUV(f, c, false);
        });
        mesh->clearAllFaceFlags(KZFace::GridMark);
    }
}
