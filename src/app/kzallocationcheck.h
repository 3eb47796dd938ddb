#pragma once

// Running out of memory on purpose, so that tests can reach the recovery paths of the document's
// builds (defined in kzmemory.cpp).
namespace kzmemory {

// Where a check sits; each place counts on its own. Undo pushes: after every push. Builds: where a
// modifier or a 3D text has made its result's records. Uploads: where a mesh's faces are written
// for the GPU. Threads: where a helper thread of a parallel loop starts (a failure there stands for
// a thread the system could not make: the helper never joins its loop). Aside: where setting a
// document aside for an Open, or taking it back, allocates (KZSolution::setAside, takeBack).
enum class CheckSite { UndoPush, Build, Upload, Thread, Aside };

// Once armed, the count-th allocation check from now throws std::bad_alloc (once), as the next
// allocation would when memory runs out; 0 disarms. The checks sit where a build has handed over
// what it made so far (after every undo push), so the failure leaves nothing half-owned.
void failAllocationCheck(int count, CheckSite site = CheckSite::UndoPush);
// Throws std::bad_alloc when the armed count of the site runs out, or (at any site but Aside) when a
// step guarding memory on this thread has used up the memory budget (app/kzmemorybudget.h);
// otherwise nothing.
void allocationCheck(CheckSite site = CheckSite::UndoPush);

} // namespace kzmemory
