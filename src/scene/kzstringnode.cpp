/*
 * Builds a text node; the two shorter constructors delegate to the last, which stores text, owner
 * and type.
 */
#include "scene/kzstringnode.h"

#include "scene/kznodetype.h"

KZStringNode::KZStringNode()
    : KZStringNode(nullptr, QString())
{
}

KZStringNode::KZStringNode(KZNode *owner)
    : KZStringNode(owner, QString())
{
}

KZStringNode::KZStringNode(KZNode *owner, const QString &text)
    : m_text(text)
    , m_owner(owner)
{
    setNodeType(N_STRINGNODE);
}
