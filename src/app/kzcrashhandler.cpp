#include "app/kzcrashhandler.h"

#include "app/kzcrashtext.h"
#include "app/kzparallel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

const int guardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int signalCount = int(sizeof(guardedSignals) / sizeof(guardedSignals[0]));

// The mirrored texts. Their storage is reserved here so that the handler never allocates.
char outputStorage[1 << 20];
char historyStorage[1 << 18];
KZCrashText outputText(outputStorage, sizeof(outputStorage), 1 << 16);
KZCrashText historyText(historyStorage, sizeof(historyStorage), 1 << 16);

const char historyHeader[] = "\n\nHistory-------------------------------\n";
const char saveFailedLine[] = "The recovery file was not written.\n";
const char saveTimedOutLine[] = "The recovery file was not written: saving took too long and was stopped.\n";
const char allocatorUnusableLine[] =
    "The recovery file was not written: the memory allocator could not be used after the fault (it was held at "
    "the fault, or its heap is damaged).\n";

// What the handler needs, prepared by the guard before any fault. Only one guard exists at a time.
enum { pathSize = 4096 };
// The files a fault writes, in two sets: setCrashFilePaths fills the one not in use and then
// switches, so that a fault meanwhile sees one whole set.
struct CrashFilePaths
{
    char dump[pathSize];
    char recovery[pathSize];
    char recoveryTemp[pathSize + 8];
    // A background write's unfinished files, removed at a fault.
    char backgroundPart[pathSize + 8];
    char backgroundOriginPart[pathSize + 16];
    // The run's older copy in another slot and its side file, removed once the fault's copy is in
    // place.
    char older[pathSize];
    char olderOrigin[pathSize + 8];
    // The report and the copy as the report process names them: the paths above may lead through
    // a descriptor of this process, which that process does not have.
    char shownDump[pathSize];
    char shownRecovery[pathSize];
};
CrashFilePaths crashFilePaths[2];
std::atomic<int> crashFilePathsInUse{0};
char executablePath[pathSize];
bool (*saveRecovery)(const char *path) = nullptr;
int saveTimeoutSeconds = 10;
int allocatorAnswerMilliseconds = 1000;
// Children a save tries before it gives up on an allocator that does not answer.
const int allocatorAttempts = 2;
char reportText[256];
char reportArgument[] = "--kz-crash-report";
char unwrittenReportArgument[] = "--kz-crash-report-unwritten";
// Whether the last handling wrote "dump.log": the report process is told which.
volatile sig_atomic_t dumpWritten = 0;
// The report's arguments after the report text: the recovery file's path once it was written, else
// empty; the faulted process's id; what became of the copy (crashSaveName). The paths are named as
// the report process finds them, the folders' names read at the fault (see reportPath).
char noRecoveryArgument[] = "";
char *recoveryArgument = noRecoveryArgument;
char reportDumpPath[pathSize];
char reportRecoveryPath[pathSize];
char processArgument[24];
char saveArgument[16];

volatile sig_atomic_t guarding = 0;       // run() is executing its body
pthread_t guardedThread;

// A background write of the recovery copy renaming its files into place (1), and a fault being
// handled, after which no background write renames anything (1).
std::atomic<int> backgroundCommitting{0};
std::atomic<int> backgroundCommitsStopped{0};
// How long the handler waits for a background write's renames to end, in 1 ms steps.
const int backgroundCommitWaitSteps = 2000;

// The thread (kernel id) handling a fault, 0 before any: a second fault on it ends the process at
// once, and a fault on any other thread waits for it to end the process.
std::atomic<int> crashHandlingThread{0};
// A fault that arrived on another thread, handed to the guarded thread: its signal (0: none) and
// what the report says about it.
std::atomic<int> crashHandedSignal{0};
std::atomic<int> crashHandedCode{0};
std::atomic<const void *> crashHandedAddress{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const void *>::is_always_lock_free,
              "the handler may not take a lock");
