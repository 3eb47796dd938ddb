#pragma once

#include <cstddef>

// Storage for small commands pushed by the million (one select command per element of a region
// select): blocks of one size come from large chunks instead of one heap allocation each. A size's
// chunks go back to the heap once its last block is released. Thread-safe. Under AddressSanitizer
// every block is a plain heap allocation, so that use after free is still caught.
class KZCommandPool
{
public:
    static void *allocate(std::size_t size);
    static void release(void *block, std::size_t size);
};

// Gives a command class the pool's storage when added as a further base.
struct KZPooledCommand
{
    static void *operator new(std::size_t size) { return KZCommandPool::allocate(size); }
    static void operator delete(void *block, std::size_t size) { KZCommandPool::release(block, size); }
};
