#include "app/kzapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString &folderOverride()
{
    static QString folder;
    return folder;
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
        QDir().mkpath(home);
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
    QDir().mkpath(dataFolder);
    return dataFolder;
}

void setApplicationFolder(const QString &folder)
{
    folderOverride() = folder;
}
