/*
 * Shows one skeleton's bones as a tree with columns for name, visibility, lock and tags, and turns
 * mouse, key and drag input on the rows into undo commands pushed through the solution. A left
 * press is sorted into a zone by hitZone(); what it starts is kept in m_mode, m_pressZone,
 * m_pressedBone and m_pressedTagIndex, which the move, release and drop handlers read. Selection
 * is chosen on the rows first, and syncSelection() then carries it over to the bones. Bone and tag
 * drags share startBoneDrag() and dropEvent(), which hands over to dropBone() or dropTag() to
 * check the payload and make the move.
 */
#include "ui/kzbonetreewidget.h"

#include "app/kzutility.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztagbase.h"
#include "ui/bonetreedelegate.h"
#include "ui/kztreewidget.h"
#include "undo/kzbonecommands.h"
#include "undo/kznodecommands.h"
#include "undo/kztagcommands.h"
#include "scene/kzdrag.h"
#include "undo/kzundomacro.h"
#include "widgets/kzmarquee.h"

#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace {

// The live bone of a row; null for a row without one or a bone flagged deleted.
KZBone *boneTreeRowBone(const QTreeWidgetItem *item)
{
    auto *bone = qobject_cast<KZBone *>(nodeFromItem(item));
    return bone && !bone->isDeleted() ? bone : nullptr;
}

void boneTreeIllegalNodes()
{
    qDebug("illegal nodes.");
}

// Item widgets report a change only when a value differs, so the text goes to a space and back: it
// ends up empty as before, yet the row is repainted. A null row is allowed.
void boneTreeRepaintTags(QTreeWidgetItem *item)
{
    if (!item)
        return;
    item->setText(3, QStringLiteral(" "));
    item->setText(3, QString());
}

} // namespace

KZBoneTreeWidget::KZBoneTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(4);
    // Moves without a button held must arrive as well, because mouseMoveEvent() switches the
    // cursor over the resize zone.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Several rows may be selected at once. Which ones is decided by the press and key handlers,
    // since selectionCommand() answers NoUpdate.
    setSelectionMode(QAbstractItemView::MultiSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // dragMoveEvent() shows drop places with m_marquee instead.
    setDropIndicatorShown(false);
    setExpandsOnDoubleClick(false);
    if (KZSettings *settings = KZSettings::instance())
        setAnimated(settings->animateGui);
    setUniformRowHeights(true);
    setIndentation(dpiScaled(16));

    auto *bar = new QHeaderView(Qt::Horizontal, this);
    bar->setStretchLastSection(true);
    bar->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->setFixedHeight(dpiScaled(12));
    setHeader(bar);
    bar->setSectionResizeMode(0, QHeaderView::Interactive);
    bar->setSectionResizeMode(1, QHeaderView::Fixed);
    bar->setSectionResizeMode(2, QHeaderView::Fixed);
    setHeaderLabels({QString(), QString(), QString(), QString()});

    // The visibility and lock columns share one width derived from the font height, so they follow
    // the application's font.
    const int h = QFontMetrics(QApplication::font()).height() + dpiScaled(4);
    setColumnWidth(0, 180);
    setColumnWidth(1, h);
    setColumnWidth(2, h);
    // A placeholder until updateTagColumnWidth() measures the bones' tags.
    setColumnWidth(3, 1);
    bar->setMinimumSectionSize(h);
    bar->setMinimumWidth(h);
    setIconSize(QSize(dpiScaled(16), dpiScaled(16)));

    m_delegate = new boneTreeDelegate(this);
    setItemDelegate(m_delegate);
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this, &KZBoneTreeWidget::onCloseEditor);
    connect(this, &QTreeWidget::itemClicked, this, &KZBoneTreeWidget::onTagitemClicked);
    // The host is looked up at the time of the signal, so the tree may outlive a solution; without
    // a solution or host the change goes nowhere.
    connect(this, &KZBoneTreeWidget::onNodeChanged, this, [](KZNode *node, int type) {
        KZSolution *solution = KZSolution::instance();
        if (KZSolutionHost *host = solution ? solution->host() : nullptr)
            host->onNodeChanged(node, type);
    });

    m_marquee = new KZMarquee(this);
    m_marquee->hide();
    keepExpandedItemsShallow(this);
}

void KZBoneTreeWidget::doItemsLayout()
{
    // Collapsing must come first: the base layout walks whatever is expanded at that moment.
    collapseTooDeepItems(this);
    QTreeWidget::doItemsLayout();
}

// Defined here, where the container's class is complete (QPointer's conversion needs it).
KZBoneContainer *KZBoneTreeWidget::container() const
{
    return m_container;
}

