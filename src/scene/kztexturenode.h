#pragma once

#include "scene/kzcontainernode.h"

#include <QImage>
#include <QPointer>

#include <memory>

class KZStringNode;
class KZTextureItem;

// An image of the scene that materials refer to by its index in the project's live texture list.
// A texture lives in its tile of the texture panel (KZTextureItem), which owns the node, the
// source image and the OpenGL texture. The kinds (file, embedded, procedural) set their own type
// codes.
class KZTextureNode : public KZContainerNode
{
    Q_OBJECT
public:
    // True once the image was read successfully.
    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }

    // The tile that owns this texture; null once the tile is gone.
    KZTextureItem *textureItem() const;
    void setTextureItem(KZTextureItem *item);

protected:
    KZTextureNode();

private:
    bool m_loaded = false;
    QPointer<KZTextureItem> m_textureItem;
};

// A texture read from an image file and reloaded when the file changes. The path is kept as the
// document gave it (absolute, or relative to the document's folder).
class KZFileTextureNode : public KZTextureNode
{
    Q_OBJECT
public:
    KZFileTextureNode();
    ~KZFileTextureNode() override;

    QString fileName() const;
    void setFileName(const QString &path);
    // The "filename" port's value node.
    KZStringNode *fileNameNode() const { return m_fileName.get(); }

private:
    std::unique_ptr<KZStringNode> m_fileName;
};

// A texture whose image is stored in the document.
class KZEmbeddedTextureNode : public KZTextureNode
{
    Q_OBJECT
public:
    KZEmbeddedTextureNode();

    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }

private:
    QImage m_image;
};
