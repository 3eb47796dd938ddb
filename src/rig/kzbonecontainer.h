#pragma once

#include "scene/kzctrlnode.h"

#include <memory>

class QTreeWidget;

// The root node of one skeleton. The scene's node tree shows the container; its bones appear only
// in the container's own bone tree, whose item hierarchy is the skeleton's hierarchy.
class KZBoneContainer : public KZCtrlNode
{
    Q_OBJECT
public:
    KZBoneContainer();
    ~KZBoneContainer() override;

    // The skeleton's bone tree (owned).
    QTreeWidget *boneTree() const { return m_boneTree.get(); }

    // Poses the bones at a frame, or returns them to their rest pose. The skeleton has no key
    // store yet, so neither changes anything.
    void setAnimationFrame(quint32 frame);
    void resetAnimation();

private:
    std::unique_ptr<QTreeWidget> m_boneTree;
};
