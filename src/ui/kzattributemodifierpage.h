#pragma once

#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "ui/kzattributepage.h"
#include "ui/kzparamform.h"

class KZHairPage;

// The modifier pages, one instance for each of subdivision, symmetry, solidify, hair and bone
// deform (FFD, pipe and cloner: KZAttributeDeformerPage). A live edit writes the widgets into the
// current node and redraws; a commit compares them with the record shown and pushes one macro with
// a command for the node and for every other selected node of its kind whose changed field
// differs (only the field of the change code spreads).
class KZAttributeModifierPage : public KZAttributePage
{
public:
    KZAttributeModifierPage(KZAttributePanel *panel, int index);
    void fill(KZNode *object) override;
    // The hair modifier's tabs, on the hair page (null on the others).
    KZHairPage *hairPage() const { return m_hairPage; }

private:
    void buildSdvPage();
    void buildSymPage();
    void buildSolPage();
    void fillSdv(KZNode *object);
    void fillSym(KZNode *object);
    void fillSol(KZNode *object);
    void fillHair(KZNode *object);
    void fillBoneDeform(KZNode *node);
    void modSdvValueChanged(int value);
    void modSdvEditingFinished();
    void modSymValueChanged(double value);
    void modSymEditingFinished();
    void modSolValueChanged(double value);
    void modSolEditingFinished();

    KZParamForm<KZModSdvParam> m_sdv;
    KZParamForm<KZModSymParam> m_sym;
    KZParamForm<KZModSolidParam> m_sol;
    KZHairPage *m_hairPage = nullptr;
    KZModSdvParam m_sdvCache;
    KZModSymParam m_symCache;
    KZModSolidParam m_solCache;
};
