/*
 * Owns a skeleton's bones and keeps them in step with a tree widget that defines who is whose
 * parent. A bone enters through addBone but joins the hierarchy only when its item is in the tree
 * and rebuildHierarchy has read it, a pass that also links animation tracks to bones by name.
 * Holds postpone that pass. Taking a bone out has two halves: removeBone drops it from the lists
 * and signals, and releaseBone clears the pointers that other objects keep to it.
 */
#include "rig/kzbonecontainer.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonemirror.h"
#include "rig/kztagconstraint.h"
#include "rig/kztaggroup.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzlivereads.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzvariantnode.h"

#include <QApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTreeWidget>

namespace {

KZBone *boneOfItem(const QTreeWidgetItem *item)
{
    return qobject_cast<KZBone *>(nodeFromItem(item));
}

// The tag column's text: the group numbers of the bone's live group tags.
QString tagColumnText(const KZBone *bone)
{
    QStringList groups;
    for (KZTagBase *tag : bone->tags()) {
        if (auto *group = qobject_cast<KZTagGroup *>(tag); group && !group->isDeleted())
            groups << QString::number(group->group());
    }
    return groups.join(QLatin1Char(' '));
}

KZBoneContainer::BoneTreeFactory &boneTreeFactory()
{
    static KZBoneContainer::BoneTreeFactory factory;
    return factory;
}

QTreeWidget *makeBoneTree(KZBoneContainer *container)
{
    if (QTreeWidget *tree = boneTreeFactory() ? boneTreeFactory()(container) : nullptr)
        return tree;
    auto *tree = new QTreeWidget;
    tree->setColumnCount(4);
    tree->setHeaderHidden(true);
    return tree;
}

} // namespace

// Containers that already exist keep their tree, since the factory is used only during
// construction.
void KZBoneContainer::setBoneTreeFactory(BoneTreeFactory factory)
{
    boneTreeFactory() = std::move(factory);
}

void KZBoneContainer::updateTagColumnWidth()
{
    emit tagColumnChanged();
}

KZBoneContainer::KZBoneContainer()
    : m_animation(std::make_unique<KZBoneAnimation>(this))
{
    setNodeType(N_BONECONTAINER);
    setName(tr("RootBone"));
    addNodePort(visibleNode(), QStringLiteral("visible"));
    addNodePort(lockNode(), QStringLiteral("locked"));
    setVisible(true);
    setLocked(false);
    m_boneTree.reset(makeBoneTree(this));
}

KZBoneContainer::~KZBoneContainer()
{
    // The tracks refer to bones by address: they go first. The tree items hold only addresses;
    // the bones go next so that nothing reads a stale item.
    m_animation->clear();
    // The lists are emptied before the deletes so that a slot reached meanwhile finds no bone;
    // refreshBone, for one, returns when m_bones lacks its node.
    const QList<KZBone *> bones = m_bones;
    m_bones.clear();
    m_boneCounts.clear();
    m_hierarchy.clear();
    for (KZBone *bone : bones) {
        if (bone)
            bone->setItem(nullptr);
        delete bone;
    }
}

