// Picking, region selection and mirror pairing of a skeleton's bones (KZBoneContainer).

#include "rig/kzbonecontainer.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonemirror.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QPolygonF>
#include <QRect>

#include <cfloat>
#include <cmath>
#include <functional>

namespace {

using zvm::Vector2;
using zvm::Vector3;

// The body edges a polygon bone is drawn and region-tested with.
constexpr int kBodyEdges[8][2] = {{0, 2}, {0, 3}, {0, 4}, {2, 1}, {3, 1}, {4, 1}, {0, 5}, {2, 5}};

// Every pick filters through this. The null test comes first because bone lists can hold nulls,
// and the body mesh test lets screenPointOf and the picks dereference bodyMesh() without checking
// again.
bool bonePickable(const KZBone *bone)
{
    return bone && !bone->isDeleted() && bone->isVisible() && bone->bodyMesh();
}

// Falls back to 4 when no settings instance exists, so the pairing and picks always get a margin.
float symmetryMargin()
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->symmetryMargin : 4.0f;
}

// The screen field of body vertex i (zero when the body has no such vertex).
Vector3 screenPointOf(const KZBone *bone, int i)
{
    // A zero result looks just like a point at the screen origin, so callers compare vertexCount()
    // with the index they need before they trust it. The index must not be negative.
    const KZMeshNode *body = bone->bodyMesh();
    if (i >= body->vertexCount() || !body->vertexAt(i))
        return {};
    return body->vertexAt(i)->screen;
}

Vector2 flat(const Vector3 &v)
{
    return {v.x, v.y};
}

// The 2D cross product (b - a) x (p - a) in screen coordinates.
float cross2D(const Vector2 &a, const Vector2 &b, const Vector2 &p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

bool insideScreenTriangle(const Vector2 &p, const Vector2 &c0, const Vector2 &c1, const Vector2 &c2)
{
    // All three cross products must be negative, so one winding hits and the opposite one misses.
    // With c0 (0,0), c1 (0,10), c2 (10,0) and p (2,2) they are -20, -60 and -20: inside. Swapping
    // c1 and c2 turns the signs and the point is outside. A point exactly on a side gives 0 and is
    // outside too.
    return cross2D(c0, c1, p) < 0.0f && cross2D(c1, c2, p) < 0.0f && cross2D(c2, c0, p) < 0.0f;
}

// Squared distance from a screen point to the screen segment of body vertices a and b.
float screenSegmentDistanceSquared(const KZBone *bone, int a, int b, float x, float y)
{
    const Vector3 sa = screenPointOf(bone, a);
    const Vector3 sb = screenPointOf(bone, b);
    // Depth is set to zero on all three points so that the result is in squared pixels; callers
    // compare it with squared margins.
    return pointSegmentDistanceSquared(Vector3(sa.x, sa.y, 0.0f), Vector3(sb.x, sb.y, 0.0f), Vector3(x, y, 0.0f));
}

// The display meshes chosen by part bits.
QList<KZMeshNode *> partMeshes(const KZBone *bone, qint32 part)
{
    QList<KZMeshNode *> meshes;
    if (part & KZBonePick::Body)
        meshes << bone->bodyMesh();
    if (part & KZBonePick::Head)
        meshes << bone->headMarker();
    if (part & KZBonePick::Tail)
        meshes << bone->tailMarker();
    return meshes;
}

// The parts of one bone inside a region: inside(p) tests a screen point, edges are the region's
// sides, snap maps screen points (the rectangle works in whole pixels).
qint32 regionParts(const KZBone *bone, const std::function<bool(const Vector2 &)> &inside,
                   const QVector<QPair<Vector2, Vector2>> &regionEdges,
                   const std::function<Vector2(const Vector3 &)> &snap)
{
    // A point bone is decided by vertex 0 alone and yields both ends, never the body.
    if (bone->viewType() == KZBone::ViewPoint)
        return inside(snap(screenPointOf(bone, 0))) ? KZBonePick::Head | KZBonePick::Tail : 0;
    // Body vertex 0 is the head and vertex 1 the tail, the convention all the picks here share.
    const bool head = inside(snap(screenPointOf(bone, 0)));
    const bool tail = inside(snap(screenPointOf(bone, 1)));
    qint32 part = (head ? KZBonePick::Head : 0) | (tail ? KZBonePick::Tail : 0);
    // With both ends inside, the whole bone is taken and the edge tests are skipped.
    if (head && tail)
        return part | KZBonePick::Body;

    QVector<QPair<int, int>> bodyEdges;
    if (bone->viewType() == KZBone::ViewLine) {
        bodyEdges.append({0, 1});
    } else {
        for (const auto &e : kBodyEdges)
            bodyEdges.append({e[0], e[1]});
    }
    bool crosses = false;
    for (const auto &e : qAsConst(bodyEdges)) {
        // Body points go through the same snap as the end tests, so both kinds of test agree on
        // where a point lies.
        const Vector2 a = snap(screenPointOf(bone, e.first));
        const Vector2 b = snap(screenPointOf(bone, e.second));
        for (const auto &side : regionEdges) {
            if (intersectSegments2D(a, b, side.first, side.second)) {
                crosses = true;
                break;
            }
        }
        if (crosses)
            break;
    }
    // A region that only crosses the body takes the bone by its head and body; one that holds
    // exactly one end takes that end alone.
    if (crosses && !head && !tail)
        part = KZBonePick::Head | KZBonePick::Body;
    return part;
}

// The live, visible bones with any part in a region, each once, in bone-list order.
QList<KZBonePick> regionPicks(const QList<KZBone *> &bones, const std::function<bool(const Vector2 &)> &inside,
                              const QVector<QPair<Vector2, Vector2>> &regionEdges,
                              const std::function<Vector2(const Vector3 &)> &snap)
{
    QList<KZBonePick> result;
    for (KZBone *bone : bones) {
        // Both ends are read from vertices 0 and 1, so a body with fewer than two vertices cannot
        // take part.
        if (!bonePickable(bone) || bone->bodyMesh()->vertexCount() < 2)
            continue;
        KZBonePick pick;
        pick.bone = bone;
        pick.part = regionParts(bone, inside, regionEdges, snap);
        if (pick.part)
            result.append(pick);
    }
    return result;
}

} // namespace

