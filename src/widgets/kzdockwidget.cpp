/*
 * Gives the dock panels their frame, border resizing and title bar. While a dock floats, it
 * filters the events of the whole application: mouse moves are hit-tested against its borders to
 * choose an override cursor, and a left press on a border hands over to the window system's
 * resize. The title bar steers dragging by rewriting the dock's features and allowed areas on
 * every press, before the event goes on to the dock. Its buttons and grip draw images tinted from
 * the palette when they are created, not at each paint.
 */
#include "widgets/kzdockwidget.h"

#include "app/kzutility.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzimageutility.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

// The library is static: its resources are registered by hand (registering twice is harmless).
namespace {

// The screen the floating docks were last seen on, shared by all docks; the primary screen until
// a dock moves.
QPointer<QScreen> &lastScreen()
{
    // Initialised on the first call, so the application object must exist by then. The QPointer
    // turns null if the screen is removed; the next move then finds a difference and stores the
    // new screen.
    static QPointer<QScreen> screen = QGuiApplication::primaryScreen();
    return screen;
}

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    // The corners are compared exactly and first, since the test for left or right below would
    // also match a corner. Top left and bottom right share the "\" diagonal, the other two corners
    // the "/" diagonal.
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

} // namespace

// --- KZDockWidget --------------------------------------------------------------------------------

KZDockWidget::KZDockWidget(QWidget *parent)
    : QDockWidget(parent)
    , m_dark(isDarkPalette())
    , m_borderWidth(dpiScaled(5))
{
    setCursor(Qt::ArrowCursor);
    connect(this, &QDockWidget::topLevelChanged, this, &KZDockWidget::onTopLevelChanged);
}

KZDockWidget::~KZDockWidget()
{
    // The override cursor belongs to the application, not to this widget; without this, a dock
    // destroyed while showing one would leave it on everywhere.
    setResizeCursor(Qt::Edges());
}

bool KZDockWidget::ownsWidget(const QWidget *widget) const
{
    if (!widget)
        return false;
    if (widget == this || widget == titleBarWidget())
        return true;
    // The walk does not stop at window borders, so a dialog or popup whose parent lies in the dock
    // counts as owned too.
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

void KZDockWidget::updateFocusPolicies(bool active)
{
    // Compared with the exact class name, so a subclass does not match through its base: a new
    // widget class that should take part in Tab navigation needs its own entry.
    static const QStringList tabClasses = {
        QStringLiteral("QLineEdit"),      QStringLiteral("QTextEdit"),      QStringLiteral("QSlider"),
        QStringLiteral("QPlainTextEdit"), QStringLiteral("KZPlainTextEdit"), QStringLiteral("QCheckBox"),
        QStringLiteral("KZComboBox"),     QStringLiteral("QPushButton"),    QStringLiteral("KZRPushButton"),
        QStringLiteral("QRadioButton"),   QStringLiteral("KZSpinBox"),      QStringLiteral("KZDoubleSpinBox")};
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // Widgets that refuse the focus stay that way; setting a policy here would make them
        // focusable.
        if (widget->focusPolicy() == Qt::NoFocus)
            continue;
        // Activation raises only the listed classes. Other widgets keep the policy they have,
        // which is ClickFocus once the dock has been inactive.
        if (!active)
            widget->setFocusPolicy(Qt::ClickFocus);
        else if (tabClasses.contains(QLatin1String(widget->metaObject()->className())))
            widget->setFocusPolicy(Qt::StrongFocus);
    }
}