// The item stores the bone's address as a plain number and belongs to no tree yet. The caller must
// insert it and must not let it be read after the bone is freed.
QTreeWidgetItem *KZBoneContainer::makeBoneItem(KZBone *bone)
{
    auto *item = new QTreeWidgetItem(0);
    QFont font = QApplication::font();
    font.setBold(true);
    item->setFont(0, font);
    item->setText(0, bone->name());
    const QVariant address = QVariant::fromValue<quint64>(quint64(quintptr(bone)));
    item->setData(0, Qt::UserRole, address);
    item->setData(3, Qt::UserRole, address);
    item->setCheckState(1, bone->isVisible() ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(2, bone->isLocked() ? Qt::Checked : Qt::Unchecked);
    item->setText(3, tagColumnText(bone));
    return item;
}

// Returns the bone's position in m_bones, 0 for the first. The bone must not be null, and its item
// has to be in the tree before rebuildHierarchy can find it.
int KZBoneContainer::addBone(KZBone *bone)
{
    bone->setCtrlContainer(this);
    const zvm::Vector4 white(1.0f, 1.0f, 1.0f, 1.0f);
    const zvm::Vector4 colors[3] = {kzlive::displayColor(24, white), kzlive::displayColor(25, white),
                                    kzlive::displayColor(23, white)};
    // Markers made later take the body's colours.
    for (KZMeshNode *mesh : bone->madeMeshes()) {
        for (int i = 0; mesh && i < 3; ++i)
            mesh->setOverrideColor(i, colors[i]);
    }
    m_bones.append(bone);
    ++m_boneCounts[bone];
    m_structureDirty = true;
    connect(bone->visibleNode(), &KZVariantNode::refresh, this, &KZBoneContainer::refreshBone);
    connect(bone->lockNode(), &KZVariantNode::refresh, this, &KZBoneContainer::refreshBone);
    connect(bone, &KZCtrlNode::ctrlSelectionChanged, this,
            [this, bone](bool selected) { onCtrlSelectionChanged(bone, selected); });
    return m_bones.size() - 1;
}

// The bone is not in the list yet, so two calls without an addBone between them can give the same
// name.
KZBone *KZBoneContainer::createBone()
{
    auto *bone = new KZBone;
    makeUniqueBoneName(bone);
    return bone;
}

// Strips digits wherever they stand and adds the lowest free number: Arm2L becomes ArmL0, or ArmL1
// when ArmL0 is taken. Names of bones marked deleted count as free.
void KZBoneContainer::makeUniqueBoneName(KZBone *bone)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]"));
    QString base = bone->name();
    base.remove(digits);
    QSet<QString> used;
    for (const KZBone *other : qAsConst(m_bones)) {
        if (other && !other->isDeleted())
            used.insert(other->name());
    }
    QString candidate;
    for (int n = 0; n < 1000; ++n) {
        candidate = QStringLiteral("%1%2").arg(base).arg(n);
        if (!used.contains(candidate))
            break;
    }
    bone->setName(candidate);
}

// Detaches the bone without deleting it. Its animation track still points to it until
// rebuildHierarchy binds the tracks again, so if the bone is freed, that must happen before the
// next setFrame.
void KZBoneContainer::removeBone(KZBone *bone)
{
    if (!bone || !m_bones.contains(bone))
        return;
    bone->visibleNode()->disconnect(this);
    bone->lockNode()->disconnect(this);
    bone->disconnect(this);
    m_bones.removeOne(bone);
    forgetBone(bone);
    m_hierarchy.removeAll(bone);
    for (KZBone *other : qAsConst(m_bones)) {
        if (other)
            other->children.removeAll(bone);
    }
}

// Clears pointers that would dangle once the bone is freed: in the display list, joints, symmetric
// bones, parents and constraint targets. It neither takes the bone out of m_bones nor deletes it.
void KZBoneContainer::releaseBone(KZBone *bone)
{
    if (!bone)
        return;
    if (KZProject *project = KZProject::instance())
        project->removeFromDisplayNodes(bone);
    // The bone's rigid bodies go with it: no joint may keep a connection to them.
    for (KZTagBase *tag : bone->tags()) {
        if (auto *body = qobject_cast<KZTagRigidBody *>(tag))
            bone->releaseRigidBody(body);
    }
    for (KZBone *other : qAsConst(m_bones)) {
        if (!other)
            continue;
        if (other->symmetricBone == bone)
            other->symmetricBone = nullptr;
        if (other->ctrlParent() == bone)
            other->setCtrlParent(nullptr);
        for (KZTagBase *tag : other->tags()) {
            auto *constraint = qobject_cast<KZTagConstraint *>(tag);
            if (constraint && constraint->targetBone() == bone)
                constraint->setTargetBone(nullptr);
        }
    }
}

// The pointer serves only as a hash key. Counting covers a bone listed at several positions: with
// two entries, the first call leaves 1 and the second erases the record.
void KZBoneContainer::forgetBone(const KZBone *bone)
{
    auto it = m_boneCounts.find(bone);
    if (it != m_boneCounts.end() && --it.value() <= 0)
        m_boneCounts.erase(it);
}

// A null bone leaves a gap that keeps the other positions unchanged until updateCtrl closes it.
// The index must be valid, and the replaced bone is neither deleted nor disconnected.
void KZBoneContainer::setBone(int i, KZBone *bone)
{
    if (m_bones.at(i))
        forgetBone(m_bones.at(i));
    m_bones[i] = bone;
    if (bone)
        ++m_boneCounts[bone];
    m_structureDirty = true;
}

// With several bones selected, the first in hierarchy order wins, whatever order they were picked
// in.
KZBone *KZBoneContainer::currentBone() const
{
    for (KZBone *bone : m_hierarchy) {
        if (bone && bone->isSelected() && !bone->isDeleted())
            return bone;
    }
    return nullptr;
}

void KZBoneContainer::holdHierarchy()
{
    ++m_hierarchyHolds;
}

