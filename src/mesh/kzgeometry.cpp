/*
 * Computes areas, orientations, intersections, closest points and normals for 2D and 3D points,
 * and keeps the bounds of a 2D rectangle. The free functions hold no state between calls; where
 * one returns false its output arguments are left alone, though the ray test has by then already
 * normalised the caller's direction. Triangle, quad and polygon normals share one cross-product
 * order, so changing it in one place would make them disagree. A rectangle is meant to start from
 * the empty value and then take in points or other rectangles, which works because the empty
 * bounds lose against any ordinary coordinate.
 */
#include "mesh/kzgeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// Normalises unless all components are exactly 0.
Vector3 unitOrZero(const Vector3 &v)
{
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
        return v;
    // The squares of very small components can underflow, so the length may be 0 although the
    // vector is not; such a vector is returned unchanged instead of being divided by 0.
    const float l = v.length();
    return l > 0.0f ? v / l : v;
}

} // namespace

float triangleArea(const Vector3 &a, const Vector3 &b, const Vector3 &c)
{
    return (b - a).cross(c - a).length() * 0.5f;
}

float triangleArea2D(const Vector2 &a, const Vector2 &b, const Vector2 &c)
{
    const Vector2 u = b - a, w = c - a;
    const float uu = u.lengthSquared(), ww = w.lengthSquared(), uw = u.dot(w);
    const float l = std::sqrt(uu * ww);
    if (l == 0.0f)
        return 0.0f;
    const float cosine = std::fabs(uw) / l;
    if (cosine > 0.99999f && cosine < 1.00001f)
        return 0.0f;
    // By Lagrange's identity the root is |u x w|, the parallelogram's area. With u = (4, 0) and w
    // = (0, 3) it is sqrt(16 * 9 - 0) = 12, so the area is 6. Rounding can push the difference
    // slightly below 0, which max() keeps out of sqrt.
    return std::sqrt(std::max(0.0f, uu * ww - uw * uw)) * 0.5f;
}

int orientation2D(const Vector2 &a, const Vector2 &b, const Vector2 &c)
{
    // This is twice the signed area: (0, 0), (1, 0), (0, 1) gives 1, hence counter-clockwise.
    // There is no tolerance, so only an exact 0 (or NaN) counts as collinear.
    const float v = a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y);
    return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
}

bool pointInTriangle2D(const Vector2 &p, const Vector2 &a, const Vector2 &b, const Vector2 &c)
{
    // Solves a + s(p - a) = b + u(c - b). The determinant is 0 when p equals a or when the ray
    // runs parallel to b-c.
    const float den = (p - a).cross(c - b);
    if (den == 0.0f)
        return false;
    const float sNum = (a.y - b.y) * (c.x - b.x) - (a.x - b.x) * (c.y - b.y);
    const float uNum = (a.y - b.y) * (p.x - a.x) - (a.x - b.x) * (p.y - a.y);
    const double s = double(sNum) / den;
    const double u = double(uNum) / den;
    // s >= 1 puts p no farther from a than the opposite side, and u in [0, 1] keeps the hit on
    // that side. For a = (0, 0), b = (2, 0), c = (0, 2), p = (0.5, 0.5): den = 2, sNum = 4, uNum =
    // 1, so s = 2, u = 0.5 and p is inside.
    return s >= 1.0 && u >= 0.0 && u <= 1.0;
}

bool intersectSegments2D(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &d,
                         float *t, float *u)
{
    const Vector2 ab = b - a, cd = d - c, ac = c - a;
    const float den = ab.cross(cd);
    // Parallel segments are a miss even when they lie on one line and overlap.
    if (den == 0.0f)
        return false;
    const float tt = ac.cross(cd) / den;
    const float uu = ac.cross(ab) / den;
    // The half-open ranges count a crossing at the joint of two chained segments once: it is t = 1
    // on the first, which is rejected, and t = 0 on the second. The negated form also rejects NaN.
    if (!(tt >= 0.0f && tt < 1.0f && uu >= 0.0f && uu < 1.0f))
        return false;
    if (t)
        *t = tt;
    if (u)
        *u = uu;
    return true;
}

bool intersectRayTriangle(const Vector3 &o, Vector3 &dir, const Vector3 &c0, const Vector3 &c1,
                          const Vector3 &c2, float *t, float *u, float *v)
{
    dir.normalize();
    const Vector3 e1 = c1 - c0, e2 = c2 - c0;
    const Vector3 pv = dir.cross(e2);
    const float det = e1.dot(pv);
    const Vector3 tv = o - c0;
    float uu, vv;
    Vector3 qv;
    // With a unit dir, |det| is at most twice the triangle's area, so the threshold depends on
    // triangle size as well as on the ray's angle. The bounds are tested against det itself, which
    // postpones the division until a hit is certain.
    if (double(det) > 0.001) {
        uu = tv.dot(pv);
        if (uu < 0.0f || uu > det)
            return false;
        qv = tv.cross(e1);
        vv = dir.dot(qv);
        if (vv < 0.0f || uu + vv > det)
            return false;
    } else if (double(det) < -0.001) {
        // A negative det means the ray meets the other side. uu and vv then carry the same sign as
        // det, so each comparison is mirrored, and the later division makes them positive again.
        uu = tv.dot(pv);
        if (uu > 0.0f || uu < det)
            return false;
        qv = tv.cross(e1);
        vv = dir.dot(qv);
        if (vv > 0.0f || uu + vv < det)
            return false;
    } else {
        return false;
    }
    const float inv = 1.0f / det;
    if (t)
        *t = e2.dot(qv) * inv;
    if (u)
        *u = uu * inv;
    if (v)
        *v = vv * inv;
    return true;
}

