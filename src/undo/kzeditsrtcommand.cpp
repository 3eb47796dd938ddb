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
    : m_node(node ? node->handle() : 0)
    , m_old(oldTransform)
    , m_new(newTransform)
{
    setText(QObject::tr("Edit SRT"));
    setTargetNode(node);
}

editSRTCommand::~editSRTCommand() = default;

void editSRTCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editSRTCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editSRTCommand::apply(const KZTransformSRT &transform)
{
    auto *node = m_node ? qobject_cast<KZNullNode *>(KZNodeRegistry::resolve(m_node)) : nullptr;
    if (!node)
        return;
    writeTransform(node, transform);
    const quint32 code = node->nodeType();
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
