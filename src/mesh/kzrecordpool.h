#pragma once

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "app/kzparallel.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KZ_RECORD_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZ_RECORD_POOL_ASAN 1
#endif
#endif
#ifdef KZ_RECORD_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

// The storage of one kind of mesh record: records are constructed in blocks of many, so a mesh
// of a million faces makes a few dozen allocations instead of a million, and a record never
// moves while it lives (every pointer handed out stays valid until the record is destroyed).
//
// A destroyed record's memory is taken by a later create(). In an address-sanitized build it
// never is: it stays poisoned until the pool is cleared, so a late access through a pointer
// someone kept is reported as a use after free, as it would be for a record of its own.
//
// Blocks are released by clear() and the destructor, which also end the life of every record
// still alive, whether or not a slot names it.
//
// Each block starts Lead bytes past a cache-line boundary, so that a record type whose size is a
// whole number of lines can keep the fields a hot pass reads within one line.
template<typename T, size_t Lead = 0>
class KZRecordPool
{
    static_assert(Lead % alignof(T) == 0 && Lead < 64, "the lead keeps the records aligned");

public:
    KZRecordPool() = default;
    KZRecordPool(const KZRecordPool &) = delete;
    KZRecordPool &operator=(const KZRecordPool &) = delete;
    ~KZRecordPool() { clear(); }

    // Makes room for n more records in one block, so that a bulk build fills one stretch of
    // memory (what the previous block had left stays unused).
    // A block of many MB is faulted in at once, on several threads.
    void reserve(int n)
    {
        if (n > 0 && room() < n) {
            addBlock(n);
            Block &block = m_blocks.back();
            const size_t bytes = sizeof(Storage) * size_t(block.capacity);
            if (bytes >= kPopulateBytes)
                KZParallel::populate(block.data, bytes);
        }
    }

    template<typename... Args>
    T *create(Args &&...args)
    {
        void *place = nullptr;
        Block *fresh = nullptr;  // the block of a place never used before
        if (!m_free.empty()) {
            place = m_free.back();
            m_free.pop_back();
        } else {
            if (room() == 0)
                addBlock(nextBlockCapacity());
            fresh = &m_blocks.back();
            place = fresh->data + fresh->used++;
        }
#ifdef KZ_RECORD_POOL_ASAN
        ASAN_UNPOISON_MEMORY_REGION(place, sizeof(T));
#endif
        T *record = new (place) T(std::forward<Args>(args)...);
        if (fresh && tracksLife())
            fresh->setLive(fresh->used - 1, true);
        else
            setLive(record, true);
        ++m_live;
        return record;
    }

    // Makes n value-initialised records, their addresses into out[0, n): places taken by create()
    // first, then, for a large rest, one new block whose records are made in parallel slices, each
    // thread faulting in the pages it writes (a fresh block's first touch is most of the cost).
    void createMany(int n, T **out)
    {
        int k = 0;
        while (k < n && !m_free.empty())
            out[k++] = create();
        while (k < n && !m_blocks.empty() && m_blocks.back().used < m_blocks.back().capacity)
            out[k++] = create();
        const int rest = n - k;
        if (rest < kParallelRecords) {
            reserve(rest);
            for (; k < n; ++k)
                out[k] = create();
            return;
        }
        addBlock(rest);
        Block &block = m_blocks.back();
        Storage *data = block.data;
        T **dst = out + k;
        const int slices = qMax(1, qMin(KZParallel::maxThreads() * 4, rest / (kParallelRecords / 4)));
        KZParallel::forEachSlice(rest, slices, [data, dst](int begin, int end, int) {
            for (int i = begin; i < end; ++i)
                dst[i] = new (data + i) T();
        });
        block.used = rest;
        if (tracksLife()) {
            for (int i = 0; i + 64 <= rest; i += 64)
                block.live[size_t(i) >> 6] = ~quint64(0);
            for (int i = rest & ~63; i < rest; ++i)
                block.setLive(i, true);
        }
        m_live += rest;
    }

