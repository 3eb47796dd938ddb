#include "mesh/kzedgetable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// The parallel layout of a batch entered into an empty table that does not grow rests on two
// facts of linear probing without erasures:
// - Which slots end up used does not depend on the order of the inserts. A record lands in the
//   run of used slots (between two empty ones) that holds its home slot, and a run is filled by
//   the records homed in it alone, in their own order, whatever happens in other runs.
// - Cut the slots into regions. The used slots of a region are those its own records leave used
//   when entered alone, plus the first `in` of the slots that leaves empty, `in` being the number
//   of records carried over the region's start from before it; the region carries on the records
//   its own entry could not place plus what of `in` found no empty slot.
// So each region enters its own records in batch order, never probing past its end; its slots
// used so are used in the end too, and each of those records is already in its final run. The
// carries follow from the counts, round the table's end too. A run that a carry crosses into is
// emptied and filled again from the records homed in it, in batch order; every other run holds
// what the serial entry puts there.
class KZEdgeTable::Bulk
{
public:
    Bulk(KZEdgeTable &table, KZEdge *const *records, int count)
        : m_table(table), m_slots(table.m_slots), m_capacity(table.m_capacity), m_records(records),
          m_count(count), m_regions(qMax(2, KZParallel::slicesFor(count)))
    {
    }

    // False, with the table untouched, when a record's address uses the tag bits.
    bool enter()
    {
        if (!hashAll())
            return false;
        partition();
        try {
            placeInRegions();
            carry();
            mendCrossedRuns();
        } catch (...) {
            // Out of memory while mending: the slots go back to empty, as they came.
            std::memset(m_slots, 0, m_capacity * sizeof(quint64));
            throw;
        }
        m_table.m_size = m_count;
        return true;
    }

private:
    struct Entry
    {
        quint64 value;  // the slot's word
        quint32 home;
        qint32 index;  // the order of entry
    };
    struct Run
    {
        size_t first = 0;
        size_t length = 0;  // 0: none
    };

    size_t regionStart(int r) const { return size_t(quint64(m_capacity) * quint64(r) / quint64(m_regions)); }
    int regionOf(size_t slot) const
    {
        return int((quint64(slot + 1) * quint64(m_regions) - 1) / quint64(m_capacity));
    }
    size_t next(size_t s) const { return s + 1 == m_capacity ? 0 : s + 1; }
    size_t previous(size_t s) const { return s == 0 ? m_capacity - 1 : s - 1; }
    // Whether the slot is used in the final layout (once the regions have entered their own).
    bool used(size_t slot) const { return slot < m_filledTo[size_t(regionOf(slot))] || m_slots[slot] != kEmpty; }

    bool hashAll();
    void partition();
    void placeInRegions();
    void carry();
    void mendCrossedRuns();
    Run crossedRun(int region) const;
    void refill(const Run &run) const;

    KZEdgeTable &m_table;
    quint64 *const m_slots;
    const size_t m_capacity;
    KZEdge *const *const m_records;
    const int m_count;
    const int m_regions;  // also the slices of the batch
    std::unique_ptr<quint64[]> m_hashes;
    std::unique_ptr<Entry[]> m_entries;   // by region, each in batch order
    std::vector<int> m_counts;            // per slice of the batch, per region
    std::vector<int> m_regionEntries;     // where each region's entries start
    std::vector<quint64> m_left;          // records a region's own entry could not place
    std::vector<quint64> m_empty;         // slots its own entry left empty
    std::vector<quint64> m_carriedIn;     // records carried over its start
    std::vector<size_t> m_filledTo;       // its slots before this are all used
};

bool KZEdgeTable::Bulk::hashAll()
{
    m_hashes.reset(new quint64[size_t(m_count)]);
    m_counts.assign(size_t(m_regions) * size_t(m_regions), 0);
    std::atomic<bool> untaggable{false};
    const bool tagged = m_table.m_tagged;
    KZParallel::forEachSlice(m_count, m_regions, [&](int begin, int end, int slice) {
        int *counts = m_counts.data() + size_t(slice) * size_t(m_regions);
        bool wide = false;
        for (int e = begin; e < end; ++e) {
            wide |= (quint64(reinterpret_cast<std::uintptr_t>(m_records[e])) & kTagBits) != 0;
            const quint64 h = hashOf(m_records[e]->key());
            m_hashes[size_t(e)] = h;
            ++counts[regionOf(m_table.home(h))];
        }
        if (tagged && wide)
            untaggable.store(true, std::memory_order_relaxed);
    });
    return !untaggable.load();
}

void KZEdgeTable::Bulk::partition()
{
    // Stable: a slice's records of a region go after those of the slices before it.
    std::vector<int> offsets(m_counts.size());
    m_regionEntries.assign(size_t(m_regions) + 1, 0);
    int at = 0;
    for (int r = 0; r < m_regions; ++r) {
        m_regionEntries[size_t(r)] = at;
        for (int slice = 0; slice < m_regions; ++slice) {
            const size_t i = size_t(slice) * size_t(m_regions) + size_t(r);
            offsets[i] = at;
            at += m_counts[i];
        }
    }
    m_regionEntries[size_t(m_regions)] = at;
    m_entries.reset(new Entry[size_t(m_count)]);
    const bool tagged = m_table.m_tagged;
    KZParallel::forEachSlice(m_count, m_regions, [&](int begin, int end, int slice) {
        int *offset = offsets.data() + size_t(slice) * size_t(m_regions);
        for (int e = begin; e < end; ++e) {
            const quint64 h = m_hashes[size_t(e)];
            const size_t home = m_table.home(h);
            const quint64 tag = tagged ? (h & kTagMask) << kTagShift : 0;
            const quint64 value = quint64(reinterpret_cast<std::uintptr_t>(m_records[e])) | tag;
            m_entries[size_t(offset[regionOf(home)]++)] = Entry{value, quint32(home), e};
        }
    });
    m_hashes.reset();
}

