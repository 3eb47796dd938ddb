#pragma once

// A memory cgroup of the benchmark's own (v1 under /sys/fs/cgroup/memory, else v2 under
// /sys/fs/cgroup), limited to the bytes given and removed when it goes; invalid where no group can
// be made (not root, no memory controller). Children are put in by writing their pid to procs().

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace bench {

// A small text file's content, trimmed; empty when it cannot be read.
inline QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

class MemoryGroup
{
public:
    MemoryGroup(const QString &name, qint64 limit)
    {
        const QString root = QStringLiteral("/sys/fs/cgroup/memory");
        const bool v1 = QDir(root).exists();
        m_v2 = !v1;
        const QString folder = (v1 ? root : QStringLiteral("/sys/fs/cgroup")) + QStringLiteral("/%1-%2").arg(name).arg(getpid());
        if (mkdir(folder.toLocal8Bit().constData(), 0755) != 0 && errno != EEXIST)
            return;
        m_folder = folder;
        QFile max(folder + (m_v2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes")));
        if (!max.open(QIODevice::WriteOnly) || max.write(QByteArray::number(limit)) <= 0) {
            rmdir(m_folder.toLocal8Bit().constData());
            m_folder.clear();
        }
    }
    ~MemoryGroup()
    {
        if (!m_folder.isEmpty())
            rmdir(m_folder.toLocal8Bit().constData());
    }
    MemoryGroup(const MemoryGroup &) = delete;
    MemoryGroup &operator=(const MemoryGroup &) = delete;

    bool isValid() const { return !m_folder.isEmpty(); }
    QString procs() const { return m_folder + QStringLiteral("/cgroup.procs"); }
    double peakMb() const
    {
        return readText(m_folder + (m_v2 ? QStringLiteral("/memory.peak") : QStringLiteral("/memory.max_usage_in_bytes")))
                   .toLongLong()
               / 1048576.0;
    }
    // v1 only: v2's memory.peak cannot be reset, so a v2 group's peak spans its whole life.
    void resetPeak() const
    {
        if (m_v2)
            return;
        QFile peak(m_folder + QStringLiteral("/memory.max_usage_in_bytes"));
        if (peak.open(QIODevice::WriteOnly))
            peak.write("0");
    }

private:
    QString m_folder;
    bool m_v2 = false;
};

} // namespace bench
