#pragma once

#include "tools/kztooluniv.h"

// The universal tool with a handle of move arrows: an arrow moves along its axis, the centre in
// the screen plane (with Shift it scales uniformly).
// Selection, hovering, dragging, snapping, symmetry and the commit are the universal tool's.
class KZToolMove : public KZToolUniv
{
    Q_OBJECT
public:
    explicit KZToolMove(QWidget *parent = nullptr);

    void setup() override;
    void createGizmos() override;
};
