/*
 * Sets a text tag's type and default name, and clones its name and text for a new owner.
 */
#include "rig/kztagtext.h"

#include "scene/kzcontainernode.h"
#include "scene/kznodetype.h"

KZTagText::KZTagText()
{
    setNodeType(N_TAGTEXT);
    setName(tr("Text"));
}

std::unique_ptr<KZTagBase> KZTagText::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagText>();
    copy->setName(name());
    copy->setText(m_text);
    copy->setOwner(target);
    return copy;
}
