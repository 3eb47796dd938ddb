/*
 * Loads texture images within a memory limit, shows them as tiles and icons, and keeps a tile's
 * OpenGL texture in step with its image. A path goes through textureFilePath and the bounded
 * reader to setImage, which refreshes the display copies, creates the texture if the tile has none
 * and signals the change. Since setImage keeps an existing texture, the load and reload paths
 * destroy the old one first. Painting in place takes another route: the source image changes
 * directly, then the upload methods refresh the texture and imagePainted refreshes what the
 * widgets show.
 */
#include "scene/kztextureitem.h"

#include "app/kzmemorybudget.h"
#include "app/kzutility.h"
#include "scene/kzdocumentservices.h"
#include "scene/kzdrag.h"
#include "scene/kzimageload.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproctexturenode.h"
#include "scene/kzsettings.h"
#include "scene/kzshaderitem.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztexturenode.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzimageviewdialog.h"
#include "widgets/kzripple.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLTexture>
#include <QPainter>
#include <QThread>
#include <QVariantAnimation>

namespace {

// Runs OpenGL work with the renderer's share context current (reached through the document
// services); without a share context in whatever context is current. Returns false (nothing
// run) when no context is current.
template <typename Work>
bool withGLContext(Work work)
{
    KZDocumentServices *services = KZDocumentServices::instance();
    if (services)
        services->makeShareContextCurrent();
    const bool current = QOpenGLContext::currentContext() != nullptr;
    if (current)
        work();
    // Pairs with the make call above even when no context became current and the work was skipped.
    if (services)
        services->doneShareContext();
    return current;
}

int maxTextureSize()
{
    // A missing settings object or a limit of zero or less falls back to 512 pixels a side.
    const KZSettings *settings = KZSettings::instance();
    return settings && settings->maxTextureSize > 0 ? settings->maxTextureSize : 512;
}

// What the upload of a texture of side x side pixels takes: the texture, its smaller levels (a
// third more) and the copy the upload converts.
qint64 uploadBytes(qint64 side)
{
    // Side 1024 gives 4194304 bytes of pixels and, times 7 / 3, 9786709 in all: 4 / 3 for the
    // texture with its levels, 3 / 3 for the copy. Dividing last, in 64 bits, keeps the rounding
    // below one byte.
    return side * side * 4 * 7 / 3;
}

bool smoothTexture()
{
    const KZSettings *settings = KZSettings::instance();
    return !settings || settings->smoothTexture != 0;
}

} // namespace

qint64 textureImageRoom()
{
    const qint64 room = kzmemory::roomLeft();
    if (room < 0)
        return -1;
    // With 120 MB left and a size limit of 2048, the upload would take about 37 MB, but the
    // deduction stops at a quarter, 30 MB, so the image may take 60 - 30 = 30 MB. Because of that
    // cap the result does not fall below about a quarter of the room.
    return qMax<qint64>(0, room / 2 - qMin(uploadBytes(maxTextureSize()), room / 4));
}

void reportImageLoad(const kzimage::Loaded &loaded)
{
    if (loaded.message.isEmpty())
        return;
    qWarning().noquote() << loaded.message;
    // Code 1 goes with a read that gave no image, code 2 with an image that arrived together with
    // a message.
    if (KZSolution *solution = KZSolution::instance())
        solution->message(loaded.message, loaded.image.isNull() ? 1 : 2);
}

QImage textureCheckerboard(int side)
{
    side = qMax(0, side);
    QImage image(side, side, QImage::Format_RGB32);
    // A side under 8 would give cells of 0 pixels and a division by zero below. Side 100 gives
    // cells of 12, which leaves a strip of 4 pixels at the right and bottom edges.
    const int cell = qMax(1, side / 8);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int g = ((x / cell + y / cell) % 2 == 0) ? 128 : 96;
            line[x] = qRgb(g, g, g);
        }
    }
    return image;
}

