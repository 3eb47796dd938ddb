// Read-only geometry queries: points, lines and planes, and the element lookups of KZMeshNode.
#include "mesh/kzmeshqueries.h"

#include "math/kzangles.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "scene/kznullnode.h"
#include "scene/kztransformsrt.h"

#include <cfloat>
#include <cmath>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// The corner's vertex position; false when the corner names no vertex.
bool cornerPosition(const KZMeshNode *mesh, const KZFace *face, int corner, Vector3 &out)
{
    const KZVertex *vertex = mesh->cornerVertex(face, corner);
    if (!vertex)
        return false;
    out = vertex->position;
    return true;
}

// Whether the face runs from lower to higher: the corner after the first corner holding lower
// (corner 0 when none does) holds higher.
bool runsLowerToHigher(const KZFace *face, qint32 lower, qint32 higher)
{
    // The count divides below, so callers must rule out faces without corners first; the queries
    // here do so before asking for the direction.
    const int n = face->cornerCount;
    int i = faceCornerIndex(lower, face);
    if (i < 0)
        i = 0;
    return face->vertexIndices[(i + 1) % n] == higher;
}

} // namespace

// --- Points, lines and planes -------------------------------------------------------------------

float planeDistance(const Vector3 &p, const float plane[4])
{
    const Vector3 n(plane[1], plane[2], plane[3]);
    // n * d is the plane's point nearest the origin. With d = 3 and n = (0, 0, 1), the point (0,
    // 0, 5) gives 2.
    return (p - n * plane[0]).dot(n);
}

float pointPlaneOffset(const Vector3 &p, const Vector3 &q, const Vector3 &n)
{
    return (p - q).dot(n);
}

float pointLineDistance2D(const Vector2 &p, const Vector2 &a, const Vector2 &b)
{
    const Vector2 e = b - a;
    // When a and b coincide, e and s are zero and the result is the plain distance from p to a.
    const float s = (p - a).dot(e);
    return (p - (a + e * s)).length();
}

float pointSegmentDistanceSquared(const Vector3 &a, const Vector3 &b, const Vector3 &p)
{
    const Vector3 ab = b - a;
    const Vector3 ap = p - a;
    // The foot lies at or before a, so a is the nearest point. Coinciding ends also leave here
    // with a zero dot product, which keeps the division at the end away from a zero length.
    if (ab.dot(ap) < FLT_EPSILON)
        return ap.lengthSquared();
    const Vector3 bp = p - b;
    if ((a - b).dot(bp) < FLT_EPSILON)
        return bp.lengthSquared();
    // The cross product's length is the segment's length times the height of p above it. For a =
    // (0, 0, 0), b = (4, 0, 0) and p = (1, 3, 0) that is 144 / 16 = 9.
    return ab.cross(ap).lengthSquared() / ab.lengthSquared();
}

Vector3 closestPointOnLine(const Vector3 &p, const Vector3 &a, const Vector3 &b)
{
    // normalized() gives the zero vector for a non-positive length, and with it a.
    const Vector3 u = (b - a).normalized();
    return a + u * (p - a).dot(u);
}

