#include "scene/kzrecoverycopy.h"

#include "app/kzapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kzrecovery {

QString primaryFolder()
{
    return applicationFolder();
}

QString fallbackFolderPath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("kazuv-%1").arg(uint(::getuid())));
}

namespace {

// A fallback folder accepted once stays open for the process's life, and every later use of it goes
// through that descriptor as "/proc/self/fd/<fd>": whatever anyone puts at the folder's name later
// (a folder of their own, a link), no search, lock, read, write, rename or removal lands there, and
// a fault's paths stay valid in the handler and its child. Descriptors are never closed, so that a
// path handed out never comes to name another folder; a run holds a few at most (the folder made
// anew after its removal), and none beyond heldLimit.
struct HeldFolder
{
    QString name;   // where it was when accepted
    QString access; // "/proc/self/fd/<fd>"
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};
const int heldLimit = 256;

QMutex &heldMutex()
{
    static QMutex mutex;
    return mutex;
}

QList<HeldFolder> &heldFolders()
{
    static QList<HeldFolder> folders;
    return folders;
}

QString &descriptorFolder()
{
    static QString folder = QStringLiteral("/proc/self/fd");
    return folder;
}

bool isUsersAlone(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The held entry whose access path is folder; null when there is none. Under heldMutex.
const HeldFolder *heldEntry(const QString &folder)
{
    for (const HeldFolder &held : heldFolders()) {
        if (held.access == folder)
            return &held;
    }
    return nullptr;
}

// Whether a descriptor can be reached by a path at all (a system without /proc has no
// "/proc/self/fd"); error gets the errno when not.
bool descriptorPathsWork(int &error)
{
    QMutexLocker locker(&heldMutex());
    struct stat info;
    if (::stat(QFile::encodeName(descriptorFolder()).constData(), &info) != 0) {
        error = errno;
        return false;
    }
    error = S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    return error == 0;
}

// The access path of the folder fd was opened on (named name), held from now on; fd is closed
// when the folder is held already or cannot be. Empty when it cannot be reached through its
// descriptor or too many are held, why telling which.
QString holdFolder(int fd, const struct stat &info, const QString &name, FolderRefusal &why)
{
    QMutexLocker locker(&heldMutex());
    for (const HeldFolder &held : heldFolders()) {
        // The held descriptor keeps its inode in use: an equal one is the same folder.
        if (held.device == info.st_dev && held.inode == info.st_ino) {
            ::close(fd);
            return held.access;
        }
    }
    HeldFolder held{name, QStringLiteral("%1/%2").arg(descriptorFolder()).arg(fd), fd, info.st_dev, info.st_ino};
    struct stat through;
    if (heldFolders().size() >= heldLimit) {
        why.reason = FolderRefusal::Reason::TooManyHeld;
    } else if (::stat(QFile::encodeName(held.access).constData(), &through) != 0) {
        why = {FolderRefusal::Reason::NoDescriptorPaths, errno};
    } else if (through.st_dev != info.st_dev || through.st_ino != info.st_ino) {
        why = {FolderRefusal::Reason::NoDescriptorPaths, 0};
    } else {
        heldFolders().append(held);
        return held.access;
    }
    ::close(fd);
    return QString();
}

// Removes the folder this call made at name (made, as info tells) when it is not used after all:
// only while it is that folder still, and empty.
void removeUnused(const QByteArray &name, const struct stat *info)
{
    struct stat named;
    if (info && (::lstat(name.constData(), &named) != 0 || named.st_dev != info->st_dev || named.st_ino != info->st_ino))
        return;
    ::rmdir(name.constData());
}

// Why the entry at the folder's name could not be opened as a folder (errno error).
FolderRefusal openRefusal(const QByteArray &name, int error)
{
    // A link (O_NOFOLLOW) or something other than a folder at the name, not a folder above it.
    struct stat entry;
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(name.constData(), &entry) == 0)
        return {FolderRefusal::Reason::NotUsersAlone, error};
    if (error == ENOENT)
        return {FolderRefusal::Reason::Missing, error};
    return {FolderRefusal::Reason::CannotOpen, error};
}

// fallbackFolder's work: the access path, or empty with refusal set.
QString openFallback(bool create, FolderRefusal &refusal)
{
    const QString folder = fallbackFolderPath();
    const QByteArray name = QFile::encodeName(folder);
    // A folder that can be used only through its descriptor is not even made where no path
    // reaches a descriptor.
    int error = 0;
    if (!descriptorPathsWork(error)) {
        refusal = {FolderRefusal::Reason::NoDescriptorPaths, error};
        return QString();
    }
    // Made for this user alone when a copy is to go there; a missing one has nothing to search.
    const bool made = create && ::mkdir(name.constData(), S_IRWXU) == 0;
    if (create && !made && errno != EEXIST) {
        refusal = {FolderRefusal::Reason::CannotMake, errno};
        return QString();
    }
    // Made by whoever came first: another user may have put it there, open to all, with copies
    // and links planted in it. Checked on the descriptor that every later use goes through.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        refusal = openRefusal(name, errno);
        if (made)
            removeUnused(name, nullptr);
        return QString();
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
        refusal = {FolderRefusal::Reason::CannotOpen, errno};
    else if (!isUsersAlone(info))
        refusal = {FolderRefusal::Reason::NotUsersAlone, 0};
    if (refusal.reason != FolderRefusal::Reason::None) {
        ::close(fd);
        return QString();
    }
    const QString access = holdFolder(fd, info, folder, refusal);
    if (access.isEmpty() && made)
        removeUnused(name, &info);
    return access;
}

} // namespace

