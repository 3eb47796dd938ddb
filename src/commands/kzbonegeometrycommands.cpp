// The bone commands that compute new rest placements: symmetry, alignment and bones from edges.

#include "commands/kzbonecommand.h"

#include "app/kzkeyboard.h"
#include "app/kzutility.h"
#include "mesh/kzedgeapartstruct.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzbonemirror.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzbonecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzalignvertexdialog.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimpledialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QLabel>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <vector>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// The context is the class name of the command that asks, so the same English word can be
// translated separately for each command. Without a matching translation Qt hands back the English
// text.
QString boneGeoText(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

// Null when no solution or host exists; a dialog built on a null parent simply opens as a
// top-level window.
QWidget *boneGeoDialogParent()
{
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    return host ? host->hostWidget() : nullptr;
}

// Runs the dialog through the dialog service when one is installed, else through its own modal
// loop. Either way callers compare the result with QDialog::Accepted.
int boneGeoExec(QDialog &dialog)
{
    KZDialogService *dialogs = KZDialogService::instance();
    return dialogs ? dialogs->exec(dialog) : dialog.exec();
}

// The name of a bone's partner: every right word becomes the left word when the name holds one,
// else every left word the right word; otherwise the name itself.
QString boneGeoSwapSide(const QString &name, const QString &right, const QString &left, bool *swapped = nullptr)
{
    QString result = name;
    bool changed = true;
    // The right word is tested first, so a name holding both loses its right words: "RightArm"
    // gives "LeftArm", but "LeftRight" gives "LeftLeft". For such names, swapping twice does not
    // lead back to the start.
    if (name.contains(right))
        result.replace(right, left);
    else if (name.contains(left))
        result.replace(left, right);
    else
        changed = false;
    // An unchanged result alone would not tell the caller whether a word was found; this flag lets
    // it try a second pair of words.
    if (swapped)
        *swapped = changed;
    return result;
}

// A combo box of axis names, the first current.
KZComboBox *boneGeoAxisCombo(const QStringList &items)
{
    auto *combo = new KZComboBox;
    combo->setObjectName(QStringLiteral("axis"));
    combo->addItems(items);
    combo->setCurrentIndex(0);
    return combo;
}

// Runs the axis dialog of "Align UpVector" and "Convert Axis": the chosen index, or -1.
int boneGeoAskAxis(const QString &title, const char *context, const QStringList &items)
{
    kzsimpledialog dialog(boneGeoDialogParent());
    dialog.setWindowTitle(title);
    KZComboBox *combo = boneGeoAxisCombo(items);
    dialog.addWidget(new QLabel(boneGeoText(context, "axis")), 0, 0);
    dialog.addWidget(combo, 0, 1);
    if (boneGeoExec(dialog) != QDialog::Accepted)
        return -1;
    // The index follows the order of the items passed in, and callers use it directly as a
    // subscript into their own axis tables, so list and table must stay in step.
    return combo->currentIndex();
}

} // namespace

// --- Create Symmetry Bone ----------------------------------------------------------------------------

BoneComCreateSymBone::BoneComCreateSymBone(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComCreateSymBone", "Create Symmetry Bone");
}