// How long a thread that handed its fault on waits for the guarded thread to take it, in 10 ms
// steps, before it handles the fault itself.
const int crashHandOverSteps = 300;

struct sigaction previousActions[signalCount];
stack_t previousStack;
char *alternateStack = nullptr;
bool installed = false;

const CrashFilePaths &filePaths()
{
    return crashFilePaths[crashFilePathsInUse.load()];
}

bool copyPath(char *target, size_t size, const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || size_t(bytes.size()) >= size) {
        target[0] = '\0';
        return false;
    }
    std::memcpy(target, bytes.constData(), size_t(bytes.size()) + 1);
    return true;
}

bool writeText(int fd, const char *text)
{
    return writeAllBytes(fd, text, std::strlen(text));
}

// Appends text and returns the new length; never writes past size - 1.
int appendText(char *buffer, int size, int length, const char *text)
{
    while (*text && length < size - 1)
        buffer[length++] = *text++;
    buffer[length] = '\0';
    return length;
}

int appendHex(char *buffer, int size, int length, unsigned long long value)
{
    char digits[17];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value);
    while (count > 0 && length < size - 1)
        buffer[length++] = digits[--count];
    buffer[length] = '\0';
    return length;
}

// Async-signal-safe fork: no fork handlers, which could wait for a lock the faulting code holds.
pid_t forkChild()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return _Fork();
#else
    return pid_t(syscall(SYS_fork));
#endif
}

int crashThreadId()
{
    return int(syscall(SYS_gettid));
}

void crashSleepMilliseconds(long milliseconds)
{
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
    }
}

long long crashClockMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// A thread whose fault another thread handles waits here until that one ends the process.
[[noreturn]] void waitForTheCrashEnd()
{
    for (;;)
        pause();
}

// What became of the crash-time copy: NothingToSave when no copy was to be written (none set, or
// no saver); AllocatorUnusable when the save's child found the memory allocator held or its heap
// damaged.
enum SaveResult { Saved, NothingToSave, SaveFailed, SaveTimedOut, AllocatorUnusable };

// Stops the background writes of the recovery copy: one renaming its files waits until its renames
// are done, any other never renames, and their unfinished files go. The crash-time copy is then
// the last one written.
void stopBackgroundWrites(const CrashFilePaths &paths)
{
    backgroundCommitsStopped.store(1);
    for (int step = 0; step < backgroundCommitWaitSteps && backgroundCommitting.load() != 0; ++step)
        crashSleepMilliseconds(1);
    if (paths.backgroundPart[0])
        unlink(paths.backgroundPart);
    if (paths.backgroundOriginPart[0])
        unlink(paths.backgroundOriginPart);
}

// Makes path a new, empty file of this user's alone (mode 0600): whatever entry was there (a
// link too) is removed, never followed nor reused. True on success.
bool createPrivateFile(const char *path, int *fd = nullptr)
{
    unlink(path);
    const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd)
        *fd = made;
    else if (made >= 0)
        close(made);
    return made >= 0;
}

// Whether the memory allocator answers in the save's child: takes a block from this thread's arena
// and gives it back, each under the arena's lock (the block is too large for the per-thread cache
// and the fast bins, and too small to be mapped on its own). A lock the faulting code held at the
// fork (an abort from a heap check inside free or malloc, a fault inside the allocator) stays
// held in the child for ever, and this never returns; a damaged heap may abort or fault here,
// which ends the child.
void touchOwnArena()
{
    void *volatile block = std::malloc(64 * 1024);
    std::free(block);
}

// The save's child: tells the parent on answerFd (when open) that the allocator answered, then
// writes the copy to path; never returns.
[[noreturn]] void saveInChild(const char *path, int answerFd)
{
    // The child's one thread is the handling thread: a fault in here ends the child at once.
    crashHandlingThread.store(crashThreadId());
    touchOwnArena();
    if (answerFd >= 0) {
        const char answered = 1;
        const ssize_t written = write(answerFd, &answered, 1);
        (void)written;
        close(answerFd);
    }
    // The parallel loops' pool threads stayed behind in the parent: a job handed to them would
    // never run, so every loop of the save runs on this thread.
    KZParallel::setMaxThreads(1);
    _exit(saveRecovery(path) ? 0 : 1);
}

