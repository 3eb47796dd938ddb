/*
 * Shows the scene's nodes as a tree with four columns (name, visible, lock, tags) and turns mouse,
 * key and drag input into undoable commands. A press is sorted by hitArea and handled by press,
 * which leaves its result in m_dragMode, m_pressArea, m_pressPoint and m_dragNode; the move,
 * release and drop handlers go by that state, so they depend on the press before them. The dragged
 * and swept nodes are kept between events as registry handles and resolved when needed. Scene
 * changes go through KZSolution commands or KZProject, and refresh copies a node's name and flags
 * back into its row.
 */
#include "ui/kztreewidget.h"

#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzmergemap.h"
#include "modifiers/kzmodifierfactory.h"
#include "modifiers/kzmodifiernode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcontainernode.h"
#include "scene/kzdrag.h"
#include "scene/kznodefilter.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"
#include "scene/kzvariantnode.h"
#include "ui/nodetreedelegate.h"
#include "undo/kzbonecommands.h"
#include "undo/kzmodifierbake.h"
#include "undo/kznodecommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzmarquee.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace {


// One runner serves every tree, since it is a function-local static built on first use. While it
// is empty, runDrag starts the real drag.
std::function<void(KZDrag *)> &dragRunner()
{
    static std::function<void(KZDrag *)> runner;
    return runner;
}

// Shared by all trees in the same way as the drag runner. While it is empty, showModifierMenu
// opens the menu itself at the cursor.
std::function<void(QMenu *)> &menuRunner()
{
    static std::function<void(QMenu *)> runner;
    return runner;
}

// Value containers and null nodes have no visible or lock flag of their own on the row.
bool hasRowFlags(const KZNode *node)
{
    return node && !isValueOrNullNode(node);
}

// Decides which nodes below a swept row take over its visibility when an eye sweep ends. The node
// must not be null; the caller tests that first.
bool isGeometry(const KZNode *node)
{
    const quint32 code = node->nodeType();
    return code == N_MESH || isModifier(code) || isPrimitive(code);
}

void illegalNodes()
{
    qDebug("illegal nodes.");
}

} // namespace

KZTreeWidget::KZTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(4);
    setHeaderLabels({QString(), QString(), QString(), QString()});
    // Clicks do not reach Qt's own selection code, because mousePressEvent never calls the base
    // class. pressName works out the Shift and Ctrl rules by hand.
    setSelectionMode(QAbstractItemView::MultiSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // mouseDoubleClickEvent toggles the row itself, and only for a double click in the name area.
    setExpandsOnDoubleClick(false);
    // Move events must arrive with no button held too, or the split cursor over the column divider
    // would not appear on hover.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    if (KZSettings *settings = KZSettings::instance())
        setAnimated(settings->animateGui);
    setUniformRowHeights(true);
    setIndentation(dpiScaled(16));
    m_delegate = new nodeTreeDelegate(this);
    setItemDelegate(m_delegate);
    // A rename becomes a command only here, when the delegate closes its editor.
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this, &KZTreeWidget::onCloseEditor);

    // A flag column is as wide as a text line is high, plus 4 scaled pixels: a font height of 16
    // at a scale of 1 gives 20.
    const int flagWidth = QFontMetrics(QApplication::font()).height() + dpiScaled(4);
    QHeaderView *bar = header();
    bar->setMinimumSectionSize(flagWidth);
    bar->setFixedHeight(dpiScaled(12));
    bar->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->setStretchLastSection(true);
    bar->setSortIndicatorShown(false);
    bar->setSectionResizeMode(0, QHeaderView::Interactive);
    bar->setSectionResizeMode(1, QHeaderView::Fixed);
    bar->setSectionResizeMode(2, QHeaderView::Fixed);
    setColumnWidth(0, 160);
    setColumnWidth(1, flagWidth);
    setColumnWidth(2, flagWidth);
    setColumnWidth(3, 1);

    // A child of the tree and not of its viewport, so its geometry is in tree coordinates and has
    // to allow for the header.
    m_dropIndicator = new KZMarquee(this);
    m_dropIndicator->hide();
    // Nodes of these types stay at the top level: dropPosition refuses them over a nested row, and
    // dropNode refuses to put them inside another row.
    m_rootOnlyTypes = {N_BONECONTAINER};
    keepExpandedItemsShallow(this);
}

void KZTreeWidget::doItemsLayout()
{
    // Has to come before the base call, so that the layout already works with the collapsed rows.
    collapseTooDeepItems(this);
    QTreeWidget::doItemsLayout();
}

KZTreeWidget::~KZTreeWidget()
{
    // The dock that listens may already be half destroyed: a dying tree tells nobody its current row went.
    blockSignals(true);
    for (QTreeWidgetItem *item : allTreeItems(this))
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    clearNodeTree(this);   // level by level: Qt deletes a subtree by recursion
}

void KZTreeWidget::setDragRunner(std::function<void(KZDrag *)> runner)
{
    dragRunner() = std::move(runner);
}

// The call must last as long as the drag does: startNodeDrag clears m_ownDragRunning as soon as it
// returns, and this tree refuses drops from then on. That holds for an installed runner as well.
void KZTreeWidget::runDrag(KZDrag *drag)
{
    if (!drag)
        return;
    if (dragRunner()) {
        qDebug("KZDrag::startEx");
        dragRunner()(drag);
    } else {
        drag->startEx(Qt::MoveAction);
    }
}

