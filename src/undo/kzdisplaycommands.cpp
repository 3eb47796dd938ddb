/*
 * Adds, removes, reorders and renames display frames and their entries, and brings the frame list
 * widget in line with each change to the frames. Adding and removing flip a deleted flag through
 * setPresent, while a release callback given to the base class frees the object for good. The move
 * commands store the order of the live elements before and after a drag, and apply merges that
 * order into whatever the list holds by then. Frames are reached through handles and records
 * through the frame that lists them, so both are checked before they are read.
 */
#include "undo/kzdisplaycommands.h"

#include "rig/kzbone.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzhandles.h"

#include <QListWidget>
#include <QSet>

#include <functional>

namespace {

using kzundo::handleOf;
using kzundo::resolve;

// Null when there is no solution, no host or no list, so callers test the result and still do the
// part that needs no widget.
QListWidget *frameList()
{
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    return host ? host->displayNodeList() : nullptr;
}

// The one form in which addresses are stored in list items and compared with them, so writers and
// readers agree on the type.
quint64 addressOf(const void *pointer)
{
    return quint64(quintptr(pointer));
}

// The live frame a frame-list item stands for, or null.
KZDisplayNode *frameOfItem(const QListWidgetItem *item)
{
    if (!item)
        return nullptr;
    // The item can outlive its frame, so the registry is asked about the bare address before
    // qobject_cast reads through it.
    auto *node = reinterpret_cast<KZNode *>(quintptr(item->data(Qt::UserRole).toULongLong()));
    return KZNodeRegistry::isLive(node) ? qobject_cast<KZDisplayNode *>(node) : nullptr;
}

// The record of the frame's list that an entry-list item stands for, or null. The item's address
// is only compared, never followed, until the frame lists it.
KZDisplayItem *recordOfItem(const KZDisplayNode *frame, const QListWidgetItem *item)
{
    if (!frame || !item)
        return nullptr;
    const quint64 address = item->data(Qt::UserRole).toULongLong();
    for (KZDisplayItem *record : frame->items()) {
        if (record && addressOf(record) == address)
            return record;
    }
    return nullptr;
}

// The new order of a drag: the live elements of the old order that no item stands for, then the
// elements the items stand for, in the items' order.
template <typename T>
QList<T> draggedOrder(const QList<T> &oldOrder, const QList<T> &itemsOrder)
{
    // For the old order A, B, C and the items C, A this gives B, C, A. Items that are not in the
    // old order and repeated items are dropped, so the result holds the same elements as the old
    // order.
    QList<T> result;
    QList<T> dragged;
    for (const T &element : itemsOrder) {
        if (oldOrder.contains(element) && !dragged.contains(element))
            dragged.append(element);
    }
    for (const T &element : oldOrder) {
        if (!dragged.contains(element))
            result.append(element);
    }
    return result + dragged;
}

// The current list with its live elements put in the given order: elements that are not live keep
// their positions, the live ones fill the other positions in the order given, and live elements
// the order does not name follow in their current order.
template <typename T>
QList<T> mergeLiveOrder(const QList<T> &current, const QList<T> &order, const std::function<bool(T)> &isLive)
{
    // With current A, x, B, C, where x is not live, and order C, A, the live list becomes C, A, B.
    // The loop at the end then yields C, x, A, B.
    QList<T> live;
    for (const T &element : order) {
        if (current.contains(element) && isLive(element) && !live.contains(element))
            live.append(element);
    }
    for (const T &element : current) {
        if (isLive(element) && !live.contains(element))
            live.append(element);
    }
    QList<T> result;
    // The bound on next matters if current names an element twice: live holds it once and would
    // run out before the last position.
    int next = 0;
    for (const T &element : current)
        result.append(isLive(element) && next < live.size() ? live.at(next++) : element);
    return result;
}

// A bone's skeleton or a morph's mesh: the node the entry commands act on.
KZNode *entryTarget(const KZDisplayItem *record)
{
    KZNode *shown = record ? record->node.data() : nullptr;
    if (auto *bone = qobject_cast<KZBone *>(shown))
        return bone->ctrlContainer();
    if (auto *morph = qobject_cast<KZMorph *>(shown))
        return morph->ownerMesh();
    return nullptr;
}

// Frees a frame for good: its list item, its place in the project's lists, the frame itself.
void releaseFrame(quint64 handle)
{
    auto *frame = resolve<KZDisplayNode>(handle);
    if (!frame)
        return;
    // The item goes first because it is found by comparing addresses with the frame. Deleting a
    // QListWidgetItem also takes it out of its widget, and deleting null is harmless when there is
    // none.
    if (QListWidget *list = frameList())
        delete displayListItem(list, frame);
    if (KZProject *project = KZProject::instance())
        project->removeNode(frame);
    delete frame;
}

// Frees a record that its frame still lists.
void releaseRecord(quint64 frameHandle, KZDisplayItem *record)
{
    // A record has no handle of its own. Being listed by a frame that still resolves is the proof
    // that the pointer may be used, and a record that is no longer listed is left alone.
    auto *frame = resolve<KZDisplayNode>(frameHandle);
    if (!frame || frame->indexOfItem(record) < 0)
        return;
    frame->removeItem(record);
    delete record;
}

KZDisplayItem *liveRecord(quint64 frameHandle, KZDisplayItem *record)
{
    auto *frame = resolve<KZDisplayNode>(frameHandle);
    return frame && frame->indexOfItem(record) >= 0 ? record : nullptr;
}

// The record when the frame lists it, else null.
KZDisplayItem *displayListedRecord(const KZDisplayNode *frame, KZDisplayItem *record)
{
    return frame && frame->indexOfItem(record) >= 0 ? record : nullptr;
}

} // namespace

