// The bone page of the attribute panel: the shared name, visible and lock rows, the parent (shown
// only), the view type, the floating and movable flags and the angular limits. Every field
// commits at once; a change reaches the current bone and every other selected bone of its
// skeleton in one macro.

#include "math/kzangles.h"
#include "ui/kzattributebonepage.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "ui/kzattributepagehelpers.h"
#include "undo/kzbonecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QStandardItemModel>

using kzattr::addCheckRow;
using kzattr::addRow;
using kzattr::otherSelected;
using kzattr::differs;
using kzattr::edited;
using kzattr::fillBox;

namespace {

// The record index of each angle box (min H, max H, min P, max P, min B, max B) and its change bit.
const int kLimitMember[6] = {1, 0, 3, 2, 5, 4};
// Bit 1 is kept for the enabled flag, so the angles start at 2. Both tables are indexed by box:
// box 0 (min H) is limits[1] with bit 2, box 1 (max H) is limits[0] with bit 4. The record holds
// the maximum before the minimum, so an index of one kind must not be used as the other.
const int kLimitBit[6] = {2, 4, 8, 16, 32, 64};

// Gives null when the current node is missing, is not a bone or is no longer live in the registry.
// The edit handlers call it each time and do not keep the bone that fill was given.
KZBone *currentBone()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentBone() : nullptr;
    return node && node->nodeType() == N_BONE && KZNodeRegistry::isLive(node) ? qobject_cast<KZBone *>(node) : nullptr;
}

// The container is the first argument of every bone command pushed on this page.
KZNode *boneContainerNode(const KZBone *bone)
{
    return bone->ctrlContainer();
}

// Changes the other selected bones first and skips those already in the requested mode. The bone
// itself always gets a command, so the caller has to rule out an edit that changes nothing.
void editBoneViewType(KZNode *container, KZBone *bone, int value)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit Bone"));
    for (KZBone *other : otherSelected(bone)) {
        if (other->viewType() != value)
            solution->pushCommand(new editBoneViewTypeCommand(container, other, value));
    }
    solution->pushCommand(new editBoneViewTypeCommand(container, bone, value));
}

// "Set Float" or "Set Movable": the flag on every other selected bone that differs, then always on
// the bone itself.
template <typename Command>
void setBoneFlag(KZNode *container, KZBone *bone, bool KZBone::*member, bool flag, const QString &title)
{
    // The member is only read, to find the bones that differ; Command makes the change, so the two
    // must stand for the same flag. With the flag true and two other bones selected, one true and
    // one false, two commands are pushed: one for the false bone and one for the bone itself.
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, title);
    for (KZBone *other : otherSelected(bone)) {
        if (other->*member != flag)
            solution->pushCommand(new Command(container, other, flag));
    }
    solution->pushCommand(new Command(container, bone, flag));
}

// Spreads only the edited field. Every other bone starts from its own record and takes over the
// one value that bit names, so its remaining limits stay as they are, while the bone itself gets
// the whole new record. A bit of 0 matches nothing and changes no other bone.
void editBoneLimit(KZNode *container, KZBone *bone, const KZBoneLimitHPB &limit, int bit)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit Bone"));
    for (KZBone *other : otherSelected(bone)) {
        KZBoneLimitHPB record = other->limitHPB();
        bool changed = false;
        if (bit == 1) {
            changed = record.enabled != limit.enabled;
            record.enabled = limit.enabled;
        }
        for (int i = 0; i < 6; ++i) {
            if (bit != kLimitBit[i])
                continue;
            // For bit 8 the loop stops at i = 2, the min P box, and m becomes 3, so only limits[3]
            // is copied.
            const int m = kLimitMember[i];
            // The comparison has to come before the assignment below, which makes the two values
            // equal.
            changed = differs(record.limits[m], limit.limits[m]);
            record.limits[m] = limit.limits[m];
        }
        if (changed)
            solution->pushCommand(new editBoneLimitHPBCommand(container, other, record));
    }
    solution->pushCommand(new editBoneLimitHPBCommand(container, bone, limit));
}

