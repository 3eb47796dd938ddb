/*
 * Gives vertices that lie inside box-like anchor meshes weights derived from those boxes, and
 * leaves their positions as they came in. Each bone has an owned box; computeAnchorWeights finds
 * the boxes around each input vertex, carries the source weights of the remaining vertices over,
 * and turns ray distances to the box walls into blended or SDEF weights. buildResult must run
 * first, because weights are written through its vertex map. The distance steps find a bone's box
 * in m_anchors, which updateAnchors fills.
 */
#include "modifiers/kzmodanchornode.h"

#include "math/kzunitbox.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagnormal.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QColor>

namespace {


// The triangles of a mesh's faces in face order: the first of each face, then a quad's second.
template <typename Visit>
void forEachTriangle(const KZMeshNode *mesh, Visit visit)
{
    // A visitor that returns false ends the whole walk, not just the current face. A quad gives
    // the triangles 0, 1, 2 and 2, 3, 0, both in the quad's own winding.
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face || face->cornerCount < 3)
            continue;
        const qint32 *c = face->vertexIndices;
        const auto corner = [&](int i) { return mesh->vertexPosition(c[i]); };
        if (!visit(corner(0), corner(1), corner(2)))
            return;
        if (face->cornerCount == 4 && !visit(corner(2), corner(3), corner(0)))
            return;
    }
}

// Treats the mesh as the space behind all its triangle planes, which expects a convex shape with
// outward normals. For a wall at x = 1 with normal (1, 0, 0), a point at x = 0.25 gives 0.75 and
// passes, while one at x = 1.5 gives -0.5 and ends the walk. A point on a plane counts as inside,
// and so does any point when the mesh has no triangles.
bool isInside(const KZMeshNode *mesh, const zvm::Vector3 &p)
{
    bool inside = true;
    forEachTriangle(mesh, [&](const zvm::Vector3 &a, const zvm::Vector3 &b, const zvm::Vector3 &c) {
        zvm::Vector3 n;
        triangleNormal(n, a, b, c);
        const zvm::Vector3 centre = (a + b + c) / 3.0f;
        inside = (centre - p).dot(n) >= 0.0f;
        return inside;
    });
    return inside;
}

// The distance from origin along the unit direction to the wall through which the ray leaves the
// mesh: the hits are walked in face order and the search ends at the first one whose triangle
// faces along the ray. False when the ray meets no triangle.
bool wallDistance(const KZMeshNode *mesh, const zvm::Vector3 &origin, const zvm::Vector3 &direction, float *out)
{
    bool hit = false;
    forEachTriangle(mesh, [&](const zvm::Vector3 &a, const zvm::Vector3 &b, const zvm::Vector3 &c) {
        zvm::Vector3 d = direction;
        float t = 0.0f;
        if (!intersectRayTriangle(origin, d, a, b, c, &t))
            return true;
        // Each hit overwrites the distance, so if no triangle faces along the ray, the last hit in
        // face order stands.
        hit = true;
        *out = t;
        zvm::Vector3 n;
        triangleNormal(n, a, b, c);
        return !(n.dot(d) > 0.0f);
    });
    return hit;
}

// A zero direction and a ray that meets nothing both give 0, so computeSdef can use the result
// without a separate failure case.
float distanceOrZero(const KZMeshNode *mesh, const zvm::Vector3 &origin, const zvm::Vector3 &direction)
{
    float t = 0.0f;
    return direction.lengthSquared() > 0.0f && wallDistance(mesh, origin, direction, &t) ? t : 0.0f;
}

// Projects p onto the endless line through the bone, so the foot may lie beyond either end. With
// the tail at the origin, the head at (10, 0, 0) and p at (3, 4, 0), the foot is (3, 0, 0).
zvm::Vector3 footOnBone(const KZBone *bone, const zvm::Vector3 &p)
{
    const zvm::Vector3 tail = bone->restTail();
    const zvm::Vector3 axis = (bone->restHead() - tail).normalized();
    return tail + axis * (p - tail).dot(axis);
}

// Only a direct parent counts; a grandparent and its grandchild are an unrelated pair.
bool isParentOf(const KZBone *parent, const KZBone *child)
{
    return child && parent && child->ctrlParent() == parent;
}

// The node keeps handles rather than pointers in m_bones, so each use resolves them again and gets
// null for one that no longer leads to a bone.
KZBone *liveBoneOf(quint64 handle)
{
    auto *bone = qobject_cast<KZBone *>(KZNodeRegistry::resolve(handle));
    return bone && bone->nodeType() == N_BONE ? bone : nullptr;
}

} // namespace

