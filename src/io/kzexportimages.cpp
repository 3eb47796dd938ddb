/*
 * Collects texture images under unique file names, writes them to save files held open, and then
 * lets those replace their targets together. The calls run in the order add() for each texture,
 * write() once, then commit() or cancel(). add() touches no file, so an exporter can put the
 * returned names in its own text first. m_images holds what is to be written and m_files what is
 * written but not yet final; commit() and cancel() empty only m_files.
 */
#include "io/kzexportimages.h"

#include "io/kzcheckedsavefile.h"
#include "io/kzioreport.h"
#include "scene/kznodetype.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

// A texture's name as a file name: an image file's extension dropped (the image goes out as PNG
// with an extension of its own), letters, digits, '-', '_' and '.' kept, anything else '_'.
QString exportImageName(QString name)
{
    static const QStringList imageSuffixes{"png", "jpg", "jpeg", "bmp", "gif", "tga", "tif", "tiff", "webp",
                                           "dds", "psd", "clip", "sph", "spa"};
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a known image suffix is cut: "face.PNG" becomes "face", while "skin.v2" stays whole.
    // The test for dot > 0 keeps a name such as ".png" from becoming empty.
    if (dot > 0 && imageSuffixes.contains(name.mid(dot + 1), Qt::CaseInsensitive))
        name.truncate(dot);
    QString out;
    for (const QChar c : qAsConst(name))
        out.append(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')
                       ? c
                       : QLatin1Char('_'));
    return out.isEmpty() ? QStringLiteral("texture") : out;
}

} // namespace

KZExportImages::KZExportImages(const QString &folder, const QString &baseName)
    : m_folder(folder)
    , m_baseName(baseName)
{
}

KZExportImages::~KZExportImages()
{
    // After a successful commit() m_files is empty and this does nothing; on any other way out it
    // drops the files still pending.
    cancel();
}

QString KZExportImages::add(const KZTextureNode *texture)
{
    // A file texture also gets an empty name, so the caller has to find its path itself.
    if (!texture || texture->nodeType() == N_FILETEXTURE)
        return QString();
    const auto known = std::find_if(m_images.cbegin(), m_images.cend(),
                                    [texture](const Image &taken) { return taken.texture == texture; });
    if (known != m_images.cend())
        return known->fileName;
    const KZTextureItem *tile = texture->textureItem();
    const auto *embedded = qobject_cast<const KZEmbeddedTextureNode *>(texture);
    Image out;
    out.texture = texture;
    out.png = embedded ? embedded->storedPng() : QByteArray();
    // The image is looked for only when no PNG is kept: first the tile's, then the embedded node's
    // own. With neither, nothing is recorded and no name is used up.
    if (out.png.isEmpty()) {
        out.image = tile ? tile->image() : QImage();
        if (out.image.isNull() && embedded)
            out.image = embedded->image();
        if (out.image.isNull())
            return QString();
    }
    const QString stem = m_baseName + QLatin1Char('_') + exportImageName(tile ? tile->name() : texture->name());
    out.fileName = stem + QStringLiteral(".png");
    // Each candidate is checked against all names taken so far. With base name "hero", two
    // textures "skin" give hero_skin.png and hero_skin_2.png; if a texture "skin_2" already took
    // the latter, the second gets hero_skin_3.png.
    for (int n = 2; std::any_of(m_images.cbegin(), m_images.cend(),
                                [&out](const Image &taken) { return taken.fileName == out.fileName; });
         ++n)
        out.fileName = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".png");
    m_images.push_back(out);
    return out.fileName;
}

bool KZExportImages::write(QString &errorString)
{
    for (const Image &image : m_images) {
        auto file = std::make_unique<KZCheckedSaveFile>(QDir(m_folder).filePath(image.fileName));
        bool written = file->open(QIODevice::WriteOnly);
        if (written)
            written = image.png.isEmpty() ? image.image.save(file.get(), "PNG")
                                          : file->write(image.png) == image.png.size();
        written = written && !file->hasFailed();
        // The reason is read before the file is moved away, and a failed file is stored too, so
        // that cancel() reaches it.
        const QString reason = file->errorString();
        m_files.push_back(std::move(file));
        if (!written)
            return kzio::reportFailure(errorString, tr("%1 cannot be written: %2").arg(image.fileName, reason));
    }
    return true;
}

bool KZExportImages::commit(QString &errorString)
{
    for (const std::unique_ptr<KZCheckedSaveFile> &file : m_files) {
        if (!file->commit()) {
            // The message must be made before cancel(), which destroys the file it is read from.
            // cancel() also empties the list being looped over, so the loop has to end here.
            const QString message =
                tr("%1 cannot be written: %2").arg(QFileInfo(file->fileName()).fileName(), file->errorString());
            cancel();
            return kzio::reportFailure(errorString, message);
        }
    }
    m_files.clear();
    return true;
}

void KZExportImages::cancel()
{
    for (const std::unique_ptr<KZCheckedSaveFile> &file : m_files)
        file->cancelWriting();
    m_files.clear();
}
