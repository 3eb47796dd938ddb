#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

class KZSolution;

// Keeps the recovery copy (scene/kzrecoverycopy.h) of a modified document on disk, so that a kill
// that no handler sees (the out-of-memory killer, a power cut, SIGKILL) loses at most the last
// delay() of work. The first change the copy does not hold yet starts the delay; when it has
// passed, the document is captured on the GUI thread (skipped while a tool edits, a macro is open
// or a file is read: then it tries again a second later) and written on a worker thread of its
// own: the side file naming the document's file, then the copy through a temporary file renamed
// into place. Never the document's own file, and no backup zip.
//
// Once the document is unmodified again (saved, undone to its saved state, replaced by a new or an
// opened document) the copy and its side file are removed; so they are by discard(), when the
// window closes in order. Disabled, it writes and removes nothing: a copy of an earlier run that
// the user has not taken up stays as it is. It starts disabled when a copy exists already.
class KZRecoveryWriter : public QObject
{
    Q_OBJECT
public:
    // A minute after the first change the copy does not hold.
    static constexpr int defaultDelayMs = 60000;

    KZRecoveryWriter(KZSolution *solution, const QString &copyPath, QObject *parent = nullptr);
    // Waits for a write in progress.
    ~KZRecoveryWriter() override;

    QString copyPath() const { return m_copyPath; }
    int delay() const { return m_delayMs; }
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Whether a write waits for its delay (or for the document to be free).
    bool isScheduled() const { return m_timer.isActive(); }
    bool isWriting() const { return m_writing; }

    // The copy on disk holds the document as it stands (a recovered one): it is kept, and
    // written anew after the next change. Enables the writer.
    void adoptCopy();
    // The document was closed in order: the copy and its side file go (after the write in
    // progress) and the writer is disabled.
    void discard();
    // Captures the modified document and starts its write at once; false when the document is
    // unmodified, busy, a write is in progress or the writer is disabled.
    bool writeNow();
    // Blocks until the write in progress (if any) has ended and been taken in.
    void waitForWrite();

signals:
    // A write ended; ok when the copy and its side file are on disk.
    void copyWritten(bool ok);

private:
    void documentChanged();
    void timeout();
    void writeFinished();
    bool documentBusy() const;
    // Removes the copy and its side file when this writer may have put them there.
    void removeCopy();

    KZSolution *m_solution;
    QString m_copyPath;
    int m_delayMs = defaultDelayMs;
    bool m_enabled = true;
    // A change the copy does not hold (or is being written without).
    bool m_pending = false;
    // The copy is to go once the write in progress has ended.
    bool m_removeAfterWrite = false;
    // A write was started or a copy adopted since the copy was last removed.
    bool m_copyOnDisk = false;
    // A write was started and its end not yet taken in.
    bool m_writing = false;
    QTimer m_timer;
    QThreadPool m_pool;
    QFutureWatcher<bool> m_watcher;
};
