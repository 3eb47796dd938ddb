#pragma once

#include "math/zvm.h"
#include "script/bindings/kzscriptmetatype.h"

class QScriptEngine;
class QString;

// The script classes Vector2, Vector3, Quaternion and Matrix4 hold a zvm value by value in a
// variant object. Members change their receiver in place and return a copy of it; arguments of
// another class are ignored; a member called on something that is not a value of its class
// throws TypeError "Error".
KZ_DECLARE_SCRIPT_METATYPE(zvm::Vector2, "Vector2")
KZ_DECLARE_SCRIPT_METATYPE(zvm::Vector3, "Vector3")
KZ_DECLARE_SCRIPT_METATYPE(zvm::Quaternion, "Quaternion")
KZ_DECLARE_SCRIPT_METATYPE(zvm::Matrix4, "Matrix4")

// The text forms print shows for the four classes.
QString vector2ToString(const QVariant &value);
QString vector3ToString(const QVariant &value);
QString quaternionToString(const QVariant &value);
QString matrix4ToString(const QVariant &value);

namespace kzmathscript {

// The quaternion scaled to length 1 by the reciprocal estimate of the processor refined by one
// Newton step (an exact reciprocal where there is no estimate); the zero quaternion becomes the
// identity.
zvm::Quaternion normalized(const zvm::Quaternion &q);
// The shortest-arc rotation from direction a to direction b; parallel, opposite and zero-length
// directions give the identity.
zvm::Quaternion vectorToVector(const zvm::Vector3 &a, const zvm::Vector3 &b);
// p moved toward q by t along the great circle (no sign flip). Nearly equal and opposite
// quaternions (q and -q are one rotation) leave p unchanged.
zvm::Quaternion slerp(const zvm::Quaternion &p, const zvm::Quaternion &q, float t);

} // namespace kzmathscript