// One row of the parent box: a bone's name and its handle (0 for "null").
struct BoneParentRow
{
    QString name;
    quint64 handle;
};

// Brings the parent box's rows to the given ones, rebuilding only the run between the rows that
// already match at both ends. Showing the bones of one skeleton one after another changes a few
// rows of a list as long as the skeleton; rebuilding all of them was most of a refresh's cost.
void syncBoneParentRows(QComboBox *box, const QVector<BoneParentRow> &rows)
{
    // The partial update needs the item model; with a model of another kind every row is simply
    // built again.
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    if (!model) {
        box->clear();
        for (const BoneParentRow &row : rows)
            box->addItem(row.name, QVariant::fromValue(row.handle));
        return;
    }
    // The name is compared as well as the handle, so a renamed bone gets a fresh row.
    const auto matches = [model](int at, const BoneParentRow &row) {
        const QStandardItem *item = model->item(at);
        return item && item->data(Qt::UserRole).toULongLong() == row.handle && item->text() == row.name;
    };
    const int old = model->rowCount();
    const int count = rows.size();
    // Take bones A, B, C and D, where a bone's own row is left out. Going from B to C turns null,
    // A, C, D into null, A, B, D: head is 2, tail is 1, and only the row of C is replaced by one
    // for B.
    int head = 0;
    while (head < old && head < count && matches(head, rows.at(head)))
        ++head;
    int tail = 0;
    // The tail may use only rows the head has not claimed. Without these bounds a row could count
    // at both ends, and the number of rows to remove or insert could turn negative.
    while (tail < old - head && tail < count - head && matches(old - 1 - tail, rows.at(count - 1 - tail)))
        ++tail;
    // Removing rows can move the box's current index, so the caller blocks the box's signals and
    // sets the index again afterwards.
    if (old - head - tail > 0)
        model->removeRows(head, old - head - tail);
    // Made whole before they join the model, as QComboBox::addItem makes its rows.
    QList<QStandardItem *> items;
    items.reserve(count - head - tail);
    for (int i = head; i < count - tail; ++i) {
        auto *item = new QStandardItem(rows.at(i).name);
        item->setData(QVariant::fromValue(rows.at(i).handle), Qt::UserRole);
        items.append(item);
    }
    // Goes through the root item because its insertRows makes one row of each list entry and takes
    // ownership of the items; the model's insertRow would lay the same list out as the columns of
    // a single row.
    if (!items.isEmpty())
        model->invisibleRootItem()->insertRows(head, items);
}

} // namespace

