/*
 * Runs a command bar that the user can rearrange: its mouse handling, the frame it draws while
 * floating, and its edit menu. The bar filters its own events: a press sets the drag, close and
 * menu flags, later moves and the release act on them, and what the filter does not take goes on
 * to QToolBar. The edit menu is built from the action under the cursor and the commands registered
 * in KZSettings, and the action concerned travels in the entry's data. The chosen entry reaches
 * one of the slots, which checks that action again before changing the bar.
 */
#include "ui/kzcustomtoolbar.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzdockwidget.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolBar>

KZCustomToolbar::KZCustomToolbar(QWidget *parent)
    : QToolBar(parent)
{
    m_gripIcon = makeGripIcon(QStringLiteral(":/svg/Resources/show8.svg"));
    m_closeIcon = makeGripIcon(QStringLiteral(":/svg/Resources/close.svg"));
    setMouseTracking(true);
    hide();
    // Being its own filter, the bar sees mouse events before QToolBar's handlers and can swallow a
    // press that would otherwise start the built-in handling.
    installEventFilter(this);
    const QColor background = QApplication::palette().color(QPalette::Window);
    // Dark means that all three channels lie below 128: (50, 50, 50) counts, (50, 50, 140) does
    // not. This is decided once here, while paintEvent reads the palette anew.
    m_dark = background.red() < 128 && background.green() < 128 && background.blue() < 128;
}

KZCustomToolbar::~KZCustomToolbar() = default;

QRect KZCustomToolbar::gripZone() const
{
    const int m = style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, this);
    const int h = style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, this);
    return QRect(m, m, h, h);
}

// The side is the handle extent less one frame width, set in from the right edge by the frame
// width. With a width of 100, a frame of 2 and an extent of 10, the square starts at x = 90 and is
// 8 wide.
QRect KZCustomToolbar::closeSquare() const
{
    if (orientation() != Qt::Vertical)
        return QRect();
    const int m = style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, this);
    const int h = style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, this);
    const int side = h - m;
    return QRect(width() - m - side, m, side, side);
}

QRect KZCustomToolbar::handleArea() const
{
    QStyleOptionToolBar option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_ToolBarHandle, &option, this);
}

// Returns true when the press belongs to the floating strip and must not reach QToolBar. On false
// the filter carries on with its own press handling and then lets the tool bar have the event.
bool KZCustomToolbar::handlePress(QMouseEvent *event)
{
    m_dragging = false;
    m_menuRequested = false;
    m_closePressed = false;
    // Noted ahead of the early returns, so the edit menu also works on a docked bar and over its
    // buttons. The menu itself waits for the release.
    if (event->button() == Qt::RightButton || event->button() == Qt::BackButton)
        m_menuRequested = true;
    // Docked, the tool bar's own dragging serves.
    if (!isFloating() && allowedAreas() != Qt::NoToolBarArea)
        return false;
    // The grip is the tool bar's own handle, so the bar can dock again.
    if (gripZone().contains(event->pos()))
        return false;
    if (!handleArea().contains(event->pos()))
        return false;
    if (event->button() == Qt::LeftButton) {
        // Kept in global coordinates because the bar moves under the cursor during a drag, which
        // would shift local positions along with it.
        m_pressGlobalPos = event->globalPos();
        if (orientation() == Qt::Vertical && closeSquare().contains(event->pos()))
            m_closePressed = true;
        else
            m_dragging = true;
    }
    m_startPos = pos();
    return true;
}

