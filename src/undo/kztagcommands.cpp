/*
 * Undoable edits of the tags attached to a scene node: adding, deleting, reordering, renaming and
 * editing them, plus the normal data a tag keeps for a mesh. Apart from the redraw command, each
 * constructor hands the old and the new value to KZValueCommand, and apply writes whichever one
 * redo or undo asks for. Objects are found again from handles on every run, so a target that is
 * gone turns the step into a no-op. A tag taken out is only flagged as deleted and keeps its slot
 * in the owner's list; it is freed when the command is destroyed while the tag is still out.
 */
#include "undo/kztagcommands.h"

#include "mesh/kzmeshnode.h"
#include "rig/kztaggroup.h"
#include "rig/kztagtext.h"
#include "scene/kzcontainernode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"
#include "undo/kzhandles.h"

#include <QLineEdit>
#include <QObject>
#include <QTreeWidgetItem>

namespace {

using kzundo::resolve;
using kzundo::handleOf;

// Frees a tag that an add or delete command took out of the scene, unless the owner or the tag is
// gone, the owner no longer lists it, or it is back in the scene.
void releaseTag(quint64 ownerHandle, quint64 tagHandle)
{
    auto *owner = resolve<KZContainerNode>(ownerHandle);
    auto *tag = resolve<KZTagBase>(tagHandle);
    if (!owner || !tag || !tag->isDeleted() || !owner->containsTag(tag))
        return;
    // The owner's list and the solution's current tag both hold plain pointers, so both must let
    // go of the tag before it is deleted.
    owner->removeTag(tag);
    KZSolution *solution = KZSolution::instance();
    if (solution && solution->currentTag() == tag)
        solution->setCurrentTag(nullptr);
    delete tag;
}

// The panel steps of the add and delete commands: the tag (or none) becomes current and shows on
// the attribute panel, after the tag column has its new width.
void showTag(KZTagBase *tag)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    solution->updateTagColumnWidth();
    solution->setCurrentTag(tag);
    solution->showTagOnAttributePanel(tag);
}

// Rewrites the tag column of the node's tree item, so that its icons repaint.
void repaintContainerTagColumn(const KZContainerNode *node)
{
    if (!node || !node->item())
        return;
    // Column 3 is empty at rest, and a tree item ignores a text equal to the one it has. Writing a
    // space first makes both calls real changes.
    node->item()->setText(3, QStringLiteral(" "));
    node->item()->setText(3, QString());
}

// QLineEdit emits textChanged from inside setText, so the scope object has to be alive around that
// call. A null editor is passed over.
void setEditorText(QLineEdit *editor, const QString &text)
{
    if (!editor)
        return;
    KZApplyingScope scope;
    editor->setText(text);
}

} // namespace

// --- addTagCommand -----------------------------------------------------------------------------

addTagCommand::addTagCommand(KZContainerNode *owner, KZTagBase *tag)
    : KZValueCommand(QObject::tr("Add Tag"), tag, owner, false, true)
    , m_owner(handleOf(owner))
{
}

addTagCommand::~addTagCommand()
{
    if (!currentValue()) {
        // The handles are copied into locals because the release may run after this command is
        // gone; the lambda must not capture this.
        const quint64 owner = m_owner;
        const quint64 tag = targetHandle();
        releaseLater([owner, tag] { releaseTag(owner, tag); });
    }
}

void addTagCommand::apply(const bool &present)
{
    KZTagBase *tag = target<KZTagBase>();
    if (!tag)
        return;
    // The flags and the tag's own hook come before showTag, so the panel shows the tag in its
    // final state. On undo no tag is left current.
    tag->setDeleted(!present);
    tag->setSelected(present);
    tag->onAdd(present);
    showTag(present ? tag : nullptr);
}

// --- deleteTagCommand --------------------------------------------------------------------------

deleteTagCommand::deleteTagCommand(KZContainerNode *owner, KZTagBase *tag)
    : KZValueCommand(QObject::tr("Delete Tag"), tag, owner, true, false)
    , m_owner(handleOf(owner))
{
}