KZModAnchorNode::KZModAnchorNode()
{
    setNodeType(N_MODANCHOR);
    setName(tr("Anchor"));
    // Anchor meshes and m_anchors refer to bones by pointer, so they have to hear when a bone is
    // purged.
    if (KZProject *project = KZProject::instance())
        connect(project, &KZProject::bonePurged, this, &KZModAnchorNode::dropPurgedBone);
}

KZModAnchorNode::~KZModAnchorNode() = default;

void KZModAnchorNode::boxCorners(const KZBone *bone, zvm::Vector3 out[8])
{
    const float length = bone->lengthScale;
    const float s = 50.0f * length;
    const zvm::Vector3 scale = bone->scale;
    for (int i = 0; i < 8; ++i) {
        // With a length and scale of 1, a unit corner (x, y, z) lands at (37.5x, 37.5y, 75z - 50)
        // before the rotation and translation. The offset along z follows the bone's length but
        // not its scale.
        zvm::Vector3 local(0.75f * s * kzunitbox::kCorners[i][0] * scale.x, 0.75f * s * kzunitbox::kCorners[i][1] * scale.y,
                           1.5f * s * kzunitbox::kCorners[i][2] * scale.z - 50.0f * length);
        out[i] = local.mul(bone->rotation) + bone->translation;
    }
}

QList<KZBone *> KZModAnchorNode::bones() const
{
    QList<KZBone *> list;
    for (const quint64 handle : m_bones)
        if (KZBone *bone = liveBoneOf(handle))
            list.append(bone);
    return list;
}

bool KZModAnchorNode::hasBone(const KZNode *node) const
{
    return node && m_bones.contains(node->handle()) && liveBoneOf(node->handle());
}

KZMeshNode *KZModAnchorNode::anchorMesh(const KZBone *bone) const
{
    if (!bone || bone->isDeleted() || !hasBone(bone))
        return nullptr;
    for (int i = 0; i < attachedMeshCount(); ++i)
        if (attachedMesh(i)->anchorBone() == bone)
            return attachedMesh(i);
    return nullptr;
}

KZMeshNode *KZModAnchorNode::addBone(KZBone *bone, bool update)
{
    if (!bone)
        return nullptr;
    m_bones.append(bone->handle());
    KZMeshNode *mesh = nullptr;
    for (int i = 0; i < attachedMeshCount() && !mesh; ++i)
        if (attachedMesh(i)->anchorBone() == bone)
            mesh = attachedMesh(i);
    // A mesh left behind by removeBone is shown again with the shape it had, so edits to the box
    // survive removing and adding the bone.
    if (mesh) {
        mesh->setVisible(true);
        mesh->setLocked(false);
        mesh->setDeleted(false);
    } else {
        mesh = new KZMeshNode;
        mesh->setName(bone->name());
        mesh->setAnchorBone(bone);
        zvm::Vector3 corners[8];
        boxCorners(bone, corners);
        for (const zvm::Vector3 &corner : corners)
            mesh->appendVertex(corner);
        for (const auto &face : kzunitbox::kFaces)
            mesh->appendFace(4, face);
        // Comes after the faces are appended, because it sets the shader index face by face.
        markAnchorMesh(mesh);
        mesh->scale = bone->scale;
        mesh->rotation = bone->rotation;
        mesh->translation = bone->translation;
        mesh->setDirty(KZMeshNode::DirtyAll);
        addOwnedMesh(mesh);
    }
    // Without update, m_anchors and the weights stay as they were until updateAnchors is called,
    // which lets a caller add several bones first.
    if (update)
        updateAnchors();
    return mesh;
}

void KZModAnchorNode::removeBone(KZBone *bone, bool update)
{
    if (!bone)
        return;
    m_bones.removeAll(bone->handle());
    for (int i = 0; i < attachedMeshCount(); ++i) {
        KZMeshNode *mesh = attachedMesh(i);
        if (mesh->anchorBone() == bone) {
            // The mesh is hidden and flagged deleted but stays attached with its bone, which is
            // how addBone finds it again.
            mesh->setVisible(false);
            mesh->setLocked(true);
            mesh->setDeleted(true);
            break;
        }
    }
    if (update)
        updateAnchors();
}

