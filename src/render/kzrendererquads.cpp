// The renderer's fixed quads and the camera box's icon textures.
#include "render/kzrenderer.h"

#include "render/kzopenglbuffer.h"
#include "render/kzvertexformats.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QPalette>
#include <QPixmap>

#include <cstring>

namespace {

// With y up, the corner tables run anticlockwise, so 2, 1, 0 and 0, 3, 2 are two clockwise
// triangles, the opposite winding to KZTexVertex::QuadIndices.
const quint32 kBackgroundIndices[6] = {2, 1, 0, 0, 3, 2};
// Same corner order as kSquareCorners: entry i of both tables belongs to vertex i.
const float kCornerTexcoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// The UV view shows the unit UV square as 0..100 in both axes.
const float kSquareCorners[4][3] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};


void setRgba(float out[4], float r, float g, float b, float a)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// The square 0..100 with its texture coordinates, in one grey level.
void squareVertices(KZTexVertex out[4], float grey)
{
    for (int i = 0; i < 4; ++i) {
        std::memcpy(out[i].position, kSquareCorners[i], sizeof out[i].position);
        std::memcpy(out[i].texcoord, kCornerTexcoords[i], sizeof out[i].texcoord);
        setRgba(out[i].color, grey, grey, grey, 1.0f);
    }
}

// Read anew at each call; without a settings object the grey is 0.5.
float uvBrightness()
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->uvBrightness : 0.5f;
}

// The byte count must cover the whole array, so callers pass sizeof on a real array, not a
// pointer: 4 * 36 = 144 for textured vertices, 6 * 4 = 24 for an index list.
std::unique_ptr<KZOpenGLBuffer> makeBuffer(QOpenGLBuffer::Type type, const void *data, int bytes)
{
    auto buffer = std::make_unique<KZOpenGLBuffer>(type);
    buffer->createAndAllocate(data, bytes);
    return buffer;
}

// The icon in one colour: the colour at alpha 192 everywhere, masked by the icon's alpha.
QImage translucentTint(const QImage &alpha, QColor color)
{
    color.setAlpha(192);
    QImage image(alpha.size(), QImage::Format_ARGB32);
    image.fill(color);
    // The image already has alpha 192, and setAlphaChannel multiplies into an existing channel
    // instead of replacing it: an icon alpha of 128 ends at about 192 * 128 / 255 = 96.
    image.setAlphaChannel(alpha);
    return image;
}

} // namespace

// Sets only colour and texture coordinates. Positions keep their default 0, 0, 0, so the quad has
// no extent until positions are written to its buffer.
void KZRenderer::createIconQuad()
{
    KZTexVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        setRgba(vertices[i].color, 1.0f, 1.0f, 1.0f, 1.0f);
        std::memcpy(vertices[i].texcoord, kCornerTexcoords[i], sizeof vertices[i].texcoord);
    }
    m_quadVertices[IconQuad] = makeBuffer(QOpenGLBuffer::VertexBuffer, vertices, sizeof vertices);
    m_quadIndices[IconQuad] = makeBuffer(QOpenGLBuffer::IndexBuffer, KZTexVertex::QuadIndices, sizeof KZTexVertex::QuadIndices);

    // The order of these calls fixes the places in m_iconTextures, two per icon: counted from the
    // first one added here, fourarrows3 takes 0 and 1, magnifier12 2 and 3, circle 4 and 5.
    addIconImage(QStringLiteral(":/img/Resources/fourarrows3.png"));
    addIconImage(QStringLiteral(":/img/Resources/magnifier12.png"));
    addIconImage(QStringLiteral(":/img/Resources/circle.png"));
}

