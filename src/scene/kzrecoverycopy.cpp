#include "scene/kzrecoverycopy.h"

#include "app/kzapplication.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace kzrecovery {

QString copyPath()
{
    return QDir(applicationFolder()).filePath(QStringLiteral("_backup_.kzm"));
}

QString originPath(const QString &copy)
{
    return copy + QStringLiteral(".origin");
}

QString readOrigin(const QString &copy)
{
    QFile file(originPath(copy));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // One line: a path, never longer than a path can be.
    QByteArray line = file.readLine(1 << 16);
    if (line.endsWith('\n'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool writeOrigin(const QString &copy, const QString &document)
{
    QSaveFile file(originPath(copy));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(document.toUtf8() + '\n');
    return file.commit();
}

void removeCopy(const QString &copy)
{
    QFile::remove(copy);
    QFile::remove(originPath(copy));
}

} // namespace kzrecovery