// Works on rest positions: clears all partners, settles the margin, sorts the live bones by side
// of the plane, then searches from one side for matches on the other. Since the clearing comes
// first, the early return for a switched-off symmetry leaves every bone unpaired.
void KZBoneContainer::linkSymmetricBones(const KZCameraNode *camera, float margin)
{
    // Deleted bones too (they are not in the hierarchy): none may keep a partner.
    for (KZBone *bone : qAsConst(m_bones)) {
        if (bone)
            bone->symmetricBone = nullptr;
    }
    // The preference stays in force, unscaled, when there is no camera and the given margin is
    // negative. With a camera the given margin is ignored.
    float m = symmetryMargin();
    if (camera) {
        const KZSolution *solution = KZSolution::instance();
        const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
        if (!modes || !modes->symmetry)
            return;
        m = camera->pixelScale(m) * 100.0f;
    } else if (margin >= 0.0f) {
        m = margin;
    }

    const KZBoneMirror mirror(this);

    // Deleted bones are never partners: a command may free them while the pairs are in use.
    QList<KZBone *> live;
    // Walks the hierarchy, not the bone list, so bones added while the hierarchy is held get no
    // partner until it is rebuilt and this runs again.
    for (KZBone *bone : qAsConst(m_hierarchy)) {
        if (bone && !bone->isDeleted()) {
            // All sides must be known before the pairing loop starts, because that loop reads the
            // flag of both bones of a pair.
            bone->mirrorSide = mirror.side(bone, m) < 0.0f;
            live.append(bone);
        }
    }
    for (KZBone *a : qAsConst(live)) {
        // Being its own partner is not final: a bone on the plane that is not on the mirror side
        // still goes through the search below, and a match there replaces the link.
        if (std::fabs(mirror.side(a->restHead())) < m && std::fabs(mirror.side(a->restTail())) < m)
            a->symmetricBone = a;
        // Only bones off the mirror side start a search, so a pair is examined once and both links
        // are set together.
        if (a->mirrorSide)
            continue;
        const Vector3 head = mirror.point(a->restHead());
        const Vector3 tail = mirror.point(a->restTail());
        for (KZBone *b : qAsConst(live)) {
            if (b == a || !b->mirrorSide || b->viewType() != a->viewType())
                continue;
            // Both ends must match, and the comparison is strict. For the plane x = 0, a head at
            // (3,0,0) mirrors to (-3,0,0); a candidate head at (-3.5,0,0) is 0.5 away, which
            // passes with a margin of 1 but not with 0.5. A margin of 0 pairs nothing.
            if ((head - b->restHead()).length() < m && (tail - b->restTail()).length() < m) {
                // The search does not stop at a match. If several bones fit, the last one wins for
                // a, while the earlier ones still point to a, so partner links need not be mutual.
                a->symmetricBone = b;
                b->symmetricBone = a;
            }
        }
    }
}

