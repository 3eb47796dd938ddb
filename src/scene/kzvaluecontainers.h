#pragma once

#include "scene/kzcontainernode.h"

#include <memory>

class KZBoolNode;
class KZIntNode;
class KZFloatNode;

// The value nodes a user creates in the scene: a container holding one value node, offered as its
// only port. A clone copies name, value (passed along the links) and live tags; it has no links,
// no tree item and is in no project until its caller adds it.

class KZBoolNodeContainer : public KZContainerNode
{
    Q_OBJECT
public:
    KZBoolNodeContainer();
    ~KZBoolNodeContainer() override;

    KZBoolNode *valueNode() const { return m_value.get(); }
    bool data() const;
    void setData(bool value);

    std::unique_ptr<KZBoolNodeContainer> clone() const;

private:
    std::unique_ptr<KZBoolNode> m_value;
};

class KZIntNodeContainer : public KZContainerNode
{
    Q_OBJECT
public:
    KZIntNodeContainer();
    ~KZIntNodeContainer() override;

    KZIntNode *valueNode() const { return m_value.get(); }
    int data() const;
    void setData(int value);

    std::unique_ptr<KZIntNodeContainer> clone() const;

private:
    std::unique_ptr<KZIntNode> m_value;
};

class KZFloatNodeContainer : public KZContainerNode
{
    Q_OBJECT
public:
    KZFloatNodeContainer();
    ~KZFloatNodeContainer() override;

    KZFloatNode *valueNode() const { return m_value.get(); }
    float data() const;
    void setData(float value);

    std::unique_ptr<KZFloatNodeContainer> clone() const;

private:
    std::unique_ptr<KZFloatNode> m_value;
};
