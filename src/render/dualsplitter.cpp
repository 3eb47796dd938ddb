/*
 * Places two panes and a draggable bar from a single stored ratio. Dragging, double-clicking,
 * setRatio, setWidget and resizing all end in DualSplitterPrivate::layout, which turns the ratio
 * into pixels within the panes' limits and moves the widgets. The ratio itself is stored as given;
 * limits apply only to the resulting geometry, so a pane can return to its proportion once there
 * is room again.
 */
#include "render/dualsplitter.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

int splitterPaneLength(int available, double ratio, int min0, int max0, int min1, int max1)
{
    int length = int(std::floor(available * ratio + 0.5));
    length = std::max(length, min0);
    length = std::min(length, max0);
    // The second pane's limits come last and win over the first pane's. With 50 available, ratio
    // 0.5 and both minimums 30, the length goes from 25 to 30, the rest of 20 is too small, and
    // the first pane ends at 20.
    const int rest = available - length;
    if (rest < min1)
        length = available - min1;
    if (rest > max1)
        length = available - max1;
    return length;
}

// --- Bar ---------------------------------------------------------------------------------------

AdvDualSplitter::AdvDualSplitter(int orientation, DualSplitterPrivate *owner, QWidget *parent)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_owner(owner)
{
    // Move events then arrive without a pressed button too, so mouseMoveEvent has to test for a
    // drag itself.
    setMouseTracking(true);
    setCursor(orientation == 1 ? Qt::SplitHCursor : Qt::SplitVCursor);
}

AdvDualSplitter::~AdvDualSplitter() = default;

void AdvDualSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_owner)
        return;
    m_pressed = 1;
    setCursor(m_orientation == 1 ? Qt::SplitHCursor : Qt::SplitVCursor);
    // Kept in the parent's coordinates because the bar moves under the pointer during the drag,
    // which would shift positions measured in the bar itself.
    m_pressPosition = mapToParent(event->pos());
    m_owner->pressPoint = QPoint(m_owner->firstBar->x(), m_owner->secondBar->y());
}

void AdvDualSplitter::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(Qt::SplitHCursor);
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || !m_owner)
        return;
    // Measured from the press, not from the last move, so rounding does not add up. With offset 5,
    // the bar pressed at x = 150, a move of 30 and 350 available, the ratio becomes (150 - 5 + 30)
    // / 350 = 0.5.
    const QPoint delta = mapToParent(event->pos()) - m_pressPosition;
    const int f = m_owner->offset();
    if (m_orientation == 1)
        m_ratio = double(m_owner->pressPoint.x() - f + delta.x()) / m_owner->availableWidth();
    else
        m_ratio = double(m_owner->pressPoint.y() - f + delta.y()) / m_owner->availableHeight();
    m_owner->layout();
}

void AdvDualSplitter::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = 0;
}

void AdvDualSplitter::mouseDoubleClickEvent(QMouseEvent *)
{
    m_ratio = 0.5;
    if (m_owner)
        m_owner->layout();
}

void AdvDualSplitter::paintEvent(QPaintEvent *)
{
    // The gap shows the splitter's background.
}

// --- Private part ------------------------------------------------------------------------------

DualSplitterPrivate::DualSplitterPrivate(DualSplitter *splitter)
    : owner(splitter)
{
    firstBar = new AdvDualSplitter(1, this, splitter);
    secondBar = new AdvDualSplitter(2, this, splitter);
    // Child widgets appear together with their parent unless hidden explicitly.
    secondBar->hide();
}

// The bars are children of the splitter and outlive this object for a moment: the splitter's
// unique_ptr member goes first, then the QWidget base deletes its children. Their QPointer to this
// object reads null by then.
DualSplitterPrivate::~DualSplitterPrivate() = default;

int DualSplitterPrivate::offset() const
{
    return owner->frameWidth() + margin;
}

int DualSplitterPrivate::availableWidth() const
{
    return owner->width() - 2 * offset() - barThickness;
}

