#pragma once

#include "app/kzmemory.h"
#include "app/kzparallel.h"
#include "mesh/kzmeshrecords.h"

#include <QList>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

// The edge table of a mesh: edge key (KZEdge::key()) to the one edge record of that vertex pair.
//
// An open-addressing table of one 64-bit word per slot, probed linearly: a slot holds the record's
// address with 16 bits of the key's hash in the top bits (user-space addresses leave them free),
// so a probe reads a record only when those bits agree, and the key is the record's own. A mesh of
// a million faces keeps two million edges here in about 20 MB, where a node-based hash took more
// than 200 MB. The record's key must not change while the table lists it.
//
// Erasing leaves a marker in the slot, so erasing while iterating visits every other entry once;
// markers go at the next growth. Iteration follows the slots: an order of its own, the same for
// the same inserts and erasures.
class KZEdgeTable
{
public:
    KZEdgeTable() = default;
    KZEdgeTable(const KZEdgeTable &) = delete;
    KZEdgeTable &operator=(const KZEdgeTable &) = delete;
    ~KZEdgeTable() { std::free(m_slots); }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = KZEdge *;
        using difference_type = std::ptrdiff_t;
        using pointer = KZEdge *const *;
        using reference = KZEdge *;

        const_iterator() = default;
        KZEdge *operator*() const { return value(); }
        KZEdge *value() const { return KZEdgeTable::recordOf(m_table->m_slots[m_slot], m_table->m_tagged); }
        quint64 key() const { return value()->key(); }
        const_iterator &operator++()
        {
            m_slot = m_table->nextUsed(m_slot + 1);
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_slot == other.m_slot; }
        bool operator!=(const const_iterator &other) const { return m_slot != other.m_slot; }

