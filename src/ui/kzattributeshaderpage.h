#pragma once

#include "ui/kzattributepage.h"

class KZBasicShaderNode;
class KZCheckableComboBox;
class KZColoredFrame;
class KZComboBox;
class KZDoubleSpinBox;
class KZShaderIcon;
class KZSpinBox;
class KZTextureNode;
class QCheckBox;

// The basic shader page: the material's colours, shininess, texture slots (in the material's field
// order: diffuse, sphere, normal, toon, multiple), outline and export options. A commit applies
// the changed value to every selected basic material as one macro.
class KZAttributeShaderPage : public KZAttributePage
{
public:
    // The changed-value bits of a commit: each names the one value it copies.
    enum ShaderPageBit {
        BitDiffuse = 0x1,
        BitAmbient = 0x2,
        BitEmissive = 0x4,
        BitSpecular = 0x8,
        BitShininess = 0x10,
        BitTexture = 0x20,
        BitSphere = 0x40,
        BitNormal = 0x80,
        BitToon = 0x100,
        BitMulti = 0x200,
        BitOutlineColor = 0x400,
        BitOutline = 0x800,
        BitOutlineSize = 0x1000,
        BitMultiply = 0x2000,
        BitOptions = 0x4000,
        BitShading = 0x8000,
        BitComposition = 0x10000
    };

    explicit KZAttributeShaderPage(KZAttributePanel *panel);
    void fill(KZNode *object) override;

    // Applies the value that the bit names (taken from values) to every selected basic material
    // as one macro; of the export flags only those in optionMask.
    static void editShaderNode(const KZBasicShaderNode &values, int bit, int optionMask = 0);
    // A texture's name as the page lists it: names of 8 characters or more are cut to 6 and "...".
    static QString textureItemText(const QString &name);

private:
    // Commits the page's value that the bit names, when the page differs from the material.
    void shaderEditingFinished(int bit);
    // The textures the page offers, in the texture panel's tile order.
    QList<KZTextureNode *> offeredTextures() const;
    int shaderPageOptions() const;

    KZShaderIcon *m_shaderIcon = nullptr;
    KZColoredFrame *m_shaderDiffuse = nullptr;
    KZColoredFrame *m_shaderAmbient = nullptr;
    KZColoredFrame *m_shaderEmissive = nullptr;
    KZColoredFrame *m_shaderSpecular = nullptr;
    KZColoredFrame *m_shaderOutlineColor = nullptr;
    KZSpinBox *m_shaderShininess = nullptr;
    KZComboBox *m_shaderShading = nullptr;
    KZComboBox *m_shaderTextures[5] = {};
    KZComboBox *m_shaderComposition = nullptr;
    QCheckBox *m_shaderMultiply = nullptr;
    QCheckBox *m_shaderOutline = nullptr;
    KZDoubleSpinBox *m_shaderOutlineSize = nullptr;
    KZCheckableComboBox *m_shaderOptions = nullptr;
};
