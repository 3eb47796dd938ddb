#pragma once

#include <QtGlobal>

// How large a modifier's result may grow. The size is counted from the input before anything is
// made, and a chain's modifiers build in order, each from the result before it, so the count
// follows the whole stack. A result passing its chain's limit is not built (the modifier shows
// nothing and says why):
// - every chain may build results of up to a million vertices and a million faces. A cube at
//   subdivision level 5 has 6,144 faces, a character of 5,000 faces 320,000 at level 3 and a
//   hundred copies of it 500,000; a million is far more than any of those and about the most a view
//   still turns smoothly;
// - a chain fed by a larger mesh may grow it 64 times (three subdivision levels of a quad mesh),
//   so that the user's own large models keep their usual levels: a million-face mesh builds its
//   16 million faces at level 2;
// - no result passes 2^25 (33,554,432) vertices or faces, twice that level-2 result; past it the
//   records alone outgrow the memory of a workstation.
// Below those counts a result must also fit the memory the program may still take (the budget of
// app/kzmemorybudget.h: address-space and data limits, the cgroup's limit, physical memory), so
// that a build under a tight memory limit is refused rather than killed by the system.
namespace kzresultlimit {

constexpr qint64 FreeElements = 1000000;
constexpr qint64 Growth = 64;
constexpr qint64 MostElements = qint64(1) << 25;

// The most vertices or faces a result may have in a chain whose source mesh holds that many
// vertices or faces (the larger of the two).
qint64 limitFor(qint64 sourceElements);
// Whether a result of that size may be built in such a chain.
bool admits(qint64 vertices, qint64 faces, qint64 sourceElements);

// The bytes a built mesh of that size takes: its vertex, face and edge records with their slots,
// the vertices' face lists and the normals' arrays (the buffers drawn count when they are filled).
qint64 bytesFor(qint64 vertices, qint64 faces);
// Whether such a result fits the memory budget now.
bool fitsMemory(qint64 vertices, qint64 faces);

} // namespace kzresultlimit
