/*
 * Aligns, splits, merges and mirrors the selected vertices of the target meshes. Each command
 * first looks for vertices it can work on and leaves with a notice if there are none; only then
 * does it open an undo macro and edit through the mesh's own methods. Vertex indices are gathered
 * before a mesh is edited, because adding, merging and deleting change which slots are occupied.
 * Aligning also passes through a dialog whose world or local mode is kept in the command between
 * runs. Merging by position first computes its complete list of pairs from an unchanged mesh and
 * then applies it in order.
 */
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
#include "undo/kzundomacro.h"
#include "widgets/kzalignvertexdialog.h"
#include "widgets/kzdialogservice.h"

#include <QKeySequence>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

using zvm::Vector3;

namespace {

// The indices of the occupied, selected vertex slots, ascending.
QVector<int> selectedVertices(const KZMeshNode &mesh)
{
    // The ascending order matters to callers: merging keeps the first entry, and the position
    // merge relies on a smaller place in this list meaning a smaller vertex index.
    QVector<int> out;
    for (int i = 0; i < mesh.vertexCount(); ++i) {
        const KZVertex *vertex = mesh.vertexAt(i);
        if (vertex && (vertex->flags & KZVertex::Selected))
            out.append(i);
    }
    return out;
}

// The range is tested before the slot is read. Merging asks this again for each vertex, since an
// index gathered earlier may have become empty.
bool exists(const KZMeshNode &mesh, int v)
{
    return v >= 0 && v < mesh.vertexCount() && mesh.vertexAt(v);
}

void moveTo(KZMeshNode *mesh, int v, const Vector3 &position)
{
    // The old position is read at the moment of the move, so callers hand over only the goal.
    mesh->moveVertex(v, mesh->vertexPosition(v), position);
}

// The gathered selection vertex set of the mesh, ascending.
QVector<int> alignedVertices(KZMeshNode *mesh)
{
    // The set is read right after gathering, so it follows the current selection and not an
    // earlier one.
    mesh->gatherSelection();
    return mesh->selectedVertexSet();
}

} // namespace

// --- Align Vertex -------------------------------------------------------------------------------

SelComAlignVertex::SelComAlignVertex(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComAlignVertex", "Align Vertex", QKeySequence(Qt::SHIFT + Qt::Key_B));
}

// Lists the usable selected meshes first, then those attached to selected modifiers. Duplicates
// are not removed: a mesh reached both ways leaves the bounds in setWorld as they are and is given
// the same values again in doCommand.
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
        for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
            KZMeshNode *mesh = modifier->attachedMesh(i);
            if (usable(mesh))
                meshes.append(mesh);
        }
    }
    return meshes;
}

