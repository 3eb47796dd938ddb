/*
 * Projects the slides into a buffer at double resolution and paints that scaled down to the
 * widget. paintWidget() calls updateBuffer(), which drops strips that a changed size or setting
 * has made stale and, if the buffer is dirty, lets drawAllSlides() redraw it; drawSlide() casts
 * one ray per column and copies a line of the strip that stripFor() caches or builds. A changed
 * scene setting clears strips but doesn't mark the buffer dirty, so markDirty() must be called for
 * the new look to appear.
 */
#include "widgets/coverflow/pictureflowsoftwarerenderer.h"

#include "widgets/coverflow/pictureflowscene.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <utility>

using namespace pictureflow;

namespace {

// One smoothing pass over the blue, green and red bytes of count pixels starting at first and
// stepping by stride pixels: each pixel moves halfway towards the running average (4 extra
// fraction bits).
void smoothLine(QRgb *first, int count, int stride)
{
    if (count <= 0)
        return;
    int r = qRed(*first) << 4, g = qGreen(*first) << 4, b = qBlue(*first) << 4;
    QRgb *p = first;
    for (int i = 1; i < count; ++i) {
        p += stride;
        r += ((qRed(*p) << 4) - r) >> 1;
        g += ((qGreen(*p) << 4) - g) >> 1;
        b += ((qBlue(*p) << 4) - b) >> 1;
        *p = qRgba(r >> 4, g >> 4, b >> 4, qAlpha(*p));
    }
}

// A running average drags colour in the direction it travels, so each axis is run both ways.
// Clipping comes first because the passes index raw pixels unchecked; the stride counts pixels,
// which needs a 32-bit format.
void blurRect(QImage &image, const QRect &area)
{
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return;
    const int stride = image.bytesPerLine() / 4;
    QRgb *origin = reinterpret_cast<QRgb *>(image.bits()) + r.top() * stride + r.left();
    const int w = r.width(), h = r.height();
    for (int x = 0; x < w; ++x)
        smoothLine(origin + x, h, stride);                    // down each column
    for (int y = 0; y < h; ++y)
        smoothLine(origin + y * stride, w, 1);                // each row, left to right
    for (int x = 0; x < w; ++x)
        smoothLine(origin + (h - 1) * stride + x, h, -stride); // up each column
    for (int y = 0; y < h; ++y)
        smoothLine(origin + y * stride + w - 1, w, -1);       // each row, right to left
}

} // namespace

PictureFlowSoftwareRenderer::PictureFlowSoftwareRenderer(const PictureFlowScene &scene, QWidget *widget)
    : PictureFlowAbstractRenderer(scene, widget)
{
    m_cache.setMaxCost(100);
}

PictureFlowSoftwareRenderer::~PictureFlowSoftwareRenderer() = default;

void PictureFlowSoftwareRenderer::resetBuffer()
{
    if (!m_widget)
        return;
    m_cache.clear();
    m_serials.clear();
    m_placeholder.reset();
    m_size = m_widget->size();
    const int w = m_size.width(), h = m_size.height();
    // An empty widget has no buffer and no rays (the ray slopes divide by the height).
    if (w <= 0 || h <= 0) {
        m_buffer = QImage();
        m_rayTable.clear();
        m_dirty = true;
        return;
    }
    m_buffer = QImage(2 * w, 2 * h, QImage::Format_RGB32);
    m_buffer.fill(m_background);
    m_rayTable.resize(2 * w);
    for (int i = 0; i < w; ++i) {
        // Slope of the ray through the middle of a column, as sideways offset over buffer height,
        // mirrored about the centre. With a widget height of 300, i = 300 gives 307712 / 600 =
        // 512, half a pixel sideways per pixel of depth.
        const int g = (512 + 1024 * i) / (2 * h);
        m_rayTable[w - 1 - i] = -g;
        m_rayTable[w + i] = g;
    }
    m_dirty = true;
}

void PictureFlowSoftwareRenderer::updateBuffer()
{
    if (!m_widget)
        return;
    // m_size starts out invalid, so the first call creates the buffer here.
    if (m_widget->size() != m_size)
        resetBuffer();
    if (m_scene.backgroundColor != m_background) {
        m_background = m_scene.backgroundColor;
        m_cache.clear();
        m_serials.clear();
    }
    if (m_scene.reflectionMode != m_mode) {
        m_mode = m_scene.reflectionMode;
        m_cache.clear();
        m_serials.clear();
    }
    // Strips are built at the slide size: a new size needs new strips and a new placeholder.
    const QSize slideSize(m_scene.slideWidth, m_scene.slideHeight);
    if (slideSize != m_slideSize) {
        m_slideSize = slideSize;
        m_cache.clear();
        m_serials.clear();
        m_placeholder.reset();
    }
    if (m_dirty && !m_buffer.isNull()) {
        m_buffer.fill(m_background);
        drawAllSlides();
        m_dirty = false;
    }
}

