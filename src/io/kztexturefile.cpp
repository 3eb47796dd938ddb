#include "io/kztexturefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace kzio {

namespace {

bool textureFileIsReadableImage(const QString &path)
{
    // A regular file only (no device or pipe), whose first bytes a Qt image plugin recognises.
    if (!QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    return reader.canRead();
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
    for (const QString &candidate : qAsConst(candidates)) {
        if (textureFileIsReadableImage(candidate))
            return candidate;
        if (unreadable.isEmpty() && QFileInfo(candidate).isFile())
            unreadable = candidate;
    }
    if (misses && !candidates.isEmpty()) {
        QStringList &list = unreadable.isEmpty() ? misses->missing : misses->unreadable;
        const QString named = QDir::toNativeSeparators(unreadable.isEmpty() ? candidates.first() : unreadable);
        if (!list.contains(named))
            list << named;
    }
    return QString();
}

QStringList TextureMisses::notes() const
{
    QStringList out;
    if (!missing.isEmpty())
        out << QCoreApplication::translate("kzio", "Texture not found: %1", nullptr, missing.size())
                   .arg(missing.join(QStringLiteral(", ")));
    if (!unreadable.isEmpty())
        out << QCoreApplication::translate("kzio", "Texture could not be read (damaged or not an image): %1", nullptr,
                                           unreadable.size())
                   .arg(unreadable.join(QStringLiteral(", ")));
    return out;
}

} // namespace kzio
