#pragma once

#include "commands/kzcomcontainer.h"

// The Morph menu's commands, in menu order. It also gives the morph tag its double-click action
// (the undoable reset of its values).
class KZMorphComContainer : public KZComContainer
{
    Q_OBJECT
public:
    explicit KZMorphComContainer(QWidget *parent);
};