// Builds each copy completely, then pushes its add and its placement edit. Sources come in
// hierarchy order, so the copy of a selected parent already exists when its child looks for it.
void BoneComCreateSymBone::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    const QList<KZBone *> sources = liveBones(container, true);
    if (sources.isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    const KZBoneMirror mirror(container);
    const QString right = boneGeoText("BoneComCreateSymBone", "Right");
    const QString left = boneGeoText("BoneComCreateSymBone", "Left");
    KZUndoMacro macro(solution, text());
    QHash<const KZBone *, KZBone *> made;
    for (KZBone *source : sources) {
        // Translated words first, then the plain ones.
        bool swapped = false;
        QString name = boneGeoSwapSide(source->name(), right, left, &swapped);
        // Decided bone by bone, so one selection may mix translated and plain names. When neither
        // pair occurs, the copy keeps the name of its source.
        if (!swapped)
            name = boneGeoSwapSide(source->name(), QStringLiteral("Right"), QStringLiteral("Left"));

        auto *bone = new KZBone;
        bone->setName(name);
        bone->translation = mirror.point(source->translation);
        bone->rotation = mirror.orientation(source->rotation);
        bone->lengthScale = source->lengthScale;
        bone->setViewType(source->viewType());
        bone->floating = source->floating;
        bone->movable = source->movable;
        KZBoneLimitHPB limit = source->limitHPB();
        // A second copy is needed because limits[0] is overwritten before limits[1] is computed
        // from it. Mirroring negates a range and swaps its ends: -10 to 30 becomes -30 to 10, so
        // the lower end stays the lower one. Entries 2 and 3 carry over unchanged.
        const KZBoneLimitHPB from = limit;
        limit.limits[0] = -from.limits[1];
        limit.limits[1] = -from.limits[0];
        limit.limits[4] = -from.limits[5];
        limit.limits[5] = -from.limits[4];
        bone->setLimitHPB(limit);
        bone->updateShape();

        // A source whose parent was not selected, or is not a bone, finds nothing in the map, and
        // its copy is added with a null parent. Copies are thus linked among themselves and not
        // hung under existing bones.
        auto *sourceParent = qobject_cast<KZBone *>(source->ctrlParent());
        solution->pushCommand(new addBoneCommand(container, bone, made.value(sourceParent, nullptr)));
        // The mirrored values are already on the bone, as pushGeometry requires; the source's own
        // placement is handed over as the state before the edit.
        pushGeometry(solution, container, bone, source->localSRT(), source->lengthScale);
        made.insert(source, bone);
        if (QTreeWidgetItem *item = bone->item())
            item->setExpanded(true);
    }
}

// --- Align a ReflectBone -----------------------------------------------------------------------------

BoneComAlignReflectBone::BoneComAlignReflectBone(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComAlignReflectBone", "Align a ReflectBone");
}

// Finds partners by name and overwrites their rotation, head and length with the mirrored values
// of the source. The source itself is not changed in its own step.
void BoneComAlignReflectBone::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    const QList<KZBone *> sources = liveBones(container, true);
    if (sources.isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    const KZBoneMirror mirror(container);
    QString right = boneGeoText("BoneComAlignReflectBone", "Right");
    QString left = boneGeoText("BoneComAlignReflectBone", "Left");
    // One word pair serves the whole selection: a single name with a translated word selects the
    // translated pair for all sources, and the plain English words are used when no name has one.
    const bool translated = std::any_of(sources.begin(), sources.end(), [&](const KZBone *bone) {
        return bone->name().contains(right) || bone->name().contains(left);
    });
    if (!translated) {
        right = QStringLiteral("Right");
        left = QStringLiteral("Left");
    }
    KZUndoMacro macro(solution, text());
    for (KZBone *source : sources) {
        if (source->isDeleted())
            continue;
        // A name without a side word comes back unchanged, so the partners of that bone are the
        // other live bones with the same name.
        const QString partnerName = boneGeoSwapSide(source->name(), right, left);
        // Each step reads the source as it stands, so a pair re-aligns in hierarchy order.
        for (KZBone *partner : liveBones(container, false)) {
            // The loop does not stop at the first match: every other live bone with the partner
            // name receives the placement.
            if (partner == source || partner->name() != partnerName)
                continue;
            // The old values have to be saved before the three writes below, because pushGeometry
            // expects the new ones to be on the bone already.
            const KZTransformSRT before = partner->localSRT();
            const float lengthBefore = partner->lengthScale;
            partner->rotation = mirror.orientation(source->rotation);
            partner->translation = mirror.point(source->translation);
            partner->lengthScale = source->lengthScale;
            pushGeometry(solution, container, partner, before, lengthBefore);
        }
    }
}

// --- Symmetrize -------------------------------------------------------------------------------------

BoneComSymmetrize::BoneComSymmetrize(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComSymmetrize", "Symmetrize");
}

