#pragma once

#include "commands/kzcomcontainer.h"

// The Nodes menu's commands, in menu order. The main window keeps this container to run node
// commands by object name (the node tree's "Freeze" entry).
class KZNodeComContainer : public KZComContainer
{
    Q_OBJECT
public:
    explicit KZNodeComContainer(QWidget *parent);
};
