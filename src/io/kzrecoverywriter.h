#pragma once

#include "scene/kzrecoverycopy.h"

#include <QFutureWatcher>
#include <QLockFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class KZSolution;

// The one owner of this run's recovery copy (the files of scene/kzrecoverycopy.h): its slot and
// lock, the copy and its side file, the fallback folder, the background writes and the paths the
// crash handler writes at a fault. The window asks it what to offer and tells it the answer; the
// crash handler is told its paths whenever they change.
//
// Background writes keep a modified document on disk, so that a kill that no handler sees (the
// out-of-memory killer, a power cut, SIGKILL) loses at most the last delay() of work. The first
// change the copy does not hold yet starts the delay; when it has passed, the document is captured
// on the GUI thread (while the document is busy, a second later again; when the memory budget has
// no room for the capture, the previous copy stays and the status line says so) and written out on
// a worker thread of its own: the side file and the copy, each to a ".part" file, renamed into
// place together unless a fault is being handled meanwhile (the crash-time copy wins). The bytes
// reach the disk through a process of their own (sharing this one's memory), so that a disk that
// never answers holds that process in the kernel, never this one, which can still end. Never the
// document's own file, and no backup zip.
//
// The run's own slot is a free one (no copy in it) from the start. Copies earlier runs left are
// offered at start-up one after the other, newest first, each with its slot locked meanwhile,
// until one opens or none is left.
// The rules, state by state (the states come in this order within a run, Offered and Kept or Own
// again once for each copy offered):
//   Own       copies of the modified document go to the run's slot.
//   Offered   a copy an earlier run left is offered: nothing is written or removed while the user
//             decides or the copy opens, and a fault writes its report to the run's own slot and
//             no copy.
//   Kept      the offer was declined or the copy failed to open (which a note beside it tells a
//             later start): that copy stays as it is for a later start (its slot is let go), and
//             this run writes to its own slot.
//   Accepted  the copy opened: its slot becomes the run's (the free one is let go); it holds the
//             document and is replaced by the next write.
//   Saved     the document became unmodified (saved, undone to its saved state, replaced by a new
//             or an opened document): this run's copy is removed at once, and a write that started
//             before (its generation is older) never lands; the next change writes anew.
//   Closed    the window closed in order: the copy went; nothing is written any more.
// When the copy (or its lock) cannot be written in the application folder, it goes to a slot of
// the fallback folder, which the next start searches too; the status line says so once, or that
// no copy could be written anywhere. The fallback folder is used only while it is this user's
// alone (checked whenever a slot is claimed there and before every write); otherwise the status
// line says so once, and a write that finds the folder of its slot gone from its name (removed,
// moved) claims a slot anew, where a fault writes from then on. The copy this run left in the application folder stays, its slot held, until
// the fallback folder holds a newer copy or the document's copy goes (Saved, Closed); a fault
// meanwhile removes it once the crash-time copy is in place.
class KZRecoveryWriter : public QObject
{
    Q_OBJECT
public:
    // A minute after the first change the copy does not hold.
    static constexpr int defaultDelayMs = 60000;
    // How long a close waits for a write in progress (a stalled disk may hold it for ever).
    static constexpr int closeWaitMs = 3000;

    enum class State { Own, Offered, Kept, Accepted, Saved, Closed };

    // Claims this run's slot, a free one (application folder first, then the fallback folder),
    // and offers the newest copy no live process holds (Offered), if any.
    explicit KZRecoveryWriter(KZSolution *solution, QObject *parent = nullptr);
    // Waits for a write in progress, at most closeWaitMs: one still held then never lands and ends
    // by itself, owning what it uses (its ".part" files go when it ends, or when its slot is next
    // claimed). Lets the slot go.
    ~KZRecoveryWriter() override;

    State state() const { return m_state; }
    // This run's copy: where background writes and the crash-time copy go (the offered copy while
    // Offered).
    QString copyPath() const;
    // This run's crash report ("dump.log", "dump_2.log"... beside its own slot's copy).
    QString dumpPath() const;
    // The copy offered at start-up; empty unless Offered.
    QString offeredCopy() const { return m_state == State::Offered ? copyPath() : QString(); }
    // The copy last kept for a later start; empty unless one was.
    QString keptCopy() const { return m_keptCopy; }
    // Whether this run's slot is in the fallback folder.
    bool inFallbackFolder() const { return m_inFallback; }

