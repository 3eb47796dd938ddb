#pragma once

#include "undo/kzundocommand.h"

#include <QList>

struct KZModifierStackEntry;

// Links the modifiers below a mesh in the node tree into the mesh's modifier chain ("Build
// Modifier"): redo from the visible, live modifier children in tree order, undo as the mesh had
// recorded it when the command was made. Both mark the mesh (and the last result) for a full
// update and hand the change to the mesh's dependents.
class buildModifierCommand : public KZUndoCommand
{
public:
    explicit buildModifierCommand(KZNode *mesh);
    ~buildModifierCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_mesh = 0;
    QList<KZModifierStackEntry> m_recorded;
};
