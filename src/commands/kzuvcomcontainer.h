#pragma once

#include "commands/kzcomcontainer.h"

// The UV menu's 26 commands in menu order, with their separators and the default shortcuts of
// "Select All UV", "UnSelect All UV", "LSCM Unwrap" and "LSCM Relax".
class KZUVComContainer : public KZComContainer
{
    Q_OBJECT
public:
    explicit KZUVComContainer(QWidget *parent);
};
