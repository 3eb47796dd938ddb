#include "io/kzcheckedsavefile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Large enough that the per-call cost of the file is negligible, small enough to stay in cache.
const int checkedSaveBlockSize = 1 << 16;
// Written bytes after which the system is asked to start writing them to the disk.
const qint64 checkedSaveWriteBackBytes = qint64(8) << 20;

KZCheckedSaveFile::DeviceWrapper &checkedSaveWrapper()
{
    static KZCheckedSaveFile::DeviceWrapper wrapper;
    return wrapper;
}

} // namespace

void KZCheckedSaveFile::setDeviceWrapper(DeviceWrapper wrapper)
{
    checkedSaveWrapper() = std::move(wrapper);
}

KZCheckedSaveFile::KZCheckedSaveFile(const QString &path)
    : m_file(path)
{
}

KZCheckedSaveFile::~KZCheckedSaveFile()
{
    cancelWriting();
}

bool KZCheckedSaveFile::open(OpenMode mode)
{
    if (isOpen() || m_target || (mode & ~QIODevice::Truncate) != QIODevice::WriteOnly) {
        setErrorString(tr("the file can only be opened once, for writing"));
        return false;
    }
    m_failed = false;
    m_buffer.clear();
    m_buffer.reserve(checkedSaveBlockSize);  // kept while the buffer empties and fills again
    m_bufferStart = 0;
    m_extent = 0;
    m_writeBackStart = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setErrorString(m_file.errorString());
        return false;
    }
    if (checkedSaveWrapper())
        m_wrapper = checkedSaveWrapper()(&m_file);
    m_target = m_wrapper ? m_wrapper.get() : &m_file;
    return QIODevice::open(QIODevice::WriteOnly);
}

void KZCheckedSaveFile::failWith(const QString &reason)
{
    if (m_failed)
        return;
    m_failed = true;
    setErrorString(reason.isEmpty() ? tr("the data could not be written") : reason);
}

bool KZCheckedSaveFile::writeBuffer()
{
    if (m_failed)
        return false;
    if (m_buffer.isEmpty())
        return true;
    if (!writeOut(m_buffer.constData(), m_buffer.size()))
        return false;
    m_buffer.resize(0);
    return true;
}

bool KZCheckedSaveFile::writeOut(const char *data, qint64 length)
{
    // A write the disk takes only in part returns the part; the next one reports the cause.
    while (length > 0) {
        const qint64 written = m_target->write(data, length);
        if (written <= 0) {
            failWith(m_target->errorString());
            return false;
        }
        data += written;
        length -= written;
        m_bufferStart += written;
        m_extent = qMax(m_extent, m_bufferStart);
    }
    startWriteBack();
    return true;
}

void KZCheckedSaveFile::startWriteBack()
{
#if defined(__linux__)
    // A large file starts going to the disk while the rest is still being made, so that the sync
    // before the rename waits only for the tail. The sync still decides: this only starts writes.
    if (m_extent - m_writeBackStart < checkedSaveWriteBackBytes || m_file.handle() < 0)
        return;
    ::sync_file_range(m_file.handle(), m_writeBackStart, m_extent - m_writeBackStart, SYNC_FILE_RANGE_WRITE);
    m_writeBackStart = m_extent;
#endif
}

qint64 KZCheckedSaveFile::readData(char *, qint64)
{
    return -1;
}

qint64 KZCheckedSaveFile::writeData(const char *data, qint64 length)
{
    if (m_failed)
        return -1;
    if (length >= checkedSaveBlockSize) {
        // A large block goes straight to the file, after what is buffered before it.
        if (!writeBuffer() || !writeOut(data, length))
            return -1;
        return length;
    }
    m_buffer.append(data, int(length));
    if (m_buffer.size() >= checkedSaveBlockSize && !writeBuffer())
        return -1;
    return length;
}

bool KZCheckedSaveFile::seek(qint64 pos)
{
    if (!isOpen() || !writeBuffer())
        return false;
    if (!m_target->seek(pos)) {
        failWith(m_target->errorString());
        return false;
    }
    m_bufferStart = pos;
    return QIODevice::seek(pos);
}

qint64 KZCheckedSaveFile::size() const
{
    return qMax(m_extent, m_bufferStart + m_buffer.size());
}

void KZCheckedSaveFile::close()
{
    if (!isOpen())
        return;
    writeBuffer();
    QIODevice::close();
}

bool KZCheckedSaveFile::commit()
{
    if (!m_target) {
        failWith(tr("the file is not open"));
        return false;
    }
    if (isOpen())
        close();
    // The system took every byte; a few file systems report a full disk only when the data is
    // written back, so sync and check before the rename replaces the old file.
    if (!m_failed && ::fsync(m_file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        failWith(qt_error_string(errno));
    if (m_failed) {
        cancelWriting();
        return false;
    }
    m_wrapper.reset();
    m_target = nullptr;
    if (!m_file.commit()) {
        failWith(m_file.errorString());
        return false;
    }
    return true;
}

void KZCheckedSaveFile::cancelWriting()
{
    if (!m_target)
        return;
    m_wrapper.reset();
    m_target = nullptr;
    m_buffer.clear();
    m_file.cancelWriting();
    // Closing a save file is a commit; a cancelled one is discarded by its commit.
    m_file.commit();
    if (isOpen())
        QIODevice::close();
}
