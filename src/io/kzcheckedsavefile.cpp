#include "io/kzcheckedsavefile.h"

#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large enough that the per-call cost of the file is negligible, small enough to stay in cache.
const int checkedSaveBlockSize = 1 << 16;
// Written bytes after which the system is asked to start writing them to the disk.
const qint64 checkedSaveWriteBackBytes = qint64(8) << 20;
// The write-behind thread's blocks: the size of one write, and how many exist (being filled,
// waiting or being written); the caller waits for a free one when all are taken.
const qint64 defaultWriteBehindBlockSize = qint64(4) << 20;
const int writeBehindBlockCount = 4;

qint64 &writeBehindBlockSize()
{
    static qint64 size = defaultWriteBehindBlockSize;
    return size;
}
// A replaced file at least this large is let go on a thread of its own: freeing a large file's
// blocks takes tens of milliseconds, which the save need not wait for.
const qint64 releaseBehindBytes = qint64(16) << 20;

// Holds the target's file open across the rename when it is large, so that the rename only
// unlinks it and the blocks are freed when the returned descriptor is closed (-1: nothing held).
int holdLargeTarget(const QString &path)
{
#if defined(__linux__)
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < releaseBehindBytes)
        return -1;
    return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
#else
    Q_UNUSED(path)
    return -1;
#endif
}

// Closes the held descriptor of a replaced file on a thread of its own (at once without one).
void releaseBehind(int handle)
{
    if (handle < 0)
        return;
    try {
        std::thread([handle] { ::close(handle); }).detach();
    } catch (const std::system_error &) {
        ::close(handle);
    }
}

// Writes all of data to the target, the tail again after a partial write so that the failing call
// names the cause; advances written. False with the target's message on failure.
bool writeWhole(QIODevice *target, const char *data, qint64 length, qint64 &written, QString &error)
{
    while (length > 0) {
        const qint64 done = target->write(data, length);
        if (done <= 0) {
            error = target->errorString();
            return false;
        }
        data += done;
        length -= done;
        written += done;
    }
    return true;
}

// Asks the system to start writing [from, to) of the file to the disk once the range is large
// enough, so that the sync before the rename waits only for the tail; the sync still decides.
void startWriteBackOf(int handle, qint64 &from, qint64 to)
{
#if defined(__linux__)
    if (to - from < checkedSaveWriteBackBytes || handle < 0)
        return;
    ::sync_file_range(handle, from, to - from, SYNC_FILE_RANGE_WRITE);
    from = to;
#else
    Q_UNUSED(handle)
    Q_UNUSED(from)
    Q_UNUSED(to)
#endif
}

KZCheckedSaveFile::DeviceWrapper &checkedSaveWrapper()
{
    static KZCheckedSaveFile::DeviceWrapper wrapper;
    return wrapper;
}

} // namespace

// The write-behind thread and its blocks. The caller fills one block at a time and hands it over
// full; the thread writes the blocks in the order they came and gives each back for reuse. After
// a failed write the thread only gives blocks back, and the caller's next hand-over reports it.
// Everything below the mutex is shared; the rest belongs to one side only.
class KZCheckedSaveFile::WriteBehind
{
public:
    WriteBehind(QIODevice *target, int handle)
        : m_target(target)
        , m_handle(handle)
        , m_blockSize(writeBehindBlockSize())
    {
        for (int i = 0; i < writeBehindBlockCount; ++i)
            m_free.emplace_back(new char[size_t(m_blockSize)]);  // left uninitialised
        m_thread = std::thread([this] { run(); });
    }
    ~WriteBehind() { stop(true); }

    // The caller's side: copies the bytes into blocks; false once a write has failed.
    bool put(const char *data, qint64 length)
    {
        while (length > 0) {
            if (!m_block && !takeFreeBlock())
                return false;
            const qint64 part = qMin(length, m_blockSize - m_fill);
            std::memcpy(m_block.get() + m_fill, data, size_t(part));
            m_fill += part;
            m_produced += part;
            data += part;
            length -= part;
            if (m_fill == m_blockSize && !handOver())
                return false;
        }
        return true;
    }
    qint64 produced() const { return m_produced; }

    // Hands over the block being filled (unless discarding) and waits until the thread has
    // written (or dropped) every block. True when every write succeeded; error names the cause.
    bool stop(bool discard, QString *error = nullptr)
    {
        if (!m_thread.joinable())
            return !m_failed;
        if (!discard && m_fill > 0)
            handOver();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_discarding = discard;
        }
        m_changed.notify_all();
        m_thread.join();
        if (error)
            *error = m_error;
        return !m_failed;
    }
    // After stop(): the bytes the file holds and the start of the range not yet given to write-back.
    qint64 written() const { return m_written; }
    qint64 writeBackStart() const { return m_writeBackStart; }

