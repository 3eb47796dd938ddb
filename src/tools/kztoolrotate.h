#pragma once

#include "tools/kztooluniv.h"

// The universal tool with a handle of rotation spheres and the screen circle: a sphere rotates
// about its axis, the circle about the viewing axis, the centre freely.
// Selection, hovering, dragging, snapping, symmetry and the commit are the universal tool's.
class KZToolRotate : public KZToolUniv
{
    Q_OBJECT
public:
    explicit KZToolRotate(QWidget *parent = nullptr);

    void setup() override;
    void createGizmos() override;
};
