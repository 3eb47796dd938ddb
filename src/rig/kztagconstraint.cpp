/*
 * Sets up constraint tags and clones them; the settings are copied as one value, so both tags name
 * the same target bone.
 */
#include "rig/kztagconstraint.h"

#include "scene/kzcontainernode.h"
#include "scene/kznodetype.h"

KZTagConstraint::KZTagConstraint()
{
    setNodeType(N_TAGCONST);
    setName(tr("Constraint"));
}

std::unique_ptr<KZTagBase> KZTagConstraint::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagConstraint>();
    copy->setName(name());
    copy->m_data = m_data;
    copy->setOwner(target);
    return copy;
}