// How the wait for the save's child ended.
enum class ChildEnd { Ended, Unanswered, TooLong, Lost };

// Waits until the child ends, or until it has not answered (see saveInChild) within
// allocatorAnswerMilliseconds or not ended within saveTimeoutSeconds. Polled rather than timed by
// an alarm: a process-wide alarm may be delivered to another thread and would not interrupt this
// wait. *answered tells whether the child answered.
ChildEnd waitForSaveChild(pid_t child, int answerFd, int *status, bool *answered)
{
    const long long start = crashClockMilliseconds();
    const long long answerBy = start + std::max(1, allocatorAnswerMilliseconds);
    const long long deadline = start + 1000LL * std::max(1, saveTimeoutSeconds);
    *answered = answerFd < 0;
    for (;;) {
        const pid_t waited = waitpid(child, status, WNOHANG);
        char byte = 0;
        if (!*answered)
            *answered = read(answerFd, &byte, 1) == 1;
        if (waited == child)
            return ChildEnd::Ended;
        if (waited < 0 && errno != EINTR)
            return ChildEnd::Lost;
        const long long now = crashClockMilliseconds();
        if (!*answered && now >= answerBy)
            return ChildEnd::Unanswered;
        if (now >= deadline)
            return ChildEnd::TooLong;
        crashSleepMilliseconds(*answered ? 10 : 2);
    }
}

// Writes the recovery file once in a child process, into its temporary file, and renames it into
// place on success. The child first makes sure that the memory allocator answers (it stays held for
// ever after an abort from a heap check of the allocator) and is stopped when it does not.
SaveResult saveRecoveryFileOnce(const CrashFilePaths &paths)
{
    const char *recoveryPath = paths.recovery;
    const char *recoveryTempPath = paths.recoveryTemp;
    // The save writes into the file made here (its permissions are kept), never through a link.
    if (!createPrivateFile(recoveryTempPath))
        return SaveFailed;
    int answer[2] = {-1, -1};
    if (pipe2(answer, O_CLOEXEC) != 0 || fcntl(answer[0], F_SETFL, O_NONBLOCK) != 0) {
        close(answer[0]);
        close(answer[1]);
        answer[0] = answer[1] = -1;   // saved without the allocator's answer
    }
    const pid_t child = forkChild();
    if (child == 0) {
        close(answer[0]);
        saveInChild(recoveryTempPath, answer[1]);
    }
    close(answer[1]);
    int status = 0;
    bool answered = false;
    const ChildEnd end = child < 0 ? ChildEnd::Lost : waitForSaveChild(child, answer[0], &status, &answered);
    close(answer[0]);
    if (child > 0 && end != ChildEnd::Ended) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (end != ChildEnd::Ended || !answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0
        || rename(recoveryTempPath, recoveryPath) != 0) {
        unlink(recoveryTempPath);
        // Stopped unanswered, or ended before it answered (the allocator aborted or faulted).
        if (end == ChildEnd::Unanswered || (end == ChildEnd::Ended && !answered))
            return AllocatorUnusable;
        return end == ChildEnd::TooLong ? SaveTimedOut : SaveFailed;
    }
    // The run's older copy in another slot would be offered beside this newer one.
    if (paths.older[0]) {
        unlink(paths.older);
        unlink(paths.olderOrigin);
    }
    return Saved;
}

// Writes the recovery file; a child that found the allocator held is tried once more, since a
// lock another thread held at the fork only for a moment stays held in that child alone.
SaveResult saveRecoveryFile(const CrashFilePaths &paths)
{
    stopBackgroundWrites(paths);
    if (!saveRecovery || !paths.recovery[0])
        return NothingToSave;
    SaveResult result = saveRecoveryFileOnce(paths);
    for (int attempt = 1; attempt < allocatorAttempts && result == AllocatorUnusable; ++attempt)
        result = saveRecoveryFileOnce(paths);
    return result;
}