KZAttributeBonePage::KZAttributeBonePage(KZAttributePanel *panel)
    : KZAttributePage(panel, KZAttributePanel::PageBone)
{
    addGeneralRows(QStringLiteral("bone"), true, false);
    QWidget *page = this;
    QFormLayout *form = this->form();
    m_boneParent = new KZComboBox(page);
    m_boneParent->setObjectName(QStringLiteral("bone_combo0"));
    m_boneParent->setEnabled(false);
    form->addRow(m_boneParent);
    m_boneView = new KZComboBox(page);
    m_boneView->setObjectName(QStringLiteral("bone_view"));
    addRow(page, form, tr("ViewMode"), m_boneView);
    m_boneFloat = addCheckRow(page, form, tr("Floating"), QStringLiteral("bone_float"));
    m_boneMovable = addCheckRow(page, form, tr("Movable"), QStringLiteral("bone_movable"));
    form->addRow(new QWidget(page));
    m_boneLimit = addCheckRow(page, form, tr("Angular Limit"), QStringLiteral("bone_limitHPB"));
    // The labels are only marked for translation here; the tr call in the loop looks them up.
    const char *labels[6] = {QT_TR_NOOP("Min H"), QT_TR_NOOP("Max H"), QT_TR_NOOP("Min P"),
                             QT_TR_NOOP("Max P"), QT_TR_NOOP("Min B"), QT_TR_NOOP("Max B")};
    const char *names[6] = {"bone_minH", "bone_maxH", "bone_minP", "bone_maxP", "bone_minB", "bone_maxB"};
    for (int i = 0; i < 6; ++i) {
        m_boneAngles[i] = new KZDoubleSpinBox(page);
        m_boneAngles[i]->setObjectName(QLatin1String(names[i]));
        m_boneAngles[i]->setRange(-180.0, 180.0);
        addRow(page, form, tr(labels[i]), m_boneAngles[i]);
        // Captured by value so that the handler learns which box was edited; that decides which
        // limit is spread to the other selected bones.
        KZDoubleSpinBox *box = m_boneAngles[i];
        // Qt also sends editingFinished when a box merely loses the focus, so the handler has to
        // cope with calls where nothing changed.
        connect(box, &QDoubleSpinBox::editingFinished, this, [this, box] { boneLimitEditingFinished(box); });
    }
    connect(m_boneParent, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttributeBonePage::boneCurrentIndexChanged);
    connect(m_boneView, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttributeBonePage::boneViewTypeIndexChanged);
    // The check boxes use clicked, which only the user's action sends. With toggled, the
    // setChecked calls in fill would come back as edits. The combo boxes have no such signal here,
    // so fill blocks theirs.
    connect(m_boneFloat, &QCheckBox::clicked, this, &KZAttributeBonePage::boneFloatChanged);
    connect(m_boneMovable, &QCheckBox::clicked, this, &KZAttributeBonePage::boneMovableChanged);
    connect(m_boneLimit, &QCheckBox::clicked, this, [this] { boneLimitEditingFinished(m_boneLimit); });
}

void KZAttributeBonePage::fill(KZNode *object)
{
    auto *bone = qobject_cast<KZBone *>(object);
    if (!bone)
        return;
    // The record as shown. boneLimitEditingFinished measures edits against it, and fill is the
    // only place that sets it.
    m_boneLimitCache = bone->limitHPB();
    fillGeneralRows(bone);
    m_boneFloat->setChecked(bone->floating);
    m_boneMovable->setChecked(bone->movable);
    {
        const QSignalBlocker block(m_boneParent);
        // Row 0 stands for no parent and carries handle 0.
        QVector<BoneParentRow> rows{{tr("null"), quint64(0)}};
        if (auto *container = qobject_cast<KZBoneContainer *>(bone->ctrlContainer())) {
            rows.reserve(container->bones().size() + 1);
            for (KZBone *other : container->bones()) {
                // The bone is not offered as its own parent, and deleted bones are not listed.
                if (!other || other->isDeleted() || other == bone)
                    continue;
                rows.append({other->name(), other->handle()});
            }
        }
        syncBoneParentRows(m_boneParent, rows);
        auto *parent = qobject_cast<KZBone *>(bone->ctrlParent());
        // The search value must be a quint64 like the stored handles. Without a parent it finds
        // row 0; a parent that is not among the rows gives -1, and the next line falls back to row
        // 0.
        const int at = m_boneParent->findData(QVariant::fromValue(parent ? KZNodeRegistry::handleOf(parent) : quint64(0)));
        m_boneParent->setCurrentIndex(at >= 0 ? at : 0);
        m_boneParent->setEnabled(false);
    }
    {
        const QSignalBlocker block(m_boneView);
        m_boneView->clear();
        m_boneView->addItem(tr("polygon"), int(KZBone::ViewPolygon));
        m_boneView->addItem(tr("line"), int(KZBone::ViewLine));
        m_boneView->addItem(tr("point"), int(KZBone::ViewPoint));
        // An unknown view type gives -1 and leaves the box without a selection, a state
        // boneViewTypeIndexChanged tests for.
        m_boneView->setCurrentIndex(m_boneView->findData(bone->viewType()));
    }
    // Box order and record order differ, so each box fetches its angle through kLimitMember. The
    // record holds radians and the boxes show degrees.
    for (int i = 0; i < 6; ++i)
        fillBox(m_boneAngles[i], kzangles::toDegrees(m_boneLimitCache.limits[kLimitMember[i]]));
    m_boneLimit->setChecked(m_boneLimitCache.enabled);
    // The angles can be edited only while the limit is switched on.
    for (KZDoubleSpinBox *box : m_boneAngles)
        box->setEnabled(m_boneLimitCache.enabled);
    showSelf();
}

