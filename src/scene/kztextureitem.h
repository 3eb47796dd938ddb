#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QPushButton>
#include <QSize>
#include <QString>

#include <memory>

class KZTextureNode;
namespace kzimage {
struct Loaded;
}
class QFileSystemWatcher;
class QOpenGLTexture;
class QVariant;
class QVariantAnimation;

// The tile of one texture in the texture panel: a flat push button that owns the texture node, the
// full-resolution source image, a scaled copy with a checkerboard behind it for display, the file
// watcher of a file texture and the OpenGL texture the renderer binds. OpenGL objects are created
// and destroyed only with the renderer's share context current (or, without one, the context that
// is current); without any context the tile has no texture until glTexture() is asked for one in
// a context.
class KZTextureItem : public QPushButton
{
    Q_OBJECT
public:
    // How often and how long apart a changed file is read before the reload gives up.
    enum { ReloadAttempts = 10, ReloadWaitMs = 10 };

    explicit KZTextureItem(QWidget *parent = nullptr);
    ~KZTextureItem() override;

    // 0x10000001 a file texture, 0x10000002 a procedural one, 0x10000003 an embedded one; any
    // other code creates nothing. Replaces a node the tile already has. Returns the node.
    KZTextureNode *createTextureNode(quint32 typeCode);
    KZTextureNode *node() const { return m_node.get(); }
    // Takes over a texture made without a tile (replacing the tile's own) with its name.
    void takeNode(std::unique_ptr<KZTextureNode> node);

    QString name() const { return m_name; }
    // Stores the text, renames the node and repaints.
    void setName(const QString &name);
    QString fileName() const { return m_fileName; }
    // Stores the path; a file texture also keeps it in its "filename" port.
    void setFileName(const QString &path);
    QString watchedPath() const { return m_watchedPath; }
    // Stores the path; a file texture watches it (replacing its watcher), so that a change of the
    // file reloads the image.
    void watchFile(const QString &path);
    bool isWatching() const { return m_watcher != nullptr; }

    // Loads a file texture's image from a path as a document names it (tried as given, then in
    // the document's folder) and watches the file it was read from. The path is kept as given
    // either way, so saving writes it back unchanged. A file that cannot be read is reported to
    // the user with its path; the tile then has no image and materials draw without it.
    // Returns whether the image was read.
    bool loadFile(const QString &path);

    // The source image at full resolution (null when none).
    const QImage &image() const { return m_image; }
    // The source image for painting in place (the 3D paint tool); uploadTexture() then brings the
    // texture up to date.
    QImage &editableImage() { return m_image; }
    // Takes the image as the source and rebuilds the display copies; creates the OpenGL texture
    // when the tile has none yet (a tile that has one keeps it). A null image changes nothing.
    void setImage(const QImage &image);
    // The source image was painted in place (editableImage): the display copies follow it, the
    // tile repaints and imageChanged is sent.
    void imagePainted();
    const QImage &scaledImage() const { return m_scaledImage; }
    // The scaled copy as a pixmap (icons and drags take it: never a pixmap of the source image).
    const QPixmap &scaledPixmap() const { return m_scaledPixmap; }
    const QImage &checkerImage() const { return m_checker; }

    // 0 small, 1 medium, 2 large (the material tiles' sizes); returns the new size.
    QSize setItemSize(int mode);
    QSize itemSize() const { return m_itemSize; }

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // The OpenGL texture for the renderer; created here from the source image when missing and
    // an OpenGL context is current. Null without image or context.
    QOpenGLTexture *glTexture();
    // The texture as it is, without creating one.
    QOpenGLTexture *existingTexture() const { return m_texture.get(); }
    // Copies the source image's pixels into the existing texture (the 3D paint tool paints into
    // the source); a source of another size than the texture is scaled to the texture's size.
    void uploadTexture();
    // Copies only a rectangle of the source image into the texture (the whole image when the
    // texture has another size); nothing without a texture or a current OpenGL context.
    void uploadTextureRect(const QRect &rect);
    // Drops the source image and destroys the OpenGL texture.
    void releaseImage();
    // Destroys the OpenGL texture only.
    void releaseTexture();

    // The drag a mouse drag starts: the node's reference as "application/kznode" with the
    // scaled copy as pixmap.
    void startDrag();

signals:
    void onSelect(KZTextureItem *item);
    void onContext(KZTextureItem *item);
    // The source image was replaced by a reload of the watched file.
    void imageReloaded(KZTextureItem *item);
    // The source image is another (set, reloaded) or was painted: what shows it repaints.
    void imageChanged();

public slots:
    void onRipValueChanged(const QVariant &value);
    // Reads the changed file again (up to ReloadAttempts times, ReloadWaitMs apart); on success
    // the image and texture are replaced. The watcher is renewed either way.
    void handleFileChanged(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void rebuildDisplayCopies();
    void createTexture();
    void destroyTexture();
    void renewWatcher(const QString &path);

    QString m_name;
    QString m_fileName;
    QString m_watchedPath;
    QImage m_image;
    QImage m_scaledImage;
    QPixmap m_scaledPixmap;
    QImage m_checker;
    QSize m_itemSize;
    QPoint m_dragStart;
    QPoint m_lastDragPosition;
    int m_margin = 3;
    bool m_selected = false;
    bool m_context = false;
    QFileSystemWatcher *m_watcher = nullptr;  // child
    std::unique_ptr<QOpenGLTexture> m_texture;
    std::unique_ptr<KZTextureNode> m_node;
    QVariantAnimation *m_ripple = nullptr;  // child
};

// A small frame showing a texture's image over a checkerboard (the attribute panel's texture
// pages); a double click shows the image large.
class KZTextureIcon : public QFrame
{
    Q_OBJECT
public:
    explicit KZTextureIcon(QWidget *parent = nullptr);

    void setTexture(KZTextureNode *texture);
    KZTextureNode *texture() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    quint64 m_texture = 0;  // registry handle
    QMetaObject::Connection m_imageChanged;  // the tile's, which repaints the icon
};

// Shows a texture image in the image view dialog, scaled to a square of the smaller of half the
// main window's height and 512 pixels (DPI-scaled).
void showTextureImage(const QImage &image);

// The file a texture file name names: an absolute name as it is; a relative one in the
// document's folder, or in the working folder for an untitled document. Backslashes (names
// written on Windows) count as separators; a drive letter makes no name absolute here.
QString textureFilePath(const QString &path);
// Reads the image of a texture file name (textureFilePath). resolvedPath (optional) receives the
// path that loaded, empty when none did. A null image when it does not load.
QImage loadTextureImage(const QString &path, QString *resolvedPath = nullptr);

// The memory one texture image may take as it loads (kzimage::read's room): half of what the
// memory budget has left, since the document's meshes and the views are still to come, less its
// upload for the views (the OpenGL texture at the size limit, its smaller levels and the copy the
// upload converts; at most a quarter, the upload is made smaller where it does not fit). -1 where
// no limit is known.
qint64 textureImageRoom();

// Writes what a bounded image read has to say (an image scaled down, refused or unreadable, named)
// to the log and the status line; nothing when it has nothing to say.
void reportImageLoad(const kzimage::Loaded &loaded);

// A checkerboard image of side x side pixels in 8 x 8 cells of side / 8 pixels: grey 128 where the
// cell's column and row sum to an even number (the top-left cell), grey 96 elsewhere.
QImage textureCheckerboard(int side);
