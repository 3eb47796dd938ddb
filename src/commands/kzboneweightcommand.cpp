/*
 * Implements the bone weight actions as thin front ends to the kzedit functions. A doCommand
 * checks the preconditions it has, gathers the meshes with kzedit::weightedMeshes() where it works
 * on vertices, and passes them on with the action's text. The skeleton comes from one of two
 * lookups, editedBoneContainer or currentWeightBone, which follow different rules. Transfer and
 * Blur open a dialog in between and fetch skeleton and meshes again afterwards, because either may
 * have changed meanwhile. Blur's settings are kept in file-level variables, so they carry over
 * from one run to the next.
 */
#include "commands/kzboneweightcommand.h"

#include "app/kzkeyboard.h"
#include "edit/kzeditweights.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimpledialog.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>

namespace {

bool s_blurLimitArea = false;
// Kept as a fraction while the dialog shows a percentage: 0.01 here appears as 1.0 there.
float s_blurThreshold = 0.01f;

QString boneWeightText(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

// The name serves twice, as translation context and as object name, so changing it affects both
// the translated label and any lookup by object name.
void boneWeightSetup(QAction *action, const char *name, const char *text)
{
    action->setText(boneWeightText(name, text));
    action->setObjectName(QLatin1String(name));
}

// Null without a document or a host widget; the dialog is then created without a parent.
QWidget *boneWeightDialogParent()
{
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    return host ? host->hostWidget() : nullptr;
}

int boneWeightExec(QDialog &dialog)
{
    KZDialogService *dialogs = KZDialogService::instance();
    return dialogs ? dialogs->exec(dialog) : dialog.exec();
}

// The live, selected bones of the skeleton in hierarchy order.
QList<KZBone *> boneWeightSelectedBones(const KZBoneContainer *container)
{
    QList<KZBone *> bones;
    // A null container gives an empty list, so callers can pass the result of
    // editedBoneContainer() without checking it.
    if (!container)
        return bones;
    for (KZBone *bone : container->hierarchy()) {
        if (kzedit::isLiveBone(bone) && bone->isSelected())
            bones.append(bone);
    }
    return bones;
}

} // namespace

KZBoneWeightCommand::KZBoneWeightCommand(QObject *parent)
    : QAction(parent)
{
}

// Tries the current skeleton page, then the current bone's skeleton, then the current node. The
// first source that applies decides: if a page is set but is not a KZBoneContainer, the result is
// null and the current bone is not consulted. A locked skeleton also gives null, which is how
// commands that ask here leave locked skeletons alone.
KZBoneContainer *KZBoneWeightCommand::editedBoneContainer()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return nullptr;
    KZBoneContainer *container = nullptr;
    if (KZNode *page = solution->currentBoneContainer()) {
        container = qobject_cast<KZBoneContainer *>(page);
    } else if (KZNode *bone = solution->currentBone(); bone && bone->nodeType() == N_BONE) {
        auto *ctrl = qobject_cast<KZBone *>(bone);
        container = ctrl ? qobject_cast<KZBoneContainer *>(ctrl->ctrlContainer()) : nullptr;
    } else if (KZNode *node = solution->currentNode(); node && node->nodeType() == N_BONECONTAINER) {
        container = qobject_cast<KZBoneContainer *>(node);
    }
    return container && !container->isLocked() ? container : nullptr;
}

// Looks at the current page only, with no fallback to the current bone or node, and does not
// consider the lock. The result is null as well when the page has no current bone.
KZBone *KZBoneWeightCommand::currentWeightBone()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *page = solution ? solution->currentBoneContainer() : nullptr;
    if (!page || page->nodeType() != N_BONECONTAINER)
        return nullptr;
    auto *container = qobject_cast<KZBoneContainer *>(page);
    return container ? container->currentBone() : nullptr;
}

// --- Normalize, Fit To Children ----------------------------------------------------------------

BoneWeightComNormalize::BoneWeightComNormalize(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComNormalize", "Normalize");
}

void BoneWeightComNormalize::doCommand()
{
    // The bone is only a condition here and is not passed on; a non-null result also implies that
    // the document exists.
    if (!currentWeightBone())
        return;
    kzedit::normalizeSelectedWeights(KZSolution::instance(), text(), kzedit::weightedMeshes());
}

