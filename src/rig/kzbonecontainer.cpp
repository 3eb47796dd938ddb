#include "rig/kzbonecontainer.h"

#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"

#include <QTreeWidget>

KZBoneContainer::KZBoneContainer()
    : m_boneTree(std::make_unique<QTreeWidget>())
{
    setNodeType(N_BONECONTAINER);
    setName(tr("RootBone"));
    addNodePort(visibleNode(), QStringLiteral("visible"));
    addNodePort(lockNode(), QStringLiteral("locked"));
    setVisible(true);
    setLocked(false);
    m_boneTree->setColumnCount(4);
}

KZBoneContainer::~KZBoneContainer() = default;

void KZBoneContainer::setAnimationFrame(quint32 frame)
{
    Q_UNUSED(frame)
}

void KZBoneContainer::resetAnimation()
{
}
