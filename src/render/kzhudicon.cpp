/*
 * Shows a square icon in an OpenGL view from two pictures painted once on the CPU, one per checked
 * state. The constructor paints both through makeImage and glyph; initGL turns them into textures
 * and allocates a quad. hitTest and onToggled only set flags, which draw reads through opacity and
 * its choice of texture, so a change of state shows at the next draw without a new picture upload.
 * draw does nothing until initGL has run, and again after releaseGL.
 */
#include "render/kzhudicon.h"

#include "app/kzutility.h"
#include "render/kzopenglbuffer.h"
#include "render/kzopenglshaderprogram.h"
#include "render/kzvertexformats.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPalette>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {


// The glyph of the file at the size in one colour: an SVG is drawn at that size, any other image
// scaled to it; only its alpha counts. Null when the file cannot be read.
QImage glyph(const QString &file, int size, const QColor &colour)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer svg;
    // An SVG that the renderer cannot load falls through to QImage, like any other file.
    if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) && svg.load(file)) {
        svg.render(&painter);
    } else {
        const QImage picture(file);
        if (picture.isNull())
            return QImage();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The target is the full square, so a picture that is not square is stretched to fit.
        painter.drawImage(image.rect(), picture);
    }
    // SourceIn keeps the alpha already painted and replaces the colour: transparent pixels stay
    // transparent, and the shape takes the given colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

} // namespace

// m_size is declared before the two images in the class, so it is already set when makeImage
// receives it. Keep that member order.
KZHUDIcon::KZHUDIcon(const QString &file, int toolId, QObject *parent)
    : QObject(parent)
    , m_toolId(toolId)
    , m_size(dpiScaled(32))
    , m_image(makeImage(file, m_size, false))
    , m_checkedImage(makeImage(file, m_size, true))
{
    if (QOpenGLContext::currentContext())
        initGL();
}

void KZHUDIcon::initGL()
{
    // The minification filter reads mipmaps, so they have to be generated together with the
    // texture.
    for (auto [texture, image] : {std::make_pair(&m_texture, &m_image), std::make_pair(&m_checkedTexture, &m_checkedImage)}) {
        *texture = std::make_unique<QOpenGLTexture>(*image, QOpenGLTexture::GenerateMipMaps);
        (*texture)->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
        (*texture)->setMagnificationFilter(QOpenGLTexture::Linear);
    }
    m_vertexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    m_indexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::IndexBuffer);
    // This array only gives the buffer its size; draw writes the corners before it uses them.
    KZTexVertex vertices[4];
    m_vertexBuffer->createAndAllocate(vertices, sizeof vertices);
    m_indexBuffer->createAndAllocate(KZTexVertex::QuadIndices, sizeof KZTexVertex::QuadIndices);
}

KZHUDIcon::~KZHUDIcon() = default;

QImage KZHUDIcon::makeImage(const QString &file, int size, bool checked)
{
    const QPalette palette = QGuiApplication::palette();
    const QColor glyphColour = palette.color(checked ? QPalette::BrightText : QPalette::Text);
    // Worked for size 32: the canvas is 128 wide, d is int(89.6) / 2 = 44, and the glyph covers 88
    // pixels from 20 to 108. The outline of 4 shrinks to one pixel in the result.
    const int canvasSize = 4 * size;
    QImage canvas(canvasSize, canvasSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Dark), 4));
    painter.setBrush(palette.color(QPalette::Window));
    // The inset of 2 is half the pen width, so the outline is not cut off at the canvas edge.
    painter.drawRoundedRect(QRectF(canvas.rect()).adjusted(2, 2, -2, -2), 32, 32, Qt::RelativeSize);
    const int d = int(canvasSize * 0.7) / 2;
    const QImage mark = glyph(file, 2 * d, glyphColour);
    if (mark.isNull())
        qWarning("HUD icon %s could not be loaded.", qUtf8Printable(file));
    else
        painter.drawImage(QRect(canvasSize / 2 - d, canvasSize / 2 - d, 2 * d, 2 * d), mark);
    painter.end();
    return canvas.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// floor is used because a plain cast rounds towards zero: x = -0.5 would become 0 and hit a square
// that starts at 0. With position 12 and size 32, 43.9 is inside and 44.0 is not.
bool KZHUDIcon::hitTest(const QPointF &point)
{
    // The pixel under the point: the square's last column and row are inside, the next are not.
    m_hovered = rect().contains(QPoint(int(std::floor(point.x())), int(std::floor(point.y()))));
    return m_hovered;
}

float KZHUDIcon::opacity() const
{
    // Hover is tested first, so the pointer dims a highlighted icon and brightens any other.
    if (m_hovered)
        return 0.75f;
    return m_highlighted ? 1.0f : 0.5f;
}

void KZHUDIcon::onToggled(bool checked)
{
    m_highlighted = checked;
}

void KZHUDIcon::draw(KZOpenGLShaderProgram *program)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || !program || !m_vertexBuffer || !m_indexBuffer || !m_texture || !m_checkedTexture)
        return;
    // The quad is computed anew at each draw, so a new position or opacity needs no further
    // notice.
    const float x0 = float(m_position.x()), y0 = float(m_position.y());
    const float x1 = x0 + float(m_size), y1 = y0 + float(m_size);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float texcoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};  // first image row on top
    const float alpha = opacity();
    KZTexVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        for (int c = 0; c < 3; ++c)
            vertices[i].color[c] = 1.0f;
        vertices[i].color[3] = alpha;
        vertices[i].texcoord[0] = texcoords[i][0];
        vertices[i].texcoord[1] = texcoords[i][1];
    }
    // setAttributeBuffer records offsets into the vertex buffer bound at that moment, and the null
    // pointer given to glDrawElements means offset 0 in the bound index buffer. Both must
    // therefore stay bound until the draw call.
    m_vertexBuffer->bind();
    m_vertexBuffer->write(0, vertices, sizeof vertices);
    m_indexBuffer->bind();
    QOpenGLTexture *texture = m_highlighted ? m_checkedTexture.get() : m_texture.get();
    texture->bind(0);
    // The sampler value 0 is the texture unit bound just above.
    program->setUniformValue("texture", 0);
    program->enableAttributeArray("vertex");
    program->setAttributeBuffer("vertex", GL_FLOAT, KZTexVertex::PositionOffset, 3, sizeof(KZTexVertex));
    program->enableAttributeArray("color");
    program->setAttributeBuffer("color", GL_FLOAT, KZTexVertex::ColorOffset, 4, sizeof(KZTexVertex));
    program->enableAttributeArray("texcoord");
    program->setAttributeBuffer("texcoord", GL_FLOAT, KZTexVertex::TexcoordOffset, 2, sizeof(KZTexVertex));
    context->functions()->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    program->disableAttributeArray("vertex");
    program->disableAttributeArray("color");
    program->disableAttributeArray("texcoord");
    texture->release(0);
    m_indexBuffer->release();
    m_vertexBuffer->release();
}

void KZHUDIcon::releaseGL()
{
    for (auto *texture : {&m_texture, &m_checkedTexture}) {
        // destroy needs a current context, so it is skipped without one. The pointers are reset
        // either way, and initGL can rebuild everything from the images kept.
        if (*texture && QOpenGLContext::currentContext())
            (*texture)->destroy();
        texture->reset();
    }
    for (auto *buffer : {&m_vertexBuffer, &m_indexBuffer}) {
        if (*buffer && QOpenGLContext::currentContext())
            (*buffer)->destroy();
        buffer->reset();
    }
}
