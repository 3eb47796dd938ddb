/*
 * Edits the bone weights of meshes and the selections and flags that go with them, as undoable
 * commands. A run usually starts from the list weightedMeshes() gives, pairs of a mesh and its
 * weight tag, and works through it mesh by mesh: it reads the tag's entries, gathers the changes
 * and hands them to a macro shared by the whole list. That macro opens at the first push and ends
 * when the function returns, so a run over several meshes is one undo step, and the returned bool
 * tells whether anything was pushed. Blurring also switches the tag's settings for the time of its
 * run and has to put them back on each way out.
 */
#include "edit/kzeditweights.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzbonecommands.h"
#include "undo/kzboneweightcommands.h"
#include "undo/kzboneweightbulkcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzselectcommands.h"
#include "undo/kzundomacro.h"

#include <QHash>
#include <QSet>
#include <QTreeWidget>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace {

// The run's macro, opened at its first push, so a run that pushes nothing leaves the history alone.
class KZWeightsLazyMacro
{
public:
    KZWeightsLazyMacro(KZSolution *solution, const QString &text) : m_solution(solution), m_text(text) {}
    ~KZWeightsLazyMacro() { close(); }
    KZWeightsLazyMacro(const KZWeightsLazyMacro &) = delete;
    KZWeightsLazyMacro &operator=(const KZWeightsLazyMacro &) = delete;

    // Takes over the command: it goes to the solution, or is deleted when there is none. The macro
    // is opened before the command is handed on, so that the first command already lies inside it.
    void push(QUndoCommand *command)
    {
        if (!m_macro && m_solution)
            m_macro.emplace(m_solution, m_text);
        if (m_solution)
            m_solution->pushCommand(command);
        else
            delete command;
        m_pushed = true;
    }
    // Destroys the macro object, if one was opened. The destructor calls this, so the callers'
    // "return macro.pushed()" reads the flag while the macro is still open.
    void close()
    {
        m_macro.reset();
    }
    bool pushed() const { return m_pushed; }

private:
    KZSolution *m_solution;
    QString m_text;
    // Empty until the first push; its presence is what tells push() that the macro is already
    // open.
    std::optional<KZUndoMacro> m_macro;
    bool m_pushed = false;
};

// The range is tested before vertexAt() is asked, and a slot in range may still be empty, so both
// tests are needed before a vertex is dereferenced.
bool weightsVertexExists(const KZMeshNode *mesh, qint32 v)
{
    return v >= 0 && v < mesh->vertexCount() && mesh->vertexAt(v);
}

bool weightsVertexSelected(const KZMeshNode *mesh, qint32 v)
{
    return weightsVertexExists(mesh, v) && (mesh->vertexAt(v)->flags & KZVertex::Selected);
}

// The corner vertices of the vertex's faces, without the vertex itself, each once.
void weightsOneRing(const KZMeshNode *mesh, int i, QVarLengthArray<int, 16> &ring)
{
    // Callers reuse one ring for many vertices, so what the last one left must go, also when the
    // vertex turns out not to exist.
    ring.clear();
    const KZVertex *vertex = mesh->vertexAt(i);
    if (!vertex)
        return;
    for (qint32 f : vertex->faces) {
        const KZFace *face = f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
        if (!face || face->cornerCount < 1)
            continue;
        const int corners = std::min(face->cornerCount, 4);
        for (int c = 0; c < corners; ++c) {
            const int j = face->vertexIndices[c];
            // Neighbouring faces share corners, so repeats are filtered: for vertex 5 the faces
            // (5, 1, 2) and (5, 2, 3) give the ring 1, 2, 3. A repeat would weigh double in the
            // blur average.
            if (j != i && !std::count(ring.begin(), ring.end(), j))
                ring.append(j);
        }
    }
}

