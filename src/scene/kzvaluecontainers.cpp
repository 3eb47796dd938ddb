/*
 * Wraps a single bool, int or float value node as a scene container with a name and one port. Each
 * container creates and owns its value node, and data and setData go straight to it, so a value
 * set here also travels along that node's links.
 */
#include "scene/kzvaluecontainers.h"

#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"

namespace {

template<class Container>
std::unique_ptr<Container> cloneValueContainer(const Container &source)
{
    // The constructor already gives the copy its own value node and port, so no pointer is shared
    // with the source.
    auto copy = std::make_unique<Container>();
    copy->setName(source.name());
    // The new value node has no links yet, so this reaches no other node.
    copy->setData(source.data());
    source.cloneTags(copy.get());
    return copy;
}

} // namespace

KZBoolNodeContainer::KZBoolNodeContainer()
    : m_value(std::make_unique<KZBoolNode>(this))
{
    setNodeType(N_BOOL);
    setName(tr("Bool"));
    addNodePort(m_value.get(), QStringLiteral("Bool"));
    // A bare bool node starts as false; the container starts as true.
    m_value->setData(true);
}

// The value node goes before the container part, whose port still refers to it.
KZBoolNodeContainer::~KZBoolNodeContainer() = default;

bool KZBoolNodeContainer::data() const
{
    return m_value->data();
}

void KZBoolNodeContainer::setData(bool value)
{
    m_value->setData(value);
}

std::unique_ptr<KZBoolNodeContainer> KZBoolNodeContainer::clone() const
{
    return cloneValueContainer(*this);
}

KZIntNodeContainer::KZIntNodeContainer()
    : m_value(std::make_unique<KZIntNode>(this))
{
    setNodeType(N_INT);
    setName(tr("Int"));
    // The value stays at the 0 set by the value node's constructor.
    addNodePort(m_value.get(), QStringLiteral("Integer"));
}

KZIntNodeContainer::~KZIntNodeContainer() = default;

int KZIntNodeContainer::data() const
{
    return m_value->data();
}

void KZIntNodeContainer::setData(int value)
{
    m_value->setData(value);
}

std::unique_ptr<KZIntNodeContainer> KZIntNodeContainer::clone() const
{
    return cloneValueContainer(*this);
}

KZFloatNodeContainer::KZFloatNodeContainer()
    : m_value(std::make_unique<KZFloatNode>(this))
{
    setNodeType(N_FLOAT);
    setName(tr("Float"));
    addNodePort(m_value.get(), QStringLiteral("Float"));
}

KZFloatNodeContainer::~KZFloatNodeContainer() = default;

float KZFloatNodeContainer::data() const
{
    return m_value->data();
}

void KZFloatNodeContainer::setData(float value)
{
    m_value->setData(value);
}

std::unique_ptr<KZFloatNodeContainer> KZFloatNodeContainer::clone() const
{
    return cloneValueContainer(*this);
}