void KZTreeWidget::setMenuRunner(std::function<void(QMenu *)> runner)
{
    menuRunner() = std::move(runner);
}

// Ties a node's visible and lock values to its row in the solution's tree. Without a solution or a
// tree nothing is connected and nothing is remembered for later. Each call adds its own
// connections, so a second call for the same node makes refresh run twice per change.
void KZTreeWidget::connectFlagPorts(KZContainerNode *node)
{
    KZSolution *solution = KZSolution::instance();
    KZTreeWidget *tree = solution ? solution->nodeTreeWidget() : nullptr;
    if (!node || !tree)
        return;
    connect(node->visibleNode(), &KZVariantNode::refresh, tree, &KZTreeWidget::refresh);
    connect(node->lockNode(), &KZVariantNode::refresh, tree, &KZTreeWidget::refresh);
}

// Fits the tag column to the row with the most live tags. The pitch, 16 for the icon plus a gap of
// 2, must stay equal to the step in tagIndexAt. At a scale of 1 three tags give 54; with no tags
// at all the width is 1.
void KZTreeWidget::updateTagColumnWidth()
{
    const int pitch = dpiScaled(16) + dpiScaled(2);
    int widest = 1;
    for (QTreeWidgetItem *item : allTreeItems(this)) {
        const KZContainerNode *node = containerFromItem(item);
        if (node)
            widest = qMax(widest, node->liveTagCount() * pitch);
    }
    setColumnWidth(3, widest);
}

