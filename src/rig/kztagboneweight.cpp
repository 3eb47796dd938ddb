/*
 * Stores the bone weights of a mesh as a flat list of (vertex, bone, weight) entries and derives
 * from it what skinning reads: one record per vertex slot, with extra centre and offset points for
 * SDEF vertices. The entry list is the source; the pair index, the set of repeated pairs, the
 * records and the bone pairs are caches built from it. Edits change the list and either keep the
 * index in step or mark it dirty, to be rebuilt on a lookup once requested. onMeshChanged then
 * rebuilds the records, the scratch values on the bones and the SDEF data, in that order.
 */
#include "rig/kztagboneweight.h"

#include "app/kzmemory.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "modifiers/kzmodifiernode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The working record of one pair of bones that SDEF vertices share: the plane that separates the
// two sides and, on each side, the vertex farthest from the bones (with its weight of that bone).
struct KZTagBoneWeight::BonePair
{
    // Made from the container positions before a and b may be swapped, so it does not tell which
    // of them is the parent.
    quint64 key = 0;
    KZBone *a = nullptr;
    KZBone *b = nullptr;
    qint32 positionA = 0;
    qint32 positionB = 0;
    // Stays -1 when no vertex lies on that side of the plane; computeSdef then leaves out the
    // offsets along the bones.
    qint32 extremeA = -1;
    qint32 extremeB = -1;
    float distanceA = 0.0f;
    float distanceB = 0.0f;
    float weightA = 0.0f;
    float weightB = 0.0f;
    // True when neither bone is the direct control parent of the other.
    bool unrelated = false;
    // The plane is the set of points p with n.dot(p) + d = 0; the sign of that sum tells the side.
    float d = 0.0f;
    zvm::Vector3 n;
    QVector<qint32> vertices;
};

namespace {

bool isLive(const KZBone *bone)
{
    return bone && !bone->isDeleted();
}

quint64 pairKey(qint32 larger, qint32 smaller)
{
    // The larger position fills the upper 32 bits: 5 and 2 give 5 * 2^32 + 2. The cast through
    // quint32 keeps a negative position from spreading its sign bits over the other half.
    return (quint64(quint32(larger)) << 32) | quint64(quint32(smaller));
}

zvm::Vector3 normalizedOrZero(const zvm::Vector3 &v)
{
    // A zero vector would divide by zero; callers get a zero direction instead, which adds nothing
    // when it is scaled.
    const float length = v.length();
    return length > 0.0f ? v / length : zvm::Vector3();
}

// The orthogonal projection of p onto the line through origin along direction; the origin itself
// when the direction or p - origin has no length.
zvm::Vector3 projectOnLine(const zvm::Vector3 &p, const zvm::Vector3 &origin, const zvm::Vector3 &direction)
{
    const float dirLength = direction.length();
    const zvm::Vector3 toPoint = p - origin;
    const float pointLength = toPoint.length();
    if (dirLength <= 0.0f || pointLength <= 0.0f)
        return origin;
    const zvm::Vector3 unit = direction / dirLength;
    // Rounding can push the cosine slightly past 1, hence the clamp. For the origin (0, 0, 0),
    // direction (2, 0, 0) and p (3, 4, 0), the length is 5 and the cosine 0.6, so the result is
    // (3, 0, 0).
    const float cosine = std::max(-1.0f, std::min(1.0f, (toPoint / pointLength).dot(unit)));
    return origin + unit * (pointLength * cosine);
}

// The weight of the bone in a record before normalisation: the last entry of the bone wins, as in
// a table filled in entry order.
float recordWeight(const KZVertexWeight &record, const KZBone *bone)
{
    for (int i = record.bones.size() - 1; i >= 0; --i) {
        if (record.bones.at(i) == bone)
            return record.weights.at(i);
    }
    return 0.0f;
}

} // namespace

namespace kztagboneweightlists {

// Hands out the lists of the vertex records: a list equal, bit for bit, to one handed out a
// short while before shares that list's block instead of making its own. A skin has few distinct
// bone sets and weight patterns, so most records of a large mesh then allocate nothing.
template<typename T>
class SharedLists
{
public:
    QVector<T> take(const T *values, int n)
    {
        const size_t bytes = sizeof(T) * size_t(n);
        QVector<T> &slot = m_slots[slotOf(values, bytes)];
        // The hash only picks the slot; the size and byte comparison decides, so a collision can
        // never hand out a wrong list.
        if (slot.size() == n && std::memcmp(slot.constData(), values, bytes) == 0)
            return slot;
        QVector<T> made;
        made.reserve(n);
        for (int k = 0; k < n; ++k)
            made.append(values[k]);
        // The newest list takes the slot over, and the returned copy shares its block. Writing to
        // one record's list later detaches it, so normalising or swapping one vertex leaves the
        // others as they were.
        slot = made;
        return made;
    }

private:
    static constexpr size_t kSlots = 1024;
    static size_t slotOf(const void *data, size_t bytes)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        quint64 h = 1469598103934665603ull;
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        // The mask works because the number of slots is a power of two. The shift mixes high bits
        // of the hash into the ten bits that are kept.
        return size_t(h ^ (h >> 29)) & (kSlots - 1);
    }
    std::vector<QVector<T>> m_slots = std::vector<QVector<T>>(kSlots);
};

