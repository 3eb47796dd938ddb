#pragma once

#include "math/zvm.h"

#include <QAction>
#include <QList>

class KZBone;
class KZBoneContainer;
class KZSolution;
struct KZTransformSRT;

// The commands of the Bone menu, which edit the skeleton of one bone container.
//
// Every body resolves its skeleton first (targetContainer), tests its selection without changing
// anything, and then makes all its changes inside one undo macro titled with its menu text. Bones
// are visited in hierarchy order over a copy of the list, and only live bones are ever pushed.

// The common type of the bone commands and the steps their bodies share.
class KZBoneCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZBoneCommand(QObject *parent);

    // The skeleton to act on: the bone panel's page, else the current bone's container, else the
    // current node when it is a skeleton. None, silently, when there is none of them; none, with
    // the notice "RootBone Selection not found.", when the skeleton is locked.
    static KZBoneContainer *targetContainer();
    // The notice "Bone Selection not found." (level 4).
    static void showBoneSelectionNotFound();

    // The rest placement of a bone running from head to tail.
    struct Placement
    {
        zvm::Quaternion rotation;
        zvm::Vector3 translation;
        float lengthScale = 0.0f;
    };
    // Rotation turning the local +Z onto head - tail (up (0, 0, -1)), translation the head, length
    // scale |head - tail| / 100. Coincident ends keep the given rotation, so that nothing
    // non-finite reaches a bone.
    static Placement headTailPlacement(const zvm::Vector3 &head, const zvm::Vector3 &tail,
                                       const zvm::Quaternion &keep = zvm::Quaternion());
    // Places the bone from head to tail (scale (1, 1, 1) when resetScale) and pushes the
    // rest-transform edit with the values from before.
    static void placeBone(KZSolution *solution, KZBoneContainer *container, KZBone *bone,
                          const zvm::Vector3 &head, const zvm::Vector3 &tail, bool resetScale = true);
    // Pushes the rest-transform edit of a bone whose new values are already written.
    static void pushGeometry(KZSolution *solution, KZBoneContainer *container, KZBone *bone,
                             const KZTransformSRT &before, float lengthBefore);

protected:
    // The live bones of the skeleton in hierarchy order (a copy), optionally only selected ones.
    static QList<KZBone *> liveBones(const KZBoneContainer *container, bool selectedOnly);
    // Every bone in hierarchy order whose selected flag is set, deleted ones included.
    static QList<KZBone *> flaggedBones(const KZBoneContainer *container);
    // Text and object name of a command: the class name is both the translation context and the
    // object name.
    void setUp(const char *name, const char *text);
};

// "Inset MMD Bone": fills the target skeleton with the standard humanoid bones as one undo step.
class BoneComInsertMMDBone : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComInsertMMDBone(QObject *parent);

public slots:
    void doCommand();
};

// "Select All Bone": selects every live bone.
class BoneComSelectAll : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComSelectAll(QObject *parent);

public slots:
    void doCommand();
};

// "UnSelect All Bone": unselects every bone.
class BoneComUnSelectAll : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComUnSelectAll(QObject *parent);

public slots:
    void doCommand();
};

// "Insert Bone": adds one new bone at the top level.
class BoneComInsert : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComInsert(QObject *parent);

public slots:
    void doCommand();
};

// "Clone": copies the selected bones with their tags, re-linking joints and constraint targets
// that point into the copied set to the copies.
class BoneComClone : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComClone(QObject *parent);

public slots:
    void doCommand();
};

// "Create Symmetry Bone": adds mirror images of the selected bones with their side words swapped.
class BoneComCreateSymBone : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComCreateSymBone(QObject *parent);

public slots:
    void doCommand();
};

// "Hide Selected Bone": hides the selected bones.
class BoneComHide : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComHide(QObject *parent);

public slots:
    void doCommand();
};

// "Show All Bone": shows every hidden bone.
class BoneComShowAll : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComShowAll(QObject *parent);

public slots:
    void doCommand();
};

// "Delete Selected Bone": deletes the selected bones with their subtrees.
class BoneComDeleteSelBone : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComDeleteSelBone(QObject *parent);

public slots:
    void doCommand();
};

// "Edit ViewMode": sets how the selected bones are drawn (polygon, line, point).
class BoneComEditViewMode : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComEditViewMode(QObject *parent);

public slots:
    void doCommand();
};

// "Align UpVector": re-rolls the selected bones about their own direction toward a chosen up axis.
class BoneComAlignUpVector : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComAlignUpVector(QObject *parent);

public slots:
    void doCommand();
};

// "Align Position": sets the ticked coordinates of the selected heads and tails.
class BoneComAlignPosition : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComAlignPosition(QObject *parent);

public slots:
    void doCommand();
};

// "Linearize": puts the joints of a selected chain on the line from its first head to its last tail.
class BoneComLinearize : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComLinearize(QObject *parent);

public slots:
    void doCommand();
};

// "Symmetrize": makes two selected bones on opposite sides exact mirror images.
class BoneComSymmetrize : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComSymmetrize(QObject *parent);

public slots:
    void doCommand();
};

// "Fit To Parent": moves each selected bone's head onto its parent's tail.
class BoneComFitToParent : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComFitToParent(QObject *parent);

public slots:
    void doCommand();
};

// "Fit To First Children": moves each selected bone's tail onto its first child's head.
class BoneComFitToFirstChildren : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComFitToFirstChildren(QObject *parent);

public slots:
    void doCommand();
};

// "Align a ReflectBone": gives each selected bone's side partner its mirrored placement.
class BoneComAlignReflectBone : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComAlignReflectBone(QObject *parent);

public slots:
    void doCommand();
};

// "Convert Axis": turns the selected bones to point along a chosen axis of their old frame.
class BoneComConvertAxis : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComConvertAxis(QObject *parent);

public slots:
    void doCommand();
};

// "BoneFromEdge": builds a chain of bones along each open run of selected mesh edges.
class BoneComBoneFromEdge : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComBoneFromEdge(QObject *parent);

public slots:
    void doCommand();
};

// "Make RigidBody": gives each selected bone a rigid body sized from its length and, optionally,
// a joint to its parent's rigid body.
class BoneComMakeRigidBody : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComMakeRigidBody(QObject *parent);

    // The remembered dialog choices (shape index, with joint), kept for the program's run.
    static int rememberedShape();
    static bool rememberedWithJoint();
    static void resetRemembered();

public slots:
    void doCommand();
};

// "Make Side Joint": adds a joint between the first two selected rigid bodies.
class BoneComMakeSideJoint : public KZBoneCommand
{
    Q_OBJECT
public:
    explicit BoneComMakeSideJoint(QObject *parent);

public slots:
    void doCommand();
};