// The numbers are those of QHeaderView::ResizeMode. Only 3 (fit to contents) is kept; any other
// value is stored as 0, a column the user can drag.
void KZTreeWidget::setResizeMode(int mode)
{
    m_resizeMode = mode == 3 ? 3 : 0;
    header()->setSectionResizeMode(0, m_resizeMode == 3 ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
}

void KZTreeWidget::closeEditors()
{
    for (QLineEdit *editor : findChildren<QLineEdit *>())
        editor->close();
}

void KZTreeWidget::refresh(KZNode *node)
{
    auto *container = qobject_cast<KZContainerNode *>(node);
    if (!container)
        return;
    QTreeWidgetItem *item = container->item();
    // Bones and materials keep items of other widgets in the same field.
    if (!item || item->treeWidget() != this)
        return;
    // Setting a text equal to the old one changes nothing in Qt, so the text is emptied first and
    // the row is updated even when the name is the same.
    item->setText(0, QString());
    item->setText(0, container->name());
    // The check states of columns 1 and 2 are the row's copy of the flags. pressFlag, sweep and
    // the release step read this copy to choose the new state.
    item->setCheckState(1, container->isVisible() ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(2, container->isLocked() ? Qt::Checked : Qt::Unchecked);
}

// Finds the row of the last press from its handle on each call, so no item pointer is held while a
// drag runs. Gives null when the handle resolves to no container node or the node's row is not in
// this tree.
QTreeWidgetItem *KZTreeWidget::dragItem() const
{
    auto *node = qobject_cast<KZContainerNode *>(KZNodeRegistry::resolve(m_dragNode));
    QTreeWidgetItem *item = node ? node->item() : nullptr;
    return item && item->treeWidget() == this ? item : nullptr;
}

// --- Hit tests ------------------------------------------------------------------------------------

int KZTreeWidget::itemDepth(const QTreeWidgetItem *item) const
{
    // A top-level row has depth 1, which gives it one indentation step of branch area in hitArea.
    // A null item has depth 0.
    int depth = 0;
    for (const QTreeWidgetItem *i = item; i; i = i->parent())
        ++depth;
    return depth;
}

// Takes a viewport point. With the column at 0, a width of 160, an indentation of 16 and a row of
// depth 2, x from 0 to 31 is the branch, 32 to 153 the name and 157 to 159 the divider; 154 to 156
// belongs to nothing. The branch test comes first, so on a deep row it takes space from the name.
int KZTreeWidget::hitArea(const QPoint &point) const
{
    QTreeWidgetItem *item = itemAt(point);
    if (!item)
        return NoArea;
    const int left = header()->sectionViewportPosition(0);
    const int width = columnWidth(0);
    const int x = point.x();
    if (x >= left && x < left + indentation() * itemDepth(item))
        return BranchArea;
    if (x >= left && x < left + width - 6)
        return NameArea;
    if (x >= left + width - 3 && x < left + width)
        return DividerArea;
    // Columns 1 to 3 are returned as their own number, which lets pressFlag and sweep hand the
    // area to checkState as a column.
    for (int column = 1; column <= 3; ++column) {
        const int start = header()->sectionViewportPosition(column);
        if (x >= start && x < start + columnWidth(column))
            return column;
    }
    return NoArea;
}

// The index counts every entry of the node's tag list, but only live tags take up space on the
// row. With the tags A, B (deleted) and C, a point on the second icon gives 2. Returns -1 beside
// the icons or for a row without a container node; rect is written only on a hit.
int KZTreeWidget::tagIndexAt(const QTreeWidgetItem *item, const QPoint &point, QRect *rect) const
{
    const KZContainerNode *node = containerFromItem(item);
    if (!node)
        return -1;
    const int s = dpiScaled(2);
    const int w = dpiScaled(16);
    QRect row = visualItemRect(item);
    row.setLeft(header()->sectionViewportPosition(3));
    row.setTop(row.top() + row.height() / 2 - w / 2);
    int x = row.left();
    const QList<KZTagBase *> tags = node->tags();
    for (int i = 0; i < tags.size(); ++i) {
        if (!tags.at(i) || tags.at(i)->isDeleted())
            continue;
        // The gap comes before the icon: at a scale of 1 the first icon covers 2 to 17 from the
        // column's left edge and the second 20 to 35.
        const QRect icon(x + s, row.top(), w, row.bottom() - row.top() + 1);
        if (icon.contains(point)) {
            if (rect)
                *rect = icon;
            return i;
        }
        x += s + w;
    }
    return -1;
}

// Says where the dragged row would go: 0 for the top level when no row is under the point, 1 for
// inside the target, 2 for the top edge of a top-level target, 3 for the top edge of a nested one,
// and -1 for a refusal. dragMoveEvent and dropNode both ask here, so the marker and the drop
// follow the same rules.
int KZTreeWidget::dropPosition(QTreeWidgetItem *target, const QPoint &point, Qt::KeyboardModifiers modifiers) const
{
    QTreeWidgetItem *source = dragItem();
    const KZNode *node = nodeFromItem(source);
    if (!node)
        return -1;
    if (m_rootOnlyTypes.contains(node->nodeType()) && target && target->parent())
        return -1;
    if (!isSceneNode(node->nodeType()) || target == source)
        return -1;
    if (!target)
        return 0;
    // A node cannot be moved below itself, so a target with the dragged row among its ancestors is
    // refused.
    for (QTreeWidgetItem *up = target->parent(); up; up = up->parent()) {
        if (up == source)
            return -1;
    }
    const int left = header()->sectionViewportPosition(0);
    const int right = left + columnWidth(0) - 8;
    const QRect row = visualItemRect(target);
    if (point.x() < left || point.x() >= right)
        return -1;
    // Both ends of the strip count, so it is five pixels high. On a row from y 40 to 59, y 44
    // gives 2 or 3 and y 45 gives 1. With Shift the strip is the whole row, and a drop inside the
    // target is not possible.
    const int stripBottom = modifiers & Qt::ShiftModifier ? row.bottom() : row.top() + 4;
    if (point.y() >= row.top() && point.y() <= stripBottom)
        return target->parent() ? 3 : 2;
    if (point.y() >= row.top() && point.y() <= row.bottom())
        return 1;
    return -1;
}

// --- Mouse ----------------------------------------------------------------------------------------

void KZTreeWidget::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed during a divider drag or a flag sweep is ignored; press would reset
    // m_dragMode and the gesture would lose its state.
    if (m_dragMode != 0)
        return;
    press(event);
}

void KZTreeWidget::press(QMouseEvent *event)
{
    m_dragMode = 0;
    m_contextPending = false;
    m_pressedOutside = false;
    const QPoint point = event->pos();
    const int area = hitArea(point);
    const Qt::MouseButton button = event->button();
    if ((button == Qt::RightButton || button == Qt::BackButton) && area == NameArea) {
        // Only the point is noted here. The menu opens from mouseReleaseEvent once no button is
        // held.
        m_contextPoint = point;
        m_contextPending = true;
        return;
    }
    m_hasPressPoint = false;
    m_dragNode = 0;
    m_pressArea = NoArea;
    QTreeWidgetItem *item = itemAt(point);
    if (button == Qt::MiddleButton) {
        // Over empty space the item is null, and startRename then only removes open editors and
        // edit flags.
        startRename(item);
        return;
    }
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    m_pressArea = area;
    // Any area other than NoArea means that hitArea found a row at this point, so item is not null
    // in those cases.
    switch (area) {
    case TagArea:
        m_pressPoint = point;
        m_hasPressPoint = true;
        m_dragNode = KZNodeRegistry::handleOf(nodeFromItem(item));
        pressTag(item, point, event->modifiers());
        break;
    case BranchArea:
        item->setExpanded(!item->isExpanded());
        break;
    case DividerArea:
        // Mode 1 is a column resize. The width at the press is stored so that each move computes
        // the new width from the start and rounding or skipped events cannot add up.
        m_dragMode = 1;
        m_pressPoint = point;
        m_hasPressPoint = true;
        m_column0Width = columnWidth(0);
        break;
    case EyeArea:
    case LockArea:
        pressFlag(item, area);
        break;
    case NoArea:
        // Keeps a press that hit nothing from starting a drag when the mouse moves on.
        m_pressedOutside = true;
        m_pressPoint = point;
        m_hasPressPoint = true;
        break;
    case NameArea:
        m_pressPoint = point;
        m_hasPressPoint = true;
        m_dragNode = KZNodeRegistry::handleOf(nodeFromItem(item));
        pressName(item, event->modifiers());
        break;
    default:
        break;
    }
}

// Makes the given row the only selected and the only editable one and opens its editor. The edit
// flags of all rows go first, so that one left from an earlier rename cannot remain.
void KZTreeWidget::startRename(QTreeWidgetItem *item)
{
    for (QLineEdit *editor : findChildren<QLineEdit *>())
        editor->deleteLater();
    for (QTreeWidgetItem *each : allTreeItems(this))
        each->setFlags(each->flags() & ~Qt::ItemIsEditable);
    if (!item)
        return;
    {
        // Keeps the tree from sending a selection signal for every row in the loop; the nodes' own
        // selected flags are cleared by hand beside the rows.
        const QSignalBlocker blocker(this);
        for (QTreeWidgetItem *each : allTreeItems(this)) {
            each->setSelected(false);
            if (KZContainerNode *node = containerFromItem(each))
                node->setSelected(false);
        }
        item->setSelected(true);
    }
    setCurrentItem(item);
    viewport()->update();
    // Qt opens no editor on an item without this flag. It is given just before editing and taken
    // back in onCloseEditor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editItem(item, 0);
}

// Ctrl alone toggles the tag, Shift alone adds it, and neither or both select it alone. The
// pressed tag becomes the solution's current tag, even when Ctrl has just deselected it. A press
// beside the icons deselects all tags, makes the current tag null and, through m_pressedOutside,
// starts no drag.
void KZTreeWidget::pressTag(QTreeWidgetItem *item, const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    KZSolution *solution = KZSolution::instance();
    m_pressedTagIndex = tagIndexAt(item, point);
    KZContainerNode *node = containerFromItem(item);
    KZTagBase *tag = nullptr;
    if (m_pressedTagIndex < 0 || !node) {
        unselectAllTags(this);
        m_pressedOutside = true;
    } else {
        tag = node->getTag(m_pressedTagIndex);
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
    }
    if (solution)
        solution->setCurrentTag(tag);
    // The text is changed and changed back so that the view sees a change in the tag column and
    // paints its icons again.
    item->setText(3, QStringLiteral(" "));
    item->setText(3, QString());
    emit itemClicked(item, 3);
}

void KZTreeWidget::pressFlag(QTreeWidgetItem *item, int area)
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = nodeFromItem(item);
    if (!hasRowFlags(node) || !solution) {
        // With the area reset, the release handler returns early, and as m_dragMode is still 0 no
        // sweep begins.
        m_pressArea = NoArea;
        return;
    }
    m_sweptNodes = {KZNodeRegistry::handleOf(node)};
    // The first row decides for the whole sweep: the rows passed later are set to this state, not
    // toggled one by one.
    const bool on = item->checkState(area) != Qt::Checked;
    // Bit 2 stands for an eye sweep and bit 4 for a lock sweep, with 0x100 added when the flag is
    // being switched on. Showing gives 0x102, hiding 2, locking 0x104 and unlocking 4.
    m_dragMode = area == LockArea ? 4 : 2;
    if (on)
        m_dragMode |= 0x100;
    if (area == LockArea) {
        // The macro is opened before the first command and held in a member until the release, so
        // all commands of one sweep fall inside it.
        m_sweepMacro = std::make_unique<KZUndoMacro>(solution, tr("Set Lock"));
        solution->pushCommand(new setLockedCommand(node, on));
    } else {
        m_sweepMacro = std::make_unique<KZUndoMacro>(solution, tr("Set Visible"));
        solution->pushCommand(new setVisibleCommand(node, on));
    }
}