BoneWeightComFitToChildren::BoneWeightComFitToChildren(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComFitToChildren", "Fit To Children");
}

void BoneWeightComFitToChildren::doCommand()
{
    if (KZBone *bone = currentWeightBone())
        kzedit::fitWeightsToChildren(KZSolution::instance(), text(), kzedit::weightedMeshes(), bone);
}

// --- SDEF --------------------------------------------------------------------------------------

BoneWeightComSetSdefFlag::BoneWeightComSetSdefFlag(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComSetSdefFlag", "Set Sdef Flag");
}

void BoneWeightComSetSdefFlag::doCommand()
{
    // Set and Remove share this function and differ only in the last argument.
    kzedit::setSdefFlags(KZSolution::instance(), text(), kzedit::weightedMeshes(), true);
}

BoneWeightComRemoveSdefFlag::BoneWeightComRemoveSdefFlag(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComRemoveSdefFlag", "Remove Sdef Flag");
}

void BoneWeightComRemoveSdefFlag::doCommand()
{
    kzedit::setSdefFlags(KZSolution::instance(), text(), kzedit::weightedMeshes(), false);
}

BoneWeightComSelectSdefVertex::BoneWeightComSelectSdefVertex(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComSelectSdefVertex", "Select Sdef Vertex");
}

void BoneWeightComSelectSdefVertex::doCommand()
{
    kzedit::selectSdefVertices(KZSolution::instance(), text(), kzedit::weightedMeshes());
}

// --- Clean-up and selections -------------------------------------------------------------------

BoneWeightComRemoveInvalidWeight::BoneWeightComRemoveInvalidWeight(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComRemoveInvalidWeight", "Remove Invalid Weigt");
}

void BoneWeightComRemoveInvalidWeight::doCommand()
{
    kzedit::removeInvalidWeights(KZSolution::instance(), text(), kzedit::weightedMeshes());
}

BoneWeightComSelectOverThreeVertex::BoneWeightComSelectOverThreeVertex(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComSelectOverThreeVertex", "Select Over Three Vertex");
}

void BoneWeightComSelectOverThreeVertex::doCommand()
{
    // The same selection as Select Over Five Vertex, with 3 in place of 5 as the bone count.
    kzedit::selectVerticesByBoneCount(KZSolution::instance(), text(), kzedit::weightedMeshes(), 3);
}

BoneWeightComSelectOverFiveVertex::BoneWeightComSelectOverFiveVertex(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComSelectOverFiveVertex", "Select Over Five Vertex");
}

void BoneWeightComSelectOverFiveVertex::doCommand()
{
    kzedit::selectVerticesByBoneCount(KZSolution::instance(), text(), kzedit::weightedMeshes(), 5);
}

BoneWeightComSelectAffectedBone::BoneWeightComSelectAffectedBone(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComSelectAffectedBone", "Select Affected Bone");
}

void BoneWeightComSelectAffectedBone::doCommand()
{
    const QVector<kzedit::WeightedMesh> meshes = kzedit::weightedMeshes();
    // Without a selected vertex the command ends here, so neither the bone selection nor the
    // output dock is touched.
    if (!kzedit::hasSelectedVertex(meshes))
        return;
    QStringList names;
    kzedit::selectAffectedBones(KZSolution::instance(), text(), meshes, &names);
    // The output dock lists the names, each in double quotes, after an empty line.
    qDebug() << "";
    for (const QString &name : qAsConst(names))
        qDebug() << name;
}

BoneWeightComSelVertFromBone::BoneWeightComSelVertFromBone(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComSelVertFromBone", "Select Vertex From Bone");
}

void BoneWeightComSelVertFromBone::doCommand()
{
    // An empty list covers three cases at once: no skeleton, a locked one, and one without
    // selected live bones.
    const QList<KZBone *> bones = boneWeightSelectedBones(editedBoneContainer());
    if (!bones.isEmpty())
        kzedit::selectVerticesOfBones(KZSolution::instance(), text(), kzedit::weightedMeshes(), bones);
}

