#pragma once

#include "scene/kztransformsrt.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

class KZNullNode;

// Makes a change of a node's local transform undoable ("Edit SRT"): redo writes the new record,
// undo the old one, exactly as given (a rotation is not normalised). A modifier's own meshes get
// the same record; a primitive regenerates its result. Nothing else changes: the node's children
// keep their local transforms and no view is repainted.
class editSRTCommand : public KZValueCommand<KZTransformSRT>
{
public:
    editSRTCommand(KZNullNode *node, const KZTransformSRT &oldTransform,
                   const KZTransformSRT &newTransform);

private:
    void apply(const KZTransformSRT &value) override;
};