void KZTreeWidget::pressName(QTreeWidgetItem *item, Qt::KeyboardModifiers modifiers)
{
    // Read before setCurrentItem replaces it, because the row that was current is the anchor of a
    // Shift range.
    QTreeWidgetItem *previous = currentItem();
    bool reported = true;
    {
        const QSignalBlocker blocker(this);
        // NoUpdate moves the current row and leaves the selection alone; the branches below set
        // that.
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        if ((modifiers & Qt::ShiftModifier) && previous) {
            // The range follows the order of allTreeItems and works in both directions: an anchor
            // at 7 and a click at 3 are swapped to select 3 to 7. Rows with no visible rectangle,
            // such as those under a collapsed parent, are left out. Rows selected before stay
            // selected.
            const QList<QTreeWidgetItem *> items = allTreeItems(this);
            int a = items.indexOf(previous);
            int b = items.indexOf(item);
            if (a > b)
                std::swap(a, b);
            for (int i = qMax(a, 0); i <= b; ++i) {
                if (!visualItemRect(items.at(i)).isEmpty())
                    items.at(i)->setSelected(true);
            }
        } else if (!(modifiers & Qt::ControlModifier)) {
            for (QTreeWidgetItem *each : allTreeItems(this))
                each->setSelected(each == item);
        } else {
            KZContainerNode *node = containerFromItem(item);
            if (node && node->isSelected()) {
                node->setSelected(false);
                item->setSelected(false);
                // After a Ctrl click that deselects, the click signal carries null, so listeners
                // do not take the row as chosen.
                reported = false;
            } else {
                if (node)
                    node->setSelected(true);
                item->setSelected(true);
            }
        }
        // The nodes are brought into line while the tree's signals are still blocked, so whoever
        // receives the click below finds rows and nodes in agreement.
        onItemSelectionChanged();
    }
    emit itemClicked(reported ? item : nullptr, 0);
}

