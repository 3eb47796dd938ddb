#pragma once

#include "math/zvm.h"

#include <QtGlobal>

class KZFace;
class KZNullNode;
struct KZTransformSRT;

// Read-only point, line and plane queries shared by the mesh edits, the tools and the modifiers.
// None of them allocates. The mesh-element queries are members of KZMeshNode.
//
// Planes are four floats (d, nx, ny, nz) with a unit normal. Everything else here (mirrorMatrix,
// intersectLinePlane, the node mirror plane) reads them as n . x + d = 0; planeDistance alone
// reads d with the opposite sign, as n . x = d.

// (p - d n) . n: the signed distance from the plane n . x = d for a unit n.
float planeDistance(const zvm::Vector3 &p, const float plane[4]);
// (p - q) . n for a plane through q with normal n.
float pointPlaneOffset(const zvm::Vector3 &p, const zvm::Vector3 &q, const zvm::Vector3 &n);
// |p - (a + s e)| with e = b - a and s = (p - a) . e: the distance from p to the line through a
// and b only when b - a has unit length.
float pointLineDistance2D(const zvm::Vector2 &p, const zvm::Vector2 &a, const zvm::Vector2 &b);
// Squared distance from p to the segment a-b.
float pointSegmentDistanceSquared(const zvm::Vector3 &a, const zvm::Vector3 &b,
                                  const zvm::Vector3 &p);
// Foot of p on the line through a and b; a when a and b coincide.
zvm::Vector3 closestPointOnLine(const zvm::Vector3 &p, const zvm::Vector3 &a,
                                const zvm::Vector3 &b);
// The closest points of the line through p1, p2 (out[0]) and the line through p3, p4 (out[1]).
// False, with out untouched, when a line is degenerate or the two are within one degree of
// parallel.
bool angleBetweenLines(zvm::Vector3 out[2], const zvm::Vector3 &p1, const zvm::Vector3 &p2,
                       const zvm::Vector3 &p3, const zvm::Vector3 &p4);
// Angle between two vectors in degrees (0 to 180); 0 when either is zero.
float angleBetweenDegrees(const zvm::Vector3 &a, const zvm::Vector3 &b);

// The mirror plane of a node: through its translation t, normal n = its rotation applied to
// (-1, 0, 0) (normalised), d = -(n . t). The scale takes no part.
void nodeMirrorPlane(const KZNullNode *node, float plane[4]);
// p reflected across the node's mirror plane.
zvm::Vector3 mirrorPointAcrossNode(const KZNullNode *node, const zvm::Vector3 &p);
// rotation applied to (p * scale, component-wise), plus translation.
zvm::Vector3 transformPointSRT(const KZTransformSRT &srt, const zvm::Vector3 &p);

// Position of the first corner of the face using vertex v, or -1 (also for a null face).
int faceCornerIndex(qint32 v, const KZFace *face);
