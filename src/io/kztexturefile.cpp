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

QString textureImagePath(const QString &modelFolder, const QStringList &storedNames)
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
    for (const QString &candidate : qAsConst(candidates)) {
        if (textureFileIsReadableImage(candidate))
            return candidate;
    }
    return QString();
}

QString missingTexturesText(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    return QCoreApplication::translate("kzio", "Texture not found: %1", nullptr, names.size())
        .arg(names.join(QStringLiteral(", ")));
}

} // namespace kzio
