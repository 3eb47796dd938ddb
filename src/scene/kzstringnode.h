#pragma once

#include "scene/kznode.h"

#include <QString>

// A text with an owner node (a container's name, a tag's name). No signals.
class KZStringNode : public KZNode
{
    Q_OBJECT
public:
    KZStringNode();
    explicit KZStringNode(KZNode *owner);
    KZStringNode(KZNode *owner, const QString &text);

    KZNode *owner() const { return m_owner; }
    QString data() const { return m_text; }
    void setData(const QString &text) { m_text = text; }

private:
    QString m_text;
    KZNode *m_owner = nullptr;
};
