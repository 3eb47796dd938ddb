#pragma once

#include "rig/kzbone.h"
#include "ui/kzattributepage.h"

class KZComboBox;
class KZDoubleSpinBox;
class QCheckBox;

// The bone page: the bone's parent, view mode, floating and movable flags and its angular limit.
class KZAttributeBonePage : public KZAttributePage
{
public:
    explicit KZAttributeBonePage(KZAttributePanel *panel);
    void fill(KZNode *object) override;

private:
    void boneCurrentIndexChanged(int index);
    void boneViewTypeIndexChanged(int index);
    void boneFloatChanged();
    void boneMovableChanged();
    void boneLimitEditingFinished(QObject *sender);

    KZComboBox *m_boneParent = nullptr;
    KZComboBox *m_boneView = nullptr;
    QCheckBox *m_boneFloat = nullptr;
    QCheckBox *m_boneMovable = nullptr;
    QCheckBox *m_boneLimit = nullptr;
    KZDoubleSpinBox *m_boneAngles[6] = {};  // min H, max H, min P, max P, min B, max B
    KZBoneLimitHPB m_boneLimitCache;
};
