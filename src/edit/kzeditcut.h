#pragma once

#include "math/zvm.h"

#include <QHash>
#include <QList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class KZCameraNode;
class KZEdge;
class KZMeshNode;
class KZSolution;

// One edge of a ring cut, in order along the ring.
struct KZCutEntry
{
    // The edge's lower-to-higher direction runs opposite to the start edge's.
    int reversed = 0;
    // A triangle on the edge of an end entry into which the cut continues to its third corner.
    int endFace = -1;
    quint32 lower = 0;
    quint32 higher = 0;
    // Position of the cut along the edge, as a fraction from the lower vertex.
    float cutParameter = 0.0f;
    // Looked up again by vertex pair after every edge rebuild.
    KZEdge *edge = nullptr;
    zvm::Vector3 cutPosition;
    int newVertex = -1;
    float savedWeight = 0.0f;
    quint8 savedSelected = 0;

    quint64 key() const { return (quint64(higher) << 32) | quint64(lower); }
};

// The edges a ring cut crosses: across a strip of quads, or the spokes of a triangle fan.
struct KZCutRing
{
    std::vector<std::unique_ptr<KZCutEntry>> entries;
    // The entries by edge key, filled when the cut is applied.
    QHash<quint64, KZCutEntry *> index;
    bool fan = false;

    // Empties the entries and the index; `fan` stays until the next collection.
    void clear()
    {
        entries.clear();
        index.clear();
    }
};

// Where the cut points of a ring lie.
struct KZRingCutPlace
{
    // Along each entry from its lower vertex (from the higher one on a reversed entry).
    float ratio = 0.5f;
    // At `distance` from the anchor end of each entry instead (at its far end on a short edge).
    bool anchored = false;
    float distance = 0.0f;
    // The anchor is the start edge's higher end.
    bool swap = false;
};

// The line of a placed ring cut, for a preview: the cut points in ring order, whether the ring is
// closed, and the corners of end triangles with the point each joins.
struct KZRingCutLine
{
    QVector<zvm::Vector3> points;
    bool closed = false;
    QVector<QPair<zvm::Vector3, int>> ends;
};

namespace kzedit {

// --- Ring cut (kzeditringcut.cpp) -------------------------------------------------------------------
// The ring across the quads on both sides of the edge, marking visited edges hot; true when it
// holds more than one edge.
bool collectEdgeRing(KZMeshNode *mesh, KZEdge *edge, KZCutRing &ring);
// The spokes of the triangle fan around the pole next to the edge; true when more than one.
bool collectEdgeFan(KZMeshNode *mesh, KZEdge *edge, KZCutRing &ring);
// Places the cut points of a collected ring (the start edge is the ring's edge the placement is
// measured on) and marks the end triangles the cut continues into. Nothing for a ring of fewer
// than two edges. The line, when given, receives the preview.
void placeRingCut(KZMeshNode *mesh, KZCutRing &ring, const KZRingCutPlace &place, KZRingCutLine *line);
// Splits the faces the placed ring crosses (undoable, no macro of its own): two halves per crossed
// quad, end triangles through their third corner, a face left on an open end taking the new
// vertex; face shaders kept, UVs interpolated, edge selection and weights carried to the halves.
void splitRing(KZMeshNode *mesh, KZCutRing &ring);
// splitRing, then `afterSplit` (a mirrored cut in the same step), then the removal of the
// vertices the cut made and left without faces, as one "Cut Serial Edge" step. Refused (-1,
// nothing changed) without a mesh or a ring of two edges. Returns the new vertex on the ring edge
// of that key (-1 for none) and leaves the ring empty.
int ringCut(KZSolution *solution, KZMeshNode *mesh, KZCutRing &ring, quint64 key = 0,
            const std::function<void()> &afterSplit = {});

// --- Knife cut (kzeditknifecut.cpp) -----------------------------------------------------------------
// True when the screen line s-e (view pixels under the camera) crosses at least two face sides of
// one of the meshes.
bool knifeCrosses(const QList<KZMeshNode *> &meshes, const KZCameraNode *camera, const zvm::Vector2 &s,
                  const zvm::Vector2 &e);
// Splits every edge of the meshes the line crosses and divides the faces crossed on two sides,
// as one "Cut Edge" step. Refused (false, nothing changed) when knifeCrosses is false.
bool knifeCut(KZSolution *solution, const QList<KZMeshNode *> &meshes, const KZCameraNode *camera,
              const zvm::Vector2 &s, const zvm::Vector2 &e);
// The cut parameter of an edge from pMin to pMax crossed at the world point w, u along its
// screen segment: the fraction of w's distance from pMin, or u for an edge of (almost) no length.
float knifeCutParameter(float u, const zvm::Vector3 &w, const zvm::Vector3 &pMin, const zvm::Vector3 &pMax);

} // namespace kzedit