// Finds where the line between the two heads, and the line between the two tails, crosses the
// mirror plane. Each end of the first bone is then set at the average distance from that crossing
// along the normal, and the second bone becomes its reflection.
void BoneComSymmetrize::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    const QList<KZBone *> bones = liveBones(container, true);
    if (bones.size() != 2) {
        showBoneSelectionNotFound();
        return;
    }
    KZBone *a = bones.at(0);
    KZBone *b = bones.at(1);
    // One plane for the side test, the distances and the reflections: the skeleton's mirror.
    const KZBoneMirror mirror(container);
    // Normal and side test must belong together: distances measured with side() are later
    // multiplied by this normal to step off the plane.
    const Vector3 n = mirror.normal;
    const auto side = [&](const Vector3 &p) { return mirror.side(p); };
    const auto meet = [&](const Vector3 &p, const Vector3 &q, Vector3 *out) {
        // The crossing lies at the fraction sp / (sp - sq) of the way from p to q. With p at 3 and
        // q at -1 that is 3 / 4, where the side value 3 - 4 * 0.75 is 0. The negated comparison
        // rejects NaN as well as a line parallel to the plane.
        const float sp = side(p);
        const float denominator = sp - side(q);
        if (!(std::fabs(denominator) > 0.0f))
            return false;
        *out = p + (q - p) * (sp / denominator);
        return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->z);
    };

    const Vector3 hA = a->restHead();
    const Vector3 hB = b->restHead();
    const Vector3 tA = a->restTail();
    const Vector3 tB = b->restTail();
    const float dA = side(hA);
    const float dB = side(hB);
    // The heads must lie strictly on opposite sides; a head exactly on the plane ends the command
    // without a notice. The tails are not tested this way, so their crossing may lie outside the
    // stretch between them.
    if (!((dA < 0.0f && dB > 0.0f) || (dA > 0.0f && dB < 0.0f)))
        return;
    Vector3 xh;
    if (!meet(hA, hB, &xh)) {
        qDebug("illegal head position");
        return;
    }
    Vector3 xt;
    if (!meet(tA, tB, &xt)) {
        qDebug("illegal tail position");
        return;
    }
    // With heads at -2 and 4 the average distance is 3: the first bone's head goes to -3 and the
    // second one's, by reflection, to 3.
    const float dh = (std::fabs(dA) + std::fabs(dB)) * 0.5f;
    const Vector3 headA = xh + n * (dh * (dA < 0.0f ? -1.0f : 1.0f));
    // The tail takes its sign from its own side, not from the head, so a bone that crosses the
    // plane still crosses it afterwards. A tail exactly on the plane counts as positive.
    const float dtA = side(tA);
    const float dt = (std::fabs(dtA) + std::fabs(side(tB))) * 0.5f;
    const Vector3 tailA = xt + n * (dt * (dtA < 0.0f ? -1.0f : 1.0f));

    KZUndoMacro macro(solution, text());
    placeBone(solution, container, a, headA, tailA);
    placeBone(solution, container, b, mirror.point(headA), mirror.point(tailA));
}

// --- Align Position ----------------------------------------------------------------------------------

BoneComAlignPosition::BoneComAlignPosition(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComAlignPosition", "Align Position");
}

// Boxes the selected ends to fill the dialog, then writes the ticked coordinates to those ends.
// Bit 0x01 of partFlags stands for the head and 0x02 for the tail, so a bone may take part with
// one end only.
void BoneComAlignPosition::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    // The box starts inside out, so the first point sets both corners; until then its values mean
    // nothing, which is why the flag is tested before they are used.
    Vector3 lo(1e33f, 1e33f, 1e33f);
    Vector3 hi(-1e33f, -1e33f, -1e33f);
    bool any = false;
    const auto extend = [&](const Vector3 &p) {
        lo = Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        any = true;
    };
    for (const KZBone *bone : liveBones(container, true)) {
        if (bone->partFlags & 0x01)
            extend(bone->restHead());
        if (bone->partFlags & 0x02)
            extend(bone->restTail());
    }
    if (!any) {
        showBoneSelectionNotFound();
        return;
    }

    KZAlignVertexDialog dialog(boneGeoDialogParent());
    dialog.setWindowTitle(text());
    dialog.hideCoordinateChoice();
    dialog.setMinX(lo.x);
    dialog.setMinY(lo.y);
    dialog.setMinZ(lo.z);
    dialog.setMaxX(hi.x);
    dialog.setMaxY(hi.y);
    dialog.setMaxZ(hi.z);
    dialog.setValueX((lo.x + hi.x) * 0.5f);
    dialog.setValueY((lo.y + hi.y) * 0.5f);
    dialog.setValueZ((lo.z + hi.z) * 0.5f);
    // The axis with the smallest extent starts ticked, as the points are nearest to aligned there:
    // extents (4, 0.5, 4) tick Y. Y and Z must be strictly smaller than both others, otherwise X
    // is ticked.
    const Vector3 e = hi - lo;
    int axis = 0;
    if (e.y < e.x && e.y < e.z)
        axis = 1;
    else if (e.z < e.x && e.z < e.y)
        axis = 2;
    dialog.setCheckedX(axis == 0);
    dialog.setCheckedY(axis == 1);
    dialog.setCheckedZ(axis == 2);
    dialog.setModal(true);
    dialog.setFixedSize(dpiScaled(dialog.width()), dpiScaled(dialog.height()));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (boneGeoExec(dialog) != QDialog::Accepted)
        return;
    // Events run while the dialog is open, so the target skeleton may have changed; the values
    // were measured on the old one. The selection is read again below for the same reason.
    if (container != targetContainer())
        return;

    const bool checked[3] = {dialog.isCheckedX(), dialog.isCheckedY(), dialog.isCheckedZ()};
    const float values[3] = {dialog.valueX(), dialog.valueY(), dialog.valueZ()};
    const auto align = [&](Vector3 &p) {
        float *component[3] = {&p.x, &p.y, &p.z};
        for (int i = 0; i < 3; ++i) {
            if (checked[i])
                *component[i] = values[i];
        }
    };
    const QList<KZBone *> bones = liveBones(container, true);
    if (bones.isEmpty())
        return;
    KZUndoMacro macro(solution, text());
    for (KZBone *bone : bones) {
        Vector3 head = bone->restHead();
        Vector3 tail = bone->restTail();
        if (bone->partFlags & 0x01)
            align(head);
        if (bone->partFlags & 0x02)
            align(tail);
        // Passing false keeps the bone's scale, where the other placements in these commands reset
        // it to (1, 1, 1).
        placeBone(solution, container, bone, head, tail, false);
    }
}

