#pragma once

#include "scene/kznullnode.h"

#include <QList>

class KZMeshNode;

// The base of the control objects, bones and bone containers: the links of a control hierarchy
// and the meshes that draw a control object. None of its lists own what they hold; the bone and
// bone container classes delete their own meshes.
class KZCtrlNode : public KZNullNode
{
    Q_OBJECT
public:
    KZCtrlNode();

    // Structural upkeep of the control hierarchy; nothing in the base (a bone container compacts
    // its bone list here).
    virtual void updateCtrl() {}

    // The bone container a bone belongs to, and its parent bone.
    KZNode *ctrlContainer() const { return m_container; }
    void setCtrlContainer(KZNode *container) { m_container = container; }
    KZNode *ctrlParent() const { return m_parent; }
    void setCtrlParent(KZNode *parent) { m_parent = parent; }

    void addChild(KZCtrlNode *child) { m_children.append(child); }
    void removeChild(KZCtrlNode *child) { m_children.removeOne(child); }
    QList<KZCtrlNode *> ctrlChildren() const { return m_children; }

    // Meshes that draw the object (a bone's body is shape mesh 0).
    void addShapeMesh(KZMeshNode *mesh) { m_shapeMeshes.append(mesh); }
    KZMeshNode *shapeMesh(int index) const;
    int shapeMeshCount() const { return m_shapeMeshes.size(); }

    // Marker meshes (a bone holds two: head and tail).
    void addJointMesh(KZMeshNode *mesh) { m_jointMeshes.append(mesh); }
    KZMeshNode *jointMesh(int index) const;
    int jointMeshCount() const { return m_jointMeshes.size(); }

    // Sets the selected flag (selectionChanged only on a change), then always emits
    // ctrlSelectionChanged.
    void setSelected(bool selected);

signals:
    void ctrlSelectionChanged(bool selected);

private:
    KZNode *m_container = nullptr;
    KZNode *m_parent = nullptr;
    QList<KZCtrlNode *> m_children;
    QList<KZMeshNode *> m_shapeMeshes;
    QList<KZMeshNode *> m_jointMeshes;
};
