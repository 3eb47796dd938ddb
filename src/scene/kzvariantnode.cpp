/*
 * Moves values through the graph of linked value nodes by direct, nested calls. A new value enters
 * at assign, and passOn hands it to each target's receiveValue, which passes it further. This ends
 * only because addLink uses reaches to keep cycles out.
 */
#include "scene/kzvariantnode.h"

#include "scene/kznodetype.h"

#include <QSet>

KZVariantNode::KZVariantNode(KZNode *owner)
    : m_owner(owner)
{
    setNodeType(N_VARIANTNODE);
}

bool KZVariantNode::addLink(KZVariantNode *node)
{
    // this -> node closes a cycle exactly when this is already reachable from node.
    if (!node || node == this || node->reaches(this))
        return false;
    m_links.append(node);
    // Earlier targets receive the value again too, not just the new one.
    passOn(this);
    return true;
}

void KZVariantNode::removeLink(KZVariantNode *node)
{
    // Drops one entry at most: a node linked twice stays linked once. The target keeps the value
    // it last received.
    for (int i = 0; i < m_links.size(); ++i) {
        if (m_links.at(i) == node) {
            m_links.removeAt(i);
            return;
        }
    }
}

QList<KZVariantNode *> KZVariantNode::links() const
{
    QList<KZVariantNode *> result;
    for (const QPointer<KZVariantNode> &link : m_links) {
        if (link)
            result.append(link.data());
    }
    return result;
}

bool KZVariantNode::reaches(const KZVariantNode *node) const
{
    // Nodes reachable by several paths are expanded only once.
    QSet<const KZVariantNode *> seen;
    QList<const KZVariantNode *> pending{this};
    while (!pending.isEmpty()) {
        const KZVariantNode *current = pending.takeLast();
        for (const QPointer<KZVariantNode> &link : current->m_links) {
            const KZVariantNode *next = link.data();
            if (!next)
                continue;
            if (next == node)
                return true;
            if (!seen.contains(next)) {
                seen.insert(next);
                pending.append(next);
            }
        }
    }
    return false;
}

void KZVariantNode::emitRefresh()
{
    emit refresh(m_owner);
}

void KZVariantNode::receiveValue(const QVariant &value, KZVariantNode *origin)
{
    m_value = value;
    if (this != origin)
        passOn(origin);
    // Emitted after passing on, so with A -> B -> C, setting A refreshes C before B.
    emit refresh(m_owner);
}

void KZVariantNode::assign(const QVariant &value)
{
    m_value = value;
    // The flag holds back only values set here; received ones still travel on.
    if (!m_block)
        passOn(this);
}

void KZVariantNode::passOn(KZVariantNode *origin)
{
    // A receiver may change the links, or delete nodes, while the value travels: walk a copy and
    // skip targets that are gone by the time their turn comes.
    const QList<QPointer<KZVariantNode>> targets = m_links;
    // Copied so that all targets get the same value, even if a receiver sets this node meanwhile.
    const QVariant value = m_value;
    for (const QPointer<KZVariantNode> &target : targets) {
        if (target)
            target->receiveValue(value, origin);
    }
}

KZBoolNode::KZBoolNode(KZNode *owner)
    : KZVariantNode(owner)
{
    setNodeType(N_BOOLNODE);
    storeValue(false);
}

KZIntNode::KZIntNode(KZNode *owner)
    : KZVariantNode(owner)
{
    setNodeType(N_INTNODE);
    storeValue(0);
}

KZFloatNode::KZFloatNode(KZNode *owner)
    : KZVariantNode(owner)
{
    setNodeType(N_FLOATNODE);
    storeValue(0.0f);
}
