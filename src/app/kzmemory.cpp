#include "app/kzmemory.h"
#include "app/kzallocationcheck.h"
#include "app/kzhugepageheap.h"
#include "app/kzmemorybudget.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/auxv.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Sanitizers bring their own allocator; the tunable would change nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KZ_MEMORY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KZ_MEMORY_SANITIZED 1
#endif
#endif

// glibc reads the heap's huge-page tunable since 2.35.
#if defined(__linux__) && defined(__GLIBC__) && !defined(KZ_MEMORY_SANITIZED)
#if __GLIBC_PREREQ(2, 35)
#define KZ_HUGE_PAGE_HEAP 1
#endif
#endif

namespace kzmemory {

namespace {

// Makes the whole pages inside the range present and writable (since Linux 5.14; older kernels
// refuse it and the pages fault in on first touch).
void populatePages(void *begin, std::size_t bytes)
{
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    static const std::uintptr_t page =
        std::uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

std::atomic<std::size_t> s_hugePageBytes{0};

} // namespace

void *mapHugePages(std::size_t bytes)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    if (budgetScopeDepth() > 0 && !hasRoomFor(qint64(bytes)))
        return nullptr;
#if defined(__linux__)
    // Mapped 2 MB longer, then the ragged head and tail are given back.
    void *mapped =
        mmap(nullptr, bytes + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (begin + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    if (aligned > begin)
        munmap(mapped, aligned - begin);
    const std::uintptr_t tail = aligned + bytes;
    if (begin + bytes + hugePage > tail)
        munmap(reinterpret_cast<void *>(tail), begin + bytes + hugePage - tail);
    void *data = reinterpret_cast<void *>(aligned);
    adviseHugePages(data, bytes);
#else
    void *data = nullptr;
    if (posix_memalign(&data, hugePage, bytes) != 0)
        return nullptr;
#endif
    s_hugePageBytes += bytes;
    return data;
}

void unmapHugePages(void *data, std::size_t bytes)
{
    if (!data)
        return;
#if defined(__linux__)
    munmap(data, bytes);
#else
    std::free(data);
#endif
    s_hugePageBytes -= bytes;
}

std::size_t hugePageBytes()
{
    return s_hugePageBytes.load(std::memory_order_relaxed);
}

namespace {
std::atomic<int> allocationChecksLeft[5] = {{0}, {0}, {0}, {0}, {0}};
} // namespace

void failAllocationCheck(int count, CheckSite site)
{
    allocationChecksLeft[int(site)].store(count > 0 ? count : 0);
}

void allocationCheck(CheckSite site)
{
    std::atomic<int> &checksLeft = allocationChecksLeft[int(site)];
    int left = checksLeft.load(std::memory_order_relaxed);
    while (left > 0 && !checksLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1)
        throw std::bad_alloc();
    // The same places stop a guarded step once the memory budget is used up; setting a document
    // aside and taking it back are no such place (taking back frees what the step used).
    if (site != CheckSite::Aside)
        requireRoom(0);
}

void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void adviseHugePages(void *data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), std::size_t(end - begin), MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populate(void *begin, std::size_t bytes)
{
    if (begin && bytes >= (std::size_t(64) << 10))
        populatePages(begin, bytes);
}

void followHeapGrowth()
{
#if defined(__linux__) && defined(__GLIBC__)
    // The main heap grows at its break; what lies between the break seen last and the one now is
    // heap memory not handed out yet, apart from the little the allocation that grew it used.
    // A stale value from another thread only makes the range smaller or empty.
    static std::atomic<std::uintptr_t> seen{0};
    void *now = sbrk(0);
    if (now == reinterpret_cast<void *>(-1))
        return;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(now);
    const std::uintptr_t before = seen.exchange(end);
    if (before != 0 && end > before)
        populatePages(reinterpret_cast<void *>(before), end - before);
#endif
}

bool wantsHugePageHeap(const char *tunables, const char *hugePageMode, bool secure)
{
    if (secure || !hugePageMode || !std::strstr(hugePageMode, "[madvise]"))
        return false;
    return !tunables || !std::strstr(tunables, "glibc.malloc.hugetlb");
}

void useHugePageHeap(char *argv[])
{
#ifdef KZ_HUGE_PAGE_HEAP
    if (!argv || !argv[0])
        return;
    char mode[128] = {};
    const int file = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    const ssize_t length = read(file, mode, sizeof(mode) - 1);
    close(file);
    if (length <= 0)
        return;
    const char *before = std::getenv("GLIBC_TUNABLES");
    if (!wantsHugePageHeap(before, mode, getauxval(AT_SECURE) != 0))
        return;
    // The executable by its own path, so that the process keeps its name ("/proc/self/exe" would
    // name it "exe"); none when it was replaced or removed since the start.
    char path[4096];
    const ssize_t pathLength = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (pathLength <= 0 || pathLength >= ssize_t(sizeof(path) - 1))
        return;
    path[pathLength] = '\0';
    if (std::strstr(path, " (deleted)"))
        return;
    const std::string kept = before ? before : "";
    const std::string tunables = kept.empty() ? std::string("glibc.malloc.hugetlb=1")
                                              : kept + ":glibc.malloc.hugetlb=1";
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0)
        return;
    execv(path, argv);
    // Still here: the restart failed; go on as before.
    if (before)
        setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

} // namespace kzmemory
