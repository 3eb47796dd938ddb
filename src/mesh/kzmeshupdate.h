#pragma once

#include <QVector>

class KZMeshNode;

// Brings a batch of meshes up to date: update(dirty()) on every mesh with pending bits, as the
// renderer's frame preparation needs it. Each mesh is listed once.
//
// An update may call modifier hooks, and one modifier can be listed in the stacks of several
// meshes (or own several meshes), so no modifier may be entered from two jobs at once:
// - meshes that feed modifiers are updated first, one after another on the calling thread, in
//   list order;
// - the others are updated in parallel, one job per mesh, each writing only its own mesh; a job
//   does not tell its owning modifier about DirtyOwner itself: after all jobs have finished, the
//   owners are told on the calling thread, in list order.
void updateMeshes(const QVector<KZMeshNode *> &meshes);
