// The undoable element edits of KZMeshNode and the node edits beside them: each builds one command
// of src/undo/ and pushes it.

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

template<typename Command, typename... Args>
void push(Args &&...args)
{
    if (KZSolution *solution = pushTarget())
        solution->pushCommand(new Command(std::forward<Args>(args)...));
}

} // namespace

int KZMeshNode::addVertex(const zvm::Vector3 &position)
{
    KZSolution *solution = pushTarget();
    if (!solution)
        return -1;
    solution->pushCommand(new addVertexCommand(this, position));
    return vertexCount() - 1;
}

int KZMeshNode::addFace(int count, const qint32 *indices)
{
    KZSolution *solution = pushTarget();
    if (!solution)
        return -1;
    solution->pushCommand(new addFaceCommand(this, count, indices));
    return faceCount() - 1;
}

void KZMeshNode::deleteFace(int f)
{
    if (f < 0 || f >= faceCount() || !faceAt(f) || isTopologyLocked())
        return;
    push<deleteFaceCommand>(this, f);
}

void KZMeshNode::deleteVertex(int v)
{
    if (v < 0 || v >= vertexCount() || !vertexAt(v) || isTopologyLocked())
        return;
    KZSolution *solution = pushTarget();
    if (!solution)
        return;
    // The face list survives the vertex's deletion in this copy.
    KZVertex copy;
    copy.assign(*vertexAt(v));
    solution->pushCommand(new deleteVertexCommand(this, v));
    for (qint32 f : qAsConst(copy.faces)) {
        if (f >= 0 && f < faceCount() && faceAt(f))
            solution->pushCommand(new deleteFaceCommand(this, f));
    }
}

void KZMeshNode::buildEdge()
{
    push<buildEdgeCommand>(this);
}

void KZMeshNode::editFaceTopology(int f, const KZFace &record)
{
    push<editFaceTopologyCommand>(this, f, record);
}

void KZMeshNode::editVertexTopology(int v, const KZVertex &record)
{
    push<editVertexTopologyCommand>(this, v, record);
}

void KZMeshNode::moveVertex(int v, const zvm::Vector3 &oldPosition,
                            const zvm::Vector3 &newPosition)
{
    push<moveVertexCommand>(this, v, oldPosition, newPosition);
}

void KZMeshNode::editAllVertex()
{
    push<editAllVertexCommand>(this);
}

void KZMeshNode::setVertexWeight(int v, float oldWeight, float newWeight)
{
    push<setVertexWeightCommand>(this, v, oldWeight, newWeight);
}

void KZMeshNode::setEdgeWeight(const KZEdge *edge, float oldWeight, float newWeight)
{
    push<setEdgeWeightCommand>(this, edge, oldWeight, newWeight);
}

void KZMeshNode::selectVertex(int v, bool select)
{
    push<setSelectVertexCommand>(this, v, select);
}

void KZMeshNode::selectEdge(const KZEdge *edge, bool select)
{
    push<setSelectEdgeCommand>(this, edge, select);
}

void KZMeshNode::selectFace(int f, bool select)
{
    if (select) {
        const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
        if (!face || (face->flags & KZFace::Hidden))
            return;
    }
    push<setSelectFaceCommand>(this, f, select);
}

void KZMeshNode::selectUV(int f, int corner, bool select)
{
    push<setSelectUVCommand>(this, f, corner, select);
}

void KZMeshNode::lockUV(int f, int corner, bool lock)
{
    push<setLockUVCommand>(this, f, corner, lock);
}

void KZMeshNode::hideFace(int f, bool hide)
{
    push<setHideFaceCommand>(this, f, hide);
}

void KZMeshNode::editFaceShader(int f, int shader)
{
    const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
    if (!face || face->shaderIndex == shader)
        return;
    push<editFaceShaderCommand>(this, f, shader);
}

void KZMeshNode::editFaceUV(int f, int corner, const zvm::Vector2 &uv)
{
    const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
    if (!face || corner < 0 || corner > 3 || face->uvs[corner] == uv)
        return;
    push<editFaceUVCommand>(this, f, corner, uv);
}

