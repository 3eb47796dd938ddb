#pragma once

#include "scene/kzcontainernode.h"

#include <QColor>
#include <QPointer>

#include <memory>

class KZShaderItem;

// A material of the scene. Faces and primitives refer to materials by their index in the project's
// live material list (negative indices name the preset materials). A material lives in its tile of
// the material panel (KZShaderItem), which owns it; the preset materials belong to the project and
// have no tile.
class KZShaderNode : public KZContainerNode
{
    Q_OBJECT
public:
    // The tile that owns this material; null for a preset or once the tile is gone.
    KZShaderItem *shaderItem() const;
    void setShaderItem(KZShaderItem *item);

protected:
    KZShaderNode();

private:
    QPointer<KZShaderItem> m_shaderItem;
};

// The classic material: colours (the diffuse alpha is the opacity), specular exponent, texture
// slots (indices into the project's live texture list, -1 for none) and export flags.
class KZBasicShaderNode : public KZShaderNode
{
    Q_OBJECT
public:
    KZBasicShaderNode();

    // A new material with this one's values, the shininess limited to 1 .. 1000; the name and
    // the tile are not copied.
    std::unique_ptr<KZBasicShaderNode> clone() const;
    // Copies every value field of another material as it is (no limits applied).
    void assignValues(const KZBasicShaderNode &other);
    // Whether every value field equals the other material's.
    bool hasSameValues(const KZBasicShaderNode &other) const;

    QColor diffuse{160, 160, 160, 255};
    QColor ambient{64, 64, 64, 255};
    QColor emissive{0, 0, 0, 255};
    QColor specular{8, 8, 8, 255};
    qint32 shininess = 50;
    qint32 diffuseTexture = -1;
    qint32 sphereTexture = -1;
    qint32 normalTexture = -1;
    qint32 toonTexture = -1;
    qint32 multiTexture = -1;
    qint32 multiBlend = 0;   // 0 normal, 1 additive, 2 multiply
    qint32 option = 14;      // 0x1 both faces, 0x2 shadow, 0x4 draw on shadow map, 0x8 self shadow
    qint32 shadingType = 0;  // 0 default, 1 flat, 2 half Lambert
    QColor outlineColor{0, 0, 0, 255};
    bool outline = false;
    float outlineWidth = 1.0f;
    bool sphereMul = false;

    // The five texture slots in field order (diffuse, sphere, normal, toon, multiple), for code
    // that treats them alike.
    static constexpr int TextureSlotCount = 5;
    qint32 *textureSlot(int slot);
    qint32 textureSlot(int slot) const;
};

// The physically based material; it has no values of its own yet and previews as a black sphere.
class KZPbrShaderNode : public KZShaderNode
{
    Q_OBJECT
public:
    KZPbrShaderNode();
};
