#pragma once

// A tag whose clone keeps its name: what a copied node's tags must carry over. Header-only.

#include "scene/kztagbase.h"

#include <memory>

class CloningTag : public KZTagBase
{
public:
    explicit CloningTag(const QString &name) { setName(name); }
    std::unique_ptr<KZTagBase> clone(KZContainerNode *) const override
    {
        return std::make_unique<CloningTag>(name());
    }
};
