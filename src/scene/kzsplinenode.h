#pragma once

#include "scene/kzcontainernode.h"

#include <QList>

// The data part of a spline node: a container with a list of plain values. Neither class sets a
// type code, and nothing in the system creates them yet.
class KZSplineNodePrivate : public KZContainerNode
{
    Q_OBJECT
public:
    QList<float> values() const { return m_values; }
    void setValues(const QList<float> &values) { m_values = values; }

private:
    QList<float> m_values;
};

class KZSplineNode : public KZSplineNodePrivate
{
    Q_OBJECT
};
