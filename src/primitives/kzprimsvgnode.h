#pragma once

#include "primitives/kzprimitivenode.h"

#include <QString>

// A primitive kind kept for documents and menus: it holds one text value, generates nothing (its
// result mesh stays empty), does not regenerate and is never cloned. Nothing creates one from the
// user interface.
class KZPrimSVGNode : public KZPrimitiveNode
{
    Q_OBJECT
public:
    KZPrimSVGNode();
    ~KZPrimSVGNode() override;

    QString text() const { return m_text; }

private:
    QString m_text;
};
