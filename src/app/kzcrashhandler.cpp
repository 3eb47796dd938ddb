#include "app/kzcrashhandler.h"

#include <QString>

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const int guardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
const int signalCount = int(sizeof(guardedSignals) / sizeof(guardedSignals[0]));

// State shared with the signal handler. Only one guard exists at a time.
sigjmp_buf jumpBuffer;
volatile sig_atomic_t guarding = 0;   // run() is executing its body
volatile sig_atomic_t faulted = 0;    // a fault was caught; the next one ends the process
pthread_t guardedThread;
volatile int faultCode = 0;
volatile int faultFlags = 0;
void *volatile faultAddress = nullptr;

struct sigaction previousActions[signalCount];
stack_t previousStack;
char *alternateStack = nullptr;
bool installed = false;

void faultHandler(int signo, siginfo_t *info, void *)
{
    if (faulted)
        _exit(128 + signo);   // a fault while the first one is being reported

    if (!guarding || !pthread_equal(pthread_self(), guardedThread)) {
        // Not ours: take the default action. The signal stays blocked until we return, so the
        // re-raised one ends the process right after (for a real fault the instruction also
        // faults again).
        signal(signo, SIG_DFL);
        raise(signo);
        return;
    }

    faultCode = signo;
    faultFlags = info ? info->si_code : 0;
    faultAddress = info ? info->si_addr : nullptr;
    faulted = 1;
    guarding = 0;
    siglongjmp(jumpBuffer, 1);
}

} // namespace

QString crashReportText(const KZCrashReport &report)
{
    QString text = QString::asprintf("\n\ncode:%x flag:%x addr:%p\nparams:%d\n", unsigned(report.code),
                                     unsigned(report.flags), report.address, int(report.params.size()));
    for (int i = 0; i < report.params.size(); ++i)
        text += QString::asprintf("param[%d]:%x ", i, unsigned(report.params.at(i)));
    return text;
}

KZCrashGuard::KZCrashGuard()
{
    if (installed)
        return;
    guardedThread = pthread_self();
    guarding = 0;
    faulted = 0;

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
    for (int i = 0; i < signalCount; ++i)
        sigaction(guardedSignals[i], &action, &previousActions[i]);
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
    std::free(alternateStack);
    alternateStack = nullptr;
    guarding = 0;
    faulted = 0;
    installed = false;
}

bool KZCrashGuard::run(const std::function<int()> &body, int *result)
{
    if (!m_installed) {
        const int value = body();
        if (result)
            *result = value;
        return true;
    }
    // The signal mask is saved, so the jump back also unblocks the signal that was caught.
    if (sigsetjmp(jumpBuffer, 1) != 0)
        return false;
    guarding = 1;
    const int value = body();
    guarding = 0;
    if (result)
        *result = value;
    return true;
}

KZCrashReport KZCrashGuard::report() const
{
    KZCrashReport report;
    report.code = faultCode;
    report.flags = faultFlags;
    report.address = faultAddress;
    return report;
}
