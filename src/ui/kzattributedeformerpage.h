#pragma once

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "ui/kzattributepage.h"

class KZComboBox;
class KZDoubleSpinBox;
class KZSpinBox;
class QAbstractSpinBox;
class QCheckBox;

// The FFD, pipe and cloner pages, one instance for each. A live edit (pipe, cloner) writes the
// widgets into the current node; a commit compares them with the record shown and pushes one macro
// with a command for the node and for every other selected node of its kind whose changed field
// differs. The FFD page has no live edit; its command applies the record itself and keeps the
// lattice.
class KZAttributeDeformerPage : public KZAttributePage
{
public:
    KZAttributeDeformerPage(KZAttributePanel *panel, int index);
    void fill(KZNode *object) override;

private:
    void buildFfdPage();
    void buildPipePage();
    void buildClonerPage();
    void fillFfd(KZNode *object);
    void fillPipe(KZNode *object);
    void fillCloner(KZNode *object);
    QList<QAbstractSpinBox *> ffdBoxes() const;
    static QStringList clonerModeTexts();
    // The pipe values of the page over the base record (the cap and the seventh value kept).
    KZModPipeParam pipeFromPage(const KZModPipeParam &base) const;
    KZModClonerParam clonerFromPage() const;
    void modFFDEditingFinished();
    void modPipeValueChanged();
    void modPipeEditingFinished();
    void modClonerValueChanged();
    void modClonerEditingFinished();

    KZDoubleSpinBox *m_ffdHeight = nullptr;
    KZDoubleSpinBox *m_ffdWidth = nullptr;
    KZDoubleSpinBox *m_ffdDepth = nullptr;
    KZSpinBox *m_ffdX = nullptr;
    KZSpinBox *m_ffdY = nullptr;
    KZSpinBox *m_ffdZ = nullptr;
    KZDoubleSpinBox *m_pipeRadius = nullptr;
    KZSpinBox *m_pipeSectors = nullptr;
    KZDoubleSpinBox *m_pipeOffset = nullptr;
    KZDoubleSpinBox *m_pipeBlend = nullptr;
    KZComboBox *m_pipeMode = nullptr;
    QCheckBox *m_pipeCap = nullptr;
    KZComboBox *m_clonerMode = nullptr;
    KZSpinBox *m_clonerCount = nullptr;
    KZDoubleSpinBox *m_clonerMove[3] = {};
    KZDoubleSpinBox *m_clonerScale[3] = {};
    KZDoubleSpinBox *m_clonerRotate[3] = {};
    KZFFDParams m_ffdCache;
    KZModPipeParam m_pipeCache;
    KZModClonerParam m_clonerCache;
};
