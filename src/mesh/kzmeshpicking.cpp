// Hover picking of vertices, edges and faces in the 3D views and of face corners in the UV view.
#include "mesh/kzmeshpicking.h"

#include "app/kzmemory.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpickindex.h"
#include "mesh/kzmeshpickingutil.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "mesh/kzrecordpool.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <algorithm>
#include <cmath>

using zvm::Vector2;
using zvm::Vector3;

namespace kzpicking {

KZSelectionModes selectionModes()
{
    // Returned by value, so pickHotElement can switch modes on in its copy without changing the
    // solution's own filter.
    if (KZSolution *solution = KZSolution::instance())
        return *solution->editFilter();
    return KZSelectionModes();
}

bool environmentFlag(KZEnvironment::Flag flag)
{
    // Without a solution every flag reads as false.
    KZSolution *solution = KZSolution::instance();
    return solution && solution->environment()->flag(flag);
}

float setting(float KZSettings::*member, float fallback)
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->*member : fallback;
}

Vector3 pointOnEdgeUnderCursor(const KZCameraNode *camera, float x, float y, const Vector3 &sa,
                               const Vector3 &sb, const Vector3 &pa, const Vector3 &pb)
{
    // The cursor's distances to the two ends choose the screen point: 30 from sa and 10 from sb
    // give s = 0.75. Under perspective that fraction does not hold along the edge in space, so the
    // point is unprojected and the fraction measured again from its distances to pa and pb. Both
    // fractions stay within 0 to 1, so the result lies between the ends; when both distances are 0
    // it is pa.
    const float a = std::hypot(x - sa.x, y - sa.y);
    const float b = std::hypot(x - sb.x, y - sb.y);
    const float s = a + b > 0.0f ? a / (a + b) : 0.0f;
    const Vector3 w = camera->unproject(sa * (1.0f - s) + sb * s);
    const float wa = (w - pa).length();
    const float wb = (w - pb).length();
    const float t = wa + wb > 0.0f ? wa / (wa + wb) : 0.0f;
    return pa + (pb - pa) * t;
}

bool cornersPresent(const KZMeshNode *mesh, const KZFace *face, const KZVertex *out[4])
{
    // Only the first n entries of out are written, and on false those after the missing corner are
    // not. Callers must not read past cornerCount or use out after a failure.
    const int n = qBound(0, face->cornerCount, 4);
    for (int c = 0; c < n; ++c) {
        out[c] = mesh->cornerVertex(face, c);
        if (!out[c])
            return false;
    }
    return true;
}

} // namespace kzpicking


