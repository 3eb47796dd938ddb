#pragma once

#include "scene/kztagbase.h"

// A free text attached to a node or bone.
class KZTagText : public KZTagBase
{
    Q_OBJECT
public:
    KZTagText();

    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;

private:
    QString m_text;
};
