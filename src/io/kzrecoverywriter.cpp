#include "io/kzrecoverywriter.h"

#include "app/kzcrashhandler.h"
#include "app/kzmemorybudget.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzdocumentrecords.h"
#include "io/kzfilewriter.h"
#include "io/kznoderecords.h"
#include "mesh/kzmeshnode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzrecoverycopy.h"
#include "scene/kzsolution.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <QtConcurrent>
#include <QtDebug>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// How soon a write that found the document busy tries again.
const int recoveryBusyRetryMs = 1000;

// The pools of writers that went while a stalled disk held their write: kept for the process's
// life, since deleting a pool waits for its thread.
void keepHeldPool(std::unique_ptr<QThreadPool> pool)
{
    static auto *held = new std::vector<std::unique_ptr<QThreadPool>>;
    held->push_back(std::move(pool));
}

// What a ".part" file is to hold, gathered in memory under the file's name: the checked save
// file's test wrapper, which tells files by their names, stands between it and the document as it
// would between the file and the document. Never opens a file.
class PartBytes : public QFile
{
public:
    explicit PartBytes(const QString &name)
        : QFile(name)
    {
    }
    // QFileDevice's own close would reach for a file.
    ~PartBytes() override { QIODevice::close(); }
    bool open(OpenMode mode) override { return QIODevice::open(mode | QIODevice::Unbuffered); }
    void close() override { QIODevice::close(); }
    bool isSequential() const override { return false; }
    bool seek(qint64 offset) override { return offset >= 0 && QIODevice::seek(offset); }
    qint64 size() const override { return m_bytes.size(); }
    bool atEnd() const override { return pos() >= size(); }
    const QByteArray &bytes() const { return m_bytes; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        const qint64 at = pos();
        if (at + length > m_bytes.size())
            m_bytes.resize(int(at + length));
        std::memcpy(m_bytes.data() + at, data, size_t(length));
        return length;
    }

private:
    QByteArray m_bytes;
};