// --- Align UpVector / Convert Axis -----------------------------------------------------------------

BoneComAlignUpVector::BoneComAlignUpVector(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComAlignUpVector", "Align UpVector");
}

// Keeps the direction of each bone's local +Z and rebuilds the rotation around it with the chosen
// up vector, so head, length and direction stay and the roll changes.
void BoneComAlignUpVector::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    if (flaggedBones(container).isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    // Same order as the dialog items below: index 4 is "-Y" and picks (0, -1, 0).
    static const Vector3 ups[6] = {{1.0f, 0.0f, 0.0f},  {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, 1.0f},
                                   {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
    const int index = boneGeoAskAxis(text(), "BoneComAlignUpVector", {"+X", "+Y", "+Z", "-X", "-Y", "-Z"});
    if (index < 0 || index >= 6 || container != targetContainer())
        return;
    const QList<KZBone *> bones = flaggedBones(container);
    if (bones.isEmpty())
        return;
    KZUndoMacro macro(solution, text());
    for (KZBone *bone : bones) {
        const KZTransformSRT before = bone->localSRT();
        const Vector3 direction = Vector3(0.0f, 0.0f, 1.0f) * bone->rotation;
        Quaternion r;
        r.setDirection(direction, ups[index]);
        // A rotation with a non-finite part is dropped and the bone keeps its old one; the edit is
        // still pushed, with equal values before and after.
        if (std::isfinite(r.w) && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z))
            bone->rotation = r;
        pushGeometry(solution, container, bone, before, bone->lengthScale);
        bone->updateShape();
    }
}

BoneComConvertAxis::BoneComConvertAxis(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComConvertAxis", "Convert Axis");
}

void BoneComConvertAxis::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    if (flaggedBones(container).isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    // Parts are w, x, y, z: quarter turns about Y or X, and a half turn about Y for "+Z". A bone
    // runs from head to tail along its local -Z, so "-Z" would be no turn at all and is not
    // offered. The order must match the dialog items.
    static const Quaternion turns[5] = {{0.70710677f, 0.0f, -0.70710677f, 0.0f},
                                        {0.70710677f, 0.70710677f, 0.0f, 0.0f},
                                        {-4.371139e-08f, 0.0f, 1.0f, 0.0f},
                                        {0.70710677f, 0.0f, 0.70710677f, 0.0f},
                                        {0.70710677f, -0.70710677f, 0.0f, 0.0f}};
    const int index = boneGeoAskAxis(text(), "BoneComConvertAxis", {"+X", "+Y", "+Z", "-X", "-Y"});
    if (index < 0 || index >= 5 || container != targetContainer())
        return;
    const QList<KZBone *> bones = flaggedBones(container);
    if (bones.isEmpty())
        return;
    KZUndoMacro macro(solution, text());
    for (KZBone *bone : bones) {
        const KZTransformSRT before = bone->localSRT();
        // The turn is the right-hand factor, so it acts in the bone's old frame and not along the
        // skeleton's axes. Head and length are untouched.
        bone->rotation = bone->rotation * turns[index];
        pushGeometry(solution, container, bone, before, bone->lengthScale);
        bone->updateShape();
    }
}

// --- Linearize -----------------------------------------------------------------------------------------

BoneComLinearize::BoneComLinearize(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComLinearize", "Linearize");
}

// Splits the line from first head to last tail in proportion to the bones' current lengths. All
// joints are computed before the first bone is placed, so no placement can disturb the
// measurements.
void BoneComLinearize::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    QList<KZBone *> chain;
    // Bones shown as points are left out. One that sits between two selected bones therefore
    // breaks the chain test below.
    for (KZBone *bone : liveBones(container, true)) {
        if (bone->viewType() != KZBone::ViewPoint)
            chain.append(bone);
    }
    if (chain.size() < 2) {
        showBoneSelectionNotFound();
        return;
    }
    // Each bone must be the direct child of the one before it; a gap or a second branch ends the
    // command without a notice.
    for (int i = 1; i < chain.size(); ++i) {
        if (chain.at(i)->ctrlParent() != chain.at(i - 1))
            return;
    }
    const Vector3 start = chain.first()->restHead();
    const Vector3 end = chain.last()->restTail();
    // A chain that ends where it starts (to within rounding) has no line to lie on.
    const float length = (end - start).length();
    if (!(length > 1e-5f) || !std::isfinite(length))
        return;
    double total = 0.0;
    for (const KZBone *bone : qAsConst(chain))
        total += double(bone->lengthScale);
    // Without a positive total there is no split to keep.
    if (!(total > 0.0) || !std::isfinite(total)) {
        showBoneSelectionNotFound();
        return;
    }
    const Vector3 u = (end - start) * (1.0f / length);
    const int n = chain.size();
    QVector<Vector3> joints(n + 1);
    joints[0] = start;
    float covered = 0.0f;
    // Lengths 1, 1, 2 on a line of length 8 give running shares 0.25 and 0.5, so the inner joints
    // lie at 2 and 4 and the bones become 2, 2 and 4 long.
    for (int k = 1; k < n; ++k) {
        covered += float(double(chain.at(k - 1)->lengthScale) / total);
        joints[k] = start + u * (length * covered);
    }
    // The last joint is the saved end point itself, so rounding in the running sum cannot shift
    // the chain's tail.
    joints[n] = end;
    KZUndoMacro macro(solution, text());
    for (int k = 0; k < n; ++k)
        placeBone(solution, container, chain.at(k), joints.at(k), joints.at(k + 1));
}