void KZModAnchorNode::resetAnchorMesh(KZMeshNode *mesh)
{
    KZBone *bone = mesh ? mesh->anchorBone() : nullptr;
    // The first eight vertices are taken to be the box corners in the order addBone appended them;
    // further vertices stay where they are.
    if (!bone || bone->nodeType() != N_BONE || mesh->vertexCount() < 8)
        return;
    zvm::Vector3 corners[8];
    boxCorners(bone, corners);
    for (int i = 0; i < 8; ++i)
        if (mesh->vertexAt(i))
            mesh->vertexAt(i)->position = corners[i];
    mesh->scale = bone->scale;
    mesh->rotation = bone->rotation;
    mesh->translation = bone->translation;
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void KZModAnchorNode::updateAnchors()
{
    // The table is refilled before the weights are computed, since blendWeights and computeSdef
    // look up their boxes in it. If two meshes name the same bone, the later one replaces the
    // earlier.
    m_anchors.clear();
    for (int i = 0; i < attachedMeshCount(); ++i) {
        KZMeshNode *mesh = attachedMesh(i);
        KZBone *bone = mesh->anchorBone();
        if (bone && bone->nodeType() == N_BONE && m_bones.contains(bone->handle()))
            m_anchors.insert(bone, mesh);
    }
    computeAnchorWeights();
    if (KZMeshNode *source = sourceMesh())
        source->setDirty(KZMeshNode::DirtyGeometry);
}

void KZModAnchorNode::takeAnchorMesh(KZMeshNode *mesh)
{
    if (!mesh)
        return;
    bool owned = false;
    for (int i = 0; i < attachedMeshCount() && !owned; ++i)
        owned = attachedMesh(i) == mesh;
    // A mesh that is already attached only has its owner set, so it does not enter the list twice.
    if (owned)
        mesh->setOwner(this);
    else
        addOwnedMesh(mesh);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZModAnchorNode::markAnchorMesh(KZMeshNode *mesh)
{
    if (!mesh)
        return;
    mesh->setAnchor(true);
    const QColor colour = KZSettings::instance() ? KZSettings::instance()->displayColor(26) : QColor(Qt::yellow);
    const zvm::Vector4 display(float(colour.redF()), float(colour.greenF()), float(colour.blueF()),
                               float(colour.alphaF()));
    mesh->setOverrideColor(0, display);
    mesh->setOverrideColor(1, display);
    for (int f = 0; f < mesh->faceCount(); ++f)
        if (mesh->faceAt(f))
            mesh->setFaceShaderIndex(f, -3);
}

void KZModAnchorNode::dropPurgedBone(const KZNode *bone)
{
    if (!bone)
        return;
    m_bones.removeAll(bone->handle());
    // The mesh loses its bone but stays attached; cleanUp deletes meshes in that state.
    for (int i = 0; i < attachedMeshCount(); ++i)
        if (attachedMesh(i)->anchorBone() == bone)
            attachedMesh(i)->setAnchorBone(nullptr);
    m_anchors.remove(static_cast<const KZBone *>(bone));
}

void KZModAnchorNode::rebuild()
{
    if (!sourceMesh() && !previousModifier())
        return;
    // The order matters: buildResult makes the vertex map, modify writes positions through it, and
    // the weight step needs both the map and the result's positions.
    buildResult();
    modify();
    copyBoneWeights();
    outputMesh()->setDirty(KZMeshNode::DirtyAll);
}

bool KZModAnchorNode::modify()
{
    if (sourceMesh())
        copyInputPositions();
    return false;
}

bool KZModAnchorNode::copyBoneWeights()
{
    if (outputMesh()->vertexCount() == 0)
        return false;
    // The SDEF set and the settings are taken over by the computation itself.
    computeAnchorWeights();
    return false;
}

void KZModAnchorNode::cleanUp()
{
    // Going backwards keeps the indices still to be visited valid while meshes leave the list.
    for (int i = attachedMeshCount() - 1; i >= 0; --i) {
        KZMeshNode *mesh = attachedMesh(i);
        if (!mesh->anchorBone()) {
            removeOwnedMesh(mesh);
            delete mesh;
        }
    }
}

void KZModAnchorNode::ownedMeshChanged(KZMeshNode *mesh)
{
    // The result's own updates carry the owner bit too; only an edited anchor mesh moves weights.
    if (mesh == outputMesh())
        return;
    // Editing a box changes its shape and not its bone, so m_anchors can be used as updateAnchors
    // left it.
    computeAnchorWeights();
    if (KZMeshNode *source = sourceMesh()) {
        source->setDirty(KZMeshNode::DirtyGeometry);
        if (KZSolution *solution = KZSolution::instance())
            solution->updateViews(31);
    }
}

// Works in three stages: find the bones whose boxes hold each input vertex, write the plain weight
// entries, then compute a record per captured vertex and copy its weights back into the entries.
// Captured vertices are keyed by input slot, while all that goes into the own tag uses result
// indices.
void KZModAnchorNode::computeAnchorWeights()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!input)
        return;
    KZTagBoneWeight *source = kzmodtags::beginWeightCopy(input, m_weights);
    if (!source || result->vertexCount() == 0)
        return;
    const QVector<qint32> &map = m_map.vertexMap();
    // Gives -1 for an index without a usable image, so entries of the source tag that name empty
    // or out-of-range slots are passed over.
    const auto imageOf = [&](qint32 v) -> qint32 {
        return v >= 0 && v < input->vertexCount() && v < map.size() && input->vertexAt(v) ? map.at(v) : -1;
    };

    // The anchor meshes that capture: live meshes of live bones.
    QList<const KZMeshNode *> boxes;
    for (int i = 0; i < attachedMeshCount(); ++i) {
        const KZMeshNode *mesh = attachedMesh(i);
        if (mesh->anchorBone() && !mesh->isDeleted() && !mesh->anchorBone()->isDeleted())
            boxes.append(mesh);
    }
    // Capture: per input slot, the bones of the boxes holding the vertex, in box order.
    QHash<qint32, QVector<KZBone *>> captured;
    for (int v = 0; v < input->vertexCount(); ++v) {
        if (!input->vertexAt(v) || imageOf(v) < 0)
            continue;
        for (const KZMeshNode *box : qAsConst(boxes)) {
            // The contains test lists a bone once even when several of its meshes hold the vertex.
            if (isInside(box, input->vertexAt(v)->position) && !captured[v].contains(box->anchorBone()))
                captured[v].append(box->anchorBone());
        }
        if (captured.value(v).isEmpty())
            captured.remove(v);
    }
    // Carried entries of the uncaptured vertices, captured bones at 1.0 for now.
    for (int i = 0; i < source->entryCount(); ++i) {
        const KZBoneWeightEntry &entry = source->entryAt(i);
        if (imageOf(entry.index) >= 0 && !captured.contains(entry.index))
            m_weights->addWeight({imageOf(entry.index), entry.weight, entry.bone});
    }
    // One box is enough to replace all carried weights of a vertex. These entries must exist
    // before the record loop, which looks them up to store the final values.
    for (auto it = captured.cbegin(); it != captured.cend(); ++it)
        for (KZBone *bone : it.value())
            m_weights->addWeight({imageOf(it.key()), 1.0f, bone});
    for (const qint32 v : source->sdefVertices())
        if (imageOf(v) >= 0)
            m_weights->insertSdefVertex(imageOf(v));
    m_weights->setSettings(source->settings());
    m_weights->onMeshChanged(0xffff);

    // The captured vertices' records: blended by the boxes, SDEF pairs measured in them.
    for (auto it = captured.cbegin(); it != captured.cend(); ++it) {
        const qint32 image = imageOf(it.key());
        KZVertexWeight record(image);
        record.bones = it.value();
        record.weights.fill(1.0f, record.bones.size());
        const zvm::Vector3 p = result->vertexPosition(image);
        // SDEF needs exactly two bones, so an SDEF vertex held by one box or by three is blended
        // like any other.
        record.sdef = m_weights->isSdefVertex(image) && record.bones.size() == 2 ? 1 : 0;
        if (!record.sdef) {
            blendWeights(record, p);
        } else {
            // Puts the parent first, as computeSdef expects: a child and parent captured in that
            // order become parent, child. After the swap, testing one direction is enough to tell
            // whether the pair is unrelated. The weights need no swap because both are still 1.
            if (isParentOf(record.bones.at(1), record.bones.at(0)))
                std::swap(record.bones[0], record.bones[1]);
            record.unrelatedPair = !isParentOf(record.bones.at(0), record.bones.at(1)) ? 1 : 0;
            computeSdef(record, p, m_weights->settings().calcMethod);
        }
        // Entries are found by bone and not by position, so the swap above cannot mix up the
        // weights.
        for (int k = 0; k < record.bones.size(); ++k)
            if (KZBoneWeightEntry *entry = m_weights->weight({image, 0.0f, record.bones.at(k)}))
                entry->weight = record.weights.at(k);
        if (KZVertexWeight *stored = m_weights->vertexWeights(image))
            *stored = record;
        else
            m_weights->appendVertexWeights(record);
    }
}