deleteTagCommand::~deleteTagCommand()
{
    // The values run from true to false here, so false means the deletion is in force and the
    // command must free the tag. After an undo the value is true and the tag stays with its owner.
    if (!currentValue()) {
        const quint64 owner = m_owner;
        const quint64 tag = targetHandle();
        releaseLater([owner, tag] { releaseTag(owner, tag); });
    }
}

void deleteTagCommand::apply(const bool &present)
{
    KZTagBase *tag = target<KZTagBase>();
    if (!tag)
        return;
    tag->setDeleted(!present);
    // onDelete is told whether the tag goes away, the opposite sense of the argument onAdd gets.
    tag->onDelete(!present);
    showTag(present ? tag : nullptr);
}

// --- moveTagCommand ----------------------------------------------------------------------------

moveTagCommand::moveTagCommand(KZContainerNode *owner, KZTagBase *tag, int index)
    : KZValueCommand(QObject::tr("Move Tag"), owner, owner ? liveHandles(owner->tags()) : QVector<quint64>(),
                     owner ? liveHandles(movedList(owner, tag, index)) : QVector<quint64>())
{
}

// Handles are recorded instead of pointers because a tag may be freed while the command still
// exists. Null and deleted tags are left out of the order.
QVector<quint64> moveTagCommand::liveHandles(const QList<KZTagBase *> &tags)
{
    QVector<quint64> out;
    for (const KZTagBase *t : tags) {
        if (t && !t->isDeleted())
            out.append(t->handle());
    }
    return out;
}

QList<KZTagBase *> moveTagCommand::movedList(const KZContainerNode *owner, KZTagBase *tag, int index)
{
    // The list as it will be after the move; its live tags give the new order.
    QList<KZTagBase *> moved = owner->tags();
    // The index counts slots, deleted tags included, after the tag has been lifted out. With A B C
    // D, moving A to 2 gives B C A D, and an index of 9 is clamped to 3, the end. A tag the owner
    // doesn't list leaves the order as it was.
    if (tag && moved.removeOne(tag))
        moved.insert(qBound(0, index, moved.size()), tag);
    return moved;
}

void moveTagCommand::apply(const QVector<quint64> &order)
{
    KZContainerNode *owner = target<KZContainerNode>();
    if (!owner)
        return;
    QList<KZTagBase *> list = owner->tags();
    QList<KZTagBase *> placed;
    for (quint64 handle : order) {
        KZTagBase *tag = resolve<KZTagBase>(handle);
        if (tag && list.contains(tag))
            placed.append(tag);
    }
    // The slots those tags hold take them in the recorded order; every other slot stays.
    int next = 0;
    // With slots A x B C, x deleted, and the recorded order C A B, the result is C x A B. Each
    // slot is tested before it is overwritten, so the test still sees the original tag. Tags added
    // since the recording keep their slots too.
    for (int i = 0; i < list.size() && next < placed.size(); ++i) {
        if (placed.contains(list.at(i)))
            list[i] = placed.at(next++);
    }
    // The list is a copy, so it survives the clearing and can refill the owner.
    owner->clearTags();
    for (KZTagBase *tag : qAsConst(list))
        owner->appendTag(tag);
    repaintContainerTagColumn(owner);
}

// --- renameTagCommand, editTagTextCommand ------------------------------------------------------

renameTagCommand::renameTagCommand(KZContainerNode *owner, KZTagBase *tag, const QString &name)
    : KZValueCommand(QObject::tr("Rename Tag"), tag, owner, tag ? tag->name() : QString(), name)
{
    // The editor is picked up once, here; redo and undo both write to this one.
    if (tag)
        m_editor = tag->editor();
}

void renameTagCommand::apply(const QString &name)
{
    KZTagBase *tag = target<KZTagBase>();
    if (!tag)
        return;
    tag->setName(name);
    setEditorText(m_editor, name);
}