// --- Fit To Parent / Fit To First Children -----------------------------------------------------------

BoneComFitToParent::BoneComFitToParent(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComFitToParent", "Fit To Parent");
}

// Moves the head and keeps the tail, so direction and length both change. Selected bones without a
// live parent bone are skipped, and the notice appears only when none is left.
void BoneComFitToParent::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    QList<KZBone *> bones;
    for (KZBone *bone : liveBones(container, true)) {
        auto *parent = qobject_cast<KZBone *>(bone->ctrlParent());
        if (parent && !parent->isDeleted())
            bones.append(bone);
    }
    if (bones.isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    KZUndoMacro macro(solution, text());
    // Each step reads the current placement: a selected child follows its parent's new tail.
    for (KZBone *bone : qAsConst(bones)) {
        // The unchecked cast relies on the first loop, which kept only bones whose parent is a
        // KZBone.
        auto *parent = static_cast<KZBone *>(bone->ctrlParent());
        placeBone(solution, container, bone, parent->restTail(), bone->restTail());
    }
}

BoneComFitToFirstChildren::BoneComFitToFirstChildren(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComFitToFirstChildren", "Fit To First Children");
}

// Keeps the head and moves the tail, the counterpart of Fit To Parent. Bones without a live child
// are skipped.
void BoneComFitToFirstChildren::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    if (!container || !solution)
        return;
    const auto firstChild = [](const KZBone *bone) -> KZBone * {
        // First means first in the child list, passing over null and deleted entries; whether the
        // child is selected plays no part.
        for (KZBone *child : bone->children) {
            if (child && !child->isDeleted())
                return child;
        }
        return nullptr;
    };
    QList<KZBone *> bones;
    for (KZBone *bone : liveBones(container, true)) {
        if (firstChild(bone))
            bones.append(bone);
    }
    if (bones.isEmpty()) {
        showBoneSelectionNotFound();
        return;
    }
    KZUndoMacro macro(solution, text());
    for (KZBone *bone : qAsConst(bones)) {
        if (KZBone *child = firstChild(bone))
            placeBone(solution, container, bone, bone->restHead(), child->restHead());
    }
}