// The positions of the tag's entries grouped by vertex, in list order (vertices in range only).
QVector<QVector<int>> weightsEntriesByVertex(const KZMeshNode *mesh, const KZTagBoneWeight *tag)
{
    // One list per vertex slot, empty where the vertex has no entry. Entries 0, 1 and 2 on the
    // vertices 4, 7 and 4 give [0, 2] at 4 and [1] at 7.
    QVector<QVector<int>> byVertex(mesh->vertexCount());
    for (int e = 0; e < tag->entryCount(); ++e) {
        const qint32 v = tag->entryAt(e).index;
        if (v >= 0 && v < byVertex.size())
            byVertex[v].append(e);
    }
    return byVertex;
}

// The stored entries of the live bones on vertex v, each pair once, in the order of their first
// entries.
QVector<KZBoneWeightEntry> weightsStoredLive(const KZTagBoneWeight *tag, const QVector<int> &positions)
{
    QVector<KZBoneWeightEntry> stored;
    for (int e : positions) {
        // The value comes from the tag's lookup and not from the entry at e, so a pair listed
        // several times gives the one entry the lookup answers with. Callers refresh the index
        // first.
        const KZBoneWeightEntry *s = tag->weight(tag->entryAt(e));
        if (!s || !kzedit::isLiveBone(s->bone))
            continue;
        // Comparing the bones is enough, because the positions passed in belong to a single
        // vertex.
        const bool seen = std::any_of(stored.begin(), stored.end(),
                                      [s](const KZBoneWeightEntry &o) { return o.bone == s->bone; });
        if (!seen)
            stored.append(*s);
    }
    return stored;
}

// Pushes the writes of one mesh as one step (nothing when there are none).
void weightsPushWrites(KZWeightsLazyMacro &macro, const kzedit::WeightedMesh &m, const QVector<KZBoneWeightEntry> &writes)
{
    if (!writes.isEmpty())
        macro.push(new writeBoneWeightsCommand(m.mesh, m.tag, writes));
}

void weightsSelectVertex(KZWeightsLazyMacro &macro, KZMeshNode *mesh, int v)
{
    // Vertices already selected are passed over, so a run that would change no selection pushes
    // nothing and opens no macro.
    if (weightsVertexExists(mesh, v) && !(mesh->vertexAt(v)->flags & KZVertex::Selected))
        macro.push(new setSelectVertexCommand(mesh, v, true));
}

// Whether the record holds the bone; sum and count take each position that holds it.
bool weightsAccumulate(const KZVertexWeight &record, const KZBone *bone, float &sum, float &count)
{
    // Nothing is added when the bone is absent; the caller then counts the neighbour itself, as a
    // weight of 0. A bone held twice with 0.25 and 0.5 adds 0.75 to sum and 2 to count.
    bool found = false;
    for (int k = 0; k < record.bones.size(); ++k) {
        if (record.bones.at(k) == bone) {
            sum += record.weights.at(k);
            count += 1.0f;
            found = true;
        }
    }
    return found;
}