// The bytes of part: the given bytes, or the document as written, through the checked save file's
// test wrapper when one is set. False on any failure (a refusal of the wrapper, no memory).
bool partBytes(const QString &part, const KZDocumentRecord *document, QByteArray &bytes)
{
    try {
        PartBytes file(part);
        file.open(QIODevice::WriteOnly);
        std::unique_ptr<QIODevice> wrapper;
        if (const KZCheckedSaveFile::DeviceWrapper wrap = KZCheckedSaveFile::deviceWrapper())
            wrapper = wrap(&file);
        QIODevice *target = wrapper ? wrapper.get() : &file;
        bool ok = true;
        if (document) {
            QDataStream out(target);
            kzrecord::writeDocument(out, *document);
            ok = out.status() == QDataStream::Ok;
        } else {
            ok = target->write(bytes) == bytes.size();
        }
        wrapper.reset();
        bytes = file.bytes();
        return ok;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

#ifdef KZ_TEST_HOOKS
// KZ_TEST_RECOVERY_HOLD_WRITER=1: the process that writes a copy's files stops before it writes
// them, every time after the first, as a disk that never answers would hold it.
bool holdsWriter()
{
    static QAtomicInt writes;
    return qEnvironmentVariableIntValue("KZ_TEST_RECOVERY_HOLD_WRITER") == 1 && writes.fetchAndAddRelaxed(1) > 0;
}
#else
bool holdsWriter()
{
    return false;
}
#endif

// A ".part" file to write: its name and bytes.
struct Part
{
    QByteArray name;
    QByteArray bytes;
};

// The most parts one write has: the side file and the copy.
const int maxParts = 2;

// Closes every descriptor of the writing process but the parts' (sorted, each at least 3) and
// puts /dev/null at 0, 1 and 2: held by a disk that never answers, it must keep nothing of the
// program open (its lock files, its window system connection, the pipes of whoever started it).
void keepOnly(const int *sorted, int count)
{
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3 && null >= 0; ++fd)
        ::dup2(null, fd);
    unsigned int from = 3;
    for (int i = 0; i < count; ++i) {
        if (unsigned(sorted[i]) > from)
            ::close_range(from, unsigned(sorted[i]) - 1, 0);
        from = unsigned(sorted[i]) + 1;
    }
    ::close_range(from, ~0U, 0);
}

// The writing process's work on parts, system calls alone: each file made anew (whatever is at its
// name removed first, never followed), readable by this user alone, written and made to reach the
// disk. Its exit status: 0 when every part is on disk.
[[noreturn]] void writePartsAndExit(const Part *parts, int count, bool hold)
{
    // A fault here is the writing process's own: the program's crash handler stays out of it.
    struct sigaction fault = {};
    fault.sa_handler = SIG_DFL;
    for (const int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        ::sigaction(number, &fault, nullptr);
    // Opened first: a part's name may lead through a folder's descriptor ("/proc/self/fd/<fd>").
    int fds[maxParts];
    int sorted[maxParts];
    for (int i = 0; i < count; ++i) {
        ::unlink(parts[i].name.constData());
        fds[i] = ::open(parts[i].name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
        if (fds[i] >= 0 && fds[i] < 3)
            fds[i] = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
        if (fds[i] < 0)
            ::_exit(1);
        int at = i;
        for (; at > 0 && sorted[at - 1] > fds[i]; --at)
            sorted[at] = sorted[at - 1];
        sorted[at] = fds[i];
    }
    keepOnly(sorted, count);
    if (hold)
        ::kill(::getpid(), SIGSTOP);
    for (int i = 0; i < count; ++i) {
        const char *data = parts[i].bytes.constData();
        size_t left = size_t(parts[i].bytes.size());
        while (left > 0) {
            const ssize_t written = ::write(fds[i], data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                ::_exit(1);
            data += written;
            left -= size_t(written);
        }
        if (::fdatasync(fds[i]) != 0 || ::close(fds[i]) != 0)
            ::_exit(1);
    }
    ::_exit(0);
}

// Writes parts in a process of its own that shares this one's memory: a disk that never answers
// holds that process in the kernel, never a thread of this one, which can still end (a thread the
// kernel holds in an uninterruptible wait keeps its whole process until the disk answers). True
// when every part is on disk.
bool writePartsApart(const std::vector<Part> &parts)
{
    if (parts.size() > size_t(maxParts))
        return false;
    const bool hold = holdsWriter();
    // Everything the writing process uses is ready before: it makes system calls alone, on this
    // thread's stack and memory, while this thread waits.
    const pid_t writer = ::vfork();
    if (writer == 0)
        writePartsAndExit(parts.data(), int(parts.size()), hold);
    if (writer < 0)
        return false;
    int status = 0;
    while (::waitpid(writer, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The worker's part: the side file and the copy, each to its ".part" file, then both renamed into
// place unless a fault is being handled (its crash-time copy wins) or the document was saved or
// replaced since the capture (its generation moved on: the copy is older than the saved file).
// Leaves no ".part" behind.
bool writeRecoveryFiles(const KZDocumentRecord &document, const QString &copy, const QString &origin,
                        QMutex *commitMutex, const quint64 *generation, quint64 captured)
{
    const QString originFile = kzrecovery::originPath(copy);
    const QString copyPart = backgroundPartPath(copy);
    const QString originPart = backgroundPartPath(originFile);
    std::vector<Part> parts(2);
    parts[0] = {QFile::encodeName(originPart), origin.toUtf8() + '\n'};
    parts[1].name = QFile::encodeName(copyPart);
    bool ok = partBytes(originPart, nullptr, parts[0].bytes) && partBytes(copyPart, &document, parts[1].bytes)
              && writePartsApart(parts);
    if (ok) {
        QMutexLocker locker(commitMutex);
        ok = *generation == captured && beginBackgroundCommit();
        if (ok) {
            ok = std::rename(QFile::encodeName(originPart).constData(), QFile::encodeName(originFile).constData()) == 0
                 && std::rename(QFile::encodeName(copyPart).constData(), QFile::encodeName(copy).constData()) == 0;
            endBackgroundCommit();
        }
    }
    QFile::remove(originPart);
    QFile::remove(copyPart);
    return ok;
}

// About what capturing the document into records and writing them out takes: its meshes'
// vertices and faces as records and again as the bytes written, the rest being small beside them.
qint64 captureBytes()
{
    qint64 bytes = 1 << 20;
    const QTreeWidget *tree = documentNodeTree();
    if (!tree)
        return bytes;
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        const KZContainerNode *node = containerFromItem(item);
        if (!node || node->isDeleted() || node->nodeType() != N_MESH)
            continue;
        const auto *mesh = static_cast<const KZMeshNode *>(node);
        bytes += 2
                 * (qint64(mesh->vertexCount()) * qint64(sizeof(KZMeshVertexRecord))
                    + qint64(mesh->faceCount()) * qint64(sizeof(KZMeshFaceRecord)));
    }
    return bytes;
}

} // namespace

KZRecoveryWriter::KZRecoveryWriter(KZSolution *solution, QObject *parent)
    : QObject(parent)
    , m_solution(solution)
{
    m_timer.setSingleShot(true);
    m_pool->setMaxThreadCount(1);
    connect(&m_timer, &QTimer::timeout, this, &KZRecoveryWriter::timeout);
    connect(&m_watcher, &QFutureWatcher<bool>::finished, this, &KZRecoveryWriter::writeFinished);
    if (m_solution)
        connect(m_solution, &KZSolution::documentChanged, this, &KZRecoveryWriter::documentChanged);
    claimAtStart();
    publishPaths();
}

KZRecoveryWriter::~KZRecoveryWriter()
{
    m_timer.stop();
    // After a close the wait is over already.
    if (waitForWrite(m_state == State::Closed ? 0 : closeWaitMs))
        return;
    // Its slot is let go now: the held write never lands in it.
    QMutexLocker locker(&m_commit->mutex);
    ++m_commit->generation;
    keepHeldPool(std::move(m_pool));
}

// --- Slots ---------------------------------------------------------------------------------------

QString KZRecoveryWriter::copyPath() const
{
    const Slot &slot = m_state == State::Offered ? m_offer : m_slot;
    return kzrecovery::slotPath(slot.folder, slot.number);
}

QString KZRecoveryWriter::shownCopyPath() const
{
    return QDir::toNativeSeparators(kzrecovery::shownPath(copyPath()));
}

QString KZRecoveryWriter::dumpPath() const
{
    return kzrecovery::dumpPath(m_slot.folder, m_slot.number);
}

void KZRecoveryWriter::claimAtStart()
{
    claimAnySlot();
    offerNextCopy();
}

bool KZRecoveryWriter::offerNextCopy()
{
    const QString own = kzrecovery::slotPath(m_slot.folder, m_slot.number);
    for (const kzrecovery::SlotCopy &copy : kzrecovery::copiesNewestFirst()) {
        const QString path = kzrecovery::slotPath(copy.folder, copy.slot);
        if (path == own || m_answered.contains(path))
            continue;
        if (auto lock = kzrecovery::lockSlot(copy.folder, copy.slot)) {
            m_offer.folder = copy.folder;
            m_offer.number = copy.slot;
            m_offer.lock = std::move(lock);
            m_state = State::Offered;
            kzrecovery::removeLeftovers(path);
            return true;
        }
    }
    return false;
}

QString KZRecoveryWriter::lookForCopy()
{
    if ((m_state == State::Own || m_state == State::Kept) && !m_copyOnDisk && !m_writing) {
        // A copy in this run's slot is not this run's (it has written none): it is claimed anew.
        if (QFile::exists(kzrecovery::slotPath(m_slot.folder, m_slot.number))) {
            m_slot = Slot();
            claimAnySlot();
        }
        offerNextCopy();
        publishPaths();
    }
    return offeredCopy();
}

bool KZRecoveryWriter::claimFreeSlot(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    for (int number = 1; number <= kzrecovery::maxSlots; ++number) {
        // A copy of another run, live or left for a later start, is never written over.
        if (QFile::exists(kzrecovery::slotPath(folder, number)))
            continue;
        bool held = false;
        if (auto lock = kzrecovery::lockSlot(folder, number, &held)) {
            m_slot.folder = folder;
            m_slot.number = number;
            m_slot.lock = std::move(lock);
            kzrecovery::removeLeftovers(copyPath());
            return true;
        }
        if (!held)
            return false;   // the folder takes no lock files
    }
    return false;
}

void KZRecoveryWriter::claimAnySlot()
{
    const QString primary = kzrecovery::primaryFolder();
    m_inFallback = false;
    if (claimFreeSlot(primary))
        return;
    if (claimFreeSlot(fallbackFolder())) {
        m_inFallback = true;
        return;
    }
    // No lock anywhere: the first slot of the application folder without a copy, unlocked.
    m_slot.folder = primary;
    m_slot.lock.reset();
    m_slot.number = 1;
    while (m_slot.number < kzrecovery::maxSlots && QFile::exists(copyPath()))
        ++m_slot.number;
}

QString KZRecoveryWriter::fallbackFolder()
{
    return kzrecovery::fallbackFolder(true, &m_refusal);
}

QString KZRecoveryWriter::movedText()
{
    return tr("%1 is no longer used for recovery copies: the folder this run checked there was moved, removed or "
              "opened to others.")
        .arg(QDir::toNativeSeparators(kzrecovery::fallbackFolderPath()));
}

bool KZRecoveryWriter::leaveMovedFallback()
{
    if (!m_toldRefused) {
        m_toldRefused = true;
        tell(movedText(), 1);
    }
    // The copy written there is out of reach; a slot is claimed anew (the application folder's,
    // or a fallback folder of this user's alone at the name), and a fault writes there from now on.
    m_slot = Slot();
    m_copyOnDisk = false;
    claimAnySlot();
    publishPaths();
    return !m_inFallback || kzrecovery::isFolderInPlace(m_slot.folder);
}

bool KZRecoveryWriter::moveToFallback()
{
    Slot previous = std::move(m_slot);
    m_slot = Slot();
    if (!claimFreeSlot(fallbackFolder())) {
        m_slot = std::move(previous);
        return false;
    }
    // This run's older copy in the application folder stays, its slot held (so that no other run
    // takes the slot meanwhile), until the fallback holds a newer one or the document's copy goes.
    if (m_copyOnDisk)
        m_staleSlot = std::move(previous);
    m_copyOnDisk = false;
    m_inFallback = true;
    publishPaths();
    return true;
}

void KZRecoveryWriter::removeStaleCopy()
{
    if (m_staleSlot.number == 0)
        return;
    const QString stale = kzrecovery::slotPath(m_staleSlot.folder, m_staleSlot.number);
    kzrecovery::removeCopy(stale);
    if (QFile::exists(stale))
        return;   // its slot stays held while it is there
    m_staleSlot = Slot();
    publishPaths();
}

void KZRecoveryWriter::publishPaths() const
{
    // While a copy is offered or after an orderly close a fault writes no copy: it would replace
    // the earlier run's copy, or bring back a document the user has let go.
    const bool writes = m_state != State::Offered && m_state != State::Closed;
    const bool stale = writes && m_staleSlot.number != 0;
    setCrashFilePaths(dumpPath(), writes ? copyPath() : QString(),
                      stale ? kzrecovery::slotPath(m_staleSlot.folder, m_staleSlot.number) : QString(),
                      kzrecovery::shownPath(dumpPath()), writes ? kzrecovery::shownPath(copyPath()) : QString());
}

// --- The answers to the offer and the close ------------------------------------------------------

void KZRecoveryWriter::keepOffered(bool failedToOpen)
{
    if (m_state != State::Offered)
        return;
    m_keptCopy = copyPath();
    m_answered.append(m_keptCopy);
    if (failedToOpen)
        kzrecovery::noteFailedOpen(m_keptCopy, true);
    m_offer = Slot();   // the kept copy's slot is let go: a later start offers it
    m_state = State::Kept;
    publishPaths();
    documentChanged();
}

void KZRecoveryWriter::removeOffered()
{
    if (m_state != State::Offered)
        return;
    kzrecovery::removeCopy(copyPath());
    // One that could not be removed is not offered again in this run.
    m_answered.append(copyPath());
    m_offer = Slot();
    m_state = State::Own;
    publishPaths();
    documentChanged();
}

void KZRecoveryWriter::acceptOffered()
{
    if (m_state != State::Offered)
        return;
    // The copy on disk holds the document as it stands: written anew after the next change. Its
    // slot is this run's from now on, and the free one goes.
    kzrecovery::noteFailedOpen(copyPath(), false);
    m_slot = std::move(m_offer);
    m_offer = Slot();
    m_inFallback = m_slot.folder != kzrecovery::primaryFolder();
    m_state = State::Accepted;
    m_copyOnDisk = true;
    m_pending = false;
    m_timer.stop();
    publishPaths();
}

void KZRecoveryWriter::discard()
{
    if (m_state == State::Closed)
        return;
    const bool offered = m_state == State::Offered;
    m_pending = false;
    m_timer.stop();
    {
        // As at a Save: the copy goes before the write in progress ends (a stalled disk may hold
        // it for ever, and a kill meanwhile must find no copy), and that write never lands.
        QMutexLocker locker(&m_commit->mutex);
        ++m_commit->generation;
        if (!offered)
            removeCopy();
    }
    m_state = State::Closed;
    publishPaths();
    waitForWrite(closeWaitMs);
}

// --- Background writes ---------------------------------------------------------------------------

void KZRecoveryWriter::removeCopy()
{
    removeStaleCopy();
    if (!m_copyOnDisk)
        return;
    kzrecovery::removeCopy(copyPath());
    m_copyOnDisk = false;
}

void KZRecoveryWriter::tell(const QString &text, int level)
{
    qWarning().noquote() << text;
    if (m_solution)
        m_solution->message(text, level);
}

void KZRecoveryWriter::documentChanged()
{
    if (!isEnabled() || !m_solution)
        return;
    if (m_solution->isModified()) {
        m_pending = true;
        if (!m_timer.isActive() && !m_writing)
            m_timer.start(m_delayMs);
        return;
    }
    // An open in progress replaced the document for now: a failed open brings the modified one
    // back, so its copy stays until the open has ended.
    if (m_solution->isOpening())
        return;
    // Saved, or back at its saved state, or a new or opened document: nothing to recover. The
    // copy goes now, even while a write is in progress: that write is older than the saved file
    // and never lands (it sees the new generation before it renames anything).
    m_pending = false;
    m_timer.stop();
    if (m_copyOnDisk || m_writing)
        m_state = State::Saved;
    QMutexLocker locker(&m_commit->mutex);
    ++m_commit->generation;
    removeCopy();
}

void KZRecoveryWriter::timeout()
{
    if (!isEnabled() || !m_pending || !m_solution || !m_solution->isModified())
        return;
    if (writeNow())
        return;
    // A busy document is tried again soon; a capture without room after the delay.
    if (!m_writing)
        m_timer.start(m_solution->isQuiescent() ? m_delayMs : recoveryBusyRetryMs);
}

bool KZRecoveryWriter::captureFits()
{
    const qint64 bytes = captureBytes();
    if (kzmemory::hasRoomFor(bytes)) {
        m_toldNoRoom = false;
        return true;
    }
    if (!m_toldNoRoom) {
        m_toldNoRoom = true;
        const qint64 MB = qint64(1) << 20;
        tell(tr("Not enough memory for the recovery copy (about %1 MB): %2 keeps the previous copy.")
                 .arg(QLocale().toString(qMax<qint64>(1, bytes / MB)), shownCopyPath()),
             1);
    }
    return false;
}

bool KZRecoveryWriter::writeNow()
{
    if (!isEnabled() || !m_solution || m_writing || !m_solution->isModified() || !m_solution->isQuiescent())
        return false;
    // The fallback folder is looked at again before every write: once it is no longer the folder
    // checked, this run's copy and a fault's files go elsewhere.
    if (m_inFallback && !kzrecovery::isFolderInPlace(m_slot.folder) && !leaveMovedFallback())
        return false;
    if (!captureFits())
        return false;
    // The capture copies the document, so the worker never reads the live scene.
    std::shared_ptr<const KZDocumentRecord> document;
    try {
        KZFileWriter writer;
        writer.setRecoveryMode(true);
        document = std::make_shared<const KZDocumentRecord>(writer.capture(copyPath(), false));
    } catch (const std::bad_alloc &) {
        tell(tr("Not enough memory to write the recovery copy %1.").arg(shownCopyPath()), 1);
        return false;
    }
    m_pending = false;
    m_copyOnDisk = true;
    m_writing = true;
    m_writeGeneration = m_commit->generation;
    m_writePath = copyPath();
    if (m_state == State::Accepted || m_state == State::Saved)
        m_state = State::Own;
    m_timer.stop();
    const QString copy = m_writePath;
    const QString origin = m_solution->fileName();
    // The write holds what it shares with this writer: it may outlive it (a stalled disk at exit).
    const std::shared_ptr<Commit> commit = m_commit;
    const quint64 captured = m_writeGeneration;
    m_watcher.setFuture(QtConcurrent::run(m_pool.get(), [=] {
        return writeRecoveryFiles(*document, copy, origin, &commit->mutex, &commit->generation, captured);
    }));
    return true;
}

bool KZRecoveryWriter::waitForWrite(int milliseconds)
{
    if (!m_writing)
        return true;
    // The pool runs this write alone.
    if (!m_pool->waitForDone(milliseconds))
        return false;
    m_watcher.waitForFinished();
    writeFinished();
    return true;
}

void KZRecoveryWriter::writeFinished()
{
    // waitForWrite takes the result in before the watcher's queued signal arrives.
    if (!m_writing)
        return;
    m_writing = false;
    const bool ok = m_watcher.future().result();
    if (m_writeGeneration != m_commit->generation) {
        // Started before the document was last saved or replaced: older than the file.
        kzrecovery::removeCopy(m_writePath);
        if (m_writePath == copyPath())
            m_copyOnDisk = false;
    } else if (ok) {
        writeLanded();
    } else {
        writeFailed();
    }
    if (isEnabled() && m_pending && !m_writing && m_solution && m_solution->isModified() && !m_timer.isActive())
        m_timer.start(m_delayMs);
    emit copyWritten(ok);
}

void KZRecoveryWriter::writeLanded()
{
    removeStaleCopy();
    m_toldNowhere = false;
    if (m_inFallback && !m_toldFallback) {
        m_toldFallback = true;
        tell(tr("The recovery copy cannot be written in %1; it is kept in %2.")
                 .arg(QDir::toNativeSeparators(kzrecovery::primaryFolder()), shownCopyPath()),
             1);
    }
}

void KZRecoveryWriter::writeFailed()
{
    const QString failed = copyPath();
    m_pending = true;
    if (!m_inFallback && moveToFallback()) {
        // Tried again at once in the fallback folder.
        m_timer.start(0);
        return;
    }
    if (!m_toldNowhere) {
        m_toldNowhere = true;
        QString text = tr("No recovery copy could be written (%1): a crash now loses the changes since the last save.")
                           .arg(QDir::toNativeSeparators(kzrecovery::shownPath(failed)));
        // Why the fallback folder took none, on the same line.
        const QString refusal = kzrecovery::refusalText(m_refusal);
        if (!refusal.isEmpty() && !m_toldRefused) {
            m_toldRefused = true;
            text += QLatin1Char(' ') + refusal;
        }
        tell(text, 2);
    }
}
