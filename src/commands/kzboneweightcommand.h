#pragma once

#include <QAction>

class KZBone;
class KZBoneContainer;

// The commands of the BoneWeight menu, which smooth, normalise, clean, erase, mirror and copy the
// skin weights of the selected meshes, mark vertices for SDEF skinning, select vertices or bones by
// their weights and show or hide every bone-deform modifier. The operations themselves are those
// of edit/kzeditweights.h; a command finds its bones, asks for its parameters and runs one.

class KZBoneWeightCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZBoneWeightCommand(QObject *parent);

    // The skeleton whose bones the commands address: the bone panel's page, else the current
    // bone's skeleton, else the current node when it is a skeleton; none when it is locked.
    static KZBoneContainer *editedBoneContainer();
    // The current bone of the bone panel's skeleton (its first selected live bone), or null.
    static KZBone *currentWeightBone();
};

// "Normalize": the weights of each selected vertex sum to 1.
class BoneWeightComNormalize : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComNormalize(QObject *parent);
public slots:
    void doCommand();
};

// "Fit To Children": the current bone takes 1 minus its children's weights on each selected vertex.
class BoneWeightComFitToChildren : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComFitToChildren(QObject *parent);
public slots:
    void doCommand();
};

// "Set Sdef Flag": the selected vertices enter the SDEF set.
class BoneWeightComSetSdefFlag : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComSetSdefFlag(QObject *parent);
public slots:
    void doCommand();
};

// "Remove Sdef Flag": the selected vertices leave the SDEF set.
class BoneWeightComRemoveSdefFlag : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComRemoveSdefFlag(QObject *parent);
public slots:
    void doCommand();
};

// "Select Sdef Vertex": selects the vertices of the SDEF set.
class BoneWeightComSelectSdefVertex : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComSelectSdefVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Remove Invalid Weigt": removes zero entries, entries without a live bone and repeated pairs.
class BoneWeightComRemoveInvalidWeight : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComRemoveInvalidWeight(QObject *parent);
public slots:
    void doCommand();
};

// "Select Over Three Vertex": selects the vertices weighted to three or more live bones.
class BoneWeightComSelectOverThreeVertex : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComSelectOverThreeVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Select Over Five Vertex": selects the vertices weighted to five or more live bones.
class BoneWeightComSelectOverFiveVertex : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComSelectOverFiveVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Select Affected Bone": selects the bones weighting the selected vertices and lists their names
// in the output.
class BoneWeightComSelectAffectedBone : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComSelectAffectedBone(QObject *parent);
public slots:
    void doCommand();
};

// "Select Vertex From Bone": selects the vertices that carry an entry of a selected bone.
class BoneWeightComSelVertFromBone : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComSelVertFromBone(QObject *parent);
public slots:
    void doCommand();
};

// "Erase From Selected Vertex": deletes every entry of the selected vertices.
class BoneWeightComEraseWeightFromVertex : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComEraseWeightFromVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Select White Vertex": selects the vertices without any entry.
class BoneWeightComSelectWhiteVertex : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComSelectWhiteVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Tranefer": mirrors the selected vertices' weights onto the mirror-image vertices and the
// partner bones (dialog "Margin", a squared distance).
class BoneWeightComTransfer : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComTransfer(QObject *parent);
public slots:
    void doCommand();
};

// "Blur": smooths the selected bones' weights over the meshes (dialog "Limit Area", "Threshold";
// with Shift held the remembered values are used without the dialog).
class BoneWeightComBlur : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComBlur(QObject *parent);
    // The remembered values (for the lifetime of the process): Limit Area, and the threshold as a
    // weight (the dialog shows it times 100).
    static bool limitArea();
    static float threshold();
    // Back to Limit Area off and 0.01.
    static void resetRemembered();
public slots:
    void doCommand();
};

// "Transfer As Other": copies the current bone's weights on the selected vertices to the first
// other selected bone.
class BoneWeightComTransferOther : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComTransferOther(QObject *parent);
public slots:
    void doCommand();
};

// "Enable All BoneMod": shows every hidden bone-deform modifier.
class BoneWeightComEnableAllBoneMod : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComEnableAllBoneMod(QObject *parent);
public slots:
    void doCommand();
};

// "Disable All BoneMod": hides every visible bone-deform modifier.
class BoneWeightComDisableAllBoneMod : public KZBoneWeightCommand
{
    Q_OBJECT
public:
    explicit BoneWeightComDisableAllBoneMod(QObject *parent);
public slots:
    void doCommand();
};