bool angleBetweenLines(Vector3 out[2], const Vector3 &p1, const Vector3 &p2, const Vector3 &p3,
                       const Vector3 &p4)
{
    const Vector3 d1 = p2 - p1;
    const Vector3 d2 = p4 - p3;
    if (d1.lengthSquared() == 0.0f || d2.lengthSquared() == 0.0f)
        return false;
    const Vector3 u = d1 / d1.length();
    const Vector3 w = d2 / d2.length();

    // Within one degree of parallel (either way) the closest points run off to infinity.
    const double degrees = double(angleBetweenDegrees(u, w));
    // The negated comparison also turns away a NaN angle from bad coordinates.
    if (degrees > 179.0 || !(degrees >= 1.0))
        return false;

    float c = u.dot(w);
    if (c > -FLT_EPSILON && c < FLT_EPSILON)
        c = 0.0f;
    const float den = 1.0f - c * c;
    if ((den > -FLT_EPSILON && den < FLT_EPSILON) || den == 0.0f)
        return false;

    // The joining segment must be perpendicular to both lines, which gives t - c s = b and c t - s
    // = a. For the x axis and a line through (3, -2, 5) along y, c = 0, a = -2 and b = 3, so t = 3
    // and s = 2: the points are (3, 0, 0) and (3, 0, 5).
    const Vector3 r = p3 - p1;
    const float a = r.dot(w);
    const float b = r.dot(u);
    const float s = (b * c - a) / den;
    const float t = (b - a * c) / den;
    out[0] = p1 + u * t;
    out[1] = p3 + w * s;
    return true;
}

float angleBetweenDegrees(const Vector3 &a, const Vector3 &b)
{
    // Doubles hold the product where a float would overflow: two vectors of length 1e10 give 1e40.
    const double d = std::sqrt(double(a.lengthSquared()) * double(b.lengthSquared()));
    if (d == 0.0)
        return 0.0f;
    const double c = double(a.dot(b)) / d;
    // Rounding can carry the cosine of parallel vectors slightly past 1, where acos would return
    // NaN.
    if (c >= 1.0)
        return 0.0f;
    if (c <= -1.0)
        return 180.0f;
    return float(std::acos(c) * kzangles::kRadToDeg);
}

void nodeMirrorPlane(const KZNullNode *node, float plane[4])
{
    // A rotation quaternion of length L would scale the normal by L squared.
    const Vector3 n = (Vector3(-1.0f, 0.0f, 0.0f) * node->rotation).normalized();
    // The sign makes n . x + d vanish at the translation. An unrotated node at (2, 0, 0) has n =
    // (-1, 0, 0) and d = 2.
    plane[0] = -n.dot(node->translation);
    plane[1] = n.x;
    plane[2] = n.y;
    plane[3] = n.z;
}

Vector3 mirrorPointAcrossNode(const KZNullNode *node, const Vector3 &p)
{
    float plane[4];
    nodeMirrorPlane(node, plane);
    // The plane is already in the sign convention mirrorMatrix reads. With an unrotated node at
    // (2, 0, 0), the point (5, 1, 0) lands on (-1, 1, 0).
    zvm::Matrix4 reflection;
    mirrorMatrix(reflection, plane);
    return p * reflection;
}

Vector3 transformPointSRT(const KZTransformSRT &srt, const Vector3 &p)
{
    // Scaling comes before the rotation, so it stretches along the axes p is given in; with
    // unequal factors the other order gives a different point.
    const Vector3 scaled(p.x * srt.scale.x, p.y * srt.scale.y, p.z * srt.scale.z);
    return scaled * srt.rotation + srt.translation;
}

int faceCornerIndex(qint32 v, const KZFace *face)
{
    if (!face)
        return -1;
    // The clamp keeps a count outside 0 to 4 from reading past the four corner slots.
    const int n = qBound(0, face->cornerCount, 4);
    for (int c = 0; c < n; ++c) {
        if (face->vertexIndices[c] == v)
            return c;
    }
    return -1;
}

// --- Mesh elements ------------------------------------------------------------------------------

KZVertex *KZMeshNode::cornerVertex(const KZFace *face, int corner) const
{
    // The face must not be null and the corner must be 0 to 3; only the vertex index is checked.
    // An emptied vertex slot also gives null.
    const qint32 v = face->vertexIndices[corner];
    return v >= 0 && v < m_vertices.size() ? m_vertices.at(v) : nullptr;
}