Qt::Edges KZDockWidget::resizeEdges(const QRect &frame, const QPoint &point, int border, bool widthAdjustable,
                                    bool heightAdjustable)
{
    const int x = point.x();
    const int y = point.y();
    // Right and bottom are exclusive, as in the window system's rectangles.
    const int right = frame.x() + frame.width();
    const int bottom = frame.y() + frame.height();
    // With x = 100, width 200 and border 5, the left zone is 100 to 104 and the right zone 295 to
    // 299; 300 is already outside.
    const bool left = x >= frame.x() && x < frame.x() + border;
    const bool rightZone = x >= right - border && x < right;
    const bool top = y >= frame.y() && y < frame.y() + border;
    const bool bottomZone = y >= bottom - border && y < bottom;

    // Later answers replace earlier ones, as the hit test assigns its codes.
    Qt::Edges edges;
    // In a frame too small for separate zones the later test wins: right over left, and top over
    // bottom.
    if (widthAdjustable) {
        if (left)
            edges = Qt::LeftEdge;
        if (rightZone)
            edges = Qt::RightEdge;
    }
    if (heightAdjustable) {
        if (bottomZone)
            edges = Qt::BottomEdge;
        if (top)
            edges = Qt::TopEdge;
    }
    // Replaces the single edge found above. At the top left corner the result goes from left to
    // top and then to both. With only the width adjustable, this block is skipped and the same
    // point gives just the left edge.
    if (widthAdjustable && heightAdjustable) {
        if (left && bottomZone)
            edges = Qt::LeftEdge | Qt::BottomEdge;
        if (rightZone && bottomZone)
            edges = Qt::RightEdge | Qt::BottomEdge;
        if (left && top)
            edges = Qt::LeftEdge | Qt::TopEdge;
        if (rightZone && top)
            edges = Qt::RightEdge | Qt::TopEdge;
    }
    return edges;
}

Qt::Edges KZDockWidget::resizeEdgesAt(const QPoint &globalPoint) const
{
    if (!isFloating())
        return Qt::Edges();
    // Equal minimum and maximum sizes mean a fixed extent, which takes that direction out of the
    // hit test. For a floating dock frameGeometry() is in global coordinates, like the point.
    return resizeEdges(frameGeometry(), globalPoint, m_borderWidth, minimumWidth() != maximumWidth(),
                       minimumHeight() != maximumHeight());
}

void KZDockWidget::paintEvent(QPaintEvent *)
{
    if (!isFloating())
        return;
    const QPalette palette = QApplication::palette();
    QPainter painter(this);
    painter.save();
    painter.setPen(m_dark ? palette.color(QPalette::Base) : palette.color(QPalette::Window).darker(120));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom lines just beyond the rectangle's size, so it is
    // made one pixel smaller; otherwise those two lines would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.restore();
}

void KZDockWidget::moveEvent(QMoveEvent *event)
{
    if (QWidget *top = window()) {
        // window() is the dock itself while it floats and the enclosing window while it is docked.
        // The handle is null until the native window has been created.
        if (QWindow *handle = top->windowHandle()) {
            QScreen *screen = handle->screen();
            if (screen && screen != lastScreen()) {
                // Stored before the signal, so a slot that moves a dock does not report the same
                // screen again.
                lastScreen() = screen;
                emit screenChanged(screen);
                m_borderWidth = dpiScaledFor(this, 5);
            }
        }
    }
    QDockWidget::moveEvent(event);
}

void KZDockWidget::onTopLevelChanged(bool floating)
{
    // Floating, the dock watches the mouse over its whole window: its children cover the borders.
    if (floating) {
        // An application filter also receives moves over children that have no mouse tracking. It
        // sees the events of all other windows as well, which eventFilter() has to sort out.
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        // Once the filter is gone no further move would reset the cursor, so it is reset here.
        setResizeCursor(Qt::Edges());
    }
}

void KZDockWidget::setResizeCursor(Qt::Edges edges)
{
    // The dock keeps at most one entry on Qt's override cursor stack, and m_resizeCursor tells
    // whether it is there. The entry is pushed once, changed in place from edge to edge and popped
    // once; an unpaired call would disturb the cursors of others.
    if (!edges) {
        if (m_resizeCursor) {
            QApplication::restoreOverrideCursor();
            m_resizeCursor = false;
        }
        return;
    }
    if (m_resizeCursor) {
        QApplication::changeOverrideCursor(cursorFor(edges));
    } else {
        QApplication::setOverrideCursor(cursorFor(edges));
        m_resizeCursor = true;
    }
}

