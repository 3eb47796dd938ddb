#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>

class KZCheckedSaveFile;
class KZTextureNode;

// The images an export writes beside its file for the textures that have no file of their own
// (embedded and procedural ones), each as "<model>_<texture>.png" (the texture's name without the
// extension of an image file it may end in; "_2", "_3" ... added where two names meet). An embedded texture whose PNG is kept as read goes out as those bytes, so that an
// image held smaller than stored goes out whole; any other as its image encoded as PNG. The files
// are written through checked save files and replace their targets only when committed, together
// with the export's own files, so that a failure leaves every existing file as it was.
class KZExportImages
{
    Q_DECLARE_TR_FUNCTIONS(KZExportImages)
public:
    // baseName: the exported file's name without its suffix; folder: where it is written.
    KZExportImages(const QString &folder, const QString &baseName);
    ~KZExportImages();

    // The name, relative to the folder, the texture's image is written as (the same for the same
    // texture); empty when the texture holds no image.
    QString add(const KZTextureNode *texture);
    bool isEmpty() const { return m_images.empty(); }
    // Writes every image added, uncommitted. False at the first failure, with the message stored
    // in errorString and shown at level 1.
    bool write(QString &errorString);
    // Replaces the targets with what write() wrote. False at the first that cannot be replaced
    // (the rest are cancelled), reported as by write().
    bool commit(QString &errorString);
    // Drops what was written; the targets stay as they were.
    void cancel();

private:
    struct Image
    {
        const KZTextureNode *texture = nullptr;
        QString fileName;
        QImage image;    // encoded as PNG when png is empty
        QByteArray png;  // the PNG as kept, written as it is
    };

    QString m_folder;
    QString m_baseName;
    std::vector<Image> m_images;
    std::vector<std::unique_ptr<KZCheckedSaveFile>> m_files;
};
