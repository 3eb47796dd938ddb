/*
 * Sets up a blueprint with its ports and starting state, and copies name, transform and settings
 * into a clone.
 */
#include "scene/kzblueprint.h"

#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"

KZBluePrint::KZBluePrint()
{
    setNodeType(N_BLUEPRINT);
    setName(tr("BluePrint"));
    addNodePort(visibleNode(), QStringLiteral("visible"));
    addNodePort(lockNode(), QStringLiteral("locked"));
    setVisible(true);
    setLocked(false);
}

std::unique_ptr<KZBluePrint> KZBluePrint::clone() const
{
    auto copy = std::make_unique<KZBluePrint>();
    copy->setName(name());
    copy->scale = scale;
    copy->rotation = rotation;
    copy->translation = translation;
    // Copies the settings as one record, so a field added to KZBluePrintParam is cloned too.
    copy->setParam(m_param);
    return copy;
}
