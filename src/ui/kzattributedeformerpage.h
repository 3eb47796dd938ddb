#pragma once

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "ui/kzattributepage.h"
#include "ui/kzparamform.h"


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
    void modFFDEditingFinished();
    void modPipeValueChanged();
    void modPipeEditingFinished();
    void modClonerValueChanged();
    void modClonerEditingFinished();

    KZParamForm<KZFFDParams> m_ffd;
    KZParamForm<KZModPipeParam> m_pipe;
    KZParamForm<KZModClonerParam> m_cloner;
    KZFFDParams m_ffdCache;
    KZModPipeParam m_pipeCache;
    KZModClonerParam m_clonerCache;
};
