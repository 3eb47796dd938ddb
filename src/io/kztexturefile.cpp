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

// The name of a folder's entry that differs from name in letter case only, when there is exactly
// one; empty when there is none or several (a file system that tells case apart keeps both).
QString onlyNameByCase(const QString &folder, const QString &name)
{
    QString found;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!found.isEmpty())
            return QString();
        found = entry;
    }
    return found;
}

// An absolute, clean path as it stands when something is there; else the path whose missing parts
// are the one entry of their folder that differs only in letter case (names written on Windows,
// where "TEST.PNG" names "test.png"); else the path unchanged.
QString pathMatchingCase(const QString &path)
{
    if (QFileInfo::exists(path) || !QDir::isAbsolutePath(path))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved;
    for (const QString &part : parts) {
        const QString next = resolved + QLatin1Char('/') + part;
        if (QFileInfo::exists(next)) {
            resolved = next;
            continue;
        }
        const QString byCase = onlyNameByCase(resolved.isEmpty() ? QStringLiteral("/") : resolved, part);
        if (byCase.isEmpty())
            return path;
        resolved += QLatin1Char('/') + byCase;
    }
    return resolved;
}

} // namespace

QString textureImagePath(const QString &modelFolder, const QStringList &storedNames, TextureMisses *misses)
{
    const QString folder = QDir::cleanPath(modelFolder);
    QStringList names;
    QStringList candidates;
    for (QString name : storedNames) {
        if (name.trimmed().isEmpty())
            continue;
        // A name written on Windows: its backslashes are separators, and a leading one (the root
        // of the drive the model lay on) stands for the model's folder, never for this root.
        const bool windows = name.contains(QLatin1Char('\\'));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        names << name;
        candidates << (QDir::isAbsolutePath(name) && !windows ? QDir::cleanPath(name)
                                                              : QDir::cleanPath(folder + QLatin1Char('/') + name));
    }
    for (const QString &name : qAsConst(names))
        candidates << QDir::cleanPath(folder + QLatin1Char('/') + name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
    candidates.removeDuplicates();
    QString unreadable;
    QString notFile;
    for (QString candidate : qAsConst(candidates)) {
        candidate = pathMatchingCase(candidate);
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
