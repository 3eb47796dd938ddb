/*
 * Guards the mesh lookups against indexes outside their lists and adds a second signal to
 * selection.
 */
#include "scene/kzctrlnode.h"

#include "scene/kznodetype.h"

KZCtrlNode::KZCtrlNode()
{
    setNodeType(N_CTRL);
}

KZMeshNode *KZCtrlNode::shapeMesh(int index) const
{
    return index >= 0 && index < m_shapeMeshes.size() ? m_shapeMeshes.at(index) : nullptr;
}

KZMeshNode *KZCtrlNode::jointMesh(int index) const
{
    return index >= 0 && index < m_jointMeshes.size() ? m_jointMeshes.at(index) : nullptr;
}

void KZCtrlNode::setSelected(bool selected)
{
    // The base stores the flag first, so slots of ctrlSelectionChanged already see the new value.
    KZContainerNode::setSelected(selected);
    emit ctrlSelectionChanged(selected);
}
