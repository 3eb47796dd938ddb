/*
 * Splits the pending meshes by whether they have modifiers: those that do are updated on the spot,
 * the rest become jobs. Each job leaves the owner to be told in its own slot, and a last serial
 * loop reads the slots.
 */
#include "mesh/kzmeshupdate.h"

#include "app/kzparallel.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"

namespace {

struct ParallelJob
{
    KZMeshNode *mesh = nullptr;
    KZModifierNode *ownerToTell = nullptr;  // written by the job only
};

} // namespace

void updateMeshes(const QVector<KZMeshNode *> &meshes)
{
    QVector<ParallelJob> jobs;
    jobs.reserve(meshes.size());
    for (KZMeshNode *mesh : meshes) {
        if (!mesh || mesh->dirty() == 0)
            continue;
        if (mesh->hasModifiers())
            mesh->update(mesh->dirty());
        else
            jobs.append(ParallelJob{mesh, nullptr});
    }
    if (jobs.isEmpty())
        return;

    if (jobs.size() == 1) {
        jobs[0].ownerToTell = jobs[0].mesh->updateDeferringOwner(jobs[0].mesh->dirty());
    } else {
        // The list is complete before the jobs start, so each one can write its slot through the
        // reference.
        KZParallel::forEach(jobs.size(), [&jobs](int i) {
            ParallelJob &job = jobs[i];
            job.ownerToTell = job.mesh->updateDeferringOwner(job.mesh->dirty());
        });
    }
    for (const ParallelJob &job : qAsConst(jobs)) {
        if (job.ownerToTell)
            job.ownerToTell->ownedMeshChanged(job.mesh);
    }
}
