#pragma once

#include <QtGlobal>

class KZMeshNode;

// One mirror pair of a symmetric drag: after the selection has moved, the target vertex is placed
// at the reflection of the source vertex across the mesh node's mirror plane. The dragging tool
// builds the list when the drag starts (storing each target's position as its gathered position).
struct KZSelectionPair
{
    KZMeshNode *mesh = nullptr;  // not owned
    qint32 target = -1;
    qint32 source = -1;
};