// The selection holds one index per column of a row; keeping only column 0 gives each row once.
QList<QTreeWidgetItem *> KZTreeWidget::selectedRows() const
{
    QList<QTreeWidgetItem *> rows;
    for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
        if (index.column() == 0)
            rows.append(itemFromIndex(index));
    }
    return rows;
}

// Copies the row selection to the nodes in two passes: nodes of selected rows are marked first,
// then marked nodes whose row is not selected are cleared. Nodes that are not scene nodes are left
// as they are.
void KZTreeWidget::onItemSelectionChanged()
{
    for (QTreeWidgetItem *item : selectedRows()) {
        KZContainerNode *node = containerFromItem(item);
        if (node && isSceneNode(node->nodeType()))
            node->setSelected(true);
    }
    for (KZContainerNode *node : selectedRowNodes(this)) {
        if (isSceneNode(node->nodeType()) && !node->item()->isSelected())
            node->setSelected(false);
    }
}

void KZTreeWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->pos();
    // Leaving the viewport ends the gesture. The made-up release reports no held buttons, so
    // mouseReleaseEvent takes its finishing path and closes the macro of a running sweep.
    if (!viewport()->rect().contains(point)) {
        QMouseEvent release(QEvent::MouseButtonRelease, point, Qt::NoButton, Qt::NoButton, event->modifiers());
        mouseReleaseEvent(&release);
        return;
    }
    const int area = hitArea(point);
    viewport()->setCursor(area == DividerArea ? Qt::SplitHCursor : Qt::ArrowCursor);
    if (m_dragMode & 1) {
        // With a width of 160 pressed at x 158, a pointer at 200 gives 202. The column never gets
        // narrower than 1.
        setColumnWidth(0, qMax(1, m_column0Width - m_pressPoint.x() + point.x()));
        return;
    }
    // The sweep acts only while the pointer is in the column it began in; leaving that column
    // pauses it and coming back goes on.
    if (((m_dragMode & 2) && area == EyeArea) || ((m_dragMode & 4) && area == LockArea)) {
        sweep(itemAt(point), area);
        return;
    }
    if (m_dragMode == 0 && (event->buttons() & Qt::LeftButton) && m_hasPressPoint && !m_pressedOutside
        && (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag runs, so one press starts no more than one drag.
        m_hasPressPoint = false;
        startNodeDrag();
    }
}

void KZTreeWidget::sweep(QTreeWidgetItem *item, int area)
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = nodeFromItem(item);
    if (!solution || !hasRowFlags(node))
        return;
    const bool on = m_dragMode & 0x100;
    const Qt::CheckState state = item->checkState(area);
    // A row that already has the wanted state gets no command and is not remembered, so the
    // release step does not touch the rows below it either.
    if (on == (state == Qt::Checked))
        return;
    if (area == LockArea)
        solution->pushCommand(new setLockedCommand(node, on));
    else
        solution->pushCommand(new setVisibleCommand(node, on));
    m_sweptNodes.append(KZNodeRegistry::handleOf(node));
}

void KZTreeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressedOutside)
        m_dropIndicator->hide();
    m_pressedOutside = false;
    // buttons() holds those still down after this release, so with two buttons pressed the menu
    // waits for the last one.
    if (m_contextPending && event->buttons() == Qt::NoButton) {
        m_contextPending = false;
        showModifierMenu();
        return;
    }
    if (event->buttons() != Qt::NoButton || m_pressArea == NoArea)
        return;
    KZSolution *solution = KZSolution::instance();
    if (m_dragMode & 1) {
        m_dragMode = 0;
        viewport()->setCursor(Qt::ArrowCursor);
    } else if (m_dragMode & 4) {
        m_dragMode = 0;
        m_sweepMacro.reset();
    } else if (m_dragMode & 2) {
        m_dragMode = 0;
        if (!solution) {
            m_sweepMacro.reset();
            return;
        }
        // An eye sweep also reaches into the subtrees: every mesh, modifier and primitive below a
        // swept row takes that row's visible state. This waits for the release, so the sweep
        // itself changes just the rows under the pointer. Lock sweeps have no such step.
        for (quint64 handle : qAsConst(m_sweptNodes)) {
            auto *swept = qobject_cast<KZContainerNode *>(KZNodeRegistry::resolve(handle));
            QTreeWidgetItem *row = swept ? swept->item() : nullptr;
            if (!row || row->treeWidget() != this)
                continue;
            const bool visible = row->checkState(1) == Qt::Checked;
            QList<QTreeWidgetItem *> below;
            appendTreeItems(below, row);
            for (QTreeWidgetItem *each : qAsConst(below)) {
                KZContainerNode *node = containerFromItem(each);
                if (node && isGeometry(node) && node->isVisible() != visible)
                    solution->pushCommand(new setVisibleCommand(node, visible));
            }
        }
        // Runs once, after the last visibility command, and while the sweep's macro is still open.
        rebuildChangedModifierStacks();
        m_sweepMacro.reset();
    }
    m_sweptNodes.clear();
}

void KZTreeWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    KZSolution *solution = KZSolution::instance();
    // A macro that is still open, for instance that of a running sweep, must not be disturbed by a
    // double click.
    if ((solution && solution->macroDepth() != 0) || event->button() == Qt::MiddleButton)
        return;
    const QPoint point = event->pos();
    QTreeWidgetItem *item = itemAt(point);
    switch (hitArea(point)) {
    case NameArea:
        if (item)
            item->setExpanded(!item->isExpanded());
        break;
    case EyeArea:
    case LockArea:
        // Qt sends a double click in place of the second press. Without passing it on, every other
        // click of a quick series on the eye or lock would be lost.
        mousePressEvent(event);
        break;
    case TagArea: {
        KZContainerNode *node = containerFromItem(item);
        const int index = tagIndexAt(item, point);
        if (KZTagBase *tag = node && index >= 0 ? node->getTag(index) : nullptr) {
            tag->setSelected(true);
            tag->doCommand();
        }
        break;
    }
    default:
        break;
    }
}

// --- Keys, renaming, the modifier menu -------------------------------------------------------------

void KZTreeWidget::keyPressEvent(QKeyEvent *event)
{
    QTreeWidgetItem *item = currentItem();
    // Works like a Ctrl click on the current row: the selection is toggled, the nodes follow, and
    // the signal carries null when the row was deselected.
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Space && item) {
        item->setSelected(!item->isSelected());
        onItemSelectionChanged();
        emit itemClicked(item->isSelected() ? item : nullptr, 0);
        return;
    }
    // Return clears the row selection, reports the current row and opens its editor. If there is
    // no current row or it is already editable, the key goes on to the base class.
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        {
            const QSignalBlocker blocker(this);
            for (QTreeWidgetItem *each : allTreeItems(this))
                each->setSelected(false);
        }
        onItemSelectionChanged();
        emit itemClicked(item, 0);
        if (item && !(item->flags() & Qt::ItemIsEditable)) {
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            editItem(item, 0);
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

void KZTreeWidget::onCloseEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    Q_UNUSED(hint)
    auto *node = qobject_cast<KZContainerNode *>(nodeTreeDelegate::editorNode(editor));
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!node)
        return;
    KZSolution *solution = KZSolution::instance();
    // No command is pushed for an unchanged name, so closing an untouched editor leaves no undo
    // step.
    if (line && solution && line->text() != node->name())
        solution->pushCommand(new renameNodeCommand(node, line->text()));
    if (QTreeWidgetItem *item = node->item())
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

void KZTreeWidget::showModifierMenu()
{
    // Asks for the real state of the buttons, because the made-up release from mouseMoveEvent also
    // leads here while the right button may still be down.
    if (QApplication::mouseButtons() != Qt::NoButton)
        return;
    QTreeWidgetItem *item = itemAt(m_contextPoint);
    KZNode *node = nodeFromItem(item);
    if (!node || node->nodeType() != N_MESH)
        return;
    // The menu and its actions live only until this method returns, so an installed runner has to
    // trigger them before that and must not keep them.
    QMenu menu(this);
    for (const QString &name : kzmodifier::menuNames()) {
        QAction *action = menu.addAction(tr(qPrintable(name)));
        action->setObjectName(name);
        action->setData(KZNodeRegistry::handleOf(node));
        // Modifiers that are not built stay in the list but cannot be chosen.
        action->setEnabled(kzmodifier::isBuilt(name));
        connect(action, &QAction::triggered, this, [this, action] { onContextCreate(action); });
    }
    if (menuRunner())
        menuRunner()(&menu);
    else
        menu.exec(QCursor::pos());
}

void KZTreeWidget::onContextCreate(QAction *action)
{
    // The action names the mesh by its registry handle; it is resolved, never dereferenced.
    KZProject *project = KZProject::instance();
    KZSolution *solution = KZSolution::instance();
    if (!action || !project || !solution)
        return;
    auto *mesh = qobject_cast<KZContainerNode *>(KZNodeRegistry::resolve(action->data().toULongLong()));
    // The scene may have changed while the menu was open, so the mesh must still be live and have
    // its row in this tree.
    if (!mesh || mesh->isDeleted() || !mesh->item() || mesh->item()->treeWidget() != this)
        return;
    KZNode *modifier = kzmodifier::create(action->objectName());
    if (!modifier)
        return;
    const bool hide = solution->nodeFilter() && solution->nodeFilter()->hideModifiers;
    project->insertModifier(mesh->item(), modifier, !hide);
}

// --- Drag and drop --------------------------------------------------------------------------------

