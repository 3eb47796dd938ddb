#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>

class KZCrashText;

// What the crash report says about a fault: the signal number as the code, the signal's si_code
// as the flags, the faulting address (si_addr) and no further parameters.
struct KZCrashReport
{
    int code = 0;
    int flags = 0;
    const void *address = nullptr;
    QVector<quint32> params;
};

// The report text of "dump.log" and of the fatal-error message:
// "\n\ncode:%x flag:%x addr:%p\nparams:%d\n" followed by "param[%d]:%x " for each parameter.
QString crashReportText(const KZCrashReport &report);
// The same text without parameters, formatted async-signal-safely into buffer (always
// terminated). Returns its length.
int formatCrashReport(char *buffer, int size, int code, int flags, const void *address);

// The texts "dump.log" holds, mirrored by the GUI thread as they change: the output view's
// plain text, and the history rows (one per line; present while a history dock exists).
KZCrashText &crashOutputText();
KZCrashText &crashHistoryText();

// The hidden argument that starts the program as the crash report: "<program> --kz-crash-report
// <dump.log> <report text> <recovery file> <process id> <save>": the recovery file empty when no
// recovery copy was written, the id of the process that faulted, and what became of its copy
// (crashSaveName). The paths name the files where the handler wrote them: a folder moved away
// after the program opened it is named as it is called at the fault.
const char *crashReportArgument();
// The same when "dump.log" could not be written: "<program> --kz-crash-report-unwritten <the
// dump.log it tried> <report text> <recovery file> <process id> <save>".
const char *crashUnwrittenReportArgument();

// What became of the recovery copy at a fault: Nothing when none was to be written (none set, or
// a copy offered at the time); AllocatorUnusable when the memory allocator could not be used (the
// fault came while it was held: an abort from a heap check inside free or malloc, say).
enum class KZCrashSave { Saved, Nothing, Failed, TimedOut, AllocatorUnusable };
// Its name in the report's argument, and back (an unknown name reads as Failed).
const char *crashSaveName(KZCrashSave save);
KZCrashSave crashSaveFromName(const QByteArray &name);

// A copy the next start offers, and when it was written.
struct KZCrashOffer
{
    QString path;
    QDateTime written;
};
// The report's view of the recovery copies.
struct KZCrashRecovery
{
    QString written;                  // the fault's copy; empty: none was written
    KZCrashSave save = KZCrashSave::Nothing;
    QList<KZCrashOffer> nextOffers;   // the copies the next start offers, newest first
    QStringList searchedFolders;      // the folders the next start searches for copies
};
// The report's lines on the recovery copies: where the fault's copy was written, or that none was
// and why; the copies the next start offers, each but the fault's own with the time it was written;
// and, when the fault's copy lies outside the folders searched, that the next start does not offer
// it and where it looks.
QString crashReportRecoveryText(const KZCrashRecovery &recovery);

// The files a fault writes: the report ("dump.log") and the recovery copy, and the owner's older
// copy in another slot, which the fault removes (with its side file) once its copy is in place.
// The owner of the copy sets them whenever its slot changes, before or while a guard runs; a
// fault meanwhile sees the old set or the new one, each whole. A fault makes each file anew (mode
// 0600), never writing through a link or into an entry that was there. The report process is told
// the shown paths (when given) in place of the report's and the copy's: those may lead through a
// descriptor of this process (a folder held open), which the report process does not have.
void setCrashFilePaths(const QString &dumpPath, const QString &recoveryPath, const QString &olderCopyPath = QString(),
                       const QString &shownDumpPath = QString(), const QString &shownRecoveryPath = QString());
// The recovery copy a fault writes now, and the older copy it removes (async-signal-safe; empty
// when none).
const char *crashRecoveryPath();
const char *crashOlderCopyPath();

// A background write of the recovery copy writes its files under backgroundPartPath() and renames
// them into place only between beginBackgroundCommit() and endBackgroundCommit(). Once a fault is
// being handled begin returns false: the crash-time copy wins. The handler waits for renames in
// progress to end and removes the ".part" files of the copy and its side file.
QString backgroundPartPath(const QString &file);
bool beginBackgroundCommit();
void endBackgroundCommit();