// Weighs each bone by the distance from the vertex to its box's wall, measured towards the tail,
// or towards the head when the bone's parent also holds the vertex. If a parent's wall is 3 away
// and its child's 1, the weights become 0.75 and 0.25. A lone bone keeps 1.
void KZModAnchorNode::blendWeights(KZVertexWeight &record, const zvm::Vector3 &p) const
{
    if (record.bones.size() < 2)
        return;
    for (int k = 0; k < record.bones.size(); ++k) {
        const KZBone *bone = record.bones.at(k);
        const KZMeshNode *box = m_anchors.value(bone, nullptr);
        if (!box)
            continue;
        bool towardsHead = false;
        for (const KZBone *other : qAsConst(record.bones))
            towardsHead |= other != bone && isParentOf(other, bone);
        zvm::Vector3 axis = (bone->restTail() - bone->restHead()).normalized();
        if (towardsHead)
            axis = -axis;
        float t = 0.0f;
        // A bone without a box or whose ray meets no wall keeps its starting value of 1, which
        // then counts in the sum like a distance.
        if (axis.lengthSquared() > 0.0f && wallDistance(box, p, axis, &t))
            record.weights[k] = qAbs(t);
    }
    float sum = 0.0f;
    for (const float w : qAsConst(record.weights))
        sum += w;
    if (sum != 0.0f)
        for (float &w : record.weights)
            w /= sum;
}

