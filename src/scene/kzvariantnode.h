#pragma once

#include "scene/kznode.h"

#include <QList>
#include <QPointer>
#include <QVariant>

// A value node: one value, its owner node, a block flag and links to other value nodes. Setting a
// bool, int or float node passes the value along its links; every node that receives it emits
// refresh(owner). The node that was set emits nothing itself.
//
// Links form a directed graph that must stay acyclic (a value passed round a cycle would never
// stop), so addLink refuses a link that would close one. Links do not own their targets and drop
// out by themselves when a target is destroyed.
class KZVariantNode : public KZNode
{
    Q_OBJECT
public:
    explicit KZVariantNode(KZNode *owner);

    KZNode *owner() const { return m_owner; }

    // The raw value; storeValue assigns it without passing it on.
    QVariant value() const { return m_value; }
    void storeValue(const QVariant &value) { m_value = value; }

    // While set, a new value is stored but not passed on.
    bool blockFlag() const { return m_block; }
    void setBlockFlag(bool block) { m_block = block; }

    // Appends a link and at once passes this node's current value on along all links. Refuses
    // (returns false) a null node and a link that would close a cycle, including one to itself.
    bool addLink(KZVariantNode *node);
    void removeLink(KZVariantNode *node);
    QList<KZVariantNode *> links() const;
    // Whether a value set on this node reaches the given node along links.
    bool reaches(const KZVariantNode *node) const;

    void emitRefresh();

    // Stores a value passed on from another node, passes it on unless this node is the origin,
    // then emits refresh(owner).
    void receiveValue(const QVariant &value, KZVariantNode *origin);

signals:
    void refresh(KZNode *owner);

protected:
    // Stores the value and passes it on unless the block flag is set.
    void assign(const QVariant &value);
    // Passes this node's value along its links; origin is the node where the change started.
    void passOn(KZVariantNode *origin);

private:
    KZNode *m_owner = nullptr;
    QVariant m_value;
    bool m_block = false;
    QList<QPointer<KZVariantNode>> m_links;
};

class KZBoolNode : public KZVariantNode
{
    Q_OBJECT
public:
    explicit KZBoolNode(KZNode *owner);
    bool data() const { return value().toBool(); }
    void setData(bool value) { assign(value); }
};

class KZIntNode : public KZVariantNode
{
    Q_OBJECT
public:
    explicit KZIntNode(KZNode *owner);
    int data() const { return value().toInt(); }
    void setData(int value) { assign(value); }
};

class KZFloatNode : public KZVariantNode
{
    Q_OBJECT
public:
    explicit KZFloatNode(KZNode *owner);
    float data() const { return value().toFloat(); }
    void setData(float value) { assign(value); }
};