QListWidgetItem *displayListItem(QListWidget *list, const KZDisplayNode *frame)
{
    if (!list || !frame)
        return nullptr;
    // Compares addresses without following them, so items whose frame is gone do no harm. Hidden
    // items are searched too, which lets a removed frame's item be found again on undo.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (item->data(Qt::UserRole).toULongLong() == addressOf(frame))
            return item;
    }
    return nullptr;
}

// --- addDisplayNodeCommand, removeDisplayNodeCommand -------------------------------------------

kzdisplay::FramePresence::FramePresence(const QString &text, KZDisplayNode *frame, bool adds)
    : KZPresenceCommand(text, frame, adds)
    , m_frame(handleOf(frame))
{
    // The callback captures the handle by value and not the command, so it does not depend on the
    // command still existing. It resolves the handle when it runs and does nothing if the frame
    // has been freed by then.
    const quint64 handle = m_frame;
    setRelease([handle] { releaseFrame(handle); });
}

// False once the frame is gone or already flagged deleted, which is how a removal can tell that
// another step took the frame out before it.
bool kzdisplay::FramePresence::taking() const
{
    auto *frame = resolve<KZDisplayNode>(m_frame);
    return frame && !frame->isDeleted();
}

void kzdisplay::FramePresence::setPresent(bool present)
{
    auto *frame = resolve<KZDisplayNode>(m_frame);
    if (!frame)
        return;
    frame->setDeleted(!present);
    if (QListWidgetItem *item = displayListItem(frameList(), frame)) {
        // Hiding the item instead of deleting it keeps its row and its stored address for the way
        // back.
        item->setHidden(!present);
        // Removing deselects the frame's item and undoing it selects it again.
        if (!adds())
            item->setSelected(present);
    }
}

