#pragma once

#include "scene/kzcontainernode.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSize>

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

// A texture whose image is stored in the document. The PNG it was read from is kept, as read,
// until the image is edited: a save or an export writes those bytes back unchanged, so that an
// image held smaller than stored (read scaled down, or left out, for want of memory) loses nothing.
// The PNG is compressed, a small part of the decoded image it stands for.
class KZEmbeddedTextureNode : public KZTextureNode
{
    Q_OBJECT
public:
    KZEmbeddedTextureNode();

    QImage image() const { return m_image; }
    // An edited (or new) image: the stored PNG no longer stands for it and is dropped.
    void setImage(const QImage &image);
    // The image as read (null when left out) with the PNG it was read from, kept as it is; a png
    // that is no PNG is not kept.
    void setStoredImage(const QImage &image, const QByteArray &png);
    // The PNG as read; empty once the image was edited, or when none was kept.
    const QByteArray &storedPng() const { return m_storedPng; }
    // The stored PNG's size (invalid without one).
    QSize storedSize() const { return m_storedSize; }
    // Whether the image held is smaller than the stored PNG, or missing: an edit of it would
    // replace the stored image by a smaller one.
    bool isHeldReduced() const;

private:
    QImage m_image;
    QByteArray m_storedPng;
    QSize m_storedSize;
};