bool KZCustomToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != this)
        return QToolBar::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // Only mouse events are read as mouse events.
    const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                         || type == QEvent::MouseMove;
    // Null for every other event type, so only the three mouse cases below may use it.
    auto *mouse = isMouse ? static_cast<QMouseEvent *>(event) : nullptr;
    switch (type) {
    case QEvent::MouseButtonPress:
        if (handlePress(mouse))
            return true;
        // A press that was not taken runs through the release code too, which clears the drag and
        // close flags. It cannot open the menu, because buttons() still contains the button just
        // pressed.
        Q_FALLTHROUGH();
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        if (type == QEvent::MouseButtonRelease && orientation() == Qt::Vertical && m_closePressed
            && closeSquare().contains(mouse->pos()))
            hide();
        m_closePressed = false;
        // Waits until no button is held: if the left button is still down when the right one comes
        // up, the menu opens at the later release.
        if (m_menuRequested && mouse->buttons() == Qt::NoButton) {
            m_menuRequested = false;
            showEditMenu();
            return true;
        }
        Q_FALLTHROUGH();
    case QEvent::MouseMove:
        m_gripHovered = gripZone().contains(mouse->pos());
        update(gripZone());
        // The threshold keeps a shaky click from moving the bar: an offset of (2, 1) adds up to 3
        // and is ignored, (2, 2) adds up to 4 and moves it.
        if (type == QEvent::MouseMove && m_dragging
            && (mouse->globalPos() - m_pressGlobalPos).manhattanLength() > 3) {
            // Computed from the press rather than the previous move, so no error builds up. A bar
            // at (100, 100), pressed at (110, 105) with the cursor now at (130, 115), goes to
            // (120, 110).
            move(m_startPos + (mouse->globalPos() - m_pressGlobalPos));
            return true;
        }
        break;
    case QEvent::HoverLeave:
        // A hover event is not read as a mouse event here, so the position comes from the cursor
        // itself.
        m_gripHovered = gripZone().contains(mapFromGlobal(QCursor::pos()));
        update(gripZone());
        break;
    default:
        break;
    }
    return false;
}

// Swaps the orientation of a floating bar. The old size suits the other direction, hence the
// resize to the new hint.
void KZCustomToolbar::mouseDoubleClickEvent(QMouseEvent *)
{
    if (!isFloating())
        return;
    setOrientation(orientation() == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal);
    resize(sizeHint());
}

void KZCustomToolbar::paintEvent(QPaintEvent *event)
{
    if (!isFloating()) {
        QToolBar::paintEvent(event);
        return;
    }
    const QPalette palette = QApplication::palette();
    const int m = style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, this);
    const int h = style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, this);
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A one-pixel pen draws the right and bottom lines just outside the given rectangle, so it is
    // made one smaller to keep them within the widget.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(m_dark ? palette.color(QPalette::Base) : palette.color(QPalette::Window).darker(120));
    painter.drawRect(frame);

    QRect strip = frame;
    if (orientation() == Qt::Horizontal)
        strip.setWidth(h + m);
    else
        strip.setHeight(h + m);
    // Leaves the frame's left and top lines uncovered by the strip.
    strip.adjust(1, 1, 0, 0);
    if (m_dark) {
        painter.fillRect(strip, blendColor(palette.color(QPalette::Window), palette.color(QPalette::Base), 50));
    } else {
        QLinearGradient gradient(strip.topLeft(), strip.bottomLeft());
        gradient.setColorAt(0, palette.color(QPalette::Window).darker(110));
        gradient.setColorAt(1, palette.color(QPalette::Window).darker(120));
        painter.fillRect(strip, gradient);
    }

    const int extent = dpiScaled(14);
    // Smaller than the zone that reacts to the cursor: with an extent of 10 and a frame of 2 the
    // picture is 8 wide, gripZone 10. Repainting gripZone therefore covers the whole picture.
    const QRect gripSquare(m, m, h - m, h - m);
    painter.drawPixmap(gripSquare, m_gripIcon.pixmap(extent, m_gripHovered ? QIcon::Active : QIcon::Normal,
                                                     m_gripHovered ? QIcon::On : QIcon::Off));
    if (orientation() == Qt::Vertical)
        painter.drawPixmap(closeSquare(), m_closeIcon.pixmap(extent, QIcon::Normal, QIcon::Off));
    painter.restore();
}

