// Live transforms of the gathered selection and of whole meshes, and the frame conversions.
#include "mesh/kzmeshtransform.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpickingutil.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzselectionpair.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kztransformsrt.h"

#include <cfloat>
#include <cmath>

using zvm::Matrix4;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

// The mirror plane of a mesh node with its reflection.
struct MirrorPlane
{
    // The normal comes from plane[1] to plane[3]; the origin is the mesh's translation, so
    // offset() takes that translation as a point of the plane.
    explicit MirrorPlane(const KZMeshNode *mesh)
    {
        nodeMirrorPlane(mesh, plane);
        zvm::mirrorMatrix(reflection, plane);
        normal = Vector3(plane[1], plane[2], plane[3]);
        origin = mesh->translation;
    }
    // Signed offset from the plane along its normal.
    float offset(const Vector3 &p) const { return normal.dot(p - origin); }
    // The point's foot on the plane: where the line to its reflection meets it. A point on the
    // plane has no such line and stays.
    Vector3 foot(const Vector3 &p) const
    {
        // The line runs from p to its mirror image, so it crosses the plane at right angles and
        // the hit is p's perpendicular projection. When no intersection is reported, p is returned
        // unchanged.
        Vector3 hit;
        return intersectLinePlane(hit, plane, p, p * reflection) ? hit : p;
    }

    float plane[4];
    Matrix4 reflection;
    Vector3 normal;
    Vector3 origin;
};

// Rotation by angle radians about the axis; the identity for a zero axis.
Quaternion axisRotation(const Vector3 &axis, float angle)
{
    const float length = axis.length();
    // Written as a negated comparison so that a NaN length is refused along with zero; an infinite
    // length would turn the division below into zeros or NaN.
    if (!(length > 0.0f) || !std::isfinite(length))
        return Quaternion();
    const Vector3 a = axis / length;
    // A unit quaternion holds the half angle, scalar part first: a turn of pi about (0, 0, 2)
    // normalises the axis to (0, 0, 1) and gives (0, 0, 0, 1).
    const float s = std::sin(0.5f * angle);
    const float c = std::cos(0.5f * angle);
    return Quaternion(c, a.x * s, a.y * s, a.z * s);
}

Vector3 scaled(const Vector3 &v, const Vector3 &scale)
{
    return Vector3(v.x * scale.x, v.y * scale.y, v.z * scale.z);
}