// Compares posed positions, unlike linkSymmetricBones, which uses the rest pose, and leaves the
// stored partners alone. The result has a null bone when the pick or camera is null or nothing
// matches.
KZBonePick KZBoneContainer::findMirrorHit(const KZCameraNode *camera, const KZBonePick &pick) const
{
    KZBonePick result;
    if (!pick.bone || !camera)
        return result;
    const KZBoneMirror mirror(this);
    const Vector3 head = mirror.point(pick.bone->headPosition());
    const Vector3 tail = mirror.point(pick.bone->tailPosition());
    const float m = camera->pixelScale(symmetryMargin());
    const auto mirrors = [&](KZBone *bone) {
        if (!bonePickable(bone) || bone->bodyMesh()->vertexCount() < 2)
            return false;
        const Vector3 b0 = bone->bodyMesh()->vertexPosition(0);
        const Vector3 b1 = bone->bodyMesh()->vertexPosition(1);
        // Written as a negated test so that a NaN distance, for which every comparison is false,
        // rejects the bone.
        if (!((head - b0).length() < m && (tail - b1).length() < m))
            return false;
        result.bone = bone;
        result.part = pick.part;
        // A body pick takes the head position, as hitBone does for its body hits.
        result.position = pick.part == KZBonePick::Head || pick.part == KZBonePick::Body ? b0 : b1;
        return true;
    };
    // The first match in bone-list order wins, not the closest. Null entries are turned away by
    // bonePickable inside the lambda.
    for (KZBone *bone : m_bones) {
        if (bone != pick.bone && mirrors(bone))
            return result;
    }
    // Without another, a bone on the plane is its own mirror image: legs drawn from its tail hang
    // from it on both sides.
    mirrors(pick.bone);
    return result;
}

// Runs up to three passes, each only if the one before found nothing: the preferred ends, the
// other ends, then the bodies. An end therefore beats any body, even one drawn in front of it.
KZBonePick KZBoneContainer::hitBone(float x, float y, bool headFirst)
{
    QList<KZBone *> candidates;
    for (KZBone *bone : qAsConst(m_bones)) {
        if (bonePickable(bone))
            candidates.append(bone);
    }
    // Hidden bones lose their hot edges too: nothing may stay hot that the user cannot see.
    for (KZBone *bone : qAsConst(m_bones)) {
        if (!bone)
            continue;
        // Only the edge flags are wiped here. The hot bit in partFlags stays until clearHot or
        // setPartFlags removes it.
        for (KZMeshNode *mesh : bone->madeMeshes()) {
            if (!mesh || !mesh->hasEdgeFlag(KZEdge::Hot))
                continue;
            for (KZEdge *edge : mesh->edges())
                mesh->clearEdgeFlags(edge, KZEdge::Hot);
        }
    }

    KZBonePick result;
    const float v = kzlive::vertexClickMargin();
    // Kept squared to avoid roots, and lowered with each hit so that the nearest end wins and the
    // first bone keeps a tie. With a margin of 5 the limit is 25: an end 3 and 4 pixels off gives
    // 25 and misses, one 3 and 3 off gives 18 and becomes the new limit.
    float limit = v * v;
    const auto endPass = [&](int k) {
        for (KZBone *bone : qAsConst(candidates)) {
            if (bone->bodyMesh()->vertexCount() <= k)
                continue;
            const Vector3 s = screenPointOf(bone, k);
            const float d2 = (s.x - x) * (s.x - x) + (s.y - y) * (s.y - y);
            if (d2 < limit) {
                limit = d2;
                result.bone = bone;
                // Turns the vertex index into a part bit: 0 gives 1 for the head, 1 gives 2 for
                // the tail. The values of KZBonePick must keep to this.
                result.part = k + 1;
                result.position = bone->bodyMesh()->vertexPosition(k);
            }
        }
    };
    endPass(headFirst ? 0 : 1);
    // The limit is still the full margin here, as it shrinks only on a hit. A preferred end just
    // inside the margin thus wins over another end right under the cursor.
    if (!result.bone)
        endPass(headFirst ? 1 : 0);

    if (!result.bone) {
        float bestDepth = FLT_MAX;
        const Vector2 p(x, y);
        KZBone *found = nullptr;
        for (KZBone *bone : qAsConst(candidates)) {
            const KZMeshNode *body = bone->bodyMesh();
            if (bone->viewType() == KZBone::ViewPolygon) {
                for (const KZFace *face : body->faces()) {
                    if (!face || face->cornerCount < 3)
                        continue;
                    // Room for four corners, so this relies on faces being triangles or quads.
                    Vector3 c[4];
                    bool present = true;
                    for (int i = 0; i < face->cornerCount && present; ++i) {
                        const qint32 vi = face->vertexIndices[i];
                        present = vi >= 0 && vi < body->vertexCount() && body->vertexAt(vi);
                        if (present)
                            c[i] = body->vertexAt(vi)->screen;
                    }
                    // A face with an absent corner is skipped whole, since its remaining entries
                    // in c were never filled.
                    if (!present)
                        continue;
                    bool inside = insideScreenTriangle(p, flat(c[0]), flat(c[1]), flat(c[2]));
                    // A quad is tested as two triangles split along the diagonal from corner 0 to
                    // corner 2.
                    if (!inside && face->cornerCount == 4)
                        inside = insideScreenTriangle(p, flat(c[0]), flat(c[2]), flat(c[3]));
                    if (!inside)
                        continue;
                    float depth = 0.0f;
                    for (int i = 0; i < face->cornerCount; ++i)
                        depth += c[i].z;
                    // The mean corner depth stands for the whole face: depths 0.2, 0.4 and 0.6
                    // give 0.4. The smallest value wins, so overlapping bones are ranked by face,
                    // not by the depth at the cursor.
                    depth /= float(face->cornerCount);
                    if (depth < bestDepth) {
                        bestDepth = depth;
                        found = bone;
                    }
                }
            } else if (bone->viewType() == KZBone::ViewLine && body->vertexCount() >= 2) {
                const float d2 = screenSegmentDistanceSquared(bone, 0, 1, x, y);
                // A line bone has no area to hit, so it must come within the click margin and
                // closer than the line bones tried before it, and then also win on depth.
                if (d2 < limit) {
                    limit = d2;
                    const float depth = (screenPointOf(bone, 0).z + screenPointOf(bone, 1).z) * 0.5f;
                    if (depth < bestDepth) {
                        bestDepth = depth;
                        found = bone;
                    }
                }
            }
        }
        if (found) {
            result.bone = found;
            result.part = KZBonePick::Body;
            // A body hit has no vertex of its own, so the head position is reported.
            result.position = found->headPosition();
        }
    }

    // Must follow the wiping of the hot edges above, or the new mark would be erased with the old
    // ones.
    if (result.bone)
        setPartFlags(result, 0x40, true);
    return result;
}