bool KZDockWidget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Tested first because, while the dock floats, every event of the application's main thread
    // passes through here.
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::Leave)
        return QDockWidget::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // Mouse events are also delivered to QWindow objects, which the cast drops. The window test
    // drops widgets of other windows, including popups opened from this dock.
    if (!widget || widget->window() != this || !isFloating())
        return QDockWidget::eventFilter(watched, event);

    if (type == QEvent::Leave) {
        // Leaving a child may just mean moving on to another part of the dock, so only the dock's
        // own leave event resets the cursor.
        if (widget == this)
            setResizeCursor(Qt::Edges());
        return QDockWidget::eventFilter(watched, event);
    }
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const Qt::Edges edges = resizeEdgesAt(mouse->globalPos());
    if (type == QEvent::MouseMove) {
        // With a button held the cursor stays as it is, so dragging inside a child, for example to
        // select text, does not flicker at the borders.
        if (mouse->buttons() == Qt::NoButton)
            setResizeCursor(edges);
    } else if (edges && mouse->button() == Qt::LeftButton && windowHandle()
               && windowHandle()->startSystemResize(edges)) {
        // The window system now runs the resize, so the override is dropped, and returning true
        // keeps the press from the widget under the border. If the resize could not start, the
        // press goes on as an ordinary click.
        setResizeCursor(Qt::Edges());
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

// --- KZDockWidgetTitleBar ------------------------------------------------------------------------

KZDockWidgetTitleBar::KZDockWidgetTitleBar(QDockWidget *dock, bool locked)
    : QWidget(dock)
    , m_locked(locked)
{
    // Comes before the icons are loaded, since a ":/svg" path can be read only once its resource
    // is registered.
    initImageResources();
    setObjectName(QStringLiteral("KZDockWidgetTitleBar"));
    m_buttonSize = dpiScaled(14);
    m_margin = dpiScaled(4);

    m_closeButton = new KZDockWidgetPushButton(this);
    m_closeButton->setMinimumSize(m_buttonSize, m_buttonSize);
    m_closeButton->setMaximumSize(m_buttonSize, m_buttonSize);
    m_closeButton->setIconFile(QStringLiteral(":/svg/Resources/close20.svg"));

    m_floatButton = new KZDockWidgetPushButton(this);
    m_floatButton->setMinimumSize(m_buttonSize, m_buttonSize);
    m_floatButton->setMaximumSize(m_buttonSize, m_buttonSize);
    m_floatButton->setIconFile(QStringLiteral(":/svg/Resources/window.svg"));
    // The button stays hidden here, but it is connected and resizeEvent() places it.
    m_floatButton->hide();

    m_gripIcon = makeGripIcon(QStringLiteral(":/svg/Resources/show8.svg"));
    connect(m_closeButton, &QPushButton::clicked, this, &KZDockWidgetTitleBar::onCloseClicked);
    connect(m_floatButton, &QPushButton::clicked, this, &KZDockWidgetTitleBar::onDockClicked);
    // Without tracking, moves would arrive only while a button is held and the grip would not
    // light up on hover.
    setMouseTracking(true);

    // Taken once, here. The dock's areas and features must be set before its bar is built, because
    // each press on the bar writes these saved values back and overwrites later changes.
    m_savedAllowedAreas = dock->allowedAreas();
    m_savedFeatures = dock->features();
    m_dark = isDarkPalette();
}

KZDockWidgetTitleBar::~KZDockWidgetTitleBar() = default;

QDockWidget *KZDockWidgetTitleBar::dock() const
{
    // The cast is unchecked: the bar must stay a direct child of its dock.
    return static_cast<QDockWidget *>(parentWidget());
}

void KZDockWidgetTitleBar::setActive(bool active)
{
    m_active = active;
    update();
}

QSize KZDockWidgetTitleBar::minimumSizeHint() const
{
    // The point size is -1 for a font set in pixels; QFontInfo then supplies the size in points.
    qreal points = QApplication::font().pointSizeF();
    if (points <= 0)
        points = QFontInfo(QApplication::font()).pointSizeF();
    // A 9-point font gives 22.5, cut to 22 before scaling. The hint is square so that it suits
    // horizontal and vertical bars alike.
    const int side = dpiScaled(static_cast<int>(points * 2.5));
    return QSize(side, side);
}

QSize KZDockWidgetTitleBar::sizeHint() const
{
    return minimumSizeHint();
}

QRect KZDockWidgetTitleBar::gripRect() const
{
    // A horizontal bar 200 wide and 22 high has its grip at x 0 to 22; a vertical one 22 wide and
    // 200 high has it at y 177 to 199.
    QRect grip = rect();
    if (dock()->features() & QDockWidget::DockWidgetVerticalTitleBar)
        grip.setTop(grip.bottom() - grip.width());
    else
        grip.setRight(grip.left() + grip.height());
    return grip;
}

QRect KZDockWidgetTitleBar::textRect() const
{
    // With a 14-pixel button and a margin of 4, the inset is 18 for a locked bar and 36 otherwise.
    // Both sides lose the same amount, which keeps the title centred on the bar.
    const int inset = m_locked ? m_margin + m_buttonSize : 2 * (m_margin + m_buttonSize);
    return rect().adjusted(inset, 0, -inset, 0);
}

void KZDockWidgetTitleBar::onCloseClicked()
{
    // Hides the dock without sending it a close event; the object and its contents remain and can
    // be shown again.
    dock()->setVisible(false);
}

void KZDockWidgetTitleBar::onDockClicked()
{
    if (m_locked)
        return;
    QDockWidget *d = dock();
    const bool floating = d->isFloating();
    d->show();
    d->setFloating(!floating);
}

void KZDockWidgetTitleBar::mousePressEvent(QMouseEvent *event)
{
    QDockWidget *d = dock();
    // Undoes what the previous press may have taken away, so that a press on the grip finds a dock
    // that can be dragged.
    d->setAllowedAreas(m_savedAllowedAreas);
    d->setFeatures(m_savedFeatures);
    if (gripRect().contains(event->pos()) && !m_locked) {
        // Left to the dock, which starts its own drag.
        QWidget::mousePressEvent(event);
        return;
    }
    // A floating dock keeps its features and can still be moved by its title, while the empty area
    // set below stops it from docking. On a locked bar, presses on the grip come this way too.
    if (!d->isFloating())
        d->setFeatures(QDockWidget::NoDockWidgetFeatures);
    d->setAllowedAreas(Qt::NoDockWidgetArea);
    QWidget::mousePressEvent(event);
}

void KZDockWidgetTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}

void KZDockWidgetTitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Taken here, so that a double click never toggles floating.
    event->accept();
}

void KZDockWidgetTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    const bool inside = gripRect().contains(event->pos());
    // Repaints only when the mouse crosses the grip's border. update() merely schedules the
    // painting, so the flag set after it is already current when paintEvent() runs.
    if (inside != m_gripHovered)
        update();
    m_gripHovered = inside;
    QWidget::mouseMoveEvent(event);
}

void KZDockWidgetTitleBar::leaveEvent(QEvent *event)
{
    m_gripHovered = false;
    update();
    QWidget::leaveEvent(event);
}

void KZDockWidgetTitleBar::paintEvent(QPaintEvent *)
{
    const QPalette palette = QApplication::palette();
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), palette.color(QPalette::Window));

    const QRect area = textRect();
    QFont font = QApplication::font();
    const QString title = QFontMetrics(font).elidedText(dock()->windowTitle(), Qt::ElideRight, area.width());
    painter.setPen(palette.color(QPalette::WindowText));
    // The bold title marks the active panel only while it is docked; a floating one keeps the
    // plain style.
    if (m_active && !dock()->isFloating()) {
        font.setBold(true);
        painter.setPen(palette.color(m_dark ? QPalette::BrightText : QPalette::Text));
    }
    painter.setFont(font);
    painter.drawText(area, Qt::AlignCenter, title);

    // The inset leaves room around the image, and the height is set to the width because the grip
    // rectangle need not be exactly square.
    QRect grip = gripRect().adjusted(4, 4, -4, -4);
    grip.setHeight(grip.width());
    // Active with On selects the bright pixmap that makeGripIcon() adds. QIcon does not enlarge
    // its 10 x 10 pixmaps, so drawPixmap() does the fitting to the grip square.
    const QPixmap pixmap = m_gripHovered ? m_gripIcon.pixmap(dpiScaled(14), QIcon::Active, QIcon::On)
                                         : m_gripIcon.pixmap(dpiScaled(14), QIcon::Normal, QIcon::Off);
    painter.drawPixmap(grip, pixmap);
    painter.restore();
}