void KZTreeWidget::startNodeDrag()
{
    QTreeWidgetItem *item = dragItem();
    KZContainerNode *node = containerFromItem(item);
    if (!node) {
        qDebug("m_drag_item == NULL");
        return;
    }
    KZSolution *solution = KZSolution::instance();
    KZNode *tag = solution ? solution->currentTag() : nullptr;
    // The pressed column decides the payload: the tag column carries the solution's current tag,
    // which pressTag has just set, and any other area carries the node.
    const bool tagDrag = m_pressArea == TagArea;
    if (tagDrag && !tag)
        return;
    QMimeData *data = tagDrag ? createNodeMimeData(tag, tagMimeType()) : createNodeMimeData(node, nodeMimeType());
    if (m_drag)
        m_drag->deleteLater();
    m_drag = new KZDrag(this);
    m_drag->setMimeData(data);

    QFont font = this->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const QRect bounds = metrics.boundingRect(node->name());
    // An empty name has an empty rectangle, and a painter cannot work on a pixmap without a size;
    // at least 1 by 1 avoids that.
    QPixmap namePixmap(bounds.size().expandedTo(QSize(1, 1)));
    namePixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied and handed to the drag.
        QPainter painter(&namePixmap);
        QColor pen = QApplication::palette().color(QPalette::BrightText);
        pen.setAlpha(224);
        painter.setFont(font);
        painter.setPen(pen);
        painter.drawText(namePixmap.rect(), Qt::AlignLeft | Qt::AlignVCenter, node->name());
    }
    const QPixmap pixmap = tagDrag ? nodeTreeDelegate::tagDragIcon(qobject_cast<KZTagBase *>(tag)) : namePixmap;
    if (!pixmap.isNull())
        m_drag->setPixmap(pixmap);
    QPixmap cursor(6, 6);
    cursor.fill(Qt::transparent);
    m_drag->setDragCursor(cursor, Qt::CopyAction);
    m_drag->setHotSpot(QPoint(2, 6));
    // Drops on this tree are taken only while its own drag runs.
    m_ownDragRunning = true;
    runDrag(m_drag);
    m_ownDragRunning = false;
}

// An event with no source counts as this tree's own as long as its drag is running; one that names
// another widget does not.
bool KZTreeWidget::isOwnDrag(const QDropEvent *event) const
{
    return m_ownDragRunning && (!event->source() || event->source() == this);
}

void KZTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!isOwnDrag(event)) {
        event->ignore();
        return;
    }
    if (data->hasFormat(nodeMimeType())) {
        KZNode *node = nodeFromMimeData(data, nodeMimeType());
        // Node payloads have to be scene nodes. Tag payloads are let in unseen, and dropTag checks
        // them.
        if (node && isSceneNode(node->nodeType())) {
            event->acceptProposedAction();
            return;
        }
    } else if (data->hasFormat(tagMimeType())) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void KZTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint point = event->pos();
    // Event points and row rectangles are in viewport coordinates and the marker is a child of the
    // tree, so every marker position is moved down by the header's height, or by 0 when the header
    // is hidden.
    const int headerHeight = header()->isVisible() ? header()->height() : 0;
    QTreeWidgetItem *source = dragItem();
    if (m_pressArea == TagArea) {
        QRect icon;
        // Only the icons of the dragged tag's own row are tested, as tags are reordered within one
        // node. The marker is a bar 3 wide that starts 2 to the left of the icon under the
        // pointer.
        if (tagIndexAt(source, point, &icon) < 0) {
            m_dropIndicator->hide();
        } else {
            m_dropIndicator->setGeometry(icon.left() - 2, icon.top() + headerHeight, 3, icon.height());
            m_dropIndicator->show();
        }
        event->acceptProposedAction();
        return;
    }
    QTreeWidgetItem *target = itemAt(point);
    const int position = dropPosition(target, point, event->keyboardModifiers());
    QRect row;
    if (target) {
        const int left = header()->sectionViewportPosition(0);
        const QRect visual = visualItemRect(target);
        row = QRect(QPoint(left, visual.top()), QPoint(left + columnWidth(0) - 1, visual.bottom() + 1));
    }
    // A bar of 3 pixels around the row's top edge: for a row that starts at y 40 it covers 39 to
    // 41.
    const QRect line(row.left(), row.top() - 1, row.width(), 3);
    switch (position) {
    case 1:
        // The check state of column 0 is used as the row's drop mark: Checked for inside,
        // PartiallyChecked for the top edge and Unchecked for none. The target is not null here,
        // since dropPosition gives only 0 or -1 without one.
        target->setCheckState(0, Qt::Checked);
        m_dropIndicator->setGeometry(row.translated(0, headerHeight));
        m_dropIndicator->show();
        break;
    case 2:
    case 3:
        target->setCheckState(0, Qt::PartiallyChecked);
        m_dropIndicator->setGeometry(line.translated(0, headerHeight));
        m_dropIndicator->show();
        break;
    case 0:
        m_dropIndicator->hide();
        break;
    default:
        if (target)
            target->setCheckState(0, Qt::Unchecked);
        m_dropIndicator->hide();
        break;
    }
    // Accepted even where the position is refused, so that the drop still arrives; dropNode works
    // out the position again and turns it down there.
    event->acceptProposedAction();
}

void KZTreeWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropIndicator->hide();
    QTreeWidget::dragLeaveEvent(event);
}

void KZTreeWidget::dropEvent(QDropEvent *event)
{
    m_dropIndicator->hide();
    // The move is made by the commands below. The base class handler is not called and no action
    // is reported, so Qt moves or removes no rows of its own.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (!isOwnDrag(event)) {
        illegalNodes();
        return;
    }
    // Data that carries both formats is treated as a node.
    if (event->mimeData()->hasFormat(tagMimeType()) && !event->mimeData()->hasFormat(nodeMimeType()))
        dropTag(event);
    else if (event->mimeData()->hasFormat(nodeMimeType()))
        dropNode(event);
}

