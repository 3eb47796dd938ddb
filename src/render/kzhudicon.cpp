#include "render/kzhudicon.h"

#include "app/kzutility.h"
#include "render/kzopenglbuffer.h"
#include "render/kzopenglshaderprogram.h"
#include "render/kzvertexformats.h"

#include <QAbstractButton>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QPainter>
#include <QSvgRenderer>

namespace {

const quint32 kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

QImage renderIcon(const QString &file, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(file);
    if (!renderer.isValid()) {
        qWarning("HUD icon %s could not be loaded.", qUtf8Printable(file));
        return image;
    }
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace

KZHUDIcon::KZHUDIcon(const QString &file, int toolId, QObject *parent)
    : QObject(parent)
    , m_toolId(toolId)
    , m_size(dpiScaled(32))
    , m_image(renderIcon(file, m_size))
{
    if (!QOpenGLContext::currentContext())
        return;
    m_texture = std::make_unique<QOpenGLTexture>(m_image, QOpenGLTexture::GenerateMipMaps);
    m_texture->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
    m_texture->setMagnificationFilter(QOpenGLTexture::Linear);
    m_vertexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    m_indexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::IndexBuffer);
    KZTexVertex vertices[4];
    m_vertexBuffer->createAndAllocate(vertices, sizeof vertices);
    m_indexBuffer->createAndAllocate(kQuadIndices, sizeof kQuadIndices);
}

KZHUDIcon::~KZHUDIcon() = default;

bool KZHUDIcon::contains(const QPointF &point)
{
    m_hovered = QRectF(rect()).contains(point);
    return m_hovered;
}

float KZHUDIcon::greyLevel() const
{
    if (m_highlighted)
        return 1.0f;
    return m_hovered ? 0.75f : 0.5f;
}

void KZHUDIcon::onToggled(bool checked)
{
    m_highlighted = checked;
}

void KZHUDIcon::draw(KZOpenGLShaderProgram *program)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || !program || !m_vertexBuffer || !m_texture)
        return;
    const float x0 = float(m_position.x()), y0 = float(m_position.y());
    const float x1 = x0 + float(m_size), y1 = y0 + float(m_size);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float texcoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};  // first image row on top
    const float grey = greyLevel();
    KZTexVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        for (int c = 0; c < 3; ++c)
            vertices[i].color[c] = grey;
        vertices[i].color[3] = 1.0f;
        vertices[i].texcoord[0] = texcoords[i][0];
        vertices[i].texcoord[1] = texcoords[i][1];
    }
    m_vertexBuffer->bind();
    m_vertexBuffer->write(0, vertices, sizeof vertices);
    m_indexBuffer->bind();
    m_texture->bind(0);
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
    m_texture->release(0);
    m_indexBuffer->release();
    m_vertexBuffer->release();
}

void KZHUDIcon::destroyGL()
{
    if (m_texture && QOpenGLContext::currentContext())
        m_texture->destroy();
    m_texture.reset();
    for (auto *buffer : {&m_vertexBuffer, &m_indexBuffer}) {
        if (*buffer && QOpenGLContext::currentContext())
            (*buffer)->destroy();
        buffer->reset();
    }
}
