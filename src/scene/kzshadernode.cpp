/*
 * Implements the material nodes: the link back to the owning tile, and copying, comparing and slot
 * access for the classic material's values. clone() builds on assignValues(), and the const
 * textureSlot() builds on the mutable one, so each field list or slot mapping is written once per
 * purpose.
 */
#include "scene/kzshadernode.h"

#include "scene/kznodetype.h"
#include "scene/kzshaderitem.h"

#include <QtGlobal>

KZShaderNode::KZShaderNode() = default;

// Kept out of the header because QPointer needs the complete KZShaderItem to convert to and from
// it.
KZShaderItem *KZShaderNode::shaderItem() const
{
    return m_shaderItem;
}

void KZShaderNode::setShaderItem(KZShaderItem *item)
{
    m_shaderItem = item;
}

KZBasicShaderNode::KZBasicShaderNode()
{
    setNodeType(N_BASICSHADER);
}

std::unique_ptr<KZBasicShaderNode> KZBasicShaderNode::clone() const
{
    auto copy = std::make_unique<KZBasicShaderNode>();
    copy->assignValues(*this);
    // Because of this limit a clone can differ from its source: a shininess of 0 becomes 1, and
    // hasSameValues() then returns false.
    copy->shininess = qBound(1, shininess, 1000);
    return copy;
}

// A new value field has to be added both here and in hasSameValues(), or copies lose it or changes
// to it go unnoticed.
void KZBasicShaderNode::assignValues(const KZBasicShaderNode &other)
{
    diffuse = other.diffuse;
    ambient = other.ambient;
    emissive = other.emissive;
    specular = other.specular;
    shininess = other.shininess;
    diffuseTexture = other.diffuseTexture;
    sphereTexture = other.sphereTexture;
    normalTexture = other.normalTexture;
    toonTexture = other.toonTexture;
    multiTexture = other.multiTexture;
    multiBlend = other.multiBlend;
    option = other.option;
    shadingType = other.shadingType;
    outlineColor = other.outlineColor;
    outline = other.outline;
    outlineWidth = other.outlineWidth;
    sphereMul = other.sphereMul;
}

bool KZBasicShaderNode::hasSameValues(const KZBasicShaderNode &other) const
{
    return diffuse == other.diffuse && ambient == other.ambient && emissive == other.emissive
        && specular == other.specular && shininess == other.shininess
        && diffuseTexture == other.diffuseTexture && sphereTexture == other.sphereTexture
        && normalTexture == other.normalTexture && toonTexture == other.toonTexture
        && multiTexture == other.multiTexture && multiBlend == other.multiBlend
        && option == other.option && shadingType == other.shadingType
        && outlineColor == other.outlineColor && outline == other.outline
        && outlineWidth == other.outlineWidth && sphereMul == other.sphereMul;
}

// The pointer refers to the member itself, so writing through it changes the material, and it is
// valid only while the node lives. An unknown slot gives null, which callers must check.
qint32 *KZBasicShaderNode::textureSlot(int slot)
{
    switch (slot) {
    case 0:
        return &diffuseTexture;
    case 1:
        return &sphereTexture;
    case 2:
        return &normalTexture;
    case 3:
        return &toonTexture;
    case 4:
        return &multiTexture;
    default:
        return nullptr;
    }
}

qint32 KZBasicShaderNode::textureSlot(int slot) const
{
    // The cast only reuses the switch above; the value is read, not written. An unknown slot
    // returns -1, the same as an empty one.
    const qint32 *value = const_cast<KZBasicShaderNode *>(this)->textureSlot(slot);
    return value ? *value : -1;
}

KZPbrShaderNode::KZPbrShaderNode()
{
    setNodeType(N_PBRSHADER);
}