void KZTreeWidget::dropTag(QDropEvent *event)
{
    KZSolution *solution = KZSolution::instance();
    QTreeWidgetItem *source = dragItem();
    KZContainerNode *owner = containerFromItem(source);
    auto *tag = qobject_cast<KZTagBase *>(nodeFromMimeData(event->mimeData(), tagMimeType()));
    // Only a live tag of the dragged row's own node moves.
    if (!solution || !owner || !tag || tag->isDeleted() || !owner->containsTag(tag) || tag->owner() != owner) {
        illegalNodes();
        return;
    }
    // The index is where the tag should stand. Dragging tag 0 onto tag 2 passes 1, one less for
    // the place the tag itself leaves; dragging tag 2 onto tag 0 passes 0. A drop beside the icons
    // gives -1 and so the tag count, the end of the list. A drop on the tag's own icon does
    // nothing.
    int index = tagIndexAt(source, event->pos());
    if (index == m_pressedTagIndex)
        return;
    if (m_pressedTagIndex < index)
        --index;
    if (index < 0)
        index = owner->getTagCount();
    solution->pushCommand(new moveTagCommand(owner, tag, index));
}

void KZTreeWidget::dropNode(QDropEvent *event)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    QTreeWidgetItem *source = dragItem();
    KZNode *node = nodeFromItem(source);
    KZNode *payload = nodeFromMimeData(event->mimeData(), nodeMimeType());
    auto *payloadContainer = qobject_cast<KZContainerNode *>(payload);
    // The payload must name the dragged row's node, and that node must be in the scene.
    if (!solution || !project || !node || payload != node || !payloadContainer || payloadContainer->isDeleted()
        || !project->contains(payload)) {
        illegalNodes();
        return;
    }
    const QPoint point = event->pos();
    QTreeWidgetItem *target = itemAt(point);
    const Qt::KeyboardModifiers modifiers = event->keyboardModifiers();
    const int position = dropPosition(target, point, modifiers);
    if (target)
        target->setCheckState(0, Qt::Unchecked);
    KZNode *reference = nullptr;
    switch (position) {
    case 0:
        break;
    case 1: {
        reference = nodeFromItem(target);
        if (!reference)
            return;
        const bool control = modifiers & Qt::ControlModifier;
        // This has to come before the test for root-only types, which returns for every bone
        // container and would make the merge impossible to reach.
        if (control && node->nodeType() == N_BONECONTAINER && reference->nodeType() == N_BONECONTAINER) {
            mergeBoneContainers(node, reference);
            return;
        }
        if (m_rootOnlyTypes.contains(node->nodeType()))
            return;
        if (control && node->nodeType() == N_MESH && reference->nodeType() == N_MESH) {
            mergeMeshes(node, reference);
            return;
        }
        // The row is already the only child of this target, so the move would change nothing.
        if (source->parent() == target && target->childCount() == 1)
            return;
        break;
    }
    case 2:
    case 3:
        reference = nodeFromItem(target);
        if (!reference)
            return;
        break;
    default:
        return;
    }
    // Only a modifier can be passed as hidden, when the filter hides modifiers, and never at
    // position 2, the top edge of a top-level row.
    const bool hide = position != 2 && isModifier(node->nodeType()) && solution->nodeFilter()
                      && solution->nodeFilter()->hideModifiers;
    // Tested before the macro is opened, so a refused move does not leave an empty macro behind.
    if (!moveNodeCommand::canMove(position, reference, node))
        return;
    KZUndoMacro macro(solution, tr("Move Node"));
    project->moveNode(position, reference, node, hide);
    project->updateSelection();
}

// Only Ok counts as consent; any other answer leaves both nodes as they are.
bool KZTreeWidget::askMerge()
{
    KZDialogService::Message message;
    message.icon = QMessageBox::Question;
    message.text = QCoreApplication::translate("QObject", "Are you sure to merge?");
    message.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    QWidget *parent = window();
    return KZDialogService::instance()->ask(parent, message) == QMessageBox::Ok;
}

void KZTreeWidget::mergeMeshes(KZNode *source, KZNode *target)
{
    auto *from = qobject_cast<KZMeshNode *>(source);
    auto *into = qobject_cast<KZMeshNode *>(target);
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    // The question stands last in the condition, so the user is asked only when the merge could go
    // ahead, and the macro is opened only after a yes.
    if (!from || !into || from == into || !solution || !project || !askMerge())
        return;
    KZUndoMacro macro(solution, tr("Merge Node"));
    KZMergeMap map;
    mergeMesh(map, into, from);
    // The source is deleted after its content has been merged, in the same macro, so both belong
    // to one undo step.
    project->deleteNode(from);
    project->updateSelection();
}

void KZTreeWidget::mergeBoneContainers(KZNode *source, KZNode *target)
{
    auto *from = qobject_cast<KZBoneContainer *>(source);
    auto *into = qobject_cast<KZBoneContainer *>(target);
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!from || !into || from == into || !solution || !project || !askMerge())
        return;
    KZUndoMacro macro(solution, tr("Merge RootBone"));
    // A list of its own for the loop: each command takes a bone out of the source container, and
    // the loop must not run over a list that shrinks under it.
    const QList<KZBone *> bones = from->bones();
    for (KZBone *bone : bones)
        solution->pushCommand(new moveBoneToOtherContainerCommand(from, into, bone));
    // The source container goes last, once its bones have been moved to the other one.
    project->deleteNode(from);
    project->updateSelection();
}
