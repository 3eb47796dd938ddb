/*
 * Keeps a scroll bar, a spin box and step buttons on one frame number and poses the project's
 * animation at it. A user moving the bar or the box enters through onCurrentFrameChanged, which
 * copies the number to the other widget; the step buttons go through setFrame, which writes both.
 * Either way the widget being written does not signal back, so one change gives one pose() and one
 * framePosed. The step slots clamp against m_lastFrame, so it has to match the range of both
 * widgets, as setMaxFrame leaves it. Button icons are SVG shapes tinted from the palette, and a
 * dock with an empty table closes the code.
 */
#include "ui/kzanimationpanel.h"

#include "app/kzutility.h"
#include "render/kzopenglwidget.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzscrollbar.h"
#include "widgets/kzspinbox.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionToolButton>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

// --- KZAnimationButton ---------------------------------------------------------------------------

KZAnimationButton::KZAnimationButton(QWidget *parent)
    : QToolButton(parent)
{
}

KZAnimationButton::~KZAnimationButton() = default;

void KZAnimationButton::paintEvent(QPaintEvent *event)
{
    (void)event;
    // The inset comes off all four sides: with 3 pixels, a 24 pixel button leaves an 18 pixel
    // icon. A button too small for the inset gives an empty rectangle and paints nothing.
    const int inset = dpiScaled(3);
    const QRect r = rect().adjusted(inset, inset, -inset, -inset);
    if (r.isEmpty())
        return;
    QIcon::Mode mode = QIcon::Normal;
    QIcon::State state = QIcon::Off;
    if (!isEnabled()) {
        // The order of the tests decides overlaps: disabled wins over held, and held wins over
        // checked. A checked button being held therefore asks for Active/Off, the pressed picture,
        // and returns to Active/On when released.
        mode = QIcon::Disabled;
    } else if (isDown()) {
        mode = QIcon::Active;
    } else if (isChecked()) {
        mode = QIcon::Active;
        state = QIcon::On;
    }
    QPainter painter(this);
    // Drawing into a target rectangle stretches the pixmap to fill it, which matters because QIcon
    // may return a pixmap smaller than the size asked for.
    painter.drawPixmap(r, icon().pixmap(r.size(), mode, state));
}

// --- kzanimationpanel ----------------------------------------------------------------------------

QPixmap kzanimationpanel::tintedShape(const QString &svg, const QColor &colour)
{
    QSvgRenderer renderer;
    // A shape that fails to load gives a null pixmap, which QIcon::addPixmap ignores, so the
    // button simply lacks that state.
    if (!renderer.load(svg))
        return QPixmap();
    QSize size = renderer.defaultSize();
    if (size.isEmpty())
        size = QSize(64, 64);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // SourceIn replaces the colour of what is already drawn and scales the new colour by the
    // existing alpha. A pixel at alpha 128 gets the tint at about half strength, and a transparent
    // one stays transparent, so the fill below can cover the whole image.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    // The painter has to let go of the image before it is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

kzanimationpanel::kzanimationpanel(QWidget *parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("kzanimationpanel"));
    setWindowTitle(QCoreApplication::translate("kzmainwidget", "animationPanel"));
    setAllowedAreas(Qt::BottomToolBarArea);
    setContextMenuPolicy(Qt::PreventContextMenu);

    m_scrollBar = new KZScrollBar(this);
    m_scrollBar->setOrientation(Qt::Horizontal);
    m_scrollBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Ranges are set before the signals are connected below, so building the bar poses nothing.
    m_scrollBar->setRange(0, m_lastFrame);
    addWidget(m_scrollBar);
    m_spinBox = new KZSpinBox(this);
    m_spinBox->setRange(0, m_lastFrame);
    addWidget(m_spinBox);

    const QString prefix = QStringLiteral(":/svg/Resources/");
    KZAnimationButton *backward = makeButton("animBackward", QT_TR_NOOP("Backward"), prefix + "anim_backward.svg");
    KZAnimationButton *prev = makeButton("animPrev", QT_TR_NOOP("Prev"), prefix + "anim_prev.svg");
    KZAnimationButton *play = makeButton("animPlay", QT_TR_NOOP("Play"), prefix + "anim_play.svg",
                                         prefix + "anim_pause.svg");
    KZAnimationButton *next = makeButton("animNext", QT_TR_NOOP("Next"), prefix + "anim_next.svg");
    KZAnimationButton *forward = makeButton("animForward", QT_TR_NOOP("Forward"), prefix + "anim_forward.svg");
    play->setCheckable(true);
    // There is no playback to drive.
    play->setEnabled(false);

    connect(m_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &kzanimationpanel::onCurrentFrameChanged);
    m_spinBox->installEventFilter(this);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &kzanimationpanel::onCurrentFrameChanged);
    connect(backward, &QToolButton::clicked, this, &kzanimationpanel::onBackwardClicked);
    connect(prev, &QToolButton::clicked, this, &kzanimationpanel::onPrevClicked);
    connect(play, &QToolButton::clicked, this, &kzanimationpanel::onPlayClicked);
    connect(next, &QToolButton::clicked, this, &kzanimationpanel::onNextClicked);
    connect(forward, &QToolButton::clicked, this, &kzanimationpanel::onForwardClicked);

    if (KZSettings *settings = KZSettings::instance()) {
        settings->shortcutButtons.append(prev);
        settings->shortcutButtons.append(next);
    }
    setFocusPolicy(Qt::ClickFocus);
    // This runs after the buttons are made so that it reaches them too. Click focus keeps the
    // bar's children out of the Tab order.
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::ClickFocus);
}

kzanimationpanel::~kzanimationpanel() = default;

