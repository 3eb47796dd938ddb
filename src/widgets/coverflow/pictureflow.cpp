/*
 * Slide browser widget that hands its work to three objects it owns: the scene holds the slides
 * and the centre index, the motion advances them on its timer, and the renderer paints them.
 * Changes to the scene end in triggerRender, whose zero-delay timer leads to render, which marks
 * the renderer dirty and requests a repaint. Keys, mouse and wheel only start or retarget the
 * motion; updateAnimation then advances it on each tick and announces a changed centre index.
 */
#include "widgets/coverflow/pictureflow.h"

#include "widgets/coverflow/pictureflowmotion.h"
#include "widgets/coverflow/pictureflowscene.h"
#include "widgets/coverflow/pictureflowsoftwarerenderer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>

// The renderer and the motion are built from *m_scene, so the scene must exist first. Members are
// initialised in declaration order, whatever the order of this list.
PictureFlow::PictureFlow(QWidget *parent)
    : QWidget(parent)
    , m_scene(std::make_unique<PictureFlowScene>())
    , m_renderer(std::make_unique<PictureFlowSoftwareRenderer>(*m_scene, this))
    , m_motion(std::make_unique<PictureFlowMotion>(*m_scene))
{
    m_renderer->resetBuffer();
    connect(&m_motion->timer(), &QTimer::timeout, this, &PictureFlow::updateAnimation);
    m_renderTimer.setSingleShot(true);
    connect(&m_renderTimer, &QTimer::timeout, this, &PictureFlow::render);
    setAttribute(Qt::WA_StaticContents, true);
    // Qt no longer erases the widget before a paint, so the renderer has to cover every exposed
    // pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

PictureFlow::~PictureFlow() = default;

const PictureFlowScene &PictureFlow::scene() const
{
    return *m_scene;
}

PictureFlowMotion &PictureFlow::motion() const
{
    return *m_motion;
}

PictureFlowSoftwareRenderer &PictureFlow::renderer() const
{
    return *m_renderer;
}

QColor PictureFlow::backgroundColor() const
{
    return QColor(m_scene->backgroundColor);
}

void PictureFlow::setBackgroundColor(const QColor &color)
{
    m_scene->backgroundColor = color.rgb();
    triggerRender();
}

QSize PictureFlow::slideSize() const
{
    return QSize(m_scene->slideWidth, m_scene->slideHeight);
}

void PictureFlow::setSlideSize(const QSize &size)
{
    m_scene->slideWidth = size.width();
    m_scene->slideHeight = size.height();
    m_scene->updateGeometry();
    triggerRender();
}

int PictureFlow::slideCount() const
{
    return m_scene->slideCount();
}

int PictureFlow::centerIndex() const
{
    return m_scene->centerIndex;
}

void PictureFlow::setReflection(int mode)
{
    m_scene->reflectionMode = mode;
    triggerRender();
}

int PictureFlow::reflection() const
{
    return m_scene->reflectionMode;
}

QImage PictureFlow::slideImage(int index) const
{
    const QImage *image = m_scene->image(index);
    return image ? *image : QImage();
}

void PictureFlow::addSlide(const QImage &image)
{
    m_scene->appendSlide(image);
    triggerRender();
}

void PictureFlow::addSlide(const QPixmap &pixmap)
{
    addSlide(pixmap.toImage());
}

void PictureFlow::setSlide(int index, const QImage &image)
{
    if (index < 0 || index >= slideCount())
        return;
    m_scene->replaceSlide(index, image);
    triggerRender();
}

void PictureFlow::setSlide(int index, const QPixmap &pixmap)
{
    setSlide(index, pixmap.toImage());
}

void PictureFlow::setCenterIndex(int index)
{
    // The lower bound is applied last, so an empty browser gives 0 rather than -1. With 5 slides,
    // 9 becomes 4.
    index = std::max(std::min(index, slideCount() - 1), 0);
    m_scene->centerIndex = index;
    m_scene->resetPoses();
    m_motion->stop(index);
    triggerRender();
}

void PictureFlow::clear()
{
    m_scene->clearSlides();
    m_scene->resetPoses();
    triggerRender();
}

// The sign of the motion's step decides. At rest it moves one slide back; a glide forward is
// turned back to the centre slide; a glide already going back is extended to two below the centre,
// so from centre 5 the target becomes 3.
void PictureFlow::showPrevious()
{
    m_motion->resetTicks();
    const int step = m_motion->step();
    const int center = m_scene->centerIndex;
    if (step > 0)
        m_motion->start(center);
    else if (step == 0 && center > 0)
        m_motion->start(center - 1);
    else if (step < 0)
        m_motion->setTarget(std::max(center - 2, 0));
}

void PictureFlow::showNext()
{
    m_motion->resetTicks();
    const int step = m_motion->step();
    const int center = m_scene->centerIndex;
    // Mirror of showPrevious, capped at the last slide: with 10 slides and a forward glide at
    // centre 8, the target is 9, not 10.
    if (step < 0)
        m_motion->start(center);
    else if (step == 0 && center < slideCount() - 1)
        m_motion->start(center + 1);
    else if (step > 0)
        m_motion->setTarget(std::min(center + 2, slideCount() - 1));
}

void PictureFlow::showSlide(int index)
{
    // An empty browser has no slide to glide to.
    if (slideCount() == 0)
        return;
    index = std::max(index, 0);
    if (index >= slideCount())
        index = slideCount() - 1;
    if (index != m_scene->centerPose.slideIndex)
        m_motion->start(index);
}

void PictureFlow::render()
{
    m_renderer->markDirty();
    update();
}

void PictureFlow::triggerRender()
{
    // Restarting a pending single-shot timer replaces its timeout, so several changes within one
    // event handler cause one render.
    m_renderTimer.start(0);
}

void PictureFlow::updateAnimation()
{
    const int before = m_scene->centerIndex;
    m_motion->advance();
    triggerRender();
    if (m_scene->centerIndex != before)
        emit centerIndexChanged(m_scene->centerIndex);
}

void PictureFlow::keyPressEvent(QKeyEvent *event)
{
    // This is an exact match: Ctrl together with Shift moves a single slide. Ten-slide jumps may
    // overshoot, as showSlide clamps them.
    const bool ten = event->modifiers() == Qt::ControlModifier;
    if (event->key() == Qt::Key_Left) {
        if (slideCount() > 0) {
            if (ten)
                showSlide(centerIndex() - 10);
            else
                showPrevious();
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Right) {
        if (slideCount() > 0) {
            if (ten)
                showSlide(centerIndex() + 10);
            else
                showNext();
        }
        event->accept();
        return;
    }
    event->ignore();
}

void PictureFlow::mousePressEvent(QMouseEvent *event)
{
    if (slideCount() == 0) {
        // An ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (event->x() <= width() / 2)
        showPrevious();
    else
        showNext();
}

void PictureFlow::wheelEvent(QWheelEvent *event)
{
    if (slideCount() == 0) {
        event->ignore();
        return;
    }
    if (event->angleDelta().y() < 0)
        showNext();
    else
        showPrevious();
}

void PictureFlow::paintEvent(QPaintEvent *)
{
    m_renderer->paintWidget();
}

void PictureFlow::resizeEvent(QResizeEvent *event)
{
    triggerRender();
    QWidget::resizeEvent(event);
}
