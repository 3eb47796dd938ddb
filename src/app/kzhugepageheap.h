#pragma once

// A heap backed by transparent huge pages for the whole program, chosen at its start.
namespace kzmemory {

// Whether the program should start itself once more with glibc's heap backed by transparent huge
// pages: only where the kernel gives huge pages on request ("[madvise]"), the tunable has not been
// set either way (an earlier start set it, or the user chose), and the process is not set-user-ID
// (the loader drops the tunables then, and the restart would repeat). tunables is GLIBC_TUNABLES
// or null, hugePageMode the text of /sys/kernel/mm/transparent_hugepage/enabled.
bool wantsHugePageHeap(const char *tunables, const char *hugePageMode, bool secure);

// Called first thing in main(): where wantsHugePageHeap() holds, sets glibc.malloc.hugetlb=1 and
// runs the program anew in this process (the same executable, arguments, name and process ID).
// A large document's heap then grows 2 MB at a time instead of faulting in 4 KB pages one by
// one, which on virtual machines is most of the time of loading and building a mesh of a million
// faces. When the restart fails, or anywhere else, it returns and the program goes on with the
// heap as it is.
void useHugePageHeap(char *argv[]);

} // namespace kzmemory
