#pragma once

#include "ui/kzattributepage.h"

class QAbstractSpinBox;

// The primitive pages, one instance for each of cube, cylinder, plane, sphere and torus. A live
// edit rebuilds the primitive's mesh from the boxes without storing the values; a commit compares
// the boxes with the stored parameters and pushes one macro whose commands carry the new values,
// for the primitive and for every other selected primitive of its kind whose changed parameter
// differs.
class KZAttributePrimitivePage : public KZAttributePage
{
public:
    KZAttributePrimitivePage(KZAttributePanel *panel, int index);
    void fill(KZNode *node) override;

private:
    QList<QAbstractSpinBox *> m_boxes;  // the parameter boxes in the order of the stored parameters
};