Vector3 KZMeshNode::faceCenter(const KZFace *face) const
{
    if (!face || face->cornerCount < 2 || face->cornerCount > 4)
        return {};
    Vector3 sum;
    for (int c = 0; c < face->cornerCount; ++c) {
        Vector3 p;
        // One unresolved corner drops the whole result instead of averaging the rest, so a zero
        // vector can mean either failure or a centre at the origin.
        if (!cornerPosition(this, face, c, p))
            return {};
        sum += p;
    }
    return sum / float(face->cornerCount);
}

Vector3 KZMeshNode::faceNormal(const KZFace *face) const
{
    if (!face || face->cornerCount < 3 || face->cornerCount > 4)
        return {};
    Vector3 p[4];
    // Every corner is resolved before any normal is computed, so a face with a missing vertex gets
    // the zero vector.
    for (int c = 0; c < face->cornerCount; ++c) {
        if (!cornerPosition(this, face, c, p[c]))
            return {};
    }
    Vector3 n;
    if (face->cornerCount == 3)
        triangleNormal(n, p[0], p[1], p[2]);
    else
        quadNormal(n, p[0], p[1], p[2], p[3]);
    return n;
}

int KZMeshNode::findLinePolygon(qint32 a, qint32 b) const
{
    // Each call scans all the face slots; for many lookups, linePolygonSlots gathers the same
    // answers in one pass.
    for (int f = 0; f < m_faces.size(); ++f) {
        const KZFace *face = m_faces.at(f);
        if (!face || face->cornerCount != 2)
            continue;
        const qint32 v0 = face->vertexIndices[0];
        const qint32 v1 = face->vertexIndices[1];
        if ((v0 == a && v1 == b) || (v0 == b && v1 == a))
            return f;
    }
    return -1;
}

QHash<quint64, int> KZMeshNode::linePolygonSlots() const
{
    QHash<quint64, int> lines;
    for (int f = 0; f < m_faces.size(); ++f) {
        const KZFace *face = m_faces.at(f);
        if (!face || face->cornerCount != 2)
            continue;
        const quint64 key = KZEdge::makeKey(face->vertexIndices[0], face->vertexIndices[1]);
        // QHash::insert would replace an earlier entry, so the test keeps the lowest slot, the one
        // findLinePolygon returns. The table is a snapshot and goes stale once faces change.
        if (!lines.contains(key))
            lines.insert(key, f);
    }
    return lines;
}

KZEdge *KZMeshNode::findSharedEdge(int fa, int fb) const
{
    if (fa < 0 || fa >= m_faces.size() || fb < 0 || fb >= m_faces.size())
        return nullptr;
    const KZFace *a = m_faces.at(fa);
    const KZFace *b = m_faces.at(fb);
    if (!a || !b)
        return nullptr;
    const int na = qBound(0, a->cornerCount, 4);
    const int nb = qBound(0, b->cornerCount, 4);
    for (int i = 0; i < na; ++i) {
        // The key ignores direction, so sides match however the two faces are wound: corners 7, 3
        // and 3, 7 both give 7 << 32 | 3. The modulo closes the outline from the last corner to
        // the first.
        const quint64 key = KZEdge::makeKey(a->vertexIndices[i], a->vertexIndices[(i + 1) % na]);
        for (int j = 0; j < nb; ++j) {
            if (KZEdge::makeKey(b->vertexIndices[j], b->vertexIndices[(j + 1) % nb]) != key)
                continue;
            // A matching side without an edge record does not end the search; a later common side
            // may have one.
            if (KZEdge *edge = m_edges.value(key, nullptr))
                return edge;
        }
    }
    return nullptr;
}

