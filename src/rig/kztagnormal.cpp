#include "rig/kztagnormal.h"

#include "scene/kznodetype.h"

KZTagNormal::KZTagNormal()
{
    setNodeType(N_TAGNORMAL);
    setName(tr("Normal"));
}
