#pragma once

#include <cstddef>

// Storage for small commands pushed by the million (one select command per element of a region
// select): blocks of one size come from large chunks instead of one heap allocation each; the
// chunks grow to a few MiB and are faulted in a stretch at a time, just ahead of use. A size's
// chunks go back to the heap once its last block is released. Thread-safe. Under AddressSanitizer
// every block is a plain heap allocation, so that use after free is still caught.
class KZCommandPool
{
public:
    static void *allocate(std::size_t size);
    static void release(void *block, std::size_t size);
};