bool intersectLinePlane(Vector3 &out, const float plane[4], const Vector3 &p0, const Vector3 &p1)
{
    const Vector3 n(plane[1], plane[2], plane[3]);
    const Vector3 dir = p1 - p0;
    const float den = n.dot(dir);
    if (den == 0.0f)
        return false;
    // s is the negated line parameter, hence the subtraction below. For the plane z = 2, stored as
    // (-2, 0, 0, 1), and a line from the origin to (0, 0, 1), s = -2 and out = (0, 0, 2). The
    // normal need not be unit length, since its scale cancels.
    const float s = (n.dot(p0) + plane[0]) / den;
    out = p0 - dir * s;
    return true;
}

void closestPointOnSegment2D(Vector2 &out, const Vector2 &a, const Vector2 &b, const Vector2 &p)
{
    const Vector2 ab = b - a;
    const float s = (p - a).dot(ab) / ab.lengthSquared();
    if (!(s > 0.0f)) // also NaN, as for a == b
        out = a;
    else if (s >= 1.0f)
        out = b;
    else
        out = Vector2(float(double(a.x) + double(s) * ab.x), float(double(a.y) + double(s) * ab.y));
}

void closestPointOnSegment(Vector3 &out, const Vector3 &a, const Vector3 &b, const Vector3 &p)
{
    const Vector3 ab = b - a;
    const float s = (p - a).dot(ab) / ab.lengthSquared();
    // When a == b, s is 0/0 = NaN and fails the comparison, so a is returned. Clamped results copy
    // the end point exactly rather than interpolating it.
    if (!(s > 0.0f))
        out = a;
    else if (s >= 1.0f)
        out = b;
    else
        out = Vector3(float(double(a.x) + double(s) * ab.x), float(double(a.y) + double(s) * ab.y),
                      float(double(a.z) + double(s) * ab.z));
}

bool closestPointsOfLines(const Vector3 &p0, const Vector3 &p1, const Vector3 &q0, const Vector3 &q1,
                          Vector3 &a, Vector3 &b)
{
    const Vector3 u = p1 - p0;
    const Vector3 v = q1 - q0;
    const double uu = double(u.dot(u));
    const double vv = double(v.dot(v));
    if (!(uu > 0.0) || !(vv > 0.0))
        return false;
    const double uv = double(u.dot(v));
    // |cos| above cos(1 degree): the lines are (almost) parallel.
    const double cosine = uv / std::sqrt(uu * vv);
    if (std::fabs(cosine) > 0.99984769515639)
        return false;
    const Vector3 w = p0 - q0;
    const double uw = double(u.dot(w));
    const double vw = double(v.dot(w));
    // The s and t below make the connecting vector perpendicular to both directions. d equals uu *
    // vv * sin^2 of the angle between the lines, so the parallel test above keeps it away from 0.
    const double d = uu * vv - uv * uv;
    const double s = (uv * vw - vv * uw) / d;
    const double t = (uu * vw - uv * uw) / d;
    a = p0 + u * float(s);
    b = q0 + v * float(t);
    return true;
}

double squaredDistanceToSegment2D(const Vector2 &p, const Vector2 &a, const Vector2 &b,
                                  Vector2 *closest, float *param)
{
    const Vector2 ab = b - a;
    float s = (p - a).dot(ab) / ab.lengthSquared();
    // Also catches the NaN of a == b, so the result is then the distance to a.
    if (!(s > 0.0f))
        s = 0.0f;
    else if (s >= 1.0f)
        s = 1.0f;
    const double cx = double(a.x) + double(s) * ab.x;
    const double cy = double(a.y) + double(s) * ab.y;
    if (closest)
        *closest = Vector2(float(cx), float(cy));
    if (param)
        *param = s;
    // Measured from the double coordinates, not from the rounded point handed out through closest.
    const double dx = double(p.x) - cx, dy = double(p.y) - cy;
    return dx * dx + dy * dy;
}

void triangleNormal(Vector3 &out, const Vector3 &a, const Vector3 &b, const Vector3 &c)
{
    // For (0, 0, 0), (1, 0, 0), (0, 1, 0) this gives (0, 0, -1). Collinear corners with an exactly
    // zero cross product give the zero vector.
    out = unitOrZero((b - c).cross(a - b));
}

void normalizeVector3(Vector3 &v)
{
    v.normalize();
}