bool KZBoneContainer::pickBonePlane(const KZCameraNode *camera, float x, float y, KZBone *bone,
                                    zvm::Vector3 &out) const
{
    if (!camera || !bone || bone->viewType() != KZBone::ViewPolygon)
        return false;
    const Vector3 p0 = camera->unproject(Vector3(x, y, 0.0f));
    const Vector3 p1 = camera->unproject(Vector3(x, y, -1.0f));
    // Parallel projection has no common eye point, so the ray runs between two unprojected depths.
    // In perspective it runs from the eye through the first unprojected point.
    const Vector3 from = camera->isOrtho() ? p0 : camera->eyePosition();
    const Vector3 to = camera->isOrtho() ? p1 : p0;
    const KZMeshNode *body = bone->bodyMesh();
    for (const KZFace *face : body->faces()) {
        if (!face || face->cornerCount < 3)
            continue;
        const Vector3 n = body->faceNormal(face);
        const Vector3 c = body->faceCenter(face);
        // Stored as d, nx, ny, nz with d + n.p = 0 on the plane. A normal (0,0,1) and centre
        // (0,0,2) give -2, 0, 0, 1, which z = 2 satisfies.
        const float plane[4] = {-n.dot(c), n.x, n.y, n.z};
        // The plane is unbounded, so the point may lie outside the face. Later faces are tried
        // only when the ray does not meet this plane.
        if (intersectLinePlane(out, plane, from, to))
            return true;
    }
    return false;
}

