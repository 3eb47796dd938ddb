#pragma once

#include "math/zvm.h"
#include "mesh/kzrecordpool.h"
#include "scene/kztagbase.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QVector>

#include <memory>
#include <vector>

class KZBone;
class KZMeshNode;

// One (vertex, bone, weight) triple of a skin. Two entries are equal when their vertex and bone
// are; the weight takes no part.
struct KZBoneWeightEntry
{
    qint32 index = -1;
    float weight = 0.0f;
    KZBone *bone = nullptr;  // not owned

    bool operator==(const KZBoneWeightEntry &o) const { return index == o.index && bone == o.bone; }
    bool operator!=(const KZBoneWeightEntry &o) const { return !(*this == o); }
};

// The skin record of one vertex slot, derived from the entries: its bones and weights and, for an
// SDEF vertex, the SDEF centre and radii.
struct KZVertexWeight
{
    qint32 index = -1;         // the slot, or -1 when the mesh has no vertex there
    quint8 sdef = 0;           // skinned by SDEF (in the SDEF set, exactly two live bones)
    quint8 unrelatedPair = 0;  // the two SDEF bones are not parent and child
    QVector<float> weights;
    QVector<KZBone *> bones;   // parallel to weights
    zvm::Vector3 c;
    zvm::Vector3 r0;
    zvm::Vector3 r1;

    KZVertexWeight() = default;
    explicit KZVertexWeight(qint32 i) : index(i) {}
};

struct KZBoneWeightSettings
{
    qint32 calcMethod = 2;  // SDEF calc method: 0 parent, 1 child, 2 both
    bool normalize = false;
    float blendValue = 0.0f;  // SDEF blend in percent

    bool operator==(const KZBoneWeightSettings &o) const
    {
        return calcMethod == o.calcMethod && normalize == o.normalize && blendValue == o.blendValue;
    }
    bool operator!=(const KZBoneWeightSettings &o) const { return !(*this == o); }
};

// The skin weights of a mesh: every weight entry in insertion order, an index of them by
// (vertex, bone), the set of vertices marked for SDEF skinning, and the per-vertex records the
// skinning and the exporters read, rebuilt by onMeshChanged.
//
// Entries and SDEF members whose vertex is negative or not below the owner mesh's vertex count are
// kept but skipped by the rebuild, normalisation and clone. Before a bone is freed for good the
// project's purge makes every bone-weight tag drop the bone's entries, so no entry outlives its bone.
class KZTagBoneWeight : public KZTagBase
{
    Q_OBJECT
public:
    KZTagBoneWeight();
    ~KZTagBoneWeight() override;

    // Appends a copy and indexes it (a later entry of the same pair replaces the earlier one in
    // the index; both stay in the list).
    void addWeight(const KZBoneWeightEntry &entry);
    // Appends a copy without touching the index (readers fill new tags this way).
    void appendWeight(const KZBoneWeightEntry &entry);
    // Makes room for n more entries in one go (a reader about to append many).
    void reserveEntries(int n);
    // Deletes every entry of the pair and marks the index stale.
    void removeWeight(const KZBoneWeightEntry &entry);
    bool hasWeight(const KZBoneWeightEntry &entry) const;
    // The stored entry of the pair (writable), or null; the index is not changed.
    KZBoneWeightEntry *weight(const KZBoneWeightEntry &entry) const;
    // Every stored entry of the pair, in list order (copies).
    QVector<KZBoneWeightEntry> entriesOf(qint32 index, const KZBone *bone) const;
    // Bulk edits of the list for steps that touch many entries at once: removes the entries at the
    // given positions (ascending, in range), or puts entries back at the positions they are to
    // take in the resulting list (ascending). Both leave the index rebuilt.
    void removeEntriesAt(const QVector<int> &positions);
    void insertEntriesAt(const QVector<QPair<int, KZBoneWeightEntry>> &entries);
    int entryCount() const { return int(m_entries.size()); }
    const KZBoneWeightEntry &entryAt(int i) const { return *m_entries.at(size_t(i)); }
    int indexedCount() const
    {
        settleIndex();
        return m_index.size();
    }

