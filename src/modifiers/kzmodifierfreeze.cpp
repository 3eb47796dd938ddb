/*
 * Checks that a mesh's modifier stack has a finished result and hands the mesh and its last
 * modifier to an installed bake function. The function sits in a static shared by the setter and
 * the freeze, so it must be installed before a freeze can succeed.
 */
#include "modifiers/kzmodifierfreeze.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kzsolution.h"

#include <QCoreApplication>

namespace {

KZModifierBake &bakeStep()
{
    static KZModifierBake bake;
    return bake;
}

void notice(const char *text)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->message(QCoreApplication::translate("KZModifierFreeze", text), 4);
}

} // namespace

void setModifierBake(KZModifierBake bake)
{
    bakeStep() = std::move(bake);
}

KZMeshNode *freezeModifierStack(KZMeshNode *mesh)
{
    if (!mesh || mesh->isLocked())
        return nullptr;
    const QList<KZModifierStackEntry> stack = mesh->modifierStack();
    if (stack.isEmpty()) {
        notice("mesh modifiers count zero.");
        return nullptr;
    }
    KZModifierNode *last = stack.last().modifier;
    if (!last) {
        notice("Modifiers not found.");
        return nullptr;
    }
    if (!last->outputMesh()) {
        notice("ModMesh not found.");
        return nullptr;
    }
    // Calling an empty std::function would throw; with no bake installed the freeze ends in null
    // without a message.
    if (!bakeStep())
        return nullptr;
    KZMeshNode *frozen = bakeStep()(mesh, last);
    if (frozen)
        notice("Freezed.");
    return frozen;
}
