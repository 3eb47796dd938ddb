#pragma once

#include "scene/kztagbase.h"

// Gives its node a group number: the nodes of one tree that carry a live group tag with the same
// number form a group.
class KZTagGroup : public KZTagBase
{
    Q_OBJECT
public:
    KZTagGroup();

    qint32 group() const { return m_group; }
    void setGroup(qint32 group) { m_group = group; }

private:
    qint32 m_group = 0;
};
