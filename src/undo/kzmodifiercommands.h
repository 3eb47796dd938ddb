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

class KZPrimitiveNode;

// A primitive's material ("Assign Shader"): the primitive's shader index and that of every face
// of its result mesh, which is marked for a full update. Redo without a result mesh logs "not
// found mesh".
class primAssignShaderCommand : public KZUndoCommand
{
public:
    primAssignShaderCommand(KZPrimitiveNode *primitive, int shader);
    ~primAssignShaderCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(int shader, bool reportMissingMesh);

    quint64 m_primitive = 0;
    qint32 m_old = -1;
    qint32 m_new = -1;
};
