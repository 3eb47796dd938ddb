#pragma once

#include "scene/kztransformsrt.h"
#include "scene/kzundocommand.h"

class KZNullNode;

// Makes a change of a node's local transform undoable ("Edit SRT"): redo writes the new record,
// undo the old one, exactly as given (a rotation is not normalised). A modifier's own meshes get
// the same record; a primitive regenerates its result. Nothing else changes: the node's children
// keep their local transforms and no view is repainted.
class editSRTCommand : public KZUndoCommand
{
public:
    editSRTCommand(KZNullNode *node, const KZTransformSRT &oldTransform,
                   const KZTransformSRT &newTransform);
    ~editSRTCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(const KZTransformSRT &transform);

    quint64 m_node = 0;
    KZTransformSRT m_old;
    KZTransformSRT m_new;
};