void KZAttributeBonePage::boneViewTypeIndexChanged(int)
{
    KZBone *bone = currentBone();
    if (!bone || m_boneView->currentIndex() < 0)
        return;
    const int value = m_boneView->currentData().toInt();
    // Stops an edit that changes nothing, since editBoneViewType would push a command for this
    // bone regardless.
    if (value == bone->viewType())
        return;
    editBoneViewType(boneContainerNode(bone), bone, value);
}

void KZAttributeBonePage::boneFloatChanged()
{
    if (KZBone *bone = currentBone())
        setBoneFlag<setFloatBoneCommand>(boneContainerNode(bone), bone, &KZBone::floating, m_boneFloat->isChecked(),
                                         tr("Set Float"));
}

void KZAttributeBonePage::boneMovableChanged()
{
    if (KZBone *bone = currentBone())
        setBoneFlag<setMovableBoneCommand>(boneContainerNode(bone), bone, &KZBone::movable, m_boneMovable->isChecked(),
                                           tr("Set Movable"));
}

// Builds the new record from the cached one plus the edited boxes, and commits only if something
// differs. The sender matters only for the spread: typing 90 into max H writes limits[0] and gives
// bit 4, so the other selected bones receive limits[0] and nothing else.
void KZAttributeBonePage::boneLimitEditingFinished(QObject *sender)
{
    KZBone *bone = currentBone();
    if (!bone)
        return;
    // An angle box the user did not change keeps the stored angle (its degrees are rounded to the
    // box's decimals and would not give the same radians back).
    KZBoneLimitHPB limit = m_boneLimitCache;
    for (int i = 0; i < 6; ++i) {
        if (edited(m_boneAngles[i]))
            limit.limits[kLimitMember[i]] = kzangles::storedRadians(m_boneAngles[i]->value());
    }
    limit.enabled = m_boneLimit->isChecked();
    bool same = limit.enabled == m_boneLimitCache.enabled;
    // Runs over the record's own order, which is fine because both sides are records, and stops at
    // the first difference.
    for (int m = 0; m < 6 && same; ++m)
        same = !differs(limit.limits[m], m_boneLimitCache.limits[m]);
    if (same)
        return;
    // Stays 0 for a sender that is neither the check box nor an angle box; the edit then reaches
    // the current bone alone.
    int bit = 0;
    if (sender == m_boneLimit)
        bit = 1;
    for (int i = 0; i < 6; ++i) {
        if (sender == m_boneAngles[i])
            bit = kLimitBit[i];
    }
    editBoneLimit(boneContainerNode(bone), bone, limit, bit);
}

// Pushes a single command for the current bone, with no macro and no spread to the other selected
// bones. The row holds a handle, which is resolved to a node first; when that yields no control
// node, the command is given a null parent.
void KZAttributeBonePage::boneCurrentIndexChanged(int)
{
    KZBone *bone = currentBone();
    if (!bone || m_boneParent->currentIndex() < 0)
        return;
    auto *parent = qobject_cast<KZCtrlNode *>(KZNodeRegistry::resolve(m_boneParent->currentData().toULongLong()));
    KZSolution::instance()->pushCommand(new setCtrlParentCommand(boneContainerNode(bone), bone, parent));
}