QString textureFilePath(const QString &path)
{
    // Names written on Windows use backslashes.
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    const KZSolution *solution = KZSolution::instance();
    if (!solution || solution->fileName().isEmpty())
        return name;
    return QFileInfo(solution->fileName()).absolutePath() + QLatin1Char('/') + name;
}

QImage loadTextureImage(const QString &path, QString *resolvedPath)
{
    if (resolvedPath)
        resolvedPath->clear();
    const QString file = textureFilePath(path);
    if (file.isEmpty())
        return QImage();
    // Bounded: a huge image comes scaled down, a FIFO or a device is refused; either is reported
    // with the path, as is a file that cannot be read.
    const kzimage::Loaded loaded = kzimage::readFile(file, textureImageRoom());
    reportImageLoad(loaded);
    if (loaded.image.isNull())
        return QImage();
    if (resolvedPath)
        *resolvedPath = file;
    return loaded.image;
}

void showTextureImage(const QImage &image)
{
    if (image.isNull())
        return;
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    QWidget *window = host ? host->hostWidget() : nullptr;
    int side = dpiScaled(512);
    if (window)
        side = qMin(window->height() / 2, side);
    if (side <= 0)
        return;
    // exec() blocks until the dialog is closed, so the dialog can live on the stack and the caller
    // continues only afterwards.
    kzimageviewdialog dialog(window);
    dialog.setImage(kzimage::thumbnail(image, side));
    dialog.exec();
}

KZTextureItem::KZTextureItem(QWidget *parent)
    : QPushButton(parent)
{
    m_margin = dpiScaled(3);
    setItemSize(1);
    setFlat(true);
    // Lets mouseMoveEvent record the pointer position also while no button is pressed.
    setMouseTracking(true);
    m_ripple = createRippleAnimation(this);
}

KZTextureItem::~KZTextureItem()
{
    // The node goes first, while the tile it points back to is still whole. The texture is then
    // destroyed through destroyTexture, which makes a context current; plain member destruction
    // would not do that.
    m_node.reset();
    destroyTexture();
}

KZTextureNode *KZTextureItem::createTextureNode(quint32 typeCode)
{
    std::unique_ptr<KZTextureNode> node;
    switch (typeCode) {
    case N_FILETEXTURE:
        node = std::make_unique<KZFileTextureNode>();
        break;
    case N_PROCTEXTURE:
        node = std::make_unique<KZProcTextureNode>();
        break;
    case N_EMBEDDEDTEXTURE:
        node = std::make_unique<KZEmbeddedTextureNode>();
        break;
    // An unknown code leaves before m_node is touched, so the tile keeps the node it had.
    default:
        return nullptr;
    }
    node->setTextureItem(this);
    m_node = std::move(node);
    return m_node.get();
}

void KZTextureItem::takeNode(std::unique_ptr<KZTextureNode> node)
{
    // Destroys the previous node. Given null, the tile is left without a node but keeps its last
    // name.
    m_node = std::move(node);
    if (m_node) {
        m_node->setTextureItem(this);
        m_name = m_node->name();
    }
    update();
}

void KZTextureItem::setName(const QString &name)
{
    m_name = name;
    if (m_node)
        m_node->setName(name);
    update();
}

void KZTextureItem::setFileName(const QString &path)
{
    m_fileName = path;
    if (auto *file = qobject_cast<KZFileTextureNode *>(m_node.get()))
        file->setFileName(path);
}

void KZTextureItem::watchFile(const QString &path)
{
    m_watchedPath = path;
    if (m_node && m_node->nodeType() == N_FILETEXTURE)
        renewWatcher(path);
}

bool KZTextureItem::loadFile(const QString &path)
{
    setFileName(path);
    QString loadedFrom;
    const QImage image = loadTextureImage(path, &loadedFrom);
    if (m_node)
        m_node->setLoaded(!image.isNull());
    if (image.isNull()) {
        if (KZSolution *solution = KZSolution::instance())
            solution->message(tr("Texture file could not be read: %1").arg(path), 1);
        return false;
    }
    // createTexture does nothing while a texture exists, so without this the renderer would go on
    // binding the previous image.
    releaseImage();
    setImage(image);
    // The watcher gets the resolved path, since a relative name as given would be looked up in the
    // working folder instead of the document's.
    watchFile(loadedFrom);
    update();
    return true;
}

