#pragma once

#include "scene/kztexturenode.h"

#include <QImage>

// A texture whose image is generated: a grey cloud of eight octaves of Perlin noise spanning
// eight noise cells in each direction. Every procedural texture shows the same pattern (the noise
// is seeded with 1).
class KZProcTextureNode : public KZTextureNode
{
    Q_OBJECT
public:
    // Generates the first image at once.
    KZProcTextureNode();

    // Makes a new image of imageSize() x imageSize() pixels, keeps it as the last generated image
    // and returns it.
    QImage generateImage();
    QImage generatedImage() const { return m_image; }

    // Stored with the document; the pattern does not depend on it. Setting it regenerates the
    // image and hands it to the tile.
    int parameter() const { return m_parameter; }
    void setParameter(int parameter);
    // Width and height of the next generated image.
    int imageSize() const { return m_imageSize; }
    void setImageSize(int size) { m_imageSize = size; }

private:
    QImage m_image;
    qint32 m_parameter = 0;
    qint32 m_imageSize = 512;
};

// An image of width x height black pixels whose alpha is noise: frequency (0.1 .. 64) noise cells
// across the image, octaves 1 .. 16, from a noise table shuffled with the seed.
QImage makeNoiseImage(int width, int height, float frequency, int octaves, quint32 seed);
