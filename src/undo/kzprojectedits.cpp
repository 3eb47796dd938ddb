/*
 * Builds the larger edits of a project out of single undo commands and keeps meshes in order
 * around them. Faces, primitives, material texture slots and blueprints refer to materials and
 * textures by list position, so deleting one also means renumbering the references, with positions
 * read before the list changes. Node deletion collects the subtree first, pushes the step that
 * fits the node's kind and then the schematic steps. Modifier stacks are compared with the tree to
 * find meshes that need a rebuild command, while compaction and selection gathering act on the
 * meshes directly, without a command.
 */
#include "undo/kzprojectedits.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzblueprint.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztexturenode.h"
#include "undo/kzbonecommands.h"
#include "undo/kzfacecommands.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzschematiccommands.h"
#include "undo/kzshadercommands.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {

// The index a reference to a material or texture gets when the one at position removed goes:
// references to it become -1, those after it move down by one, all others stay.
int projectEditsRenumbered(int index, int removed)
{
    // With removed = 2, index 2 becomes -1, 5 becomes 4, and 1 and -1 stay as they are.
    if (index == removed)
        return -1;
    return index > removed ? index - 1 : index;
}

} // namespace

// The checks come before the macro is opened, so a refused deletion pushes nothing. The cast also
// covers a null node, since qobject_cast returns null for it.
void deleteProjectNode(KZProject *project, KZNode *node)
{
    KZSolution *solution = KZSolution::instance();
    auto *container = qobject_cast<KZContainerNode *>(node);
    if (!project || !solution || !container)
        return;
    const quint32 code = node->nodeType();
    // A node already out of the document (or a scene object not in the node tree) has nothing to
    // take out; a second command would claim it a second time.
    if (container->isDeleted())
        return;
    // An item that is not inside a tree widget has a null treeWidget(), so a scene node must have
    // an item and that item must be in a tree.
    if (isSceneNode(code) && !(container->item() && container->item()->treeWidget()))
        return;
    // Lives until the function returns, by the early return as well, so the steps pushed below
    // fall within its lifetime.
    KZUndoMacro macro(solution, QCoreApplication::translate("KZProject", "Delete Node"));

    // Neither branch returns: the isSceneNode test below still decides whether the schematic step
    // alone follows.
    if (isShader(code)) {
        if (auto *shader = qobject_cast<KZShaderNode *>(node))
            project->deleteShader(shader);
    } else if (isTexture(code)) {
        if (auto *texture = qobject_cast<KZTextureNode *>(node))
            project->deleteTexture(texture);
    }

    if (!isSceneNode(code)) {
        pushSchematicBlockStep(node);
        return;
    }

    // The subtree in pre-order, read before anything is taken out.
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, container->item());
    // Nodes are kept rather than items, because the delete command replaces the items with clones,
    // while this list is needed again after the deletion.
    QList<KZNode *> subtree;
    for (QTreeWidgetItem *item : qAsConst(items)) {
        if (KZNode *member = nodeFromItem(item))
            subtree.append(member);
    }

    // The morphs of the subtree's nodes lose their blocks with them.
    for (KZNode *member : qAsConst(subtree))
        pushSchematicNodeMorphRemoval(member);

    if (code == N_BONE) {
        auto *bone = qobject_cast<KZBone *>(node);
        if (auto *skeleton = bone ? qobject_cast<KZBoneContainer *>(bone->ctrlContainer()) : nullptr)
            solution->pushCommand(new deleteBoneCommand(skeleton, bone));
    } else if (code == N_BONECONTAINER) {
        if (auto *skeleton = qobject_cast<KZBoneContainer *>(node))
            project->deleteBoneContainer(skeleton);
    } else {
        solution->pushCommand(new deleteNodeCommand(node));
        // The selection is collected again once the subtree is out, so it reflects the tree as it
        // now stands.
        project->updateSelection();
    }

    // Runs over the list gathered before the deletion, as the members can no longer be reached
    // from the tree.
    for (KZNode *member : qAsConst(subtree))
        pushSchematicBlockStep(member);
}

