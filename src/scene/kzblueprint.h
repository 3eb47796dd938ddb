#pragma once

#include "scene/kznullnode.h"

#include <memory>

// The five display settings of a blueprint as one plain record, in this order. The attribute
// panel's undo command keeps an old and a new record and writes a whole record at once.
struct KZBluePrintParam
{
    qint32 projection = 0;     // 0 "3D", 1 "2.5D"
    qint32 textureIndex = -1;  // index into the project's texture list; -1 none
    qint32 drawOrder = 0;      // 0 "BackMost", 1 "TopMost"
    qint32 blendMode = 0;      // 0 "Normal", 1 "Additive", 2 "Multiply"
    float opacity = 1.0f;      // image alpha

    bool operator==(const KZBluePrintParam &other) const
    {
        return projection == other.projection && textureIndex == other.textureIndex
            && drawOrder == other.drawOrder && blendMode == other.blendMode
            && opacity == other.opacity;
    }
    bool operator!=(const KZBluePrintParam &other) const { return !(*this == other); }
};

// A reference image placed in the scene like any transformable node: it shows one of the
// project's textures as a quad with a projection mode, a draw order, a blend mode and an opacity.
// The renderer reads the settings every frame; they change only through the attribute panel's
// undo command, so the setters have no side effects (no repaint, no undo).
class KZBluePrint : public KZNullNode
{
    Q_OBJECT
public:
    // Visible and unlocked, with the ports "visible" and "locked".
    KZBluePrint();

    qint32 textureIndex() const { return m_param.textureIndex; }
    void setTextureIndex(qint32 index) { m_param.textureIndex = index; }
    qint32 projection() const { return m_param.projection; }
    void setProjection(qint32 projection) { m_param.projection = projection; }
    qint32 drawOrder() const { return m_param.drawOrder; }
    void setDrawOrder(qint32 order) { m_param.drawOrder = order; }
    qint32 blendMode() const { return m_param.blendMode; }
    void setBlendMode(qint32 mode) { m_param.blendMode = mode; }
    float opacity() const { return m_param.opacity; }
    void setOpacity(float opacity) { m_param.opacity = opacity; }

    KZBluePrintParam param() const { return m_param; }
    void setParam(const KZBluePrintParam &param) { m_param = param; }

    // A new blueprint, visible and unlocked whatever this one's state, with this one's name,
    // transform and settings. It has no tree item and is in no project list until its caller
    // adds it.
    std::unique_ptr<KZBluePrint> clone() const;

private:
    KZBluePrintParam m_param;
};
