#include "commands/kzbonecommand.h"

#include "commands/kzbonemmdtemplate.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QTreeWidget>

KZBoneCommand::KZBoneCommand(QObject *parent)
    : QAction(parent)
{
}

KZBoneContainer *KZBoneCommand::targetContainer()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return nullptr;
    // The bone panel's current page comes first.
    auto *container = qobject_cast<KZBoneContainer *>(solution->currentBoneContainer());
    if (container && container->isDeleted())
        container = nullptr;
    KZNode *bone = container ? nullptr : solution->currentBone();
    if (bone && bone->nodeType() == N_BONE) {
        if (auto *ctrl = qobject_cast<KZBone *>(bone))
            container = qobject_cast<KZBoneContainer *>(ctrl->ctrlContainer());
    }
    if (!container) {
        if (KZNode *node = solution->currentNode(); node && node->nodeType() == N_BONECONTAINER)
            container = qobject_cast<KZBoneContainer *>(node);
    }
    if (container && container->isLocked()) {
        solution->message(tr("RootBone Selection not found."), 4);
        return nullptr;
    }
    return container;
}

void KZBoneCommand::showBoneSelectionNotFound()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->message(tr("Bone Selection not found."), 4);
}

// --- Inset MMD Bone ------------------------------------------------------------------------------

BoneComInsertMMDBone::BoneComInsertMMDBone(QObject *parent)
    : KZBoneCommand(parent)
{
    setText(QCoreApplication::translate("BoneComInsertMMDBone", "Inset MMD Bone"));
    setObjectName(QStringLiteral("BoneComInsertMMDBone"));
}

void BoneComInsertMMDBone::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    // The tree is hidden while 62 bones and their settings go in, then shown as it was (a tree that
    // no panel holds yet stays a hidden widget rather than opening as a window of its own).
    QTreeWidget *tree = container->boneTree();
    const bool hidden = tree->isHidden();
    tree->hide();
    KZUndoMacro macro(solution, text());
    {
        KZBoneMMDTemplate bones;
        bones.insertBones(container);
    }
    macro.end();
    tree->setHidden(hidden);
}
