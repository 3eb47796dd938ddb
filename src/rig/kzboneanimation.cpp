/*
 * Stores keyed bone poses and turns them into a posed skeleton. Keys sit in one frame-sorted track
 * per bone name; a list owns the tracks and a hash finds them by name. Posing a frame resets the
 * bones, writes the interpolated pose of each bound track into its bone relative to rest, then
 * walks the hierarchy, which must list parents first, to get world poses and matrices. A track
 * affects a bone only after bindBones has linked the two.
 */
#include "rig/kzboneanimation.h"

#include "math/cbezier.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"

#include <QSet>

#include <algorithm>

namespace {

bool sameBlock(const KZTransformSRT &a, const KZTransformSRT &b)
{
    return a.scale == b.scale && a.rotation == b.rotation && a.translation == b.translation;
}

// A zero length gives the default quaternion, because dividing by it would put NaN into the
// rotation and from there into the child bones.
zvm::Quaternion normalizedOrIdentity(const zvm::Quaternion &q)
{
    const float length = q.length();
    return length > 0.0f ? q / length : zvm::Quaternion();
}

zvm::Matrix4 rotationMatrix(const zvm::Quaternion &q)
{
    zvm::Matrix4 m;
    m.setRotation(q);
    return m;
}

zvm::Matrix4 translationMatrix(const zvm::Vector3 &t)
{
    zvm::Matrix4 m;
    m.setTranslation(t);
    return m;
}

// Sets the curve from one of a key's four (x1, x2, y1, y2) groups.
void setCurve(CBezier &curve, const float *c)
{
    // A group holds both x values before both y values, so the middle entries swap to go point by
    // point: (0.1, 0.9, 0.2, 0.8) becomes (0.1, 0.2) and (0.9, 0.8).
    curve.setControlPoints(c[0], c[2], c[1], c[3]);
}

} // namespace

// --- KZBoneKey -----------------------------------------------------------------------------------

KZBoneKey KZBoneKey::notFound()
{
    KZBoneKey key;
    key.frameno = 0xFFFFFFFFu;
    return key;
}

// --- KZBoneKeyTrack ------------------------------------------------------------------------------

KZBoneKeyTrack::KZBoneKeyTrack(const QString &name)
    : boneName(name)
{
}

// Needs the keys sorted by frame, which both inserting methods preserve. With keys at 0, 10 and
// 20, frame 10 gives 1, frame 11 gives 2 and frame 21 gives 3, one past the end, so callers check
// the index before reading.
int KZBoneKeyTrack::lowerBound(quint32 frame) const
{
    const auto it = std::lower_bound(m_keys.cbegin(), m_keys.cend(), frame,
                                     [](const KZBoneKey &key, quint32 f) { return key.frameno < f; });
    return int(it - m_keys.cbegin());
}

bool KZBoneKeyTrack::addKey(const KZBoneKey &key)
{
    // Keys usually arrive in frame order: appending is the common case.
    if (m_keys.isEmpty() || m_keys.last().frameno < key.frameno) {
        m_keys.append(key);
        return true;
    }
    // A key out of order goes to its sorted position: 15 into 0, 10, 20 lands at index 2. At an
    // occupied frame the stored key wins.
    const int i = lowerBound(key.frameno);
    if (i < m_keys.size() && m_keys.at(i).frameno == key.frameno)
        return false;
    m_keys.insert(i, key);
    return true;
}

void KZBoneKeyTrack::replaceKey(const KZBoneKey &key)
{
    const int i = lowerBound(key.frameno);
    if (i < m_keys.size() && m_keys.at(i).frameno == key.frameno)
        m_keys[i] = key;
    else
        m_keys.insert(i, key);
}

bool KZBoneKeyTrack::removeKey(const KZBoneKey &probe)
{
    const int i = lowerBound(probe.frameno);
    if (i >= m_keys.size() || m_keys.at(i).frameno != probe.frameno)
        return false;
    m_keys.remove(i);
    return true;
}

