#pragma once

#include "math/kzangles.h"
#include "math/zvm.h"

// Small matrix helpers of the camera, in the camera's conventions: row vectors (p * M), angles in
// degrees converted as angle * (1/180) * pi.
namespace kzcamera {

using kzangles::kPi;

inline double radians(float degrees) { return double(degrees) * (1.0 / 180.0) * kPi; }

// Rx maps (x, y, z) to (x, y c - z s, y s + z c); Ry to (x c + z s, y, -x s + z c); Rz to
// (x c - y s, x s + y c, z).
zvm::Matrix4 rotationX(float degrees);
zvm::Matrix4 rotationY(float degrees);
zvm::Matrix4 rotationZ(float degrees);
zvm::Matrix4 translationMatrix(const zvm::Vector3 &t);

// (p, 1) * M as four components.
zvm::Vector4 transformHomogeneous(const zvm::Vector3 &p, const zvm::Matrix4 &m);
// (p, 1) * M with x, y, z divided by the fourth component unless it is exactly 1.
zvm::Vector3 transformPoint(const zvm::Vector3 &p, const zvm::Matrix4 &m);
// v * (upper 3 x 3 part of M): directions, no translation.
zvm::Vector3 transformDirection(const zvm::Vector3 &v, const zvm::Matrix4 &m);
// The inverse; a singular matrix comes back unchanged.
zvm::Matrix4 inverted(const zvm::Matrix4 &m);
// The translation of the inverse of a rigid matrix: minus the translation row times the
// transposed rotation part.
zvm::Vector3 rigidEye(const zvm::Matrix4 &m);
// Where the line through a and b meets the plane through p with the given normal; (0, 0, 0)
// when the line is parallel to the plane.
zvm::Vector3 linePlaneIntersection(const zvm::Vector3 &a, const zvm::Vector3 &b,
                                   const zvm::Vector3 &p, const zvm::Vector3 &normal);

} // namespace kzcamera
