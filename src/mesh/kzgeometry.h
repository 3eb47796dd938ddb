#pragma once

#include "math/zvm.h"

// Small planar and spatial geometry helpers shared by the mesh code, the triangulator and the
// tools. Their thresholds and degenerate-input results are conventions callers rely on.
//
// Normal convention: the normal of a triangle (a, b, c) is normalize((b - c) x (a - b)), the
// negated right-hand normal: seen from the side the normal points to, a, b, c run clockwise.
// Triangle, quad and polygon normals all follow it.
//
// A plane is four floats (d, nx, ny, nz): nx*x + ny*y + nz*z + d = 0.

float triangleArea(const zvm::Vector3 &a, const zvm::Vector3 &b, const zvm::Vector3 &c);
// 0 for coincident or nearly collinear sides (|cos| within 1e-5 of 1).
float triangleArea2D(const zvm::Vector2 &a, const zvm::Vector2 &b, const zvm::Vector2 &c);
// 1 counter-clockwise (y up), -1 clockwise, 0 collinear.
int orientation2D(const zvm::Vector2 &a, const zvm::Vector2 &b, const zvm::Vector2 &c);
// True when the ray from a through p meets the closed segment b-c at or beyond p: p inside or
// on the triangle, except p == a. False for every p when a, b, c are collinear.
bool pointInTriangle2D(const zvm::Vector2 &p, const zvm::Vector2 &a, const zvm::Vector2 &b,
                       const zvm::Vector2 &c);
// Segments a-b and c-d; start points count, end points do not (0 <= t < 1, 0 <= u < 1).
// t and u are written only on a hit.
bool intersectSegments2D(const zvm::Vector2 &a, const zvm::Vector2 &b, const zvm::Vector2 &c,
                         const zvm::Vector2 &d, float *t = nullptr, float *u = nullptr);
// Moller-Trumbore without culling. dir is normalised in place, so that the hit point is
// o + t * dir = (1 - u - v) c0 + u c1 + v c2. Hits behind the origin (t < 0) are reported;
// rays within |det| <= 0.001 of the triangle's plane miss. Outputs are written only on a hit.
bool intersectRayTriangle(const zvm::Vector3 &o, zvm::Vector3 &dir, const zvm::Vector3 &c0,
                          const zvm::Vector3 &c1, const zvm::Vector3 &c2, float *t = nullptr,
                          float *u = nullptr, float *v = nullptr);
// Intersection of the infinite line through p0 and p1 with the plane; false when parallel.
bool intersectLinePlane(zvm::Vector3 &out, const float plane[4], const zvm::Vector3 &p0,
                        const zvm::Vector3 &p1);
// Closest point of segment a-b to p (a when a == b).
void closestPointOnSegment2D(zvm::Vector2 &out, const zvm::Vector2 &a, const zvm::Vector2 &b,
                             const zvm::Vector2 &p);
void closestPointOnSegment(zvm::Vector3 &out, const zvm::Vector3 &a, const zvm::Vector3 &b,
                           const zvm::Vector3 &p);
// The closest points a (on the line through p0, p1) and b (on the line through q0, q1) of two
// lines. False, with nothing written, when either line is degenerate or the angle between them is
// below 1 degree or above 179 degrees.
bool closestPointsOfLines(const zvm::Vector3 &p0, const zvm::Vector3 &p1, const zvm::Vector3 &q0,
                          const zvm::Vector3 &q1, zvm::Vector3 &a, zvm::Vector3 &b);
// Squared distance from p to segment a-b; optional closest point and its parameter (0 or 1
// when clamped).
double squaredDistanceToSegment2D(const zvm::Vector2 &p, const zvm::Vector2 &a,
                                  const zvm::Vector2 &b, zvm::Vector2 *closest = nullptr,
                                  float *param = nullptr);

void triangleNormal(zvm::Vector3 &out, const zvm::Vector3 &a, const zvm::Vector3 &b,
                    const zvm::Vector3 &c);
// In place; a length that is not greater than 0 gives the zero vector.
void normalizeVector3(zvm::Vector3 &v);
// Sum of the normals of the flatter of the two diagonal splits, normalised.
void quadNormal(zvm::Vector3 &out, const zvm::Vector3 &a, const zvm::Vector3 &b,
                const zvm::Vector3 &c, const zvm::Vector3 &d);
// Area-weighted fan normal of a loop, oriented by the winding at an extreme (convex) corner.
// Fewer than three points give the zero vector.
void polygonNormal(zvm::Vector3 &out, const zvm::Vector3 *points, int count);

// Catmull-Rom segment between p1 and p2 at t in [0, 1] (Vector2, Vector3 or Vector4).
template<typename T>
T catmullRom(const T &p0, const T &p1, const T &p2, const T &p3, float t)
{
    return p1
           + ((p2 - p0) + ((p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3)
                           + (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t)
                              * t)
                 * (0.5f * t);
}

// Axis-aligned 2D rectangle; the empty one has its minima at the largest float and its
// maxima at the negative of it, so extending it by a point gives that point.
struct KZRect2D
{
    float minX;
    float minY;
    float maxX;
    float maxY;

    static KZRect2D empty();
    bool isValid() const { return maxX >= minX && maxY >= minY; }
    void extend(const zvm::Vector2 &p);
    void unite(const KZRect2D &r);
    void grow(float dx, float dy);
    // Closed containment.
    bool contains(const zvm::Vector2 &p) const;
    bool overlaps(const KZRect2D &r) const;
    // The overlap of two rectangles, or the empty rectangle when they do not overlap.
    static KZRect2D intersected(const KZRect2D &a, const KZRect2D &b);
};
