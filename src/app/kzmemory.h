#pragma once

#include <cstddef>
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

} // namespace kzmemory
