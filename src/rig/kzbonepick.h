#pragma once

#include "math/zvm.h"

#include <QtGlobal>

class KZBone;

// What a bone pick found: the bone, the parts (1 head, 2 tail, 4 body; region selection combines
// them, 3 for a point bone) and the scene position of the picked point where the pick names one.
// The same part bits choose a bone's display meshes: 4 the body, 1 the head marker, 2 the tail
// marker.
struct KZBonePick
{
    enum Part : qint32 { Head = 1, Tail = 2, Body = 4 };

    KZBone *bone = nullptr;
    qint32 part = 0;
    zvm::Vector3 position;
};