void KZTextureItem::renewWatcher(const QString &path)
{
    delete m_watcher;
    m_watcher = new QFileSystemWatcher(this);
    if (!path.isEmpty())
        m_watcher->addPath(path);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &KZTextureItem::handleFileChanged);
}

void KZTextureItem::setImage(const QImage &image)
{
    if (image.isNull())
        return;
    m_image = image;
    rebuildDisplayCopies();
    // Does nothing while the tile still has a texture. Where no context can be made current the
    // texture stays missing, and glTexture() creates it later.
    createTexture();
    emit imageChanged();
}

// Leaves the OpenGL texture alone: whoever painted also has to call uploadTexture or
// uploadTextureRect, or the views keep the old pixels.
void KZTextureItem::imagePainted()
{
    rebuildDisplayCopies();
    update();
    emit imageChanged();
}

void KZTextureItem::rebuildDisplayCopies()
{
    if (m_image.isNull()) {
        m_scaledImage = QImage();
        m_scaledPixmap = QPixmap();
        m_checker = QImage();
        return;
    }
    // The picture area is a square of the tile's width less both margins: a tile 64 wide with
    // margin 3 gives 58.
    const int side = qMax(1, m_itemSize.width() - 2 * m_margin);
    m_scaledImage = kzimage::thumbnail(m_image, side);
    m_scaledPixmap = QPixmap::fromImage(m_scaledImage);
    m_checker = textureCheckerboard(qMax(m_scaledImage.width(), m_scaledImage.height()));
}

void KZTextureItem::createTexture()
{
    if (m_texture || m_image.isNull())
        return;
    QImage upload = m_image;
    // Halved where the memory left does not hold the upload at the size limit.
    int limit = maxTextureSize();
    // The test uses the smaller of limit and image side, so for a 1000 x 600 image the limits
    // 4096, 2048 and 1024 all ask for the same 1000 pixels; only 512 asks for less. Once the limit
    // is 64 or less the loop ends, and the upload is tried whatever room is left.
    while (limit > 64 && !kzmemory::hasRoomFor(uploadBytes(qMin(limit, qMax(upload.width(), upload.height())))))
        limit /= 2;
    // The aspect ratio is kept, so 4096 x 1024 under a limit of 2048 becomes 2048 x 512.
    if (upload.width() > limit || upload.height() > limit)
        upload = upload.scaled(limit, limit, Qt::KeepAspectRatio, Qt::FastTransformation);
    withGLContext([&] {
        // The image goes up unflipped, its top row first. uploadTexture and uploadTextureRect
        // count rows the same way, so a flip here would have to be made there too.
        auto texture = std::make_unique<QOpenGLTexture>(upload, QOpenGLTexture::GenerateMipMaps);
        // Leaves only the lambda; the failed object is deleted while the context is still current
        // and m_texture stays null.
        if (!texture->isCreated())
            return;
        if (smoothTexture()) {
            texture->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
            texture->setMagnificationFilter(QOpenGLTexture::Linear);
        } else {
            texture->setMinificationFilter(QOpenGLTexture::NearestMipMapNearest);
            texture->setMagnificationFilter(QOpenGLTexture::Nearest);
        }
        m_texture = std::move(texture);
    });
}

void KZTextureItem::destroyTexture()
{
    if (!m_texture)
        return;
    // The member is empty from here on, so a later glTexture() can create a new texture even if
    // the destroy call below did not run.
    std::unique_ptr<QOpenGLTexture> texture = std::move(m_texture);
    // Without any context the name cannot be freed (Qt says so): its context is gone already.
    withGLContext([&] { texture->destroy(); });
}

QSize KZTextureItem::setItemSize(int mode)
{
    // Stored before the rebuild, which derives the side of the scaled copy from it. The OpenGL
    // texture does not depend on the tile size.
    m_itemSize = KZShaderItem::tileSize(mode);
    setFixedSize(m_itemSize);
    rebuildDisplayCopies();
    update();
    return m_itemSize;
}