editTagTextCommand::editTagTextCommand(KZContainerNode *owner, KZTagText *tag, const QString &text)
    : KZValueCommand(QObject::tr("Edit Tag"), tag, owner, tag ? tag->text() : QString(), text)
{
    if (tag)
        m_editor = tag->editor();
}

void editTagTextCommand::apply(const QString &text)
{
    auto *tag = target<KZTagText>();
    if (!tag)
        return;
    tag->setText(text);
    setEditorText(m_editor, text);
}

// --- redrawTagCommand --------------------------------------------------------------------------

redrawTagCommand::redrawTagCommand(KZContainerNode *node)
    : m_node(handleOf(node))
{
    setText(QObject::tr("Redraw Tag"));
    setTargetNode(node);
}

redrawTagCommand::~redrawTagCommand() = default;

void redrawTagCommand::redo()
{
    countRedo();
    // The current tag is read when the step runs, not when the command was made.
    if (KZSolution *solution = KZSolution::instance())
        solution->refreshTagItems(solution->currentTag(), nullptr);
}

void redrawTagCommand::undo()
{
    countUndo();
    // If the node is gone, resolve gives null and only the column rewrite is skipped.
    repaintContainerTagColumn(resolve<KZContainerNode>(m_node));
    if (KZSolution *solution = KZSolution::instance())
        solution->refreshTagItems(solution->currentTag(), nullptr);
}

// --- editTagGroupCommand -----------------------------------------------------------------------

editTagGroupCommand::editTagGroupCommand(KZContainerNode *owner, KZTagGroup *tag, int group)
    : KZValueCommand(QObject::tr("Edit Group"), tag, owner, tag ? tag->group() : 0, group)
{
}

void editTagGroupCommand::apply(const int &group)
{
    if (auto *tag = target<KZTagGroup>())
        tag->setGroup(group);
}

// --- creaseNormalCommand -----------------------------------------------------------------------

creaseNormalCommand::creaseNormalCommand(KZMeshNode *mesh, KZTagNormal *tag, qint32 a, qint32 b,
                                         bool add)
    : KZValueCommand(QObject::tr("Edit Normal"), mesh, !add, add)
    , m_tag(handleOf(tag))
    , m_a(a)
    , m_b(b)
{
}

creaseNormalCommand::~creaseNormalCommand() = default;

// The old state is taken to be the opposite of the requested one, so the command fits only an edge
// whose crease really changes. The edge is looked up by its vertex pair on each run, and the mesh
// is marked dirty even when the tag or edge is missing.
void creaseNormalCommand::apply(const bool &crease)
{
    auto *mesh = target<KZMeshNode>();
    if (!mesh)
        return;
    auto *tag = resolve<KZTagNormal>(m_tag);
    if (const KZEdge *edge = tag ? mesh->findEdge(m_a, m_b) : nullptr) {
        if (crease)
            tag->addCreaseEdge(edge);
        else
            tag->removeCreaseEdge(edge);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- editNormalCommand -------------------------------------------------------------------------

editNormalCommand::editNormalCommand(KZMeshNode *mesh, KZTagNormal *tag,
                                     const KZFaceNormalData &before, const KZFaceNormalData &after)
    : KZValueCommand(QObject::tr("Edit Normal"), mesh, before, after)
    , m_tag(handleOf(tag))
{
}

void editNormalCommand::apply(const KZFaceNormalData &record)
{
    auto *mesh = target<KZMeshNode>();
    auto *tag = resolve<KZTagNormal>(m_tag);
    if (!mesh || !tag)
        return;
    // The record names its own face, so the before and after records must carry the same faceIndex
    // for undo to reach the face that redo changed.
    KZFaceNormalData *target = tag->faceNormal(record.faceIndex);
    if (!target)
        return;
    // All four corners are written, mode and value together, whatever the face's shape.
    for (int c = 0; c < 4; ++c)
        target->setCorner(c, record.cornerMode[c], record.cornerValue[c]);
    mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyNormals);
}