// Places every gathered vertex of each editable unlocked mesh at map(gathered position), keeping
// vertices on and off the mirror plane when symmetry is on, then places the pairs' targets.
template<typename Map>
int placeGatheredSelection(const KZCameraNode *camera, const QVector<KZSelectionPair> &pairs,
                           Map map)
{
    const bool symmetry = kzpicking::selectionModes().symmetry != 0;
    const float margin = kzpicking::setting(&KZSettings::symmetryMargin, 4.0f);
    // Without a camera the threshold is 0, and since fabs(s) < 0 never holds, the snap for
    // vertices near the plane is off. The test against crossing the plane still applies.
    const float threshold = camera ? camera->pixelScale(margin * margin) : 0.0f;

    int placed = 0;
    for (KZMeshNode *mesh : editableMeshes()) {
        if (mesh->isLocked())
            continue;
        const MirrorPlane mirror(mesh);
        // The gathered positions may be fewer than the vertices, so an index must lie below both
        // counts before it is used.
        const int count = std::min(mesh->vertexCount(), mesh->selectedPositionCount());
        for (qint32 v : mesh->selectedVertexSet()) {
            KZVertex *vertex = v < count ? mesh->vertexAt(v) : nullptr;
            if (!vertex)
                continue;
            // The map starts from the gathered position, not the current one, so repeated calls
            // during a drag replace each other's result instead of adding up.
            const Vector3 start = mesh->selectedPosition(v);
            Vector3 p = map(start);
            if (symmetry) {
                // Both offsets are taken before any snapping. A vertex that started within the
                // threshold slides along the plane: with threshold 0.5 and start offset 0.3, a
                // move to offset 5 ends at 0.
                const float s = mirror.offset(start);
                const float moved = mirror.offset(p);
                if (std::fabs(s) < threshold)
                    p = mirror.foot(p);
                // A vertex may not change sides: start offset 2 and moved offset -1 ends on the
                // plane. A start offset of exactly 0 counts as the positive side, so only a move
                // to the negative side is stopped.
                if ((s >= 0.0f && moved < 0.0f) || (s < 0.0f && moved > 0.0f))
                    p = mirror.foot(p);
            }
            vertex->position = p;
            ++placed;
        }
        // When a modifier owns this mesh, the modifier's source mesh is marked dirty as well as
        // the mesh itself.
        if (const KZNode *owner = mesh->owner(); owner && isModifier(owner->nodeType())) {
            if (const auto *modifier = qobject_cast<const KZModifierNode *>(owner)) {
                if (KZMeshNode *source = modifier->sourceMesh())
                    source->setDirty(KZMeshNode::DirtyGeometry);
            }
        }
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    }

    const KZMeshNode *planeMesh = nullptr;
    Matrix4 reflection;
    // This runs after the loop above because a target mirrors its source's current position, which
    // must already be the moved one. Targets are not counted in the return value.
    for (const KZSelectionPair &pair : pairs) {
        KZMeshNode *mesh = pair.mesh;
        // A null mesh gets count 0, which makes the range test below fail before the mesh is
        // dereferenced.
        const int count = mesh ? mesh->vertexCount() : 0;
        if (pair.source < 0 || pair.source >= count || pair.target < 0 || pair.target >= count
            || !mesh->vertexAt(pair.source) || !mesh->vertexAt(pair.target))
            continue;
        // The reflection is rebuilt only when the mesh differs from the previous valid pair's, so
        // pairs listed mesh by mesh cost one rebuild per mesh.
        if (mesh != planeMesh) {
            reflection = MirrorPlane(mesh).reflection;
            planeMesh = mesh;
        }
        mesh->vertexAt(pair.target)->position = mesh->vertexPosition(pair.source) * reflection;
    }
    return placed;
}

// Places every vertex of the mesh at map(stored position).
template<typename Map>
void placeFromStored(KZMeshNode *mesh, Map map)
{
    // Selection, lock and mirror plane play no part here; a caller that cares about them has to
    // check first.
    const int count = std::min(mesh->vertexCount(), mesh->storedPositionCount());
    for (int i = 0; i < count; ++i) {
        if (KZVertex *vertex = mesh->vertexAt(i))
            vertex->position = map(mesh->storedPosition(i));
    }
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

} // namespace

// --- Selection -----------------------------------------------------------------------------------

int moveGatheredSelectionSymmetric(const KZCameraNode *camera, const Vector3 &translation,
                                   const QVector<KZSelectionPair> &pairs)
{
    return placeGatheredSelection(camera, pairs, [&](const Vector3 &s) { return s + translation; });
}

int rotateGatheredSelectionSymmetric(const KZCameraNode *camera, const Vector3 &pivot,
                                     const Vector3 &axis, float angle,
                                     const QVector<KZSelectionPair> &pairs)
{
    const Quaternion q = axisRotation(axis, angle);
    return placeGatheredSelection(camera, pairs,
                                  [&](const Vector3 &s) { return pivot + (s - pivot) * q; });
}

int rotateGatheredSelectionInFrame(const KZCameraNode *camera, const Vector3 &pivot,
                                   const Quaternion &frame, const Quaternion &rotation,
                                   const QVector<KZSelectionPair> &pairs)
{
    // The conjugate equals the inverse only for a unit quaternion, so frame must be normalised.
    const Quaternion inverse = frame.conjugate();
    return placeGatheredSelection(camera, pairs, [&](const Vector3 &s) {
        // The product applies left to right: the offset goes into the frame, is rotated there and
        // comes back out. With an identity frame this is a plain rotation about the pivot.
        return pivot + (s - pivot) * inverse * rotation * frame;
    });
}