// Works in two passes. The first replaces each weight of a selected bone by the mean over the
// vertex and its ring, and notes the neighbours that lack the bone. The second, skipped with
// limitArea, gives those neighbours an entry of their own when their mean exceeds the threshold.
void weightsBlurMesh(KZWeightsLazyMacro &macro, const kzedit::WeightedMesh &m, const QSet<const KZBone *> &selected,
                     const QList<KZBone *> &order, bool limitArea, float threshold)
{
    KZMeshNode *mesh = m.mesh;
    KZTagBoneWeight *tag = m.tag;
    // A copy of the settings, kept so that finish() can restore them after the run.
    const KZBoneWeightSettings settings = tag->settings();
    KZBoneWeightSettings plain = settings;
    plain.normalize = false;
    // Normalisation is off while the records are built, so the averages are taken over
    // unnormalised weights; the results are written back as stored entries.
    tag->setSettings(plain);
    tag->onMeshChanged(0xffff);
    // Has to run before each return below; otherwise the tag would keep the settings without
    // normalisation.
    const auto finish = [&] {
        tag->setSettings(settings);
        // The records were rebuilt without normalisation: the next update rebuilds them as set.
        mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    };
    if (tag->vertexRecords().isEmpty()) {
        finish();
        return;
    }

    // Smoothing reads the weights as they were before the run (the pushes do not rebuild records).
    const QVector<KZVertexWeight> snapshot = tag->vertexRecords();
    QSet<int> missingVertices;
    QSet<const KZBone *> missingBones;
    QVarLengthArray<int, 16> ring;
    QVector<KZBoneWeightEntry> writes;
    for (const KZVertexWeight &record : snapshot) {
        const int i = record.index;
        if (i < 0 || !weightsVertexExists(mesh, i))
            continue;
        // The ring is worked out at the first selected bone of the record and kept for the others,
        // so vertices without a selected bone cost no face walk.
        bool ringKnown = false;
        for (int k = 0; k < record.bones.size(); ++k) {
            KZBone *bone = record.bones.at(k);
            if (!selected.contains(bone))
                continue;
            if (!ringKnown) {
                weightsOneRing(mesh, i, ring);
                ringKnown = true;
            }
            const float w0 = record.weights.at(k);
            // The vertex counts as one member of its own mean. With w0 = 1, one neighbour at 0.5
            // and two without the bone, sum is 1.5 and count 4, which gives 0.375.
            float sum = w0;
            float count = 1.0f;
            for (int j : ring) {
                const bool inRange = j >= 0 && j < snapshot.size();
                // A neighbour without the bone still raises count, so it pulls the mean down as a
                // 0 would, and it is remembered as a place the weight may spread to.
                if (!inRange || !weightsAccumulate(snapshot.at(j), bone, sum, count)) {
                    count += 1.0f;
                    missingVertices.insert(j);
                    missingBones.insert(bone);
                }
            }
            const float average = sum / count;
            // Where the vertex and its ring hold equal weights the mean usually equals w0, and no
            // write is made.
            if (average != w0)
                writes.append({i, average, bone});
        }
    }
    weightsPushWrites(macro, m, writes);
    // With limitArea the run ends here: existing weights are smoothed, but no vertex gains a bone
    // it did not have.
    if (limitArea) {
        finish();
        return;
    }

    // Spreading reads the smoothed weights, not its own additions: the records as a rebuild would
    // give them now, that is with the new weight at the last position of each written pair (the
    // stored entry is the pair's last), made from the snapshot instead of a second rebuild.
    QVector<KZVertexWeight> smoothed = snapshot;
    for (const KZBoneWeightEntry &write : qAsConst(writes)) {
        KZVertexWeight &record = smoothed[write.index];
        for (int k = record.bones.size() - 1; k >= 0; --k) {
            if (record.bones.at(k) == write.bone) {
                record.weights[k] = write.weight;
                break;
            }
        }
    }
    writes.clear();
    // A set has no dependable order; sorting makes the new entries follow the vertex numbers, the
    // same on each run.
    QList<int> vertices = missingVertices.values();
    std::sort(vertices.begin(), vertices.end());
    for (int j : qAsConst(vertices)) {
        if (!weightsVertexExists(mesh, j))
            continue;
        weightsOneRing(mesh, j, ring);
        // Walks the caller's bone order and not the set, again for a steady entry order. The
        // missing bones are noted per mesh and not per vertex, so a bone may be tried where no
        // neighbour has it; its mean is then 0 and is dropped below.
        for (KZBone *bone : order) {
            if (!missingBones.contains(bone))
                continue;
            float sum = 0.0f;
            // Starts at 1 for the vertex itself, which has no weight yet. With three neighbours of
            // which one holds 0.8, the mean is 0.8 / 4 = 0.2: a threshold of 0.1 lets it through,
            // one of 0.25 does not.
            float count = 1.0f;
            for (int n : ring) {
                if (n < 0 || n >= smoothed.size() || !weightsAccumulate(smoothed.at(n), bone, sum, count))
                    count += 1.0f;
            }
            const float average = sum / count;
            // The test against 0 matters for a negative threshold, which would otherwise let empty
            // entries in. Pairs that already have an entry belong to the first pass and are left
            // alone.
            if (average > threshold && average != 0.0f && !tag->hasWeight({j, 0.0f, bone}))
                writes.append({j, average, bone});
        }
    }
    weightsPushWrites(macro, m, writes);
    finish();
}

