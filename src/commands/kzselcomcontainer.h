#pragma once

#include "commands/kzcomcontainer.h"

// The Selection menu's commands, in menu order: the vertex commands, the edge commands and walks,
// the face commands, then the "Convert Selection" submenu with the conversions.
class KZSelComContainer : public KZComContainer
{
    Q_OBJECT
public:
    explicit KZSelComContainer(QWidget *parent);
};
