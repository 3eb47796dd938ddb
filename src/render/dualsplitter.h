#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <memory>

class DualSplitter;
class DualSplitterPrivate;

// The length of the first pane along one axis: the bar's ratio of the available length, rounded,
// raised to the first pane's minimum and lowered to its maximum, then moved so that the second
// pane keeps its own minimum and maximum. Shared by the dual and quad splitters.
int splitterPaneLength(int available, double ratio, int min0, int max0, int min1, int max1);

// The draggable bar of a DualSplitter: a vertical bar (orientation 1) whose position is a ratio of
// the splitter's available width. Double-click puts it back in the middle.
class AdvDualSplitter : public QWidget
{
    Q_OBJECT
public:
    AdvDualSplitter(int orientation, DualSplitterPrivate *owner, QWidget *parent);
    ~AdvDualSplitter() override;

    int orientation() const { return m_orientation; }
    double ratio() const { return m_ratio; }
    void setRatio(double ratio) { m_ratio = ratio; }
    bool isPressed() const { return m_pressed != 0; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_pressed = 0;
    QPoint m_pressPosition;  // in the splitter's coordinates
    int m_orientation = 1;
    double m_ratio = 0.5;
    QPointer<DualSplitterPrivate> m_owner;
};

// The layout state of a DualSplitter (see DualSplitter).
class DualSplitterPrivate : public QObject
{
    Q_OBJECT
public:
    explicit DualSplitterPrivate(DualSplitter *owner);
    ~DualSplitterPrivate() override;

    void layout();
    // Frame width plus margin: the offset of the panes from every side.
    int offset() const;
    int availableWidth() const;
    int availableHeight() const;

    DualSplitter *owner = nullptr;
    AdvDualSplitter *firstBar = nullptr;   // child of the owner
    AdvDualSplitter *secondBar = nullptr;  // child of the owner, never placed
    QPointer<QWidget> widgets[4];
    int margin = 5;
    int barThickness = 5;
    QPoint pressPoint;
    int minimumPaneSize = 30;
    int crossingZone = 30;
};

// Two widgets side by side with one draggable vertical bar between them. The bar keeps its
// position as a ratio of the available width (W - 2 (frame width + margin) - bar thickness), so
// resizing keeps the proportions; every layout clamps the panes to their widgets' minimum and
// maximum widths and to the minimum pane size.
class DualSplitter : public QFrame
{
    Q_OBJECT
public:
    explicit DualSplitter(QWidget *parent = nullptr);
    ~DualSplitter() override;

    // Index 0 left, 1 right; another index logs a warning and stores nothing.
    void setWidget(QWidget *widget, int index);
    QWidget *widget(int index) const;
    // The bar's ratio (the index is ignored).
    double ratio(int index = 0) const;
    void setRatio(int index, double ratio);

    int margin() const;
    void setMargin(int margin);
    int handleWidth() const;
    void setHandleWidth(int width);
    int minimumPaneSize() const;
    void setMinimumPaneSize(int size);
    int crossingZone() const;
    void setCrossingZone(int size);
    int availableWidth() const;
    int availableHeight() const;
    // The bar's current offset from the frame divided by the available width.
    double positionRatio() const;

    AdvDualSplitter *bar() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<DualSplitterPrivate> d;
};