BoneWeightComEraseWeightFromVertex::BoneWeightComEraseWeightFromVertex(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComEraseWeightFromVertex", "Erase From Selected Vertex");
}

void BoneWeightComEraseWeightFromVertex::doCommand()
{
    // Only a condition: the skeleton is not passed on, but a missing or locked one keeps the
    // weights from being erased.
    if (editedBoneContainer())
        kzedit::eraseSelectedWeights(KZSolution::instance(), text(), kzedit::weightedMeshes());
}

BoneWeightComSelectWhiteVertex::BoneWeightComSelectWhiteVertex(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComSelectWhiteVertex", "Select White Vertex");
}

void BoneWeightComSelectWhiteVertex::doCommand()
{
    kzedit::selectUnweightedVertices(KZSolution::instance(), text(), kzedit::weightedMeshes());
}

// --- Tranefer ----------------------------------------------------------------------------------

BoneWeightComTransfer::BoneWeightComTransfer(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComTransfer", "Tranefer");
}

// Mirrors the weights of the selected vertices within the margin the user enters. The current bone
// has to belong to the edited skeleton for the command to run, but it is not an argument of the
// mirroring itself.
void BoneWeightComTransfer::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZBoneContainer *container = editedBoneContainer();
    KZNode *current = solution ? solution->currentBone() : nullptr;
    auto *bone = current && current->nodeType() == N_BONE ? qobject_cast<KZBone *>(current) : nullptr;
    // The skeleton may come from the current page while the current bone lies in another one, so
    // membership is checked explicitly.
    if (!container || !bone || bone->ctrlContainer() != container)
        return;
    const QVector<kzedit::WeightedMesh> meshes = kzedit::weightedMeshes();
    if (!kzedit::hasSelectedWeightedVertex(meshes))
        return;

    kzsimpledialog dialog(boneWeightDialogParent());
    dialog.setWindowTitle(text());
    auto *margin = new KZDoubleSpinBox;
    margin->setObjectName(QStringLiteral("Margin"));
    margin->setRange(0.0, 99.0);
    margin->setDecimals(6);
    // Set after the range and the six decimals, so the box already accepts a value as fine as
    // 0.001.
    margin->setValueSilently(0.001);
    margin->setSingleStep(0.001);
    dialog.addWidget(new QLabel(boneWeightText("BoneWeightComTransfer", "Margin")), 0, 0);
    dialog.addWidget(margin, 0, 1);
    if (boneWeightExec(dialog) != QDialog::Accepted)
        return;
    // The dialog may have outlived the skeleton or the meshes.
    if (container != editedBoneContainer())
        return;
    // Done only once the skeleton is known to be still the edited one, and before the mirroring,
    // so that the symmetric links are renewed for this run.
    container->linkSymmetricBones(nullptr, -1.0f);
    // The meshes are gathered anew here; the list from before the dialog served only for the early
    // check.
    kzedit::mirrorSelectedWeights(solution, text(), kzedit::weightedMeshes(), float(margin->value()));
}

// --- Blur --------------------------------------------------------------------------------------

BoneWeightComBlur::BoneWeightComBlur(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComBlur", "Blur");
}

bool BoneWeightComBlur::limitArea()
{
    return s_blurLimitArea;
}

float BoneWeightComBlur::threshold()
{
    return s_blurThreshold;
}

// Restores the same values as the definitions at the top, so both places have to be changed
// together.
void BoneWeightComBlur::resetRemembered()
{
    s_blurLimitArea = false;
    s_blurThreshold = 0.01f;
}

