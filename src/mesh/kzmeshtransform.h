#pragma once

#include <QVector>

class KZCameraNode;
struct KZSelectionPair;
struct KZTransformSRT;

namespace zvm {
class Quaternion;
class Vector3;
}

// Live transforms of the gathered selection, run on every mouse move of a drag: each places the
// vertices from their gathered positions (gatherSelections), so the last call alone decides the
// result, and pushes nothing (the release commits through transformSelection).
//
// The symmetric family moves every editable unlocked mesh (see kzmeshcommit.h). With the selection
// modes' symmetry switch on, a vertex gathered within the symmetry threshold of its node's mirror
// plane stays on the plane and no vertex crosses it; the threshold is the camera's pixel scale of
// "Operation/SymmetryMargin" squared (0 without a camera). Afterwards each pair's target is set to
// the reflection of its source. Moved meshes, and the source meshes of the modifiers owning them,
// are marked geometry-dirty. Each returns the number of gathered vertices placed (pairs not
// counted).

// Translation by the vector.
int moveGatheredSelectionSymmetric(const KZCameraNode *camera, const zvm::Vector3 &translation,
                                   const QVector<KZSelectionPair> &pairs);
// Rotation by angle radians about the axis (any length; a zero axis does not rotate) through pivot.
int rotateGatheredSelectionSymmetric(const KZCameraNode *camera, const zvm::Vector3 &pivot,
                                     const zvm::Vector3 &axis, float angle,
                                     const QVector<KZSelectionPair> &pairs);
// Rotation by the quaternion, expressed in the axes of the frame rotation, about pivot.
int rotateGatheredSelectionInFrame(const KZCameraNode *camera, const zvm::Vector3 &pivot,
                                   const zvm::Quaternion &frame, const zvm::Quaternion &rotation,
                                   const QVector<KZSelectionPair> &pairs);
// Scaling by the three factors along the axes of the frame rotation, about pivot.
int scaleGatheredSelectionSymmetric(const KZCameraNode *camera, const zvm::Vector3 &pivot,
                                    const zvm::Vector3 &scale, const zvm::Quaternion &frame,
                                    const QVector<KZSelectionPair> &pairs);

// Plain move of the universal tool: every gathered vertex of each selected, unlocked mesh of the
// node tree goes to its gathered position + (to - from); no symmetry, no pairs.
void moveGatheredSelection(const zvm::Vector3 &from, const zvm::Vector3 &to);

// point in the local space of the transform: translation taken off, rotation undone, each
// component divided by the scale's (0 where the scale component is within float epsilon of 0).
zvm::Vector3 &worldToLocal(zvm::Vector3 &out, const KZTransformSRT &transform,
                           const zvm::Vector3 &point);
// The inverse: each component multiplied by the scale's, then rotated, then translated.
zvm::Vector3 localToWorld(const KZTransformSRT &transform, const zvm::Vector3 &point);
