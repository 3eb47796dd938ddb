#pragma once

#include "commands/kzcomcontainer.h"

// The BoneWeight menu's seventeen commands, in menu order, with separators after "Fit To
// Children", "Select Sdef Vertex" and "Transfer As Other".
class KZBoneWeightComContainer : public KZComContainer
{
    Q_OBJECT
public:
    explicit KZBoneWeightComContainer(QWidget *parent);
};