// Blurs the weights of the selected bones with the remembered or newly entered settings. It stops
// before building the dialog when no bone is selected or the meshes hold no vertex records.
void BoneWeightComBlur::doCommand()
{
    KZBoneContainer *container = editedBoneContainer();
    const QList<KZBone *> bones = boneWeightSelectedBones(container);
    if (bones.isEmpty())
        return;
    if (!kzedit::hasVertexRecords(kzedit::weightedMeshes()))
        return;

    kzsimpledialog dialog(boneWeightDialogParent());
    dialog.setWindowTitle(text());
    auto *limit = new QCheckBox;
    limit->setObjectName(QStringLiteral("LimitArea"));
    limit->setChecked(s_blurLimitArea);
    auto *threshold = new KZDoubleSpinBox;
    threshold->setObjectName(QStringLiteral("Threshold"));
    threshold->setRange(0.0, 100.0);
    threshold->setDecimals(4);
    threshold->setSingleStep(0.1);
    // Converts the stored fraction to the percentage shown; the inverse factor is applied when the
    // value is read back.
    threshold->setValueSilently(double(s_blurThreshold) * 100.0);
    dialog.addWidget(new QLabel(boneWeightText("BoneWeightComBlur", "Limit Area")), 0, 0);
    dialog.addWidget(limit, 0, 1);
    dialog.addWidget(new QLabel(boneWeightText("BoneWeightComBlur", "Threshold")), 1, 0);
    dialog.addWidget(threshold, 1, 1);
    // With Shift held the dialog is built but not shown. Its widgets then still hold the
    // remembered settings, so the lines below read those back and the blur repeats with the last
    // values.
    if (!KZKeyboard::isShiftHeld() && boneWeightExec(dialog) != QDialog::Accepted)
        return;
    s_blurThreshold = float(threshold->value() * 0.01);
    s_blurLimitArea = limit->isChecked();
    // The dialog may have outlived the skeleton or its bones.
    if (container != editedBoneContainer())
        return;
    // The selected bones are collected again instead of reusing the list from above, whose
    // pointers date from before the dialog.
    kzedit::blurWeights(KZSolution::instance(), text(), kzedit::weightedMeshes(), boneWeightSelectedBones(container),
                        s_blurLimitArea, s_blurThreshold);
}

// --- Transfer As Other -------------------------------------------------------------------------

BoneWeightComTransferOther::BoneWeightComTransferOther(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComTransferOther", "Transfer As Other");
}

// Copies weights of the selected vertices from the current bone to another selected bone. The
// current bone need not be selected itself, as it is skipped in the search for the other one.
void BoneWeightComTransferOther::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZBoneContainer *container = editedBoneContainer();
    KZNode *current = solution ? solution->currentBone() : nullptr;
    auto *bone = current && current->nodeType() == N_BONE ? qobject_cast<KZBone *>(current) : nullptr;
    if (!bone || !container)
        return;
    KZBone *other = nullptr;
    // The first match in hierarchy order wins: with A current and B and C selected, in the order
    // A, B, C, the target is B and C is ignored.
    for (KZBone *candidate : boneWeightSelectedBones(container)) {
        if (candidate != bone) {
            other = candidate;
            break;
        }
    }
    if (!other) {
        // The document cannot be null at this point, because the current bone was obtained from
        // it.
        solution->message(boneWeightText("BoneWeightComTransferOther", "Other Bone Not Found."), 0);
        return;
    }
    const QVector<kzedit::WeightedMesh> meshes = kzedit::weightedMeshes();
    // With no selected weighted vertex the command ends without a message, unlike the case of a
    // missing second bone.
    if (kzedit::hasSelectedWeightedVertex(meshes))
        kzedit::copyWeightsToBone(solution, text(), meshes, bone, other);
}

// --- Bone-deform switches ----------------------------------------------------------------------

BoneWeightComEnableAllBoneMod::BoneWeightComEnableAllBoneMod(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComEnableAllBoneMod", "Enable All BoneMod");
}

void BoneWeightComEnableAllBoneMod::doCommand()
{
    // Works on modifiers rather than vertices, so it needs neither a mesh list nor a current bone.
    // The counterpart below passes false.
    kzedit::setBoneDeformModifiersVisible(KZSolution::instance(), text(), true);
}

BoneWeightComDisableAllBoneMod::BoneWeightComDisableAllBoneMod(QObject *parent)
    : KZBoneWeightCommand(parent)
{
    boneWeightSetup(this, "BoneWeightComDisableAllBoneMod", "Disable All BoneMod");
}

void BoneWeightComDisableAllBoneMod::doCommand()
{
    kzedit::setBoneDeformModifiersVisible(KZSolution::instance(), text(), false);
}
