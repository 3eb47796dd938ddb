#pragma once

#include "scene/kzcontainernode.h"

#include <QColor>

// A material of the scene. Faces and primitives refer to materials by their index in the project's
// live material list (negative indices name the preset materials). The node's item is its tile in
// the material panel, which owns it; the preset materials belong to the project.
class KZShaderNode : public KZContainerNode
{
    Q_OBJECT
protected:
    KZShaderNode();
};

// The classic material: colours (the diffuse alpha is the opacity), specular exponent, texture
// slots (indices into the project's live texture list, -1 for none) and export flags.
class KZBasicShaderNode : public KZShaderNode
{
    Q_OBJECT
public:
    KZBasicShaderNode();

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
};
