/*
 * Readies a project for a rigged export: it lists the skeletons that can be chosen, sets moved
 * morphs back to 0, and holds the project at frame -1 while a scope object lives. The morph reset
 * goes through undo commands and stays until it is undone, whereas the scope's destructor takes
 * the frame change back by itself.
 */
#include "io/kzriggedexport.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzmorphcommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>

namespace {

// A tag marked deleted counts as no tag, so its morphs are neither looked at nor reset.
KZTagMorph *riggedExportMorphTag(const KZMeshNode *mesh)
{
    auto *tag = qobject_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH));
    return tag && !tag->isDeleted() ? tag : nullptr;
}

QList<KZMorph *> riggedExportMovedMorphs(const KZMeshNode *mesh)
{
    QList<KZMorph *> moved;
    if (const KZTagMorph *tag = riggedExportMorphTag(mesh)) {
        for (KZMorph *morph : tag->liveMorphs()) {
            if (morph->value() != 0.0f)
                moved.append(morph);
        }
    }
    return moved;
}

} // namespace

QList<KZBoneContainer *> kzio::exportBoneContainers(const KZProject *project)
{
    QList<KZBoneContainer *> containers;
    if (!project)
        return containers;
    for (KZCtrlNode *node : project->treeCtrlNodes()) {
        auto *container = qobject_cast<KZBoneContainer *>(node);
        if (container && !container->isDeleted() && node->nodeType() == N_BONECONTAINER && container->boneCount() > 0)
            containers.append(container);
    }
    return containers;
}

bool kzio::resetMorphsForExport(KZProject *project)
{
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution)
        return false;
    // Gathered before the macro opens, so that a project with no moved morph leaves no empty macro
    // behind.
    QList<KZMeshNode *> meshes;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (mesh && !mesh->isDeleted() && !riggedExportMovedMorphs(mesh).isEmpty())
            meshes.append(mesh);
    }
    if (meshes.isEmpty())
        return false;
    KZUndoMacro macro(solution, QCoreApplication::translate("kzmainwidget", "Reset Morph"));
    for (KZMeshNode *mesh : qAsConst(meshes)) {
        solution->pushCommand(new redrawTagCommand(mesh));
        // The tags come off while the morphs still hold their old values and go back on only after
        // the last edit, when the values are 0.
        mesh->unapplyTags();
        for (KZMorph *morph : riggedExportMovedMorphs(mesh))
            solution->pushCommand(new editMorphValueCommand(mesh, morph, morph->value(), 0.0f));
        mesh->applyTags();
    }
    return true;
}

// The current frame is stored before it is set to -1. With a null project both constructor and
// destructor do nothing.
KZRestPoseScope::KZRestPoseScope(KZProject *project)
    : m_project(project)
    , m_frame(project ? project->animationFrame() : 0)
{
    if (!m_project)
        return;
    m_project->setAnimationFrame(-1);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

// Uses the plain pointer taken at construction, so the project must outlive the scope.
KZRestPoseScope::~KZRestPoseScope()
{
    if (!m_project)
        return;
    m_project->setAnimationFrame(m_frame);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}