// True when the entries naming a slot below vertexCount name them in ascending order, so that
// each vertex's entries come one after another (a reader's or a copy's list).
bool grouped(const std::vector<KZBoneWeightEntry *> &entries, int vertexCount)
{
    // Equal neighbours are fine: 0, 0, 2, 5 is grouped, while 0, 2, 0 is not. Entries outside the
    // range don't count, since onMeshChanged skips them as well.
    qint32 last = -1;
    for (const KZBoneWeightEntry *e : entries) {
        if (e->index < 0 || e->index >= vertexCount)
            continue;
        if (e->index < last)
            return false;
        last = e->index;
    }
    return true;
}

} // namespace kztagboneweightlists

namespace kztagboneweightpairs {

// The entries the filter keeps, without the later entries of a (vertex, bone) pair, in list order.
// The entries are grouped by vertex (vertices below vertexCount only: the filter must reject the
// others), so that each looks for an earlier entry of its pair among the few of its vertex; a
// vertex of many entries uses a set instead.
template<typename Filter>
std::vector<const KZBoneWeightEntry *> firstOfEachPair(const std::vector<KZBoneWeightEntry *> &entries,
                                                       int vertexCount, Filter keep)
{
    std::vector<const KZBoneWeightEntry *> candidates;
    candidates.reserve(entries.size());
    // A counting sort by vertex. Each count is stored one place further on, so that the running
    // sum turns it into the start of the next group. Kept entries on vertices 0, 2, 0 of three
    // give 0, 2, 0, 1, then 0, 2, 2, 3, and the grouped positions 0, 2, 1.
    std::vector<qint32> start(size_t(qMax(0, vertexCount)) + 1, 0);
    for (const KZBoneWeightEntry *e : entries) {
        if (!keep(*e))
            continue;
        Q_ASSERT(e->index >= 0 && e->index < vertexCount);
        candidates.push_back(e);
        ++start[size_t(e->index) + 1];
    }
    for (size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    // Positions in candidates, grouped by vertex, in list order within a vertex.
    std::vector<qint32> grouped(candidates.size());
    {
        // A moving copy of the group starts; start itself must stay intact, as the loop below
        // reads the group bounds from it.
        std::vector<qint32> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < candidates.size(); ++i)
            grouped[size_t(fill[size_t(candidates[i]->index)]++)] = qint32(i);
    }
    constexpr int kScanLimit = 32;
    std::vector<char> repeated(candidates.size(), 0);
    bool anyRepeated = false;
    for (size_t v = 0; v + 1 < start.size(); ++v) {
        const qint32 *group = grouped.data() + start[v];
        const int n = start[v + 1] - start[v];
        if (n < 2)
            continue;
        // A group of 32 takes at most 496 pointer comparisons, and the scan needs no allocation.
        if (n <= kScanLimit) {
            for (int k = 1; k < n; ++k) {
                const KZBone *bone = candidates[size_t(group[k])]->bone;
                for (int j = 0; j < k; ++j) {
                    if (candidates[size_t(group[j])]->bone == bone) {
                        repeated[size_t(group[k])] = 1;
                        anyRepeated = true;
                        break;
                    }
                }
            }
        } else {
            QSet<const KZBone *> seen;
            for (int k = 0; k < n; ++k) {
                const KZBone *bone = candidates[size_t(group[k])]->bone;
                if (seen.contains(bone)) {
                    repeated[size_t(group[k])] = 1;
                    anyRepeated = true;
                } else {
                    seen.insert(bone);
                }
            }
        }
    }
    if (anyRepeated) {
        size_t out = 0;
        // Compacts in place: out never runs ahead of i, so nothing is overwritten before it is
        // read, and the list order stays.
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (!repeated[i])
                candidates[out++] = candidates[i];
        }
        candidates.resize(out);
    }
    return candidates;
}

} // namespace kztagboneweightpairs

KZTagBoneWeight::KZTagBoneWeight()
{
    setNodeType(N_TAGBONEWEIGHT);
    setName(tr("BoneWeightTag"));
    // The entries hold plain bone pointers, so a bone reported by bonePurged has to leave this tag
    // too.
    if (KZProject *project = KZProject::instance())
        connect(project, &KZProject::bonePurged, this, &KZTagBoneWeight::dropBone);
}

KZTagBoneWeight::~KZTagBoneWeight() = default;

KZMeshNode *KZTagBoneWeight::ownerMesh() const
{
    KZNode *node = owner();
    return node && node->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(node) : nullptr;
}

