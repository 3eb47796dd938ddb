#pragma once

// Blender 3.4 (Debian's /usr/bin/blender) as the tests that check our exports against another
// reader run it: in the background, without the user's settings, on a Python script.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kzblender {

// The program, or empty when it is not installed (the test skips).
inline QString program()
{
    const QString blender = QStringLiteral("/usr/bin/blender");
    return QFileInfo(blender).isExecutable() ? blender : QString();
}

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;  // standard output and error together
    bool succeeded() const { return finished && exitCode == 0; }
};

// Runs the script: the text itself with "--python-expr", a file with "--python"; args follow "--"
// (the script finds them after it in sys.argv). Waits up to five minutes.
inline Run run(const QString &blender, const QString &pythonOption, const QString &script, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(blender, QStringList{QStringLiteral("-b"), QStringLiteral("--factory-startup"), pythonOption, script,
                                       QStringLiteral("--")}
                               + args);
    Run result;
    result.finished = process.waitForFinished(300000);
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

// The JSON object a script wrote to path; false when the file cannot be read.
inline bool readObject(const QString &path, QJsonObject *object)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *object = QJsonDocument::fromJson(file.readAll()).object();
    return true;
}

} // namespace kzblender
