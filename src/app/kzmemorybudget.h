#pragma once

#include <QtGlobal>

#include <string>

// How much memory the program may still take. Where the kernel enforces a memory limit (a memory
// cgroup: containers, services, many desktop sessions) an allocation never fails: past the limit
// the kernel kills the process outright and nothing is kept. The steps that grow the document
// (Open, Import, modifier builds, uploads for drawing, script runs) therefore measure what is left
// before they grow and stop with "Not enough memory" while the program can still say so.
//
// The budget is the lowest of: the address-space and data limits (getrlimit), the memory limit of
// the program's own cgroup and of every cgroup above it (v1 memory.limit_in_bytes, v2
// memory.max; the file cache they hold counts as free, the kernel reclaims it first), and the
// physical memory (what the system has available, with its free swap). A reserve is kept back
// from it for the messages, the window and the libraries that cannot fail softly.
namespace kzmemory {

struct Budget
{
    qint64 limit = -1;  // the lowest limit in bytes; -1: none is known
    qint64 room = -1;   // bytes the process may still grow by before reaching it; -1: no limit
};

// Measures now (reads /proc and the cgroup files: some tens of microseconds).
Budget measureBudget();
// What is kept back from the budget's room: a sixteenth of the limit, between 48 and 256 MB.
qint64 budgetReserve(const Budget &budget);

// Whether bytes more fit, the reserve kept. Measures when the last measurement is older than a few
// milliseconds or the request is large; otherwise takes the last room less what was asked since.
bool hasRoomFor(qint64 bytes);
// Throws std::bad_alloc when bytes more do not fit while a step guards memory on this thread
// (BudgetScope); elsewhere nothing (an unguarded step would not survive the exception).
void requireRoom(qint64 bytes);
// Bytes the process may still grow by with the reserve kept (freshly measured); -1 without limit.
qint64 roomLeft();

// A step that stops cleanly on std::bad_alloc: while one is open on a thread, requireRoom() and
// the allocation checks there throw when the budget is used up. Parallel loops pass it on to their
// helper threads.
class BudgetScope
{
public:
    BudgetScope();
    ~BudgetScope();
    BudgetScope(const BudgetScope &) = delete;
    BudgetScope &operator=(const BudgetScope &) = delete;
};
// How many scopes are open on this thread; setScopeDepth() sets it (the parallel loops' helpers).
int budgetScopeDepth();
void setBudgetScopeDepth(int depth);

// An extra limit on top of the system's, counted against the process's resident memory (0 or less
// removes it). Tests use it to reach the budget's paths without filling the machine.
void setExtraLimit(qint64 bytes);

// The resident and committed bytes of the process, for reports.
qint64 residentBytes();

// A cgroup's path (from /proc/self/cgroup) as seen below its mount, whose root (from the mount
// table) is taken off when the group lies at or below it: "/" for the root itself, the path
// unchanged for a group elsewhere.
std::string cgroupBelowMount(const std::string &path, const std::string &root);

} // namespace kzmemory