// Takes the skeleton apart from the inside: each live bone gets its schematic removal and its own
// delete step, and the container goes last with whatever is still below it.
void deleteProjectBoneContainer(KZProject *project, KZBoneContainer *container)
{
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution || !container)
        return;
    // The live bones as they stand now: a bone taken out with its parent still gets its (empty)
    // step.
    QList<KZBone *> bones;
    // Copied into a separate list, since the delete steps pushed below may change the container's
    // own list during the walk.
    for (KZBone *bone : container->bones()) {
        if (bone && !bone->isDeleted())
            bones.append(bone);
    }
    for (KZBone *bone : qAsConst(bones)) {
        pushSchematicBlockRemoval(bone);
        solution->pushCommand(new deleteBoneCommand(container, bone));
    }
    solution->pushCommand(new deleteNodeCommand(container));
    project->updateSelection();
}

void deleteProjectShader(KZProject *project, KZShaderNode *shader)
{
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution || !shader)
        return;
    // Read while the material is still listed; the references below are renumbered against this
    // position.
    const int removed = project->shaderIndex(shader);
    // A material outside the live list has no references to renumber.
    if (removed < project->shaderCount()) {
        const QList<KZMeshNode *> meshes = project->meshes();
        for (KZMeshNode *mesh : meshes) {
            // Sorts the mesh's faces against the removed position, to tell whether one step can
            // serve the whole mesh. Null face slots do not count.
            bool uses = false, above = false, below = false;
            int faces = 0;
            for (const KZFace *face : mesh->faces()) {
                if (!face)
                    continue;
                ++faces;
                uses |= face->shaderIndex == removed;
                above |= face->shaderIndex > removed;
                below |= face->shaderIndex < removed;
            }
            if (faces == 0)
                continue;
            // Each face lies above the removed position, so one command lowers them all. With
            // removed = 1, faces 2, 3, 2 take this path, while faces 0, 2 go one by one and become
            // 0, 1.
            if (above && !uses && !below) {
                solution->pushCommand(new decrementShaderIndexCommand(mesh));
            } else {
                for (int f = 0; f < mesh->faceCount(); ++f) {
                    if (const KZFace *face = mesh->faceAt(f))
                        mesh->editFaceShader(f, projectEditsRenumbered(face->shaderIndex, removed));
                }
            }
            mesh->setDirty(KZMeshNode::DirtyAll);
        }
        const QList<KZPrimitiveNode *> primitives = project->primitives();
        for (KZPrimitiveNode *primitive : primitives) {
            // A primitive has one index for the whole object; a step is pushed only if that index
            // changes.
            const int index = projectEditsRenumbered(primitive->shaderIndex(), removed);
            if (index != primitive->shaderIndex())
                solution->pushCommand(new primAssignShaderCommand(primitive, index));
        }
    }
    // Pushed after the renumbering, so the positions used above still match the list that contains
    // the material.
    solution->pushCommand(new deleteShaderNodeCommand(shader));
}