KZBoneTreeWidget::~KZBoneTreeWidget()
{
    // Must come before the signals are blocked, and while the rows still exist, so that listeners
    // hear it and find the tree whole.
    emit aboutToBeClose(this);
    // Nobody hears of the rows going, and no editor commits into a dying tree.
    blockSignals(true);
    for (QTreeWidgetItem *item : allTreeItems(this))
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    clearNodeTree(this);   // level by level: Qt deletes a subtree by recursion
}

// Accepts null, which just detaches the tree. The old container is disconnected first; otherwise
// its tag changes would go on resizing this tree's column. The rows themselves are not rebuilt
// here.
void KZBoneTreeWidget::setContainer(KZBoneContainer *container)
{
    if (m_container)
        disconnect(m_container, nullptr, this, nullptr);
    m_container = container;
    if (container)
        connect(container, &KZBoneContainer::tagColumnChanged, this, &KZBoneTreeWidget::updateTagColumnWidth);
}

// Finds the row again through the bone's handle instead of keeping an item pointer, so a row
// rebuilt since the press is still found. Gives null when the bone is gone or deleted, or when its
// row belongs to another tree.
QTreeWidgetItem *KZBoneTreeWidget::pressedItem() const
{
    auto *bone = KZNodeRegistry::resolveAs<KZBone>(m_pressedBone);
    QTreeWidgetItem *item = bone && !bone->isDeleted() ? bone->item() : nullptr;
    return item && item->treeWidget() == this ? item : nullptr;
}

// --- Operations for other parts -------------------------------------------------------------------

void KZBoneTreeWidget::updateTagColumnWidth()
{
    // One slot is an icon plus a gap, the same step that tagIndexAt() walks. At a scale of 1 that
    // is 18 pixels, so a bone with three live tags needs 54. With no live tags in the tree the
    // width stays 1.
    const int pitch = dpiScaled(16) + dpiScaled(2);
    int widest = 1;
    for (QTreeWidgetItem *item : allTreeItems(this)) {
        if (const KZBone *bone = boneTreeRowBone(item))
            widest = qMax(widest, bone->liveTagCount() * pitch);
    }
    m_tagColumnWidth = widest;
    setColumnWidth(3, widest);
}

// Pushes a command and leaves the row's check mark alone; refresh() is what sets the marks from
// the bone. Without a live bone or a solution nothing happens.
void KZBoneTreeWidget::setItemVisible(QTreeWidgetItem *item, bool visible)
{
    KZSolution *solution = KZSolution::instance();
    if (KZBone *bone = boneTreeRowBone(item); bone && solution)
        solution->pushCommand(new setVisibleCommand(bone, visible));
}

void KZBoneTreeWidget::setItemLocked(QTreeWidgetItem *item, bool locked)
{
    KZSolution *solution = KZSolution::instance();
    if (KZBone *bone = boneTreeRowBone(item); bone && solution)
        solution->pushCommand(new setLockedCommand(bone, locked));
}

// Returns an index into the bone's full tag list, although deleted tags take up no slot. With a
// scale of 1 and the tags live, deleted, live, the slots cover pixels 2 to 17 and 20 to 35 of the
// column, and a point in the second slot gives 2, not 1. The gaps between slots, and points
// outside the row, give -1 and leave rect untouched.
int KZBoneTreeWidget::tagIndexAt(const QTreeWidgetItem *item, const QPoint &point, QRect *rect) const
{
    const KZBone *bone = boneTreeRowBone(item);
    if (!bone || bone->getTagCount() == 0)
        return -1;
    const int s = dpiScaled(2);
    const int w = dpiScaled(16);
    QRect row = visualItemRect(item);
    const int left = header()->sectionViewportPosition(3);
    row.setLeft(left);
    row.setRight(left + columnWidth(3) - 1);
    // Centres the icon in the row; the slot itself reaches down to the row's bottom edge.
    const int top = row.top() + row.height() / 2 - w / 2;
    int x = row.left();
    int result = -1;
    const QList<KZTagBase *> tags = bone->tags();
    for (int i = 0; i < tags.size(); ++i) {
        if (!tags.at(i) || tags.at(i)->isDeleted())
            continue;
        const QRect slot(QPoint(x + s, top), QPoint(x + s + w - 1, row.bottom()));
        if (slot.contains(point)) {
            if (rect)
                *rect = slot;
            result = i;
        }
        x = slot.left() + w;
    }
    return result;
}

void KZBoneTreeWidget::purgeHiddenItems()
{
    const QList<QTreeWidgetItem *> items = allTreeItems(this);
    for (QTreeWidgetItem *item : items) {
        if (!item->isHidden())
            continue;
        // The bone lets go of its row only if it still names this one; a bone that has since been
        // given another row keeps that.
        if (auto *bone = qobject_cast<KZBone *>(nodeFromItem(item)); bone && bone->item() == item)
            bone->setItem(nullptr);
        delete item;
    }
}