void KZTextureItem::setSelected(bool selected)
{
    // Only the change from unselected to selected starts the ripple, so selecting a selected tile
    // again does not restart it.
    if (selected && !m_selected)
        startRippleAnimation(m_ripple);
    m_selected = selected;
    if (m_node)
        m_node->setSelected(selected);
    update();
}

QOpenGLTexture *KZTextureItem::glTexture()
{
    if (!m_texture && QOpenGLContext::currentContext())
        createTexture();
    return m_texture.get();
}

void KZTextureItem::uploadTexture()
{
    if (!m_texture || m_image.isNull())
        return;
    // setData writes into storage whose size was fixed at creation, so the pixels must have
    // exactly the texture's size. Both formats below take 4 bytes a pixel, so rows carry no
    // padding and no transfer options are needed.
    const QSize size(m_texture->width(), m_texture->height());
    QImage pixels = m_image;
    if (pixels.size() != size)
        pixels = pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    pixels = pixels.convertToFormat(QImage::Format_ARGB32);  // B, G, R, A in memory
    const QOpenGLTexture::PixelFormat format = QOpenGLTexture::BGRA;
#else
    pixels = pixels.convertToFormat(QImage::Format_RGBA8888);
    const QOpenGLTexture::PixelFormat format = QOpenGLTexture::RGBA;
#endif
    withGLContext([&] {
        m_texture->setData(0, format, QOpenGLTexture::UInt8, pixels.constBits());
        // The smaller levels follow the new pixels, or a minified view would show the old ones.
        if (m_texture->mipLevels() > 1)
            m_texture->generateMipMaps();
    });
}

