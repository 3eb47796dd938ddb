#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

// Faulting in fresh memory in bulk. Touching a fresh page one at a time costs a page fault each;
// on virtual machines a fault is far dearer than the work a bulk loop does on the page. Code that
// is about to write a large fresh buffer from start to end asks for its pages in one call first.
// Where the system cannot do that, the pages fault in as they are touched, as before.
namespace kzmemory {

// Makes the whole pages inside [begin, begin + bytes) present and writable; ranges under 64 KiB
// are left alone (one call costs more than their faults).
void populate(void *begin, std::size_t bytes);

// Faults in at once what the heap gained since the last call (the first call only notes where
// the heap ends). Code that makes many small heap allocations in a row, each touching fresh
// heap pages one after another, calls it every so often between them.
void followHeapGrowth();

// Hands the heap's free pages back to the system (malloc_trim on glibc; nothing elsewhere). A freed
// heap keeps its pages resident, so after a large document or a long undo history is dropped the
// process would stay as large as it was; New, Open and clearing the history call this.
void returnFreeMemory();

// Reserves room for count elements and faults it in.
template<typename T>
void reservePopulated(std::vector<T> &vector, std::size_t count)
{
    vector.reserve(count);
    populate(vector.data(), vector.capacity() * sizeof(T));
}

// Resizes an empty vector to count value-initialised elements, faulting their pages in first.
template<typename T>
void resizePopulated(std::vector<T> &vector, std::size_t count)
{
    reservePopulated(vector, count);
    vector.resize(count);
}

// Asks the kernel to back the whole 2 MB stretches of a fresh allocation with huge pages: a large
// buffer first written element by element then costs a page fault per 2 MB instead of per 4 KB
// (the most of a bulk fill's time otherwise). Nothing where the system has no such advice.
void adviseHugePages(void *data, std::size_t bytes);

// Maps a block of bytes (a whole number of 2 MB pages) that starts on a 2 MB boundary, backed by
// huge pages where the system has them; null when the system refuses. The heap's statistics do not
// see these blocks: hugePageBytes() gives what is mapped now.
void *mapHugePages(std::size_t bytes);
void unmapHugePages(void *data, std::size_t bytes);
std::size_t hugePageBytes();

// A std::vector allocator for arrays of a million elements and more (a large mesh's scratch and
// mark lists): a block of 2 MB or more is mapped on its own, on a 2 MB boundary, in whole 2 MB
// pages backed by huge pages, so writing it the first time costs one page fault per 2 MB. A plain
// allocation gets huge pages only for its aligned middle (its ragged ends, up to 4 MB, fault in
// 4 KB at a time), and an aligned one from the heap maps 2 MB more than it uses. Smaller blocks
// come from the heap as usual.
template<typename T>
class HugePageAllocator
{
public:
    using value_type = T;

    HugePageAllocator() noexcept = default;
    template<typename U>
    HugePageAllocator(const HugePageAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        if (n > (std::size_t(-1) - kHugePage) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        void *data =
            bytes >= kHugePage ? mapHugePages(rounded(bytes)) : std::malloc(bytes == 0 ? 1 : bytes);
        if (!data)
            throw std::bad_alloc();
        return static_cast<T *>(data);
    }
    void deallocate(T *data, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kHugePage)
            unmapHugePages(data, rounded(bytes));
        else
            std::free(data);
    }

    template<typename U>
    bool operator==(const HugePageAllocator<U> &) const noexcept
    {
        return true;
    }
    template<typename U>
    bool operator!=(const HugePageAllocator<U> &) const noexcept
    {
        return false;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static std::size_t rounded(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
};

} // namespace kzmemory
