// The extrude tool's engine: the working copy lives in the tool's guide mesh and is built, placed
// and committed by the extrude operation of edit/kzeditextrude.h.
#include "tools/kztoolextrude.h"

#include "mesh/kzmeshnode.h"
#include "scene/kzlivereads.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"

void KZToolExtrude::clearWorkingCopy()
{
    m_extrude.clear();
    if (m_workingMesh)
        m_workingMesh->clear();
}

void KZToolExtrude::buildPreview(const KZCameraNode *camera)
{
    // Clearing comes before the early return, so a build that can't run leaves an empty copy and
    // not the previous one; applyValue recognises this by a face count of 0.
    clearWorkingCopy();
    const KZProject *project = KZProject::instance();
    if (!project || !m_workingMesh)
        return;
    QList<KZMeshNode *> meshes;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (mesh && mesh->isSelected())
            meshes.append(mesh);
    }
    // The list is filtered by mesh selection alone. With symmetry off the camera is passed as
    // null, which skips the partner search.
    m_extrude.build(m_workingMesh.get(), meshes, m_mode, m_perFaces, kzlive::symmetryOn() ? camera : nullptr);
}

void KZToolExtrude::addMirrorFaces(const KZCameraNode *camera, KZMeshNode *mesh,
                                   std::vector<std::unique_ptr<KZExtrudeGroup>> &groups)
{
    if (kzlive::symmetryOn())
        KZExtrude::addMirrorFaces(camera, mesh, groups);
}

void KZToolExtrude::applyDistance(float value)
{
    m_extrude.applyDistance(value);
}

void KZToolExtrude::applyOffset(float value)
{
    m_extrude.applyOffset(value);
}

void KZToolExtrude::commit()
{
    // m_value must be the value last given to applyDistance or applyOffset; the callers in the
    // tool store it for this.
    m_extrude.commit(KZSolution::instance(), m_mode, m_value);
}
