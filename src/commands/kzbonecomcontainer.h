#pragma once

#include "commands/kzcomcontainer.h"

// The Bone menu's commands, in menu order.
class KZBoneComContainer : public KZComContainer
{
    Q_OBJECT
public:
    explicit KZBoneComContainer(QWidget *parent);
};
