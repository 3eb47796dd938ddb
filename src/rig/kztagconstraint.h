#pragma once

#include "scene/kztagbase.h"

class KZBone;

// The settings of a constraint: the bone it refers to (not owned), a ratio or IK limit angle, the
// IK iteration count, the type and the IK chain length.
struct KZConstraintData
{
    enum Type { Null = 0, Translate = 1, Rotate = 2, TransRot = 3, IK = 4, Twist = 8 };

    KZBone *targetBone = nullptr;
    float value = 0.0f;
    qint32 loopCount = 0;
    qint32 constraintType = Null;
    qint32 ikHierarchy = 0;

    bool operator==(const KZConstraintData &o) const
    {
        return targetBone == o.targetBone && value == o.value && loopCount == o.loopCount
            && constraintType == o.constraintType && ikHierarchy == o.ikHierarchy;
    }
    bool operator!=(const KZConstraintData &o) const { return !(*this == o); }
};

// A bone's relation to another bone (follow its translation or rotation, IK, twist). The settings
// are stored, shown and written to files; no pose computation applies them.
class KZTagConstraint : public KZTagBase
{
    Q_OBJECT
public:
    KZTagConstraint();

    KZConstraintData constraintData() const { return m_data; }
    void setConstraintData(const KZConstraintData &data) { m_data = data; }

    KZBone *targetBone() const { return m_data.targetBone; }
    void setTargetBone(KZBone *bone) { m_data.targetBone = bone; }
    float value() const { return m_data.value; }
    void setValue(float value) { m_data.value = value; }
    qint32 loopCount() const { return m_data.loopCount; }
    void setLoopCount(qint32 count) { m_data.loopCount = count; }
    qint32 constraintType() const { return m_data.constraintType; }
    void setConstraintType(qint32 type) { m_data.constraintType = type; }
    qint32 ikHierarchy() const { return m_data.ikHierarchy; }
    void setIkHierarchy(qint32 count) { m_data.ikHierarchy = count; }

    // A copy with the name and all settings; the target bone is shared.
    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;

private:
    KZConstraintData m_data;
};