// Holds nest. After two holds, a rebuild request only sets the stale flag; the first release
// counts down to 1 and the second runs one rebuild. A release without a hold is ignored.
void KZBoneContainer::releaseHierarchy()
{
    if (m_hierarchyHolds <= 0 || --m_hierarchyHolds > 0)
        return;
    if (m_hierarchyStale)
        rebuildHierarchy();
}

void KZBoneContainer::rebuildHierarchy()
{
    if (m_hierarchyHolds > 0) {
        m_hierarchyStale = true;
        return;
    }
    m_hierarchyStale = false;
    ++m_hierarchyRebuilds;
    m_hierarchy.clear();
    // Tree items can still name bones that have left m_bones; the set filters them out without a
    // list search per item.
    const QSet<KZBone *> owned(m_bones.cbegin(), m_bones.cend());
    for (QTreeWidgetItem *item : allTreeItems(m_boneTree.get())) {
        KZBone *bone = boneOfItem(item);
        if (!bone || !owned.contains(bone))
            continue;
        bone->index = m_hierarchy.size();
        KZBone *parent = boneOfItem(item->parent());
        bone->setCtrlParent(owned.contains(parent) ? parent : nullptr);
        m_hierarchy.append(bone);
    }
    for (KZBone *bone : qAsConst(m_hierarchy)) {
        bone->children.clear();
        bone->depth = 0;
    }
    // Parents must come before their children in the list, so that parent->depth is final when
    // read: 0 for a root, 1 for its child, 2 below that.
    for (KZBone *bone : qAsConst(m_hierarchy)) {
        if (auto *parent = static_cast<KZBone *>(bone->ctrlParent())) {
            parent->children.append(bone);
            bone->depth = parent->depth + 1;
        }
    }
    // Binding deletes tracks whose name no bone carries, so hold the hierarchy while rearranging
    // bones in several steps, or a bone missing for a moment loses its keys.
    m_animation->bindBones();
}

QList<KZBone *> KZBoneContainer::subtreeBones(KZBone *bone) const
{
    QList<KZBone *> result;
    if (!bone)
        return result;
    QList<QTreeWidgetItem *> items;
    // The tree is read and not the children lists, so a move that still waits for a rebuild
    // already counts. Bones marked deleted are included; updateSubtree skips them itself.
    appendTreeItems(items, bone->item());
    if (items.isEmpty())
        return {bone};
    for (QTreeWidgetItem *item : qAsConst(items)) {
        if (KZBone *member = boneOfItem(item))
            result.append(member);
    }
    return result;
}

void KZBoneContainer::setAnimationFrame(quint32 frame)
{
    m_animation->setFrame(frame);
}

void KZBoneContainer::resetAnimation()
{
    m_animation->resetPose();
}

void KZBoneContainer::updateCtrl()
{
    // Closing the gaps shifts positions: in A, null, B the last bone moves from 2 to 1, so an
    // index returned by addBone may no longer hold.
    m_bones.removeAll(nullptr);
    // Hidden items are those of bones whose removal is final; the bone tree drops them.
    const QList<QTreeWidgetItem *> items = allTreeItems(m_boneTree.get());
    for (QTreeWidgetItem *item : items) {
        if (!item->isHidden())
            continue;
        if (KZBone *bone = boneOfItem(item); bone && bone->item() == item)
            bone->setItem(nullptr);
        delete item;
    }
    m_structureDirty = false;
}

void KZBoneContainer::onCtrlSelectionChanged(KZBone *bone, bool selected)
{
    if (!bone)
        return;
    if (QTreeWidgetItem *item = bone->item())
        item->setSelected(selected);
    // Markers made later take the selection of their parts.
    const std::array<KZMeshNode *, 3> meshes = bone->madeMeshes();
    // Same order as madeMeshes: body, head, tail. With partFlags 0x05 a selected bone gets its
    // body and head edges selected and its tail edges cleared, so the flags must be set before the
    // signal arrives.
    const quint8 parts[3] = {0x04, 0x01, 0x02};
    for (int i = 0; i < 3; ++i) {
        KZMeshNode *mesh = meshes[i];
        if (!mesh)
            continue;
        const bool on = selected && (bone->partFlags & parts[i]);
        for (KZEdge *edge : mesh->edges()) {
            if (on)
                mesh->setEdgeFlags(edge, KZEdge::Selected);
            else
                mesh->clearEdgeFlags(edge, KZEdge::Selected);
        }
    }
}

