#pragma once

// Running out of memory on purpose, so that tests can reach the recovery paths of the document's
// builds (defined in kzmemory.cpp).
namespace kzmemory {

// Once armed, the count-th allocation check from now throws std::bad_alloc (once), as the next
// allocation would when memory runs out; 0 disarms. The checks sit where a build has handed over
// what it made so far (after every undo push), so the failure leaves nothing half-owned.
void failAllocationCheck(int count);
// Throws std::bad_alloc when the armed count runs out; otherwise nothing.
void allocationCheck();

} // namespace kzmemory
