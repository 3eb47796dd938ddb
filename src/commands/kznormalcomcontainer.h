#pragma once

#include "commands/kzcomcontainer.h"

// The Normal menu's nine commands, in menu order, without separators or default shortcuts.
class KZNormalComContainer : public KZComContainer
{
    Q_OBJECT
public:
    explicit KZNormalComContainer(QWidget *parent);
};