// Where the report goes and who shows it; read when the guard is made (the paths may change later
// through setCrashFilePaths).
struct KZCrashSetup
{
    QString dumpPath;       // "dump.log"
    QString recoveryPath;   // "_backup_.kzm"
    QString olderCopyPath;  // the owner's older copy in another slot; empty: none
    // The report and the copy as the report process names them (see setCrashFilePaths); empty: as above.
    QString shownDumpPath;
    QString shownRecoveryPath;
    QString executable;     // the program started to show the report; empty: none
    // Writes the recovery file to path in a child process; true on success. The copy it stands
    // for (where the handler renames it) is crashRecoveryPath().
    bool (*saveRecovery)(const char *path) = nullptr;
    int saveTimeoutSeconds = 10;
    // How long the save's child may take to find the memory allocator answering (see KZCrashGuard).
    int allocatorAnswerMilliseconds = 1000;
};

// While a guard runs its region: writes "dump.log" and saves the recovery copy as a fatal signal
// does (the report of SIGABRT, with cause as one more line after it), starts the report process
// beside this one and gives SIGABRT its default action again; the caller aborts next, which ends
// the process (no second report). Nothing outside the region, or when a fault is being handled
// already. Async-signal-safe.
void crashBeforeAbort(const char *cause);

// Guards the process, while the GUI thread runs a region, against fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT), whether a fault or an abort of C code (a heap check, a library's failed
// assertion) raised them or they were sent from outside, on whatever thread they arrive. A signal
// on another thread is handed to the GUI thread, which stops where it is and handles it as its own
// (the thread that got it waits for the end); when the GUI thread has not taken it within three
// seconds, the thread that got it handles it itself. The handler never
// returns to the faulting code, which may hold a lock of the GL driver or the X connection; on the
// GUI thread it runs on an alternate signal stack. It does only async-signal-safe work:
//   1. writes "dump.log" from the mirrored texts: the output text and a line end; while a history
//      dock exists, two line ends, "History-------------------------------", the history rows
//      and the report text and a line end;
//   2. stops the background writes of the recovery copy (waiting for renames in progress and
//      removing their ".part" files), then saves the recovery file (the path last set by
//      setCrashFilePaths) in a child process forked at that moment (writing beside it and
//      renaming on success; the child's parallel loops run on its one thread, since the fork
//      copies no other), waiting at most saveTimeoutSeconds and killing a child that takes
//      longer. The child first takes the lock of its thread's arena of the memory allocator once:
//      one the fault left held (an abort from a heap check inside free or malloc) would hold the
//      save for ever, so a child that has not got it within allocatorAnswerMilliseconds, or faults
//      meanwhile, is killed and the save tried once more (a lock another thread held only for a
//      moment at the fork stays held in that child alone), then given up. A failed save keeps any older recovery
//      file and appends "The recovery file was not written." (or the line of its reason: saving
//      took too long, the allocator could not be used) to "dump.log";
//   3. replaces the process with the executable and the hidden report argument (naming the
//      recovery file when it was written), which shows the message; when "dump.log" could not be
//      written, with the argument that says so; when the start fails, ends with exit code 0. For
//      SIGABRT the report process starts beside this one, and the process then ends as an abort.
// A fault on the handling thread while the handler runs (or in the child) ends that process at once
// with 128 + the signal number; one on any other thread waits for the end (the handler blocks
// SIGABRT, so that an abort sent meanwhile goes to another thread). Signals outside run() take the
// default action. An abort of our own takes the steps 1 and 2 before it aborts: std::terminate (an
// exception nothing caught, which the guard's terminate handler reports as "Uncaught exception:
// <what>") and a fatal message (messageHandler) call crashBeforeAbort, and the abort then ends the
// process.
class KZCrashGuard
{
public:
    explicit KZCrashGuard(const KZCrashSetup &setup);
    ~KZCrashGuard();
    KZCrashGuard(const KZCrashGuard &) = delete;
    KZCrashGuard &operator=(const KZCrashGuard &) = delete;

    // Runs body and returns its result (a fault inside it never comes back).
    int run(const std::function<int()> &body);

private:
    bool m_installed = false;   // false when another guard already held the handlers
};
