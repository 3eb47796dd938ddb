#pragma once

#include <QAction>

class KZBoneContainer;

// The commands of the Bone menu, which edit the skeleton of one bone container.

// The common type of the bone commands and the steps their bodies share.
class KZBoneCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZBoneCommand(QObject *parent);

    // The skeleton to act on: the current bone's container, else the current node when it is a
    // skeleton. None, silently, when there is neither; none, with the notice "RootBone Selection
    // not found.", when the skeleton is locked.
    static KZBoneContainer *targetContainer();
    // The notice "Bone Selection not found." (level 4).
    static void showBoneSelectionNotFound();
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