int KZMeshNode::findFlippedNeighbour(int f) const
{
    const KZFace *face = f >= 0 && f < m_faces.size() ? m_faces.at(f) : nullptr;
    if (!face || face->cornerCount < 3)
        return -1;
    const int n = qMin(face->cornerCount, 4);
    for (int i = 0; i < n; ++i) {
        const KZEdge *edge = findEdge(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]);
        if (!edge)
            continue;
        const qint32 lower = qint32(edge->lower);
        const qint32 higher = qint32(edge->higher);
        // Two faces wound alike run along their common edge in opposite directions. Across edge
        // 1-2, face (0, 1, 2) runs from 1 to 2 and (2, 1, 3) does not, so they agree; (1, 2, 3)
        // also runs from 1 to 2 and is returned as flipped.
        const bool forward = runsLowerToHigher(face, lower, higher);
        for (qint32 g : edge->faces) {
            if (g == f || g < 0 || g >= m_faces.size())
                continue;
            const KZFace *other = m_faces.at(g);
            if (!other || other->cornerCount < 1)
                continue;
            if (runsLowerToHigher(other, lower, higher) == forward)
                return g;
        }
    }
    return -1;
}

bool KZMeshNode::isEdgeWindingConsistent(const KZEdge *edge) const
{
    // Border edges and edges with three or more faces give false too, so false alone does not mean
    // that a neighbour is flipped.
    if (!edge || edge->faces.size() != 2)
        return false;
    const qint32 lower = qint32(edge->lower);
    const qint32 higher = qint32(edge->higher);
    bool runs[2];
    for (int k = 0; k < 2; ++k) {
        const qint32 f = edge->faces.at(k);
        const KZFace *face = f >= 0 && f < m_faces.size() ? m_faces.at(f) : nullptr;
        if (!face || face->cornerCount < 1)
            return false;
        runs[k] = runsLowerToHigher(face, lower, higher);
    }
    return runs[0] != runs[1];
}

bool KZMeshNode::isFaceFrontFacing(const KZCameraNode *camera, int f) const
{
    // The slot must be in range and the camera not null. The answer rests on the vertices' stored
    // screen points, so they have to be projected for this view beforehand.
    const KZFace *face = m_faces.at(f);
    if (!face || (face->flags & KZFace::Hidden))
        return false;
    if (!camera->viewOptions()->frontMode)
        return true;
    const int n = face->cornerCount;
    // Points and line polygons have no winding to test and count as front.
    if (n < 3)
        return n > 0;
    Vector2 s[4];
    for (int c = 0; c < qMin(n, 4); ++c) {
        const KZVertex *vertex = cornerVertex(face, c);
        if (!vertex)
            return false;
        s[c] = Vector2(vertex->screen.x, vertex->screen.y);
    }
    // Pixel y grows downwards: a face whose normal points towards the eye runs anticlockwise on
    // screen, and these turns are negative.
    const float first = (s[2].y - s[1].y) * (s[1].x - s[0].x) - (s[2].x - s[1].x) * (s[1].y - s[0].y);
    if (!(first >= 0.0f))
        return true;
    if (n == 3)
        return false;
    // The quad's other triangle, corners 0, 2 and 3. Either half facing the viewer is enough, so a
    // bent quad stays front while one half shows.
    const float second = (s[3].y - s[2].y) * (s[2].x - s[0].x) - (s[2].y - s[0].y) * (s[3].x - s[2].x);
    return !(second >= 0.0f);
}

bool KZMeshNode::isEdgeFrontFacing(const KZEdge *edge) const
{
    // Reads the front marks stored on the faces rather than testing the winding again, so those
    // marks must be up to date. An edge without faces is not front.
    for (qint32 f : edge->faces) {
        const KZFace *face = f >= 0 && f < m_faces.size() ? m_faces.at(f) : nullptr;
        if (face && face->front)
            return true;
    }
    return false;
}

bool KZMeshNode::isVertexFrontFacing(int v) const
{
    // The index must be within the vertex slots, though the slot may be empty. As for edges, one
    // front face is enough.
    const KZVertex *vertex = m_vertices.at(v);
    if (!vertex)
        return false;
    for (qint32 f : vertex->faces) {
        const KZFace *face = f >= 0 && f < m_faces.size() ? m_faces.at(f) : nullptr;
        if (face && face->front)
            return true;
    }
    return false;
}
