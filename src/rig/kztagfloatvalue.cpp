/*
 * Sets up a marker tag and clones it; the name is all that a clone takes from its source.
 */
#include "rig/kztagfloatvalue.h"

#include "scene/kzcontainernode.h"
#include "scene/kznodetype.h"

KZTagFloatValue::KZTagFloatValue()
{
    setNodeType(N_TAGFLOAT);
    setName(tr("FloatValue"));
}

std::unique_ptr<KZTagBase> KZTagFloatValue::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagFloatValue>();
    copy->setName(name());
    copy->setOwner(target);
    return copy;
}