void KZEdgeTable::Bulk::placeInRegions()
{
    m_left.assign(size_t(m_regions), 0);
    m_empty.assign(size_t(m_regions), 0);
    KZParallel::forEach(m_regions, [&](int r) {
        const size_t end = regionStart(r + 1);
        const int first = m_regionEntries[size_t(r)];
        const int last = m_regionEntries[size_t(r) + 1];
        constexpr int kAhead = 16;
        size_t placed = 0;
        for (int k = first; k < last; ++k) {
            if (k + kAhead < last)
                __builtin_prefetch(m_slots + m_entries[size_t(k + kAhead)].home);
            const Entry &entry = m_entries[size_t(k)];
            size_t s = entry.home;
            while (s < end && m_slots[s] != kEmpty)
                ++s;
            if (s < end) {
                m_slots[s] = entry.value;
                ++placed;
            }
        }
        m_left[size_t(r)] = quint64(last - first) - placed;
        m_empty[size_t(r)] = quint64(end - regionStart(r) - placed);
    });
}

void KZEdgeTable::Bulk::carry()
{
    // What the last region carries round the table's end, as a function of what the first one
    // takes in, is max(a, in + count - capacity): a pass from nothing gives a, and a, being
    // below the capacity's excess, is its own carry round; a second pass from it gives them all.
    m_carriedIn.assign(size_t(m_regions), 0);
    quint64 carried = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < m_regions; ++r) {
            m_carriedIn[size_t(r)] = carried;
            const quint64 empty = m_empty[size_t(r)];
            carried = m_left[size_t(r)] + (carried > empty ? carried - empty : 0);
        }
    }
    Q_ASSERT(carried == m_carriedIn[0]);
    // The records carried in take the region's first empty slots.
    m_filledTo.assign(size_t(m_regions), 0);
    KZParallel::forEach(m_regions, [&](int r) {
        const size_t end = regionStart(r + 1);
        size_t s = regionStart(r);
        for (quint64 left = m_carriedIn[size_t(r)]; left > 0 && s < end; ++s) {
            if (m_slots[s] == kEmpty)
                --left;
        }
        m_filledTo[size_t(r)] = s;
    });
}

KZEdgeTable::Bulk::Run KZEdgeTable::Bulk::crossedRun(int region) const
{
    // The final run over the region's start; left to the first region start with a carry in it.
    const size_t start = regionStart(region);
    Run run;
    if (m_carriedIn[size_t(region)] == 0)
        return run;
    size_t first = start;
    for (;;) {
        const size_t before = previous(first);
        if (!used(before))
            break;
        if (first != start && regionStart(regionOf(first)) == first && m_carriedIn[size_t(regionOf(first))] > 0)
            return run;
        first = before;
    }
    size_t last = start;
    while (used(next(last)))
        last = next(last);
    run.first = first;
    run.length = (last + m_capacity - first) % m_capacity + 1;
    return run;
}

void KZEdgeTable::Bulk::mendCrossedRuns()
{
    // Found before any is refilled: finding reads the slots of other runs' ends.
    std::vector<Run> runs(static_cast<size_t>(m_regions));
    KZParallel::forEach(m_regions, [&](int r) { runs[size_t(r)] = crossedRun(r); });
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run &run) { return run.length == 0; }),
               runs.end());
    KZParallel::forEach(int(runs.size()), [&](int i) { refill(runs[size_t(i)]); });
}

void KZEdgeTable::Bulk::refill(const Run &run) const
{
    // The records homed in the run, gathered region by region and put back in batch order.
    std::vector<Entry> entries;
    for (size_t done = 0; done < run.length;) {
        const size_t from = (run.first + done) % m_capacity;
        const int r = regionOf(from);
        const size_t to = std::min(regionStart(r + 1), from + (run.length - done));
        for (int k = m_regionEntries[size_t(r)]; k < m_regionEntries[size_t(r) + 1]; ++k) {
            const Entry &entry = m_entries[size_t(k)];
            if (entry.home >= from && entry.home < to)
                entries.push_back(entry);
        }
        std::fill(m_slots + from, m_slots + to, kEmpty);
        done += to - from;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.index < b.index; });
    for (const Entry &entry : entries) {
        size_t s = entry.home;
        while (m_slots[s] != kEmpty)
            s = next(s);
        Q_ASSERT((s + m_capacity - run.first) % m_capacity < run.length);
        m_slots[s] = entry.value;
    }
}

void KZEdgeTable::insertManyNew(KZEdge *const *records, int count)
{
    // In parallel only from empty slots, and only where the serial entry would neither grow the
    // table nor stop tagging (an address using the tag bits): either moves every entry.
    const bool parallel = count >= KZParallel::kLeastParallel && KZParallel::maxThreads() > 1 && m_size == 0
        && m_erased == 0 && m_capacity <= std::numeric_limits<quint32>::max()
        && size_t(count) <= maxFill(m_capacity);
    if (parallel && Bulk(*this, records, count).enter())
        return;
    constexpr int kAhead = 16;
    for (int e = 0; e < count; ++e) {
        if (e + kAhead < count)
            prefetch(records[e + kAhead]->key());
        insertNew(records[e]->key(), records[e]);
    }
}