bool KZBoneKeyTrack::hasKey(const KZBoneKey &probe) const
{
    const int i = lowerBound(probe.frameno);
    return i < m_keys.size() && m_keys.at(i).frameno == probe.frameno;
}

KZBoneKey KZBoneKeyTrack::key(const KZBoneKey &probe) const
{
    const int i = lowerBound(probe.frameno);
    if (i < m_keys.size() && m_keys.at(i).frameno == probe.frameno)
        return m_keys.at(i);
    return KZBoneKey::notFound();
}

bool KZBoneKeyTrack::poseAt(quint32 frame, zvm::Vector3 &position, zvm::Quaternion &rotation) const
{
    if (m_keys.isEmpty())
        return false;
    const int i = lowerBound(frame);
    if (i >= m_keys.size() || i == 0 || m_keys.at(i).frameno == frame) {
        // Exactly a key, or the pose holds before the first and after the last key.
        const KZBoneKey &key = i >= m_keys.size() ? m_keys.last() : m_keys.at(i);
        position = key.position;
        rotation = key.rotation;
        return true;
    }
    const KZBoneKey &k0 = m_keys.at(i - 1);
    const KZBoneKey &k1 = m_keys.at(i);
    // The frame lies strictly between the two keys here, so the unsigned differences cannot wrap
    // and the divisor is at least 1. Keys at 10 and 20 give t = 0.5 at frame 15.
    const float t = float(frame - k0.frameno) / float(k1.frameno - k0.frameno);

    // The earlier key's curves ease the way to the later key; the position channels are read at the
    // eased rotation fraction.
    CBezier curve;
    setCurve(curve, k0.interpolation + KZBoneKey::CurveR);
    const float s = curve.evaluate(t);
    // The short way: towards the negated later rotation when the two lie in opposite hemispheres.
    const zvm::Quaternion target = k0.rotation.dot(k1.rotation) >= 0.0f ? k1.rotation : -k1.rotation;
    // Blending two unit rotations shortens them, to about 0.707 halfway between two whose dot
    // product is 0, so the result is brought back to unit length.
    rotation = normalizedOrIdentity(k0.rotation + (target + -k0.rotation) * s);
    for (int c = 0; c < 3; ++c) {
        // Offsets 0, 4 and 8 are CurveX, CurveY and CurveZ. If the rotation curve turns t = 0.5
        // into s = 0.25, a linear x curve moves x from 0 towards 8 only as far as 2.
        setCurve(curve, k0.interpolation + 4 * c);
        position[c] = k0.position[c] + (k1.position[c] - k0.position[c]) * curve.evaluate(s);
    }
    return true;
}

// --- KZBoneAnimation -----------------------------------------------------------------------------

KZBoneAnimation::KZBoneAnimation(KZBoneContainer *owner)
    : m_owner(owner)
{
}

KZBoneAnimation::~KZBoneAnimation()
{
    clear();
}

bool KZBoneAnimation::addKey(const KZBoneKey &key)
{
    KZBoneKeyTrack *track = m_index.value(key.name);
    if (!track) {
        // The new track has no bone yet, so its keys show in no pose until bindBones runs.
        track = new KZBoneKeyTrack(key.name);
        m_tracks.append(track);
        m_index.insert(key.name, track);
    }
    return track->addKey(key);
}

bool KZBoneAnimation::replaceKey(const KZBoneKey &key)
{
    KZBoneKeyTrack *track = m_index.value(key.name);
    if (!track)
        return false;
    track->replaceKey(key);
    return true;
}

bool KZBoneAnimation::removeKey(const KZBoneKey &probe)
{
    KZBoneKeyTrack *track = m_index.value(probe.name);
    return track && track->removeKey(probe);
}

bool KZBoneAnimation::hasKey(const KZBoneKey &probe) const
{
    const KZBoneKeyTrack *track = m_index.value(probe.name);
    return track && track->hasKey(probe);
}

KZBoneKey KZBoneAnimation::key(const KZBoneKey &probe) const
{
    const KZBoneKeyTrack *track = m_index.value(probe.name);
    return track ? track->key(probe) : KZBoneKey::notFound();
}

