#pragma once

#include "math/zvm.h"
#include "scene/kztransformsrt.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <memory>

class KZBone;
class KZBoneContainer;

// One keyed pose of a bone at a frame. The pose is relative to the bone's rest: a translation added
// to its rest offset from its parent and a rotation after its rest orientation.
struct KZBoneKey
{
    // The interpolation curves, four floats each in the order x1, x2, y1, y2.
    enum Curve { CurveX = 0, CurveY = 4, CurveZ = 8, CurveR = 12 };

    QString name;           // the bone's name; keys bind to bones by exact name
    quint32 frameno = 0;    // ordered as an unsigned number
    zvm::Vector3 position;
    zvm::Quaternion rotation;
    zvm::Vector3 spare;     // kept and copied with the key; nothing reads it
    float interpolation[16] = {};  // all zero: linear

    // The key that lookups return when there is none: frame 0xFFFFFFFF, empty name.
    static KZBoneKey notFound();
};

// The keys of one bone name, ascending by frame, at most one per frame. The bone it is bound to is
// not owned.
class KZBoneKeyTrack
{
public:
    explicit KZBoneKeyTrack(const QString &boneName = QString());

    QString boneName;
    KZBone *bone = nullptr;

    const QVector<KZBoneKey> &keys() const { return m_keys; }
    // Inserts the key unless the track holds one at that frame; returns whether it was inserted.
    bool addKey(const KZBoneKey &key);
    // Inserts the key, replacing the one at that frame.
    void replaceKey(const KZBoneKey &key);
    // Removes the key at the probe's frame; returns whether there was one.
    bool removeKey(const KZBoneKey &probe);
    bool hasKey(const KZBoneKey &probe) const;
    // The stored key at the probe's frame, or the not-found key.
    KZBoneKey key(const KZBoneKey &probe) const;

    // The pose at a frame: exactly a key's values at its frame, the first key's before it, the
    // last key's after it, and between two keys the blend eased by the earlier key's curves.
    // False when the track has no keys.
    bool poseAt(quint32 frame, zvm::Vector3 &position, zvm::Quaternion &rotation) const;

private:
    // The index of the first key at or after the frame.
    int lowerBound(quint32 frame) const;

    QVector<KZBoneKey> m_keys;
};

// The key store of one skeleton: tracks in insertion order and their index by bone name. It poses
// the owner's bones (the container's hierarchy) at a frame, computing global matrices and world
// poses down the parent chain, and returns them to rest.
//
// Constraint tags are stored and shown, never applied: posing reads only keys.
class KZBoneAnimation
{
public:
    explicit KZBoneAnimation(KZBoneContainer *owner);
    ~KZBoneAnimation();
    KZBoneAnimation(const KZBoneAnimation &) = delete;
    KZBoneAnimation &operator=(const KZBoneAnimation &) = delete;

    KZBoneContainer *owner() const { return m_owner; }
    const QList<KZBoneKeyTrack *> &tracks() const { return m_tracks; }
    // The indexed track of a bone name, or null.
    KZBoneKeyTrack *track(const QString &boneName) const { return m_index.value(boneName); }

    // Adds the key to its bone's track, creating an unbound track when there is none. False, and
    // the stored key untouched, when the track holds a key at that frame.
    bool addKey(const KZBoneKey &key);
    // Replaces (or inserts) the key in its bone's track; false, and nothing created, without one.
    bool replaceKey(const KZBoneKey &key);
    bool removeKey(const KZBoneKey &probe);
    bool hasKey(const KZBoneKey &probe) const;
    KZBoneKey key(const KZBoneKey &probe) const;

    // Takes a filled track when no track is indexed under its name (track becomes null, the result
    // is null). Otherwise leaves it with the caller and returns the registered one.
    KZBoneKeyTrack *registerTrack(std::unique_ptr<KZBoneKeyTrack> &track);
    // Rebinds every track by name and deletes those that no bone of the skeleton carries.
    void bindBones();
    // Deletes every track that is bound to no bone.
    void purgeUnboundTracks();
    // Deletes all tracks with their keys.
    void clear();

    // Poses the skeleton at a frame: every bone from rest, keyed bones at their interpolated pose.
    void setFrame(quint32 frame);
    // Returns every bone to its rest pose.
    void resetPose();
    // The bone's global matrix and world pose from its pose block and its parent's (parents first).
    void updateBonePose(KZBone *bone);
    // The bone and every bone below it, shapes included.
    void updateSubtree(KZBone *bone);
    // Every bone, in hierarchy order; shapes only of the bones whose pose changed.
    void updateAllPoses();

private:
    struct PoseSnapshot
    {
        KZTransformSRT world;
        zvm::Matrix4 global;
    };
    // The world pose and global matrix of every bone of the hierarchy, in its order.
    QVector<PoseSnapshot> snapshot() const;
    // Poses the hierarchy; a bone's shape is updated when its pose differs from the snapshot.
    void poseHierarchy(const QVector<PoseSnapshot> &before);
    void prepareConstraints();
    // Skinned meshes recompute their geometry on the next frame.
    void markSkinnedMeshes();
    void deleteTrack(KZBoneKeyTrack *track);

    KZBoneContainer *m_owner = nullptr;
    QList<KZBoneKeyTrack *> m_tracks;  // owned
    QHash<QString, KZBoneKeyTrack *> m_index;
};
