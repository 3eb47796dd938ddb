#pragma once

#include <QVector>
#include <QtGlobal>

#include <functional>

class QString;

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

// Guards a region of the GUI thread against hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL).
// The handlers run on an alternate signal stack, record the fault and jump back into run(),
// which returns false; the caller then writes its report on the ordinary stack. The guarded
// code's stack frames are abandoned without unwinding.
//
// The handlers stay installed until the guard is destroyed: a fault while the caller handles the
// first one ends the process at once. Faults outside run(), and on other threads, take the
// default action. SIGABRT is left alone, so a fatal message still aborts.
class KZCrashGuard
{
public:
    KZCrashGuard();
    ~KZCrashGuard();
    KZCrashGuard(const KZCrashGuard &) = delete;
    KZCrashGuard &operator=(const KZCrashGuard &) = delete;

    // Runs body. Returns true with body's result in *result, or false when a fault ended it.
    bool run(const std::function<int()> &body, int *result);

    // The fault that ended run(); meaningful after run() returned false.
    KZCrashReport report() const;

private:
    bool m_installed = false;   // false when another guard already held the handlers
};
