#include "app/kzapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

QString &folderOverride()
{
    static QString folder;
    return folder;
}

// Makes folder, and the folders above it that are missing, for this user alone (0700): the
// recovery copies, the locks and "kazuv.ini" (whose recent files name the user's documents) are
// no one else's to list or read. Folders that are there already stay as they are.
void makePrivatePath(const QString &folder)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
    for (int end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path.at(end) != '/')
            continue;
        // One that exists fails with EEXIST and is left alone; one that fails otherwise makes the
        // folders below fail too.
        ::mkdir(path.left(end).constData(), S_IRWXU);
    }
}

} // namespace

QString applicationName()
{
    return QCoreApplication::translate("KZApplication", "KAZUV2");
}

QString applicationVersion()
{
    return QCoreApplication::translate("KZApplication", "225");
}

float applicationVersionNumber()
{
    return 225.0f;
}

QString installFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (the preferences load that early).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString applicationFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString home = QString::fromLocal8Bit(qgetenv("KAZUV_HOME"));
    if (!home.isEmpty()) {
        makePrivatePath(home);
        return home;
    }
    const QString exeFolder = installFolder();
    if (!exeFolder.isEmpty() && QFileInfo::exists(QDir(exeFolder).filePath(QStringLiteral("portable"))))
        return exeFolder;
    // The per-user data folder of the application "KAZUV2" (what AppDataLocation names once the
    // application name is set). The name is fixed here: the folder is asked for before the
    // application object exists and must not follow a translated name.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/KAZUV2");
    makePrivatePath(dataFolder);
    return dataFolder;
}

void setApplicationFolder(const QString &folder)
{
    folderOverride() = folder;
}