void KZModAnchorNode::computeSdef(KZVertexWeight &record, const zvm::Vector3 &p, int calcMethod) const
{
    const KZBone *b0 = record.bones.at(0);
    const KZBone *b1 = record.bones.at(1);
    const KZMeshNode *m0 = m_anchors.value(b0, nullptr);
    const KZMeshNode *m1 = m_anchors.value(b1, nullptr);
    // Without both boxes nothing can be measured, and the record keeps a weight of 1 for each
    // bone.
    if (!m0 || !m1)
        return;
    const zvm::Vector3 h = b1->restHead();
    // For a related pair both directions run towards the joint at the child's rest head: d0 from
    // the parent's head, d1 from the child's tail. Method 0 replaces d1 with the reverse of d0,
    // method 1 replaces d0 with the reverse of d1, and other values keep both.
    zvm::Vector3 d0 = record.unrelatedPair ? b0->restHead() - b0->restTail() : b1->restHead() - b0->restHead();
    zvm::Vector3 d1 = b1->restHead() - b1->restTail();
    if (calcMethod == 0)
        d1 = -d0;
    else if (calcMethod == 1)
        d0 = -d1;
    d0.normalize();
    d1.normalize();
    // a and c start at the vertex and decide the weights; b and e start at the second bone's rest
    // head and place r0 and r1. A missed ray leaves r0 or r1 at that head.
    const float a = distanceOrZero(m0, p, d0);
    const float b = distanceOrZero(m0, h, d0);
    const float c = distanceOrZero(m1, p, d1);
    const float e = distanceOrZero(m1, h, d1);

    const zvm::Vector3 foot0 = footOnBone(b0, p);
    const zvm::Vector3 foot1 = footOnBone(b1, p);
    // Keeps the foot nearer to the vertex; at equal distances the second bone's is taken.
    record.c = (foot0 - p).lengthSquared() >= (foot1 - p).lengthSquared() ? foot1 : foot0;
    zvm::Vector3 r0 = h + d0 * b;
    zvm::Vector3 r1 = h + d1 * e;
    const float sum = qAbs(a) + qAbs(c);
    // Neither ray leaving its box would divide 0 by 0: the two bones then share the vertex.
    const float w1 = sum > 0.0f ? qAbs(c) / sum : 0.5f;
    const float w0 = 1.0f - w1;
    record.weights = {w0, w1};
    // Subtracting middle leaves (r0 - r1) * w0 for the first point and (r1 - r0) * w1 for the
    // second, so both offsets vanish when r0 and r1 coincide.
    const zvm::Vector3 middle = r1 * w0 + r0 * w1;
    record.r0 = r0 - middle;
    record.r1 = r1 - middle;
}

std::unique_ptr<KZModifierNode> KZModAnchorNode::clone() const
{
    auto copy = std::make_unique<KZModAnchorNode>();
    copyNodeStateTo(*copy);
    copy->m_storedInt = m_storedInt;
    copy->m_storedFlag = m_storedFlag;
    for (int i = 0; i < attachedMeshCount(); ++i) {
        const KZMeshNode *mesh = attachedMesh(i);
        KZBone *bone = mesh->anchorBone();
        if (!bone || !hasBone(bone))
            continue;
        // Passing false skips updateAnchors, so this loop does not fill the copy's m_anchors. The
        // new box starts in its default shape and then takes the edited positions, as far as both
        // meshes have vertices.
        KZMeshNode *box = copy->addBone(bone, false);
        for (int v = 0; v < qMin(mesh->vertexCount(), box->vertexCount()); ++v)
            if (mesh->vertexAt(v) && box->vertexAt(v))
                box->vertexAt(v)->position = mesh->vertexAt(v)->position;
    }
    cloneTags(copy.get());
    return copy;
}