// Adds to what is already hot and clears nothing. The head is tested first, as it is the cheapest
// test and works for every view type.
int KZBoneContainer::hotBonesNear(float x, float y, float radius)
{
    const float r2 = radius * radius;
    int count = 0;
    for (KZBone *bone : qAsConst(m_hierarchy)) {
        if (!bonePickable(bone) || bone->bodyMesh()->vertexCount() < 1)
            continue;
        const Vector3 s = screenPointOf(bone, 0);
        bool hot = (s.x - x) * (s.x - x) + (s.y - y) * (s.y - y) < r2;
        if (!hot && bone->viewType() == KZBone::ViewLine && bone->bodyMesh()->vertexCount() >= 2)
            hot = screenSegmentDistanceSquared(bone, 0, 1, x, y) < r2;
        // The body edges refer to vertices 0 to 5, hence at least six vertices.
        if (!hot && bone->viewType() == KZBone::ViewPolygon && bone->bodyMesh()->vertexCount() >= 6) {
            for (const auto &e : kBodyEdges) {
                if (screenSegmentDistanceSquared(bone, e[0], e[1], x, y) < r2) {
                    hot = true;
                    break;
                }
            }
        }
        if (hot) {
            KZBonePick pick;
            pick.bone = bone;
            pick.part = KZBonePick::Head | KZBonePick::Tail | KZBonePick::Body;
            // Adds 1 only if the bone was not hot yet: with three bones in range and one already
            // hot, the count is 2.
            count += setPartFlags(pick, 0x40, true);
        }
    }
    return count;
}

QList<KZBonePick> KZBoneContainer::bonesInPolygon(const QPolygonF &polygon) const
{
    if (polygon.isEmpty())
        return {};
    QVector<QPair<Vector2, Vector2>> edges;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon.at(i);
        // The modulo closes the outline: with four points, the last one (index 3) is joined to
        // index 0.
        const QPointF b = polygon.at((i + 1) % polygon.size());
        edges.append({Vector2(float(a.x()), float(a.y())), Vector2(float(b.x()), float(b.y()))});
    }
    const auto inside = [&polygon](const Vector2 &p) {
        // Winding fill keeps areas that a lasso loops around twice in the same direction inside,
        // where odd-even fill would leave holes.
        return polygon.containsPoint(QPointF(p.x, p.y), Qt::WindingFill);
    };
    return regionPicks(m_bones, inside, edges, [](const Vector3 &s) { return Vector2(s.x, s.y); });
}

QList<KZBonePick> KZBoneContainer::bonesInRect(const QRect &rect) const
{
    const float l = float(rect.left());
    const float t = float(rect.top());
    // QRect's right and bottom are the last pixels inside: left 10 and width 5 give right 14. The
    // sides tested for crossings thus run through the same border pixels that contains() accepts.
    const float r = float(rect.right());
    const float b = float(rect.bottom());
    const QVector<QPair<Vector2, Vector2>> edges = {{Vector2(l, t), Vector2(r, t)},
                                                    {Vector2(r, t), Vector2(r, b)},
                                                    {Vector2(r, b), Vector2(l, b)},
                                                    {Vector2(l, b), Vector2(l, t)}};
    const auto inside = [&rect](const Vector2 &p) { return rect.contains(QPoint(int(p.x), int(p.y))); };
    // Cutting to whole pixels matches the inclusive border: a point at 14.8 becomes 14 and still
    // counts as inside a rectangle whose right is 14.
    const auto truncated = [](const Vector3 &s) { return Vector2(float(int(s.x)), float(int(s.y))); };
    return regionPicks(m_bones, inside, edges, truncated);
}

int KZBoneContainer::setPartFlags(const KZBonePick &pick, quint32 flags, bool on)
{
    KZBone *bone = pick.bone;
    if (!bone)
        return 0;
    const quint8 old = bone->partFlags;
    // The bone keeps eight flag bits, so higher bits in flags are dropped. Clearing 0x40 from 0x41
    // leaves 0x01.
    const quint8 updated = on ? quint8(old | flags) : quint8(old & ~flags);
    bone->partFlags = updated;
    if (flags & 0x40) {
        // Runs even when the flag byte did not change. hitBone wipes the hot edges but leaves the
        // hot bit, so a bone hit twice in a row needs its edges marked again.
        for (KZMeshNode *mesh : partMeshes(bone, pick.part)) {
            for (KZEdge *edge : mesh->edges()) {
                if (on)
                    mesh->setEdgeFlags(edge, KZEdge::Hot);
                else
                    mesh->clearEdgeFlags(edge, KZEdge::Hot);
            }
        }
    }
    return updated != old ? 1 : 0;
}

// Resets the bits only; the hot edges of the display meshes stay as they are until hitBone or
// setPartFlags clears them.
void KZBoneContainer::clearHot()
{
    for (KZBone *bone : qAsConst(m_hierarchy)) {
        if (bonePickable(bone))
            bone->partFlags = quint8(bone->partFlags & ~0x40);
    }
}
