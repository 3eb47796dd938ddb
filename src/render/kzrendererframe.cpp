// Frame preparation: before a view draws, every mesh is brought up to date for that view.
#include "render/kzrenderer.h"

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "app/kzparallel.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "render/kzrenderermesh.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"

#include <QCoreApplication>
#include <QDebug>

#include <new>

namespace {

// The job record of both parallel maps. A job writes its mesh and its own record only.
struct RendeFuncStruct
{
    KZMeshNode *mesh = nullptr;
    KZCameraNode *camera = nullptr;
    KZModifierNode *ownerToTell = nullptr;  // an owner the update must tell, on the GUI thread
    bool updated = false;
};

void updateMeshJob(RendeFuncStruct &job)
{
    const quint32 bits = job.mesh->dirty();
    if (bits == 0)
        return;
    job.mesh->rendererMesh()->setOutlineFilled(false);
    job.ownerToTell = job.mesh->updateDeferringOwner(bits);
    job.updated = true;
}

void projectMeshJob(RendeFuncStruct &job)
{
    job.mesh->projectMovedVertices(job.camera);
}

// The modifier or primitive whose result the mesh is, or null (a user mesh, or a mesh a node
// owns for its own purposes, such as a lattice).
KZNode *producerOf(const KZMeshNode *mesh)
{
    KZNode *owner = mesh->owner();
    if (!owner)
        return nullptr;
    const quint32 type = owner->nodeType();
    if (isModifier(type)) {
        auto *modifier = qobject_cast<KZModifierNode *>(owner);
        return modifier && modifier->outputMesh() == mesh ? owner : nullptr;
    }
    if (isPrimitive(type)) {
        auto *primitive = qobject_cast<KZPrimitiveNode *>(owner);
        return primitive && primitive->outputMesh() == mesh ? owner : nullptr;
    }
    return nullptr;
}

// A mesh whose update or upload ran out of memory: its GPU buffers are given back and it is not
// drawn until it changes again; a modifier's result goes with the build that made it (the
// modifier shows nothing until it rebuilds). The failure is reported in the output and the status
// line, naming the node.
void dropAfterFailure(KZMeshNode *mesh, KZNode *producer)
{
    mesh->rendererMesh()->releaseBuffers();
    mesh->clearChangedBits(KZMeshNode::RenderRebuild);
    auto *named = producer ? qobject_cast<KZContainerNode *>(producer) : nullptr;
    const QString name = named ? named->name() : mesh->name();
    const QString text =
        QCoreApplication::translate("KZRenderer", "Not enough memory to draw %1; it is not shown.").arg(name);
    if (auto *modifier = producer && isModifier(producer->nodeType()) ? qobject_cast<KZModifierNode *>(producer)
                                                                      : nullptr) {
        modifier->failBuild(text);
        return;
    }
    kzmemory::returnFreeMemory();
    qWarning().noquote() << text;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(text, 1);
}

bool isShown(const KZMeshNode *mesh)
{
    if (auto *producer = qobject_cast<KZContainerNode *>(producerOf(mesh)))
        return producer->isVisible();
    return mesh->isVisible();
}

} // namespace

KZFrameMeshes KZRenderer::sceneMeshes()
{
    const KZProject *project = KZProject::instance();
    if (!project)
        return {};
    return {QVector<KZMeshNode *>::fromList(project->treeMeshes()),
            QVector<KZMeshNode *>::fromList(project->renderMeshes())};
}

void KZRenderer::prepareFrame(KZCameraNode *camera)
{
    prepareFrame(camera, sceneMeshes());
}

void KZRenderer::endFrame()
{
    endFrame(sceneMeshes());
}