namespace {

// 2-D cross product (b - a) x (p - a) on screen points.
inline float side(const Vector3 &a, const Vector3 &b, float px, float py)
{
    // Zero on the line through a and b. With a = (0, 0), b = (10, 0) and the cursor at (5, 3) the
    // result is 30.
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Inside the screen triangle a, b, c: all sides <= 0 (anticlockwise on a y-down screen, a front
// face), or, with both windings, all >= 0.
inline bool insideTriangle(const Vector3 &a, const Vector3 &b, const Vector3 &c, float x, float y,
                           bool bothWindings)
{
    // Zero passes both tests, so a cursor on an edge shared by two triangles is inside each of
    // them. A triangle collapsed to a line gives three zeros along that line, which is why
    // faceUnderCursor checks the area as well.
    const float s0 = side(a, b, x, y);
    const float s1 = side(b, c, x, y);
    const float s2 = side(c, a, x, y);
    if (s0 <= 0.0f && s1 <= 0.0f && s2 <= 0.0f)
        return true;
    return bothWindings && s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f;
}

inline float screenArea(const Vector3 &a, const Vector3 &b, const Vector3 &c)
{
    return 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// Calls fn for every auxiliary mesh (not deleted) of the modifiers that are visible, unlocked, not
// deleted and, when asked, selected.
template<typename Fn>
void forEachAuxiliaryMesh(const QList<KZModifierNode *> &modifiers, bool selectedOnly, Fn fn)
{
    // Attached slots may be null, so the loop runs over the slot count and checks each mesh before
    // calling fn.
    for (KZModifierNode *modifier : modifiers) {
        if (!modifier->isVisible() || modifier->isLocked() || modifier->isDeleted()
            || (selectedOnly && !modifier->isSelected()))
            continue;
        for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
            KZMeshNode *mesh = modifier->attachedMesh(i);
            if (mesh && !mesh->isDeleted())
                fn(mesh);
        }
    }
}

// Depth (projected) of the point where the cursor ray meets face f; the projected depth of the
// corner mean when the ray misses it.
float frontFaceDepth(const KZCameraNode *camera, float x, float y, const KZMeshNode *mesh, int f)
{
    // f must be a face that a pick has just accepted: the corners are read without checks, which
    // relies on faceUnderCursor having found three or four corners with all their vertices
    // present.
    const KZFace *face = mesh->faceAt(f);
    const Vector3 eye = camera->eyePosition();
    // The ray runs from the eye to the point where the cursor, cut to whole pixels, meets the
    // plane through the camera target. If the two points coincide the direction is left as a zero
    // vector.
    const Vector3 onPlane = camera->screenToPlane(int(x), int(y), camera->target());
    Vector3 direction = onPlane - eye;
    const float length = direction.length();
    direction = length > 0.0f ? direction * (1.0f / length) : Vector3();
    Vector3 corner[4];
    for (int c = 0; c < face->cornerCount; ++c)
        corner[c] = mesh->cornerVertex(face, c)->position;
    float t = 0.0f;
    Vector3 d = direction;
    if (intersectRayTriangle(eye, d, corner[0], corner[1], corner[2], &t))
        return camera->project(eye + d * t).z;
    // d is set again so that the second half starts from the same direction whatever the first
    // test did to it. The quad is cut along corners 0 and 2, the same diagonal faceUnderCursor
    // uses.
    d = direction;
    if (face->cornerCount == 4 && intersectRayTriangle(eye, d, corner[2], corner[3], corner[0], &t))
        return camera->project(eye + d * t).z;
    return camera->project(mesh->faceCenter(face)).z;
}

} // namespace

// --- Hot marks ------------------------------------------------------------------------------------

void KZMeshNode::forgetHotMarks()
{
    // From here on the lists can no longer be relied on to name every marked element, so the next
    // clearHotMarks has to walk them all and preparePickIndex refuses a pick that clears marks.
    m_hotUntracked = true;
    m_hotVertices.clear();
    m_hotFaces.clear();
    m_hotEdges.clear();
    m_hotCorners.clear();
}

void KZMeshNode::reserveHotMarks(int faces, int edges)
{
    // The counts are added to what the lists already hold, so they mean marks still to come, not a
    // total.
    if (faces > 0)
        m_hotFaces.reserve(m_hotFaces.size() + size_t(faces));
    if (edges > 0)
        m_hotEdges.reserve(m_hotEdges.size() + size_t(edges));
}

bool KZMeshNode::clearHotMarks()
{
    // Clears the marks of vertices, edges, faces and corners and returns whether any was set. It
    // goes through the recorded lists when they are complete and through every element when
    // m_hotUntracked is set. Each helper tests the flag first, so null records, duplicate entries
    // and marks already cleared elsewhere cost nothing and do not count as a change.
    bool changed = false;
    bool faceChanged = false;
    auto clearVertex = [&](KZVertex *vertex) {
        if (vertex && (vertex->flags & KZVertex::Hot)) {
            vertex->flags &= quint8(~KZVertex::Hot);
            changed = true;
        }
    };
    // Both edge marks go together: an edge can be hot itself or hot because the face beside it is.
    const quint8 hotEdge = KZEdge::Hot | KZEdge::HotThroughFace;
    auto clearEdge = [&](KZEdge *edge) {
        if (edge && (edge->flags & hotEdge)) {
            edge->flags &= quint8(~hotEdge);
            changed = true;
        }
    };
    auto clearFace = [&](KZFace *face) {
        if (face && (face->flags & KZFace::Hot)) {
            // Noted apart from the other changes because only face marks also require
            // DirtyFaceFlags.
            face->flags &= quint8(~KZFace::Hot);
            faceChanged = true;
        }
    };
    auto clearCorner = [&](KZFace *face, int c) {
        // The full walk asks for four corners of every face, so the slots beyond cornerCount are
        // turned away here.
        if (face && c < face->cornerCount && (face->cornerFlags[c] & KZFace::CornerHot)) {
            face->cornerFlags[c] &= quint8(~KZFace::CornerHot);
            changed = true;
        }
    };
    if (m_hotUntracked) {
        for (KZVertex *vertex : qAsConst(m_vertices))
            clearVertex(vertex);
        for (KZFace *face : qAsConst(m_faces)) {
            clearFace(face);
            for (int c = 0; face && c < 4; ++c)
                clearCorner(face, c);
        }
        // The edge table may not match the faces while an update is pending: its marks stay
        // unknown until a walk over a current table.
        if (!m_dirty) {
            // The records in storage order: far less to read than a walk of the table.
            std::vector<KZEdge *> edges;
            kzmemory::reservePopulated(edges, size_t(m_edges.size()));
            edgeRecords(edges);
            for (KZEdge *edge : edges)
                clearEdge(edge);
            // Only reached when the edges were walked too. While m_dirty is set the flag stays,
            // and the next call walks everything again.
            m_hotUntracked = false;
        }
    } else {
        const int vertexCount = m_vertices.size();
        const int faceCount = m_faces.size();
        // The lists hold indices and keys, not pointers. An index past the end of a list that has
        // shrunk, or the key of an edge that is gone, becomes null and is passed over.
        for (qint32 v : qAsConst(m_hotVertices))
            clearVertex(v < vertexCount ? m_vertices.at(v) : nullptr);
        for (qint32 f : qAsConst(m_hotFaces))
            clearFace(f < faceCount ? m_faces.at(f) : nullptr);
        // A corner is recorded as face * 4 + corner, so 30 stands for corner 2 of face 7.
        for (qint32 fc : qAsConst(m_hotCorners))
            clearCorner(fc / 4 < faceCount ? m_faces.at(fc / 4) : nullptr, fc % 4);
        for (quint64 key : qAsConst(m_hotEdges))
            clearEdge(m_edges.value(key, nullptr));
    }
    m_hotVertices.clear();
    m_hotFaces.clear();
    m_hotEdges.clear();
    m_hotCorners.clear();
    // Changed face flags are reported as pending in m_dirty, while a change of any kind asks for
    // the vertex data to be renewed.
    if (faceChanged)
        m_dirty |= DirtyFaceFlags;
    if (changed || faceChanged)
        m_changed |= RenderVertexData;
    return changed || faceChanged;
}

// --- Per-mesh searches --------------------------------------------------------------------------

namespace {

// The rules of the searches, shared by the full walks and the indexed searches so that both give
// the same element for the same cursor.

// Squared screen distance of the vertex from the cursor.
inline float vertexDistance(const KZVertex *vertex, float x, float y)
{
    // Left squared, so callers compare it with the squared radius and no root is needed.
    const float dx = vertex->screen.x - x;
    const float dy = vertex->screen.y - y;
    return dx * dx + dy * dy;
}

// Squared screen distance of the edge's segment from the cursor; false when an end is missing.
inline bool edgeDistance(const QVector<KZVertex *> &vertices, const KZEdge *edge, float x, float y,
                         float &d, const KZVertex *&a, const KZVertex *&b)
{
    // The indices are checked against the list before the cast to int. On success a and b are
    // handed back as well, so the caller can work out the midpoint; on false d keeps its old
    // value.
    const quint32 count = quint32(vertices.size());
    a = edge->lower < count ? vertices.at(int(edge->lower)) : nullptr;
    b = edge->higher < count ? vertices.at(int(edge->higher)) : nullptr;
    if (!a || !b)
        return false;
    // Depth is replaced by 0, so the distance is measured purely on the screen however steeply the
    // edge runs away from the viewer.
    d = pointSegmentDistanceSquared(Vector3(a->screen.x, a->screen.y, 0.0f),
                                    Vector3(b->screen.x, b->screen.y, 0.0f), Vector3(x, y, 0.0f));
    return true;
}

// Whether the cursor lies on the face's screen image, and then its mean corner depth.
inline bool faceUnderCursor(const KZMeshNode *mesh, const KZFace *face, float x, float y,
                            bool bothWindings, float &depth, const KZVertex *corner[4])
{
    const int n = face->cornerCount;
    if (n < 3 || n > 4)
        return false;  // points and lines are never inside
    if (!kzpicking::cornersPresent(mesh, face, corner))
        return false;
    const Vector3 &p0 = corner[0]->screen;
    const Vector3 &p1 = corner[1]->screen;
    const Vector3 &p2 = corner[2]->screen;
    // A quad is tested as triangles 0-1-2 and 0-2-3, and lying in either one is enough.
    bool inside = insideTriangle(p0, p1, p2, x, y, bothWindings);
    if (!inside && n == 4)
        inside = insideTriangle(p0, p2, corner[3]->screen, x, y, bothWindings);
    if (!inside)
        return false;
    // A triangle seen edge-on is skipped; a quad only when both halves are.
    const bool flat = screenArea(p0, p1, p2) < 1e-6f;
    if (flat && (n == 3 || screenArea(p2, corner[3]->screen, p0) < 1e-6f))
        return false;
    // The depth is one value for the whole face, not the depth at the cursor. A quad with corner
    // depths 0.2, 0.2, 0.6 and 0.6 ranks at 0.4 wherever the cursor is on it.
    depth = 0.0f;
    for (int c = 0; c < n; ++c)
        depth += corner[c]->screen.z;
    depth /= float(n);
    return true;
}

inline Vector3 cornerMean(const KZVertex *const corner[4], int n)
{
    Vector3 mean;
    // n must be at least 1; callers pass the corner count of a face that faceUnderCursor accepted.
    for (int c = 0; c < n; ++c)
        mean += corner[c]->position;
    return mean * (1.0f / float(n));
}

// The candidate rectangle around the cursor for a capture radius, a little wider than the radius
// so that the rounding of the distances never loses an element.
inline KZMeshPickIndex::Box around(float x, float y, float radius)
{
    // The sign of the radius is dropped because the exact test squares it. A radius of 10 gives a
    // half width of 10.011.
    const float r = std::fabs(radius) * 1.001f + 1e-3f;
    return KZMeshPickIndex::Box{x - r, y - r, x + r, y + r};
}

// The candidate with the smallest score below bound, ties going to the item a full walk meets
// first (the lower item); -1 when none. score(item, value) gives false for an item that does not
// count. best receives the winning score.
template<typename Score>
qint32 bestCandidate(const QVector<qint32> &items, float bound, float &best, Score score)
{
    best = bound;
    qint32 found = -1;
    for (qint32 item : items) {
        float value = 0.0f;
        if (!score(item, value))
            continue;
        // The equality test only applies once something has been found, so a score equal to bound
        // never wins, just as in the walks. If item 7 and then item 3 both score 4.0, item 3 is
        // the result, because a walk would have met it first. A NaN score fails both comparisons.
        if (value < best || (found >= 0 && value == best && item < found)) {
            best = value;
            found = item;
        }
    }
    return found;
}

} // namespace

void KZMeshNode::pickVertex(float x, float y, KZPickStruct &pick)
{
    // Scans every slot, clearing old marks of front vertices on the way if the pick asks, even of
    // those far from the cursor. Vertices that are not front keep their marks; preparePickIndex
    // follows the same rule, so both ways leave the same flags behind.
    float best = pick.radius * pick.radius;
    bool cleared = false;
    const int count = m_vertices.size();
    for (int i = 0; i < count; ++i) {
        KZVertex *vertex = m_vertices.at(i);
        if (!vertex || !vertex->front)
            continue;
        if (pick.clearHot && (vertex->flags & KZVertex::Hot)) {
            vertex->flags &= quint8(~KZVertex::Hot);
            cleared = true;
        }
        const float d = vertexDistance(vertex, x, y);
        // Strictly smaller, so the lowest index wins among vertices at the same distance;
        // bestCandidate has to reproduce this.
        if (d < best) {
            best = d;
            pick.nearest = d;
            pick.mesh = this;
            pick.vertexIndex = i;
            pick.point = vertex->position;
        }
    }
    if (cleared)
        m_changed |= RenderVertexData;
}

void KZMeshNode::pickEdge(float x, float y, KZPickStruct &pick)
{
    // Works like pickVertex, in the order of the edge table. That order decides ties, which is why
    // the index numbers its edges by table position.
    float best = pick.radius * pick.radius;
    bool cleared = false;
    for (KZEdge *edge : qAsConst(m_edges)) {
        if (!edge->front)
            continue;
        if (pick.clearHot && (edge->flags & (KZEdge::Hot | KZEdge::HotThroughFace))) {
            edge->flags &= quint8(~(KZEdge::Hot | KZEdge::HotThroughFace));
            cleared = true;
        }
        float d = 0.0f;
        const KZVertex *a = nullptr;
        const KZVertex *b = nullptr;
        if (!edgeDistance(m_vertices, edge, x, y, d, a, b))
            continue;
        if (d < best) {
            best = d;
            pick.nearest = d;
            pick.mesh = this;
            pick.edge = edge;
            // The midpoint of the edge in space, not the point nearest to the cursor.
            pick.point = (a->position + b->position) * 0.5f;
        }
    }
    if (cleared)
        m_changed |= RenderVertexData;
}

void KZMeshNode::pickFace(float x, float y, KZPickStruct &pick)
{
    // There is no radius here: a face either covers the cursor or does not, and the smallest mean
    // depth wins. The bound is pick.nearest itself, so successive calls for several meshes keep
    // the frontmost face of them all, and the caller has to set nearest before the first call.
    bool cleared = false;
    const int count = m_faces.size();
    for (int f = 0; f < count; ++f) {
        KZFace *face = m_faces.at(f);
        if (!face || !face->front)
            continue;
        if (pick.clearHot && (face->flags & KZFace::Hot)) {
            face->flags &= quint8(~KZFace::Hot);
            cleared = true;
        }
        const KZVertex *corner[4];
        float depth = 0.0f;
        if (!faceUnderCursor(this, face, x, y, pick.bothWindings, depth, corner))
            continue;
        if (depth < pick.nearest) {
            pick.nearest = depth;
            pick.mesh = this;
            pick.faceIndex = f;
            pick.point = cornerMean(corner, face->cornerCount);
        }
    }
    // m_hotFaces is left as it is; clearHotMarks later finds the flags already off and skips those
    // entries.
    if (cleared) {
        m_dirty |= DirtyFaceFlags;
        m_changed |= RenderVertexData;
    }
}

// --- Indexed searches ---------------------------------------------------------------------------

bool KZMeshNode::preparePickIndex(int kind, bool clearHot)
{
    // Only while the element lists and the edge table are current; and the hot marks a walk would
    // clear on its way must all be known, so that clearing what was marked does the same.
    const quint32 harmless = DirtyFaceFlags | DirtySelection;
    // On false neither the pick nor any mark has been touched, so the caller can run the plain
    // walk instead.
    if ((m_dirty & ~harmless) != 0 || (clearHot && m_hotUntracked))
        return false;
    // The index is made at the first pick that can use it, so a mesh that is never hovered does
    // not pay for one.
    if (!m_pickIndex)
        m_pickIndex = std::make_unique<KZMeshPickIndex>();
    // The element counts are mixed in so that adding or removing elements forces a rebuild even if
    // m_topologyStamp stood still. The factors are odd, so a change in one count alone always
    // changes the result.
    const quint32 topology = m_topologyStamp ^ (quint32(m_vertices.size()) * 0x9e3779b1u)
                             ^ (quint32(m_faces.size()) * 0x85ebca77u)
                             ^ (quint32(m_edges.size()) * 0xc2b2ae3du);
    m_pickIndex->prepare(this, KZMeshPickIndex::Kind(kind), topology, m_screenStamp);
    if (!clearHot)
        return true;
    // What a walk clears: the hot marks of the front elements of the kind searched.
    bool cleared = false;
    // Goes through the recorded marks instead of every element, which is why the lists had to be
    // complete. Only the flags are cleared; the entries stay in the lists until clearHotMarks
    // empties them.
    switch (kind) {
    case KZMeshPickIndex::Vertices:
        for (qint32 v : qAsConst(m_hotVertices)) {
            KZVertex *vertex = v < m_vertices.size() ? m_vertices.at(v) : nullptr;
            if (vertex && vertex->front && (vertex->flags & KZVertex::Hot)) {
                vertex->flags &= quint8(~KZVertex::Hot);
                cleared = true;
            }
        }
        break;
    case KZMeshPickIndex::Edges:
        for (quint64 key : qAsConst(m_hotEdges)) {
            KZEdge *edge = m_edges.value(key, nullptr);
            if (edge && edge->front && (edge->flags & (KZEdge::Hot | KZEdge::HotThroughFace))) {
                edge->flags &= quint8(~(KZEdge::Hot | KZEdge::HotThroughFace));
                cleared = true;
            }
        }
        break;
    // Faces: the one kind whose cleared marks also set DirtyFaceFlags, as in pickFace.
    default:
        for (qint32 f : qAsConst(m_hotFaces)) {
            KZFace *face = f < m_faces.size() ? m_faces.at(f) : nullptr;
            if (face && face->front && (face->flags & KZFace::Hot)) {
                face->flags &= quint8(~KZFace::Hot);
                cleared = true;
            }
        }
        if (cleared)
            m_dirty |= DirtyFaceFlags;
        break;
    }
    if (cleared)
        m_changed |= RenderVertexData;
    return true;
}

bool KZMeshNode::pickVertexIndexed(float x, float y, KZPickStruct &pick)
{
    // The result says whether the index could answer, not whether a vertex was found. On false the
    // caller must run pickVertex; on true with no hit the pick's result fields are unchanged.
    if (!preparePickIndex(KZMeshPickIndex::Vertices, pick.clearHot))
        return false;
    QVector<qint32> items;
    m_pickIndex->candidates(KZMeshPickIndex::Vertices, around(x, y, pick.radius), items);
    float best = 0.0f;
    const float bound = pick.radius * pick.radius;
    const qint32 found = bestCandidate(items, bound, best, [&](qint32 v, float &d) {
        const KZVertex *vertex = m_vertices.at(v);
        // The tree holds elements facing either way, so front is tested here at pick time and a
        // change of it alone needs no new tree.
        if (!vertex || !vertex->front)
            return false;
        d = vertexDistance(vertex, x, y);
        return true;
    });
    if (found >= 0) {
        pick.nearest = best;
        pick.mesh = this;
        pick.vertexIndex = found;
        pick.point = m_vertices.at(found)->position;
    }
    return true;
}

bool KZMeshNode::pickEdgeIndexed(float x, float y, KZPickStruct &pick)
{
    // As with vertices, true only means that the search was done and pickEdge is not needed.
    if (!preparePickIndex(KZMeshPickIndex::Edges, pick.clearHot))
        return false;
    QVector<qint32> items;
    m_pickIndex->candidates(KZMeshPickIndex::Edges, around(x, y, pick.radius), items);
    float best = 0.0f;
    const KZVertex *a = nullptr;
    const KZVertex *b = nullptr;
    const float bound = pick.radius * pick.radius;
    const qint32 found = bestCandidate(items, bound, best, [&](qint32 item, float &d) {
        // Items are positions in the table order of the last edge build; preparePickIndex has just
        // made sure that this build matches the current table.
        const KZEdge *edge = m_pickIndex->edge(item);
        return edge->front && edgeDistance(m_vertices, edge, x, y, d, a, b);
    });
    if (found >= 0) {
        KZEdge *edge = m_pickIndex->edge(found);
        float d = 0.0f;
        // Run again for the winner because a and b still belong to the last candidate scored,
        // which need not be the best one.
        edgeDistance(m_vertices, edge, x, y, d, a, b);
        pick.nearest = best;
        pick.mesh = this;
        pick.edge = edge;
        pick.point = (a->position + b->position) * 0.5f;
    }
    return true;
}

bool KZMeshNode::pickFaceIndexed(float x, float y, KZPickStruct &pick)
{
    // False sends the caller to pickFace, as in the other two searches.
    if (!preparePickIndex(KZMeshPickIndex::Faces, pick.clearHot))
        return false;
    QVector<qint32> items;
    // The rectangle is the cursor itself, without any margin; the slack needed for rounding is
    // already in the face boxes.
    m_pickIndex->candidates(KZMeshPickIndex::Faces, KZMeshPickIndex::Box{x, y, x, y}, items);
    float best = 0.0f;
    const KZVertex *corner[4];
    // Bounded by pick.nearest and not by a radius, so a face found in an earlier mesh is only
    // replaced by one with a smaller mean depth.
    const qint32 found = bestCandidate(items, pick.nearest, best, [&](qint32 f, float &depth) {
        const KZFace *face = m_faces.at(f);
        return face && face->front
               && faceUnderCursor(this, face, x, y, pick.bothWindings, depth, corner);
    });
    if (found >= 0) {
        const KZFace *face = m_faces.at(found);
        // corner was overwritten by every candidate tested after the winner, so it is filled again
        // before the mean is taken.
        kzpicking::cornersPresent(this, face, corner);
        pick.nearest = best;
        pick.mesh = this;
        pick.faceIndex = found;
        pick.point = cornerMean(corner, face->cornerCount);
    }
    return true;
}

// --- Hover pick over the scene ------------------------------------------------------------------

namespace {

// One hover pick: the request, the meshes it searches and the face in front, which hides the
// vertices and edges behind it (frontFace null: nothing hides them).
struct HoverPick
{
    KZCameraNode *camera = nullptr;
    float x = 0.0f;
    float y = 0.0f;
    // A reference to the caller's request: the searches write their result straight into it.
    KZPickStruct &pick;
    QList<KZModifierNode *> modifiers;
    QList<KZMeshNode *> eligible;
    // The hiding face has a pick of its own, so looking for it leaves the caller's result fields
    // alone.
    KZPickStruct front;
    float frontDepth = FLT_MAX;
    const KZFace *frontFace = nullptr;
};

// Clears the hot marks of the previous pick and lists the meshes the pick searches: the node
// tree's meshes that were projected, are shown and unlocked and pass the pick's filters.
QList<KZMeshNode *> gatherCandidateMeshes(KZProject *project, const QList<KZModifierNode *> &modifiers,
                                          const KZPickStruct &pick)
{
    // Marks are cleared on more meshes than are returned: with clearHot set, locked, unselected
    // and excluded meshes lose theirs too. A highlight therefore cannot linger on a mesh that the
    // filters further down keep out of the search.
    QList<KZMeshNode *> meshes = project->treeMeshes();
    // Hot marks of the modifiers' own meshes are cleared by every pick.
    for (KZModifierNode *modifier : modifiers) {
        if (modifier->isDeleted())
            continue;
        for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
            if (KZMeshNode *mesh = modifier->attachedMesh(i))
                mesh->clearHotMarks();
        }
    }
    // A mesh with everything pending has never been projected.
    meshes.erase(std::remove_if(meshes.begin(), meshes.end(),
                                [](const KZMeshNode *m) { return m->dirty() == KZMeshNode::DirtyAll; }),
                 meshes.end());
    if (pick.clearHot) {
        for (KZMeshNode *mesh : qAsConst(meshes)) {
            if (!mesh->isDeleted() && mesh->isVisible())
                mesh->clearHotMarks();
        }
    }
    QList<KZMeshNode *> eligible;
    for (KZMeshNode *mesh : qAsConst(meshes)) {
        // The excluded node only counts while excludeNode is 1; otherwise excludedNode is ignored.
        if (mesh->isLocked() || mesh->isDeleted() || !mesh->isVisible()
            || (pick.selectedOnly && !mesh->isSelected())
            || (pick.excludeNode == 1 && mesh == pick.excludedNode))
            continue;
        eligible.append(mesh);
    }
    return eligible;
}

// Finds the face under the cursor among the candidates and the depth where the cursor ray meets it.
void findFrontFace(HoverPick &hover)
{
    // Face marks are cleared during this search whatever the caller's own clearHot says.
    hover.front.clearHot = true;
    for (KZMeshNode *mesh : qAsConst(hover.eligible)) {
        // The index is tried first and the walk runs only if it is not usable; the other searches
        // over the eligible meshes follow the same pattern.
        if (!mesh->pickFaceIndexed(hover.x, hover.y, hover.front))
            mesh->pickFace(hover.x, hover.y, hover.front);
    }
    if (hover.front.mesh) {
        hover.frontFace = hover.front.mesh->faceAt(hover.front.faceIndex);
        // Faces are ranked by their mean depth, but hiding is judged by the depth at the cursor.
        // On a long, slanted face the two can differ widely, and the mean would hide or show the
        // wrong elements.
        hover.frontDepth = frontFaceDepth(hover.camera, hover.x, hover.y, hover.front.mesh,
                                          hover.front.faceIndex);
    }
}

// The nearest vertex within the radius; marked hot and true unless the front face hides it (then
// the pick is reset).
bool pickHotVertex(HoverPick &hover)
{
    KZPickStruct &pick = hover.pick;
    const float x = hover.x, y = hover.y;
    pick.nearest = FLT_MAX;
    for (KZMeshNode *mesh : qAsConst(hover.eligible)) {
        if (!mesh->pickVertexIndexed(x, y, pick))
            mesh->pickVertex(x, y, pick);
    }
    // The meshes attached to modifiers are always walked without an index, and for vertices only
    // those of selected modifiers count, whatever selectedOnly says.
    if (!pick.skipAuxiliaryMeshes)
        forEachAuxiliaryMesh(hover.modifiers, true, [&](KZMeshNode *m) { m->pickVertex(x, y, pick); });
    if (!pick.mesh || pick.vertexIndex < 0)
        return false;
    KZMeshNode *mesh = pick.mesh;
    const int v = pick.vertexIndex;
    const KZVertex *vertex = mesh->vertexAt(v);
    bool accept = !hover.frontFace;
    if (!accept) {
        // A corner of the front face is accepted without comparing depths, since rounding could
        // put it slightly behind the face it belongs to. Either the vertex's own record of its
        // faces or the face's corner list is enough to show that it belongs.
        const bool onFront = mesh == hover.front.mesh
                             && (vertex->hasFace(hover.front.faceIndex)
                                 || faceCornerIndex(v, hover.frontFace) >= 0);
        // Smaller depth is nearer. With the face at 0.50 under the cursor, a vertex at 0.48 is
        // taken and one at 0.52 is hidden.
        accept = onFront || hover.camera->project(vertex->position).z <= hover.frontDepth;
    }
    if (accept) {
        mesh->setVertexFlags(v, KZVertex::Hot);
        return true;
    }
    // The rejected vertex is taken back out, otherwise the edge and face searches that follow
    // would start with a mesh already set.
    pick.mesh = nullptr;
    pick.vertexIndex = -1;
    return false;
}

// The nearest of the front face's own edges within the radius.
void pickFrontFaceEdge(HoverPick &hover)
{
    KZPickStruct &pick = hover.pick;
    KZMeshNode *frontMesh = hover.front.mesh;
    const KZFace *frontFace = hover.frontFace;
    // No index or walk is needed, as at most the few edges around one face are looked up by their
    // end vertices.
    float best = pick.radius * pick.radius;
    const Vector3 cursor(hover.x, hover.y, 0.0f);
    const int n = frontFace->cornerCount;
    for (int k = 0; k < n; ++k) {
        // The modulo closes the outline: for a quad the last pair is corners 3 and 0. A pair
        // without an edge record is skipped.
        KZEdge *edge = frontMesh->findEdge(frontFace->vertexIndices[k], frontFace->vertexIndices[(k + 1) % n]);
        if (!edge || !edge->front)
            continue;
        if (pick.clearHot)
            frontMesh->clearEdgeFlags(edge, KZEdge::Hot | KZEdge::HotThroughFace);
        const KZVertex *a = frontMesh->vertexAt(int(edge->lower));
        const KZVertex *b = frontMesh->vertexAt(int(edge->higher));
        if (!a || !b)
            continue;
        // The same flat measure as edgeDistance, so the radius means the same with and without a
        // face in front.
        const float d = pointSegmentDistanceSquared(Vector3(a->screen.x, a->screen.y, 0.0f),
                                                    Vector3(b->screen.x, b->screen.y, 0.0f), cursor);
        if (d < best) {
            best = d;
            pick.nearest = d;
            pick.mesh = frontMesh;
            pick.edge = edge;
            pick.point = (a->position + b->position) * 0.5f;
        }
    }
}

// The nearest edge within the radius (with a face in front, only that face's own); marked hot
// and true unless the front face hides it (then the pick's mesh is reset).
bool pickHotEdge(HoverPick &hover)
{
    KZPickStruct &pick = hover.pick;
    const float x = hover.x, y = hover.y;
    // A front face narrows the search to its own outline, so edges of other faces compete only
    // where no face lies under the cursor or none was looked for.
    if (hover.frontFace) {
        pickFrontFaceEdge(hover);
    } else {
        pick.nearest = FLT_MAX;
        for (KZMeshNode *mesh : qAsConst(hover.eligible)) {
            if (!mesh->pickEdgeIndexed(x, y, pick))
                mesh->pickEdge(x, y, pick);
        }
        // Here the modifiers' selection follows the pick's selectedOnly, unlike the vertex search.
        if (!pick.skipAuxiliaryMeshes)
            forEachAuxiliaryMesh(hover.modifiers, pick.selectedOnly,
                                 [&](KZMeshNode *m) { m->pickEdge(x, y, pick); });
    }
    if (!pick.mesh || !pick.edge)
        return false;
    KZMeshNode *mesh = pick.mesh;
    KZEdge *edge = pick.edge;
    bool accept = !hover.frontFace;
    if (!accept) {
        // An edge bordering the front face is accepted at once, for the same rounding reason as a
        // vertex on it.
        accept = mesh == hover.front.mesh && edge->faces.contains(hover.front.faceIndex);
        if (!accept) {
            const KZVertex *a = mesh->vertexAt(int(edge->lower));
            const KZVertex *b = mesh->vertexAt(int(edge->higher));
            // An edge can pass in front of a face at one end and behind it at the other, so the
            // depth compared is that of the point under the cursor, not of an end or the midpoint.
            const Vector3 m = kzpicking::pointOnEdgeUnderCursor(hover.camera, x, y, a->screen, b->screen,
                                                                a->position, b->position);
            accept = hover.camera->project(m).z <= hover.frontDepth;
        }
    }
    if (accept) {
        mesh->setEdgeFlags(edge, KZEdge::Hot);
        return true;
    }
    pick.mesh = nullptr;
    return false;
}

// The nearest face under the cursor, also among the primitives' and modifiers' results when the
// pick asks; a face of an own mesh is marked hot with its edges.
bool pickHotFace(HoverPick &hover, KZProject *project)
{
    KZPickStruct &pick = hover.pick;
    const float x = hover.x, y = hover.y;
    // Starts afresh: the vertex and edge searches left squared screen distances in nearest, which
    // cannot be compared with depths, and may have left an edge behind.
    pick.nearest = FLT_MAX;
    pick.vertexIndex = -1;
    pick.faceIndex = -1;
    pick.edge = nullptr;
    for (KZMeshNode *mesh : qAsConst(hover.eligible)) {
        if (!mesh->pickFaceIndexed(x, y, pick))
            mesh->pickFace(x, y, pick);
    }
    if (pick.includePrimitiveOutputs) {
        // Results of primitives compete through the same pick.nearest, so one of them replaces a
        // mesh face only when its mean depth is smaller. Those with everything pending are
        // skipped, as gatherCandidateMeshes does for the tree's meshes.
        for (KZPrimitiveNode *primitive : project->treePrimitives()) {
            if (!primitive->isVisible() || (pick.excludeNode == 1 && primitive == pick.excludedNode))
                continue;
            KZMeshNode *result = primitive->outputMesh();
            if (result && result->dirty() != KZMeshNode::DirtyAll)
                result->pickFace(x, y, pick);
        }
    }
    if (pick.includeModifierOutputs) {
        for (KZModifierNode *modifier : qAsConst(hover.modifiers)) {
            if (!modifier->isVisible() || (pick.selectedOnly && !modifier->isSelected()))
                continue;
            if (KZMeshNode *result = modifier->outputMesh())
                result->pickFace(x, y, pick);
        }
    }
    if (!pick.mesh)
        return false;
    KZMeshNode *mesh = pick.mesh;
    if (mesh->owner()) {
        // A derived mesh: the caller learns which node, not which face.
        pick.faceIndex = -1;
        return true;
    }
    const int f = pick.faceIndex;
    mesh->setFaceFlags(f, KZFace::Hot);
    const KZFace *face = mesh->faceAt(f);
    const int n = face->cornerCount;
    for (int k = 0; k < n; ++k) {
        // The outline gets HotThroughFace and not Hot, which keeps it distinct from an edge picked
        // itself. Both are removed together by clearHotMarks.
        if (KZEdge *edge = mesh->findEdge(face->vertexIndices[k], face->vertexIndices[(k + 1) % n]))
            mesh->setEdgeFlags(edge, KZEdge::HotThroughFace);
    }
    return true;
}

} // namespace

bool pickHotElement(KZCameraNode *camera, float x, float y, KZPickStruct &pick)
{
    // Tries vertices, then edges, then faces, and the first kind that accepts an element ends the
    // pick. A vertex within the radius therefore beats an edge even if the edge is closer, while a
    // vertex hidden by the front face lets the search go on to the edges. Returns false, with no
    // new mark set, when no kind accepts anything.
    KZProject *project = KZProject::instance();
    if (!camera || !project)
        return false;
    const KZViewOptions &view = *camera->viewOptions();
    KZSelectionModes modes = kzpicking::selectionModes();
    if (pick.allElementKinds)
        modes.vertex = modes.edge = modes.face = 1;
    // A kind is searched only if the request asks for it, the view shows it and the selection mode
    // allows it. allElementKinds overrides just the last of these.
    const bool wantVertices = pick.pickVertices && view.showVertices && modes.vertex;
    const bool wantEdges = pick.pickEdges && view.showEdges && modes.edge;
    const bool wantFaces = pick.pickFaces && view.showFaces && modes.face;

    // The values follow the declaration order of HoverPick, so a field added or moved there has to
    // be matched here.
    HoverPick hover{camera, x, y, pick, project->treeModifiers(), {}, {}, FLT_MAX, nullptr};
    hover.eligible = gatherCandidateMeshes(project, hover.modifiers, pick);
    // The front face only serves to hide vertices and edges, so the search is left out when faces
    // alone are wanted. With OverwriteFaces set frontFace stays null and nothing is hidden.
    if (!kzpicking::environmentFlag(KZEnvironment::OverwriteFaces) && (wantVertices || wantEdges))
        findFrontFace(hover);
    if (wantVertices && pickHotVertex(hover))
        return true;
    if (wantEdges && pickHotEdge(hover))
        return true;
    return wantFaces && pickHotFace(hover, project);
}

// --- UV picking ---------------------------------------------------------------------------------

namespace {

// The UV click margin in UV units: the world length of 100 pixels on the plane through the origin,
// per pixel and per 100 world units of UV space, times the margin in pixels.
float uvRadius(const KZCameraNode *camera, float u, float v)
{
    const Vector3 p0 = camera->screenToPlane(int(u), int(v), Vector3());
    const Vector3 p1 = camera->screenToPlane(int(u + 100.0f), int(v), Vector3());
    // The factor 0.0001 is one hundredth for the pixels times one hundredth for the units. If 100
    // pixels span 50 world units, a margin of 12 gives 50 * 12 * 0.0001 = 0.06 in UV.
    return (p1 - p0).length() * kzpicking::setting(&KZSettings::uvClickMargin, 12.0f) * 0.0001f;
}

inline float uvDistance(const Vector2 &a, float u, float v)
{
    return std::hypot(a.x - u, a.y - v);
}

} // namespace

void KZMeshNode::pickUVCorner(const KZCameraNode *camera, float u, float v, KZPickStruct &pick)
{
    // Old face and corner marks are cleared during the same walk, which is why it goes on to the
    // last face after a hit. The margin is the starting bound and is compared strictly, so the
    // first of several corners at the same UV wins.
    float best = uvRadius(camera, u, v);
    const int count = m_faces.size();
    for (int f = 0; f < count; ++f) {
        KZFace *face = m_faces.at(f);
        if (!face)
            continue;
        if (face->flags & KZFace::Hot)
            clearFaceFlags(f, KZFace::Hot);
        // Keeps k within the four corner slots whatever the count in the record says.
        const int n = qBound(0, face->cornerCount, 4);
        for (int k = 0; k < n; ++k) {
            if (face->cornerFlags[k] & KZFace::CornerHot)
                clearCornerFlags(f, k, KZFace::CornerHot);
            const float d = uvDistance(face->uvs[k], u, v);
            if (d < best) {
                best = d;
                pick.mesh = this;
                pick.faceIndex = f;
                // vertexIndex holds the corner number within the face here, 0 to 3, not a vertex
                // of the mesh; pickHotUV passes it on to setCornerFlags in that sense.
                pick.vertexIndex = k;
                pick.point = Vector3(face->uvs[k].x, face->uvs[k].y, 0.0f);
            }
        }
    }
}

void KZMeshNode::pickUVFace(float u, float v, KZPickStruct &pick)
{
    // Takes the first face in slot order whose UV image covers the point. UV space has no depth to
    // rank overlapping faces by.
    const int count = m_faces.size();
    for (int f = 0; f < count; ++f) {
        KZFace *face = m_faces.at(f);
        if (!face)
            continue;
        if (face->flags & KZFace::Hot)
            clearFaceFlags(f, KZFace::Hot);
        const int n = qBound(0, face->cornerCount, 4);
        if (n < 3)
            continue;
        const Vector3 c0(face->uvs[0].x, face->uvs[0].y, 0.0f);
        const Vector3 c1(face->uvs[1].x, face->uvs[1].y, 0.0f);
        const Vector3 c2(face->uvs[2].x, face->uvs[2].y, 0.0f);
        // Only one winding passes and the signs are strict, so unlike in the 3D test a point on
        // the outline does not count and a face without UV area cannot match.
        bool inside = side(c0, c1, u, v) < 0.0f && side(c1, c2, u, v) < 0.0f
                      && side(c2, c0, u, v) < 0.0f;
        if (!inside && n == 4) {
            const Vector3 c3(face->uvs[3].x, face->uvs[3].y, 0.0f);
            inside = side(c0, c2, u, v) < 0.0f && side(c2, c3, u, v) < 0.0f
                     && side(c3, c0, u, v) < 0.0f;
        }
        if (!inside)
            continue;
        setFaceFlags(f, KZFace::Hot);
        for (int k = 0; k < n; ++k) {
            if (KZEdge *edge = findEdge(face->vertexIndices[k], face->vertexIndices[(k + 1) % n]))
                setEdgeFlags(edge, KZEdge::HotThroughFace);
        }
        pick.mesh = this;
        pick.faceIndex = f;
        return;
    }
}

bool KZMeshNode::isUVSelectedAt(const Vector2 &uv) const
{
    // The values are compared exactly: this finds selected corners that share the very same UV,
    // not ones that merely lie close to it.
    for (const KZFace *face : m_faces) {
        if (!face)
            continue;
        const int n = qBound(0, face->cornerCount, 4);
        for (int k = 0; k < n; ++k) {
            if ((face->cornerFlags[k] & KZFace::CornerSelected) && face->uvs[k].x == uv.x
                && face->uvs[k].y == uv.y)
                return true;
        }
    }
    return false;
}

bool pickHotUV(KZCameraNode *camera, float u, float v, KZPickStruct &pick)
{
    KZProject *project = KZProject::instance();
    if (!camera || !project)
        return false;
    // Marks are cleared before the request is checked, so an old highlight disappears even when UV
    // corners are not to be picked at all.
    const QList<KZMeshNode *> meshes = project->treeMeshes();
    for (KZMeshNode *mesh : meshes) {
        if (!mesh->isDeleted() && mesh->isVisible())
            mesh->clearHotMarks();
    }
    const bool wanted = pick.pickVertices && camera->viewOptions()->showVertices
                        && kzpicking::selectionModes().vertex;
    if (!wanted)
        return false;
    // Turns a corner written into the pick by pickUVCorner into a hot mark, and tells the caller
    // whether there was one.
    auto found = [&]() {
        if (!pick.mesh)
            return false;
        pick.mesh->setCornerFlags(pick.faceIndex, pick.vertexIndex, KZFace::CornerHot);
        return true;
    };
    // The mesh being edited first: its corners win over nearer ones of other meshes.
    KZSolution *solution = KZSolution::instance();
    KZNode *currentNode = solution ? solution->currentNode() : nullptr;
    auto *current = currentNode && currentNode->nodeType() == N_MESH
                        ? static_cast<KZMeshNode *>(currentNode)
                        : nullptr;
    if (current && current->isVisible()) {
        pick.nearest = FLT_MAX;
        current->pickUVCorner(camera, u, v, pick);
        if (found())
            return true;
    }
    for (KZMeshNode *mesh : meshes) {
        // The current mesh has had its turn and is passed over. The remaining meshes are tried in
        // tree order and the first with a corner inside the margin ends the search, even if a
        // later one has a closer corner.
        if (mesh->isDeleted() || !mesh->isVisible() || mesh == currentNode
            || (pick.selectedOnly && !mesh->isSelected()))
            continue;
        pick.nearest = FLT_MAX;
        mesh->pickUVCorner(camera, u, v, pick);
        if (found())
            return true;
    }
    return false;
}

bool findNearestUVCorner(KZCameraNode *camera, const KZPickStruct &excluded, KZPickStruct &result,
                         float u, float v)
{
    KZProject *project = KZProject::instance();
    if (!camera || !project)
        return false;
    // The bound is carried across all meshes, so the result is the nearest corner of every
    // selected mesh, unlike in pickHotUV, where the first mesh with a hit wins. No marks are set
    // or cleared, and result stays untouched when nothing lies within the margin.
    float best = uvRadius(camera, u, v);
    bool found = false;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh->isSelected())
            continue;
        const int count = mesh->faceCount();
        for (int f = 0; f < count; ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!face || face->cornerCount < 3)
                continue;
            const int n = qMin(face->cornerCount, 4);
            for (int k = 0; k < n; ++k) {
                // The excluded corner is recognised by mesh, face and corner number together, so
                // another face's corner at the same UV can still be found.
                if (mesh == excluded.mesh && f == excluded.faceIndex && k == excluded.vertexIndex)
                    continue;
                // Selected corners are passed over, so the corner returned is always one outside
                // the selection.
                if (face->cornerFlags[k] & KZFace::CornerSelected)
                    continue;
                const float d = uvDistance(face->uvs[k], u, v);
                if (d < best) {
                    best = d;
                    found = true;
                    result.mesh = mesh;
                    result.faceIndex = f;
                    result.vertexIndex = k;
                    result.point = Vector3(face->uvs[k].x, face->uvs[k].y, 0.0f);
                }
            }
        }
    }
    return found;
}