void KZBoneTreeWidget::refresh(KZNode *node)
{
    auto *bone = qobject_cast<KZBone *>(node);
    QTreeWidgetItem *item = bone ? bone->item() : nullptr;
    if (!item || item->treeWidget() != this)
        return;
    // Emptying the text first makes the name count as a change even when it is the same, so the
    // row is redrawn.
    item->setText(0, QString());
    item->setText(0, bone->name());
    // These marks are more than display: pressFlag(), sweep() and endInteraction() read the
    // current state back from them.
    item->setCheckState(1, bone->isVisible() ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(2, bone->isLocked() ? Qt::Checked : Qt::Unchecked);
}

// --- Hit tests ------------------------------------------------------------------------------------

int KZBoneTreeWidget::itemDepth(const QTreeWidgetItem *item) const
{
    // The row itself counts, so a top-level row has depth 1 and its child depth 2. hitZone()
    // relies on this, as top-level rows are indented by one step too.
    int depth = 0;
    for (const QTreeWidgetItem *i = item; i; i = i->parent())
        ++depth;
    return depth;
}

// Splits the name column into indent, name, a small dead gap and the resize strip. With a scale of
// 1, a column of 180 pixels starting at 0 and a row of depth 2 at 16 pixels per level, x from 0 to
// 31 is the indent, 32 to 175 the name, 176 and 177 nothing, and 178 and 179 the resize strip.
int KZBoneTreeWidget::hitZone(const QPoint &point) const
{
    QTreeWidgetItem *item = itemAt(point);
    if (!item)
        return NoZone;
    const int left = header()->sectionViewportPosition(0);
    const int width = columnWidth(0);
    const int x = point.x();
    if (x >= left && x < left + width - 2 * dpiScaled(2))
        return x < left + indentation() * itemDepth(item) ? IndentZone : NameZone;
    if (x >= left + width - dpiScaled(2) && x < left + width)
        return ResizeZone;
    for (int column = 1; column <= 3; ++column) {
        const int start = header()->sectionViewportPosition(column);
        // The column number doubles as the zone value, which is why pressFlag() and sweep() can
        // pass a zone to checkState().
        if (x >= start && x < start + columnWidth(column))
            return column;
    }
    return NoZone;
}

// Returns -1 for a refused drop, 0 for the empty area below the rows, 1 for a drop onto the
// target, and 2 or 3 for its upper band, where 3 means that the target has a parent. Both the drag
// feedback and the drop itself use this, so what the marquee shows is what the drop does.
int KZBoneTreeWidget::dropPosition(QTreeWidgetItem *pressed, QTreeWidgetItem *target, const QPoint &point,
                                   Qt::KeyboardModifiers modifiers) const
{
    const KZNode *node = boneTreeRowBone(pressed);
    if (!node || !isSceneNode(node->nodeType()) || target == pressed)
        return -1;
    if (!target)
        return 0;
    // A bone cannot go below itself: if the pressed row is among the target's ancestors, the move
    // would close a loop in the tree.
    for (QTreeWidgetItem *up = target->parent(); up; up = up->parent()) {
        if (up == pressed)
            return -1;
    }
    if (!boneTreeRowBone(target))
        return -1;
    const QRect row = visualItemRect(target);
    const int left = header()->sectionViewportPosition(0);
    const int right = left + columnWidth(0) - 2 * dpiScaled(4);
    if (point.x() < left || point.x() >= right || point.y() < row.top() || point.y() > row.bottom())
        return -1;
    // With a scale of 1 and a row from y 100 to 119, the band covers 100 to 104 and the rest means
    // onto the target. Holding Shift stretches the band over the whole row.
    const int bandBottom = modifiers & Qt::ShiftModifier ? row.bottom() : row.top() + dpiScaled(4);
    if (point.y() <= bandBottom)
        return target->parent() ? 3 : 2;
    return 1;
}

// --- Mouse ----------------------------------------------------------------------------------------

QItemSelectionModel::SelectionFlags KZBoneTreeWidget::selectionCommand(const QModelIndex &index,
                                                                       const QEvent *event) const
{
    // Keeps the base class from changing the selection beside the handlers here, which choose it
    // themselves.
    Q_UNUSED(index)
    Q_UNUSED(event)
    return QItemSelectionModel::NoUpdate;
}

void KZBoneTreeWidget::mousePressEvent(QMouseEvent *event)
{
    // A press while a sweep or resize runs (another button) ends it first: its macro stays whole.
    if (m_mode != 0)
        endInteraction();
    m_pressPoint = QPoint(0, 0);
    // Only the name and tag zones set this again, so a press elsewhere cannot turn into a drag.
    m_pressedBone = 0;
    switch (event->button()) {
    case Qt::LeftButton:
        leftPress(event);
        break;
    case Qt::MiddleButton:
        middlePress(itemAt(event->pos()));
        break;
    default:
        break;
    }
}

void KZBoneTreeWidget::leftPress(QMouseEvent *event)
{
    const QPoint point = event->pos();
    // A zone other than NoZone means that there is a row under the point, so the cases below may
    // use item without a null check.
    const int zone = hitZone(point);
    QTreeWidgetItem *item = itemAt(point);
    m_pressZone = zone;
    switch (zone) {
    case TagZone:
        m_pressPoint = point;
        m_pressedBone = KZNodeRegistry::handleOf(boneTreeRowBone(item));
        pressTag(item, point, event->modifiers());
        break;
    case IndentZone:
        item->setExpanded(!item->isExpanded());
        break;
    case ResizeZone:
        // In m_mode, 0x1 stands for a column resize, 0x2 for a visibility sweep and 0x4 for a lock
        // sweep; 0x100 is added when the sweep switches the flag on.
        m_mode = 0x1;
        m_pressPoint = point;
        m_column0Width = columnWidth(0);
        break;
    case LockZone:
    case EyeZone:
        pressFlag(item, zone);
        break;
    case NameZone:
        m_pressPoint = point;
        pressName(item, event->modifiers());
        break;
    default:
        break;
    }
}

// Control toggles the pressed tag, Shift adds it, and neither or both select it alone. A press
// beside the tags clears the tag selection and the solution's current tag.
void KZBoneTreeWidget::pressTag(QTreeWidgetItem *item, const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    KZSolution *solution = KZSolution::instance();
    m_pressedTagIndex = tagIndexAt(item, point);
    KZBone *bone = boneTreeRowBone(item);
    KZTagBase *tag = bone && m_pressedTagIndex >= 0 ? bone->getTag(m_pressedTagIndex) : nullptr;
    if (tag) {
        const bool control = modifiers & Qt::ControlModifier;
        const bool shift = modifiers & Qt::ShiftModifier;
        if (control && !shift) {
            tag->setSelected(!tag->isSelected());
        } else if (shift && !control) {
            tag->setSelected(true);
        } else {
            unselectAllTags(this);
            tag->setSelected(true);
        }
    } else {
        unselectAllTags(this);
    }
    // Read before the current tag is replaced, since the row that held the old one may need a
    // repaint too.
    auto *previous = qobject_cast<KZTagBase *>(solution ? solution->currentTag() : nullptr);
    if (solution)
        solution->setCurrentTag(tag);
    boneTreeRepaintTags(item);
    auto *previousOwner = previous ? qobject_cast<KZBone *>(previous->owner()) : nullptr;
    QTreeWidgetItem *previousRow = previousOwner ? previousOwner->item() : nullptr;
    if (previousRow && previousRow != item && previousRow->treeWidget() == this)
        boneTreeRepaintTags(previousRow);
    // The press handler does not call the base class, so the click is announced by hand. It must
    // follow setCurrentTag(), because onTagitemClicked() reports the solution's current tag.
    emit itemClicked(item, 3);
}

// Starts a sweep: the pressed row flips, and the rows the mouse then crosses take the same value.
// Pressing an unchecked visibility mark gives mode 0x102, pressing a checked lock mark gives 0x4.
void KZBoneTreeWidget::pressFlag(QTreeWidgetItem *item, int zone)
{
    KZSolution *solution = KZSolution::instance();
    KZBone *bone = boneTreeRowBone(item);
    if (!bone || !solution) {
        m_pressZone = NoZone;
        return;
    }
    m_toggled = {bone->handle()};
    const bool on = item->checkState(zone) != Qt::Checked;
    m_mode = zone == LockZone ? 0x4 : 0x2;
    if (on)
        m_mode |= 0x100;
    if (zone == LockZone) {
        // Opened before the first command and held until endInteraction(), so the whole sweep is
        // one undo step.
        m_sweepMacro = std::make_unique<KZUndoMacro>(solution, tr("Set Lock"));
        setItemLocked(item, on);
    } else {
        m_sweepMacro = std::make_unique<KZUndoMacro>(solution, tr("Set Visible"));
        setItemVisible(item, on);
    }
}

void KZBoneTreeWidget::pressName(QTreeWidgetItem *item, Qt::KeyboardModifiers modifiers)
{
    KZBone *bone = boneTreeRowBone(item);
    if (!bone)
        return;
    // This and boneWasSelected below are taken before the pressed row is selected, as Control and
    // a plain press depend on the state before it.
    const QList<QTreeWidgetItem *> selectedBefore = selectedItems();
    QTreeWidgetItem *previous = currentItem();
    const bool boneWasSelected = bone->isSelected();
    m_pressedBone = bone->handle();
    // Shift needs an earlier current row to start the range from. Without one, the press counts as
    // a Control press if that key is held, else as a plain one. With a range, Shift wins over
    // Control.
    const bool shift = (modifiers & Qt::ShiftModifier) && previous;
    const bool control = !shift && (modifiers & Qt::ControlModifier);
    {
        const QSignalBlocker blocker(this);
        item->setSelected(true);
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        if (shift) {
            // Only a range needs the rows in tree order.
            const QList<QTreeWidgetItem *> items = allTreeItems(this);
            // The range may run either way: from row 5 to row 2 it becomes 2 to 5. If the earlier
            // row is not found, its index of -1 is raised to 0 below and the range starts at the
            // first row.
            int a = items.indexOf(previous);
            int b = items.indexOf(item);
            if (a > b)
                std::swap(a, b);
            for (int i = qMax(a, 0); i <= b; ++i) {
                QTreeWidgetItem *row = items.at(i);
                // Rows inside collapsed branches have an empty rectangle and stay out of the
                // range, so nothing is selected unseen.
                if (boneTreeRowBone(row) && !visualItemRect(row).isEmpty())
                    row->setSelected(true);
            }
        } else if (control) {
            item->setSelected(!boneWasSelected);
        } else {
            for (QTreeWidgetItem *row : selectedBefore) {
                if (row != item)
                    row->setSelected(false);
            }
            item->setSelected(true);
        }
        // A plain press is an exclusive choice and clears the other skeletons as well; Shift and
        // Control extend what is there.
        syncSelection(!shift && !control);
    }
    // Sent after the blocker's scope has ended, otherwise the signal would be swallowed.
    emit currentNodeChanged(bone);
}

void KZBoneTreeWidget::middlePress(QTreeWidgetItem *item)
{
    // Done before the row is checked, so a middle press on an empty area still closes an open
    // editor.
    for (QLineEdit *editor : findChildren<QLineEdit *>()) {
        editor->close();
        editor->deleteLater();
    }
    KZBone *bone = boneTreeRowBone(item);
    if (!bone)
        return;
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    {
        const QSignalBlocker blocker(this);
        for (QTreeWidgetItem *row : allTreeItems(this))
            row->setSelected(row == item);
    }
    syncSelection(true);
    emit currentNodeChanged(bone);
    // Rows are made editable just for the time of a rename; onCloseEditor() takes the flag away
    // again.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editItem(item, 0);
    viewport()->update();
}

void KZBoneTreeWidget::onItemSelectionChanged()
{
    syncSelection(false);
}

// Carries the selection from the rows to the bones, pushing commands just for those that differ,
// all inside one macro. With deselectOtherSkeletons set, the selected bones of the project's other
// containers are deselected in the same undo step.
void KZBoneTreeWidget::syncSelection(bool deselectOtherSkeletons)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    KZUndoMacro macro(solution, tr("Select Bone"));
    for (QTreeWidgetItem *item : allTreeItems(this)) {
        KZBone *bone = boneTreeRowBone(item);
        if (!bone || bone->nodeType() != N_BONE)
            continue;
        if (!item->isSelected()) {
            // Being selected is not enough to be skipped: the low three bits of partFlags must all
            // be set too. A selected bone with partFlags 0x03 still gets a command that selects it
            // with 7.
            if (bone->isSelected())
                solution->pushCommand(new selectBoneCommand(m_container, bone, false, 0));
        } else if ((bone->partFlags & 0x07) != 0x07 || !bone->isSelected()) {
            solution->pushCommand(new selectBoneCommand(m_container, bone, true, 7));
        }
    }
    // A plain choice here leaves no bone of another skeleton selected.
    const KZProject *project = KZProject::instance();
    if (deselectOtherSkeletons && project) {
        for (KZCtrlNode *ctrl : project->ctrlNodes()) {
            auto *other = qobject_cast<KZBoneContainer *>(ctrl);
            if (!other || other == m_container)
                continue;
            for (KZBone *bone : other->hierarchy()) {
                if (bone && !bone->isDeleted() && bone->isSelected())
                    solution->pushCommand(new selectBoneCommand(other, bone, false, 0));
            }
        }
    }
    // Ended by hand and not at the end of the scope, so the undo step is complete when the views
    // update.
    macro.end();
    solution->updateViews(31);
}

void KZBoneTreeWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->pos();
    // Leaving the viewport ends a sweep or resize just as a release does; coming back with the
    // button still held does not resume it.
    if (!viewport()->rect().contains(point)) {
        endInteraction();
        return;
    }
    const int zone = hitZone(point);
    viewport()->setCursor(zone == ResizeZone ? Qt::SplitHCursor : Qt::ArrowCursor);
    if (m_mode & 0x1) {
        // Measured from the width and position at the press, so rounding or skipped moves do not
        // add up. A press at x 178 with width 180 that has moved to x 198 gives 200; the width
        // stops at 1.
        setColumnWidth(0, qMax(1, m_column0Width + point.x() - m_pressPoint.x()));
        return;
    }
    // A sweep acts only while the mouse is in its own column. Straying into another one pauses it.
    if (((m_mode & 0x2) && zone == EyeZone) || ((m_mode & 0x4) && zone == LockZone)) {
        sweep(itemAt(point), zone);
        return;
    }
    if (m_mode == 0 && (event->buttons() & Qt::LeftButton) && m_pressedBone
        && (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // The drop handlers run inside this call and find the pressed row through m_pressedBone,
        // so the handle may be cleared only afterwards.
        startBoneDrag();
        // One drag per press.
        m_pressedBone = 0;
    }
}

