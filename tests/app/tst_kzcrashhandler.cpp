#include "kztest.h"

#include "app/kzcrashhandler.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

namespace {

int writeTo(std::uintptr_t address)
{
    volatile std::uintptr_t where = address;
    *reinterpret_cast<volatile int *>(where) = 1;
    return 1;
}

int divideByZero()
{
    volatile int zero = 0;
    volatile int value = 7 / zero;
    return value;
}

// Runs body in a child process and returns its wait status.
template <class Body> int statusOfChild(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

} // namespace

class tst_KZCrashHandler : public QObject
{
    Q_OBJECT
private slots:
    void returnsTheBodysResultWhenNothingFaults()
    {
        KZCrashGuard guard;
        int result = 0;
        QVERIFY(guard.run([] { return 42; }, &result));
        QCOMPARE(result, 42);
    }

    void reportsAFaultAndComesBack_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("flags");
        QTest::newRow("bad write") << 0 << int(SIGSEGV) << int(SEGV_MAPERR);
        QTest::newRow("integer division by zero") << 1 << int(SIGFPE) << int(FPE_INTDIV);
    }
    void reportsAFaultAndComesBack()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(int, flags);
        // Run in a child: after a caught fault the guard treats any further fault as fatal.
        const int status = statusOfChild([kind, code, flags] {
            KZCrashGuard guard;
            int result = -1;
            const bool finished = guard.run([kind] { return kind == 0 ? writeTo(0x10) : divideByZero(); }, &result);
            const KZCrashReport report = guard.report();
            bool ok = !finished && result == -1 && report.code == code && report.flags == flags;
            if (kind == 0)
                ok = ok && report.address == reinterpret_cast<const void *>(0x10);
            _exit(ok ? 0 : 1);
        });
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void aSecondFaultEndsTheProcessAtOnce()
    {
        const int status = statusOfChild([] {
            KZCrashGuard guard;
            if (guard.run([] { return writeTo(0); }, nullptr))
                _exit(1);
            writeTo(0);   // while the first fault is being handled
            _exit(2);
        });
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 128 + SIGSEGV);
    }

    void faultsOnOtherThreadsAreNotCaught()
    {
        const int status = statusOfChild([] {
            KZCrashGuard guard;
            guard.run([] {
                std::thread worker([] { writeTo(0); });
                worker.join();
                return 0;
            }, nullptr);
            _exit(1);
        });
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGSEGV);
    }

    void restoresThePreviousHandlers()
    {
        struct sigaction before, abortBefore;
        sigaction(SIGSEGV, nullptr, &before);
        sigaction(SIGABRT, nullptr, &abortBefore);
        {
            KZCrashGuard guard;
            struct sigaction during, abortDuring;
            sigaction(SIGSEGV, nullptr, &during);
            sigaction(SIGABRT, nullptr, &abortDuring);
            QVERIFY(during.sa_sigaction != before.sa_sigaction);
            QVERIFY(during.sa_flags & SA_ONSTACK);
            // A fatal message must still abort the ordinary way.
            QVERIFY(abortDuring.sa_sigaction == abortBefore.sa_sigaction);
        }
        struct sigaction after;
        sigaction(SIGSEGV, nullptr, &after);
        QVERIFY(after.sa_sigaction == before.sa_sigaction);
    }

    void formatsTheReport_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("flags");
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<QVector<quint32>>("params");
        QTest::addColumn<QString>("text");
        QTest::newRow("segmentation fault")
            << 11 << 1 << quintptr(0x10) << QVector<quint32>() << "\n\ncode:b flag:1 addr:0x10\nparams:0\n";
        QTest::newRow("with parameters") << int(0xc0000005u) << 0 << quintptr(0xabc) << QVector<quint32>({1, 0xdeadbeef})
                                         << "\n\ncode:c0000005 flag:0 addr:0xabc\nparams:2\nparam[0]:1 param[1]:deadbeef ";
    }
    void formatsTheReport()
    {
        QFETCH(int, code);
        QFETCH(int, flags);
        QFETCH(quintptr, address);
        QFETCH(QVector<quint32>, params);
        QFETCH(QString, text);
        KZCrashReport report;
        report.code = code;
        report.flags = flags;
        report.address = reinterpret_cast<const void *>(address);
        report.params = params;
        QCOMPARE(crashReportText(report), text);
    }
};

KZ_TEST(tst_KZCrashHandler)
#include "tst_kzcrashhandler.moc"
