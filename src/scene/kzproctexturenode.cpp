/*
 * Generates grey and alpha noise images. The texture node takes its square image from a cache
 * shared by all nodes and keyed by size, then passes it to its tile when the parameter is set.
 * makeNoiseImage() stands apart: it bypasses the cache and computes its pixels on every call.
 */
#include "scene/kzproctexturenode.h"

#include "math/perlinnoise.h"
#include "scene/kznodetype.h"
#include "scene/kzstringnode.h"
#include "scene/kztextureitem.h"

#include <QCache>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <climits>
#include <cmath>

namespace {

int greyLevel(float noise)
{
    // Maps noise -1..1 to 0..255: 0 gives 0.5, then 127. The factor 255.99 keeps 1.0 at 255, where
    // 256 would overflow a byte.
    const float g = qBound(0.0f, (noise + 1.0f) / 2.0f, 1.0f);
    return int(std::floor(g * 255.99f));
}

} // namespace

KZProcTextureNode::KZProcTextureNode()
{
    setNodeType(N_PROCTEXTURE);
    addNodePort(nameNode(), QStringLiteral("name"));
    generateImage();
}

namespace {

// The noise image depends on its size alone (one seed, eight octaves): each size is computed once
// and shared (QImage is implicitly shared), so loading a scene with noise textures, or making their
// tiles, does not compute the same pixels again. At most 64 MB of images are kept.
QImage procTextureNoiseImage(int size)
{
    static QMutex mutex;
    static QCache<int, QImage> cache(64 * 1024 * 1024);
    {
        // The lock also covers the copy being returned, since an insertion elsewhere may evict and
        // delete the cached image.
        QMutexLocker lock(&mutex);
        if (const QImage *cached = cache.object(size))
            return *cached;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    if (image.isNull())
        return QImage();
    const PerlinNoise noise(1);
    // At size 512 the step is 1/64, so a noise cell spans 64 pixels.
    const float step = 8.0f / float(size);
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const int g = greyLevel(noise.octaveSum2(float(x) * step, float(y) * step, 8));
            line[x] = qRgba(g, g, g, 255);
        }
    }
    // Pixels are computed unlocked, so two threads may both compute one size; the later insertion
    // replaces the earlier.
    QMutexLocker lock(&mutex);
    // Cost is in bytes: a 512 x 512 image takes 1 MB. QCache deletes an image exceeding the whole
    // limit at once, hence the local copy is returned.
    cache.insert(size, new QImage(image), int(qMin<qint64>(image.sizeInBytes(), INT_MAX)));
    return image;
}

} // namespace

QImage KZProcTextureNode::generateImage()
{
    m_image = QImage();
    const int size = qMax(0, m_imageSize);
    if (size == 0) {
        m_image = QImage(0, 0, QImage::Format_ARGB32);
        return m_image;
    }
    m_image = procTextureNoiseImage(size);
    return m_image;
}

void KZProcTextureNode::setParameter(int parameter)
{
    KZTextureItem *tile = textureItem();
    if (tile)
        tile->releaseImage();
    const QImage image = generateImage();
    if (tile) {
        tile->setImage(image);
        tile->update();
    }
    m_parameter = parameter;
}

QImage makeNoiseImage(int width, int height, float frequency, int octaves, quint32 seed)
{
    frequency = qBound(0.1f, frequency, 64.0f);
    octaves = qBound(1, octaves, 16);
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    const PerlinNoise noise(seed);
    // Pixels per noise cell: width 256 at frequency 4 gives 64.
    const float cellWidth = float(width) / frequency;
    const float cellHeight = float(height) / frequency;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba(0, 0, 0, greyLevel(noise.octaveSum2(float(x) / cellWidth, float(y) / cellHeight, octaves)));
    }
    return image;
}