KZBoneKeyTrack *KZBoneAnimation::registerTrack(std::unique_ptr<KZBoneKeyTrack> &track)
{
    if (!track)
        return nullptr;
    // On a name clash the caller keeps its track. A null result means the track was taken, or that
    // there was none to take.
    if (KZBoneKeyTrack *registered = m_index.value(track->boneName))
        return registered;
    KZBoneKeyTrack *taken = track.release();
    m_tracks.append(taken);
    m_index.insert(taken->boneName, taken);
    return nullptr;
}

void KZBoneAnimation::deleteTrack(KZBoneKeyTrack *track)
{
    m_tracks.removeOne(track);
    // The entry is searched by address, since boneName is a public field that may have changed
    // after the track was indexed.
    for (auto it = m_index.begin(); it != m_index.end();) {
        if (it.value() == track)
            it = m_index.erase(it);
        else
            ++it;
    }
    delete track;
}

// Gives each track the bone that now carries its name. A track without such a bone is deleted with
// its keys, so the hierarchy must be complete before the call.
void KZBoneAnimation::bindBones()
{
    m_index.clear();
    // The first bone of each name in hierarchy order; a deleted bone, which has left the
    // hierarchy but stays in the bone list until it is freed, keeps its track (so that undoing the
    // deletion brings its keys back) and is skipped while posing.
    QHash<QString, KZBone *> byName;
    if (m_owner) {
        for (KZBone *bone : m_owner->hierarchy()) {
            if (bone && !byName.contains(bone->name()))
                byName.insert(bone->name(), bone);
        }
        for (KZBone *bone : m_owner->bones()) {
            if (bone && bone->isDeleted() && !byName.contains(bone->name()))
                byName.insert(bone->name(), bone);
        }
    }
    const QList<KZBoneKeyTrack *> tracks = m_tracks;
    for (KZBoneKeyTrack *track : tracks) {
        track->bone = byName.value(track->boneName);
        if (track->bone) {
            m_index.insert(track->boneName, track);
        } else {
            m_tracks.removeOne(track);
            delete track;
        }
    }
}

void KZBoneAnimation::purgeUnboundTracks()
{
    const QList<KZBoneKeyTrack *> tracks = m_tracks;
    for (KZBoneKeyTrack *track : tracks) {
        if (!track->bone)
            deleteTrack(track);
    }
}

void KZBoneAnimation::clear()
{
    m_index.clear();
    qDeleteAll(m_tracks);
    m_tracks.clear();
}

QVector<KZBoneAnimation::PoseSnapshot> KZBoneAnimation::snapshot() const
{
    QVector<PoseSnapshot> poses;
    poses.reserve(m_owner->hierarchy().size());
    // A null bone still takes a slot, so that entry i belongs to hierarchy position i, as
    // poseHierarchy expects.
    for (const KZBone *bone : m_owner->hierarchy())
        poses.append(bone ? PoseSnapshot{bone->worldPoseSRT(), bone->globalMatrix()} : PoseSnapshot());
    return poses;
}

void KZBoneAnimation::setFrame(quint32 frame)
{
    if (!m_owner)
        return;
    // What each bone showed before the reset: a bone that goes back to rest must be redrawn too.
    const QVector<PoseSnapshot> before = snapshot();
    // After the last pass each pose block holds a world pose, which updateBonePose would take for
    // a relative one. The reset also returns bones without keys to rest.
    for (KZBone *bone : m_owner->hierarchy()) {
        if (bone)
            bone->resetPose();
    }
    for (const KZBoneKeyTrack *track : qAsConst(m_tracks)) {
        KZBone *bone = track->bone;
        if (!bone || bone->isDeleted())
            continue;
        KZTransformSRT block;
        if (!track->poseAt(frame, block.translation, block.rotation))
            continue;
        // updateBonePose repeats this check only for bones with a parent, so for a root this line
        // alone drops the keyed translation.
        if (!bone->movable)
            block.translation = zvm::Vector3();
        bone->setPoseSRT(block);
        // The pose block is soon overwritten with the world pose; the key block keeps the relative
        // one, which prepareConstraints copies to the saved key.
        bone->setKeySRT(block);
    }
    poseHierarchy(before);
}

