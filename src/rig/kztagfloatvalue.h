#pragma once

#include "scene/kztagbase.h"

// A named marker without data of its own.
class KZTagFloatValue : public KZTagBase
{
    Q_OBJECT
public:
    KZTagFloatValue();

    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;
};
