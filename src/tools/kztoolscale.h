#pragma once

#include "tools/kztooluniv.h"

// The universal tool with a handle of scale boxes: a box scales along its axis, the centre
// uniformly.
// Selection, hovering, dragging, snapping, symmetry and the commit are the universal tool's.
class KZToolScale : public KZToolUniv
{
    Q_OBJECT
public:
    explicit KZToolScale(QWidget *parent = nullptr);

    void setup() override;
    void createGizmos() override;
};
