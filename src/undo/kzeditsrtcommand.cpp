/*
 * Writes a stored scale, rotation and translation to a node, the old set on undo and the new one
 * on redo. Objects that depend on the node follow after the write: a modifier's attached meshes
 * receive the same values, and a primitive regenerates.
 */
#include "undo/kzeditsrtcommand.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"

#include <QObject>

namespace {

void writeTransform(KZNullNode *node, const KZTransformSRT &transform)
{
    node->scale = transform.scale;
    node->rotation = transform.rotation;
    node->translation = transform.translation;
}

} // namespace

editSRTCommand::editSRTCommand(KZNullNode *node, const KZTransformSRT &oldTransform,
                               const KZTransformSRT &newTransform)
    : KZValueCommand(QObject::tr("Edit SRT"), node, oldTransform, newTransform)
{
}

void editSRTCommand::apply(const KZTransformSRT &transform)
{
    auto *node = target<KZNullNode>();
    if (!node)
        return;
    writeTransform(node, transform);
    const quint32 code = node->nodeType();
    // The type code picks the branch and the cast then confirms the class; if the two disagree,
    // the node still keeps the transform written above, but nothing further happens.
    if (isModifier(code)) {
        if (auto *modifier = qobject_cast<KZModifierNode *>(node)) {
            for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
                if (KZMeshNode *mesh = modifier->attachedMesh(i))
                    writeTransform(mesh, transform);
            }
        }
    } else if (isPrimitive(code)) {
        if (auto *primitive = qobject_cast<KZPrimitiveNode *>(node))
            primitive->regenerate();
    }
}