    void appendVertexWeights(const KZVertexWeight &record);
    // The writable record of slot i, or null out of range.
    KZVertexWeight *vertexWeights(int i);
    const QVector<KZVertexWeight> &vertexRecords() const { return m_records; }

    // Deletes the entries, the index, the records and the bone pairs; the SDEF set stays.
    void clear();

    KZBoneWeightSettings settings() const { return m_settings; }
    void setSettings(const KZBoneWeightSettings &settings) { m_settings = settings; }

    QVector<qint32> sdefVertices() const;
    bool isSdefVertex(qint32 v) const { return m_sdefVertices.contains(v); }
    void insertSdefVertex(qint32 v) { m_sdefVertices.insert(v); }
    void removeSdefVertex(qint32 v) { m_sdefVertices.remove(v); }

    // Brings the index up to date now.
    void rebuildIndex() { ensureIndex(); }
    // Asks for the index to be brought up to date, which the next lookup (or addWeight) does;
    // onMeshChanged asks for it.
    void requestIndex();
    // Normalises every existing vertex's weights when the settings ask for it.
    void normalizeWeights();
    // One vertex's n weights normalised as the records are: scaled to sum to 1, the last taking
    // what the others leave; a single weight becomes 1, and an all-zero list gives its last 1.
    static void normalizeList(float *w, int n);
    // Drops every entry of the bone (it is about to be freed) and rebuilds what held it.
    void dropBone(const KZNode *bone);

    // Whether the tag's owner takes part in skinning (a modifier chain or a first bone-deform
    // modifier reads its records).
    bool isEligible() const;

    void onMeshChanged(int changeCode) override;
    void remapIndices() override;
    void cleanBoneReferences() override;
    void doCommand() override;
    void onAdd(bool added) override;
    void onDelete(bool deleted) override;
    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;
    // The copy clone gives for a copy of this mesh, left unattached and without marking the mesh:
    // an exporter attaches it to the scene mesh it reads and rebuilds the copy's records there.
    std::unique_ptr<KZTagBoneWeight> detachedCopy(const KZMeshNode *mesh) const;

private:
    struct BonePair;
    using Key = QPair<qint32, const KZBone *>;

    KZMeshNode *ownerMesh() const;
    void ensureIndex() const;
    void settleIndex() const;
    // Deletes the entries the predicate picks, keeping the others in order.
    template<typename Pred>
    void eraseEntriesIf(Pred pick);
    void markOwnerChanged();
    void deletePairs();
    // Brings the index up to date for these pairs after a bulk edit of the list.
    void reindexPairs(const QSet<Key> &pairs);
    void buildSdefPairs(const KZMeshNode &mesh);
    void computeSdef(const KZMeshNode &mesh);

    // The index is exact (by pair, the pair's last entry) while m_indexDirty is false; m_repeated
    // then holds the pairs listed more than once, so that a single pair is found and removed
    // without walking the list. An empty list's empty index is exact. A requested rebuild
    // (m_indexRequested) waits for the first lookup, so a tag filled through appendWeight (an
    // import's or a copy's million entries) that is only skinned and written never builds one.
    mutable bool m_indexDirty = false;
    mutable bool m_indexRequested = false;
    mutable QSet<Key> m_repeated;
    KZBoneWeightSettings m_settings{2, false, 100.0f};
    // The entries in list order; their records live in the pool, a few large blocks instead of a
    // heap block each, and never move while they live.
    std::vector<KZBoneWeightEntry *> m_entries;
    KZRecordPool<KZBoneWeightEntry> m_entryPool;
    mutable QHash<Key, KZBoneWeightEntry *> m_index;
    QVector<KZVertexWeight> m_records;
    QSet<qint32> m_sdefVertices;
    std::vector<std::unique_ptr<BonePair>> m_pairs;
};
