#include "scene/kzshadernode.h"

#include "scene/kznodetype.h"

KZShaderNode::KZShaderNode() = default;

KZBasicShaderNode::KZBasicShaderNode()
{
    setNodeType(N_BASICSHADER);
}