// The whole-number coordinates of one grid cell, used as the hash key of the grid.
struct KZWeightsCellKey
{
    qint64 x, y, z;
    bool operator==(const KZWeightsCellKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

uint qHash(const KZWeightsCellKey &k, uint seed)
{
    return ::qHash(quint64(k.x * 73856093LL) ^ quint64(k.y * 19349663LL) ^ quint64(k.z * 83492791LL), seed);
}

// A uniform grid over a mesh's existing vertices for the searches within a small distance.
class KZWeightsVertexGrid
{
public:
    // The cell edge must be at least the search distance, since around() looks no further than the
    // neighbouring cells. An edge that is not above 0 is replaced by 1, which avoids a division by
    // 0.
    KZWeightsVertexGrid(const KZMeshNode *mesh, float cell) : m_cell(cell > 0.0f ? double(cell) : 1.0)
    {
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            if (const KZVertex *vertex = mesh->vertexAt(v))
                m_cells[keyOf(vertex->position)].append(v);
        }
    }
    // The vertices of the cells around p, in index order.
    void around(const zvm::Vector3 &p, QVector<int> &out) const
    {
        using Key = KZWeightsCellKey;
        // Collects the 27 cells centred on the one holding p. These are candidates only: a vertex
        // in a corner cell can lie well beyond the search distance, so the caller still measures.
        out.clear();
        const Key c = keyOf(p);
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                for (qint64 dz = -1; dz <= 1; ++dz) {
                    auto it = m_cells.constFind(Key{c.x + dx, c.y + dy, c.z + dz});
                    if (it != m_cells.constEnd())
                        out += it.value();
                }
            }
        }
        // The cells are joined in spatial order, so the list needs sorting. It has no repeats,
        // because each vertex was filed in one cell.
        std::sort(out.begin(), out.end());
    }

private:
    using Key = KZWeightsCellKey;

    Key keyOf(const zvm::Vector3 &p) const
    {
        const auto axis = [this](float value) {
            // Rounds down and not towards 0: with an edge of 1, -0.5 falls in cell -1 and 0.5 in
            // cell 0. A plain cast would put both in cell 0 and make it twice as wide.
            const double c = std::floor(double(value) / m_cell);
            // The limits keep the value inside what qint64 can hold, as converting a larger double
            // is undefined. A NaN ends up at the upper limit, because the comparison in std::min
            // fails for it.
            return qint64(std::max(-1e15, std::min(1e15, c)));
        };
        return {axis(p.x), axis(p.y), axis(p.z)};
    }

    double m_cell;
    QHash<Key, QVector<int>> m_cells;
};

} // namespace

namespace kzedit {

QVector<WeightedMesh> weightedMeshes()
{
    QVector<WeightedMesh> list;
    KZProject *project = KZProject::instance();
    if (!project)
        return list;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh || mesh->isDeleted() || !mesh->isSelected() || mesh->isLocked())
            continue;
        // Meshes without a weight tag are left out, so the functions taking this list use the tag
        // without a null test.
        if (auto *tag = qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT)))
            list.append({mesh, tag});
    }
    return list;
}

bool isLiveBone(const KZBone *bone)
{
    return bone && !bone->isDeleted();
}

