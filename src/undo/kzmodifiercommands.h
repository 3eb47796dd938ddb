#pragma once

#include "modifiers/kzmodsdvnode.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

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
class primAssignShaderCommand : public KZValueCommand<qint32>
{
public:
    primAssignShaderCommand(KZPrimitiveNode *primitive, int shader);

private:
    // Redo reports a missing result mesh.
    void apply(const qint32 &value) override;
};

// A subdivision modifier's parameters ("Edit SdvNode"). The caller has already written the new
// values into the node and passes the record it held before: redo writes the values read at
// construction, undo the previous record; both mark the source mesh for a full update so that the
// chain is rebuilt.
class editModSdvCommand : public KZValueCommand<KZModSdvParam>
{
public:
    editModSdvCommand(KZModSdvNode *node, const KZModSdvParam &previous);

private:
    void apply(const KZModSdvParam &value) override;
};