void PictureFlowSoftwareRenderer::paintWidget()
{
    if (!m_widget)
        return;
    updateBuffer();
    QPainter painter(m_widget);
    if (m_buffer.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_widget->rect(), m_buffer);
}

void PictureFlowSoftwareRenderer::drawAllSlides()
{
    // The centre slide is drawn first and each later one is limited to the columns beyond those
    // already drawn on its side, which settles overlap without a depth test. An empty result
    // leaves the limit where it was.
    const QRect r = drawSlide(m_scene.centerPose, -1, -1);
    int c1 = r.left();
    int c2 = r.right();
    for (const SlidePose &pose : m_scene.leftPoses) {
        const QRect rs = drawSlide(pose, 0, c1 - 1);
        if (!rs.isEmpty())
            c1 = rs.left();
    }
    for (const SlidePose &pose : m_scene.rightPoses) {
        const QRect rs = drawSlide(pose, c2 + 1, m_buffer.width());
        if (!rs.isEmpty())
            c2 = rs.right();
    }
}

QRect PictureFlowSoftwareRenderer::drawSlide(const SlidePose &pose, int col1, int col2)
{
    const int blend = pose.blend;
    if (blend <= 0)
        return QRect();
    const QImage *strip = stripFor(pose.slideIndex);
    if (!strip)
        return QRect();

    QRect rect(0, 0, 0, 0);
    const int sw = strip->height();
    const int sh = strip->width();
    const int h = m_buffer.height();
    const int w = m_buffer.width();

    if (col1 > col2)
        std::swap(col1, col2);
    col1 = std::max(col1, 0);
    col2 = col2 < 0 ? w - 1 : std::min(col2, w - 1);

    // The eye sits one buffer height in front of the centre slide's plane, the distance m_rayTable
    // is scaled for. ex and ey are the sideways position and depth of the slide's left edge.
    const int distance = h * 1024;
    const int sdx = fixedCos(pose.angle);
    const int sdy = fixedSin(pose.angle);
    const int ex = pose.cx - (m_scene.slideWidth * sdx) / 2;
    const int ey = pose.cy - (m_scene.slideWidth * sdy) / 2;
    if (distance + ey <= 0 || sdx == 0)
        return rect;   // behind the eye or seen edge-on

    const int xi = std::max(((w * 512) + fixedDiv(qint64(ex) * h, distance + ey)) >> 10, 0);
    if (xi >= w)
        return rect;

    const QRgb background = m_background;
    const int stride = m_buffer.bytesPerLine() / 4;
    QRgb *pixels = reinterpret_cast<QRgb *>(m_buffer.bits());
    bool drawn = false;
    rect.setLeft(xi);
    for (int x = std::max(xi, std::min(col1, w - 1)); x <= col2; ++x) {
        int fk = m_rayTable[x];
        int hity = 0;
        if (sdy) {
            // Solves slope * (distance + y) = cx + (y - cy) * sdx / sdy for the depth y where ray
            // and slide meet; fk is the slope minus sdx / sdy. fixedSin(0) is 3, so the centre
            // slide takes this branch as well.
            fk -= fixedDiv(sdx, sdy);
            if (fk == 0)
                continue;   // the ray runs along the slide
            hity = -fixedDiv(qint64(m_rayTable[x]) * h - pose.cx + (qint64(sdx) * pose.cy) / sdy, fk);
        }
        const int dist = distance + hity;
        if (dist < 0)
            continue;
        const int hitx = fixedMul(dist, m_rayTable[x]);
        const int hitdist = fixedDiv(hitx - pose.cx, sdx);
        const int column = sw / 2 + (hitdist >> 10);
        // With a positive cosine the hit moves right along the slide as x grows, so past the right
        // edge nothing follows, while before the left edge later columns may still hit.
        if (column >= sw)
            break;
        if (column < 0)
            continue;

        rect.setRight(x);
        if (!drawn) {
            rect.setLeft(x);
            drawn = true;
        }

        int y1 = h / 2;
        int y2 = y1 + 1;
        // Strip pixels per buffer row, growing with depth: 1024, one to one, when dist equals
        // distance. With a buffer height of 600 and a hit 110475 deeper, 724875 / 600 = 1208, so
        // the slide shrinks to about 85 percent.
        const int dy = dist / h;
        const int centre = (sh / 2) * 1024;
        int p1 = centre - dy / 2;
        int p2 = centre + dy / 2;
        const QRgb *source = reinterpret_cast<const QRgb *>(strip->constScanLine(column));
        QRgb *up = pixels + y1 * stride + x;
        QRgb *down = pixels + y2 * stride + x;
        if (blend == 256) {
            // Walks up and down from the eye line at once; the tests come before the reads and
            // stop both at the first end of strip or buffer.
            while (y1 >= 0 && y2 < h && p1 >= 0 && (p2 >> 10) < sh) {
                *up = source[p1 >> 10];
                *down = source[p2 >> 10];
                p1 -= dy;
                p2 += dy;
                --y1;
                ++y2;
                up -= stride;
                down += stride;
            }
        } else {
            while (y1 >= 0 && y2 < h && p1 >= 0 && (p2 >> 10) < sh) {
                *up = blendRgb(source[p1 >> 10], background, blend);
                *down = blendRgb(source[p2 >> 10], background, blend);
                p1 -= dy;
                p2 += dy;
                --y1;
                ++y2;
                up -= stride;
                down += stride;
            }
        }
    }
    // If no column was drawn, right is still -1 and the width isn't positive, so the caller sees
    // an empty rectangle.
    rect.setTop(0);
    rect.setBottom(h - 1);
    return rect;
}