void quadNormal(Vector3 &out, const Vector3 &a, const Vector3 &b, const Vector3 &c,
                const Vector3 &d)
{
    Vector3 m1, m2, m3, m4;
    triangleNormal(m1, a, b, c);
    triangleNormal(m2, a, c, d);
    triangleNormal(m3, b, c, d);
    triangleNormal(m4, b, d, a);
    // m1 and m2 belong to the split along a-c, m3 and m4 to the one along b-d. Their dot product
    // is the cosine of the fold, so the larger one marks the flatter split; a tie takes b-d.
    out = m1.dot(m2) > m3.dot(m4) ? m1 + m2 : m3 + m4;
    out.normalize();
}

void polygonNormal(Vector3 &out, const Vector3 *p, int n)
{
    out = Vector3();
    if (!p || n < 3)
        return;

    Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[i][k]);
            hi[k] = std::max(hi[k], p[i][k]);
        }
    }
    // axisA becomes the axis of largest extent and axisB the second largest. Extents (4, 1, 3)
    // give axisA = 0 and axisB = 2.
    const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
    int axisA, axisB;
    if (ex < ey) {
        if (ey < ez) {
            axisA = 2; axisB = 1;
        } else {
            axisA = 1;
            axisB = ez <= ex ? 0 : 2;
        }
    } else if (ez <= ex) {
        axisA = 0;
        axisB = ey >= ez ? 1 : 2;
    } else {
        axisA = 2; axisB = 0;
    }

    int start = -1;
    for (int i = 0; i < n; ++i) {
        if (p[i][axisA] == lo[axisA] && (start < 0 || p[i][axisB] < p[start][axisB]))
            start = i;
    }
    if (start < 0) // only with NaN coordinates
        start = 0;

    Vector3 c;
    for (int i = 0; i < n; ++i)
        c += p[i];
    c *= 1.0f / float(n);

    // The point farthest from the mean along this direction is a convex corner, where the local
    // turn shows the winding of the loop; at a reflex corner it would be reversed.
    const Vector3 d = (p[start] - c).normalized();
    int extreme = start;
    float best = (p[start] - c).dot(d);
    for (int i = 0; i < n; ++i) {
        const float proj = (p[i] - c).dot(d);
        if (proj > best) {
            best = proj;
            extreme = i;
        }
    }

    const Vector3 &pi = p[extreme];
    const Vector3 &prev = p[(extreme + n - 1) % n];
    const Vector3 &next = p[(extreme + 1) % n];
    const Vector3 r = unitOrZero((pi - next).cross(prev - pi));

    Vector3 sum;
    // Visits each edge once, starting after the extreme corner, and forms a triangle with the mean
    // c. In a concave loop some of these triangles face against r; they are flipped so that their
    // area adds to the sum instead of cancelling it. If r is zero, the dot product is 0 and the
    // triangles keep their own direction.
    for (int k = extreme + 1; k <= extreme + n; ++k) {
        const Vector3 &a = p[(k - 1) % n];
        const Vector3 &b = p[k % n];
        const Vector3 m = unitOrZero((a - b).cross(c - a));
        const float weight = (a - c).cross(b - c).length() * 0.5f;
        if (m.dot(r) >= 0.0f)
            sum += m * weight;
        else
            sum -= m * weight;
    }
    out = sum.normalized();
}

// ---------------------------------------------------------------- KZRect2D

KZRect2D KZRect2D::empty()
{
    return {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
}

void KZRect2D::extend(const Vector2 &p)
{
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

void KZRect2D::unite(const KZRect2D &r)
{
    // Uniting with the empty rectangle changes nothing, as its bounds lose each comparison.
    minX = std::min(minX, r.minX);
    minY = std::min(minY, r.minY);
    maxX = std::max(maxX, r.maxX);
    maxY = std::max(maxY, r.maxY);
}

void KZRect2D::grow(float dx, float dy)
{
    // Each side moves, so the width changes by 2 * dx. Negative amounts shrink the rectangle and
    // can leave it invalid.
    minX -= dx;
    minY -= dy;
    maxX += dx;
    maxY += dy;
}

bool KZRect2D::contains(const Vector2 &p) const
{
    return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
}

bool KZRect2D::overlaps(const KZRect2D &r) const
{
    // Interval overlap on both axes (closed). Testing corner containment alone would miss
    // two rectangles crossing like a plus sign.
    return isValid() && r.isValid() && minX <= r.maxX && r.minX <= maxX && minY <= r.maxY
           && r.minY <= maxY;
}

KZRect2D KZRect2D::intersected(const KZRect2D &a, const KZRect2D &b)
{
    const KZRect2D r{std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX),
                     std::min(a.maxY, b.maxY)};
    // Rectangles that only touch give a valid one of zero width or height. An inverted result is
    // replaced by the empty value because its leftover bounds would spoil a later extend(): minX
    // 5, maxX 3 extended by x = 10 would start at 5 instead of 10.
    return r.isValid() ? r : empty();
}
