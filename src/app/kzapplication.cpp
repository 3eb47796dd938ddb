#include "app/kzapplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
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
    return QCoreApplication::applicationDirPath();
}

QString applicationFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString exeFolder = installFolder();
    if (!exeFolder.isEmpty() && QFileInfo(exeFolder).isWritable())
        return exeFolder;
    // The name is fixed here: the application name may not be set yet when this is first asked.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/KAZUV2");
    QDir().mkpath(dataFolder);
    return dataFolder;
}

void setApplicationFolder(const QString &folder)
{
    folderOverride() = folder;
}

int kzRunApplication(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(applicationName());
    QApplication::setApplicationVersion(applicationVersion());

    // Bare window until the application spine (settings, solution, main window) is in place.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("KAZUV2 - application spine not built yet"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