    // Looks again for a copy an earlier run left, as at start-up, while this run has written
    // none: the copy now Offered, else empty. A copy offered before in this run is not offered
    // again.
    QString lookForCopy();
    // The answers to the offer (only while Offered): keep it for a later start (Kept; noting beside
    // it that it failed to open, when it did), remove it (Own), or take it as the document
    // (Accepted).
    void keepOffered(bool failedToOpen = false);
    void removeOffered();
    void acceptOffered();
    // The document was closed in order: the copy and its side file go at once (a write in progress
    // never lands), and nothing is written any more (Closed); then waits for that write, at most
    // closeWaitMs.
    void discard();

    int delay() const { return m_delayMs; }
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }
    // Whether background writes happen in this state.
    bool isEnabled() const { return m_state != State::Offered && m_state != State::Closed; }
    // Whether a write waits for its delay (or for the document to be free).
    bool isScheduled() const { return m_timer.isActive(); }
    bool isWriting() const { return m_writing; }
    // Captures the modified document and starts its write at once; false when the document is
    // unmodified or busy, a write is in progress, the state writes nothing or the capture does not
    // fit the memory budget.
    bool writeNow();
    // Blocks until the write in progress (if any) has ended and been taken in, at most milliseconds
    // (-1: no limit); false when it is still in progress.
    bool waitForWrite(int milliseconds = -1);

signals:
    // A write ended; ok when the copy and its side file are on disk.
    void copyWritten(bool ok);

private:
    struct Slot
    {
        QString folder;
        int number = 0;
        std::unique_ptr<QLockFile> lock;
    };

    void claimAtStart();
    bool offerNextCopy();
    bool claimFreeSlot(const QString &folder);
    void claimAnySlot();
    // The fallback folder when this user's alone, made if missing; empty otherwise (why is noted
    // for the status line, which says so once when no copy could be written).
    QString fallbackFolder();
    // What is told when the folder of this run's slot is no longer the folder checked.
    static QString movedText();
    bool moveToFallback();
    // The fallback folder this run's slot is in is no longer the folder checked (removed, moved,
    // opened to others): says so once and claims a slot anew, publishing a fault's new paths.
    // True when the new slot takes writes.
    bool leaveMovedFallback();
    // Removes this run's older copy left in the application folder and lets its slot go.
    void removeStaleCopy();
    void publishPaths() const;
    // copyPath() as the user knows it (a path through the fallback folder's descriptor named by
    // the folder).
    QString shownCopyPath() const;
    void documentChanged();
    void timeout();
    void writeFinished();
    void writeLanded();
    void writeFailed();
    bool captureFits();
    void tell(const QString &text, int level);
    // Removes the copy and its side file when this run may have put them there, and the older copy
    // a move to the fallback folder left.
    void removeCopy();

    KZSolution *m_solution;
    // The run's own slot, and the offered copy's while Offered.
    Slot m_slot;
    Slot m_offer;
    State m_state = State::Own;
    QString m_keptCopy;
    // The copies offered in this run and not taken: not offered again.
    QStringList m_answered;
    bool m_inFallback = false;
    bool m_toldFallback = false;
    bool m_toldNowhere = false;
    bool m_toldNoRoom = false;
    kzrecovery::FolderRefusal m_refusal;
    bool m_toldRefused = false;
    int m_delayMs = defaultDelayMs;
    // A change the copy does not hold (or is being written without).
    bool m_pending = false;
    // A write was started or a copy adopted since the copy was last removed.
    bool m_copyOnDisk = false;
    // A write was started and its end not yet taken in.
    bool m_writing = false;
    // Counts the times the document became unmodified or was closed; a write captures it when it
    // starts and renames its files into place only while it has not moved on (checked and renamed
    // under the mutex, under which a Save or a close moves it on and removes the copy). Shared with
    // the write, which may outlive this writer when a stalled disk holds it at exit.
    struct Commit
    {
        QMutex mutex;
        quint64 generation = 0;
    };
    std::shared_ptr<Commit> m_commit = std::make_shared<Commit>();
    quint64 m_writeGeneration = 0;
    QString m_writePath;
    // This run's slot in the application folder after a move to the fallback folder, held while
    // its copy is there.
    Slot m_staleSlot;
    QTimer m_timer;
    // The writes' one thread; kept, never waited for, when a write is still held as this writer goes.
    std::unique_ptr<QThreadPool> m_pool = std::make_unique<QThreadPool>();
    QFutureWatcher<bool> m_watcher;
};