void closeDescriptorsFrom(int first)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, unsigned(first), ~0u, 0u) == 0)
        return;
#endif
    for (int fd = first; fd < 4096; ++fd)
        close(fd);
}

// Replaces the process with the report process; returns only when that fails.
void startReportProcess()
{
    // An abort sent to this thread while it handled the fault waits, blocked: it is dropped (setting
    // the action to ignore discards it), not taken into the report process.
    signal(SIGABRT, SIG_IGN);
    signal(SIGABRT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // The new process must not keep the X connection (and with it the old windows) alive.
    closeDescriptorsFrom(3);
    char *const arguments[] = {executablePath,   dumpWritten ? reportArgument : unwrittenReportArgument,
                               reportDumpPath,   reportText,
                               recoveryArgument, processArgument,
                               saveArgument,     nullptr};
    execv(executablePath, arguments);
}

int appendDecimal(char *buffer, int size, int length, unsigned long long value)
{
    char digits[21];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count > 0 && length < size - 1)
        buffer[length++] = digits[--count];
    buffer[length] = '\0';
    return length;
}

// Where the report process finds path, a file the handler wrote whose name for the user is shown,
// written to target: shown, unless path leads through a held folder ("/proc/self/fd/<fd>/<name>")
// that is no longer at the name shown gives it (moved away, say); then the folder's name now,
// read from its descriptor. Async-signal-safe.
void reportPath(const char *path, const char *shown, char *target, int size)
{
    appendText(target, size, 0, shown);
    static const char prefix[] = "/proc/self/fd/";
    const size_t prefixLength = sizeof(prefix) - 1;
    if (std::strncmp(path, prefix, prefixLength) != 0)
        return;
    const char *rest = path + prefixLength;
    int fd = 0;
    for (; *rest >= '0' && *rest <= '9' && rest < path + prefixLength + 9; ++rest)
        fd = fd * 10 + (*rest - '0');
    struct stat held;
    if (rest == path + prefixLength || (*rest != '/' && *rest != '\0') || fstat(fd, &held) != 0)
        return;
    const size_t restLength = std::strlen(rest);
    const size_t shownLength = std::strlen(shown);
    char name[pathSize];
    if (shownLength > restLength && shownLength - restLength < sizeof(name)
        && std::strcmp(shown + shownLength - restLength, rest) == 0) {
        std::memcpy(name, shown, shownLength - restLength);
        name[shownLength - restLength] = '\0';
        struct stat named;
        if (stat(name, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return;
    }
    char descriptor[sizeof(prefix) + 12];
    std::memcpy(descriptor, path, size_t(rest - path));
    descriptor[rest - path] = '\0';
    const ssize_t length = readlink(descriptor, name, sizeof(name) - 1);
    static const char deleted[] = " (deleted)";
    const size_t deletedLength = sizeof(deleted) - 1;
    if (length <= 0 || name[0] != '/' || size_t(length) + restLength >= size_t(size))
        return;
    name[length] = '\0';
    if (size_t(length) >= deletedLength && std::strcmp(name + length - deletedLength, deleted) == 0)
        return;
    appendText(target, size, appendText(target, size, 0, name), rest);
}

KZCrashSave crashSaveOf(SaveResult result)
{
    switch (result) {
    case Saved:
        return KZCrashSave::Saved;
    case NothingToSave:
        return KZCrashSave::Nothing;
    case SaveFailed:
        return KZCrashSave::Failed;
    case SaveTimedOut:
        return KZCrashSave::TimedOut;
    case AllocatorUnusable:
        return KZCrashSave::AllocatorUnusable;
    }
    return KZCrashSave::Failed;
}

// Writes "dump.log" (with cause, when given, as a line after the report) and saves the recovery
// copy; dumpWritten tells whether "dump.log" was written. Fills the report process's arguments.
void writeCrashFiles(int signo, int code, const void *address, const char *cause)
{
    const int reportLength = formatCrashReport(reportText, int(sizeof(reportText)), signo, code, address);
    const CrashFilePaths &paths = filePaths();
    int fd = -1;
    if (paths.dump[0])
        createPrivateFile(paths.dump, &fd);
    if (fd >= 0) {
        outputText.writeTo(fd);
        writeText(fd, "\n");
        if (historyText.present()) {
            writeText(fd, historyHeader);
            historyText.writeTo(fd);
            writeAllBytes(fd, reportText, size_t(reportLength));
            writeText(fd, "\n");
        }
        if (cause && cause[0]) {
            writeText(fd, cause);
            writeText(fd, "\n");
        }
    }
    dumpWritten = fd >= 0;
    const SaveResult saved = saveRecoveryFile(paths);
    reportPath(paths.dump, paths.shownDump, reportDumpPath, int(sizeof(reportDumpPath)));
    reportPath(paths.recovery, paths.shownRecovery, reportRecoveryPath, int(sizeof(reportRecoveryPath)));
    recoveryArgument = saved == Saved ? reportRecoveryPath : noRecoveryArgument;
    appendDecimal(processArgument, int(sizeof(processArgument)), 0, (unsigned long long)getpid());
    appendText(saveArgument, int(sizeof(saveArgument)), 0, crashSaveName(crashSaveOf(saved)));
    if (fd < 0)
        return;
    if (saved == SaveTimedOut)
        writeText(fd, saveTimedOutLine);
    else if (saved == AllocatorUnusable)
        writeText(fd, allocatorUnusableLine);
    else if (saved != Saved)
        writeText(fd, saveFailedLine);
    close(fd);
}

// The report process of an abort, started beside this process, which goes on to abort.
void startReportBesideProcess()
{
    if (!executablePath[0])
        return;
    const pid_t child = forkChild();
    if (child == 0) {
        startReportProcess();
        _exit(0);
    }
}

// Ends the process as an abort does (its exit status says so), never through a handler.
[[noreturn]] void abortByDefault()
{
    signal(SIGABRT, SIG_DFL);
    sigset_t abortSignal;
    sigemptyset(&abortSignal);
    sigaddset(&abortSignal, SIGABRT);
    raise(SIGABRT);
    pthread_sigmask(SIG_UNBLOCK, &abortSignal, nullptr);
    _exit(128 + SIGABRT);
}

// Writes "dump.log", saves the recovery copy and starts the report process (also when nothing
// could be written: it says so); never returns. A fault ends with exit code 0, its report process
// in its place; an abort (of a library, or sent) ends as an abort, its report process beside it.
[[noreturn]] void handleCrashFault(int signo, int code, const void *address)
{
    writeCrashFiles(signo, code, address, nullptr);
    if (signo == SIGABRT) {
        startReportBesideProcess();
        abortByDefault();
    }
    if (executablePath[0])
        startReportProcess();
    _exit(0);
}

std::terminate_handler previousTerminate = nullptr;
// The cause of the abort, written after the report.
char abortCause[1024];

void copyCause(const char *prefix, const char *text)
{
    int length = appendText(abortCause, int(sizeof(abortCause)), 0, prefix);
    appendText(abortCause, int(sizeof(abortCause)), length, text ? text : "");
}

// std::terminate: an exception nothing caught (or a noexcept function that threw).
[[noreturn]] void terminateHandler()
{
    const char *what = "an unknown exception";
    if (std::exception_ptr exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception &error) {
            what = error.what();
        } catch (...) {
        }
    } else {
        what = "std::terminate without an exception";
    }
    copyCause("Uncaught exception: ", what);
    crashBeforeAbort(abortCause);
    // The standard handler names the exception on stderr and aborts.
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

// A fault on another thread than the guarded one is handed to the guarded thread, which then
// stops where it is (its document is what the recovery copy holds) and handles it as its own.
// True when the guarded thread took it; false when it did not within the hand-over time.
bool handFaultToGuardedThread(int signo, const siginfo_t *info)
{
    int none = 0;
    if (crashHandedSignal.compare_exchange_strong(none, signo)) {
        crashHandedCode.store(info ? info->si_code : 0);
        crashHandedAddress.store(info ? info->si_addr : nullptr);
    }
    if (pthread_kill(guardedThread, signo) != 0)
        return false;
    for (int step = 0; step < crashHandOverSteps && crashHandlingThread.load() == 0; ++step)
        crashSleepMilliseconds(10);
    return crashHandlingThread.load() != 0;
}

void faultHandler(int signo, siginfo_t *info, void *)
{
    const int self = crashThreadId();
    const int handling = crashHandlingThread.load();
    if (handling == self)
        _exit(128 + signo);   // a fault while this thread handles the first one
    if (handling != 0)
        waitForTheCrashEnd();   // another thread handles a fault and ends the process

    if (!guarding) {
        // Outside the guarded run: take the default action. The signal stays blocked until we
        // return, so the re-raised one ends the process right after (for a real fault the
        // instruction also faults again).
        signal(signo, SIG_DFL);
        raise(signo);
        return;
    }
    const bool guardedThreadHere = pthread_equal(pthread_self(), guardedThread);
    if (!guardedThreadHere && handFaultToGuardedThread(signo, info))
        waitForTheCrashEnd();

    int expected = 0;
    if (!crashHandlingThread.compare_exchange_strong(expected, self))
        waitForTheCrashEnd();
    guarding = 0;
    const int handed = guardedThreadHere ? crashHandedSignal.load() : 0;
    if (handed != 0)
        handleCrashFault(handed, crashHandedCode.load(), crashHandedAddress.load());
    handleCrashFault(signo, info ? info->si_code : 0, info ? info->si_addr : nullptr);
}

} // namespace

void crashBeforeAbort(const char *cause)
{
    if (!installed || !guarding)
        return;
    const int self = crashThreadId();
    int expected = 0;
    if (!crashHandlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self)
            return;   // the abort of a failed handling: end as it asks
        waitForTheCrashEnd();   // another thread handles a fault and ends the process
    }
    guarding = 0;
    writeCrashFiles(SIGABRT, 0, nullptr, cause);
    startReportBesideProcess();
    // The abort that follows ends the process: its files are written.
    signal(SIGABRT, SIG_DFL);
}

