/*
 * Finds the nodes of one tree that share a group number and switches their visibility together.
 * The command first gathers the nodes to show and the rest, then pushes each change through one
 * function pointer that serves every group tag and has to be registered beforehand.
 */
#include "rig/kztaggroup.h"

#include "app/kzkeyboard.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"

#include <QTreeWidgetItem>

namespace {

KZTagGroup::VisibilityEdit tagGroupVisibilityEdit = nullptr;

} // namespace

KZTagGroup::KZTagGroup()
{
    setNodeType(N_TAGGROUP);
    setName(tr("Group"));
}

QList<KZContainerNode *> KZTagGroup::members() const
{
    QList<KZContainerNode *> found;
    if (!owner())
        return found;
    for (KZContainerNode *node : liveTreeNodes(owner())) {
        for (KZTagBase *tag : node->tags()) {
            auto *other = qobject_cast<KZTagGroup *>(tag);
            if (other && !other->isDeleted() && other->group() == m_group) {
                found.append(node);
                // One matching tag is enough; going on would list a node with two such tags twice.
                break;
            }
        }
    }
    return found;
}

std::unique_ptr<KZTagBase> KZTagGroup::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagGroup>();
    copy->setName(name());
    copy->setGroup(m_group);
    copy->setOwner(target);
    return copy;
}

void KZTagGroup::doCommand()
{
    const bool shift = KZKeyboard::isShiftHeld();
    const bool ctrl = KZKeyboard::isCtrlHeld();
    KZSolution *solution = KZSolution::instance();
    KZNode *ownerNode = owner();
    const VisibilityEdit pushVisible = tagGroupVisibilityEdit;
    if (!solution || !ownerNode || !pushVisible)
        return;
    const bool onBone = ownerNode->nodeType() == N_BONE;

    const QList<KZContainerNode *> found = members();
    QList<KZContainerNode *> shown;
    for (KZContainerNode *member : found) {
        shown.append(member);
        if (onBone || member->nodeType() != N_MESH || !member->item())
            continue;
        QTreeWidgetItem *item = member->item();
        for (int i = 0; i < item->childCount(); ++i) {
            KZContainerNode *child = containerFromItem(item->child(i));
            // A child that is itself a member is left to its own turn in the outer loop. Each node
            // must be listed once, since with Ctrl a second entry could toggle it back.
            if (child && !child->isDeleted() && isModifier(child->nodeType())
                && !found.contains(child) && !shown.contains(child))
                shown.append(child);
        }
    }
    QList<KZContainerNode *> others;
    for (KZContainerNode *node : liveTreeNodes(ownerNode)) {
        if (!shown.contains(node) && hasVisibleFlag(node->nodeType()))
            others.append(node);
    }

    // Opened after the early returns and kept to the end of the function, so the hides, the shows
    // and the stack rebuild all run while it is open.
    KZUndoMacro macro(solution, tr("TagGroup Done"));
    if (!shift) {
        for (KZContainerNode *node : qAsConst(others))
            pushVisible(node, false);
    }
    // Ctrl changes only this loop: without Shift the others are still hidden, while a visible
    // member turns hidden and a hidden one visible.
    for (KZContainerNode *member : qAsConst(shown))
        pushVisible(member, ctrl ? !member->isVisible() : true);
    if (!onBone)
        rebuildChangedModifierStacks();
}

void KZTagGroup::setVisibilityEdit(VisibilityEdit edit)
{
    tagGroupVisibilityEdit = edit;
}