void KZBoneContainer::refreshBone(KZNode *node)
{
    auto *bone = qobject_cast<KZBone *>(node);
    if (!bone || !m_bones.contains(bone))
        return;
    QTreeWidgetItem *item = bone->item();
    if (!item)
        return;
    item->setText(0, bone->name());
    item->setCheckState(1, bone->isVisible() ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(2, bone->isLocked() ? Qt::Checked : Qt::Unchecked);
    item->setText(3, tagColumnText(bone));
}

// Works in three passes, because items attach to parent items and tags may refer to bones later in
// the hierarchy: clone the bones, make all items, then attach and relink. The caller owns the
// copy.
KZBoneContainer *KZBoneContainer::clone() const
{
    auto *copy = new KZBoneContainer;
    copy->setName(name());
    copy->setVisible(isVisible());
    copy->setLocked(isLocked());
    copy->scale = scale;
    copy->rotation = rotation;
    copy->translation = translation;

    QHash<const KZBone *, KZBone *> copies;
    QHash<const KZTagRigidBody *, KZTagRigidBody *> bodies;
    QList<const KZBone *> sources;
    for (const KZBone *bone : m_hierarchy) {
        if (!bone || bone->isDeleted())
            continue;
        KZBone *clone = bone->clone(true);
        copies.insert(bone, clone);
        sources.append(bone);
        // The live rigid bodies are cloned in list order.
        QList<KZTagRigidBody *> cloned;
        for (KZTagBase *tag : clone->tags()) {
            if (auto *body = qobject_cast<KZTagRigidBody *>(tag))
                cloned.append(body);
        }
        for (KZTagBase *tag : bone->tags()) {
            auto *body = qobject_cast<KZTagRigidBody *>(tag);
            // The clone carries only live tags, so live bodies pair up by order: with A, a deleted
            // B and C, the two cloned bodies go to A and C.
            if (body && !body->isDeleted() && !cloned.isEmpty())
                bodies.insert(body, cloned.takeFirst());
        }
    }
    for (const KZBone *source : qAsConst(sources)) {
        KZBone *clone = copies.value(source);
        // A parent that was not copied, such as a deleted one, yields null, and the clone becomes
        // a root.
        clone->setCtrlParent(copies.value(static_cast<const KZBone *>(source->ctrlParent()), nullptr));
        clone->setItem(makeBoneItem(clone));
    }
    for (const KZBone *source : qAsConst(sources)) {
        KZBone *clone = copies.value(source);
        if (auto *parent = static_cast<KZBone *>(clone->ctrlParent()))
            parent->item()->addChild(clone->item());
        else
            copy->m_boneTree->addTopLevelItem(clone->item());
        copy->addBone(clone);
        // Links into the copied set follow the copies; links out of it are cleared.
        for (KZTagBase *tag : clone->tags()) {
            if (auto *constraint = qobject_cast<KZTagConstraint *>(tag))
                constraint->setTargetBone(copies.value(constraint->targetBone(), nullptr));
            if (auto *joint = qobject_cast<KZTagJoint *>(tag)) {
                joint->setConnectionA(bodies.value(joint->connectionA(), nullptr));
                joint->setConnectionB(bodies.value(joint->connectionB(), nullptr));
            }
        }
        clone->updateShape();
    }
    copy->rebuildHierarchy();
    cloneTags(copy);
    return copy;
}

// Pairs bones by rest position, so the current pose has no effect. Each pair is stored both ways.
// The distance tests are strict, so a margin of 0 gives an empty map.
QHash<const KZBone *, KZBone *> KZBoneContainer::mirrorPartners(float margin) const
{
    const KZBoneMirror mirror(this);
    QHash<const KZBone *, KZBone *> partners;
    for (KZBone *a : m_bones) {
        if (!a)
            continue;
        // Both ends must be near the mirror plane: with a margin of 0.5, distances 0.2 and -0.3
        // qualify, 0.2 and 0.6 do not.
        if (qAbs(mirror.side(a->restHead())) < margin && qAbs(mirror.side(a->restTail())) < margin)
            partners.insert(a, a);
        if (mirror.side(a, margin) < 0.0f)
            continue;
        const zvm::Vector3 head = mirror.point(a->restHead());
        const zvm::Vector3 tail = mirror.point(a->restTail());
        for (KZBone *b : m_bones) {
            if (!b || b == a || mirror.side(b, margin) >= 0.0f || b->viewType() != a->viewType())
                continue;
            if ((head - b->restHead()).length() < margin && (tail - b->restTail()).length() < margin) {
                // The search goes on after a match, so when several bones fit, the last one in
                // m_bones ends up as the partner of a.
                partners.insert(a, b);
                partners.insert(b, a);
            }
        }
    }
    return partners;
}