int DualSplitterPrivate::availableHeight() const
{
    return owner->height() - 2 * offset() - barThickness;
}

void DualSplitterPrivate::layout()
{
    // An empty slot keeps these values and so puts no limit on the other pane.
    int colMin[2] = {0, 0};
    int colMax[2] = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    for (int i = 0; i < 2; ++i) {
        QWidget *w = widgets[i];
        // QPointer covers deleted widgets; the parent test drops a widget that has since been
        // moved to another parent.
        if (!w || w->parentWidget() != owner) {
            widgets[i] = nullptr;
            continue;
        }
        colMin[i] = std::max(colMin[i], std::max(minimumPaneSize, w->minimumWidth()));
        colMax[i] = std::min(colMax[i], w->maximumWidth());
    }
    const int f = offset();
    const int t = barThickness;
    const int available = availableWidth();
    const int h = owner->height() - 2 * f;
    const int w0 = splitterPaneLength(available, firstBar->ratio(), colMin[0], colMax[0], colMin[1], colMax[1]);
    if (widgets[0])
        widgets[0]->setGeometry(f, f, w0, h);
    if (widgets[1])
        widgets[1]->setGeometry(f + w0 + t, f, available - w0, h);
    firstBar->setGeometry(f + w0, f, t, h);
    firstBar->raise();
}

// --- Splitter ----------------------------------------------------------------------------------

DualSplitter::DualSplitter(QWidget *parent)
    : QFrame(parent)
    , d(std::make_unique<DualSplitterPrivate>(this))
{
}

DualSplitter::~DualSplitter() = default;

void DualSplitter::setWidget(QWidget *widget, int index)
{
    if (!widget)
        return;
    if (index < 0 || index > 1) {
        qWarning("QGridLayout: Cannot add %s/%s to %s/%s at  column %d", widget->metaObject()->className(),
                 qUtf8Printable(widget->objectName()), metaObject()->className(),
                 qUtf8Printable(objectName()), index);
        return;
    }
    // Read before setParent, which hides the widget. A widget the caller hid explicitly stays
    // hidden; one that was merely never shown is shown if the splitter is visible.
    const bool show = isVisible()
                      && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
    if (widget->parentWidget() != this)
        widget->setParent(this);
    if (show)
        widget->show();
    d->widgets[index] = widget;
    d->layout();
}

QWidget *DualSplitter::widget(int index) const
{
    return index >= 0 && index < 2 ? d->widgets[index].data() : nullptr;
}

double DualSplitter::ratio(int) const
{
    return d->firstBar->ratio();
}

void DualSplitter::setRatio(int, double ratio)
{
    d->firstBar->setRatio(ratio);
    d->layout();
}

int DualSplitter::margin() const { return d->margin; }
// Unlike setRatio, these setters do not lay out again: panes and bar keep their geometry until the
// next layout, such as a resize or a drag.
void DualSplitter::setMargin(int margin) { d->margin = margin; }
int DualSplitter::handleWidth() const { return d->barThickness; }
void DualSplitter::setHandleWidth(int width) { d->barThickness = width; }
int DualSplitter::minimumPaneSize() const { return d->minimumPaneSize; }
void DualSplitter::setMinimumPaneSize(int size) { d->minimumPaneSize = size; }
int DualSplitter::crossingZone() const { return d->crossingZone; }
void DualSplitter::setCrossingZone(int size) { d->crossingZone = size; }
int DualSplitter::availableWidth() const { return d->availableWidth(); }
int DualSplitter::availableHeight() const { return d->availableHeight(); }

double DualSplitter::positionRatio() const
{
    // Taken from where the bar really is, so it differs from ratio() when a pane limit has held
    // the bar back.
    return double(d->firstBar->x() - d->offset()) / d->availableWidth();
}

AdvDualSplitter *DualSplitter::bar() const
{
    return d->firstBar;
}

void DualSplitter::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    d->layout();
}
