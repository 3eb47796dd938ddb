#include "scene/kzrecoverycopy.h"

#include "app/kzapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <memory>

namespace kzrecovery {

namespace {

// Slots tried before the first slot is used unlocked.
const int maxSlots = 256;

struct ClaimedSlot
{
    QString copy;
    std::unique_ptr<QLockFile> lock;
};

ClaimedSlot &claimed()
{
    static ClaimedSlot slot;
    return slot;
}

// The lock of slot's copy, taken when no live process holds it; null otherwise, with held set
// when another live process holds it (else the folder takes no lock files).
std::unique_ptr<QLockFile> lockSlot(int slot, bool *held = nullptr)
{
    auto lock = std::make_unique<QLockFile>(slotPath(slot) + QStringLiteral(".lock"));
    // Held for the process's life: only a lock whose process has ended is stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (held)
            *held = lock->error() == QLockFile::LockFailedError;
        return nullptr;
    }
    return lock;
}

// The slots of the copies in the application folder, in order.
QList<int> slotsWithCopies()
{
    static const QRegularExpression copyName(QStringLiteral("^_backup_([2-9]|[1-9][0-9]+)?\\.kzm$"));
    QList<int> found;
    const QStringList names = QDir(applicationFolder()).entryList({QStringLiteral("_backup_*.kzm")}, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = copyName.match(name);
        const int slot = match.captured(1).isEmpty() ? 1 : match.captured(1).toInt();
        if (match.hasMatch() && slot <= maxSlots)
            found << slot;
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

QString slotPath(int slot)
{
    const QString name = slot <= 1 ? QStringLiteral("_backup_.kzm") : QStringLiteral("_backup_%1.kzm").arg(slot);
    return QDir(applicationFolder()).filePath(name);
}

QString copyPath()
{
    const ClaimedSlot &slot = claimed();
    return slot.copy.isEmpty() ? slotPath(1) : slot.copy;
}

QString claimSlot()
{
    releaseSlot();
    ClaimedSlot &slot = claimed();
    for (const int withCopy : slotsWithCopies()) {
        if (auto lock = lockSlot(withCopy)) {
            slot.copy = slotPath(withCopy);
            slot.lock = std::move(lock);
            return slot.copy;
        }
    }
    for (int free = 1; free <= maxSlots; ++free) {
        bool held = false;
        if (auto lock = lockSlot(free, &held)) {
            slot.copy = slotPath(free);
            slot.lock = std::move(lock);
            return slot.copy;
        }
        if (!held)
            break;
    }
    slot.copy = slotPath(1);
    return slot.copy;
}

void releaseSlot()
{
    ClaimedSlot &slot = claimed();
    slot.lock.reset();
    slot.copy.clear();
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
