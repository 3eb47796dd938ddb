#pragma once

#include "math/zvm.h"

#include <QList>
#include <QObject>

class KZBone;
class KZBoneContainer;
class KZTagConstraint;

// The standard humanoid skeleton of MMD models: 62 named bones with their rest heads, orientations,
// lengths and parents, the movable root, center and IK bones, the knees' rotation limits, point
// toes and ten constraint tags (eyes following "eyes", twist bones, leg and toe IK). Every step is
// an undo command pushed through the document; the caller wraps the insertion in one macro. The
// object lives for one insertion and lists the bones it made (owned by the container and the
// commands), so that parents and constraint targets are found among its own bones only.
class KZBoneMMDTemplate : public QObject
{
    Q_OBJECT
public:
    KZBoneMMDTemplate();

    // Inserts the whole table into the container.
    void insertBones(KZBoneContainer *container);
    // Creates one bone with its rest transform and length (scene units) and adds it under the
    // template's bone of that parent name ("Add Bone").
    KZBone *addTemplateBone(KZBoneContainer *container, const QString &name, const QString &parentName,
                            const zvm::Quaternion &rotation, const zvm::Vector3 &head, float length,
                            bool floating);
    // A new constraint tag on the bone, named after it ("Add Tag").
    KZTagConstraint *addConstraintTag(KZBone *bone);
    // The first bone this template created with exactly that name, or null.
    KZBone *findBoneByName(const QString &name) const;

    const QList<KZBone *> &bones() const { return m_bones; }

private:
    QList<KZBone *> m_bones;  // not owned
};