    // Ends the life of a record this pool made.
    void destroy(T *record)
    {
        Q_ASSERT(record && owns(record));
        record->~T();
        setLive(record, false);
        --m_live;
#ifdef KZ_RECORD_POOL_ASAN
        ASAN_POISON_MEMORY_REGION(static_cast<void *>(record), sizeof(T));
#else
        m_free.push_back(reinterpret_cast<Storage *>(record));
#endif
    }

    // A record's place in the order forEachLive visits the records: block number, then place.
    quint64 visitRank(const T *record) const
    {
        const Block *block = blockOf(record);
        Q_ASSERT(block);
        const quint64 number = quint64(block - m_blocks.data());
        return (number << 32) | quint64(reinterpret_cast<const Storage *>(record) - block->data);
    }

    // True when the address lies in one of the pool's blocks.
    bool owns(const T *record) const { return blockOf(record) != nullptr; }

    // Ends every record's life but keeps the blocks for the records made next (their memory is
    // already mapped and warm). An address-sanitized build frees them instead, as clear() does.
    void recycle()
    {
#ifdef KZ_RECORD_POOL_ASAN
        clear();
#else
        for (Block &block : m_blocks) {
            destroyLive(block);
            block.used = block.capacity;  // every place is handed out again through the free list
        }
        // Taken again block by block, each from its start, so a rebuild writes memory in order.
        m_free.clear();
        for (auto b = m_blocks.rbegin(); b != m_blocks.rend(); ++b) {
            for (int i = b->capacity - 1; i >= 0; --i)
                m_free.push_back(b->data + i);
        }
        m_live = 0;
#endif
    }

    void clear()
    {
        for (Block &block : m_blocks) {
            destroyLive(block);
#ifdef KZ_RECORD_POOL_ASAN
            ASAN_UNPOISON_MEMORY_REGION(block.data, sizeof(Storage) * size_t(block.capacity));
#endif
            std::free(block.memory);
        }
        m_blocks.clear();
        m_byAddress.clear();
        m_free.clear();
        m_live = 0;
    }

    int liveCount() const { return m_live; }
    // How many records the blocks hold room for, used or not.
    int capacity() const
    {
        int total = 0;
        for (const Block &block : m_blocks)
            total += block.capacity;
        return total;
    }

    // Visits every live record, block by block in the order the blocks were made, each from its
    // start: a pass that reads memory in order. Only for records whose life the pool tracks.
    template<typename Fn>
    void forEachLive(Fn visit) const
    {
        static_assert(tracksLife(), "the pool knows the live records only of types with a destructor");
        for (const Block &block : m_blocks) {
            for (int i = 0; i < block.used; ++i) {
                if (block.isLive(i))
                    visit(reinterpret_cast<T *>(block.data + i));
            }
        }
    }

    // As forEachLive, a large block's records in parallel slices of whole words of live bits, in
    // no particular order: visit must be safe to run on several threads at once.
    template <typename Fn>
    void forEachLiveInSlices(Fn visit) const
    {
        static_assert(tracksLife(), "the pool knows the live records only of types with a destructor");
        for (const Block &block : m_blocks) {
            const int words = (block.used + 63) / 64;
            const int slices = block.used >= kParallelRecords ? KZParallel::slicesFor(block.used) : 1;
            KZParallel::forEachSlice(words, slices, [&block, &visit](int begin, int end, int) {
                const int stop = qMin(block.used, end * 64);
                for (int i = begin * 64; i < stop; ++i) {
                    if (block.isLive(i))
                        visit(reinterpret_cast<const T *>(block.data + i));
                }
            });
        }
    }

private:
    struct Storage
    {
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    struct Block
    {
        Storage *data = nullptr;
        void *memory = nullptr;  // as allocated: data lies a little way in
        int capacity = 0;
        int used = 0;
        // One bit per place, set while a record lives there; only for records with a destructor
        // to run.
        std::unique_ptr<quint64[]> live;

        bool isLive(int i) const { return (live[size_t(i) >> 6] >> (i & 63)) & 1u; }
        void setLive(int i, bool alive)
        {
            const quint64 bit = quint64(1) << (i & 63);
            if (alive)
                live[size_t(i) >> 6] |= bit;
            else
                live[size_t(i) >> 6] &= ~bit;
        }
    };
    // Blocks grow with the pool up to this size, so a big mesh wastes little at its last block.
    static constexpr int kMaxBlockBytes = 4 << 20;
    // The first block: small, as most meshes of a rig are (a bone's body and markers hold six
    // vertices and at most eight faces each, and a skeleton may have a hundred thousand bones).
    static constexpr int kMinBlockRecords = 8;
    // Reserved blocks from this size on are faulted in before the records are made.
    static constexpr size_t kPopulateBytes = size_t(32) << 20;
    // createMany makes a rest from this many records on in parallel.
    static constexpr int kParallelRecords = 65536;

