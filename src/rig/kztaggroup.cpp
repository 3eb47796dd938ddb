#include "rig/kztaggroup.h"

#include "scene/kznodetype.h"

KZTagGroup::KZTagGroup()
{
    setNodeType(N_TAGGROUP);
    setName(tr("Group"));
}
