#pragma once

// Add-on packages written by a test into the "addon" folder of a temporary application folder.
// Header-only.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

namespace kzaddontest {

// One add-on entry of "conf.json".
inline QJsonObject addonEntry(const QString &name, const QString &jsCode, bool enable = true,
                              const QString &objectName = QString())
{
    QJsonObject entry;
    entry.insert(QStringLiteral("name"), name);
    entry.insert(QStringLiteral("jsCode"), jsCode);
    entry.insert(QStringLiteral("enable"), enable);
    entry.insert(QStringLiteral("objectName"), objectName.isEmpty() ? QStringLiteral("Addon") + name : objectName);
    entry.insert(QStringLiteral("description"), name + QStringLiteral(" description"));
    return entry;
}

// A "conf.json" object with the add-ons given.
inline QJsonObject packageConf(const QString &name, const QList<QJsonObject> &addons, bool package = false)
{
    QJsonObject conf;
    conf.insert(QStringLiteral("name"), name);
    conf.insert(QStringLiteral("author"), name + QStringLiteral(" author"));
    conf.insert(QStringLiteral("license"), QStringLiteral("MIT"));
    conf.insert(QStringLiteral("readme"), name + QStringLiteral(" readme"));
    if (package)
        conf.insert(QStringLiteral("package"), true);
    QJsonArray array;
    for (const QJsonObject &addon : addons)
        array.append(addon);
    conf.insert(QStringLiteral("addons"), array);
    return conf;
}

struct AddonFolder
{
    explicit AddonFolder(const QString &applicationFolder)
        : root(QDir(applicationFolder).filePath(QStringLiteral("addon")))
    {
        QDir().mkpath(root);
    }

    QString packagePath(const QString &folder) const { return QDir(root).filePath(folder); }

    // Writes a file of the package folder (made when missing).
    bool writeFile(const QString &folder, const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(packagePath(folder));
        QFile file(QDir(packagePath(folder)).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    bool writeConf(const QString &folder, const QJsonObject &conf) const
    {
        return writeFile(folder, QStringLiteral("conf.json"), QJsonDocument(conf).toJson());
    }
    // A package of one add-on of the folder's name whose script is given.
    bool writeSimple(const QString &folder, const QByteArray &script, bool enable = true) const
    {
        return writeFile(folder, QStringLiteral("main.js"), script)
               && writeConf(folder, packageConf(folder, {addonEntry(folder, QStringLiteral("main.js"), enable)}));
    }

    QString root;
};

} // namespace kzaddontest