// Runs once before the dialog opens and again when the dialog signals a change of mode. It
// remembers the mode, measures the selection in that space and refills the dialog, so the proposed
// values and the checked axis are replaced on each switch. In local mode each vertex is measured
// in its own mesh's frame, and the bounds span the numbers of all meshes together.
void SelComAlignVertex::setWorld(KZAlignVertexDialog *dialog, bool world)
{
    m_world = world;
    // The bounds start inverted, so the first vertex sets both ends. Vertices at x = 2 and x = 5
    // give a minimum of 2, a maximum of 5 and a proposed value of 3.5.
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
    // An extent of (4, 1, 3) picks Y; (4, 1, 1) stays on X, because neither Y nor Z is strictly
    // smaller than the other.
    int axis = 0;
    if (extent.y < extent.x && extent.z > extent.y)
        axis = 1;
    if (extent.z < extent.x && extent.y > extent.z)
        axis = 2;
    // Only the proposal is limited to one axis; doCommand applies whichever boxes are checked on
    // acceptance.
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
    // Connected before the dialog is shown, so that a switch of mode inside it refills the
    // numbers. The direct call below does the first filling.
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
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : alignTargets()) {
        // The frame is taken once, before the first vertex moves, so every vertex of the mesh is
        // converted there and back with the same one.
        const KZTransformSRT frame = mesh->localSRT();
        const QVector<int> indices = alignedVertices(mesh);
        for (int v : indices) {
            Vector3 p = mesh->vertexPosition(v);
            if (!world)
                worldToLocal(p, frame, mesh->vertexPosition(v));
            // Pointers to the three components let one loop handle the axes. With only Y checked
            // and a value of 2, (1, 5, 3) becomes (1, 2, 3); in local mode this happens in local
            // coordinates, so the world position may change on several axes.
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

// Gives each face around a selected vertex its own copy and then deletes the original: a vertex
// shared by four faces ends up as four vertices at the same position.
void SelComSeparateVertex::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedVertex).isEmpty()) {
        kzselcom::vertexNotFound("SelComSeparateVertex");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        // Taken before copies are added, so the loop does not run over the new vertices.
        const QVector<int> selected = selectedVertices(*mesh);
        for (int v : selected) {
            const Vector3 position = mesh->vertexPosition(v);
            // A copy of the list, because the mesh is edited while it is walked.
            const QVector<qint32> faces = mesh->vertexAt(v)->faces;
            for (qint32 f : faces) {
                const KZFace *face = f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
                if (!face)
                    continue;
                const int copyIndex = mesh->addVertex(position);
                if (copyIndex < 0)
                    continue;
                // The face is read afresh for each selected vertex, so earlier replacements are
                // kept. If a quad 0, 1, 2, 3 has 0 and 1 selected and the copies get 8 and 9, it
                // becomes 8, 1, 2, 3 and then 8, 9, 2, 3.
                KZFace copy;
                copy.assign(*face);
                for (int c = 0; c < copy.cornerCount && c < 4; ++c) {
                    if (copy.vertexIndices[c] == v)
                        copy.vertexIndices[c] = copyIndex;
                }
                KZVertex record;
                record.assign(*mesh->vertexAt(copyIndex));
                // Vertex and face refer to each other, so both sides are written: the copy lists
                // just this face, and the face names the copy.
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

// Merges the selected vertices of each mesh into the one of lowest index and puts that one at
// their mean. Meshes are handled separately, so vertices of different meshes are not joined.
void SelComMergeVertex::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedVertex).isEmpty()) {
        kzselcom::vertexNotFound("SelComMergeVertex");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        const QVector<int> selected = selectedVertices(*mesh);
        if (selected.isEmpty())
            continue;
        Vector3 sum;
        for (int v : selected)
            sum = sum + mesh->vertexPosition(v);
        // Computed while all the selected vertices still exist; after the merges their positions
        // could no longer be read. Vertices at x = 0, 3 and 6 give 3.
        const Vector3 centroid = sum * (1.0f / float(selected.size()));
        const int kept = selected.first();
        bool merged = false;
        for (int w : selected.mid(1)) {
            // An earlier merge may have emptied this slot, so it is checked again right before
            // use.
            if (exists(*mesh, w)) {
                mesh->mergeVertex(w, kept);
                merged = true;
            }
        }
        // The survivor moves last and only if it is still there. With a single selected vertex the
        // mean is its own position, and the mesh is not marked dirty.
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

// One cube of a uniform grid. The order goes by x, then y, then z and agrees with ==, so sorting
// puts the points of one cell next to each other. The cells are so small that 32-bit coordinates
// would run out near 1.5 million units, hence 64 bits.
struct Cell
{
    qint64 x, y, z;
    bool operator==(const Cell &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator<(const Cell &o) const { return x != o.x ? x < o.x : y != o.y ? y < o.y : z < o.z; }
};

// The coordinates are mixed one inside the other, so swapping two of them changes the input to the
// next step. The low bits become the bit index, so nearby cells must spread over them. A collision
// costs only a needless search, as cells are compared in full afterwards.
struct CellHash
{
    static quint64 mix(quint64 z)
    {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t operator()(const Cell &c) const { return size_t(mix(quint64(c.x) ^ mix(quint64(c.y) ^ mix(quint64(c.z))))); }
};

// Rounds down, not toward zero, so the cells on both sides of zero stay apart: 1.4 cells gives 1
// and -1.4 gives -2. The negated comparisons send a NaN to the lowest cell and keep the cast
// within the range of qint64.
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

// Returns (merged, survivor) pairs in the order to apply them and leaves the mesh untouched.
// Closeness does not chain: with x at 0, 0.0003 and 0.0006, the second vertex goes into the first,
// while the third is too far from the first and stays, although it was near the second.
QVector<QPair<int, int>> SelComMergeSamePosVertex::merges(const KZMeshNode &mesh)
{
    // Positions do not change while merging and a vertex is only ever merged into a lower-indexed
    // survivor, so the pairs follow from the positions alone: each vertex still there takes in
    // every later one still there within the threshold, in index order.
    constexpr float threshold = FLT_EPSILON;  // squared distance
    // Cells twice the reach (and a little more, for rounding): a point's partners lie in its own
    // cell or, per axis, in the one neighbour on the side of the cell's middle it lies on.
    const float size = 2.002f * std::sqrt(threshold);
    // From here on i and j are places in this list, not vertex indices; they are turned back when
    // a pair is appended.
    const QVector<int> selected = selectedVertices(mesh);
    const int n = selected.size();
    std::vector<Vector3> points(static_cast<size_t>(n));
    // The points by cell (then index), each with its index, and each point's place in that order.
    struct Entry
    {
        Cell cell;
        int index;
    };
    std::vector<Entry> sorted(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Vector3 p = mesh.vertexPosition(selected.at(i));
        points[size_t(i)] = p;
        sorted[size_t(i)] = {{cellCoordinate(p.x, size), cellCoordinate(p.y, size), cellCoordinate(p.z, size)}, i};
    }
    // Ties are ordered by index, so within one cell the points of higher index follow directly
    // after a given point.
    std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) {
        return a.cell < b.cell || (a.cell == b.cell && a.index < b.index);
    });
    // The inverse of the sorted order: if the sorted entries hold the indices 2, 0, 1, then place
    // is 1, 2, 0.
    std::vector<int> place(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        place[size_t(sorted[size_t(k)].index)] = k;
    // Most neighbour cells are empty: one bit per hashed cell, small enough to stay in the cache,
    // answers those without a search.
    size_t bits = 64;
    // Doubling keeps the count a power of two, which the mask in bit() needs. Ten points ask for
    // 160 bits and get 256. With at least 16 bits per point, at most one bit in 16 is set.
    while (bits < size_t(n) * 16)
        bits <<= 1;
    std::vector<quint64> occupied(bits / 64, 0);
    const CellHash hash;
    auto bit = [&](const Cell &cell) { return hash(cell) & (bits - 1); };
    // A clear bit proves a cell empty. A set bit may come from another cell, in which case the
    // search lands on a different cell and its loop ends at once.
    for (const Entry &entry : sorted) {
        const size_t h = bit(entry.cell);
        occupied[h / 64] |= quint64(1) << (h % 64);
    }
    auto firstOf = [&](const Cell &cell) {
        return int(std::lower_bound(sorted.begin(), sorted.end(), cell,
                                    [](const Entry &a, const Cell &c) { return a.cell < c; })
                   - sorted.begin());
    };

    QVector<QPair<int, int>> pairs;
    std::vector<char> removed(static_cast<size_t>(n), 0);
    std::vector<int> near;
    auto take = [&](int i, int k) {
        const int j = sorted[size_t(k)].index;
        // Lower indices have had their turn already, so only later points still there are taken.
        // The comparison is strict and fails for a NaN, so a non-finite point finds no partner.
        if (j > i && !removed[size_t(j)] && (points[size_t(j)] - points[size_t(i)]).lengthSquared() < threshold)
            near.push_back(j);
    };
    for (int i = 0; i < n; ++i) {
        if (removed[size_t(i)])
            continue;
        const Vector3 &p = points[size_t(i)];
        const Cell c = sorted[size_t(place[size_t(i)])].cell;
        near.clear();
        // The own cell's run holds the point itself: the later points of the run follow it.
        for (int k = place[size_t(i)] + 1; k < n && sorted[size_t(k)].cell == c; ++k)
            take(i, k);
        // The reach is about 0.000345 and half a cell slightly more, so a point in the lower half
        // of its cell cannot reach past the upper border, and the other way round.
        auto side = [size](float value, qint64 cell) {
            return double(value) < (double(cell) + 0.5) * double(size) ? qint64(-1) : qint64(1);
        };
        const qint64 sx = side(p.x, c.x);
        const qint64 sy = side(p.y, c.y);
        const qint64 sz = side(p.z, c.z);
        // The three bits choose the axes to step along: 5 steps in x and z but not in y. The seven
        // masks cover the neighbours that can hold a partner, and 0 would be the own cell, already
        // done.
        for (int mask = 1; mask < 8; ++mask) {
            const Cell neighbour{c.x + ((mask & 1) ? sx : 0), c.y + ((mask & 2) ? sy : 0), c.z + ((mask & 4) ? sz : 0)};
            const size_t h = bit(neighbour);
            if (!(occupied[h / 64] & (quint64(1) << (h % 64))))
                continue;
            for (int k = firstOf(neighbour); k < n && sorted[size_t(k)].cell == neighbour; ++k)
                take(i, k);
        }
        // The partners arrive cell by cell; sorting brings them back to index order, so the merges
        // do not depend on the layout of the grid.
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
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        const QVector<QPair<int, int>> pairs = merges(*mesh);
        // A survivor is never merged away by another pair, and each merged vertex appears once as
        // first, so the precomputed list stays valid while it is applied.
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
    // Takes the first mesh whose two lowest selected vertices lie strictly on opposite sides of
    // its plane. Further selected vertices are ignored, and a vertex exactly on the plane rules
    // its mesh out.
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
    // The constant term comes first, then the normal.
    const float plane[4] = {d, normal.x, normal.y, normal.z};
    Vector3 crossing;
    if (!intersectLinePlane(crossing, plane, pa, pb)) {
        kzselcom::notice("SelComSymmetrizingVertex", "illegal vertex position.");
        return;
    }
    const float s1 = normal.dot(pa) + d;
    const float s2 = normal.dot(pb) + d;
    // Both vertices get the mean of their distances. On an untransformed node, (2, 0, 0) and (-4,
    // 3, 0) have signed distances -2 and 4, so m is 3; their line crosses the plane at (0, 1, 0),
    // and they end at (3, 1, 0) and (-3, 1, 0).
    const float m = (std::fabs(s1) + std::fabs(s2)) * 0.5f;
    KZUndoMacro macro(text());
    // The sign keeps each vertex on its own side. Both goals come from the positions read earlier,
    // so the first move does not affect the second.
    moveTo(mesh, a, crossing + normal * (m * (s1 >= 0.0f ? 1.0f : -1.0f)));
    moveTo(mesh, b, crossing + normal * (m * (s2 >= 0.0f ? 1.0f : -1.0f)));
}