    static constexpr bool tracksLife() { return !std::is_trivially_destructible<T>::value; }

    // A large block's records end in parallel slices of whole words of live bits (a mesh's
    // million records are a block of their own).
    void destroyLive(Block &block)
    {
        if (!tracksLife())
            return;
        const int words = (block.used + 63) / 64;
        const int slices = block.used >= kParallelRecords ? KZParallel::slicesFor(block.used) : 1;
        KZParallel::forEachSlice(words, slices, [&block](int begin, int end, int) {
            const int stop = qMin(block.used, end * 64);
            for (int i = begin * 64; i < stop; ++i) {
                if (block.isLive(i)) {
                    reinterpret_cast<T *>(block.data + i)->~T();
                    block.setLive(i, false);
                }
            }
        });
    }

    int room() const
    {
        return int(m_free.size()) + (m_blocks.empty() ? 0 : m_blocks.back().capacity - m_blocks.back().used);
    }

    int nextBlockCapacity() const
    {
        const int cap = qMax(kMinBlockRecords, int(kMaxBlockBytes / sizeof(Storage)));
        int total = 0;
        for (const Block &block : m_blocks)
            total += block.capacity;
        return qBound(kMinBlockRecords, total, cap);
    }

    void addBlock(int capacity)
    {
        Block block;
        const size_t line = 64;
        // A large mesh grows block by block: inside a guarded step, a block past the memory
        // budget ends the step instead of the program.
        kzmemory::requireRoom(qint64(sizeof(Storage)) * capacity);
        block.memory = std::malloc(sizeof(Storage) * size_t(capacity) + line + Lead);
        if (!block.memory)
            throw std::bad_alloc();
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block.memory);
        block.data = reinterpret_cast<Storage *>((start + line - 1) / line * line + Lead);
        block.capacity = capacity;
        kzmemory::adviseHugePages(block.data, sizeof(Storage) * size_t(capacity));  // filled record by record
        if (tracksLife())
            block.live.reset(new quint64[(size_t(capacity) + 63) / 64]());
        m_blocks.push_back(std::move(block));
        const Storage *begin = m_blocks.back().data;
        auto at = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), begin,
                                   [this](const Storage *p, int b) { return p < m_blocks[size_t(b)].data; });
        m_byAddress.insert(at, int(m_blocks.size()) - 1);
    }

    const Block *blockOf(const T *record) const
    {
        const auto *p = reinterpret_cast<const Storage *>(record);
        auto at = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), p,
                                   [this](const Storage *q, int b) { return q < m_blocks[size_t(b)].data; });
        if (at == m_byAddress.begin())
            return nullptr;
        const Block &block = m_blocks[size_t(*(at - 1))];
        return p < block.data + block.used ? &block : nullptr;
    }

    void setLive(T *record, bool live)
    {
        if (!tracksLife())
            return;
        auto *block = const_cast<Block *>(blockOf(record));
        Q_ASSERT(block);
        block->setLive(int(reinterpret_cast<Storage *>(record) - block->data), live);
    }

    std::vector<Block> m_blocks;
    std::vector<int> m_byAddress;  // block numbers in address order
    std::vector<Storage *> m_free;
    int m_live = 0;
};