// Works like the deletion of a material, but the references sit in the texture slots of basic
// materials and in blueprints.
void deleteProjectTexture(KZProject *project, KZTextureNode *texture)
{
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution || !texture)
        return;
    const int removed = project->textureIndex(texture);
    QList<KZShaderNode *> changed;
    if (removed < project->textureCount()) {
        const QList<KZShaderNode *> shaders = project->shaders();
        for (KZShaderNode *shader : shaders) {
            auto *basic = qobject_cast<KZBasicShaderNode *>(shader);
            // The exact type is tested besides the cast, which would also accept a class derived
            // from the basic material.
            if (!basic || shader->nodeType() != N_BASICSHADER)
                continue;
            // Only the texture slots change; every other value is kept as it is.
            KZBasicShaderNode values;
            // Renumbering is done on a local copy, so the material still holds its old values when
            // the edit command is built from both.
            values.assignValues(*basic);
            bool any = false;
            // With removed = 3, slots 3, 5, -1 become -1, 4, -1. One changed slot is enough for a
            // step, and that step covers all slots of the material.
            for (int slot = 0; slot < KZBasicShaderNode::TextureSlotCount; ++slot) {
                qint32 *index = values.textureSlot(slot);
                const int renumbered = projectEditsRenumbered(*index, removed);
                any |= renumbered != *index;
                *index = renumbered;
            }
            if (any) {
                solution->pushCommand(new editShaderNodeCommand(basic, &values));
                changed.append(shader);
            }
        }
        // Blueprints show textures by the same index.
        const QList<KZBluePrint *> blueprints = project->bluePrints();
        for (KZBluePrint *blueprint : blueprints) {
            KZBluePrintParam param = blueprint->param();
            param.textureIndex = projectEditsRenumbered(param.textureIndex, removed);
            if (param != blueprint->param())
                solution->pushCommand(new blueprintSetParamCommand(blueprint, param));
        }
    }
    solution->pushCommand(new deleteTextureNodeCommand(texture));
    // The previews showed the texture that is gone.
    for (KZShaderNode *shader : qAsConst(changed)) {
        // Done after the texture is gone and only for materials whose slots changed; a material
        // without a tile has no preview to refresh.
        if (KZShaderItem *tile = shader->shaderItem())
            tile->updatePreview();
    }
}

// Deletes several materials with one renumbering, worked out from the original positions. Deleting
// them singly would shift the positions after each step and touch the same faces repeatedly.
void deleteProjectShaders(KZProject *project, const QList<KZShaderNode *> &shaders)
{
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution || shaders.isEmpty())
        return;
    // Read before any delete step, because the set and the map below both describe the list as it
    // is now.
    const int count = project->shaderCount();
    // Positions of the deleted materials; a material outside the live list has none.
    QSet<int> deleted;
    for (KZShaderNode *shader : shaders) {
        const int index = project->shaderIndex(shader);
        if (index < count)
            deleted.insert(index);
    }
    // New indices: the remaining materials close up in order, the deleted ones become -1, any
    // other index (-1, presets, indices a file gave beyond the list) stays.
    QHash<int, int> renumbered;
    int next = 0;
    // With five materials and 1 and 3 deleted, the map is 0 to 0, 1 to -1, 2 to 1, 3 to -1, 4 to
    // 2.
    for (int i = 0; i < count; ++i)
        renumbered.insert(i, deleted.contains(i) ? -1 : next++);
    // Indices below the lowest deleted position keep their value, so it serves as the threshold
    // for skipping meshes and primitives. The empty case is split off because min_element would
    // return the end iterator, which must not be dereferenced.
    const int lowest = deleted.isEmpty() ? count : *std::min_element(deleted.cbegin(), deleted.cend());
    // An index missing from the map is its own default and so comes back unchanged.
    auto newIndex = [&](int index) { return renumbered.value(index, index); };

    for (KZShaderNode *shader : shaders)
        solution->pushCommand(new deleteShaderNodeCommand(shader));
    if (deleted.isEmpty())
        return;

    const QList<KZMeshNode *> meshes = project->meshes();
    for (KZMeshNode *mesh : meshes) {
        bool affected = false;
        QList<int> indices;
        indices.reserve(mesh->faceCount());
        for (const KZFace *face : mesh->faces()) {
            if (!face) {
                // A null slot still takes an entry, so that position i in the list remains face i.
                indices.append(-1);
                continue;
            }
            affected |= face->shaderIndex >= lowest;
            indices.append(newIndex(face->shaderIndex));
        }
        if (affected)
            solution->pushCommand(new setFaceShaderListCommand(mesh, indices));
    }
    const QList<KZPrimitiveNode *> primitives = project->primitives();
    for (KZPrimitiveNode *primitive : primitives) {
        if (primitive->shaderIndex() >= lowest)
            solution->pushCommand(new primAssignShaderCommand(primitive, newIndex(primitive->shaderIndex())));
    }
}

