#pragma once

#include "math/zvm.h"
#include "scene/kzcameranode.h"

#include <QString>

class QDataStream;

// What the native model file stores of one camera, in stream order: node type code (int), view
// kind (int), name (string), viewport width and height (float each), orthographic flag (bool),
// field of view (float), pan offset, target, rotation as pitch, yaw, roll (three floats each),
// distance (float), reverse flag (bool), pivot shift (three floats), orthographic scale (float)
// and the five view option flags (bool each). Floats follow the stream's floating-point precision.
struct KZCameraRecord
{
    qint32 nodeType = 0;
    qint32 viewKind = 0;
    QString name;
    float width = 0.0f;
    float height = 0.0f;
    bool ortho = false;
    float fieldOfView = 0.0f;
    zvm::Vector3 panOffset;
    zvm::Vector3 target;
    zvm::Vector3 rotation;  // (pitch, yaw, roll)
    float distance = 0.0f;
    bool reverse = false;
    zvm::Vector3 pivotShift;
    float orthoScale = 0.0f;
    KZViewOptions options;

    // Settles the camera (pan offset re-derived, matrices rebuilt, pivot shift recomputed for the
    // current target; the picture does not move) and takes its values.
    static KZCameraRecord capture(KZCameraNode &camera);

    void write(QDataStream &out) const;
    // Reads a whole record. False, leaving the record unusable, when the stream ends or fails, the
    // type code is not the camera's, or valueFault finds a fault.
    bool read(QDataStream &in);
    // The same for a reader that has already taken the type code from the stream.
    bool readFields(QDataStream &in);
    // Why the stored values cannot be applied, or an empty string when they can: a field of view
    // outside 1 to 120 degrees, a number that is not finite, or a viewport size outside the int
    // range (the camera takes whole pixels). Every reader of a record checks it.
    QString valueFault() const;

    // Rebuilds the camera from the record: reset, viewport size, stored state, reverse flag (not
    // on the UV camera), orthographic scale when orthographic, view options; then finishChange.
    // The caller picks the camera of the record's view kind.
    void applyTo(KZCameraNode &camera) const;
};