// Only the entry's vertex is looked at: an entry with weight 0 or a deleted bone counts as well.
bool hasSelectedWeightedVertex(const QVector<WeightedMesh> &meshes)
{
    for (const WeightedMesh &m : meshes) {
        for (int e = 0; e < m.tag->entryCount(); ++e) {
            if (weightsVertexSelected(m.mesh, m.tag->entryAt(e).index))
                return true;
        }
    }
    return false;
}

// Unlike hasSelectedWeightedVertex() this walks the vertex slots, so a selected vertex without any
// weight is enough.
bool hasSelectedVertex(const QVector<WeightedMesh> &meshes)
{
    for (const WeightedMesh &m : meshes) {
        for (int v = 0; v < m.mesh->vertexCount(); ++v) {
            if (weightsVertexSelected(m.mesh, v))
                return true;
        }
    }
    return false;
}

bool hasVertexRecords(const QVector<WeightedMesh> &meshes)
{
    // A full rebuild gives a record with a vertex exactly for each vertex slot in use.
    for (const WeightedMesh &m : meshes) {
        // Asks the slots directly, so the answer does not depend on the records being up to date.
        for (const KZVertex *vertex : m.mesh->vertices()) {
            if (vertex)
                return true;
        }
    }
    return false;
}

bool blurWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                 const QList<KZBone *> &bones, bool limitArea, float threshold)
{
    // The set answers the lookups during the blur, while the list keeps the caller's order without
    // repeats or deleted bones.
    QSet<const KZBone *> selected;
    QList<KZBone *> order;
    for (KZBone *bone : bones) {
        if (isLiveBone(bone) && !selected.contains(bone)) {
            selected.insert(bone);
            order.append(bone);
        }
    }
    if (selected.isEmpty())
        return false;
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes)
        weightsBlurMesh(macro, m, selected, order, limitArea, threshold);
    return macro.pushed();
}

bool normalizeSelectedWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes)
{
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        // The index is refreshed before weightsStoredLive() looks pairs up through the tag.
        m.tag->rebuildIndex();
        const QVector<QVector<int>> byVertex = weightsEntriesByVertex(m.mesh, m.tag);
        QVector<KZBoneWeightEntry> writes;
        for (int i = 0; i < byVertex.size(); ++i) {
            if (byVertex.at(i).isEmpty() || !weightsVertexSelected(m.mesh, i))
                continue;
            const QVector<KZBoneWeightEntry> list = weightsStoredLive(m.tag, byVertex.at(i));
            const int n = list.size();
            if (n == 0)
                continue;
            float sum = 0.0f;
            for (const KZBoneWeightEntry &e : list)
                sum += e.weight;
            // A single live bone gets the full weight whatever it had, also when it stood at 0.
            if (n == 1) {
                writes.append({i, 1.0f, list.first().bone});
                continue;
            }
            // Every weight is written, also one that does not change.
            const float factor = sum == 0.0f ? 0.0f : 1.0f / sum;
            // The last bone takes what the others leave, so rounding errors gather there and the
            // total stays at 1. Weights 0.2, 0.2 and 0.4 have the factor 1.25 and become 0.25,
            // 0.25 and 1 - 0.5 = 0.5. When the sum is 0 the weight is shared evenly.
            float given = 0.0f;
            for (int k = 0; k + 1 < n; ++k) {
                const float w = sum == 0.0f ? 1.0f / float(n) : factor * list.at(k).weight;
                given += w;
                writes.append({i, w, list.at(k).bone});
            }
            writes.append({i, 1.0f - given, list.last().bone});
        }
        weightsPushWrites(macro, m, writes);
    }
    return macro.pushed();
}