QString fallbackFolder(bool create, FolderRefusal *why)
{
    FolderRefusal refusal;
    const QString held = openFallback(create, refusal);
    if (why)
        *why = refusal;
    return held;
}

QString fallbackFolder(bool create, bool *refused)
{
    FolderRefusal why;
    const QString folder = fallbackFolder(create, &why);
    if (refused)
        *refused = why.reason == FolderRefusal::Reason::NotUsersAlone;
    return folder;
}

QString refusalText(const FolderRefusal &why)
{
    const QString error = QString::fromLocal8Bit(std::strerror(why.error));
    QString through;
    {
        QMutexLocker locker(&heldMutex());
        through = QDir::toNativeSeparators(descriptorFolder());
    }
    QString cause;
    switch (why.reason) {
    case FolderRefusal::Reason::None:
    case FolderRefusal::Reason::Missing:
        return QString();
    case FolderRefusal::Reason::NotUsersAlone:
        cause = QCoreApplication::translate("kzrecovery", "it is not a folder of this user's alone");
        break;
    case FolderRefusal::Reason::CannotMake:
        cause = QCoreApplication::translate("kzrecovery", "it cannot be made (%1)").arg(error);
        break;
    case FolderRefusal::Reason::CannotOpen:
        cause = QCoreApplication::translate("kzrecovery", "it cannot be opened (%1)").arg(error);
        break;
    case FolderRefusal::Reason::NoDescriptorPaths:
        cause = why.error != 0
                    ? QCoreApplication::translate("kzrecovery",
                                                  "it can be used safely only through %1, which cannot be reached (%2)")
                          .arg(through, error)
                    : QCoreApplication::translate("kzrecovery",
                                                  "it can be used safely only through %1, which does not lead to it")
                          .arg(through);
        break;
    case FolderRefusal::Reason::TooManyHeld:
        cause = QCoreApplication::translate("kzrecovery", "this run holds too many folders open already");
        break;
    }
    return QCoreApplication::translate("kzrecovery", "%1 is not used for recovery copies: %2.")
        .arg(QDir::toNativeSeparators(fallbackFolderPath()), cause);
}

void setDescriptorFolder(const QString &folder)
{
    QMutexLocker locker(&heldMutex());
    descriptorFolder() = folder.isEmpty() ? QStringLiteral("/proc/self/fd") : folder;
}

bool isFolderInPlace(const QString &folder)
{
    QMutexLocker locker(&heldMutex());
    const HeldFolder *held = heldEntry(folder);
    struct stat opened;
    struct stat named;
    // Still this user's alone, not removed, and still the folder at its name.
    return held && ::fstat(held->fd, &opened) == 0 && isUsersAlone(opened) && opened.st_nlink > 0
           && ::lstat(QFile::encodeName(held->name).constData(), &named) == 0 && named.st_dev == opened.st_dev
           && named.st_ino == opened.st_ino;
}

QString shownPath(const QString &path)
{
    QMutexLocker locker(&heldMutex());
    for (const HeldFolder &held : heldFolders()) {
        if (path == held.access || path.startsWith(held.access + QLatin1Char('/')))
            return held.name + path.mid(held.access.size());
    }
    return path;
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

bool namesRecoveryFile(const QString &path)
{
    if (isRecoveryName(path) || path.startsWith(QLatin1String("/proc/")))
        return true;
    const QString folder = QDir::cleanPath(fallbackFolderPath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return file == folder || file.startsWith(folder + QLatin1Char('/'));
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