void KZBoneTreeWidget::sweep(QTreeWidgetItem *item, int zone)
{
    KZBone *bone = boneTreeRowBone(item);
    if (!bone)
        return;
    const bool on = m_mode & 0x100;
    const Qt::CheckState state = item->checkState(zone);
    // A row is changed only if its mark is the opposite of the swept value. Rows that already hold
    // it are skipped and do not join m_toggled.
    if (on ? state != Qt::Unchecked : state != Qt::Checked)
        return;
    if (zone == LockZone)
        setItemLocked(item, on);
    else
        setItemVisible(item, on);
    m_toggled.append(bone->handle());
}

void KZBoneTreeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    endInteraction();
}

// Finishes whatever the press began, and is harmless to call when nothing is running, as happens
// on plain releases. A resize has nothing to commit, a lock sweep just closes its macro, and a
// visibility sweep first extends to the bones below.
void KZBoneTreeWidget::endInteraction()
{
    KZSolution *solution = KZSolution::instance();
    const quint32 mode = m_mode;
    // Cleared before commands are pushed, so that a handler running in between sees no interaction
    // under way.
    m_mode = 0;
    if (mode & 0x1) {
        viewport()->setCursor(Qt::ArrowCursor);
    } else if (mode & 0x2) {
        // A visibility change spreads to the whole subtree of each toggled bone.
        for (quint64 handle : qAsConst(m_toggled)) {
            auto *bone = KZNodeRegistry::resolveAs<KZBone>(handle);
            QTreeWidgetItem *row = bone && !bone->isDeleted() ? bone->item() : nullptr;
            if (!row || row->treeWidget() != this || !solution)
                continue;
            // The value is read from the row as it stands now. Bones below that already match it
            // get no command.
            const bool visible = row->checkState(1) == Qt::Checked;
            QList<QTreeWidgetItem *> below;
            appendTreeItems(below, row);
            for (QTreeWidgetItem *each : qAsConst(below)) {
                KZBone *member = boneTreeRowBone(each);
                if (member && member->isVisible() != visible)
                    solution->pushCommand(new setVisibleCommand(member, visible));
            }
        }
    }
    // Closed only after the subtrees are done, so that undoing the sweep takes them back as well.
    m_sweepMacro.reset();
    m_toggled.clear();
}

void KZBoneTreeWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    KZSolution *solution = KZSolution::instance();
    // The middle button's first press has already opened the name editor, and an open macro must
    // not be mixed with further commands, so both cases are ignored.
    if (event->button() == Qt::MiddleButton || (solution && solution->macroDepth() != 0))
        return;
    const QPoint point = event->pos();
    QTreeWidgetItem *item = itemAt(point);
    switch (hitZone(point)) {
    case NameZone:
        item->setExpanded(!item->isExpanded());
        break;
    case EyeZone:
    case LockZone:
        // Every click of a fast double click toggles.
        if (event->button() == Qt::LeftButton)
            mousePressEvent(event);
        break;
    case TagZone: {
        KZBone *bone = boneTreeRowBone(item);
        const int index = tagIndexAt(item, point);
        KZTagBase *tag = bone && index >= 0 ? bone->getTag(index) : nullptr;
        if (tag && !tag->isDeleted())
            tag->doCommand();
        break;
    }
    default:
        break;
    }
}

// --- Keys and renaming ----------------------------------------------------------------------------

void KZBoneTreeWidget::keyPressEvent(QKeyEvent *event)
{
    QTreeWidgetItem *item = currentItem();
    KZBone *bone = boneTreeRowBone(item);
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Space && bone) {
        // Toggles the current row alone: the other rows and the other skeletons keep their
        // selection.
        item->setSelected(!item->isSelected());
        syncSelection(false);
        emit currentNodeChanged(item->isSelected() ? bone : nullptr);
        return;
    }
    // While the row still carries the editable flag a rename is under way, and Return falls
    // through to the base class.
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Return && bone
        && !(item->flags() & Qt::ItemIsEditable)) {
        {
            const QSignalBlocker blocker(this);
            for (QTreeWidgetItem *row : allTreeItems(this))
                row->setSelected(row == item);
        }
        syncSelection(true);
        emit currentNodeChanged(bone);
        viewport()->update();
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        editItem(item, 0);
        bool ok = false;
        // The row's "what's this" text serves as the editor's left edge in pixels. If it is not a
        // number, the editor stays where the view put it. This has to follow editItem(), which
        // creates the editor.
        const int left = item->whatsThis(0).toInt(&ok);
        for (QLineEdit *editor : findChildren<QLineEdit *>()) {
            if (ok && editor->isVisible())
                editor->move(left, editor->y());
        }
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void KZBoneTreeWidget::onCloseEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    Q_UNUSED(hint)
    KZBone *bone = boneTreeDelegate::editorBone(editor);
    if (!bone)
        return;
    auto *line = qobject_cast<QLineEdit *>(editor);
    KZSolution *solution = KZSolution::instance();
    // Unchanged text pushes nothing, so closing an untouched editor leaves no undo step.
    if (line && solution && !bone->isDeleted() && line->text() != bone->name())
        solution->pushCommand(new renameNodeCommand(bone, line->text()));
    // Cleared whether or not the name changed; keyPressEvent() would otherwise refuse to open the
    // next rename on this row.
    if (QTreeWidgetItem *item = bone->item())
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

void KZBoneTreeWidget::onTagitemClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(item)
    if (column != 3)
        return;
    KZSolution *solution = KZSolution::instance();
    KZNode *tag = solution ? solution->currentTag() : nullptr;
    // No current tag means that the press missed the tags. The tree then drops its current row
    // too, and the signal goes out with null.
    if (!tag)
        setCurrentItem(nullptr);
    emit onNodeChanged(tag, 5);
}

