#include "primitives/kzprimitivenode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"
#include "ui/kztreewidget.h"

KZPrimitiveNode::KZPrimitiveNode()
{
    setNodeType(N_PRIMITIVE);
    addNodePort(visibleNode(), QStringLiteral("visible"));
    addNodePort(lockNode(), QStringLiteral("locked"));
    setVisible(true);
    setLocked(false);
    KZTreeWidget::connectFlagPorts(this);
}

KZPrimitiveNode::~KZPrimitiveNode() = default;

void KZPrimitiveNode::setOutputMesh(KZMeshNode *mesh)
{
    if (mesh)
        mesh->setOwner(this);
    m_outputMesh.reset(mesh);
}
