#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

class KZCameraNode;
class KZEdge;
class KZMeshNode;
class KZSolution;

namespace kzedit {

// The bounds of the scalar vertex and edge weights.
constexpr float kMaxElementWeight = 5.0f;

// One vertex or edge whose scalar weight an "Edit Weight" drag changes. Two targets are the same
// when mesh, vertex and edge are.
struct KZWeightEditTarget
{
    QPointer<KZMeshNode> mesh;
    qint32 vertex = -1;         // -1 for an edge target
    KZEdge *edge = nullptr;     // null for a vertex target
    float startWeight = 0.0f;
    float currentWeight = 0.0f;
};

// The meshes the weight edits work on: the project's meshes that are selected, not locked and not
// deleted, in list order.
QList<KZMeshNode *> weightEditMeshes();

// A drag of the scalar weights of the selected vertices and edges: every target moves by the same
// signed amount from its own start weight, written live without undo, then one undo step.
class WeightDrag
{
public:
    // Rebuilds the targets: per mesh every selected vertex in index order, then every selected
    // edge in edge-table order; with symmetry (camera given) each vertex target's mirror vertex
    // and each edge target's mirror edge (between the mirrors of its ends, an end its own mirror
    // allowed) are appended unless already listed, and searched again themselves.
    void collect(const QList<KZMeshNode *> &meshes, bool symmetry, const KZCameraNode *camera);
    // Horizontal drag distance dx in pixels: every target becomes its start weight plus the signed
    // square of dx times 1e-4, clamped to [0, 5], written at once (meshes marked for attributes).
    void apply(float dx);
    // One undo step titled text with a command per target (start to current); false with no
    // targets (nothing pushed).
    bool commit(KZSolution *solution, const QString &text);

    QVector<KZWeightEditTarget> targets;

    // The delta a horizontal drag of dx pixels gives.
    static float dragDelta(float dx);
};

// "Set Weight": every selected vertex and edge of the meshes gets v clamped to [0, 5] as one undo
// step titled text. False (nothing pushed) when v is not a number or nothing is selected.
bool setSelectedWeights(KZSolution *solution, const QString &text, const QList<KZMeshNode *> &meshes, float v);

} // namespace kzedit
