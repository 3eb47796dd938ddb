#include "scene/kzrecoverycopy.h"

#include "app/kzapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kzrecovery {

QString primaryFolder()
{
    return applicationFolder();
}

QString fallbackFolderPath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("kazuv-%1").arg(uint(::getuid())));
}

QString fallbackFolder(bool create, bool *refused)
{
    if (refused)
        *refused = false;
    const QString folder = fallbackFolderPath();
    const QByteArray name = QFile::encodeName(folder);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            return QString();
        // Missing: nothing to search; made for this user alone when a copy is to go there.
        if (!create)
            return folder;
        if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return QString();
    }
    // Made by whoever came first: another user may have put it there, open to all, with copies
    // and links planted in it.
    if (!isPrivateFolder(folder)) {
        if (refused)
            *refused = true;
        return QString();
    }
    return folder;
}

bool isPrivateFolder(const QString &folder)
{
    struct stat info;
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString slotPath(const QString &folder, int slot)
{
    const QString name = slot <= 1 ? QStringLiteral("_backup_.kzm") : QStringLiteral("_backup_%1.kzm").arg(slot);
    return QDir(folder).filePath(name);
}

QString dumpPath(const QString &folder, int slot)
{
    const QString name = slot <= 1 ? QStringLiteral("dump.log") : QStringLiteral("dump_%1.log").arg(slot);
    return QDir(folder).filePath(name);
}

QList<int> slotsWithCopies(const QString &folder)
{
    static const QRegularExpression copyName(QStringLiteral("^_backup_([2-9]|[1-9][0-9]+)?\\.kzm$"));
    QList<int> found;
    if (folder.isEmpty())
        return found;
    const QStringList names = QDir(folder).entryList({QStringLiteral("_backup_*.kzm")}, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = copyName.match(name);
        const int slot = match.captured(1).isEmpty() ? 1 : match.captured(1).toInt();
        if (match.hasMatch() && slot <= maxSlots)
            found << slot;
    }
    std::sort(found.begin(), found.end());
    return found;
}

QList<SlotCopy> copiesNewestFirst()
{
    QList<SlotCopy> copies;
    for (const QString &folder : {primaryFolder(), fallbackFolder(false)}) {
        for (const int slot : slotsWithCopies(folder))
            copies.append({folder, slot, QFileInfo(slotPath(folder, slot)).lastModified()});
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const SlotCopy &a, const SlotCopy &b) { return a.written > b.written; });
    return copies;
}

QStringList copiesToOffer()
{
    QStringList offered;
    for (const SlotCopy &copy : copiesNewestFirst()) {
        // Taken for a moment, and let go when it goes out of scope.
        if (lockSlot(copy.folder, copy.slot))
            offered.append(slotPath(copy.folder, copy.slot));
    }
    return offered;
}

std::unique_ptr<QLockFile> lockSlot(const QString &folder, int slot, bool *held)
{
    if (held)
        *held = false;
    if (folder.isEmpty())
        return nullptr;
    auto lock = std::make_unique<QLockFile>(slotPath(folder, slot) + QStringLiteral(".lock"));
    // Held for the process's life: only a lock whose process has ended is stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (held)
            *held = lock->error() == QLockFile::LockFailedError;
        return nullptr;
    }
    return lock;
}

void dropInheritedLock(const QString &copy)
{
    const QString name = copy + QStringLiteral(".lock");
    qint64 pid = 0;
    QString host;
    QString application;
    if (QLockFile(name).getLockInfo(&pid, &host, &application) && pid == QCoreApplication::applicationPid())
        QFile::remove(name);
}

void dropInheritedLocks()
{
    for (const SlotCopy &copy : copiesNewestFirst())
        dropInheritedLock(slotPath(copy.folder, copy.slot));
}

bool isRecoveryName(const QString &name)
{
    static const QRegularExpression baseName(QStringLiteral("^_backup_[0-9]*$"));
    return baseName.match(QFileInfo(name).baseName()).hasMatch();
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
    const QString target = originPath(copy);
    QFile file(target + QStringLiteral(".tmp"));
    if (!createPrivateFile(file))
        return false;
    const QByteArray line = document.toUtf8() + '\n';
    bool ok = file.write(line) == line.size() && file.flush() && ::fdatasync(file.handle()) == 0;
    file.close();
    // The rename replaces whatever is at the side file's name, a link too, without following it.
    ok = ok && file.error() == QFileDevice::NoError
         && std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok)
        QFile::remove(file.fileName());
    return ok;
}

bool createPrivateFile(QFile &file)
{
    const QByteArray name = QFile::encodeName(file.fileName());
    if (name.isEmpty() || file.isOpen())
        return false;
    ::unlink(name.constData());
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (made < 0)
        return false;
    // Opened again by name (so that the file keeps its name for those who check it), without
    // truncating: the file made above or none.
    struct stat madeInfo;
    struct stat openedInfo;
    const bool same = ::fstat(made, &madeInfo) == 0 && file.open(QIODevice::ReadWrite)
                      && ::fstat(file.handle(), &openedInfo) == 0 && madeInfo.st_dev == openedInfo.st_dev
                      && madeInfo.st_ino == openedInfo.st_ino;
    ::close(made);
    if (!same)
        file.close();
    return same;
}

void removeLeftovers(const QString &copy)
{
    QFile::remove(copy + QStringLiteral(".part"));
    QFile::remove(originPath(copy) + QStringLiteral(".part"));
    QFile::remove(copy + QStringLiteral(".tmp"));
    QFile::remove(originPath(copy) + QStringLiteral(".tmp"));
}

void removeCopy(const QString &copy)
{
    QFile::remove(copy);
    QFile::remove(originPath(copy));
    noteFailedOpen(copy, false);
}

namespace {

QByteArray failureNotePath(const QString &copy)
{
    return QFile::encodeName(copy + QStringLiteral(".failed"));
}

} // namespace

bool noteFailedOpen(const QString &copy, bool failed)
{
    const QByteArray note = failureNotePath(copy);
    // An older note (or whatever else holds the name, a link included) goes first: the new one is
    // made where nothing is.
    if (::unlink(note.constData()) != 0 && errno != ENOENT)
        return false;
    if (!failed)
        return true;
    const int fd = ::open(note.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool failedToOpen(const QString &copy)
{
    struct stat note;
    struct stat written;
    if (::lstat(failureNotePath(copy).constData(), &note) != 0 || !S_ISREG(note.st_mode)
        || ::stat(QFile::encodeName(copy).constData(), &written) != 0)
        return false;
    if (note.st_mtim.tv_sec != written.st_mtim.tv_sec)
        return note.st_mtim.tv_sec > written.st_mtim.tv_sec;
    return note.st_mtim.tv_nsec >= written.st_mtim.tv_nsec;
}

} // namespace kzrecovery
