#pragma once

#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "ui/kzattributetagpage.h"

class KZComboBox;
class KZDoubleSpinBox;
class QCheckBox;

// The rigid body and joint tag pages, one instance for each. The Move, Rotate (and for rigid
// bodies the size) boxes preview the current tag in the views while they change; every field
// commits through one macro that copies the edited value to the other selected tags of the kind.
// A commit starts from the record the page was filled with and replaces only the edited field.
// Rotations are shown in degrees as the Euler angles of the stored quaternion.
class KZAttributePhysicsPage : public KZAttributeTagPage
{
public:
    // Rigid body change bits.
    enum : int {
        RbShape = 0x1,
        RbRigid = 0x2,
        RbGroup = 0x4,
        RbSizeX = 0x8,
        RbLinearDamping = 0x40,
        RbAngularDamping = 0x80,
        RbFriction = 0x100,
        RbRestitution = 0x200,
        RbMass = 0x400,
        RbPositionX = 0x800,
        RbRotationX = 0x4000,
        RbMask = 0x20000
    };

    // Joint change bits.
    enum : int {
        JtConnectionA = 0x1,
        JtConnectionB = 0x2,
        JtPositionX = 0x4,
        JtRotationX = 0x20,
        JtLinearLimit = 0x100,
        JtAngularLimit = 0x4000,
        JtLinearSpring = 0x100000,
        JtAngularSpring = 0x800000
    };

    KZAttributePhysicsPage(KZAttributePanel *panel, int index);
    void fill(KZNode *object) override;

private:
    void buildRigidPage();
    void buildJointPage();
    void fillRigidBody(KZTagRigidBody *tag);
    void fillJoint(KZTagJoint *tag);
    void tagRigidBodyValueChanged();
    void tagRigidBodyEditingFinished(QObject *sender);
    void tagJointValueChanged();
    void tagJointEditingFinished(QObject *sender);

    KZDoubleSpinBox *m_rigidMove[3] = {};
    KZDoubleSpinBox *m_rigidRotate[3] = {};
    KZDoubleSpinBox *m_rigidSize[3] = {};
    KZComboBox *m_rigidShape = nullptr;
    KZComboBox *m_rigidType = nullptr;
    KZComboBox *m_rigidGroup = nullptr;
    KZDoubleSpinBox *m_rigidLinearDamping = nullptr;
    KZDoubleSpinBox *m_rigidAngularDamping = nullptr;
    KZDoubleSpinBox *m_rigidRestitution = nullptr;
    KZDoubleSpinBox *m_rigidFriction = nullptr;
    KZDoubleSpinBox *m_rigidMass = nullptr;
    QCheckBox *m_rigidMask[16] = {};
    KZComboBox *m_jointConnection[2] = {};
    KZDoubleSpinBox *m_jointMove[3] = {};
    KZDoubleSpinBox *m_jointRotate[3] = {};
    KZDoubleSpinBox *m_jointLinear[6] = {};
    KZDoubleSpinBox *m_jointAngular[6] = {};
    KZDoubleSpinBox *m_jointLinearSpring[3] = {};
    KZDoubleSpinBox *m_jointAngularSpring[3] = {};
    KZRigidBodyData m_rigidCache;
    KZJointData m_jointCache;
};