void KZDockWidgetTitleBar::resizeEvent(QResizeEvent *event)
{
    // In a horizontal bar 200 x 22 with 14-pixel buttons and a margin of 4, the close button lands
    // at x 182, y 4 and the float button at x 164. A vertical bar counts up from its bottom in the
    // same way.
    const int w = width();
    const int h = height();
    const int b = m_buttonSize;
    const int m = m_margin;
    if (dock()->features() & QDockWidget::DockWidgetVerticalTitleBar) {
        m_closeButton->move(w / 2 - b / 2, h - m - b);
        m_floatButton->move(w / 2 - b / 2, h - 2 * (b + m));
    } else {
        m_closeButton->move(w - m - b, h / 2 - b / 2);
        m_floatButton->move(w - 2 * (b + m), h / 2 - b / 2);
    }
    QWidget::resizeEvent(event);
}

// --- KZDockWidgetPushButton ----------------------------------------------------------------------

KZDockWidgetPushButton::KZDockWidgetPushButton(QWidget *parent)
    : QPushButton(parent)
{
}

KZDockWidgetPushButton::~KZDockWidgetPushButton() = default;

void KZDockWidgetPushButton::setIconFile(const QString &path)
{
    // The colours are fixed at this call; after a palette change the images stay as they are until
    // it is called again.
    const QPalette palette = QApplication::palette();
    const QImage shape = QPixmap(path).toImage();
    m_normalImage = tintedImage(shape, blendColor(palette.color(QPalette::Text), palette.color(QPalette::Base), 50));
    m_hoverImage =
        tintedImage(shape, blendColor(palette.color(QPalette::BrightText), palette.color(QPalette::Window), 70));
}

void KZDockWidgetPushButton::mousePressEvent(QMouseEvent *event)
{
    // Assigned rather than just set, so a press of another button clears the pressed look.
    m_pressed = event->button() == Qt::LeftButton;
    update();
    QPushButton::mousePressEvent(event);
}

void KZDockWidgetPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    update();
    QPushButton::mouseReleaseEvent(event);
}

void KZDockWidgetPushButton::mouseMoveEvent(QMouseEvent *event)
{
    m_hovered = true;
    QPushButton::mouseMoveEvent(event);
}

void KZDockWidgetPushButton::enterEvent(QEvent *)
{
    m_hovered = true;
    update();
}

void KZDockWidgetPushButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void KZDockWidgetPushButton::paintEvent(QPaintEvent *)
{
    // The base painting is not called, so no button frame, text or QIcon is drawn, only the
    // pressed background and the tinted image.
    QPainter painter(this);
    if (m_pressed)
        painter.fillRect(rect(), QApplication::palette().color(QPalette::Window));
    const QImage &image = m_hovered ? m_hoverImage : m_normalImage;
    // An image file that could not be loaded leaves a null image, and the button then shows no
    // symbol.
    if (image.isNull())
        return;
    // A 14-pixel button gives 10.5, cut to 10, and the image starts at 7 - 5 = 2 in both
    // directions.
    const int side = static_cast<int>(qMin(width(), height()) * 0.75);
    const QRect target(width() / 2 - side / 2, height() / 2 - side / 2, side, side);
    painter.drawImage(target, image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// --- Grip icon -----------------------------------------------------------------------------------

QIcon makeGripIcon(const QString &path)
{
    const QPalette palette = QApplication::palette();
    // Forced to a square whatever the file's proportions, so both states of the icon have the same
    // size.
    const QImage shape = QPixmap(path).toImage().scaled(10, 10, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QColor normal = blendColor(palette.color(QPalette::Text), palette.color(QPalette::Base), 50);
    QIcon icon(QPixmap::fromImage(tintedImage(shape, normal)));
    // The mode and state must match those the title bar's paintEvent() asks for while the grip is
    // hovered. The pixmap given to the constructor serves Normal and Off.
    icon.addPixmap(QPixmap::fromImage(tintedImage(shape, palette.color(QPalette::BrightText))), QIcon::Active,
                   QIcon::On);
    return icon;
}
