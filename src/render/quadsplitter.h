#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <memory>

class QuadSplitter;
class QuadSplitterPrivate;

// A bar of a QuadSplitter: the vertical bar (orientation 1, its ratio splits the width) or the
// horizontal bar (orientation 2, its ratio splits the height). A drag that starts in the zone
// around the crossing of the two bars moves both; a double-click there centres both.
class AdvSplitter : public QWidget
{
    Q_OBJECT
public:
    AdvSplitter(int orientation, QuadSplitterPrivate *owner, QWidget *parent);
    ~AdvSplitter() override;

    int orientation() const { return m_orientation; }
    double ratio() const { return m_ratio; }
    void setRatio(double ratio) { m_ratio = ratio; }
    bool isPressed() const { return m_pressed != 0; }
    bool isCrossing() const { return m_crossing; }
    // True when a point in the bar's own coordinates lies in the crossing zone.
    bool inCrossingZone(const QPoint &point) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::CursorShape splitCursor() const;

    int m_pressed = 0;
    QPoint m_pressPosition;  // in the splitter's coordinates
    int m_orientation = 1;
    double m_ratio = 0.5;
    QPointer<QuadSplitterPrivate> m_owner;
    bool m_crossing = false;
};

// The layout state of a QuadSplitter (see QuadSplitter).
class QuadSplitterPrivate : public QObject
{
    Q_OBJECT
public:
    explicit QuadSplitterPrivate(QuadSplitter *owner);
    ~QuadSplitterPrivate() override;

    void layout();
    int offset() const;
    int availableWidth() const;
    int availableHeight() const;

    QuadSplitter *owner = nullptr;
    AdvSplitter *firstBar = nullptr;   // vertical, child of the owner
    AdvSplitter *secondBar = nullptr;  // horizontal, child of the owner
    QPointer<QWidget> widgets[4];      // slot 2 * row + column
    int margin = 5;
    int barThickness = 5;
    QPoint pressPoint;
    int minimumPaneSize = 30;
    int crossingZone = 30;
};

// Four widgets in two rows and two columns with a vertical and a horizontal bar, each keeping its
// position as a ratio of the available length (see DualSplitter for the terms and the clamping).
class QuadSplitter : public QFrame
{
    Q_OBJECT
public:
    explicit QuadSplitter(QWidget *parent = nullptr);
    ~QuadSplitter() override;

    // Row and column 0 or 1; anything else logs a warning and stores nothing.
    void setWidget(QWidget *widget, int row, int column);
    QWidget *widget(int row, int column) const;
    // Index 1 the vertical bar, any other index the horizontal bar.
    double ratio(int index) const;
    void setRatio(int index, double ratio);
    void resetRatios();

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
    // The bar's current offset from the frame divided by its available length (index as ratio).
    double positionRatio(int index) const;

    AdvSplitter *verticalBar() const;
    AdvSplitter *horizontalBar() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<QuadSplitterPrivate> d;
};