addDisplayNodeCommand::addDisplayNodeCommand(KZDisplayNode *frame)
    : FramePresence(QObject::tr("Add DisplayNode"), frame, true)
{
    if (!frame)
        return;
    if (QListWidget *list = frameList()) {
        auto *item = new QListWidgetItem(frame->name());
        // displayListItem and frameOfItem read this value back as an unsigned 64-bit number; an
        // item without it could not be matched to its frame.
        item->setData(Qt::UserRole, QVariant::fromValue<quint64>(addressOf(frame)));
        list->addItem(item);
    }
    frame->setDeleted(false);
}

removeDisplayNodeCommand::removeDisplayNodeCommand(KZDisplayNode *frame)
    : FramePresence(QObject::tr("Remove DisplayNode"), frame, false)
{
}

// --- moveDisplayNodeCommand --------------------------------------------------------------------

moveDisplayNodeCommand::moveDisplayNodeCommand(KZProject *project, const QList<QListWidgetItem *> &items)
    : KZValueCommand(QObject::tr("Move DisplayNode"), project, {}, {})
{
    if (!project)
        return;
    // The base class starts with two empty orders, since the real ones have to be gathered here
    // first. Frames flagged deleted stay out of both, so the command never stores their handles.
    QList<quint64> oldOrder;
    for (const KZDisplayNode *frame : project->displayNodes()) {
        if (frame && !frame->isDeleted())
            oldOrder.append(frame->handle());
    }
    QList<quint64> itemsOrder;
    for (const QListWidgetItem *item : items) {
        KZDisplayNode *frame = frameOfItem(item);
        if (!frame || frame->isDeleted())
            continue;
        itemsOrder.append(frame->handle());
        // Selection is remembered as handles because apply clears the list and with it the items
        // that carry the selection.
        if (item->isSelected())
            m_selected.append(frame->handle());
    }
    setOldValue(oldOrder);
    setNewValue(draggedOrder(oldOrder, itemsOrder));
}

void moveDisplayNodeCommand::apply(const QList<quint64> &order)
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    // Handles that no longer resolve drop out here, so an order stored before a frame was freed
    // can still be applied.
    QList<KZDisplayNode *> frames;
    for (quint64 handle : order) {
        if (auto *frame = resolve<KZDisplayNode>(handle))
            frames.append(frame);
    }
    // Merging with the project's present list, and not replacing it by the stored order, keeps
    // frames the order does not name, such as those flagged deleted.
    const QList<KZDisplayNode *> merged = mergeLiveOrder<KZDisplayNode *>(
        project->displayNodes(), frames, [](KZDisplayNode *frame) { return frame && !frame->isDeleted(); });
    project->reorderDisplayNodes(merged);

    QListWidget *list = frameList();
    if (!list)
        return;
    // Clearing deletes the items, so a QListWidgetItem pointer taken before this call must not be
    // used after it.
    list->clear();
    for (KZDisplayNode *frame : merged) {
        if (!frame)
            continue;
        auto *item = new QListWidgetItem(frame->name());
        item->setData(Qt::UserRole, QVariant::fromValue<quint64>(addressOf(frame)));
        list->addItem(item);
        // Hidden and selected states belong to the view, so they can be set only after addItem has
        // put the item into the list.
        item->setHidden(frame->isDeleted());
        item->setSelected(m_selected.contains(frame->handle()));
    }
}

// --- renameDisplayNodeCommand ------------------------------------------------------------------

renameDisplayNodeCommand::renameDisplayNodeCommand(KZDisplayNode *frame, const QString &name)
    : KZValueCommand(QObject::tr("Rename DisplayNode"), frame, frame ? frame->name() : QString(), name)
{
}

void renameDisplayNodeCommand::apply(const QString &name)
{
    auto *frame = target<KZDisplayNode>();
    if (!frame)
        return;
    frame->setName(name);
    // The item is matched by address and not by its old text, so frames with equal names do not
    // get mixed up.
    if (QListWidgetItem *item = displayListItem(frameList(), frame))
        item->setText(name);
}

// --- addDisplayItemCommand, removeDisplayItemCommand -------------------------------------------

