#pragma once

#include "math/zvm.h"

class KZBone;
class KZBoneContainer;

// The reflection of a skeleton across its own plane x = 0. Bones are placed in scene
// coordinates, so there the plane runs through the container's translation with the container's
// turned x axis as its normal (the container's scale, along its own axes, leaves the plane in
// place). Every symmetric edit of a skeleton mirrors through this one reflection: the partner
// search, the bone tool's mirrored creation and drags, and the Bone menu's symmetry commands.
struct KZBoneMirror
{
    zvm::Vector3 origin;
    zvm::Vector3 normal{1.0f, 0.0f, 0.0f};
    zvm::Matrix4 matrix;  // the affine reflection of points

    // The plane x = 0 through the origin without a container.
    explicit KZBoneMirror(const KZBoneContainer *container = nullptr);

    // Signed distance from the plane, positive on the side of the container's +x.
    float side(const zvm::Vector3 &p) const { return normal.dot(p - origin); }
    // The side a bone lies on: its head's, or its tail's when the head lies on the plane (within
    // the margin). Two legs hanging from one joint on the plane share their head, whose side is
    // only rounding noise and the same for both; their tails tell them apart.
    float side(const KZBone *bone, float margin) const;
    zvm::Vector3 point(const zvm::Vector3 &p) const { return p * matrix; }
    zvm::Vector3 vector(const zvm::Vector3 &v) const { return v - normal * (2.0f * v.dot(normal)); }
    // A turn seen in the mirror, L T L for the reflection L: about the mirrored axis, the other way.
    zvm::Quaternion turn(const zvm::Quaternion &q) const;
    // A frame (a bone's rest rotation, a handle's orientation) seen in the mirror, kept a rotation:
    // its y and z axes are the mirrored ones, its x axis the mirrored one turned round.
    zvm::Quaternion orientation(const zvm::Quaternion &q) const;
};