// Gives the bone whatever its direct live children leave of 1 on each selected vertex. Children at
// 0.25 and 0.5 leave 0.25 for the bone; deeper descendants are not counted.
bool fitWeightsToChildren(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                          KZBone *bone)
{
    if (!isLiveBone(bone))
        return false;
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        m.tag->rebuildIndex();
        for (int i = 0; i < m.mesh->vertexCount(); ++i) {
            if (!weightsVertexSelected(m.mesh, i))
                continue;
            float sum = 0.0f;
            for (KZBone *child : bone->children) {
                if (!isLiveBone(child))
                    continue;
                // The vertex and the bone identify the pair; the 0.0f merely fills the weight
                // field of the lookup.
                if (const KZBoneWeightEntry *stored = m.tag->weight({i, 0.0f, child}))
                    sum += stored->weight;
            }
            const float rest = 1.0f - sum;
            // An existing entry is edited, or deleted when nothing is left for it, and a missing
            // one is added only for a rest other than 0, so the run itself leaves no entry with
            // weight 0 behind.
            if (const KZBoneWeightEntry *stored = m.tag->weight({i, 0.0f, bone})) {
                if (rest != 0.0f)
                    macro.push(new editBoneWeightCommand(m.mesh, m.tag, *stored, rest));
                else
                    macro.push(new deleteBoneWeightCommand(m.mesh, m.tag, *stored));
            } else if (rest != 0.0f) {
                macro.push(new addBoneWeightCommand(m.mesh, m.tag, {i, rest, bone}));
            }
        }
    }
    return macro.pushed();
}

bool removeInvalidWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes)
{
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        // The first valid entry of each pair stays; invalid entries and later repeats go.
        QSet<QPair<qint32, const KZBone *>> kept;
        // Positions are gathered first and removed with one command per mesh, so they stay valid
        // during the walk.
        QVector<int> removed;
        const int vertexCount = m.mesh->vertexCount();
        for (int e = 0; e < m.tag->entryCount(); ++e) {
            const KZBoneWeightEntry &entry = m.tag->entryAt(e);
            // Entries outside the vertex slots are passed over and stay in the list.
            if (entry.index < 0 || entry.index >= vertexCount)
                continue;
            const QPair<qint32, const KZBone *> pair(entry.index, entry.bone);
            // An entry that fails the first two tests is not noted as kept, so a later good one
            // can still stand for the pair: of the weights 0, 0.5 and 0.2 for one pair, the 0.5
            // stays and the other two go.
            if (entry.weight == 0.0f || !isLiveBone(entry.bone) || kept.contains(pair))
                removed.append(e);
            else
                kept.insert(pair);
        }
        if (!removed.isEmpty())
            macro.push(new removeBoneWeightEntriesCommand(m.mesh, m.tag, removed));
    }
    return macro.pushed();
}

bool eraseSelectedWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes)
{
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        QVector<int> removed;
        for (int e = 0; e < m.tag->entryCount(); ++e) {
            const KZBoneWeightEntry &entry = m.tag->entryAt(e);
            // The bone need not be live: entries of deleted bones on selected vertices go too,
            // while entries without a bone stay.
            if (entry.bone && weightsVertexSelected(m.mesh, entry.index))
                removed.append(e);
        }
        if (!removed.isEmpty())
            macro.push(new removeBoneWeightEntriesCommand(m.mesh, m.tag, removed));
    }
    return macro.pushed();
}

