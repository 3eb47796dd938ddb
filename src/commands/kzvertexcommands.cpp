#include "commands/kzvertexcommands.h"

#include "app/kzutility.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshtransform.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "widgets/kzalignvertexdialog.h"
#include "widgets/kzdialogservice.h"

#include <QKeySequence>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

using kzselcom::Macro;
using zvm::Vector3;

namespace {

// The indices of the occupied, selected vertex slots, ascending.
QVector<int> selectedVertices(const KZMeshNode &mesh)
{
    QVector<int> out;
    for (int i = 0; i < mesh.vertexCount(); ++i) {
        const KZVertex *vertex = mesh.vertexAt(i);
        if (vertex && (vertex->flags & KZVertex::Selected))
            out.append(i);
    }
    return out;
}

bool exists(const KZMeshNode &mesh, int v)
{
    return v >= 0 && v < mesh.vertexCount() && mesh.vertexAt(v);
}

void moveTo(KZMeshNode *mesh, int v, const Vector3 &position)
{
    mesh->moveVertex(v, mesh->vertexPosition(v), position);
}

// The gathered selection vertex set of the mesh, ascending.
QVector<int> alignedVertices(KZMeshNode *mesh)
{
    mesh->gatherSelection();
    QVector<int> out;
    out.reserve(mesh->selectedVertexSet().size());
    for (qint32 v : mesh->selectedVertexSet())
        out.append(v);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// --- Align Vertex -------------------------------------------------------------------------------

SelComAlignVertex::SelComAlignVertex(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComAlignVertex", "Align Vertex", QKeySequence(Qt::SHIFT + Qt::Key_B));
}

QList<KZMeshNode *> SelComAlignVertex::alignTargets()
{
    QList<KZMeshNode *> meshes;
    KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    auto usable = [](const KZMeshNode *mesh) { return mesh && !mesh->isDeleted() && mesh->isVisible() && !mesh->isLocked(); };
    for (KZMeshNode *mesh : project->selectedNodes()) {
        if (usable(mesh) && mesh->isSelected())
            meshes.append(mesh);
    }
    for (KZModifierNode *modifier : project->modifiers()) {
        if (!modifier || modifier->isDeleted() || !modifier->isSelected())
            continue;
        for (int i = 0; i < modifier->ownedMeshCount(); ++i) {
            KZMeshNode *mesh = modifier->ownedMesh(i);
            if (usable(mesh))
                meshes.append(mesh);
        }
    }
    return meshes;
}

void SelComAlignVertex::setWorld(KZAlignVertexDialog *dialog, bool world)
{
    m_world = world;
    Vector3 lo(1e33f, 1e33f, 1e33f);
    Vector3 hi(-1e33f, -1e33f, -1e33f);
    for (KZMeshNode *mesh : alignTargets()) {
        const KZTransformSRT frame = mesh->localSRT();
        for (int v : alignedVertices(mesh)) {
            Vector3 p = mesh->vertexPosition(v);
            if (!world)
                worldToLocal(p, frame, mesh->vertexPosition(v));
            lo = Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    }
    dialog->setWorld(world);
    dialog->setMinX(lo.x);
    dialog->setMinY(lo.y);
    dialog->setMinZ(lo.z);
    dialog->setMaxX(hi.x);
    dialog->setMaxY(hi.y);
    dialog->setMaxZ(hi.z);
    dialog->setValueX((lo.x + hi.x) * 0.5f);
    dialog->setValueY((lo.y + hi.y) * 0.5f);
    dialog->setValueZ((lo.z + hi.z) * 0.5f);

    // The axis of the smallest extent; only strict comparisons move the choice off X.
    const Vector3 extent = hi - lo;
    int axis = 0;
    if (extent.y < extent.x && extent.z > extent.y)
        axis = 1;
    if (extent.z < extent.x && extent.y > extent.z)
        axis = 2;
    dialog->setCheckedX(axis == 0);
    dialog->setCheckedY(axis == 1);
    dialog->setCheckedZ(axis == 2);
}

void SelComAlignVertex::doCommand()
{
    if (kzselcom::meshesWith(alignTargets(), kzselcom::hasSelectedVertex).isEmpty()) {
        kzselcom::vertexNotFound("SelComAlignVertex");
        return;
    }
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    KZAlignVertexDialog dialog(host ? host->hostWidget() : nullptr);
    connect(&dialog, &KZAlignVertexDialog::onSetWorld, this, &SelComAlignVertex::setWorld);
    dialog.setWorld(m_world);
    setWorld(&dialog, m_world);
    dialog.setModal(true);
    dialog.setFixedSize(dpiScaled(dialog.width()), dpiScaled(dialog.height()));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return;

    const bool world = dialog.isWorld();
    const bool checked[3] = {dialog.isCheckedX(), dialog.isCheckedY(), dialog.isCheckedZ()};
    const float values[3] = {dialog.valueX(), dialog.valueY(), dialog.valueZ()};
    Macro macro(this);
    for (KZMeshNode *mesh : alignTargets()) {
        const KZTransformSRT frame = mesh->localSRT();
        const QVector<int> indices = alignedVertices(mesh);
        for (int v : indices) {
            Vector3 p = mesh->vertexPosition(v);
            if (!world)
                worldToLocal(p, frame, mesh->vertexPosition(v));
            float *component[3] = {&p.x, &p.y, &p.z};
            for (int a = 0; a < 3; ++a) {
                if (checked[a])
                    *component[a] = values[a];
            }
            if (!world)
                p = localToWorld(frame, p);
            moveTo(mesh, v, p);
        }
        if (!indices.isEmpty()) {
            mesh->gatherSelection();
            mesh->setDirty(KZMeshNode::DirtyAll);
        }
    }
}

// --- Separate Vertex ----------------------------------------------------------------------------

SelComSeparateVertex::SelComSeparateVertex(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComSeparateVertex", "Separate Vertex", QKeySequence(Qt::SHIFT + Qt::Key_D));
}

void SelComSeparateVertex::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedVertex).isEmpty()) {
        kzselcom::vertexNotFound("SelComSeparateVertex");
        return;
    }
    Macro macro(this);
    for (KZMeshNode *mesh : meshes) {
        const QVector<int> selected = selectedVertices(*mesh);
        for (int v : selected) {
            const Vector3 position = mesh->vertexPosition(v);
            const QVector<qint32> faces = mesh->vertexAt(v)->faces;
            for (qint32 f : faces) {
                const KZFace *face = f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
                if (!face)
                    continue;
                const int copyIndex = mesh->addVertex(position);
                if (copyIndex < 0)
                    continue;
                KZFace copy;
                copy.assign(*face);
                for (int c = 0; c < copy.cornerCount && c < 4; ++c) {
                    if (copy.vertexIndices[c] == v)
                        copy.vertexIndices[c] = copyIndex;
                }
                KZVertex record;
                record.assign(*mesh->vertexAt(copyIndex));
                record.faces = {f};
                mesh->editVertexTopology(copyIndex, record);
                mesh->editFaceTopology(f, copy);
            }
            // With its face list emptied first, the deletion takes no face along.
            KZVertex record;
            record.assign(*mesh->vertexAt(v));
            record.faces.clear();
            mesh->editVertexTopology(v, record);
            mesh->deleteVertex(v);
        }
        if (!selected.isEmpty())
            mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Merge Vertex -------------------------------------------------------------------------------

SelComMergeVertex::SelComMergeVertex(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComMergeVertex", "Merge Vertex", QKeySequence(Qt::SHIFT + Qt::Key_J));
}

void SelComMergeVertex::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedVertex).isEmpty()) {
        kzselcom::vertexNotFound("SelComMergeVertex");
        return;
    }
    Macro macro(this);
    for (KZMeshNode *mesh : meshes) {
        const QVector<int> selected = selectedVertices(*mesh);
        if (selected.isEmpty())
            continue;
        Vector3 sum;
        for (int v : selected)
            sum = sum + mesh->vertexPosition(v);
        const Vector3 centroid = sum * (1.0f / float(selected.size()));
        const int kept = selected.first();
        bool merged = false;
        for (int w : selected.mid(1)) {
            if (exists(*mesh, w)) {
                mesh->mergeVertex(w, kept);
                merged = true;
            }
        }
        if (exists(*mesh, kept))
            moveTo(mesh, kept, centroid);
        if (merged)
            mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Merge Same Pos Vertex ----------------------------------------------------------------------

SelComMergeSamePosVertex::SelComMergeSamePosVertex(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComMergeSamePosVertex", "Merge Same Pos Vertex", QKeySequence(Qt::CTRL + Qt::Key_J));
}

namespace {

struct Cell
{
    qint64 x, y, z;
    bool operator==(const Cell &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator<(const Cell &o) const { return x != o.x ? x < o.x : y != o.y ? y < o.y : z < o.z; }
};

struct CellHash
{
    size_t operator()(const Cell &c) const
    {
        const quint64 h = quint64(c.x) * 0x9E3779B97F4A7C15ull ^ quint64(c.y) * 0xC2B2AE3D27D4EB4Full
                          ^ quint64(c.z) * 0x165667B19E3779F9ull;
        return size_t(h ^ (h >> 29));
    }
};

qint64 cellCoordinate(float value, float size)
{
    // Far-off or non-finite coordinates share the outermost cells; the distance test decides.
    const double c = std::floor(double(value) / double(size));
    if (!(c > -1e15))
        return qint64(-1e15);
    if (!(c < 1e15))
        return qint64(1e15);
    return qint64(c);
}

} // namespace

QVector<QPair<int, int>> SelComMergeSamePosVertex::merges(const KZMeshNode &mesh)
{
    // Positions do not change while merging and a vertex is only ever merged into a lower-indexed
    // survivor, so the pairs follow from the positions alone: each vertex still there takes in
    // every later one still there within the threshold, in index order.
    constexpr float threshold = FLT_EPSILON;  // squared distance
    const float size = std::sqrt(threshold);
    const QVector<int> selected = selectedVertices(mesh);
    const int n = selected.size();
    std::vector<Cell> cells(size_t(n), Cell{0, 0, 0});
    for (int i = 0; i < n; ++i) {
        const Vector3 p = mesh.vertexPosition(selected.at(i));
        cells[size_t(i)] = {cellCoordinate(p.x, size), cellCoordinate(p.y, size), cellCoordinate(p.z, size)};
    }
    // Selected positions in order of their cell, and the run of each cell.
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return cells[size_t(a)] < cells[size_t(b)] || (cells[size_t(a)] == cells[size_t(b)] && a < b);
    });
    std::unordered_map<Cell, std::pair<int, int>, CellHash> runs;
    runs.reserve(size_t(n));
    for (int k = 0; k < n;) {
        int end = k + 1;
        while (end < n && cells[size_t(order[size_t(end)])] == cells[size_t(order[size_t(k)])])
            ++end;
        runs.emplace(cells[size_t(order[size_t(k)])], std::make_pair(k, end));
        k = end;
    }

    QVector<QPair<int, int>> pairs;
    std::vector<char> removed(size_t(n), 0);
    std::vector<int> near;
    for (int i = 0; i < n; ++i) {
        if (removed[size_t(i)])
            continue;
        const Vector3 p = mesh.vertexPosition(selected.at(i));
        const Cell &c = cells[size_t(i)];
        near.clear();
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                for (qint64 dz = -1; dz <= 1; ++dz) {
                    const auto run = runs.find(Cell{c.x + dx, c.y + dy, c.z + dz});
                    if (run == runs.end())
                        continue;
                    for (int k = run->second.first; k < run->second.second; ++k) {
                        const int j = order[size_t(k)];
                        if (j > i && !removed[size_t(j)]
                            && (mesh.vertexPosition(selected.at(j)) - p).lengthSquared() < threshold)
                            near.push_back(j);
                    }
                }
            }
        }
        std::sort(near.begin(), near.end());
        for (int j : near) {
            removed[size_t(j)] = 1;
            pairs.append(qMakePair(selected.at(j), selected.at(i)));
        }
    }
    return pairs;
}

