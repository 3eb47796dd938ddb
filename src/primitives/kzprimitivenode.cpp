#include "primitives/kzprimitivenode.h"

#include "scene/kznodetype.h"

KZPrimitiveNode::KZPrimitiveNode()
{
    setNodeType(N_PRIMITIVE);
}