// Also remembers the action at the point, because onInsertActionDone places a new command after it
// once the menu has been used.
void KZCustomToolbar::fillEditMenu(QMenu *menu, const QPoint &barPos)
{
    m_actionUnderCursor = actionAt(barPos);
    const QList<QAction *> current = actions();
    if (QAction *target = m_actionUnderCursor) {
        const bool vertical = orientation() == Qt::Vertical;
        QAction *up = menu->addAction(vertical ? tr("Up") : tr("Left"));
        up->setEnabled(current.first() != target);
        QAction *down = menu->addAction(vertical ? tr("Down") : tr("Right"));
        down->setEnabled(current.last() != target);
        QAction *remove = menu->addAction(tr("Remove : ") + target->text());
        // The entries hold the target as a QObject pointer, the type that barActionOf and
        // onInsertActionDone read back.
        for (QAction *entry : {up, down, remove})
            entry->setData(QVariant::fromValue<QObject *>(target));
        connect(up, &QAction::triggered, this, [this, up] { onUpActionDone(up); });
        connect(down, &QAction::triggered, this, [this, down] { onDownActionDone(down); });
        connect(remove, &QAction::triggered, this, [this, remove] { onRemoveActionDone(remove); });
        menu->addSeparator();
    }
    const KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    for (const KZActionSource &group : settings->actionSources) {
        if (group.kind != 0 || !group.owner)
            continue;
        QMenu *sub = menu->addMenu(group.name);
        for (const QPointer<QAction> &command : settings->commandActions) {
            // A command belongs to the group whose owner is its parent. Commands that have been
            // destroyed read as null and are skipped.
            if (!command || command->parent() != group.owner)
                continue;
            QAction *entry = sub->addAction(command->text());
            entry->setEnabled(command->isEnabled());
            entry->setData(QVariant::fromValue<QObject *>(command.data()));
            connect(entry, &QAction::triggered, this, [this, entry] { onInsertActionDone(entry); });
        }
    }
}

void KZCustomToolbar::showEditMenu()
{
    // Read once, so that the action looked up and the place of the menu come from the same point
    // even if the mouse moves on.
    const QPoint cursor = QCursor::pos();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("customPanelEditMenu"));
    fillEditMenu(&menu, mapFromGlobal(cursor));
    menu.exec(cursor - QPoint(1, 1));
}

// Gives null for a missing entry, for data that is no action and for an action that is not on the
// bar; the calling slots then change nothing.
QAction *KZCustomToolbar::barActionOf(const QAction *entry) const
{
    if (!entry)
        return nullptr;
    auto *target = qobject_cast<QAction *>(entry->data().value<QObject *>());
    return target && actions().contains(target) ? target : nullptr;
}

void KZCustomToolbar::shrinkToContents()
{
    resize(minimumWidth(), sizeHint().height());
}

void KZCustomToolbar::onUpActionDone(QAction *entry)
{
    QAction *target = barActionOf(entry);
    const QList<QAction *> list = actions();
    const int i = list.indexOf(target);
    if (!target || i <= 0)
        return;
    removeAction(target);
    // The list was taken before the removal, so its indexes still hold. In A, B, C, moving C
    // (index 2) inserts it before B: A, C, B.
    insertAction(list.at(i - 1), target);
    shrinkToContents();
}

void KZCustomToolbar::onDownActionDone(QAction *entry)
{
    QAction *target = barActionOf(entry);
    const QList<QAction *> list = actions();
    const int i = list.indexOf(target);
    if (!target || i < 0 || i == list.size() - 1)
        return;
    removeAction(target);
    // Going down one place means landing before the action two further on. In A, B, C, D, moving B
    // (index 1) inserts it before D: A, C, B, D.
    if (i < list.size() - 2)
        insertAction(list.at(i + 2), target);
    else
        addAction(target);   // the second-to-last becomes the last
    shrinkToContents();
}

void KZCustomToolbar::onInsertActionDone(QAction *entry)
{
    if (!entry)
        return;
    // Only a live registered command goes onto the bar.
    auto *command = qobject_cast<QAction *>(entry->data().value<QObject *>());
    const KZSettings *settings = KZSettings::instance();
    if (!command || !settings || !settings->commandActions.contains(command))
        return;
    QAction *after = m_actionUnderCursor;
    if (after == command)
        return;
    // A command already on the bar moves.
    removeAction(command);
    // Read after the removal, since taking the command out may shift the indexes. In A, B, C,
    // inserting C after A leaves A, B, then puts C before B: A, C, B. With no action under the
    // cursor, or the last one, the command is appended.
    const QList<QAction *> list = actions();
    const int i = list.indexOf(after);
    if (after && i >= 0 && i < list.size() - 1)
        insertAction(list.at(i + 1), command);
    else
        addAction(command);
    resize(sizeHint());
}

void KZCustomToolbar::onRemoveActionDone(QAction *entry)
{
    QAction *target = barActionOf(entry);
    if (!target)
        return;
    // Only takes the action off this bar; the command itself lives on and can be inserted again.
    removeAction(target);
    shrinkToContents();
}
