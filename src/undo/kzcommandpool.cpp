#include "undo/kzcommandpool.h"

#include "app/kzmemory.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KZ_POOL_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZ_POOL_PLAIN 1
#endif
#endif

namespace {

constexpr std::size_t kGrain = 8;  // the select commands are 56 and 64 bytes
constexpr std::size_t kLargest = 128;        // larger blocks are plain heap allocations
// A size's chunks grow from the first size to the largest by doubling, so a region select of a
// million elements takes a few dozen chunks.
constexpr std::size_t kFirstChunkBytes = std::size_t(1) << 16;
constexpr std::size_t kLargestChunkBytes = std::size_t(1) << 23;
// A chunk is faulted in a stretch at a time just ahead of the blocks handed out: the lines the
// kernel zeroed are still in cache when the commands are written into them, which they are not
// once a whole chunk of several MiB has been faulted in at once.
constexpr std::uintptr_t kPopulateBytes = std::uintptr_t(1) << 18;
constexpr std::uintptr_t kPageBytes = 4096;

struct FreeBlock
{
    FreeBlock *next;
};

struct SizeClass
{
    FreeBlock *free = nullptr;
    std::vector<char *> chunks;
    std::size_t nextChunkBytes = kFirstChunkBytes;
    char *bump = nullptr;      // the rest of the newest chunk
    char *bumpEnd = nullptr;
    char *populated = nullptr;  // the end of the newest chunk's faulted-in part
    std::size_t live = 0;
};

struct Pool
{
    std::mutex mutex;
    SizeClass classes[kLargest / kGrain];
};

Pool &pool()
{
    static Pool *instance = new Pool;  // outlives every static command holder
    return *instance;
}

bool pooled(std::size_t size)
{
#ifdef KZ_POOL_PLAIN
    (void)size;
    return false;
#else
    return size > 0 && size <= kLargest;
#endif
}

} // namespace

void *KZCommandPool::allocate(std::size_t size)
{
    if (!pooled(size))
        return ::operator new(size);
    const std::size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    SizeClass &c = p.classes[rounded / kGrain - 1];
    ++c.live;
    // The Qt part of each command comes from the heap: when the heap grew for the last one, the
    // pages it gained are faulted in at once rather than one by one by the next few hundred.
    kzmemory::followHeapGrowth();
    if (FreeBlock *block = c.free) {
        c.free = block->next;
        return block;
    }
    if (c.bump == c.bumpEnd) {
        const std::size_t bytes = c.nextChunkBytes;
        char *chunk = static_cast<char *>(::operator new(bytes));
        c.chunks.push_back(chunk);
        c.bump = chunk;
        c.populated = chunk;
        c.bumpEnd = chunk + bytes / rounded * rounded;
        c.nextChunkBytes = std::min(bytes * 2, kLargestChunkBytes);
    }
    if (c.bump + rounded > c.populated) {
        // The next stretch ends on a page boundary, so that the next one starts on one.
        const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(c.populated);
        const std::uintptr_t to = std::min((from + kPopulateBytes) & ~(kPageBytes - 1),
                                           reinterpret_cast<std::uintptr_t>(c.bumpEnd));
        kzmemory::populate(c.populated, std::size_t(to - from));
        c.populated = reinterpret_cast<char *>(to);
    }
    void *block = c.bump;
    c.bump += rounded;
    return block;
}

void KZCommandPool::release(void *block, std::size_t size)
{
    if (!block)
        return;
    if (!pooled(size)) {
        ::operator delete(block);
        return;
    }
    const std::size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    SizeClass &c = p.classes[rounded / kGrain - 1];
    auto *freed = static_cast<FreeBlock *>(block);
    freed->next = c.free;
    c.free = freed;
    if (--c.live > 0)
        return;
    // Nothing of this size is in use: the chunks go back.
    for (char *chunk : c.chunks)
        ::operator delete(chunk);
    c.chunks.clear();
    c.free = nullptr;
    c.bump = c.bumpEnd = c.populated = nullptr;
    c.nextChunkBytes = kFirstChunkBytes;
}