int scaleGatheredSelectionSymmetric(const KZCameraNode *camera, const Vector3 &pivot,
                                    const Vector3 &scale, const Quaternion &frame,
                                    const QVector<KZSelectionPair> &pairs)
{
    const Quaternion inverse = frame.conjugate();
    return placeGatheredSelection(camera, pairs, [&](const Vector3 &s) {
        // Scaling acts along the frame's axes. With an identity frame, pivot (1, 0, 0) and scale
        // (2, 1, 1), the point (3, 0, 0) has offset (2, 0, 0), which doubles, and lands on (5, 0,
        // 0).
        return pivot + scaled((s - pivot) * inverse, scale) * frame;
    });
}

void moveGatheredSelection(const Vector3 &from, const Vector3 &to)
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    // Only the difference of the two points counts. Symmetry and pairs are not considered on this
    // path.
    const Vector3 delta = to - from;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh->isSelected() || mesh->isLocked())
            continue;
        const int count = std::min(mesh->vertexCount(), mesh->selectedPositionCount());
        for (qint32 v : mesh->selectedVertexSet()) {
            if (KZVertex *vertex = v < count ? mesh->vertexAt(v) : nullptr)
                vertex->position = mesh->selectedPosition(v) + delta;
        }
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
}

Vector3 &worldToLocal(Vector3 &out, const KZTransformSRT &transform, const Vector3 &point)
{
    // The steps of localToWorld are undone in reverse: translation, rotation, then scale. The
    // point is not read after this line, so out may be the same object as point.
    out = (point - transform.translation) * transform.rotation.conjugate();
    auto divide = [](float value, float by) {
        // An axis scaled to about zero has no inverse, so its local coordinate becomes 0 instead
        // of infinity or NaN; a round trip through localToWorld loses that coordinate.
        return (by > -FLT_EPSILON && by < FLT_EPSILON) ? 0.0f : value / by;
    };
    out = Vector3(divide(out.x, transform.scale.x), divide(out.y, transform.scale.y),
                  divide(out.z, transform.scale.z));
    return out;
}

Vector3 localToWorld(const KZTransformSRT &transform, const Vector3 &point)
{
    const Vector3 scaled(point.x * transform.scale.x, point.y * transform.scale.y, point.z * transform.scale.z);
    // With scale 2, no rotation and translation (1, 0, 0), the point (3, 0, 0) goes to (7, 0, 0).
    return scaled * transform.rotation + transform.translation;
}

// --- Whole mesh ----------------------------------------------------------------------------------

void KZMeshNode::rotateFromStored(const Vector3 &pivot, const Vector3 &axis, float angle)
{
    rotateFromStoredByQuaternion(pivot, axisRotation(axis, angle));
}

void KZMeshNode::rotateFromStoredByQuaternion(const Vector3 &pivot, const Quaternion &rotation)
{
    placeFromStored(this, [&](const Vector3 &s) { return pivot + (s - pivot) * rotation; });
}

void KZMeshNode::scaleFromStored(const Vector3 &pivot, const Vector3 &scale, const Quaternion &frame)
{
    const Quaternion inverse = frame.conjugate();
    placeFromStored(this, [&](const Vector3 &s) {
        return pivot + scaled((s - pivot) * inverse, scale) * frame;
    });
}

void KZMeshNode::transformStoredVertices(const KZTransformSRT &frame, const KZTransformSRT &delta)
{
    const Quaternion inverse = frame.rotation.conjugate();
    placeFromStored(this, [&](const Vector3 &s) {
        // The delta's scale works in the frame's axes about its translation; the frame's own scale
        // is not used.
        const Vector3 local = scaled((s - frame.translation) * inverse, delta.scale);
        // The delta's rotation follows the return from the frame, so it turns about the outer
        // axes, still around the frame's translation. Without rotations, frame translation (1, 0,
        // 0), delta scale 2 and delta translation (0, 5, 0) take (2, 0, 0) to (3, 5, 0).
        return local * frame.rotation * delta.rotation + delta.translation + frame.translation;
    });
}
