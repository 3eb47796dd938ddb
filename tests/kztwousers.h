#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kztest {

// The names of the two unprivileged users the tests of folders others can write run as: the user
// whose program runs, and the other one, who plants what that program must never take.
inline const char *victimUser() { return "kzrecovery-victim"; }
inline const char *otherUser() { return "kzrecovery-other"; }

// The id of the user name, made when missing (-1 when it cannot be).
inline int userId(const char *name)
{
    if (!::getpwnam(name))
        QProcess::execute("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
    const struct passwd *user = ::getpwnam(name);
    return user ? int(user->pw_uid) : -1;
}

// Folders both users reach, below a new folder of /tmp (a test's own temporary folder is not
// reachable by them): temp, a temporary folder like the system's (sticky, open to all), and home,
// the victim's application folder (the victim's alone).
struct TwoUserFolders
{
    explicit TwoUserFolders(const QString &pattern)
        : shared(pattern)
    {
    }

    // Makes both folders; false when any step fails.
    bool make(int victim)
    {
        if (!shared.isValid() || ::chmod(QFile::encodeName(shared.path()).constData(), 0755) != 0)
            return false;
        temp = shared.filePath("tmp");
        home = shared.filePath("home");
        if (!QDir().mkdir(temp) || !QDir().mkdir(home))
            return false;
        return ::chmod(QFile::encodeName(temp).constData(), 01777) == 0
               && ::chown(QFile::encodeName(home).constData(), uid_t(victim), gid_t(-1)) == 0
               && ::chmod(QFile::encodeName(home).constData(), 0700) == 0;
    }

    QTemporaryDir shared;
    QString temp;
    QString home;
};

} // namespace kztest