// Tells whether the modifiers below the mesh's item differ from the recorded stack. It is not a
// pure query: a modifier's changed flag is cleared when found, so asking again may give another
// answer.
bool modifierStackChanged(KZMeshNode *mesh)
{
    if (!mesh)
        return false;
    const QList<KZModifierStackEntry> recorded = mesh->modifierStack();
    QTreeWidgetItem *item = mesh->item();
    // Without an item there are no children to compare with, and the stack counts as changed.
    if (!item)
        return true;
    QList<KZModifierStackEntry> current;
    for (int i = 0; i < item->childCount(); ++i) {
        KZNode *child = nodeFromItem(item->child(i));
        if (!child || !isModifier(child->nodeType()))
            continue;
        auto *modifier = qobject_cast<KZModifierNode *>(child);
        if (!modifier)
            continue;
        // Tested before visibility, so a change to a hidden modifier counts too. The return comes
        // at the first one found; flags of later modifiers stay set for the next call.
        if (modifier->isChanged()) {
            modifier->setChanged(false);
            return true;
        }
        // Compared with the recorded chain: the same selection as the chain build (visible, live).
        if (modifier->isVisible() && !modifier->isDeleted())
            current.append({true, modifier});
    }
    if (current.size() != recorded.size())
        return true;
    // Compared place by place, so the same modifiers in another order count as a change: A, B
    // against B, A differs at 0.
    for (int i = 0; i < current.size(); ++i) {
        if (current.at(i).modifier != recorded.at(i).modifier
            || current.at(i).visible != recorded.at(i).visible)
            return true;
    }
    return false;
}

void pushChangedModifierStacks()
{
    KZProject *project = KZProject::instance();
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution)
        return;
    // All meshes are examined before the first command is pushed, so no rebuild can influence the
    // comparison of a later mesh.
    QList<KZMeshNode *> changed;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (modifierStackChanged(mesh))
            changed.append(mesh);
    }
    for (KZMeshNode *mesh : qAsConst(changed))
        solution->pushCommand(new buildModifierCommand(mesh));
}

// Compacts on the meshes' own word through needsCompaction, without asking whether commands hold
// them, unlike the tidying after an undo step.
void compactMeshesAfterClearing(KZProject *project)
{
    if (!project)
        return;
    const QList<KZMeshNode *> meshes = project->meshes();
    for (KZMeshNode *mesh : meshes) {
        if (mesh && mesh->needsCompaction())
            mesh->compact();
    }
}

void tidyMeshesAfterUndoStep(KZProject *project, const KZSolution *solution)
{
    if (!project)
        return;
    // (Bone containers compact their bone lists here once they keep a structure-changed flag.)
    const QList<KZMeshNode *> meshes = project->meshes();
    for (KZMeshNode *mesh : meshes) {
        // Compaction is put off while commands hold the mesh, since closing the null slots would
        // shift the positions after them. With a null solution that check is skipped and the mesh
        // is compacted.
        if (mesh && mesh->hasNullSlots() && !(solution && solution->isHeldByCommands(mesh)))
            mesh->compact();
    }
    // Selections are gathered after the compaction, so they are taken from the slots as they
    // finally stand.
    const QList<KZMeshNode *> treeMeshes = project->treeMeshes();
    for (KZMeshNode *mesh : treeMeshes) {
        if (mesh)
            mesh->gatherSelection();
    }
    const QList<KZModifierNode *> modifiers = project->treeModifiers();
    for (KZModifierNode *modifier : modifiers) {
        // The null test sits in the loop condition, so a null modifier simply gives no rounds.
        // Attached meshes are reached through their modifier, in addition to the tree's meshes
        // above.
        for (int i = 0; modifier && i < modifier->attachedMeshCount(); ++i) {
            if (KZMeshNode *mesh = modifier->attachedMesh(i))
                mesh->gatherSelection();
        }
    }
}
