#pragma once

#include <QCoreApplication>
#include <QIODevice>
#include <QSaveFile>

#include <functional>
#include <memory>

// A file that replaces its target only when every byte reached the disk. Writes collect in a
// buffer of this device and go to an unbuffered save file in large blocks, each one checked;
// commit() writes the rest, syncs, checks and only then renames onto the target. The first failure
// cancels the whole write: the target stays byte for byte as it was, and errorString() names the
// system's cause ("No space left on device"). (QSaveFile alone writes its own buffered tail while
// committing and renames even when that tail did not fit.)
//
// The device can seek, so an archive writer can fill in its headers afterwards; close() writes
// the buffer out but neither commits nor cancels.
//
// With write-behind on, full blocks of a few megabytes go to a thread of the file's own, which
// writes them and starts their write-back, while the caller goes on making the next bytes; a
// bounded set of blocks is reused, so the memory held stays small whatever the file's size. A
// failed write is seen at the next block handed over or at the latest by commit(); the first seek
// writes everything out and goes on without the thread. A large file the commit replaces is then
// also let go on a thread of its own: the rename only unlinks it, and freeing its blocks (tens of
// milliseconds for a hundred megabytes) no longer delays the save.
class KZCheckedSaveFile : public QIODevice
{
    Q_DECLARE_TR_FUNCTIONS(KZCheckedSaveFile)
public:
    // Stands between this device's buffer and the file, so that what it refuses is what the
    // disk would refuse; tests use it to make a write fail after N bytes. Applies to every
    // checked file opened while it is set.
    using DeviceWrapper = std::function<std::unique_ptr<QIODevice>(QIODevice *file)>;
    static void setDeviceWrapper(DeviceWrapper wrapper);
    // The wrapper set, for other writers that check their files the same way (the recovery
    // copy's); a wrapper may return null to leave a file as it is.
    static DeviceWrapper deviceWrapper();
    // The size of a write-behind block for files opened from now on (0: the default, a few
    // megabytes); tests make it small so that a small file goes through many blocks.
    static void setWriteBehindBlockSize(qint64 bytes);

    explicit KZCheckedSaveFile(const QString &path);
    ~KZCheckedSaveFile() override;

    QString fileName() const { return m_file.fileName(); }
    // Before open(): whether full blocks are written, and a large replaced file let go, on
    // threads of their own.
    void setWriteBehind(bool on) { m_writeBehindAsked = on; }
    // Write-only; any other mode is refused.
    bool open(OpenMode mode) override;
    // True once the target holds everything written; false (target unchanged) when any write,
    // the flush or the sync failed, or the rename did.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancelWriting();
    bool hasFailed() const { return m_failed; }

    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;
    qint64 size() const override;
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 length) override;

private:
    class WriteBehind;

    bool writeBuffer();
    // Waits for the thread to write every block handed over and goes on without it; false (the
    // file failed with the thread's cause) when one of its writes failed.
    bool endWriteBehind();
    bool writeOut(const char *data, qint64 length);
    void failWith(const QString &reason);

    QSaveFile m_file;
    std::unique_ptr<QIODevice> m_wrapper;
    std::unique_ptr<WriteBehind> m_behind;  // set while blocks go to the write-behind thread
    QIODevice *m_target = nullptr;
    QByteArray m_buffer;
    qint64 m_bufferStart = 0;  // file offset of the buffer's first byte
    qint64 m_extent = 0;       // bytes the file holds so far (its size once the buffer is out)
    qint64 m_writeBackStart = 0;  // bytes before this were handed to the disk's write-back
    bool m_failed = false;
    bool m_writeBehindAsked = false;
};