bool mirrorSelectedWeights(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                           float margin)
{
    // Written as a negation so that a NaN margin is refused along with 0 and negative values.
    if (!(margin > 0.0f))
        return false;
    KZWeightsLazyMacro macro(solution, text);
    QVector<int> candidates;
    for (const WeightedMesh &m : meshes) {
        KZMeshNode *mesh = m.mesh;
        m.tag->rebuildIndex();
        // The mirror plane passes through the mesh's translation, with its X axis, turned by the
        // rotation, as the normal n. d is the plane's distance from the origin along n.
        const zvm::Vector3 n = (zvm::Vector3(1.0f, 0.0f, 0.0f) * mesh->rotation).normalized();
        const float d = n.dot(mesh->translation);
        // Sources first: the pushes below add entries to the list.
        QVector<KZBoneWeightEntry> sources;
        for (int e = 0; e < m.tag->entryCount(); ++e) {
            const KZBoneWeightEntry &entry = m.tag->entryAt(e);
            if (isLiveBone(entry.bone) && weightsVertexSelected(mesh, entry.index)
                && isLiveBone(entry.bone->symmetricBone))
                sources.append(entry);
        }
        if (sources.isEmpty())
            continue;
        // The margin is a squared distance, so its root is the search radius and the smallest cell
        // edge that suffices: a margin of 0.04 means a radius of 0.2.
        const KZWeightsVertexGrid grid(mesh, std::sqrt(margin));
        QVector<KZBoneWeightEntry> writes;
        // The entries of one vertex usually follow one another: their targets are found once.
        int targetsOf = -1;
        QVector<int> targets;
        for (const KZBoneWeightEntry &source : qAsConst(sources)) {
            if (source.index != targetsOf) {
                targetsOf = source.index;
                const zvm::Vector3 p = mesh->vertexAt(source.index)->position;
                // Moves p through the plane by twice its distance from it. With n = (1, 0, 0) and
                // d = 1, a point at x = 3 lies 2 away and lands at 3 - 4 = -1.
                const zvm::Vector3 image = p - n * (2.0f * (n.dot(p) - d));
                grid.around(image, candidates);
                targets.clear();
                for (int j : qAsConst(candidates)) {
                    const zvm::Vector3 q = mesh->vertexAt(j)->position - image;
                    // Compares squared lengths, which saves the root; a vertex exactly at the
                    // radius is not a target.
                    if (q.dot(q) < margin)
                        targets.append(j);
                }
            }
            // Each target within the radius gets the weight, not just the nearest. A vertex on the
            // plane is its own target, and the symmetric bone then gets the weight on that same
            // vertex.
            for (int j : qAsConst(targets))
                writes.append({j, source.weight, source.bone->symmetricBone});
        }
        weightsPushWrites(macro, m, writes);
        mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
    return macro.pushed();
}

bool copyWeightsToBone(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                       KZBone *from, KZBone *to)
{
    if (!isLiveBone(from) || !isLiveBone(to) || from == to)
        return false;
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        m.tag->rebuildIndex();
        const KZBoneWeightEntry *source = nullptr;
        QVector<KZBoneWeightEntry> writes;
        for (int i = 0; i < m.mesh->vertexCount(); ++i) {
            // The lookup is assigned inside the condition and runs only for selected vertices; a
            // vertex without an entry for the source bone keeps what it has for the other one.
            if (!weightsVertexSelected(m.mesh, i) || !(source = m.tag->weight({i, 0.0f, from})))
                continue;
            // A zero weight replaces one of the other bone but adds no entry.
            if (source->weight != 0.0f || m.tag->hasWeight({i, 0.0f, to}))
                writes.append({i, source->weight, to});
        }
        weightsPushWrites(macro, m, writes);
    }
    return macro.pushed();
}

bool selectVerticesByBoneCount(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                               int count)
{
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        QVector<int> counts(m.mesh->vertexCount(), 0);
        for (int e = 0; e < m.tag->entryCount(); ++e) {
            const KZBoneWeightEntry &entry = m.tag->entryAt(e);
            // Counts entries of live bones whatever their weight, so one with weight 0 counts too.
            if (entry.index >= 0 && entry.index < counts.size() && isLiveBone(entry.bone))
                ++counts[entry.index];
        }
        for (int v = 0; v < counts.size(); ++v) {
            // The count is a lower limit: with 3, vertices with three or more such entries are
            // selected. With 0 or less each existing vertex qualifies.
            if (counts.at(v) >= count)
                weightsSelectVertex(macro, m.mesh, v);
        }
    }
    return macro.pushed();
}

