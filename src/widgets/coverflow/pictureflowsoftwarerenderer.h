#pragma once

#include "widgets/coverflow/pictureflowabstractrenderer.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QVector>

#include <memory>

struct SlidePose;

// Draws the scene in software into an image twice the widget's width and height, one ray per
// buffer column against each slide, and paints it scaled down with smoothing. Each slide image is
// first turned into a strip: scaled to the slide size, transposed (a slide column is one strip
// row), with its faded and blurred mirror image below it. Strips are kept per slide until the
// slide's image, the slide size, the background or the reflection mode changes, or the widget is
// resized; a frame then costs no scaling and no allocation.
class PictureFlowSoftwareRenderer : public PictureFlowAbstractRenderer
{
public:
    PictureFlowSoftwareRenderer(const PictureFlowScene &scene, QWidget *widget);
    ~PictureFlowSoftwareRenderer() override;

    void resetBuffer() override;
    void paintWidget() override;

    // Brings the buffer up to date with the scene (what paintWidget does before it paints).
    void updateBuffer();
    const QImage &buffer() const { return m_buffer; }

    // The strip of the slide: its cached strip, the placeholder for a slide without image, or
    // null for an index outside the list.
    const QImage *stripFor(int slideIndex);
    int cachedStripCount() const { return m_cache.count(); }
    bool hasPlaceholder() const { return bool(m_placeholder); }

    static QImage buildStrip(const QImage &image, int width, int height, QRgb background, int mode);

private:
    void drawAllSlides();
    QRect drawSlide(const SlidePose &pose, int col1, int col2);

    QSize m_size;
    QRgb m_background = 0;
    int m_mode = -1;
    QSize m_slideSize;
    QImage m_buffer;
    QVector<int> m_rayTable;
    std::unique_ptr<QImage> m_placeholder;
    QCache<int, QImage> m_cache;
    QHash<int, quint64> m_serials;
};