QString crashReportText(const KZCrashReport &report)
{
    QString text = QString::asprintf("\n\ncode:%x flag:%x addr:%p\nparams:%d\n", unsigned(report.code),
                                     unsigned(report.flags), report.address, int(report.params.size()));
    for (int i = 0; i < report.params.size(); ++i)
        text += QString::asprintf("param[%d]:%x ", i, unsigned(report.params.at(i)));
    return text;
}

int formatCrashReport(char *buffer, int size, int code, int flags, const void *address)
{
    if (size <= 0)
        return 0;
    int length = appendText(buffer, size, 0, "\n\ncode:");
    length = appendHex(buffer, size, length, unsigned(code));
    length = appendText(buffer, size, length, " flag:");
    length = appendHex(buffer, size, length, unsigned(flags));
    length = appendText(buffer, size, length, " addr:0x");
    length = appendHex(buffer, size, length, reinterpret_cast<quintptr>(address));
    return appendText(buffer, size, length, "\nparams:0\n");
}

KZCrashText &crashOutputText()
{
    return outputText;
}

KZCrashText &crashHistoryText()
{
    return historyText;
}

const char *crashReportArgument()
{
    return reportArgument;
}

const char *crashUnwrittenReportArgument()
{
    return unwrittenReportArgument;
}