kzdisplay::ItemPresence::ItemPresence(const QString &text, KZNode *target, KZDisplayNode *frame,
                                      KZDisplayItem *record, bool adds)
    : KZPresenceCommand(text, target, adds)
    , m_frame(handleOf(frame))
    , m_record(record)
{
    if (!record)
        return;
    // The frame's handle travels with the record, because releaseRecord needs the frame to find
    // out whether the record still exists. A null record gets no callback at all.
    const quint64 handle = m_frame;
    setRelease([handle, record] { releaseRecord(handle, record); });
}

bool kzdisplay::ItemPresence::taking() const
{
    // liveRecord returns null unless the frame still lists the record, so the deleted mark is
    // never read from a freed one.
    KZDisplayItem *record = liveRecord(m_frame, m_record);
    return record && !record->deleted;
}

void kzdisplay::ItemPresence::setPresent(bool present)
{
    if (KZDisplayItem *record = liveRecord(m_frame, m_record))
        record->deleted = present ? 0 : 1;
}

addDisplayItemCommand::addDisplayItemCommand(KZDisplayNode *frame, KZDisplayItem *record)
    : ItemPresence(QObject::tr("Add DisplayItem"), entryTarget(record), frame, frame ? record : nullptr, true)
{
    // A record the frame already lists is not added again; a second listing would still point to
    // it after the release had removed one and freed the record. When the frame is null, the base
    // class got a null record, so the record stays with the caller.
    if (frame && record && frame->indexOfItem(record) < 0)
        frame->addItem(record);
}

// The record is checked against the frame before entryTarget reads its node. A record the frame
// does not list is passed on as null, and the command then has nothing to flag or free.
removeDisplayItemCommand::removeDisplayItemCommand(KZDisplayNode *frame, KZDisplayItem *record)
    : ItemPresence(QObject::tr("Remove DisplayItem"), entryTarget(displayListedRecord(frame, record)), frame,
                   displayListedRecord(frame, record), false)
{
}

// --- moveDisplayItemCommand --------------------------------------------------------------------

moveDisplayItemCommand::moveDisplayItemCommand(KZDisplayNode *frame, const QList<QListWidgetItem *> &items)
    : KZValueCommand(QObject::tr("Move DisplayItem"), frame, {}, {})
{
    if (!frame)
        return;
    QList<KZDisplayItem *> oldOrder;
    for (KZDisplayItem *record : frame->items()) {
        if (record && !record->deleted)
            oldOrder.append(record);
    }
    QList<KZDisplayItem *> itemsOrder;
    for (const QListWidgetItem *item : items) {
        // An item whose address matches no record of this frame gives null and is skipped, so
        // items from another frame's list cannot get into the order.
        KZDisplayItem *record = recordOfItem(frame, item);
        if (record && !record->deleted)
            itemsOrder.append(record);
    }
    setOldValue(oldOrder);
    setNewValue(draggedOrder(oldOrder, itemsOrder));
}

void moveDisplayItemCommand::apply(const QList<KZDisplayItem *> &order)
{
    auto *frame = target<KZDisplayNode>();
    if (!frame)
        return;
    // This copy must be taken before clearItems, since it is the source for the merge and holds
    // the taken-out records with their positions.
    const QList<KZDisplayItem *> current = frame->items();
    // Records the frame no longer lists are left out before anything reads them.
    QList<KZDisplayItem *> listed;
    for (KZDisplayItem *record : order) {
        if (frame->indexOfItem(record) >= 0)
            listed.append(record);
    }
    const QList<KZDisplayItem *> merged = mergeLiveOrder<KZDisplayItem *>(
        current, listed, [](KZDisplayItem *record) { return record && !record->deleted; });
    // The same records go straight back in, those marked deleted included, so a later undo of
    // their removal still finds them listed.
    frame->clearItems();
    for (KZDisplayItem *record : merged)
        frame->addItem(record);
}
