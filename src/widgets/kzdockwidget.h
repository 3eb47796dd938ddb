#pragma once

#include <QDockWidget>
#include <QIcon>
#include <QImage>
#include <QPushButton>

class QScreen;
class KZDockWidgetPushButton;

// The base of every dock panel: one look and one behaviour for all of them. A panel builds its
// form on this base and then installs a KZDockWidgetTitleBar as its title bar widget.
//
// Docked, the panel paints nothing of its own. Floating, it has no native frame (the title bar is
// its own), so it draws a one-pixel frame and can be resized by its borders: a press within
// borderWidth of an edge starts the window system's resize of that edge. Left and right edges
// take part only when the width can change, top and bottom only when the height can.
class KZDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit KZDockWidget(QWidget *parent = nullptr);
    ~KZDockWidget() override;

    // True for the dock itself, its title bar and every widget inside it.
    bool ownsWidget(const QWidget *widget) const;
    // Active: the dock's text fields, check boxes, buttons, sliders and spin boxes take part in
    // Tab navigation (strong focus). Inactive: every focusable widget of the dock takes the focus
    // only by a click.
    void updateFocusPolicies(bool active);

    bool isDark() const { return m_dark; }
    int borderWidth() const { return m_borderWidth; }

    // The borders of the floating window (frame in global coordinates) that the global point lies
    // on, as the window system's hit test answers: within border pixels of an edge; corners need
    // both directions adjustable.
    static Qt::Edges resizeEdges(const QRect &frame, const QPoint &point, int border, bool widthAdjustable,
                                 bool heightAdjustable);
    Qt::Edges resizeEdgesAt(const QPoint &globalPoint) const;

signals:
    // The floating window reached another screen.
    void screenChanged(QScreen *screen);

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onTopLevelChanged(bool floating);
    void setResizeCursor(Qt::Edges edges);

    bool m_dark = false;
    int m_borderWidth = 0;
    bool m_resizeCursor = false;
};

// The flat title bar of a dock panel: a drag grip at its start, the title centred and elided, a
// close button at its end. A docked panel is dragged only by its grip; a press elsewhere on the
// bar takes the dock's features and areas away until the next press, so the title never tears the
// panel out. A locked bar (navigation and model-information panels) has no working grip.
class KZDockWidgetTitleBar : public QWidget
{
    Q_OBJECT
public:
    KZDockWidgetTitleBar(QDockWidget *dock, bool locked);
    ~KZDockWidgetTitleBar() override;

    // Set by the main window on the panel the user last clicked into: the title turns bold.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isLocked() const { return m_locked; }

    // The grip square at the start of the bar (at its bottom for a vertical bar).
    QRect gripRect() const;
    // Where the title is drawn: the bar less room for the buttons on both sides.
    QRect textRect() const;

    KZDockWidgetPushButton *closeButton() const { return m_closeButton; }
    KZDockWidgetPushButton *floatButton() const { return m_floatButton; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void onCloseClicked();
    void onDockClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QDockWidget *dock() const;

    KZDockWidgetPushButton *m_closeButton = nullptr;
    KZDockWidgetPushButton *m_floatButton = nullptr;
    int m_buttonSize = 0;
    int m_margin = 0;
    Qt::DockWidgetAreas m_savedAllowedAreas;
    QDockWidget::DockWidgetFeatures m_savedFeatures;
    QIcon m_gripIcon;
    bool m_gripHovered = false;
    bool m_locked = false;
    bool m_active = false;
    bool m_dark = false;
};

// A small image button of the title bar, drawn in a muted text colour and in the bright accent
// while hovered.
class KZDockWidgetPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KZDockWidgetPushButton(QWidget *parent = nullptr);
    ~KZDockWidgetPushButton() override;

    // Builds the normal and hover images from the shape of the image file.
    void setIconFile(const QString &path);
    QImage normalImage() const { return m_normalImage; }
    QImage hoverImage() const { return m_hoverImage; }
    bool isHovered() const { return m_hovered; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    bool m_hovered = false;
    QImage m_normalImage;
    QImage m_hoverImage;
};

// The two-state grip icon (10 x 10): muted text colour normally, the bright accent when active.
QIcon makeGripIcon(const QString &path);
