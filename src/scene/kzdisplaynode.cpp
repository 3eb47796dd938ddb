/*
 * Keeps a display frame's ordered list of records and frees those still listed when the frame is
 * destroyed. Adding and removing only pass ownership of a record along. The anchor frame differs
 * just in node type and default name.
 */
#include "scene/kzdisplaynode.h"

#include "scene/kznodetype.h"

#include <QSet>

KZDisplayNode::KZDisplayNode()
{
    setNodeType(N_DISPLAY);
    setName(tr("Disp"));
}

KZDisplayNode::~KZDisplayNode()
{
    // A record listed twice must be freed only once.
    const QSet<KZDisplayItem *> distinct(m_items.cbegin(), m_items.cend());
    qDeleteAll(distinct);
}

int KZDisplayNode::addItem(KZDisplayItem *item)
{
    if (!item)
        return -1;
    m_items.append(item);
    return m_items.size() - 1;
}

KZDisplayItem *KZDisplayNode::item(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

int KZDisplayNode::indexOfItem(const KZDisplayItem *item) const
{
    return m_items.indexOf(const_cast<KZDisplayItem *>(item));
}

void KZDisplayNode::removeItem(KZDisplayItem *item)
{
    m_items.removeOne(item);
}

bool KZDisplayNode::containsBone(const KZNode *node) const
{
    if (!node)
        return false;
    for (const KZDisplayItem *entry : m_items) {
        // A destroyed node leaves null in its entry, which cannot match because a null argument
        // was turned away above.
        if (entry->node == node && !entry->deleted)
            return true;
    }
    return false;
}

KZDisplayAnchorNode::KZDisplayAnchorNode()
{
    // These replace the type and name the base constructor has just set.
    setNodeType(N_DISPLAYANCHOR);
    setName(tr("AnchorDisp"));
}