// The scene's serial decides whether a cached strip still shows the current image. The pointer
// belongs to the cache or to m_placeholder, and a later call may evict the strip, so use it before
// asking for another.
const QImage *PictureFlowSoftwareRenderer::stripFor(int slideIndex)
{
    if (slideIndex < 0 || slideIndex >= m_scene.slideCount())
        return nullptr;
    const QImage *image = m_scene.image(slideIndex);
    if (!image) {
        m_cache.remove(slideIndex);
        m_serials.remove(slideIndex);
        if (!m_placeholder) {
            const int w = m_scene.slideWidth, h = m_scene.slideHeight;
            QImage picture(2 * w, 2 * h, QImage::Format_RGB32);
            QPainter painter(&picture);
            QLinearGradient gradient((2 * w) * 4 / 10, 0, (2 * w) * 6 / 10, 2 * h);
            gradient.setColorAt(0, Qt::black);
            gradient.setColorAt(1, Qt::white);
            painter.fillRect(picture.rect(), gradient);
            painter.setPen(QPen(QColor(64, 64, 64), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(2, 2, 2 * w - 3, 2 * h - 3);
            painter.end();
            m_placeholder = std::make_unique<QImage>(buildStrip(picture, 2 * w, 2 * h, m_background, m_scene.reflectionMode));
        }
        return m_placeholder.get();
    }
    const quint64 serial = m_scene.imageSerial(slideIndex);
    if (QImage *cached = m_cache.object(slideIndex)) {
        if (m_serials.value(slideIndex) == serial)
            return cached;
    }
    auto *strip = new QImage(buildStrip(*image, m_scene.slideWidth, m_scene.slideHeight, m_background,
                                        m_scene.reflectionMode));
    m_cache.insert(slideIndex, strip, 1);
    m_serials.insert(slideIndex, serial);
    return m_cache.object(slideIndex);
}

QImage PictureFlowSoftwareRenderer::buildStrip(const QImage &image, int w, int h, QRgb background, int mode)
{
    if (w <= 0 || h <= 0)
        return QImage();
    const QImage img = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
    QImage strip(2 * h, w, QImage::Format_RGB32);
    strip.fill(background);
    // With h = 200 the slide fills strip columns 100 to 299 and its mirror image 300 to 399; 0 to
    // 99 stay background. That puts the slide's middle at column 200, which drawSlide() takes as
    // eye line.
    const int hh = h / 2;
    const auto copySlide = [&]() {
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < w; ++x)
                reinterpret_cast<QRgb *>(strip.scanLine(x))[hh + y] = line[x];
        }
    };
    copySlide();
    if (mode == 0)
        return strip;

    const int ht = h - hh;
    for (int y = 0; y < ht; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(h - 1 - y));
        // Starts at a quarter opacity and fades out: for ht = 100, 64 at y = 0 and 32 at y = 50.
        const int a = (64 * (ht - y)) / ht;
        for (int x = 0; x < w; ++x)
            reinterpret_cast<QRgb *>(strip.scanLine(x))[h + hh + y] = blendRgb(line[x], background, a);
    }
    if (mode == 2) {
        // The area begins inside the slide, so the blur smears part of it too; copySlide() then
        // makes it sharp again.
        const QRect area(h - 2, 0, h + 2, w);
        blurRect(strip, area);
        blurRect(strip, area);
        copySlide();
    }
    return strip;
}