// --- Drag and drop --------------------------------------------------------------------------------

void KZBoneTreeWidget::startBoneDrag()
{
    QTreeWidgetItem *item = pressedItem();
    KZBone *bone = boneTreeRowBone(item);
    if (!bone)
        return;
    KZSolution *solution = KZSolution::instance();
    auto *tag = qobject_cast<KZTagBase *>(solution ? solution->currentTag() : nullptr);
    // The zone of the press decides what is dragged. For tags it is the solution's current tag,
    // which pressTag() has just set; a press beside the tags left it null, so no drag starts.
    const bool tagDrag = m_pressZone == TagZone;
    if (tagDrag && !tag)
        return;
    QMimeData *data = tagDrag ? createNodeMimeData(tag, boneTagMimeType()) : createNodeMimeData(bone, boneMimeType());
    if (m_drag)
        m_drag->deleteLater();
    m_drag = new KZDrag(this);
    m_drag->setMimeData(data);

    QPixmap pixmap;
    if (tagDrag) {
        pixmap = boneTreeDelegate::tagDragIcon(tag);
    } else {
        QFont font = this->font();
        font.setBold(true);
        const QRect bounds = QFontMetrics(font).boundingRect(bone->name());
        // An empty name has empty bounds; at least one pixel is kept so that the painter has a
        // valid pixmap.
        pixmap = QPixmap(bounds.size().expandedTo(QSize(1, 1)));
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QColor pen = palette().color(QPalette::BrightText);
        pen.setAlpha(224);
        painter.setFont(font);
        painter.setPen(pen);
        painter.drawText(pixmap.rect(), Qt::AlignLeft | Qt::AlignTop, bone->name());
    }
    if (!pixmap.isNull())
        m_drag->setPixmap(pixmap);
    // A transparent cursor stands in for the platform's copy cursor, leaving the dragged pixmap to
    // be seen.
    QPixmap cursor(6, 6);
    cursor.fill(Qt::transparent);
    m_drag->setDragCursor(cursor, Qt::CopyAction);
    m_drag->setHotSpot(QPoint(2, 6));
    // Drops on this tree are taken only while its own drag runs.
    m_ownDragRunning = true;
    KZTreeWidget::runDrag(m_drag);
    m_ownDragRunning = false;
}

bool KZBoneTreeWidget::isOwnDrag(const QDropEvent *event) const
{
    // The source may be null and still pass while this tree's drag runs; a source that is another
    // widget is refused.
    return m_ownDragRunning && (!event->source() || event->source() == this);
}

void KZBoneTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Judges by the format alone; whether the drag is this tree's own is checked at the drop.
    if (data->hasFormat(boneMimeType()) || data->hasFormat(boneTagMimeType()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void KZBoneTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasFormat(boneMimeType()) && !data->hasFormat(boneTagMimeType()))
        return;
    const QPoint point = event->pos();
    // Row rectangles are in viewport coordinates, but the marquee is a child of the tree itself,
    // so a visible header shifts it down.
    const int headerHeight = header()->isVisible() ? header()->height() : 0;
    if (m_pressZone == TagZone) {
        QRect slot;
        if (tagIndexAt(pressedItem(), point, &slot) < 0) {
            m_marquee->hide();
        } else {
            const int s = dpiScaled(2);
            // A thin bar over the gap before the slot: with a scale of 1 and a slot starting at
            // 20, it covers pixels 18 to 20.
            m_marquee->setGeometry(slot.left() - s, slot.top() + headerHeight, s + 1, slot.height());
            m_marquee->show();
        }
    } else {
        QTreeWidgetItem *target = itemAt(point);
        const int position = dropPosition(pressedItem(), target, point, event->keyboardModifiers());
        QRect a;
        if (target) {
            const int left = header()->sectionViewportPosition(0);
            const QRect visual = visualItemRect(target);
            a = QRect(QPoint(left, visual.top()), QPoint(left + columnWidth(0) - 1, visual.bottom() + 1));
        }
        // A line three pixels high across the target's top edge, for a row at y 100 from 99 to
        // 101. Without a target both rectangles are empty, but the position is then 0 or -1 and
        // the marquee is hidden.
        const QRect b(a.left(), a.top() - 1, a.width(), 3);
        if (position == 1) {
            m_marquee->setGeometry(a.translated(0, headerHeight));
            m_marquee->show();
        } else if (position == 2 || position == 3) {
            m_marquee->setGeometry(b.translated(0, headerHeight));
            m_marquee->show();
        } else {
            m_marquee->hide();
        }
        QTreeWidget::dragMoveEvent(event);
    }
    // Must follow the base class call, which may ignore the event by its own rules.
    event->acceptProposedAction();
}

void KZBoneTreeWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_marquee->hide();
    QTreeWidget::dragLeaveEvent(event);
}

void KZBoneTreeWidget::dropEvent(QDropEvent *event)
{
    m_marquee->hide();
    // The drop is accepted but reported as no action, so the drag's source sees neither a copy nor
    // a move; the change is made by the pushed command alone.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    const QMimeData *data = event->mimeData();
    if (!data->hasFormat(boneTagMimeType()) && !data->hasFormat(boneMimeType()))
        return;
    if (!isOwnDrag(event)) {
        boneTreeIllegalNodes();
        return;
    }
    if (data->hasFormat(boneTagMimeType()))
        dropTag(event);
    else
        dropBone(event);
}

void KZBoneTreeWidget::dropTag(QDropEvent *event)
{
    KZSolution *solution = KZSolution::instance();
    QTreeWidgetItem *pressed = pressedItem();
    KZBone *bone = boneTreeRowBone(pressed);
    auto *tag = qobject_cast<KZTagBase *>(nodeFromMimeData(event->mimeData(), boneTagMimeType()));
    // Only a live tag of the pressed row's own bone moves, and only within that bone.
    if (!solution || !bone || m_pressZone != TagZone || !tag || tag->isDeleted() || !bone->containsTag(tag)
        || tag->owner() != bone) {
        boneTreeIllegalNodes();
        return;
    }
    // Looks only at the pressed row's slots, so a drop on another bone's tags finds none and
    // counts as a drop at the end.
    int index = tagIndexAt(pressed, event->pos());
    if (index == m_pressedTagIndex)
        return;
    // Taking the tag out moves the later ones down by one. With tags A, B, C, D, dropping B on D's
    // slot turns 3 into 2 and gives A, C, B, D.
    if (index > m_pressedTagIndex)
        --index;
    if (index < 0)
        index = bone->getTagCount();
    solution->pushCommand(new moveTagCommand(bone, tag, index));
}

void KZBoneTreeWidget::dropBone(QDropEvent *event)
{
    QTreeWidgetItem *pressed = pressedItem();
    KZBone *bone = boneTreeRowBone(pressed);
    KZNode *payload = nodeFromMimeData(event->mimeData(), boneMimeType());
    // The payload must name the pressed row's live bone.
    if (!bone || payload != bone || m_pressZone == TagZone) {
        boneTreeIllegalNodes();
        return;
    }
    const QPoint point = event->pos();
    QTreeWidgetItem *target = itemAt(point);
    const int position = dropPosition(pressed, target, point, event->keyboardModifiers());
    // Stays null for position 0, a drop on the empty area, where there is no bone to place it by.
    KZBone *reference = nullptr;
    switch (position) {
    case 0:
        break;
    case 1:
        reference = boneTreeRowBone(target);
        // A bone that is already its target's sole child would not move, so no command is pushed.
        // With siblings present the drop goes ahead.
        if (!reference || (pressed->parent() == target && target->childCount() == 1))
            return;
        break;
    case 2:
    case 3:
        reference = boneTreeRowBone(target);
        if (!reference)
            return;
        break;
    default:
        return;
    }
    pushMoveBone(position, reference, bone);
}
