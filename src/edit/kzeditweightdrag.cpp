/*
 * Drags or directly sets the scalar weights of selected mesh vertices and edges. A drag begins
 * with collect(), which records the targets with their start weights and, with symmetry, adds
 * mirrored elements. Then apply() writes start weight plus a delta straight into the meshes, and
 * commit() passes the same start and current weights to the setters inside an undo macro. The
 * target list is the state these three share, so collect() has to run before the first apply().
 * setSelectedWeights() needs no targets and goes from the selection to one macro.
 */
#include "edit/kzeditweightdrag.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "undo/kzundomacro.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace {

float weightDragClamp(float w)
{
    // The negated test also catches NaN, for which the comparison is false, and turns it into 0.
    if (!(w > 0.0f))
        return 0.0f;
    return w > kzedit::kMaxElementWeight ? kzedit::kMaxElementWeight : w;
}

bool weightDragLive(const KZMeshNode *mesh)
{
    return mesh && !mesh->isDeleted();
}

// The key a target is known by in the duplicate check: the vertex slot, or the edge's address.
quint64 weightDragKey(int vertex, const KZEdge *edge)
{
    // Bit 63 marks vertex keys: slot 5 becomes 2^63 + 5, not a small number that could pass for an
    // address. Slot numbers repeat between meshes, so keys can be compared only within one mesh's
    // set.
    return edge ? quint64(quintptr(edge)) : (quint64(1) << 63) | quint64(quint32(vertex));
}

} // namespace

namespace kzedit {

QList<KZMeshNode *> weightEditMeshes()
{
    QList<KZMeshNode *> meshes;
    const KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && mesh->isSelected() && !mesh->isLocked() && !mesh->isDeleted())
            meshes.append(mesh);
    }
    return meshes;
}

float WeightDrag::dragDelta(float dx)
{
    // Squaring drops the sign, so it is put back here. Short drags stay fine and long ones speed
    // up: 10 pixels give 0.01, 100 give 1.0 and -50 give -0.25.
    const float sign = dx < 0.0f ? -1.0f : 1.0f;
    return dx * dx * sign * 0.0001f;
}

void WeightDrag::collect(const QList<KZMeshNode *> &meshes, bool symmetry, const KZCameraNode *camera)
{
    targets.clear();
    // Per mesh, the keys of its targets: the symmetry walk asks "listed already?" per target.
    QHash<const KZMeshNode *, QSet<quint64>> listed;
    for (KZMeshNode *mesh : meshes) {
        if (!weightDragLive(mesh))
            continue;
        QSet<quint64> &keys = listed[mesh];
        const QVector<KZVertex *> &vertexSlots = mesh->vertices();
        for (int i = 0; i < vertexSlots.size(); ++i) {
            const KZVertex *vertex = vertexSlots.at(i);
            if (!vertex || !(vertex->flags & KZVertex::Selected))
                continue;
            KZWeightEditTarget t;
            t.mesh = mesh;
            t.vertex = i;
            t.startWeight = t.currentWeight = vertex->weight;
            targets.append(t);
            if (symmetry)
                keys.insert(weightDragKey(i, nullptr));
        }
        for (KZEdge *edge : mesh->edges()) {
            if (!(edge->flags & KZEdge::Selected))
                continue;
            KZWeightEditTarget t;
            t.mesh = mesh;
            t.edge = edge;
            t.startWeight = t.currentWeight = mesh->edgeWeight(edge);
            targets.append(t);
            if (symmetry)
                keys.insert(weightDragKey(-1, edge));
        }
    }
    if (!symmetry || !camera)
        return;
    // The list grows while it is walked: a mirror appended is searched itself.
    for (int k = 0; k < targets.size(); ++k) {
        // Copied, not referenced, because the append at the end of the loop can reallocate the
        // list. Each mirror appended also enters its key in the set, so none is listed twice and
        // the walk ends.
        const KZWeightEditTarget t = targets.at(k);
        KZMeshNode *mesh = t.mesh;
        if (!weightDragLive(mesh))
            continue;
        QSet<quint64> &keys = listed[mesh];
        KZWeightEditTarget mirror;
        mirror.mesh = mesh;
        if (t.edge) {
            const int a = mesh->findCloseVertex(camera, qint32(t.edge->lower), true);
            const int b = mesh->findCloseVertex(camera, qint32(t.edge->higher), true);
            KZEdge *edge = a >= 0 && b >= 0 ? mesh->findEdge(a, b) : nullptr;
            // An edge whose two ends are their own mirrors finds itself here and is dropped by the
            // key check.
            if (!edge || keys.contains(weightDragKey(-1, edge)))
                continue;
            mirror.edge = edge;
            mirror.startWeight = mirror.currentWeight = mesh->edgeWeight(edge);
            keys.insert(weightDragKey(-1, edge));
        } else {
            const int v = mesh->findCloseVertex(camera, t.vertex, false);
            if (v < 0 || v == t.vertex || keys.contains(weightDragKey(v, nullptr)))
                continue;
            mirror.vertex = v;
            mirror.startWeight = mirror.currentWeight = mesh->vertexAt(v)->weight;
            keys.insert(weightDragKey(v, nullptr));
        }
        targets.append(mirror);
    }
}

