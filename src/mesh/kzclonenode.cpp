#include "mesh/kzclonenode.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kzblueprint.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzvaluecontainers.h"

namespace {

template<typename T>
std::unique_ptr<KZNode> cloneAs(const KZNode *node)
{
    // qobject_cast guards against a node whose code and class disagree.
    const T *typed = qobject_cast<const T *>(node);
    return typed ? std::unique_ptr<KZNode>(typed->clone()) : nullptr;
}

} // namespace

std::unique_ptr<KZNode> cloneNode(const KZNode *node)
{
    if (!node)
        return nullptr;
    const quint32 code = node->nodeType();
    switch (code) {
    case N_BOOL:
        return cloneAs<KZBoolNodeContainer>(node);
    case N_INT:
        return cloneAs<KZIntNodeContainer>(node);
    case N_FLOAT:
        return cloneAs<KZFloatNodeContainer>(node);
    case N_NULL:
        return cloneAs<KZNullNode>(node);
    case N_BLUEPRINT:
        return cloneAs<KZBluePrint>(node);
    case N_MESH: {
        // Cloning marks the source for compaction, hence the non-const mesh.
        auto *mesh = qobject_cast<KZMeshNode *>(const_cast<KZNode *>(node));
        return mesh ? std::unique_ptr<KZNode>(mesh->clone()) : nullptr;
    }
    default:
        break;
    }
    if (isPrimitive(code))
        return cloneAs<KZPrimitiveNode>(node);
    if (isModifier(code))
        return cloneAs<KZModifierNode>(node);
    // Bone containers clone themselves once that kind exists; until then, and for every other
    // kind, there is no copy.
    return nullptr;
}
