// The undoable node edits: each builds one command of src/undo/ and pushes it.

#include "mesh/kzmeshnode.h"
#include "undo/kzmeshedit.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "rig/kztaggroup.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kztransformsrt.h"
#include "undo/kzedgecommands.h"
#include "undo/kzeditsrtcommand.h"
#include "undo/kzfacecommands.h"
#include "undo/kzmeshcommands.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzselectcommands.h"
#include "undo/kzundomacro.h"
#include "undo/kzvertexcommands.h"

#include <QDebug>
#include <QTreeWidgetItem>
#include <QObject>
#include <QtGlobal>

#include <utility>

namespace {

// The solution that takes the pushes, or null (with a warning) when there is no document.
KZSolution *pushTarget()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->undoStack()) {
        qWarning("no undo stack; the edit is dropped");
        return nullptr;
    }
    return solution;
}

// The command is built only once a solution is there to take it, so an edit without a document
// creates nothing and leaves only the warning.
template<typename Command, typename... Args>
void push(Args &&...args)
{
    if (KZSolution *solution = pushTarget())
        solution->pushCommand(new Command(std::forward<Args>(args)...));
}

} // namespace

// --- Node edits -------------------------------------------------------------------------------

void editSRT(KZNullNode *node, const KZTransformSRT &oldTransform,
             const KZTransformSRT &newTransform)
{
    push<editSRTCommand>(node, oldTransform, newTransform);
}

void setNodeLocked(KZNode *node, bool locked)
{
    push<setLockedCommand>(node, locked);
}

void setNodeVisible(KZNode *node, bool visible)
{
    push<setVisibleCommand>(node, visible);
}

void assignPrimShader(KZPrimitiveNode *primitive, int shader)
{
    push<primAssignShaderCommand>(primitive, shader);
}

namespace {

// Every occupied face of an unlocked mesh gets the material, as one step.
void assignShaderToMesh(KZSolution *solution, KZMeshNode *mesh, int shader)
{
    // The lock is tested once for the whole mesh, before the macro opens, so a locked mesh adds no
    // empty step to the undo stack.
    if (mesh->isLocked())
        return;
    KZUndoMacro macro(solution, QObject::tr("Assign Shader"));
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        // The topology command replaces a whole face record, so the copy starts from the record in
        // the slot and differs from it in the shader index alone.
        KZFace copy;
        copy.assign(*face);
        copy.shaderIndex = shader;
        solution->pushCommand(new editFaceTopologyCommand(mesh, f, copy));
    }
    macro.end();
    mesh->setDirty(KZMeshNode::DirtyAll);
}

} // namespace

// Picks the mesh under the point, then goes by its owner: without one the faces are edited
// directly, a primitive takes the shader itself, and a modifier passes it on to its source mesh.
// An owner of another kind falls through and nothing is pushed.
void assignShaderToPickedFace(KZCameraNode *camera, KZNode *shader, int x, int y)
{
    // Only a live material of the project: a dropped reference may name anything.
    KZProject *project = KZProject::instance();
    if (!camera || !shader || !project || !KZNodeRegistry::isLive(shader))
        return;
    const int index = project->shaderIndex(shader);
    // With three shaders, only the indices 0, 1 and 2 go on.
    if (index < 0 || index >= project->shaderCount())
        return;
    // Fetched before the pick, so without a document no pick runs and no hot flag changes.
    KZSolution *solution = pushTarget();
    if (!solution)
        return;

    KZPickStruct pick;
    pick.pickFaces = true;
    pick.skipAuxiliaryMeshes = true;
    pick.includeModifierOutputs = true;
    pick.clearHot = true;
    pick.bothWindings = true;
    pick.allElementKinds = true;
    pick.includePrimitiveOutputs = true;
    pick.radius = 10.0f;
    pickHotElement(camera, float(x), float(y), pick);
    KZMeshNode *picked = pick.mesh;
    if (!picked) {
        qDebug("no hit");
        return;
    }
    // The picked face must not stay highlighted.
    picked->clearAllEdgeFlags(KZEdge::Hot);
    // The flags go before the owner is looked at, so a locked target that takes no shader loses
    // its highlight too.
    picked->clearAllFaceFlags(KZFace::Hot);

    KZNode *owner = picked->owner();
    if (!owner) {
        assignShaderToMesh(solution, picked, index);
        return;
    }
    const quint32 code = owner->nodeType();
    if (isPrimitive(code)) {
        auto *primitive = qobject_cast<KZPrimitiveNode *>(owner);
        if (!primitive || primitive->isLocked())
            return;
        // One command is enough here, because the primitive has a shader index of its own; its
        // result mesh is then marked changed.
        solution->pushCommand(new primAssignShaderCommand(primitive, index));
        if (KZMeshNode *result = primitive->outputMesh())
            result->setDirty(KZMeshNode::DirtyAll);
    } else if (isModifier(code)) {
        auto *modifier = qobject_cast<KZModifierNode *>(owner);
        // The lock that counts here is that of the source mesh, which assignShaderToMesh tests.
        if (KZMeshNode *source = modifier ? modifier->sourceMesh() : nullptr)
            assignShaderToMesh(solution, source, index);
    }
}
