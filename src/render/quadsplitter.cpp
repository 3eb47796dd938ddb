/*
 * Arranges four widgets in a two by two grid and lets the user drag the bars between them. Mouse
 * handling on a bar changes stored ratios; layout() then turns ratios, size limits and margins
 * into pixel geometry for panes and bars. The next drag or crossing test starts from the bar
 * positions that layout() left, so a layout has to come first. The bars are child widgets of the
 * splitter, while the state they share is a member of it and is destroyed before them.
 */
#include "render/quadsplitter.h"

#include "render/dualsplitter.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

// --- Bar ---------------------------------------------------------------------------------------

AdvSplitter::AdvSplitter(int orientation, QuadSplitterPrivate *owner, QWidget *parent)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_owner(owner)
{
    // Without tracking, Qt sends move events only while a button is down, and the cursor could not
    // change on hovering over the crossing.
    setMouseTracking(true);
    setCursor(splitCursor());
}

AdvSplitter::~AdvSplitter() = default;

Qt::CursorShape AdvSplitter::splitCursor() const
{
    return m_orientation == 1 ? Qt::SplitHCursor : Qt::SplitVCursor;
}

bool AdvSplitter::inCrossingZone(const QPoint &point) const
{
    // The owner pointer clears itself when the shared state is destroyed, which happens before the
    // base class deletes the bars.
    if (!m_owner)
        return false;
    const int f = m_owner->offset();
    const int half = m_owner->crossingZone / 2;
    int c = 0;
    int along = 0;
    if (m_orientation == 1) {
        // The other bar's offset is scaled from the available length to this bar's length, which
        // is longer by one bar thickness, so the centre falls inside the other bar. With 400
        // available, a bar 405 long and the other bar at offset 200, c is floor(0.5 + 202.5) =
        // 203, and a zone of 30 accepts positions 189 to 217.
        c = int(std::floor(0.5 + double(height()) * (m_owner->secondBar->y() - f) / m_owner->availableHeight()));
        along = point.y();
    } else {
        c = int(std::floor(0.5 + double(width()) * (m_owner->firstBar->x() - f) / m_owner->availableWidth()));
        along = point.x();
    }
    return c - half < along && along < c + half;
}

void AdvSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_owner)
        return;
    m_pressed = 1;
    // Decided once at the press, so a drag keeps its mode even when the mouse leaves the zone.
    m_crossing = inCrossingZone(event->pos());
    setCursor(m_crossing ? Qt::SizeAllCursor : splitCursor());
    // Kept in the parent's coordinates because the bar moves during the drag and its own
    // coordinates move with it.
    m_pressPosition = mapToParent(event->pos());
    // Both bar positions are saved, since a crossing drag moves the two together.
    m_owner->pressPoint = QPoint(m_owner->firstBar->x(), m_owner->secondBar->y());
}

void AdvSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        setCursor(inCrossingZone(event->pos()) ? Qt::SizeAllCursor : splitCursor());
    else
        setCursor(m_crossing ? Qt::SizeAllCursor : splitCursor());
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || !m_owner)
        return;
    const QPoint delta = mapToParent(event->pos()) - m_pressPosition;
    const int f = m_owner->offset();
    // The start position plus the whole mouse travel gives the new ratio, so rounding does not add
    // up over many moves. With an offset of 5, a bar pressed at x 205, a travel of 20 and 400
    // available, x is (205 - 5 + 20) / 400 = 0.55. The result is not limited to 0..1 here.
    const double x = double(m_owner->pressPoint.x() - f + delta.x()) / m_owner->availableWidth();
    const double y = double(m_owner->pressPoint.y() - f + delta.y()) / m_owner->availableHeight();
    if (m_crossing) {
        m_owner->firstBar->setRatio(x);
        m_owner->secondBar->setRatio(y);
    } else {
        m_ratio = m_orientation == 1 ? x : y;
    }
    m_owner->layout();
}

void AdvSplitter::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = 0;
    m_crossing = false;
}

// Qt delivers the second press of a double-click here instead of to mousePressEvent(), so it
// starts no drag.
void AdvSplitter::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_ratio = 0.5;
    if (m_owner) {
        if (inCrossingZone(event->pos())) {
            m_owner->firstBar->setRatio(0.5);
            m_owner->secondBar->setRatio(0.5);
        }
        m_owner->layout();
    }
    m_crossing = false;
}

void AdvSplitter::paintEvent(QPaintEvent *)
{
    // The gap shows the splitter's background.
}

// --- Private part ------------------------------------------------------------------------------

QuadSplitterPrivate::QuadSplitterPrivate(QuadSplitter *splitter)
    : owner(splitter)
{
    // Parented to the splitter, which deletes them; this object only refers to them.
    firstBar = new AdvSplitter(1, this, splitter);
    secondBar = new AdvSplitter(2, this, splitter);
}

QuadSplitterPrivate::~QuadSplitterPrivate() = default;

int QuadSplitterPrivate::offset() const
{
    return owner->frameWidth() + margin;
}

int QuadSplitterPrivate::availableWidth() const
{
    // The length the two panes share: a width of 415 with an offset of 5 and a bar of 5 leaves
    // 400.
    return owner->width() - 2 * offset() - barThickness;
}

int QuadSplitterPrivate::availableHeight() const
{
    return owner->height() - 2 * offset() - barThickness;
}

