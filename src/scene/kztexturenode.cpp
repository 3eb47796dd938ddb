/*
 * Holds what scene textures are made of: a pointer to the owning tile, a file path kept in a value
 * node that doubles as a port, or an embedded image with its PNG bytes. The embedded kind keeps
 * image, bytes and size in step by sending each change through setImage.
 */
#include "scene/kztexturenode.h"

#include "scene/kznodetype.h"
#include "scene/kzstringnode.h"
#include "scene/kzimageload.h"
#include "scene/kztextureitem.h"

KZTextureNode::KZTextureNode() = default;

KZTextureItem *KZTextureNode::textureItem() const
{
    return m_textureItem;
}

void KZTextureNode::setTextureItem(KZTextureItem *item)
{
    m_textureItem = item;
}

KZFileTextureNode::KZFileTextureNode()
    : m_fileName(std::make_unique<KZStringNode>(this))
{
    setNodeType(N_FILETEXTURE);
    m_fileName->setObjectName(QStringLiteral("filename"));
    addNodePort(nameNode(), QStringLiteral("name"));
    addNodePort(m_fileName.get(), QStringLiteral("filename"));
}

KZFileTextureNode::~KZFileTextureNode() = default;

QString KZFileTextureNode::fileName() const
{
    return m_fileName->data();
}

void KZFileTextureNode::setFileName(const QString &path)
{
    m_fileName->setData(path);
}

KZEmbeddedTextureNode::KZEmbeddedTextureNode()
{
    setNodeType(N_EMBEDDEDTEXTURE);
    addNodePort(nameNode(), QStringLiteral("name"));
}

void KZEmbeddedTextureNode::setImage(const QImage &image)
{
    m_image = image;
    m_storedPng.clear();
    m_storedSize = QSize();
}

void KZEmbeddedTextureNode::setStoredImage(const QImage &image, const QByteArray &png)
{
    // Clears the previous PNG first, so a png without a readable size leaves nothing stored.
    setImage(image);
    const QSize size = kzimage::pngSize(png);
    if (!size.isValid())
        return;
    m_storedPng = png;
    m_storedSize = size;
}

bool KZEmbeddedTextureNode::isHeldReduced() const
{
    // A 4096 x 4096 PNG held as 1024 x 1024 gives true.
    return !m_storedPng.isEmpty() && m_image.size() != m_storedSize;
}