void KZMeshNode::editFaceUVs(int f, const zvm::Vector2 *uvs)
{
    const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
    if (!face)
        return;
    KZFace copy;
    copy.assign(*face);
    for (int c = 0; c < qBound(0, copy.cornerCount, 4); ++c)
        copy.uvs[c] = uvs[c];
    push<editFaceTopologyCommand>(this, f, copy);
}

void KZMeshNode::editFaceColors(int f, const zvm::Vector4 *colors)
{
    const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
    if (!face)
        return;
    KZFace copy;
    copy.assign(*face);
    for (int c = 0; c < qBound(0, copy.cornerCount, 4); ++c)
        copy.colors[c] = colors[c];
    push<editFaceTopologyCommand>(this, f, copy);
}

void KZMeshNode::forceUpdate()
{
    push<forceMeshUpdateCommand>(this);
}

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

// --- The group tag's double-click ------------------------------------------------------------

void KZTagGroup::doCommand()
{
    const bool shift = KZKeyboard::isShiftHeld();
    const bool ctrl = KZKeyboard::isCtrlHeld();
    KZSolution *solution = KZSolution::instance();
    KZNode *ownerNode = owner();
    if (!solution || !ownerNode)
        return;
    const bool onBone = ownerNode->nodeType() == N_BONE;

    const QList<KZContainerNode *> found = members();
    QList<KZContainerNode *> shown;
    for (KZContainerNode *member : found) {
        shown.append(member);
        if (onBone || member->nodeType() != N_MESH || !member->item())
            continue;
        QTreeWidgetItem *item = member->item();
        for (int i = 0; i < item->childCount(); ++i) {
            KZContainerNode *child = containerFromItem(item->child(i));
            if (child && !child->isDeleted() && isModifier(child->nodeType())
                && !found.contains(child) && !shown.contains(child))
                shown.append(child);
        }
    }
    QList<KZContainerNode *> others;
    for (KZContainerNode *node : liveTreeNodes(ownerNode)) {
        if (!shown.contains(node) && hasVisibleFlag(node->nodeType()))
            others.append(node);
    }

    solution->beginMacro(tr("TagGroup Done"));
    if (!shift) {
        for (KZContainerNode *node : qAsConst(others))
            setNodeVisible(node, false);
    }
    for (KZContainerNode *member : qAsConst(shown))
        setNodeVisible(member, ctrl ? !member->isVisible() : true);
    if (!onBone)
        rebuildChangedModifierStacks();
    solution->endMacro();
}

void assignPrimShader(KZPrimitiveNode *primitive, int shader)
{
    push<primAssignShaderCommand>(primitive, shader);
}

namespace {

// Every occupied face of an unlocked mesh gets the material, as one step.
void assignShaderToMesh(KZSolution *solution, KZMeshNode *mesh, int shader)
{
    if (mesh->isLocked())
        return;
    solution->beginMacro(QObject::tr("Assign Shader"));
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        KZFace copy;
        copy.assign(*face);
        copy.shaderIndex = shader;
        solution->pushCommand(new editFaceTopologyCommand(mesh, f, copy));
    }
    solution->endMacro();
    mesh->setDirty(KZMeshNode::DirtyAll);
}

} // namespace

void assignShaderToPickedFace(KZCameraNode *camera, KZNode *shader, int x, int y)
{
    // Only a live material of the project: a dropped reference may name anything.
    KZProject *project = KZProject::instance();
    if (!camera || !shader || !project || !KZNodeRegistry::isLive(shader))
        return;
    const int index = project->shaderIndex(shader);
    if (index < 0 || index >= project->shaderCount())
        return;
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
        solution->pushCommand(new primAssignShaderCommand(primitive, index));
        if (KZMeshNode *result = primitive->outputMesh())
            result->setDirty(KZMeshNode::DirtyAll);
    } else if (isModifier(code)) {
        auto *modifier = qobject_cast<KZModifierNode *>(owner);
        if (KZMeshNode *source = modifier ? modifier->sourceMesh() : nullptr)
            assignShaderToMesh(solution, source, index);
    }
}