// Gathers the limits of each row and column, splits both lengths by the bars' ratios, then places
// panes and bars. The ratios themselves stay unchanged, so a pane held at a limit can return to
// its share when there is room again.
void QuadSplitterPrivate::layout()
{
    int colMin[2] = {0, 0}, colMax[2] = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    int rowMin[2] = {0, 0}, rowMax[2] = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    for (int slot = 0; slot < 4; ++slot) {
        QWidget *w = widgets[slot];
        // A widget that was deleted or given another parent loses its slot here, so it is no
        // longer moved or counted.
        if (!w || w->parentWidget() != owner) {
            widgets[slot] = nullptr;
            continue;
        }
        const int row = slot / 2, column = slot % 2;
        // Two panes share a column, so the larger minimum and the smaller maximum apply: minimum
        // widths of 0 and 80 with a pane size of 30 give 80. A column with both slots empty keeps
        // a minimum of 0.
        colMin[column] = std::max(colMin[column], std::max(minimumPaneSize, w->minimumWidth()));
        colMax[column] = std::min(colMax[column], w->maximumWidth());
        rowMin[row] = std::max(rowMin[row], std::max(minimumPaneSize, w->minimumHeight()));
        rowMax[row] = std::min(rowMax[row], w->maximumHeight());
    }
    const int f = offset();
    const int t = barThickness;
    const int availW = availableWidth();
    const int availH = availableHeight();
    const int w0 = splitterPaneLength(availW, firstBar->ratio(), colMin[0], colMax[0], colMin[1], colMax[1]);
    const int h0 = splitterPaneLength(availH, secondBar->ratio(), rowMin[0], rowMax[0], rowMin[1], rowMax[1]);
    // The second column and row take whatever the first leaves, so panes and bar fill the inner
    // area exactly. With w0 = 150 of 400, an offset of 5 and a bar of 5, the second column starts
    // at 160 and is 250 wide.
    const QRect cells[4] = {QRect(f, f, w0, h0), QRect(f + w0 + t, f, availW - w0, h0),
                            QRect(f, f + h0 + t, w0, availH - h0),
                            QRect(f + w0 + t, f + h0 + t, availW - w0, availH - h0)};
    for (int slot = 0; slot < 4; ++slot) {
        if (widgets[slot])
            widgets[slot]->setGeometry(cells[slot]);
    }
    firstBar->setGeometry(f + w0, f, t, owner->height() - 2 * f);
    secondBar->setGeometry(f, f + h0, owner->width() - 2 * f, t);
    // Widgets added later would otherwise be stacked above the bars. The horizontal bar is raised
    // last and so receives the mouse where the two cross.
    firstBar->raise();
    secondBar->raise();
}

// --- Splitter ----------------------------------------------------------------------------------

QuadSplitter::QuadSplitter(QWidget *parent)
    : QFrame(parent)
    , d(std::make_unique<QuadSplitterPrivate>(this))
{
}

QuadSplitter::~QuadSplitter() = default;

void QuadSplitter::setWidget(QWidget *widget, int row, int column)
{
    if (!widget)
        return;
    if (row < 0 || row > 1 || column < 0 || column > 1) {
        qWarning("QGridLayout: Cannot add %s/%s to %s/%s at row %d column %d",
                 widget->metaObject()->className(), qUtf8Printable(widget->objectName()),
                 metaObject()->className(), qUtf8Printable(objectName()), row, column);
        return;
    }
    // Worked out before setParent(), which hides the widget. A widget that was hidden explicitly
    // stays hidden.
    const bool show = isVisible()
                      && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
    if (widget->parentWidget() != this)
        widget->setParent(this);
    if (show)
        widget->show();
    d->widgets[2 * row + column] = widget;
    d->layout();
}

QWidget *QuadSplitter::widget(int row, int column) const
{
    if (row < 0 || row > 1 || column < 0 || column > 1)
        return nullptr;
    return d->widgets[2 * row + column];
}

double QuadSplitter::ratio(int index) const
{
    return (index == 1 ? d->firstBar : d->secondBar)->ratio();
}

void QuadSplitter::setRatio(int index, double ratio)
{
    (index == 1 ? d->firstBar : d->secondBar)->setRatio(ratio);
    d->layout();
}

// Stores the ratios without a layout, unlike setRatio(); the bars move at the next one.
void QuadSplitter::resetRatios()
{
    d->firstBar->setRatio(0.5);
    d->secondBar->setRatio(0.5);
}

int QuadSplitter::margin() const { return d->margin; }
// Like the other size setters, this stores the value without a layout; geometry follows at the
// next resize, setRatio() or setWidget().
void QuadSplitter::setMargin(int margin) { d->margin = margin; }
int QuadSplitter::handleWidth() const { return d->barThickness; }
void QuadSplitter::setHandleWidth(int width) { d->barThickness = width; }
int QuadSplitter::minimumPaneSize() const { return d->minimumPaneSize; }
void QuadSplitter::setMinimumPaneSize(int size) { d->minimumPaneSize = size; }
int QuadSplitter::crossingZone() const { return d->crossingZone; }
void QuadSplitter::setCrossingZone(int size) { d->crossingZone = size; }
int QuadSplitter::availableWidth() const { return d->availableWidth(); }
int QuadSplitter::availableHeight() const { return d->availableHeight(); }

// Read back from the bar's geometry, so it differs from ratio() where a limit held a pane: a first
// column kept at 30 of 400 gives 0.075, whatever ratio was asked for.
double QuadSplitter::positionRatio(int index) const
{
    if (index == 1)
        return double(d->firstBar->x() - d->offset()) / d->availableWidth();
    return double(d->secondBar->y() - d->offset()) / d->availableHeight();
}

AdvSplitter *QuadSplitter::verticalBar() const
{
    return d->firstBar;
}

AdvSplitter *QuadSplitter::horizontalBar() const
{
    return d->secondBar;
}

void QuadSplitter::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    d->layout();
}