void KZTagBoneWeight::markOwnerChanged()
{
    if (KZMeshNode *mesh = ownerMesh()) {
        mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

void KZTagBoneWeight::addWeight(const KZBoneWeightEntry &entry)
{
    // A requested rebuild has to happen before the new entry is in the list. Otherwise the lookup
    // below would find the entry itself and mark its pair as repeated.
    settleIndex();
    KZBoneWeightEntry *added = m_entryPool.create(entry);
    m_entries.push_back(added);
    const Key key(entry.index, entry.bone);
    auto it = m_index.find(key);
    if (it != m_index.end()) {
        // The index points at the newest entry of a pair. The repeated set records that older ones
        // exist, which tells removeWeight and entriesOf that one index hit is not the whole
        // answer.
        m_repeated.insert(key);
        it.value() = added;
    } else {
        m_index.insert(key, added);
    }
}

// The bulk way in: the index isn't touched, so weight and hasWeight don't take the entry into
// account until requestIndex has been called, either directly or through onMeshChanged.
void KZTagBoneWeight::appendWeight(const KZBoneWeightEntry &entry)
{
    m_entries.push_back(m_entryPool.create(entry));
    m_indexDirty = true;
}

void KZTagBoneWeight::reserveEntries(int n)
{
    if (n <= 0)
        return;
    // The pointer list is faulted in at once (a million entries take 8 MB of it).
    kzmemory::reservePopulated(m_entries, m_entries.size() + size_t(n));
    m_entryPool.reserve(n);
}

// Destroys the picked entries and closes the gaps in one pass, keeping the order of the rest. The
// predicate runs once per entry, in list order, and may change the entry, as remapIndices does.
// The index is not updated, so the caller has to repair it or mark it dirty.
template<typename Pred>
void KZTagBoneWeight::eraseEntriesIf(Pred pick)
{
    auto kept = m_entries.begin();
    for (KZBoneWeightEntry *e : m_entries) {
        if (pick(*e))
            m_entryPool.destroy(e);
        else
            *kept++ = e;
    }
    m_entries.erase(kept, m_entries.end());
}

void KZTagBoneWeight::removeWeight(const KZBoneWeightEntry &entry)
{
    const Key key(entry.index, entry.bone);
    settleIndex();
    // The index can only stand for the whole list when it is up to date and the pair has a single
    // entry; otherwise the full list is walked below.
    if (!m_indexDirty && !m_repeated.contains(key)) {
        // At most one entry: found through the index; the newest (an undone addition) is the last.
        KZBoneWeightEntry *single = m_index.take(key);
        if (!single)
            return;
        // Undoing additions in reverse order hits this case each time and avoids the linear search
        // below.
        if (m_entries.back() == single) {
            m_entries.pop_back();
            m_entryPool.destroy(single);
            return;
        }
        auto it = std::find(m_entries.begin(), m_entries.end(), single);
        if (it != m_entries.end()) {
            m_entries.erase(it);
            m_entryPool.destroy(single);
        }
        return;
    }
    eraseEntriesIf([&](const KZBoneWeightEntry &e) { return e == entry; });
    m_index.remove(key);
    m_repeated.remove(key);
}

// The positions refer to the list as it is before the call and must be ascending without
// duplicates, because only the next one is compared at each step. Positions 1 and 3 of a, b, c, d,
// e leave a, c, e.
void KZTagBoneWeight::removeEntriesAt(const QVector<int> &positions)
{
    if (positions.isEmpty())
        return;
    QSet<Key> pairs;
    std::vector<KZBoneWeightEntry *> kept;
    // The min keeps the unsigned subtraction from wrapping round when more positions are passed
    // than there are entries.
    kept.reserve(m_entries.size() - std::min(m_entries.size(), size_t(positions.size())));
    int next = 0;
    for (int i = 0; i < int(m_entries.size()); ++i) {
        KZBoneWeightEntry *e = m_entries[size_t(i)];
        if (next < positions.size() && positions.at(next) == i) {
            ++next;
            // The pair is read before the entry is destroyed.
            pairs.insert(Key(e->index, e->bone));
            m_entryPool.destroy(e);
            continue;
        }
        kept.push_back(e);
    }
    m_entries.swap(kept);
    reindexPairs(pairs);
}

// The counterpart of removeEntriesAt: each position is the entry's place in the finished list, in
// ascending order. Putting b at 1 and d at 3 into a, c, e gives a, b, c, d, e again. A position
// past the end appends.
void KZTagBoneWeight::insertEntriesAt(const QVector<QPair<int, KZBoneWeightEntry>> &entries)
{
    if (entries.isEmpty())
        return;
    QSet<Key> pairs;
    std::vector<KZBoneWeightEntry *> merged;
    merged.reserve(m_entries.size() + size_t(entries.size()));
    size_t old = 0;
    for (const auto &inserted : entries) {
        while (int(merged.size()) < inserted.first && old < m_entries.size())
            merged.push_back(m_entries[old++]);
        merged.push_back(m_entryPool.create(inserted.second));
        pairs.insert(Key(inserted.second.index, inserted.second.bone));
    }
    while (old < m_entries.size())
        merged.push_back(m_entries[old++]);
    m_entries.swap(merged);
    reindexPairs(pairs);
}

void KZTagBoneWeight::reindexPairs(const QSet<Key> &pairs)
{
    // A dirty index can't be patched pair by pair, since pairs outside this set may be wrong as
    // well.
    if (m_indexDirty) {
        rebuildIndex();
        return;
    }
    // Each pair's last entry and its number of entries, from one walk over the list.
    QHash<Key, QPair<KZBoneWeightEntry *, int>> found;
    found.reserve(pairs.size());
    for (KZBoneWeightEntry *e : m_entries) {
        const Key key(e->index, e->bone);
        if (!pairs.contains(key))
            continue;
        auto &f = found[key];
        // Overwritten on every hit, so the last entry of the pair remains, matching the rule of
        // addWeight and ensureIndex.
        f.first = e;
        ++f.second;
    }
    for (const Key &key : pairs) {
        auto it = found.constFind(key);
        // No entry of the pair is left in the list, so the index must not keep a pointer to a
        // destroyed one.
        if (it == found.constEnd()) {
            m_index.remove(key);
            m_repeated.remove(key);
            continue;
        }
        m_index.insert(key, it.value().first);
        if (it.value().second > 1)
            m_repeated.insert(key);
        else
            m_repeated.remove(key);
    }
}

bool KZTagBoneWeight::hasWeight(const KZBoneWeightEntry &entry) const
{
    settleIndex();
    return m_index.contains(Key(entry.index, entry.bone));
}

KZBoneWeightEntry *KZTagBoneWeight::weight(const KZBoneWeightEntry &entry) const
{
    settleIndex();
    return m_index.value(Key(entry.index, entry.bone), nullptr);
}

// Returns copies of all the entries of the pair in list order, empty if there are none. The list
// is walked only for a repeated pair or while the index is dirty.
QVector<KZBoneWeightEntry> KZTagBoneWeight::entriesOf(qint32 index, const KZBone *bone) const
{
    QVector<KZBoneWeightEntry> found;
    const Key key(index, bone);
    settleIndex();
    if (!m_indexDirty && !m_repeated.contains(key)) {
        if (const KZBoneWeightEntry *single = m_index.value(key, nullptr))
            found.append(*single);
        return found;
    }
    for (const KZBoneWeightEntry *e : m_entries) {
        if (e->index == index && e->bone == bone)
            found.append(*e);
    }
    return found;
}

void KZTagBoneWeight::appendVertexWeights(const KZVertexWeight &record)
{
    m_records.append(record);
}

KZVertexWeight *KZTagBoneWeight::vertexWeights(int i)
{
    // A pointer into the record list: it is valid only until the records are rebuilt, as
    // onMeshChanged does.
    if (i < 0 || i >= m_records.size())
        return nullptr;
    return &m_records[i];
}

void KZTagBoneWeight::deletePairs()
{
    m_pairs.clear();
}

void KZTagBoneWeight::clear()
{
    // The list only points into the pool, so both go together. The SDEF vertex set and the
    // settings are kept.
    m_entries.clear();
    m_entryPool.clear();
    m_index.clear();
    m_repeated.clear();
    m_records.clear();
    deletePairs();
    m_indexDirty = false;
    m_indexRequested = false;
}

QVector<qint32> KZTagBoneWeight::sdefVertices() const
{
    QVector<qint32> list;
    list.reserve(m_sdefVertices.size());
    for (qint32 v : m_sdefVertices)
        list.append(v);
    // A set has no defined order. Sorting makes buildSdefPairs create its pairs, and settle ties
    // between equally distant vertices, the same way on every run.
    std::sort(list.begin(), list.end());
    return list;
}

void KZTagBoneWeight::requestIndex()
{
    // Only notes that an index is wanted; the next lookup pays for building it. A clean index
    // needs no request.
    if (m_indexDirty)
        m_indexRequested = true;
}

void KZTagBoneWeight::settleIndex() const
{
    // A dirty index that nobody requested is left alone, so a run of appendWeight calls doesn't
    // cause a rebuild in between.
    if (m_indexRequested)
        ensureIndex();
}

void KZTagBoneWeight::ensureIndex() const
{
    m_indexRequested = false;
    if (!m_indexDirty)
        return;
    m_index.clear();
    m_repeated.clear();
    m_index.reserve(int(m_entries.size()));
    for (KZBoneWeightEntry *e : m_entries) {
        const Key key(e->index, e->bone);
        auto it = m_index.find(key);
        if (it != m_index.end()) {
            // The same outcome as adding the entries one by one through addWeight: the last entry
            // of a pair is indexed and the pair is marked as repeated.
            m_repeated.insert(key);
            it.value() = e;
        } else {
            m_index.insert(key, e);
        }
    }
    m_indexDirty = false;
}

// Tells whether the records are worth building. A mesh owned by another node needs that owner to
// be a modifier with a further modifier after it; a mesh without an owner needs a bone modifier
// first in its own stack.
bool KZTagBoneWeight::isEligible() const
{
    const KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return false;
    if (KZNode *generator = mesh->owner()) {
        if (!isModifier(generator->nodeType()))
            return false;
        auto *modifier = qobject_cast<KZModifierNode *>(generator);
        return modifier && modifier->nextModifier();
    }
    const QList<KZModifierStackEntry> stack = mesh->modifierStack();
    return !stack.isEmpty() && stack.first().modifier && stack.first().modifier->nodeType() == N_MODBONE;
}

void KZTagBoneWeight::normalizeWeights()
{
    if (!m_settings.normalize)
        return;
    for (KZVertexWeight &record : m_records) {
        // A negative index marks a slot without a vertex.
        if (record.index < 0 || record.weights.isEmpty())
            continue;
        normalizeList(record.weights.data(), record.weights.size());
    }
}

// Scales the weights to a sum of 1. The last one takes the remainder instead of being scaled, so
// rounding errors end up there: 1, 1, 2 becomes 0.25, 0.25 and 1 - 0.5 = 0.5. A single weight
// becomes 1 whatever it was, and with a sum of zero the last becomes 1 while the others stay as
// they are.
void KZTagBoneWeight::normalizeList(float *w, int n)
{
    if (n <= 0)
        return;
    if (n == 1) {
        w[0] = 1.0f;
        return;
    }
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += w[i];
    if (sum == 0.0f) {
        w[n - 1] = 1.0f;
        return;
    }
    const float scale = 1.0f / sum;
    float others = 0.0f;
    for (int i = 0; i + 1 < n; ++i) {
        w[i] *= scale;
        others += w[i];
    }
    w[n - 1] = 1.0f - others;
}

void KZTagBoneWeight::onMeshChanged(int changeCode)
{
    // The index is brought up to date by the first lookup that needs it, not here: a tag that is
    // only skinned and written never builds it.
    requestIndex();
    // Dropped before any of the early returns, so a tag without a mesh, or one that isn't
    // eligible, ends up with no records rather than outdated ones.
    deletePairs();
    m_records.clear();
    const KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    // The code 0xffff skips the eligibility test; dropBone uses it to rebuild records that existed
    // before.
    if (changeCode != 0xffff && !isEligible())
        return;

    // Records: the weights and bones of every entry whose vertex is a slot of the mesh.
    const int vertexCount = mesh->vertexCount();
    // A large mesh's records are tens of MB of fresh memory: faulted in with one call, not a
    // page at a time as the constructors first write them.
    if (m_records.capacity() < vertexCount) {
        // The old block is released first, so that it and the larger one need not exist at the
        // same time.
        m_records = QVector<KZVertexWeight>();
        m_records.reserve(vertexCount);
        kzmemory::populate(m_records.data(), size_t(m_records.capacity()) * sizeof(KZVertexWeight));
    }
    const auto slotOf = [mesh](int i) { return mesh->vertexAt(i) ? i : -1; };
    if (kztagboneweightlists::grouped(m_entries, vertexCount)) {
        // The records in slot order, each written once, with its lists taken in one go from its
        // run of entries.
        kztagboneweightlists::SharedLists<float> weightLists;
        kztagboneweightlists::SharedLists<KZBone *> boneLists;
        std::vector<float> weights;
        std::vector<KZBone *> bones;
        // The record list's size is the next slot to write, which keeps record i at position i.
        // buildSdefPairs relies on that when it looks records up by vertex.
        const auto emptyUpTo = [&](int end) {
            for (int i = m_records.size(); i < end; ++i)
                m_records.append(KZVertexWeight(slotOf(i)));
        };
        qint32 current = -1;
        // Writes the finished run of one vertex, after empty records for the slots skipped before
        // it. Entries on vertices 1, 1, 3 of five give empty records at 0 and 2, filled ones at 1
        // and 3, and the last call of emptyUpTo adds slot 4.
        const auto flush = [&] {
            if (current < 0)
                return;
            emptyUpTo(current);
            KZVertexWeight record(slotOf(current));
            record.weights = weightLists.take(weights.data(), int(weights.size()));
            record.bones = boneLists.take(bones.data(), int(bones.size()));
            m_records.append(std::move(record));
            weights.clear();
            bones.clear();
        };
        for (const KZBoneWeightEntry *e : m_entries) {
            if (e->index < 0 || e->index >= vertexCount)
                continue;
            if (e->index != current) {
                flush();
                current = e->index;
            }
            weights.push_back(e->weight);
            bones.push_back(e->bone);
        }
        // The last run has no following entry to trigger its flush.
        flush();
        emptyUpTo(vertexCount);
    } else {
        // Entries in mixed order: records for all slots are made first and filled by index, with
        // each vertex's entries still in list order.
        m_records.resize(vertexCount);
        // Each record's lists are allocated once, at their final size.
        QVector<int> counts(vertexCount, 0);
        for (const KZBoneWeightEntry *e : m_entries) {
            if (e->index >= 0 && e->index < vertexCount)
                ++counts[e->index];
        }
        for (int i = 0; i < vertexCount; ++i) {
            if (counts.at(i)) {
                m_records[i].weights.reserve(counts.at(i));
                m_records[i].bones.reserve(counts.at(i));
            }
            // The heap pages these small blocks grow into are faulted in together every so often.
            if ((i & 4095) == 4095)
                kzmemory::followHeapGrowth();
        }
        for (const KZBoneWeightEntry *e : m_entries) {
            if (e->index < 0 || e->index >= vertexCount)
                continue;
            KZVertexWeight &record = m_records[e->index];
            record.weights.append(e->weight);
            record.bones.append(e->bone);
        }
        for (int i = 0; i < vertexCount; ++i)
            m_records[i].index = slotOf(i);
    }

    // Bone scratch values: numbers within the skeleton, then the farthest partially weighted vertex.
    KZBoneContainer *container = nullptr;
    // The last entry with a bone decides. If that bone's control container is not a bone
    // container, the search stops and the positions are not renumbered.
    for (auto it = m_entries.rbegin(); it != m_entries.rend() && !container; ++it) {
        if ((*it)->bone)
            container = qobject_cast<KZBoneContainer *>((*it)->bone->ctrlContainer());
        if ((*it)->bone && !container)
            break;
    }
    if (container) {
        qint32 number = 0;
        for (KZBone *bone : container->bones()) {
            // Null places in the list use up no number. buildSdefPairs orders the bones of a
            // vertex by these positions and builds the pair keys from them.
            if (bone)
                bone->containerPosition = number++;
        }
    }
    bool anyBone = false;
    for (const KZBoneWeightEntry *e : m_entries) {
        if (!e->bone)
            continue;
        anyBone = true;
        if (e->bone->isDeleted())
            continue;
        // Reset for all live bones before anything is measured, so that no distance from an
        // earlier run competes with the new ones.
        e->bone->largestWeightDistance = 0.0f;
        e->bone->smallestWeightDistance = std::numeric_limits<float>::max();
        e->bone->extremeVertex = -1;
    }
    if (!anyBone) {
        normalizeWeights();
        return;
    }
    // The farthest partially weighted vertex of each bone.
    for (const KZBoneWeightEntry *e : m_entries) {
        KZBone *bone = e->bone;
        if (!bone)
            continue;
        // A fallback until a distance above zero is found: a bone whose entries all weigh 0 or 1
        // ends with the vertex of its last entry.
        if (bone->largestWeightDistance == 0.0f)
            bone->extremeVertex = e->index;
        if (e->weight != 0.0f && e->weight != 1.0f && kzmeshslots::vertexExists(*mesh, e->index)) {
            const float d = (mesh->vertexPosition(e->index) - bone->restHead()).length();
            // On equal distances the later entry wins.
            if (d >= bone->largestWeightDistance) {
                bone->largestWeightDistance = d;
                bone->extremeVertex = e->index;
            }
        }
    }

    // The order matters. Building the pairs reads the weights as entered and may swap a record's
    // two entries, which changes the one that takes the remainder in normalizeList. computeSdef
    // then needs both the pairs and the final weights.
    buildSdefPairs(*mesh);
    normalizeWeights();
    computeSdef(*mesh);
}

void KZTagBoneWeight::buildSdefPairs(const KZMeshNode &mesh)
{
    const int calc = m_settings.calcMethod;
    QHash<quint64, BonePair *> byKey;
    for (qint32 v : sdefVertices()) {
        if (v < 0 || v >= m_records.size())
            continue;
        KZVertexWeight &record = m_records[v];
        // Only a vertex with exactly two live bones can be SDEF; others in the set are passed over
        // and keep their ordinary record.
        if (record.weights.size() != 2 || !isLive(record.bones.at(0)) || !isLive(record.bones.at(1)))
            continue;
        // The bone with the larger position comes first, so that vertices naming the same two
        // bones in either order share one key. Bones and weights are swapped together, or each
        // weight would move to the other bone.
        if (record.bones.at(0)->containerPosition < record.bones.at(1)->containerPosition) {
            std::swap(record.bones[0], record.bones[1]);
            std::swap(record.weights[0], record.weights[1]);
        }
        record.sdef = 1;
        KZBone *first = record.bones.at(0);
        KZBone *second = record.bones.at(1);
        const quint64 key = pairKey(first->containerPosition, second->containerPosition);
        BonePair *pair = byKey.value(key, nullptr);
        if (!pair) {
            m_pairs.push_back(std::make_unique<BonePair>());
            pair = m_pairs.back().get();
            byKey.insert(key, pair);
            pair->key = key;
            pair->a = first;
            pair->b = second;
            pair->positionA = first->containerPosition;
            pair->positionB = second->containerPosition;
            const bool aParentOfB = second->ctrlParent() == first;
            const bool bParentOfA = first->ctrlParent() == second;
            pair->unrelated = !aParentOfB && !bParentOfA;
            record.unrelatedPair = pair->unrelated ? 1 : 0;
            zvm::Vector3 point;
            bool planeSet = true;
            // The second bone is the parent here. The swap makes a the parent for every related
            // pair; the key stays, since it depends on the positions only.
            if (!pair->unrelated && !aParentOfB) {
                std::swap(pair->a, pair->b);
                std::swap(pair->positionA, pair->positionB);
                if (calc == 0 || calc == 2) {
                    pair->n = normalizedOrZero(pair->a->restHead() - pair->a->restTail());
                    point = pair->b->restHead();
                } else if (calc == 1) {
                    pair->n = normalizedOrZero(pair->b->restHead() - pair->b->restTail());
                    point = pair->b->restHead();
                } else {
                    planeSet = false;
                }
            } else if (calc == 0 || calc == 2) {
                pair->n = normalizedOrZero(pair->a->restTail() - pair->a->restHead());
                point = pair->a->restHead();
            } else {
                pair->n = normalizedOrZero(pair->b->restHead() - pair->b->restTail());
                point = pair->b->restHead();
            }
            // Puts the plane through the point: with n (0, 1, 0) and the point (0, 2, 0), d is -2,
            // so a vertex at height 5 has side 3 and one at height 1 has side -1.
            if (planeSet)
                pair->d = -pair->n.dot(point);
        }
        pair->vertices.append(v);
    }

    // Extreme vertices on each side of the plane.
    for (const auto &pair : m_pairs) {
        const zvm::Vector3 headA = pair->a->restHead();
        const zvm::Vector3 headB = pair->b->restHead();
        for (qint32 v : qAsConst(pair->vertices)) {
            if (!kzmeshslots::vertexExists(mesh, v))
                continue;
            const zvm::Vector3 p = mesh.vertexPosition(v);
            const float side = pair->n.dot(p) + pair->d;
            // For a related pair both distances are taken from the child's head, the joint between
            // the two; for an unrelated pair each side uses its own bone's head.
            const float toA = ((pair->unrelated ? headA : headB) - p).length();
            // Vertices on the negative side compete for A, those on the plane or beyond it for B.
            // Among equal distances the later vertex wins.
            if (toA >= pair->distanceA && side < 0.0f) {
                pair->extremeA = v;
                pair->distanceA = toA;
                pair->weightA = recordWeight(m_records.at(v), pair->a);
            }
            const float toB = (headB - p).length();
            if (toB >= pair->distanceB && side >= 0.0f) {
                pair->extremeB = v;
                pair->distanceB = toB;
                pair->weightB = recordWeight(m_records.at(v), pair->b);
            }
        }
    }
}

void KZTagBoneWeight::computeSdef(const KZMeshNode &mesh)
{
    if (m_pairs.empty())
        return;
    QHash<quint64, BonePair *> byKey;
    for (const auto &pair : m_pairs)
        byKey.insert(pair->key, pair.get());
    const int calc = m_settings.calcMethod;
    // The setting is a percentage: 50 gives 0.5.
    const float blend = m_settings.blendValue * 0.01f;
    for (KZVertexWeight &record : m_records) {
        if (record.index < 0 || !record.sdef)
            continue;
        const zvm::Vector3 p = mesh.vertexPosition(record.index);
        // From here on the parent comes first, so a is the parent in a related pair. This can undo
        // the order by position that buildSdefPairs set up.
        if (record.bones.at(0)->ctrlParent() == record.bones.at(1)) {
            std::swap(record.bones[0], record.bones[1]);
            std::swap(record.weights[0], record.weights[1]);
        } else if (record.bones.at(1)->ctrlParent() != record.bones.at(0)) {
            // buildSdefPairs flags only the record that opened a pair; the other vertices of the
            // pair get their flag here.
            record.unrelatedPair = 1;
        }
        const KZBone *a = record.bones.at(0);
        const KZBone *b = record.bones.at(1);
        const float wA = record.weights.at(0);
        const float wB = record.weights.at(1);
        const zvm::Vector3 headA = a->restHead();
        const zvm::Vector3 tailA = a->restTail();
        const zvm::Vector3 headB = b->restHead();
        const zvm::Vector3 tailB = b->restTail();

        zvm::Vector3 d1 = record.unrelatedPair ? headA - tailA : headB - headA;
        zvm::Vector3 d2 = headB - tailB;
        // Method 0 uses the first direction for both bones and method 1 the second, each time with
        // opposite signs. Other values keep the two directions independent.
        if (calc == 0)
            d2 = -d1;
        else if (calc == 1)
            d1 = -d2;

        const zvm::Vector3 onA = projectOnLine(p, tailA, headA - tailA);
        const zvm::Vector3 onB = projectOnLine(p, tailB, headB - tailB);
        // The centre is the vertex's projection onto one of the two bone lines, the one farther
        // from the vertex; with equal distances it is the one on b.
        record.c = (onB - p).length() > (onA - p).length() ? onA : onB;

        const zvm::Vector3 dir1 = normalizedOrZero(d1);
        const zvm::Vector3 dir2 = normalizedOrZero(d2);
        // Larger and smaller position are worked out again because the swap above may have changed
        // the order of the bones.
        const BonePair *pair =
            byKey.value(pairKey(std::max(a->containerPosition, b->containerPosition),
                                std::min(a->containerPosition, b->containerPosition)),
                        nullptr);
        // Without an extreme vertex on both sides, both points stay at the head of b; with weights
        // that add up to 1, r0 and r1 then come out as zero apart from rounding.
        zvm::Vector3 r0 = headB;
        zvm::Vector3 r1 = headB;
        if (pair && pair->extremeA >= 0 && pair->extremeB >= 0) {
            const zvm::Vector3 pa = mesh.vertexPosition(pair->extremeA);
            const zvm::Vector3 pb = mesh.vertexPosition(pair->extremeB);
            const zvm::Vector3 pairHeadA = pair->a->restHead();
            const zvm::Vector3 pairHeadB = pair->b->restHead();
            const zvm::Vector3 qa = projectOnLine(pa, pairHeadB, pair->b->restTail() - pairHeadB);
            const zvm::Vector3 qb = projectOnLine(pb, pairHeadA, pairHeadB - pairHeadA);
            float rA = (qa - pairHeadB).length();
            float rB = (qb - pairHeadB).length();
            // The distance along the bone grows with the extreme vertex's weight: 2 at a weight of
            // 0.75 becomes 2 / 0.25 = 8. A weight of exactly 1 would divide by zero and leaves the
            // distance as it is.
            if (1.0f - pair->weightA != 0.0f)
                rA /= 1.0f - pair->weightA;
            if (1.0f - pair->weightB != 0.0f)
                rB /= 1.0f - pair->weightB;
            rA *= blend;
            rB *= blend;
            r0 = headB + dir1 * rA;
            r1 = headB + dir2 * rB;
        }
        // The weights are crossed on purpose of the balance: with wA 0.25, wB 0.75 and coordinates
        // 4 and 0, mid is 3 and the stored offsets are 1 and -3, so that r0 * wB + r1 * wA is zero
        // whenever the weights add up to 1.
        const zvm::Vector3 mid = r0 * wB + r1 * wA;
        record.r0 = r0 - mid;
        record.r1 = r1 - mid;
    }
}

void KZTagBoneWeight::remapIndices()
{
    KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    // Entries renumbered in place, in list order; those of dropped vertices go.
    m_index.clear();
    // The keys contain the old vertex numbers, so no part of the index can be kept.
    m_repeated.clear();
    m_indexDirty = true;
    // The predicate renumbers each entry and picks it for removal if its vertex is gone, both in
    // the single call it gets.
    eraseEntriesIf([mesh](KZBoneWeightEntry &e) {
        const qint32 index = e.index >= 0 ? mesh->remappedVertexIndex(e.index) : -1;
        e.index = index;
        return index < 0;
    });
    QSet<qint32> sdef;
    for (qint32 v : qAsConst(m_sdefVertices)) {
        const qint32 index = v >= 0 ? mesh->remappedVertexIndex(v) : -1;
        if (index >= 0)
            sdef.insert(index);
    }
    // Replaced only after the loop, as the old set is being read until then.
    m_sdefVertices = sdef;
    // The records are still laid out by the old slots and have to be built anew.
    onMeshChanged(1);
}

void KZTagBoneWeight::cleanBoneReferences()
{
    eraseEntriesIf([](const KZBoneWeightEntry &e) { return !e.bone; });
    m_indexDirty = true;
    onMeshChanged(1);
}

void KZTagBoneWeight::dropBone(const KZNode *bone)
{
    if (!bone)
        return;
    const size_t before = m_entries.size();
    // Compares addresses only; the bone passed in is never read through.
    eraseEntriesIf([bone](const KZBoneWeightEntry &e) { return static_cast<const KZNode *>(e.bone) == bone; });
    bool referenced = m_entries.size() != before;
    // The records can still name the bone after its entries are gone, so they are searched when no
    // entry matched.
    for (const KZVertexWeight &record : qAsConst(m_records)) {
        if (referenced)
            break;
        for (const KZBone *b : record.bones)
            referenced |= static_cast<const KZNode *>(b) == bone;
    }
    if (!referenced)
        return;
    m_indexDirty = true;
    // Done at once instead of on request, because the index may still hold keys with the bone's
    // address and pointers to destroyed entries.
    rebuildIndex();
    const bool hadRecords = !m_records.isEmpty();
    deletePairs();
    m_records.clear();
    // Records are rebuilt only if there were some, and then without the eligibility test, so the
    // tag doesn't lose them just because a bone went.
    if (hadRecords)
        onMeshChanged(0xffff);
    if (KZMeshNode *mesh = ownerMesh()) {
        mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
}

void KZTagBoneWeight::doCommand()
{
    // The second number counts distinct pairs as of the last index update, so it can be lower than
    // the number of entries.
    qDebug() << "bone weight tag:" << int(m_entries.size()) << "entries," << m_index.size() << "indexed";
}

void KZTagBoneWeight::onAdd(bool added)
{
    Q_UNUSED(added)
    markOwnerChanged();
}

void KZTagBoneWeight::onDelete(bool deleted)
{
    Q_UNUSED(deleted)
    markOwnerChanged();
}

std::unique_ptr<KZTagBase> KZTagBoneWeight::clone(KZContainerNode *target) const
{
    auto *mesh = target && target->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(target) : nullptr;
    std::unique_ptr<KZTagBoneWeight> copy = detachedCopy(mesh);
    // The pending change goes to the mesh that receives the copy, not to this tag's owner.
    if (mesh)
        mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    return copy;
}

// Copies what fits the given mesh: entries, SDEF vertices and records whose vertex exists there.
// Without a mesh only the name and the settings are taken over. The entries are created anew in
// the copy's own pool, while the bones they point to are the same.
std::unique_ptr<KZTagBoneWeight> KZTagBoneWeight::detachedCopy(const KZMeshNode *mesh) const
{
    auto copy = std::make_unique<KZTagBoneWeight>();
    copy->setName(name());
    if (mesh) {
        // Each pair's first entry of a live bone on an existing vertex, in list order.
        const std::vector<const KZBoneWeightEntry *> kept = kztagboneweightpairs::firstOfEachPair(
            m_entries, mesh->vertexCount(),
            [mesh](const KZBoneWeightEntry &e) { return isLive(e.bone) && kzmeshslots::vertexExists(*mesh, e.index); });
        copy->reserveEntries(int(kept.size()));
        for (const KZBoneWeightEntry *e : kept)
            copy->appendWeight(*e);
        // appendWeight has left the copy's index dirty; this lets the first lookup build it.
        copy->requestIndex();
        for (qint32 v : qAsConst(m_sdefVertices)) {
            if (kzmeshslots::vertexExists(*mesh, v))
                copy->m_sdefVertices.insert(v);
        }
        // A copy of the same slots shares the whole list.
        const bool everyRecord = std::all_of(m_records.cbegin(), m_records.cend(), [mesh](const KZVertexWeight &r) {
            return kzmeshslots::vertexExists(*mesh, r.index);
        });
        if (everyRecord) {
            // The list is implicitly shared, so this costs no copying until one of the two tags
            // changes its records.
            copy->m_records = m_records;
        } else {
            copy->m_records.reserve(m_records.size());
            for (const KZVertexWeight &record : m_records) {
                if (kzmeshslots::vertexExists(*mesh, record.index))
                    copy->m_records.append(record);
            }
        }
    }
    copy->m_settings = m_settings;
    return copy;
}