bool selectUnweightedVertices(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes)
{
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        QVector<bool> weighted(m.mesh->vertexCount(), false);
        for (int e = 0; e < m.tag->entryCount(); ++e) {
            const qint32 v = m.tag->entryAt(e).index;
            // Any entry marks the vertex as weighted, even one with weight 0 or a deleted bone.
            if (v >= 0 && v < weighted.size())
                weighted[v] = true;
        }
        for (int v = 0; v < weighted.size(); ++v) {
            if (!weighted.at(v))
                weightsSelectVertex(macro, m.mesh, v);
        }
    }
    return macro.pushed();
}

bool selectVerticesOfBones(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                           const QList<KZBone *> &bones)
{
    KZWeightsLazyMacro macro(solution, text);
    for (KZBone *bone : bones) {
        if (!isLiveBone(bone))
            continue;
        for (const WeightedMesh &m : meshes) {
            m.tag->rebuildIndex();
            for (int v = 0; v < m.mesh->vertexCount(); ++v) {
                if (m.tag->hasWeight({v, 0.0f, bone}))
                    weightsSelectVertex(macro, m.mesh, v);
            }
        }
    }
    return macro.pushed();
}

bool selectAffectedBones(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes,
                         QStringList *names)
{
    if (!hasSelectedVertex(meshes))
        return false;
    KZWeightsLazyMacro macro(solution, text);
    // Shared by the whole list of meshes, so a bone met on several vertices or meshes is handled
    // once.
    QSet<const KZBone *> met;
    for (const WeightedMesh &m : meshes) {
        for (int e = 0; e < m.tag->entryCount(); ++e) {
            const KZBoneWeightEntry &entry = m.tag->entryAt(e);
            KZBone *bone = entry.bone;
            if (!isLiveBone(bone) || !weightsVertexSelected(m.mesh, entry.index) || met.contains(bone))
                continue;
            met.insert(bone);
            // Names are also gathered for bones that are already selected, so the list can be
            // filled although the function returns false. Bones sharing a name appear once.
            if (names && !names->contains(bone->name()))
                names->append(bone->name());
            if (!bone->isSelected())
                macro.push(new selectBoneCommand(bone->ctrlContainer(), bone, true, 7));
        }
    }
    return macro.pushed();
}

bool selectSdefVertices(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes)
{
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        // The vertex numbers come from the tag; weightsSelectVertex() skips those that no longer
        // fit an existing vertex.
        for (qint32 v : m.tag->sdefVertices())
            weightsSelectVertex(macro, m.mesh, v);
    }
    return macro.pushed();
}

bool setSdefFlags(KZSolution *solution, const QString &text, const QVector<WeightedMesh> &meshes, bool set)
{
    KZWeightsLazyMacro macro(solution, text);
    for (const WeightedMesh &m : meshes) {
        QVector<qint32> vertices;
        bool changes = false;
        for (int v = 0; v < m.mesh->vertexCount(); ++v) {
            if (!weightsVertexSelected(m.mesh, v))
                continue;
            vertices.append(v);
            // One vertex whose flag differs is enough to push, and the command then gets all the
            // selected vertices, also those already as wanted. Without a difference the mesh is
            // skipped.
            changes |= m.tag->isSdefVertex(v) != set;
        }
        if (!changes)
            continue;
        if (set)
            macro.push(new setSdefFlagCommand(m.mesh, m.tag, vertices));
        else
            macro.push(new removeSdefFlagCommand(m.mesh, m.tag, vertices));
    }
    return macro.pushed();
}

bool setBoneDeformModifiersVisible(KZSolution *solution, const QString &text, bool visible)
{
    KZWeightsLazyMacro macro(solution, text);
    for (QTreeWidgetItem *item : allTreeItems(documentNodeTree())) {
        KZContainerNode *node = containerFromItem(item);
        if (node && node->nodeType() == N_MODBONE && node->isVisible() != visible)
            macro.push(new setVisibleCommand(node, visible));
    }
    // Done once after the loop and not per node, and only when a visibility changed. The macro is
    // still open at this point, as it ends with the function.
    if (macro.pushed())
        rebuildChangedModifierStacks();
    return macro.pushed();
}

} // namespace kzedit
