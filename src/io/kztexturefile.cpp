#include "io/kztexturefile.h"

#include "scene/kzimageload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kzio {

namespace {

bool textureFileIsReadableImage(const QString &path)
{
    // A regular file only (no device or pipe) that the texture's own loader takes as an image: a
    // TGA by its header (run-length or without a footer too, which Qt's plugin refuses).
    return QFileInfo(path).isFile() && kzimage::canReadFile(path);
}

} // namespace

QString textureImagePath(const QString &modelFolder, const QStringList &storedNames, TextureMisses *misses)
{
    const QString folder = QDir::cleanPath(modelFolder);
    QStringList names;
    for (QString name : storedNames) {
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!name.trimmed().isEmpty())
            names << name;
    }
    QStringList candidates;
    for (const QString &name : qAsConst(names))
        candidates << (QDir::isAbsolutePath(name) ? QDir::cleanPath(name)
                                                  : QDir::cleanPath(folder + QLatin1Char('/') + name));
    for (const QString &name : qAsConst(names))
        candidates << QDir::cleanPath(folder + QLatin1Char('/') + name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
    candidates.removeDuplicates();
    QString unreadable;
    QString notFile;
    for (const QString &candidate : qAsConst(candidates)) {
        if (textureFileIsReadableImage(candidate))
            return candidate;
        const QFileInfo info(candidate);
        if (unreadable.isEmpty() && info.isFile())
            unreadable = candidate;
        else if (notFile.isEmpty() && !info.isFile() && info.exists())
            notFile = candidate;
    }
    if (misses && !candidates.isEmpty())
        misses->note(!unreadable.isEmpty() ? unreadable : !notFile.isEmpty() ? notFile : candidates.first());
    return QString();
}

void TextureMisses::note(const QString &path)
{
    const QFileInfo info(path);
    QStringList &list = info.isFile() ? unreadable : info.exists() ? notFiles : missing;
    const QString named = QDir::toNativeSeparators(path);
    if (!list.contains(named))
        list << named;
}

QStringList TextureMisses::notes() const
{
    QStringList out;
    if (!missing.isEmpty())
        out << QCoreApplication::translate("kzio", "Texture not found: %1", nullptr, missing.size())
                   .arg(missing.join(QStringLiteral(", ")));
    if (!notFiles.isEmpty())
        out << QCoreApplication::translate("kzio", "Texture is not a file (a folder, a pipe or a device): %1", nullptr,
                                           notFiles.size())
                   .arg(notFiles.join(QStringLiteral(", ")));
    if (!unreadable.isEmpty())
        out << QCoreApplication::translate("kzio", "Texture could not be read (damaged or not an image): %1", nullptr,
                                           unreadable.size())
                   .arg(unreadable.join(QStringLiteral(", ")));
    return out;
}

} // namespace kzio