// --- BoneFromEdge --------------------------------------------------------------------------------------

BoneComBoneFromEdge::BoneComBoneFromEdge(QObject *parent)
    : KZBoneCommand(parent)
{
    setUp("BoneComBoneFromEdge", "BoneFromEdge");
}

// Groups the usable edges of each selected, unlocked mesh into chains and turns every open chain
// into a row of bones, each the child of the one before. All meshes share one undo step.
void BoneComBoneFromEdge::doCommand()
{
    KZBoneContainer *container = targetContainer();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!container || !solution || !project)
        return;
    // Selected edges count only where the renderer drew them in the last frame.
    const auto sourceEdge = [](const KZEdge *edge) {
        return edge && (edge->flags & KZEdge::Selected) && !(edge->flags & KZEdge::Deleted) && edge->front;
    };
    QList<KZMeshNode *> meshes;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh || mesh->isDeleted() || !mesh->isSelected() || mesh->isLocked())
            continue;
        std::vector<KZEdge *> edges;
        mesh->edgeRecords(edges);
        if (std::any_of(edges.begin(), edges.end(), sourceEdge))
            meshes.append(mesh);
    }
    if (meshes.isEmpty()) {
        solution->message(boneGeoText("BoneComBoneFromEdge", "Edge Selection not found."), 4);
        return;
    }
    // Read once before any chain is built, so releasing Shift during the work cannot give chains
    // different directions.
    const bool keepDirection = KZKeyboard::isShiftHeld();
    KZUndoMacro macro(solution, text());
    for (KZMeshNode *mesh : qAsConst(meshes)) {
        KZEdgeApartStruct chains(mesh);
        std::vector<KZEdge *> edges;
        mesh->edgeRecords(edges);
        for (KZEdge *edge : edges) {
            if (sourceEdge(edge))
                chains.addEdge(edge);
        }
        // All edges must be added before this call, and the chains are read only after it.
        chains.build();
        for (const KZEdgeApartChain &chain : qAsConst(chains.chains)) {
            // Closed loops have no end to start from, and a bone needs two vertices.
            if (chain.closed || chain.links.size() < 2)
                continue;
            QVector<qint32> vertices;
            // A missing link becomes -1, which the presence test below rejects, so the row of
            // bones ends there.
            for (const KZEdgeApartLink *link : chain.links)
                vertices.append(link ? link->vertex : -1);
            // Vertices 5, 8, 9 give the bones 9 to 8 and 8 to 5; with Shift held they give 5 to 8
            // and 8 to 9.
            if (!keepDirection)
                std::reverse(vertices.begin(), vertices.end());
            // The range is tested before vertexAt, so an index outside the mesh is not looked up.
            const auto present = [mesh](qint32 v) { return v >= 0 && v < mesh->vertexCount() && mesh->vertexAt(v); };
            // Reset for every chain, so its first bone is added with a null parent and separate
            // chains stay unlinked.
            KZBone *previous = nullptr;
            for (int k = 0; k + 1 < vertices.size(); ++k) {
                // Stops the chain instead of skipping the pair, since a later bone would otherwise
                // be parented across the gap. Bones already made from this chain remain.
                if (!present(vertices.at(k)) || !present(vertices.at(k + 1)))
                    break;
                const Vector3 head = mesh->vertexPosition(vertices.at(k));
                const Vector3 tail = mesh->vertexPosition(vertices.at(k + 1));
                KZBone *bone = container->createBone();
                // The add goes first, so undo takes back the placement before it removes the bone.
                solution->pushCommand(new addBoneCommand(container, bone, previous));
                // Written ahead of placeBone, so the state it records as the one before already
                // has the bone at its head position.
                bone->translation = head;
                placeBone(solution, container, bone, head, tail);
                previous = bone;
            }
        }
    }
}