    private:
        friend class KZEdgeTable;
        const_iterator(const KZEdgeTable *table, size_t slot) : m_table(table), m_slot(slot) {}
        const KZEdgeTable *m_table = nullptr;
        size_t m_slot = 0;
    };
    using iterator = const_iterator;

    int size() const { return m_size; }
    int count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    int capacity() const { return int(m_capacity); }

    const_iterator begin() const { return const_iterator(this, nextUsed(0)); }
    const_iterator end() const { return const_iterator(this, m_capacity); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    KZEdge *value(quint64 key, KZEdge *fallback = nullptr) const
    {
        const size_t s = find(key);
        return s < m_capacity ? recordOf(m_slots[s], m_tagged) : fallback;
    }
    bool contains(quint64 key) const { return value(key) != nullptr; }

    QList<quint64> keys() const
    {
        QList<quint64> out;
        out.reserve(m_size);
        for (const_iterator it = begin(); it != end(); ++it)
            out.append(it.key());
        return out;
    }
    QList<KZEdge *> values() const
    {
        QList<KZEdge *> out;
        out.reserve(m_size);
        for (KZEdge *edge : *this)
            out.append(edge);
        return out;
    }

    // Room for n entries without growing.
    void reserve(int n)
    {
        const size_t wanted = capacityFor(size_t(qMax(0, n)));
        if (wanted > m_capacity)
            rehash(wanted, m_tagged);
    }

    // Brings the key's home slot into the cache ahead of a lookup or insertion: a bulk build
    // calls it some sides ahead, so that its probes do not wait on memory one by one.
    void prefetch(quint64 key) const
    {
        if (m_capacity > 0)
            __builtin_prefetch(m_slots + home(hashOf(key)));
    }

    // True when the next findOrInsert() grows the table (and drops the erase markers) before it
    // looks, whether or not it then enters anything; growIfFull() does just that step.
    bool fullForNext() const { return size_t(m_size + m_erased + 1) > maxFill(m_capacity); }
    void growIfFull()
    {
        if (fullForNext())
            rehash(capacityFor(size_t(m_size) + 1 + size_t(m_size) / 2), m_tagged);
    }

    // The record of the key, or the one make() returns (its key must be key), entered now.
    template<typename Make>
    KZEdge *findOrInsert(quint64 key, Make make)
    {
        growIfFull();
        const quint64 h = hashOf(key);
        quint64 tag = m_tagged ? (h & kTagMask) << kTagShift : 0;
        size_t place = m_capacity;
        size_t s = home(h);
        for (;; s = s + 1 == m_capacity ? 0 : s + 1) {
            const quint64 slot = m_slots[s];
            if (slot == kEmpty)
                break;
            if (slot == kErased) {
                if (place == m_capacity)
                    place = s;
            } else if ((slot & kTagBits) == tag) {
                KZEdge *edge = recordOf(slot, m_tagged);
                if (edge->key() == key)
                    return edge;
            }
        }
        KZEdge *edge = make();
        Q_ASSERT(edge && edge->key() == key);
        if (m_tagged && (quint64(reinterpret_cast<std::uintptr_t>(edge)) & kTagBits)) {
            // An address using the top bits: the table stops tagging.
            m_tagged = false;
            rehash(m_capacity, true);
            return insertNew(key, edge);
        }
        if (place == m_capacity) {
            place = s;
        } else {
            --m_erased;
        }
        m_slots[place] = quint64(reinterpret_cast<std::uintptr_t>(edge)) | tag;
        ++m_size;
        return edge;
    }
    // Enters a record whose key is not in the table yet.
    KZEdge *insertNew(quint64 key, KZEdge *edge)
    {
        return findOrInsert(key, [edge] { return edge; });
    }

    // Enters the records, whose keys are distinct and not in the table, exactly as insertNew() on
    // each in turn would: the same slots, so the same iteration order. A large batch into an empty
    // table that need not grow is laid out in parallel; any other goes one by one.
    void insertManyNew(KZEdge *const *records, int count);

    // True when both tables hold the same records in the same slots, alike tagged: the same
    // iteration order now and after any further identical changes.
    bool sameSlots(const KZEdgeTable &other) const
    {
        return m_capacity == other.m_capacity && m_size == other.m_size && m_erased == other.m_erased
            && m_tagged == other.m_tagged
            && (m_capacity == 0 || std::memcmp(m_slots, other.m_slots, m_capacity * sizeof(quint64)) == 0);
    }

    // Removes the entry at it and returns the iterator to the next one.
    const_iterator erase(const_iterator it)
    {
        Q_ASSERT(it.m_table == this && it.m_slot < m_capacity);
        m_slots[it.m_slot] = kErased;
        --m_size;
        ++m_erased;
        return const_iterator(this, nextUsed(it.m_slot + 1));
    }
    // Removes the key's entry; false when there was none.
    bool remove(quint64 key)
    {
        const size_t s = find(key);
        if (s == m_capacity)
            return false;
        erase(const_iterator(this, s));
        return true;
    }

    // Empties the table and frees its slots.
    void clear()
    {
        std::free(m_slots);
        m_slots = nullptr;
        m_capacity = 0;
        m_size = 0;
        m_erased = 0;
        m_tagged = true;
    }

private:
    class Bulk;  // the parallel layout of insertManyNew()

    static constexpr quint64 kEmpty = 0;
    static constexpr quint64 kErased = 1;  // records are aligned: no address is 1
    static constexpr int kTagShift = 48;
    static constexpr quint64 kTagMask = 0xffff;
    static constexpr quint64 kTagBits = kTagMask << kTagShift;

    static KZEdge *recordOf(quint64 slot, bool tagged)
    {
        return reinterpret_cast<KZEdge *>(std::uintptr_t(tagged ? slot & ~kTagBits : slot));
    }
    // A 64-bit mix of the key (the finaliser of splitmix64): the top bits choose the home slot,
    // the low 16 bits are the tag.
    static quint64 hashOf(quint64 key)
    {
        key ^= key >> 30;
        key *= 0xbf58476d1ce4e5b9ull;
        key ^= key >> 27;
        key *= 0x94d049bb133111ebull;
        key ^= key >> 31;
        return key;
    }
    size_t home(quint64 h) const
    {
        return size_t((static_cast<unsigned __int128>(h) * m_capacity) >> 64);
    }
    // Slots used (entries and markers) before the table grows: 7/8 of them. Linear probing
    // stays short at that fill because the tags spare reading records; reserve() sizes for 4/5.
    static size_t maxFill(size_t capacity) { return capacity - capacity / 8; }
    static size_t capacityFor(size_t n) { return n == 0 ? 0 : qMax<size_t>(16, n + n / 4 + 1); }

    // The slot of the key's record, or the capacity when there is none.
    size_t find(quint64 key) const
    {
        if (m_size == 0)
            return m_capacity;
        const quint64 h = hashOf(key);
        const quint64 tag = m_tagged ? (h & kTagMask) << kTagShift : 0;
        for (size_t s = home(h);; s = s + 1 == m_capacity ? 0 : s + 1) {
            const quint64 slot = m_slots[s];
            if (slot == kEmpty)
                return m_capacity;
            if (slot != kErased && (slot & kTagBits) == tag && recordOf(slot, m_tagged)->key() == key)
                return s;
        }
    }

    // Empty slots. A large table asks for huge pages over the whole ones that lie inside it, so
    // that clearing it faults in a page per 2 MB rather than per 4 KB; the block itself is not
    // aligned to them, which would keep up to a huge page of address space on each side.
    static quint64 *allocateSlots(size_t capacity)
    {
        constexpr size_t kHugePage = size_t(2) << 20;
        const size_t bytes = capacity * sizeof(quint64);
        void *block = nullptr;
        if (bytes >= 2 * kHugePage) {
            block = std::malloc(bytes);
            if (!block)
                throw std::bad_alloc();
            kzmemory::adviseHugePages(block, bytes);
            // Cleared in parallel slices: the system zeroes each fresh page on the thread that
            // faults it, which for tens of megabytes is most of the cost.
            char *start = static_cast<char *>(block);
            const int pages = int(bytes / kHugePage);
            KZParallel::forEachSlice(pages, KZParallel::slicesFor(pages * 8192), [&](int begin, int end, int) {
                const size_t from = size_t(begin) * kHugePage;
                const size_t to = end == pages ? bytes : size_t(end) * kHugePage;
                std::memset(start + from, 0, to - from);
            });
        } else {
            block = std::calloc(capacity, sizeof(quint64));
            if (!block)
                throw std::bad_alloc();
        }
        return static_cast<quint64 *>(block);
    }

    size_t nextUsed(size_t s) const
    {
        while (s < m_capacity && m_slots[s] <= kErased)
            ++s;
        return s;
    }

    // Moves every entry into a table of the capacity, dropping erase markers; oldTagged tells how
    // the present slots hold their records.
    void rehash(size_t capacity, bool oldTagged)
    {
        capacity = qMax(capacity, capacityFor(size_t(m_size)));
        quint64 *fresh = allocateSlots(capacity);
        quint64 *old = m_slots;
        const size_t oldCapacity = m_capacity;
        m_slots = fresh;
        m_capacity = capacity;
        m_erased = 0;
        for (size_t s = 0; s < oldCapacity; ++s) {
            if (old[s] <= kErased)
                continue;
            KZEdge *edge = recordOf(old[s], oldTagged);
            const quint64 h = hashOf(edge->key());
            const quint64 tag = m_tagged ? (h & kTagMask) << kTagShift : 0;
            size_t t = home(h);
            while (m_slots[t] != kEmpty)
                t = t + 1 == m_capacity ? 0 : t + 1;
            m_slots[t] = quint64(reinterpret_cast<std::uintptr_t>(edge)) | tag;
        }
        std::free(old);
    }

    quint64 *m_slots = nullptr;
    size_t m_capacity = 0;
    int m_size = 0;
    int m_erased = 0;
    bool m_tagged = true;
};