const char *crashSaveName(KZCrashSave save)
{
    switch (save) {
    case KZCrashSave::Saved:
        return "saved";
    case KZCrashSave::Nothing:
        return "nothing";
    case KZCrashSave::Failed:
        return "failed";
    case KZCrashSave::TimedOut:
        return "timed-out";
    case KZCrashSave::AllocatorUnusable:
        return "allocator";
    }
    return "failed";
}

KZCrashSave crashSaveFromName(const QByteArray &name)
{
    for (const KZCrashSave save : {KZCrashSave::Saved, KZCrashSave::Nothing, KZCrashSave::Failed,
                                   KZCrashSave::TimedOut, KZCrashSave::AllocatorUnusable}) {
        if (name == crashSaveName(save))
            return save;
    }
    return KZCrashSave::Failed;
}

namespace {

QString shownName(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The first line on the fault's copy: where it went, or that none was written and why.
QString writtenCopyLine(const KZCrashRecovery &recovery)
{
    if (!recovery.written.isEmpty())
        return QCoreApplication::translate("KZApplication", "A recovery copy of the document was written to %1.")
            .arg(shownName(recovery.written));
    switch (recovery.save) {
    case KZCrashSave::TimedOut:
        return QCoreApplication::translate("KZApplication",
                                           "No recovery copy of the document was written: saving it took too long "
                                           "and was stopped.");
    case KZCrashSave::AllocatorUnusable:
        return QCoreApplication::translate("KZApplication",
                                           "No recovery copy of the document could be written at the fault: the "
                                           "memory allocator could not be used (it was held at the fault, or its heap "
                                           "is damaged).");
    default:
        return QCoreApplication::translate("KZApplication", "No recovery copy of the document was written.");
    }
}

// An offered copy as the report names it: with the time it was written, unless it is the fault's.
QString offeredCopy(const KZCrashOffer &offer, const QString &written)
{
    if (offer.path == written || !offer.written.isValid())
        return shownName(offer.path);
    return QCoreApplication::translate("KZApplication", "%1 (written %2)")
        .arg(shownName(offer.path), offer.written.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
}

} // namespace

QString crashReportRecoveryText(const KZCrashRecovery &recovery)
{
    const QString &written = recovery.written;
    QString text = writtenCopyLine(recovery) + QLatin1Char('\n');
    const QList<KZCrashOffer> &offers = recovery.nextOffers;
    bool writtenOffered = false;
    for (const KZCrashOffer &offer : offers)
        writtenOffered = writtenOffered || (!written.isEmpty() && offer.path == written);
    if (offers.isEmpty()) {
        text += QCoreApplication::translate("KZApplication", "The next start offers no recovery copy.");
    } else if (offers.size() == 1 && writtenOffered) {
        text += QCoreApplication::translate("KZApplication", "The next start offers it.");
    } else if (offers.size() == 1) {
        text += QCoreApplication::translate("KZApplication", "The next start offers the recovery copy %1.")
                    .arg(offeredCopy(offers.first(), written));
    } else {
        text += QCoreApplication::translate("KZApplication",
                                            "The next start offers these recovery copies, newest first:");
        for (const KZCrashOffer &offer : offers)
            text += QLatin1Char('\n') + offeredCopy(offer, written);
    }
    if (written.isEmpty() || writtenOffered)
        return text;
    // A copy outside the folders searched at start (its folder moved away) is never offered.
    const QString folder = QFileInfo(written).absolutePath();
    for (const QString &searched : recovery.searchedFolders) {
        if (QDir::cleanPath(searched) == QDir::cleanPath(folder))
            return text;
    }
    QStringList searched;
    for (const QString &name : recovery.searchedFolders)
        searched << shownName(name);
    return text + QLatin1Char('\n')
           + QCoreApplication::translate("KZApplication",
                                         "The next start does not offer the copy written at the fault: it looks for "
                                         "recovery copies only in %1.")
                 .arg(searched.join(QCoreApplication::translate("KZApplication", " and ")));
}

void setCrashFilePaths(const QString &dumpPath, const QString &recoveryPath, const QString &olderCopyPath,
                       const QString &shownDumpPath, const QString &shownRecoveryPath)
{
    const int next = 1 - crashFilePathsInUse.load();
    CrashFilePaths &paths = crashFilePaths[next];
    copyPath(paths.dump, sizeof(paths.dump), dumpPath);
    const bool recovery = copyPath(paths.recovery, sizeof(paths.recovery), recoveryPath);
    copyPath(paths.recoveryTemp, sizeof(paths.recoveryTemp), recovery ? recoveryPath + QLatin1String(".tmp") : QString());
    copyPath(paths.backgroundPart, sizeof(paths.backgroundPart),
             recovery ? backgroundPartPath(recoveryPath) : QString());
    copyPath(paths.backgroundOriginPart, sizeof(paths.backgroundOriginPart),
             recovery ? backgroundPartPath(recoveryPath + QLatin1String(".origin")) : QString());
    const bool older = copyPath(paths.older, sizeof(paths.older), recovery ? olderCopyPath : QString());
    copyPath(paths.olderOrigin, sizeof(paths.olderOrigin),
             older ? olderCopyPath + QLatin1String(".origin") : QString());
    copyPath(paths.shownDump, sizeof(paths.shownDump), shownDumpPath.isEmpty() ? dumpPath : shownDumpPath);
    copyPath(paths.shownRecovery, sizeof(paths.shownRecovery),
             !recovery ? QString() : shownRecoveryPath.isEmpty() ? recoveryPath : shownRecoveryPath);
    crashFilePathsInUse.store(next);
}

const char *crashRecoveryPath()
{
    return filePaths().recovery;
}

const char *crashOlderCopyPath()
{
    return filePaths().older;
}

QString backgroundPartPath(const QString &file)
{
    return file + QLatin1String(".part");
}

bool beginBackgroundCommit()
{
    backgroundCommitting.store(1);
    if (backgroundCommitsStopped.load() == 0)
        return true;
    backgroundCommitting.store(0);
    return false;
}

void endBackgroundCommit()
{
    backgroundCommitting.store(0);
}

KZCrashGuard::KZCrashGuard(const KZCrashSetup &setup)
{
    if (installed)
        return;
    guardedThread = pthread_self();
    guarding = 0;
    crashHandlingThread.store(0);
    crashHandedSignal.store(0);
    backgroundCommitsStopped.store(0);
    setCrashFilePaths(setup.dumpPath, setup.recoveryPath, setup.olderCopyPath, setup.shownDumpPath,
                      setup.shownRecoveryPath);
    copyPath(executablePath, sizeof(executablePath), setup.executable);
    saveRecovery = setup.saveRecovery;
    saveTimeoutSeconds = setup.saveTimeoutSeconds;
    allocatorAnswerMilliseconds = setup.allocatorAnswerMilliseconds;

    const size_t stackSize = std::max<size_t>(size_t(SIGSTKSZ), 64 * 1024);
    alternateStack = static_cast<char *>(std::malloc(stackSize));
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = alternateStack;
    stack.ss_size = stackSize;
    sigaltstack(&stack, &previousStack);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = faultHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // An abort sent while a fault is handled goes to another thread, which waits for the end.
    sigaddset(&action.sa_mask, SIGABRT);
    for (int i = 0; i < signalCount; ++i)
        sigaction(guardedSignals[i], &action, &previousActions[i]);
    previousTerminate = std::set_terminate(terminateHandler);
    installed = true;
    m_installed = true;
}

KZCrashGuard::~KZCrashGuard()
{
    if (!m_installed)
        return;
    for (int i = 0; i < signalCount; ++i)
        sigaction(guardedSignals[i], &previousActions[i], nullptr);
    sigaltstack(&previousStack, nullptr);
    std::set_terminate(previousTerminate);
    previousTerminate = nullptr;
    std::free(alternateStack);
    alternateStack = nullptr;
    guarding = 0;
    crashHandlingThread.store(0);
    crashHandedSignal.store(0);
    saveRecovery = nullptr;
    installed = false;
}

int KZCrashGuard::run(const std::function<int()> &body)
{
    if (!m_installed)
        return body();
    // The region stays guarded while an exception leaves the body: nothing in the program catches
    // it, so std::terminate runs inside the region and reports.
    guarding = 1;
    const int value = body();
    guarding = 0;
    return value;
}