void KZTextureItem::uploadTextureRect(const QRect &rect)
{
    if (!m_texture || m_image.isNull())
        return;
    // Clips a rectangle that runs over the image border; one that lies wholly outside ends here.
    const QRect part = rect & m_image.rect();
    if (part.isEmpty())
        return;
    // A texture smaller than the image (the size limit) takes the rectangle scaled to it.
    const QRect textureRect(0, 0, m_texture->width(), m_texture->height());
    const double sx = double(textureRect.width()) / m_image.width();
    const double sy = double(textureRect.height()) / m_image.height();
    // Rounded outward, so that partly covered texels are refreshed too. With a 4096 square image
    // and a 1024 square texture the scale is 0.25: a part at 10, 10 of 30 x 30 covers 2.5 to 10
    // and becomes a target at 2, 2 of 8 x 8.
    const QRect target = QRectF(part.x() * sx, part.y() * sy, part.width() * sx, part.height() * sy)
                             .toAlignedRect()
                         & textureRect;
    if (target.isEmpty())
        return;
    QImage pixels;
    if (target.size() == part.size() && sx == 1.0 && sy == 1.0) {
        pixels = m_image.copy(part);
    } else {
        // The rounded target is mapped back to the image instead of using the part itself, which
        // would shift the pixels slightly. In the example above, 2, 2 of 8 x 8 reads from 8, 8 an
        // area of 32 x 32, which scales evenly down to 8 x 8.
        const QRect source = QRectF(target.x() / sx, target.y() / sy, target.width() / sx,
                                    target.height() / sy)
                                 .toAlignedRect()
                             & m_image.rect();
        pixels = m_image.copy(source).scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    pixels = pixels.convertToFormat(QImage::Format_ARGB32);
    const QOpenGLTexture::PixelFormat format = QOpenGLTexture::BGRA;
#else
    pixels = pixels.convertToFormat(QImage::Format_RGBA8888);
    const QOpenGLTexture::PixelFormat format = QOpenGLTexture::RGBA;
#endif
    QOpenGLPixelTransferOptions options;
    options.setAlignment(4);
    // Row length counts pixels, not bytes, hence the division by the 4 bytes of a pixel.
    options.setRowLength(pixels.bytesPerLine() / 4);
    withGLContext([&] {
        m_texture->setData(target.x(), target.y(), 0, target.width(), target.height(), 1, 0, format,
                           QOpenGLTexture::UInt8, pixels.constBits(), &options);
        // The smaller levels are rebuilt for the whole texture, however small the rectangle was.
        if (m_texture->mipLevels() > 1)
            m_texture->generateMipMaps();
    });
}

void KZTextureItem::releaseImage()
{
    // With the source gone, glTexture() cannot recreate the texture. The display copies stay until
    // the next rebuild, but paintEvent tests m_image and does not draw them.
    m_image = QImage();
    destroyTexture();
}

void KZTextureItem::releaseTexture()
{
    // The source image stays, so the next glTexture() call in a current context builds the texture
    // anew.
    destroyTexture();
}

void KZTextureItem::handleFileChanged(const QString &path)
{
    kzimage::Loaded read;
    bool loaded = false;
    // The change may be announced while another program is still writing, so a failed read is
    // repeated. The waits block the calling thread: ten failures at 10 ms add up to at least 100
    // ms on top of the reads.
    for (int attempt = 0; attempt < ReloadAttempts; ++attempt) {
        read = kzimage::readFile(path, textureImageRoom());
        loaded = !read.image.isNull();
        if (m_node)
            m_node->setLoaded(loaded);
        if (loaded)
            break;
        QThread::msleep(ReloadWaitMs);
    }
    const QImage image = read.image;
    // Reports the last attempt only, so failures before a successful read stay out of the log.
    reportImageLoad(read);
    // An editor that saves by replacing the file drops it out of the watch: renew it after every
    // change, also when the new file could not be read (yet).
    renewWatcher(path);
    // A failed reload stops before anything is released: the tile keeps showing the earlier image
    // and its texture.
    if (!loaded) {
        qDebug().noquote() << "texture load [NG]" << path;
        return;
    }
    // As in loadFile, the old texture has to go before setImage, which would otherwise keep it.
    m_image = QImage();
    destroyTexture();
    setImage(image);
    update();
    emit imageReloaded(this);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

void KZTextureItem::startDrag()
{
    auto *drag = new KZDrag(this);
    drag->setMimeData(createNodeMimeData(m_node.get()));
    drag->setPixmap(m_scaledPixmap);
    drag->startEx(Qt::MoveAction);
}

// Only asks for a repaint; paintEvent reads the ripple's current value itself.
void KZTextureItem::onRipValueChanged(const QVariant &)
{
    update();
}

void KZTextureItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    const int w = width();
    const int m = m_margin;
    if (m_selected) {
        QColor background = blendColor(pal.color(QPalette::BrightText), pal.color(QPalette::Window), 70);
        // While the ripple runs, the background's alpha follows it: value 30 at radius 120 gives
        // 30 * 255 / 120 = 63. The radius is at least 1 to avoid dividing by zero, and the result
        // is kept within 0 to 255.
        if (m_ripple && m_ripple->state() == QAbstractAnimation::Running) {
            const int radius = qMax(1, KZSettings::rippleRadius());
            background.setAlpha(qBound(0, m_ripple->currentValue().toInt() * 255 / radius, 255));
        }
        painter.fillRect(rect(), background);
    } else {
        painter.fillRect(rect(), pal.color(QPalette::Base));
    }

    const int inner = w - 2 * m;
    if (!m_image.isNull()) {
        // The board goes first so that it shows through transparent pixels. The pixmap is centred
        // in the inner square: with width 64 and margin 3, a 58 x 29 pixmap lands at x = 3 + 29 -
        // 29 = 3 and y = 3 + 29 - 14 = 18.
        painter.drawImage(QPoint(m, m), m_checker);
        painter.drawPixmap(m + inner / 2 - m_scaledPixmap.width() / 2, m + inner / 2 - m_scaledPixmap.height() / 2,
                           m_scaledPixmap);
    }

    const int top = m + inner;
    const QRect textArea(0, top, w, height() - top);
    // The name gets whatever height is left under the picture square; a tile without such a strip
    // shows no name.
    if (textArea.height() <= 0)
        return;
    QFont font = painter.font();
    font.setBold(m_selected);
    painter.setFont(font);
    painter.setPen(pal.color(m_selected ? QPalette::HighlightedText : QPalette::WindowText));
    // Measured with the font that is drawn, bold when selected, so that the shortened name fits
    // its wider letters.
    painter.drawText(textArea, Qt::AlignCenter, QFontMetrics(font).elidedText(m_name, Qt::ElideMiddle, w - 2 * m));
}

void KZTextureItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        m_context = true;
    if (event->button() == Qt::LeftButton)
        m_dragStart = event->pos();
    QPushButton::mousePressEvent(event);
    // Sent for every button, so a right press selects the tile before its release asks for the
    // context menu.
    emit onSelect(this);
}

void KZTextureItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag from the right press decides, not the button released now; it is cleared afterwards
    // so that one press gives one signal.
    if (m_context)
        emit onContext(this);
    m_context = false;
    QPushButton::mouseReleaseEvent(event);
}

void KZTextureItem::mouseMoveEvent(QMouseEvent *event)
{
    m_lastDragPosition = event->pos();
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Measured from the left press as the sum of both axes: 3 right and 4 down count as 7. Smaller
    // movements remain part of a click.
    if ((event->pos() - m_dragStart).manhattanLength() < QApplication::startDragDistance())
        return;
    startDrag();
}

void KZTextureItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    QPushButton::mouseDoubleClickEvent(event);
    showTextureImage(m_image);
}

// --- KZTextureIcon -----------------------------------------------------------------------------

KZTextureIcon::KZTextureIcon(QWidget *parent)
    : QFrame(parent)
{
    setFixedSize(dpiScaled(64), dpiScaled(64));
}

void KZTextureIcon::setTexture(KZTextureNode *texture)
{
    // A handle is kept instead of the pointer, so each use looks the node up again through the
    // registry.
    m_texture = KZNodeRegistry::handleOf(texture);
    // The icon follows its tile's image (a reload, a paint stroke).
    QObject::disconnect(m_imageChanged);
    // A texture without a tile gets no connection. QWidget::update is overloaded, so the version
    // without arguments is picked explicitly.
    if (KZTextureItem *tile = texture ? texture->textureItem() : nullptr)
        m_imageChanged = connect(tile, &KZTextureItem::imageChanged, this, QOverload<>::of(&QWidget::update));
    update();
}

KZTextureNode *KZTextureIcon::texture() const
{
    // Handle 0 stands for no texture, and the cast gives null for a node of another kind.
    return m_texture ? qobject_cast<KZTextureNode *>(KZNodeRegistry::resolve(m_texture)) : nullptr;
}

void KZTextureIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    // Both loops advance by the cell, so a cell of 0 in a very narrow frame would keep them from
    // ending.
    const int cell = qMax(1, w / 8);
    for (int y = 0; y < height(); y += cell) {
        for (int x = 0; x < w; x += cell) {
            const int g = ((x / cell + y / cell) % 2 == 0) ? 128 : 96;
            painter.fillRect(QRect(x, y, cell, cell), QColor(g, g, g));
        }
    }
    const KZTextureNode *node = texture();
    const KZTextureItem *tile = node ? node->textureItem() : nullptr;
    // Without a tile or an image the bare checkerboard remains.
    if (!tile || tile->image().isNull())
        return;
    // Scaled at each paint from the full image, so no copy has to be kept in step when
    // imageChanged arrives.
    const QImage scaled = kzimage::thumbnail(tile->image(), qMin(width(), height()));
    painter.drawImage(QPoint((w - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

void KZTextureIcon::mouseDoubleClickEvent(QMouseEvent *event)
{
    QFrame::mouseDoubleClickEvent(event);
    const KZTextureNode *node = texture();
    const KZTextureItem *tile = node ? node->textureItem() : nullptr;
    // No test for an image is needed, since showTextureImage returns at once on a null one.
    if (tile)
        showTextureImage(tile->image());
}