void SelComMergeSamePosVertex::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedVertex).isEmpty()) {
        kzselcom::vertexNotFound("SelComMergeSamePosVertex");
        return;
    }
    Macro macro(this);
    for (KZMeshNode *mesh : meshes) {
        const QVector<QPair<int, int>> pairs = merges(*mesh);
        for (const QPair<int, int> &pair : pairs)
            mesh->mergeVertex(pair.first, pair.second);
        if (!pairs.isEmpty())
            mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Symmetrize ---------------------------------------------------------------------------------

SelComSymmetrizingVertex::SelComSymmetrizingVertex(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComSymmetrizingVertex", "Symmetrize", QKeySequence(Qt::SHIFT + Qt::Key_R));
}

void SelComSymmetrizingVertex::doCommand()
{
    // The mirror plane of a mesh is the node's own YZ plane, n . p + d = 0 with n its rotated -X
    // axis and d = -(n . t); sides, distances and the crossing point are all measured against it.
    KZMeshNode *mesh = nullptr;
    int a = -1;
    int b = -1;
    Vector3 normal;
    float d = 0.0f;
    for (KZMeshNode *candidate : kzselcom::targetMeshes()) {
        const QVector<int> selected = selectedVertices(*candidate);
        if (selected.size() < 2)
            continue;
        const Vector3 n = Vector3(-1.0f, 0.0f, 0.0f) * candidate->rotation;
        const float offset = -n.dot(candidate->translation);
        const float s1 = n.dot(candidate->vertexPosition(selected.at(0))) + offset;
        const float s2 = n.dot(candidate->vertexPosition(selected.at(1))) + offset;
        if ((s1 < 0.0f && s2 > 0.0f) || (s1 > 0.0f && s2 < 0.0f)) {
            mesh = candidate;
            a = selected.at(0);
            b = selected.at(1);
            normal = n;
            d = offset;
            break;
        }
    }
    if (!mesh) {
        kzselcom::vertexNotFound("SelComSymmetrizingVertex");
        return;
    }
    const Vector3 pa = mesh->vertexPosition(a);
    const Vector3 pb = mesh->vertexPosition(b);
    const float plane[4] = {d, normal.x, normal.y, normal.z};
    Vector3 crossing;
    if (!intersectLinePlane(crossing, plane, pa, pb)) {
        kzselcom::notice("SelComSymmetrizingVertex", "illegal vertex position.");
        return;
    }
    const float s1 = normal.dot(pa) + d;
    const float s2 = normal.dot(pb) + d;
    const float m = (std::fabs(s1) + std::fabs(s2)) * 0.5f;
    Macro macro(this);
    moveTo(mesh, a, crossing + normal * (m * (s1 >= 0.0f ? 1.0f : -1.0f)));
    moveTo(mesh, b, crossing + normal * (m * (s2 >= 0.0f ? 1.0f : -1.0f)));
}