KZAnimationButton *kzanimationpanel::makeButton(const char *name, const char *text, const QString &icon,
                                                const QString &checkedIcon)
{
    auto *button = new KZAnimationButton(this);
    button->setObjectName(QLatin1String(name));
    button->setText(tr(text));
    button->setToolTip(tr(text));
    const QPalette &p = palette();
    QIcon shapes;
    // Normal and disabled blend the same two palette colours in opposite order. The palette is
    // read once here, so the tints are fixed when the button is made.
    shapes.addPixmap(tintedShape(icon, blendColor(p.color(QPalette::Text), p.color(QPalette::Window), 70)),
                     QIcon::Normal, QIcon::Off);
    shapes.addPixmap(tintedShape(icon, p.color(QPalette::BrightText)), QIcon::Active, QIcon::Off);
    // Disabled: dimmed toward the window colour, as the spin boxes dim their text.
    shapes.addPixmap(tintedShape(icon, blendColor(p.color(QPalette::Window), p.color(QPalette::Text), 70)),
                     QIcon::Disabled, QIcon::Off);
    if (!checkedIcon.isEmpty())
        shapes.addPixmap(tintedShape(checkedIcon, p.color(QPalette::BrightText)), QIcon::Active, QIcon::On);
    button->setIcon(shapes);
    addWidget(button);
    return button;
}

void kzanimationpanel::setMaxFrame(int last)
{
    last = std::max(0, last);
    // Shrinking a range can clamp the current value and emit valueChanged, so both widgets are
    // silenced before the ranges change, not just before the values are reset.
    const QSignalBlocker bar(m_scrollBar);
    const QSignalBlocker box(m_spinBox);
    m_scrollBar->setRange(0, last);
    m_spinBox->setRange(0, last);
    m_scrollBar->setValue(0);
    m_spinBox->setValue(0);
    m_lastFrame = last;
}

void kzanimationpanel::pose(int frame)
{
    if (KZProject *project = KZProject::instance())
        project->setAnimationFrame(frame);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
    // Emitted last, so listeners run after the project has the frame and the views were told to
    // update. It is emitted even when there is no project or solution.
    emit framePosed(frame);
}

void kzanimationpanel::setFrame(int frame)
{
    {
        // The blockers live in their own scope, so both widgets signal normally again by the time
        // pose() runs its listeners. Because pose() is called directly, a request for the frame
        // already shown still poses: Backward at frame 0 poses frame 0 again.
        const QSignalBlocker bar(m_scrollBar);
        const QSignalBlocker box(m_spinBox);
        m_scrollBar->setValue(frame);
        m_spinBox->setValue(frame);
    }
    pose(frame);
}

void kzanimationpanel::onCurrentFrameChanged(int frame)
{
    // Whichever widget sent the signal already shows the frame, so the other one is updated,
    // silently, or its own valueChanged would come back here and pose a second time. A call from
    // another sender moves neither widget and just poses.
    if (sender() == m_spinBox) {
        const QSignalBlocker bar(m_scrollBar);
        m_scrollBar->setValue(frame);
    } else if (sender() == m_scrollBar) {
        m_spinBox->setValueSilently(frame);
    }
    pose(frame);
}

bool kzanimationpanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_spinBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Turns the typed text into the value first; if that changes it, valueChanged poses
            // the frame before the focus moves to the view.
            m_spinBox->interpretText();
            const KZSolution *solution = KZSolution::instance();
            if (KZOpenGLWidget *view = solution ? solution->currentView() : nullptr)
                view->setFocus(Qt::OtherFocusReason);
            // The key is consumed even when there is no view to focus, so the spin box does not
            // handle it again.
            return true;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

void kzanimationpanel::onPlayClicked()
{
    // Playing only locks the registered command actions; no timer advances the frame.
    m_playing = !m_playing;
    if (const KZSettings *settings = KZSettings::instance()) {
        // A QAction with blocked signals does not emit triggered. The second toggle unblocks them,
        // and the QPointer test skips actions that have been deleted since they were registered.
        for (const QPointer<QAction> &action : settings->commandActions) {
            if (action)
                action->blockSignals(m_playing);
        }
    }
}

void kzanimationpanel::onPrevClicked()
{
    // The spin box holds the current frame. The clamp is needed because setFrame hands its
    // argument to pose() as it is: from frame 0 the step gives -1, which becomes 0.
    setFrame(std::max(0, std::min(m_spinBox->value() - 1, m_lastFrame)));
}

void kzanimationpanel::onNextClicked()
{
    // With m_lastFrame at 1000, a step from 1000 gives 1001 and is cut back to 1000.
    setFrame(std::max(0, std::min(m_spinBox->value() + 1, m_lastFrame)));
}

void kzanimationpanel::onForwardClicked()
{
    setFrame(m_lastFrame);
}

void kzanimationpanel::onBackwardClicked()
{
    setFrame(0);
}

// --- kzanimationwidget ---------------------------------------------------------------------------

kzanimationwidget::kzanimationwidget(QWidget *parent)
    : KZDockWidget(parent)
{
    setObjectName(QStringLiteral("animationWidget"));
    setWindowTitle(QCoreApplication::translate("animationWidget", "animationWidget"));
    resize(284, 250);
    auto *contents = new QWidget(this);
    auto *grid = new QGridLayout(contents);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    // The layouts and the table belong to contents, which setWidget hands to the dock, so they are
    // destroyed along with it.
    column->addWidget(new QTableWidget(0, 0, contents));
    grid->addLayout(column, 0, 0);
    setWidget(contents);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
}

kzanimationwidget::~kzanimationwidget() = default;