void KZBoneAnimation::resetPose()
{
    if (!m_owner)
        return;
    for (KZBone *bone : m_owner->hierarchy()) {
        if (!bone)
            continue;
        bone->resetPose();
        bone->updateShape();
        if (KZMeshNode *body = bone->bodyMesh()) {
            for (KZEdge *edge : body->edges())
                body->clearEdgeFlags(edge, KZEdge::Hot);
            body->setDirty(KZMeshNode::DirtyGeometry);
        }
    }
    markSkinnedMeshes();
}

// Reads the relative pose from the pose block and leaves the world pose in its place. Each call
// therefore needs a freshly written relative pose; a second call in a row would apply the parent's
// pose again.
void KZBoneAnimation::updateBonePose(KZBone *bone)
{
    if (!bone || bone->isDeleted())
        return;
    KZTransformSRT block = bone->poseSRT();
    const zvm::Vector3 rest = bone->translation;
    zvm::Matrix4 global;
    if (auto *parent = static_cast<KZBone *>(bone->ctrlParent())) {
        if (!bone->movable)
            block.translation = zvm::Vector3();
        // The difference of the rest positions is the child's offset from its parent. With rests
        // (0, 0, 0) and (0, 0, -100), an unrotated parent moved by (0, 5, 0) puts an unkeyed child
        // at (0, 5, -100), so its world translation is (0, 5, 0).
        const zvm::Vector3 offset = rest - parent->translation + block.translation;
        global = rotationMatrix(block.rotation) * translationMatrix(offset) * parent->globalMatrix();
        // The parent was posed first in this pass: its pose rotation is its world rotation.
        block.rotation = normalizedOrIdentity(parent->poseSRT().rotation * block.rotation);
    } else {
        global = rotationMatrix(block.rotation) * translationMatrix(block.translation + rest);
    }
    block.translation = global.translation() - rest;
    bone->setGlobalMatrix(global);
    bone->setPoseSRT(block);
    bone->setWorldPoseSRT(block);
}

void KZBoneAnimation::prepareConstraints()
{
    // The saved key is the keyed pose before constraints; constraints themselves are not applied.
    for (KZBone *bone : m_owner->hierarchy()) {
        if (bone)
            bone->setSavedKeySRT(bone->keySRT());
    }
}

// Bones above the given one are not recomputed, so the parent's matrix and pose must already be
// current.
void KZBoneAnimation::updateSubtree(KZBone *bone)
{
    if (!m_owner)
        return;
    prepareConstraints();
    for (KZBone *member : m_owner->subtreeBones(bone)) {
        if (!member || member->isDeleted())
            continue;
        updateBonePose(member);
        member->updateShape();
    }
    markSkinnedMeshes();
}

void KZBoneAnimation::updateAllPoses()
{
    if (!m_owner)
        return;
    poseHierarchy(snapshot());
}

void KZBoneAnimation::poseHierarchy(const QVector<PoseSnapshot> &before)
{
    prepareConstraints();
    const QList<KZBone *> &hierarchy = m_owner->hierarchy();
    for (int i = 0; i < hierarchy.size(); ++i) {
        KZBone *bone = hierarchy.at(i);
        if (!bone || bone->isDeleted())
            continue;
        updateBonePose(bone);
        // Entries are matched by position, so the snapshot must come from this same, unchanged
        // hierarchy.
        if (!sameBlock(before.at(i).world, bone->worldPoseSRT()) || before.at(i).global != bone->globalMatrix())
            bone->updateShape();
    }
    markSkinnedMeshes();
}

void KZBoneAnimation::markSkinnedMeshes()
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    for (KZMeshNode *mesh : project->meshes()) {
        // The weight tag alone decides, so meshes skinned to another skeleton in the project are
        // marked as well.
        if (mesh && mesh->findTag(N_TAGBONEWEIGHT))
            mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
}