void KZRenderer::prepareFrame(KZCameraNode *camera, const KZFrameMeshes &meshes)
{
    m_report = KZFrameReport();
    m_frameInProgress = true;
    m_viewChanged = false;

    const zvm::Matrix4 &viewMatrix = camera->view();
    const bool matrixChanged = viewMatrix != m_lastViewMatrix;
    const bool cameraChanged = camera != m_lastCamera;
    m_lastCamera = camera;
    if (matrixChanged || cameraChanged)
        m_viewChanged = true;

    for (KZMeshNode *mesh : meshes.userMeshes)
        mesh->flushPendingChange();

    // Meshes that feed modifiers are updated here, on the GUI thread, whatever their bits: their
    // updates notify the modifiers, and one modifier may be fed by several meshes. A geometry
    // change also projects them and rebuilds the modifiers, so that the results drawn in this
    // frame follow.
    for (KZMeshNode *mesh : meshes.userMeshes) {
        if (!isShown(mesh))
            continue;
        const quint32 bits = mesh->dirty();
        const bool geometry = (bits & (KZMeshNode::DirtyGeometry | KZMeshNode::DirtyAttributes)) != 0;
        if (geometry) {
            mesh->rendererMesh()->setOutlineFilled(false);
            // A geometry update marks the vertex data itself (as moves alone when it can); the
            // attributes are the renderer's to mark.
            if (bits & KZMeshNode::DirtyAttributes)
                mesh->setChanged(KZMeshNode::RenderVertexData);
        }
        if (!mesh->hasModifiers() || bits == 0)
            continue;
        mesh->update(bits);
        m_report.guiUpdates.append(mesh);
        if (geometry) {
            mesh->projectMovedVertices(camera);
            m_report.projections.append(mesh);
            mesh->rebuildDependents();
        }
    }

    QVector<RendeFuncStruct> jobs;
    for (KZMeshNode *mesh : meshes.drawnMeshes) {
        if (mesh->dirty() & KZMeshNode::DirtySelection)
            mesh->setChanged(KZMeshNode::RenderSelection);
        if (cameraChanged)
            mesh->setChanged(KZMeshNode::RenderVertexData | KZMeshNode::RenderView);
        if (isShown(mesh) && !mesh->hasModifiers())
            jobs.append(RendeFuncStruct{mesh, camera, nullptr, false});
    }
    KZParallel::forEach(jobs.size(), [&jobs](int i) { updateMeshJob(jobs[i]); });
    for (const RendeFuncStruct &job : qAsConst(jobs)) {
        if (job.updated)
            m_report.parallelUpdates.append(job.mesh);
        if (job.ownerToTell)
            job.ownerToTell->ownedMeshChanged(job.mesh);
    }

    jobs.clear();
    for (KZMeshNode *mesh : meshes.drawnMeshes) {
        const bool need = mesh->dirty() != 0 || (mesh->changed() != 0 && !mesh->hasModifiers())
                          || matrixChanged;
        if (need && isShown(mesh))
            jobs.append(RendeFuncStruct{mesh, camera, nullptr, false});
    }
    KZParallel::forEach(jobs.size(), [&jobs](int i) { projectMeshJob(jobs[i]); });
    for (const RendeFuncStruct &job : qAsConst(jobs))
        m_report.projections.append(job.mesh);

    for (KZMeshNode *mesh : meshes.drawnMeshes)
        prepareMesh(mesh, camera, matrixChanged);

    KZSolution *solution = KZSolution::instance();
    KZNode *current = solution ? solution->currentNode() : nullptr;
    if (current && current != m_lastCurrentNode) {
        m_lastCurrentNode = current;
        for (KZMeshNode *mesh : meshes.drawnMeshes)
            mesh->setDrawPassMask(mesh->drawPassMask() | DrawCurrentNodeChanged);
    }
    m_lastViewMatrix = viewMatrix;
    // The modifier results of the shown meshes are built: an open's build has come through.
    if (solution)
        solution->buildRecord().framePrepared();
}

void KZRenderer::prepareMesh(KZMeshNode *mesh, KZCameraNode *camera, bool matrixChanged)
{
    Q_UNUSED(matrixChanged)
    const KZSolution *solution = KZSolution::instance();
    KZNode *currentNode = solution ? solution->currentNode() : nullptr;
    KZNode *producer = producerOf(mesh);
    auto *modifier = producer && isModifier(producer->nodeType()) ? qobject_cast<KZModifierNode *>(producer)
                                                                   : nullptr;
    KZMeshNode *source = modifier ? modifier->sourceMesh() : nullptr;
    const bool current = currentNode && (currentNode == mesh || currentNode == producer);
    const bool emphasised = current || mesh->isSelected();

    try {
        // Growing the buffers past the memory budget ends this mesh's upload, not the program.
        kzmemory::BudgetScope budget;
        if (mesh->dirty() != 0) {
            mesh->update(mesh->dirty());
            m_report.lateUpdates.append(mesh);
        }
        if (mesh->changed() & KZMeshNode::RenderRebuild) {
            // An intermediate result, or one whose source is hidden, is not drawn: its face buffers
            // stay empty until its next rebuild.
            const bool fill = !(modifier && (!modifier->isLast() || (source && !source->isVisible())));
            m_report.rebuilds.append(mesh);
            mesh->uploadRenderData(fill);
        }
    } catch (const std::bad_alloc &) {
        dropAfterFailure(mesh, producer);
    }

    quint32 flags = 0;
    if (!isShown(mesh)) {
        mesh->setDrawPassMask(0);
        return;
    }
    const KZViewOptions *options = camera->viewOptions();
    const KZEnvironment *filters = solution ? solution->environment() : nullptr;
    const bool unselectedElements = filters && filters->unselectedElements;
    const bool cullingCurrentOnly = filters && filters->cullingCurrentOnly;
    const bool currentModEdge = filters && filters->currentModEdge;

    if (options->frontMode)
        flags |= cullingCurrentOnly && !emphasised ? DrawCulledUnemphasised : DrawCulled;
    if (emphasised || unselectedElements) {
        if (options->showVertices)
            flags |= DrawPoints | DrawPointsOver;
        if (options->showEdges)
            flags |= DrawEdges | DrawEdgesOver;
    }
    if (options->showFaces)
        flags |= DrawFaces;
    if (mesh->hasModifiers())
        flags |= DrawFeedsModifiers;

    if (producer && isPrimitive(producer->nodeType())) {
        flags &= ~quint32(DrawPoints | DrawEdgesOver | DrawPointsOver);
    } else if (modifier) {
        flags &= ~quint32(DrawPoints | DrawEdges | DrawEdgesOver | DrawPointsOver);
        if (!modifier->isLast() || (source && !source->isVisible())) {
            mesh->setDrawPassMask(flags | DrawFeedsModifiers);
            return;
        }
        if (source && source == currentNode && currentModEdge) {
            flags |= DrawEdges | DrawEdgesOver | DrawCurrentModEdges;
            if (source->changed() & KZMeshNode::RenderVertexData)
                mesh->setChanged(KZMeshNode::RenderVertexData);
        } else if (modifier == currentNode && currentModEdge) {
            flags |= DrawEdgesOver;
        }
        if (source && source == currentNode && options->frontMode)
            flags |= DrawCulled;
    }
    mesh->setDrawPassMask(flags);
}

void KZRenderer::endFrame(const KZFrameMeshes &meshes)
{
    for (KZMeshNode *mesh : meshes.drawnMeshes)
        mesh->clearChanged();
    m_frameInProgress = false;
}
