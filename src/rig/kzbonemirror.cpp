#include "rig/kzbonemirror.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"

#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

KZBoneMirror::KZBoneMirror(const KZBoneContainer *container)
{
    if (container) {
        origin = container->translation;
        // A rotation without a length (or not finite) keeps the container's x axis.
        const float length = container->rotation.length();
        if (length > 0.0f && std::isfinite(length))
            normal = (Vector3(1.0f, 0.0f, 0.0f) * container->rotation).normalized();
    }
    zvm::mirrorMatrix(matrix, -normal.dot(origin), normal.x, normal.y, normal.z);
}

float KZBoneMirror::side(const KZBone *bone, float margin) const
{
    const float head = side(bone->restHead());
    return std::fabs(head) < margin ? side(bone->restTail()) : head;
}

Quaternion KZBoneMirror::turn(const Quaternion &q) const
{
    const Vector3 axis = vector(Vector3(q.x, q.y, q.z));
    return Quaternion(q.w, -axis.x, -axis.y, -axis.z);
}

Quaternion KZBoneMirror::orientation(const Quaternion &q) const
{
    // L Q Lx: the mirrored axes, x turned round so that the frame stays right-handed.
    const Vector3 x = vector(Vector3(1.0f, 0.0f, 0.0f) * q) * -1.0f;
    const Vector3 y = vector(Vector3(0.0f, 1.0f, 0.0f) * q);
    const Vector3 z = vector(Vector3(0.0f, 0.0f, 1.0f) * q);
    zvm::Matrix4 m;
    m.m[0] = x.x; m.m[1] = x.y; m.m[2] = x.z;
    m.m[4] = y.x; m.m[5] = y.y; m.m[6] = y.z;
    m.m[8] = z.x; m.m[9] = z.y; m.m[10] = z.z;
    Quaternion result;
    result.setRotation(m);
    return result;
}
