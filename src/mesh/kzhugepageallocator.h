#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

// Asks the kernel to back the whole 2 MB stretches of a fresh allocation with huge pages: a large
// buffer first written element by element then costs a page fault per 2 MB instead of per 4 KB
// (the most of a bulk fill's time otherwise). Nothing where the system has no such advice.
inline void kzAdviseHugePages(void *data, size_t bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr size_t hugePage = size_t(2) << 20;
    const auto begin = (quintptr(data) + hugePage - 1) & ~quintptr(hugePage - 1);
    const auto end = (quintptr(data) + bytes) & ~quintptr(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// A std::vector allocator for arrays of a million elements and more (a large mesh's scratch and
// mark lists): a block of 2 MB or more starts on a 2 MB boundary and fills whole 2 MB stretches,
// all backed by huge pages, so writing it the first time costs one page fault per 2 MB. A plain
// allocation only gets huge pages for the aligned middle; its two ragged ends, up to 4 MB, fault
// in 4 KB at a time. Smaller blocks come from the heap as usual.
template<typename T>
class KZHugePageAllocator
{
public:
    using value_type = T;

    KZHugePageAllocator() noexcept = default;
    template<typename U>
    KZHugePageAllocator(const KZHugePageAllocator<U> &) noexcept
    {
    }

    T *allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        void *data = nullptr;
        if (bytes >= kHugePage) {
            const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
            if (posix_memalign(&data, kHugePage, rounded) != 0)
                data = nullptr;
            else
                kzAdviseHugePages(data, rounded);
        } else {
            data = std::malloc(bytes == 0 ? 1 : bytes);
        }
        if (!data)
            throw std::bad_alloc();
        return static_cast<T *>(data);
    }
    void deallocate(T *data, size_t) noexcept { std::free(data); }

    template<typename U>
    bool operator==(const KZHugePageAllocator<U> &) const noexcept
    {
        return true;
    }
    template<typename U>
    bool operator!=(const KZHugePageAllocator<U> &) const noexcept
    {
        return false;
    }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;
};