// Adds two textures, tinted with the palette's Text and then its BrightText colour. A failed load
// still adds two, so the places of later icons do not shift.
void KZRenderer::addIconImage(const QString &path)
{
    const QImage source = QPixmap(path).toImage();
    if (source.isNull())
        qWarning("Icon image %s could not be loaded.", qUtf8Printable(path));
    // Keeps only the icon's opacity and drops its colours. An icon without an alpha channel counts
    // as 255 throughout and becomes a plain tinted rectangle.
    const QImage alpha = source.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
    const QPalette palette = QGuiApplication::palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::BrightText}) {
        const QImage image = source.isNull() ? QImage(1, 1, QImage::Format_ARGB32)
                                             : translucentTint(alpha, palette.color(role));
        // The minification filter set below reads mipmap levels, so they have to be generated
        // here.
        auto texture = std::make_unique<QOpenGLTexture>(image, QOpenGLTexture::GenerateMipMaps);
        texture->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
        texture->setMagnificationFilter(QOpenGLTexture::Linear);
        m_iconTextures.push_back(std::move(texture));
    }
}

void KZRenderer::createBackgroundQuad()
{
    // The background pass rewrites the colours every frame; components above 1 are stored as
    // they are.
    static const float corners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    static const float colors[4][4] = {
        {1.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 1.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.5f, 1.0f}, {1.5f, 0.5f, 0.5f, 1.0f}};
    KZLineVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        std::memcpy(vertices[i].position, corners[i], sizeof vertices[i].position);
        std::memcpy(vertices[i].color, colors[i], sizeof vertices[i].color);
    }
    m_quadVertices[BackgroundQuad] = makeBuffer(QOpenGLBuffer::VertexBuffer, vertices, sizeof vertices);
    m_quadIndices[BackgroundQuad] =
        makeBuffer(QOpenGLBuffer::IndexBuffer, kBackgroundIndices, sizeof kBackgroundIndices);
}

// The grey is stored in the vertex colours, so a later change of the setting shows only after
// updateUVQuadBrightness().
void KZRenderer::createUVQuad()
{
    KZTexVertex vertices[4];
    squareVertices(vertices, uvBrightness());
    m_quadVertices[UVTextureQuad] = makeBuffer(QOpenGLBuffer::VertexBuffer, vertices, sizeof vertices);
    m_quadIndices[UVTextureQuad] = makeBuffer(QOpenGLBuffer::IndexBuffer, KZTexVertex::QuadIndices, sizeof KZTexVertex::QuadIndices);
}

void KZRenderer::createTextureQuad()
{
    KZTexVertex vertices[4];
    squareVertices(vertices, 1.0f);
    m_quadVertices[BlueprintQuad] = makeBuffer(QOpenGLBuffer::VertexBuffer, vertices, sizeof vertices);
    m_quadIndices[BlueprintQuad] = makeBuffer(QOpenGLBuffer::IndexBuffer, KZTexVertex::QuadIndices, sizeof KZTexVertex::QuadIndices);
}

// Rewrites the buffer that createUVQuad() made; before that there is nothing to update.
void KZRenderer::updateUVQuadBrightness()
{
    KZOpenGLBuffer *buffer = m_quadVertices[UVTextureQuad].get();
    if (!buffer)
        return;
    float grey = uvBrightness();
    const KZSolution *solution = KZSolution::instance();
    // The tool is looked at only during this call, so a tool change needs another call to take
    // effect.
    if (solution && solution->currentTool() && solution->currentTool()->toolId() == KZTool::Id3DPaint)
        grey = 1.0f;
    KZTexVertex vertices[4];
    squareVertices(vertices, grey);
    // The preferences call this outside any paint: the share context is made current for it.
    makeShareContextCurrent();
    if (QOpenGLContext::currentContext()) {
        buffer->bind();
        // A write-only mapping need not show the old contents, so all 144 bytes are written
        // although only the colours can differ. If mapping fails, the old vertices stay.
        if (void *data = buffer->map(QOpenGLBuffer::WriteOnly)) {
            std::memcpy(data, vertices, sizeof vertices);
            buffer->unmap();
        }
        buffer->release();
    }
    doneShareContext();
}
