#include "rig/kztaggroup.h"

#include "scene/kzcontainernode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"

KZTagGroup::KZTagGroup()
{
    setNodeType(N_TAGGROUP);
    setName(tr("Group"));
}

QList<KZContainerNode *> KZTagGroup::members() const
{
    QList<KZContainerNode *> found;
    if (!owner())
        return found;
    for (KZContainerNode *node : liveTreeNodes(owner())) {
        for (KZTagBase *tag : node->tags()) {
            auto *other = qobject_cast<KZTagGroup *>(tag);
            if (other && !other->isDeleted() && other->group() == m_group) {
                found.append(node);
                break;
            }
        }
    }
    return found;
}

std::unique_ptr<KZTagBase> KZTagGroup::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagGroup>();
    copy->setName(name());
    copy->setGroup(m_group);
    copy->setOwner(target);
    return copy;
}