void WeightDrag::apply(float dx)
{
    const float delta = dragDelta(dx);
    KZMeshNode *marked = nullptr;
    for (KZWeightEditTarget &t : targets) {
        KZMeshNode *mesh = t.mesh;
        if (!weightDragLive(mesh))
            continue;
        // Working from startWeight keeps the steps from accumulating and loses nothing to the
        // clamp: from 4.5, a drag of 100 pixels gives 5, and going back to 0 pixels gives 4.5
        // again.
        t.currentWeight = weightDragClamp(t.startWeight + delta);
        if (t.edge) {
            mesh->storeEdgeWeight(t.edge, t.currentWeight);
        } else if (t.vertex < mesh->vertexCount()) {
            if (KZVertex *vertex = mesh->vertexAt(t.vertex))
                vertex->weight = t.currentWeight;
        }
        // The selected elements of a mesh are listed in a row, so remembering the last mesh saves
        // marking it for each target. Mirrors can lead back to an earlier mesh, which is then
        // merely marked again.
        if (mesh != marked) {
            mesh->setDirty(KZMeshNode::DirtyAttributes);
            marked = mesh;
        }
    }
}

bool WeightDrag::commit(KZSolution *solution, const QString &text)
{
    if (targets.isEmpty())
        return false;
    KZUndoMacro macro(solution, text);
    for (const KZWeightEditTarget &t : qAsConst(targets)) {
        KZMeshNode *mesh = t.mesh;
        if (!weightDragLive(mesh))
            continue;
        // The live steps have already overwritten the weights in the mesh, so the undo value has
        // to come from startWeight.
        if (t.edge)
            mesh->setEdgeWeight(t.edge, t.startWeight, t.currentWeight);
        else
            mesh->setVertexWeight(t.vertex, t.startWeight, t.currentWeight);
        mesh->setDirty(KZMeshNode::DirtyAttributes);
    }
    return true;
}

bool setSelectedWeights(KZSolution *solution, const QString &text, const QList<KZMeshNode *> &meshes, float v)
{
    // Tested before the clamp, which would turn NaN into a weight of 0.
    if (std::isnan(v))
        return false;
    const float w = weightDragClamp(v);
    bool any = false;
    for (const KZMeshNode *mesh : meshes) {
        if (weightDragLive(mesh) && mesh->hasSelection(true, true, false)) {
            any = true;
            break;
        }
    }
    if (!any)
        return false;
    KZUndoMacro macro(solution, text);
    for (KZMeshNode *mesh : meshes) {
        if (!weightDragLive(mesh))
            continue;
        const QVector<KZVertex *> &vertexSlots = mesh->vertices();
        for (int i = 0; i < vertexSlots.size(); ++i) {
            const KZVertex *vertex = vertexSlots.at(i);
            if (vertex && (vertex->flags & KZVertex::Selected))
                mesh->setVertexWeight(i, vertex->weight, w);
        }
        for (KZEdge *edge : mesh->edges()) {
            if (edge->flags & KZEdge::Selected)
                mesh->setEdgeWeight(edge, mesh->edgeWeight(edge), w);
        }
        mesh->setDirty(KZMeshNode::DirtyAttributes);
    }
    return true;
}

} // namespace kzedit