private:
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        qint64 size;
    };

    bool takeFreeBlock()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_free.empty(); });
        if (m_failed)
            return false;
        m_block = std::move(m_free.back());
        m_free.pop_back();
        return true;
    }

    bool handOver()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_full.push_back(Block{std::move(m_block), m_fill});
        }
        m_fill = 0;
        m_changed.notify_all();
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_failed;
    }

    // The thread: writes the blocks as they come until stopped with none left.
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_full.empty() || m_stopping; });
            if (m_full.empty())
                return;
            Block block = std::move(m_full.front());
            m_full.pop_front();
            const bool write = !m_failed && !m_discarding;
            lock.unlock();
            QString error;
            const bool ok = !write || writeBlock(block, error);
            lock.lock();
            if (!ok) {
                m_failed = true;
                m_error = error;
            }
            m_free.push_back(std::move(block.bytes));
            m_changed.notify_all();
        }
    }

    bool writeBlock(const Block &block, QString &error)
    {
        if (!writeWhole(m_target, block.bytes.get(), block.size, m_written, error))
            return false;
        startWriteBackOf(m_handle, m_writeBackStart, m_written);
        return true;
    }

    QIODevice *const m_target;
    const int m_handle;
    const qint64 m_blockSize;
    std::thread m_thread;
    // The caller's.
    std::unique_ptr<char[]> m_block;
    qint64 m_fill = 0;
    qint64 m_produced = 0;
    // The thread's (the caller reads them after the join).
    qint64 m_written = 0;
    qint64 m_writeBackStart = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<char[]>> m_free;
    std::deque<Block> m_full;
    bool m_stopping = false;
    bool m_discarding = false;
    bool m_failed = false;
    QString m_error;
};

void KZCheckedSaveFile::setDeviceWrapper(DeviceWrapper wrapper)
{
    checkedSaveWrapper() = std::move(wrapper);
}

KZCheckedSaveFile::DeviceWrapper KZCheckedSaveFile::deviceWrapper()
{
    return checkedSaveWrapper();
}

void KZCheckedSaveFile::setWriteBehindBlockSize(qint64 bytes)
{
    writeBehindBlockSize() = bytes > 0 ? bytes : defaultWriteBehindBlockSize;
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
    if (m_writeBehindAsked) {
        // Without memory for the blocks or a thread, the file is written on the caller's thread.
        try {
            m_behind = std::make_unique<WriteBehind>(m_target, m_file.handle());
        } catch (const std::bad_alloc &) {
        } catch (const std::system_error &) {
        }
    }
    return QIODevice::open(QIODevice::WriteOnly);
}

bool KZCheckedSaveFile::endWriteBehind()
{
    if (!m_behind)
        return !m_failed;
    QString error;
    const bool ok = m_behind->stop(false, &error);
    m_bufferStart = m_extent = m_behind->written();
    m_writeBackStart = m_behind->writeBackStart();
    m_behind.reset();
    if (!ok)
        failWith(error);
    return ok;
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
    QString error;
    const bool ok = writeWhole(m_target, data, length, m_bufferStart, error);
    m_extent = qMax(m_extent, m_bufferStart);
    if (!ok) {
        failWith(error);
        return false;
    }
    startWriteBackOf(m_file.handle(), m_writeBackStart, m_extent);
    return true;
}

qint64 KZCheckedSaveFile::readData(char *, qint64)
{
    return -1;
}

qint64 KZCheckedSaveFile::writeData(const char *data, qint64 length)
{
    if (m_failed)
        return -1;
    if (m_behind) {
        if (m_behind->put(data, length))
            return length;
        endWriteBehind();
        return -1;
    }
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
    if (!isOpen() || !endWriteBehind() || !writeBuffer())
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
    if (m_behind)
        return m_behind->produced();
    return qMax(m_extent, m_bufferStart + m_buffer.size());
}

void KZCheckedSaveFile::close()
{
    if (!isOpen())
        return;
    endWriteBehind();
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
    const int replaced = m_writeBehindAsked ? holdLargeTarget(m_file.fileName()) : -1;
    const bool renamed = m_file.commit();
    releaseBehind(replaced);
    if (!renamed) {
        failWith(m_file.errorString());
        return false;
    }
    return true;
}

void KZCheckedSaveFile::cancelWriting()
{
    if (!m_target)
        return;
    m_behind.reset();  // drops what it has not written
    m_wrapper.reset();
    m_target = nullptr;
    m_buffer.clear();
    m_file.cancelWriting();
    // Closing a save file is a commit; a cancelled one is discarded by its commit.
    m_file.commit();
    if (isOpen())
        QIODevice::close();
}
