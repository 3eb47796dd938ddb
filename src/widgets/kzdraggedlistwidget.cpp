/*
 * Reorders the rows of a list through a drag that starts and ends in the same widget. A left press
 * remembers the row and the start point, a long enough move builds the drag with its payload and
 * picture, and the drag events check that payload before showing the insertion line or moving the
 * row. The remembered row and the running drag are the shared state: a drop moves nothing unless
 * both are still valid. Handlers also emit signals, some before and some after the base class has
 * run, and that order decides whose answer to an event stands.
 */
#include "widgets/kzdraggedlistwidget.h"

#include "app/kzutility.h"
#include "scene/kzdrag.h"
#include "widgets/kzmarquee.h"

#include <QApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// Writes the address as a fixed 64-bit number, so the payload is 8 bytes long whatever the pointer
// size. isOwnPayload reads it back with the same stream type and must be changed together with
// this.
QByteArray payloadOf(const QObject *list)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << quint64(quintptr(list));
    return bytes;
}

} // namespace

// --- KZDraggedListWidget --------------------------------------------------------------------

KZDraggedListWidget::KZDraggedListWidget(QWidget *parent)
    : QListWidget(parent)
{
    // setItemDelegate does not take ownership, so the parent given here is what frees the
    // delegate.
    m_delegate = new draggedListWidgetDelegate(this);
    m_marquee = new KZMarquee(this);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAlternatingRowColors(false);
    // The view itself must not start drags: startItemDrag does that with its own payload and
    // picture. The built-in drop indicator is off because the marquee takes its place.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setItemDelegate(m_delegate);
}

KZDraggedListWidget::~KZDraggedListWidget() = default;

KZDrag *KZDraggedListWidget::currentDrag() const
{
    return m_drag;
}

QString KZDraggedListWidget::mimeType()
{
    return QStringLiteral("application/qobjectPtr");
}

QListWidgetItem *KZDraggedListWidget::draggedItem() const
{
    // The persistent index is turned into an item at each call, so rows inserted or removed since
    // the press cannot leave a stale pointer behind.
    return m_draggedIndex.isValid() ? item(m_draggedIndex.row()) : nullptr;
}

bool KZDraggedListWidget::isOwnPayload(const QMimeData *data) const
{
    // Only the data of the drag this list started, in this process and still running; an
    // in-process drop hands over the drag's own data object. The address is compared, never
    // followed.
    if (data == nullptr || m_drag.isNull() || data != m_drag->mimeData()
        || !data->hasFormat(mimeType()))
        return false;
    // A payload shorter than 8 bytes puts the stream in an error state, which the status test
    // turns into a refusal.
    QDataStream stream(data->data(mimeType()));
    quint64 address = 0;
    stream >> address;
    return stream.status() == QDataStream::Ok && address == quint64(quintptr(this));
}

void KZDraggedListWidget::mousePressEvent(QMouseEvent *event)
{
    // Each press forgets the previous row first, so a press on empty space or with another button
    // leaves nothing to drag.
    m_dragStartPos = QPoint(0, 0);
    m_draggedIndex = QPersistentModelIndex();
    // The menu is only armed here and is requested on release, at the point of the press. A press
    // of a button other than these two disarms it again.
    if (event->button() == Qt::RightButton || event->button() == Qt::BackButton) {
        m_pressPos = event->pos();
        m_contextMenuPending = true;
    } else {
        m_contextMenuPending = false;
    }
    if (event->button() == Qt::LeftButton) {
        if (QListWidgetItem *pressed = itemAt(event->pos())) {
            m_draggedIndex = indexFromItem(pressed);
            m_dragStartPos = event->pos();
        }
    }
    // A middle press is kept from the base class, so it does not change the selection or the
    // current row. Listeners still hear of it.
    if (event->button() == Qt::MiddleButton) {
        emit onMousePressEvent(event);
        return;
    }
    QListWidget::mousePressEvent(event);
    emit onMousePressEvent(event);
}

void KZDraggedListWidget::mouseMoveEvent(QMouseEvent *event)
{
    // With a row pressed, moves no longer reach the base class, which could otherwise extend the
    // selection while the user is about to drag.
    if (draggedItem() == nullptr) {
        QListWidget::mouseMoveEvent(event);
        return;
    }
    // The distance is the sum of both axes. With a start distance of 10, moving 6 right and 4 down
    // starts the drag, while 6 and 3 does not yet.
    if ((event->buttons() & Qt::LeftButton) && m_dragStartPos != QPoint(0, 0)
        && (event->pos() - m_dragStartPos).manhattanLength()
               >= QApplication::startDragDistance())
        startItemDrag();
}

void KZDraggedListWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_contextMenuPending)
        emit onContextMenu(m_pressPos);
    m_contextMenuPending = false;
    QListWidget::mouseReleaseEvent(event);
}

void KZDraggedListWidget::keyPressEvent(QKeyEvent *event)
{
    QListWidget::keyPressEvent(event);
    emit onKeyPressEvent(event);
}

void KZDraggedListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Listeners answer first. For the list's own drag the acceptance below has the last word,
    // while for other data the listener's answer stands, since the base class is not called.
    emit onDragEnterEvent(event);
    if (isOwnPayload(event->mimeData()))
        event->acceptProposedAction();
}

void KZDraggedListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class goes first because it may ignore the event, and the acceptance below must
    // come after that. The signal comes last, so a listener can still overrule both.
    QListWidget::dragMoveEvent(event);
    // Data without this format is left to the base class and the listeners. Data with the format
    // but from another drag only hides the line.
    if (event->mimeData() != nullptr && event->mimeData()->hasFormat(mimeType())) {
        if (isOwnPayload(event->mimeData())) {
            event->acceptProposedAction();
            showMarqueeAt(event->pos());
        } else {
            m_marquee->hide();
        }
    }
    emit onDragMoveEvent(event);
}

void KZDraggedListWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_marquee->hide();
    QListWidget::dragLeaveEvent(event);
    emit onDragLeaveEvent(event);
}

void KZDraggedListWidget::dropEvent(QDropEvent *event)
{
    bool moved = false;
    QListWidgetItem *dragged = draggedItem();
    if (dragged != nullptr && isOwnPayload(event->mimeData())) {
        // Both rows are read before the item is taken out, because taking it shifts every row
        // below it up by one.
        const int from = row(dragged);
        QListWidgetItem *target = itemAt(event->pos());
        const int to = target != nullptr ? row(target) : -1;
        // From here until it is inserted again the item belongs to this function, so no path
        // between the two may return early.
        QListWidgetItem *taken = takeItem(from);
        // With rows A B C D, dropping A (0) on C (2) inserts at 1, as C has moved up, and gives B
        // A C D. Dropping D (3) on B (1) inserts at 1 and gives A D B C. A row dropped on itself
        // returns to its old place.
        if (to >= 0)
            insertItem(from < to ? to - 1 : to, taken);   // before the row it was dropped on
        else
            addItem(taken);
        // Taking the item out made another row current, so the moved one is selected again.
        setCurrentItem(taken);
        m_draggedIndex = QPersistentModelIndex();
        // Taken before the base handling runs, so that it moves nothing itself.
        event->acceptProposedAction();
        moved = true;
        viewport()->update();
    }
    m_marquee->hide();
    // The base handler may change the event's answer, so a completed move is accepted once more
    // after it.
    QListWidget::dropEvent(event);
    if (moved)
        event->acceptProposedAction();
    emit onDropEvent(event);
}

void KZDraggedListWidget::showMarqueeAt(const QPoint &point)
{
    QListWidgetItem *under = itemAt(point);
    // Over the empty space below the rows no line is shown, although a drop there is valid and
    // appends the row.
    if (draggedItem() == nullptr || under == nullptr) {
        m_marquee->hide();
        return;
    }
    // Item rectangles are in viewport coordinates; the marquee is a child of the list itself.
    const QRect itemRect = visualItemRect(under).translated(viewport()->geometry().topLeft());
    // The line lies on the top edge of the row because the drop inserts before it.
    m_marquee->setGeometry(itemRect.left(), itemRect.top(), itemRect.width(), dpiScaled(2));
    m_marquee->show();
    // The viewport is a sibling of the marquee and would cover the line if it were stacked higher.
    m_marquee->raise();
}

void KZDraggedListWidget::startItemDrag()
{
    QListWidgetItem *dragged = draggedItem();
    if (dragged == nullptr)
        return;

    auto *data = new QMimeData;
    data->setData(mimeType(), payloadOf(this));
    // The drag is stored before it starts because isOwnPayload compares incoming data with this
    // drag's data object. Once the drag is deleted the pointer becomes null and payloads are
    // refused.
    m_drag = new KZDrag(this);
    m_drag->setMimeData(data);

    QFont bold = font();
    bold.setBold(true);
    const QString text = dragged->text();
    const QSize size = QFontMetrics(bold).boundingRect(text).size();
    // An empty text has no area to paint on, so the drag then runs without a picture.
    if (!size.isEmpty()) {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QColor color = palette().color(QPalette::BrightText);
        color.setAlpha(224);
        painter.setPen(color);
        painter.setFont(bold);
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft, text);
        painter.end();
        m_drag->setPixmap(pixmap);
    }
    // The pointer disappears while the text is dragged.
    QPixmap cursor(6, 6);
    cursor.fill(Qt::transparent);
    m_drag->setDragCursor(cursor, Qt::MoveAction);
    m_drag->setHotSpot(QPoint(2, 6));

    // Emitted when the drag is complete but not yet started, so a listener can still reach it
    // through currentDrag().
    emit onPreDrag(dragged);
    m_drag->startEx(Qt::MoveAction);
}

// --- draggedListWidgetDelegate --------------------------------------------------------------

draggedListWidgetDelegate::draggedListWidgetDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

draggedListWidgetDelegate::~draggedListWidgetDelegate() = default;

void draggedListWidgetDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // The painter is shared with the other rows, so the pen and font set here must be restored at
    // the end.
    painter->save();
    const QString text = index.data(Qt::DisplayRole).toString();
    const QPalette &palette = option.palette;
    QRect r = option.rect;
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(r, palette.color(QPalette::Base).lighter(180));
        painter->setPen(palette.color(QPalette::BrightText));
    } else {
        painter->setPen(palette.color(QPalette::Text));
    }
    // The same font measures and draws the text; with two different fonts the elision would not
    // match what is painted.
    const QFont font = QApplication::font();
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width());
    // The option may come without a widget, in which case the application's style supplies the
    // margin.
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // setLeft moves only the left edge, so the rectangle changes its width and keeps its right
    // edge.
    r.setLeft(style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1);
    painter->setFont(font);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, elided);
    painter->restore();
}

QSize draggedListWidgetDelegate::sizeHint(const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    // Keeps the base width and makes each row two pixels taller.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 2);
}
