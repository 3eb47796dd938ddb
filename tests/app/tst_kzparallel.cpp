#include "kztest.h"

#include "app/kzallocationcheck.h"
#include "app/kzparallel.h"

#include <QElapsedTimer>
#include <QThread>
#include <QVector>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <stdexcept>
#include <vector>

class tst_KZParallel : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { KZParallel::setMaxThreads(QThread::idealThreadCount()); }

    void nestedLoopsWithMoreBusyJobsThanThreadsFinish();
    void oneThreadRunsEveryJobOnTheCallingThread();
    void aThrowingJobReachesTheCallerAfterEveryJobEnded_data();
    void aThrowingJobReachesTheCallerAfterEveryJobEnded();
    void helpersThatNeverStartAreNotWaitedFor_data();
    void helpersThatNeverStartAreNotWaitedFor();
};

void tst_KZParallel::nestedLoopsWithMoreBusyJobsThanThreadsFinish()
{
    // Every outer job starts its own loop and waits for it, with more outer jobs than threads: a
    // pool that queued the inner jobs behind the waiting outer ones would never finish. Every
    // inner job runs exactly once.
    const int outer = 4 * qMax(2, QThread::idealThreadCount());
    const int inner = 64;
    std::vector<std::atomic<int>> runs(size_t(outer * inner));
    for (auto &count : runs)
        count = 0;
    for (int round = 0; round < 20; ++round) {
        KZParallel::forEach(outer, [&](int o) {
            KZParallel::forEach(inner, [&](int i) {
                volatile double work = 0.0;
                for (int k = 0; k < 2000; ++k)
                    work = work + k;
                ++runs[o * inner + i];
            });
        });
    }
    for (const auto &count : runs)
        QCOMPARE(count.load(), 20);
}

void tst_KZParallel::helpersThatNeverStartAreNotWaitedFor_data()
{
    QTest::addColumn<int>("failing");
    QTest::newRow("the first helper") << 1;
    QTest::newRow("the second helper") << 2;
}

void tst_KZParallel::helpersThatNeverStartAreNotWaitedFor()
{
    // The pool accepts a helper but no thread can be made for it (out of memory, out of threads):
    // the loop runs every job on the threads it has and returns. The loop runs on a thread of its
    // own so that a caller waiting for ever fails the test instead of hanging it.
    QFETCH(int, failing);
    KZParallel::setMaxThreads(3);
    std::vector<std::atomic<int>> runs(64);
    for (auto &count : runs)
        count = 0;
    kzmemory::failAllocationCheck(failing, kzmemory::CheckSite::Thread);
    auto loop = std::make_shared<std::packaged_task<void()>>([&runs] {
        KZParallel::forEach(int(runs.size()), [&runs](int job) { ++runs[size_t(job)]; });
    });
    std::future<void> done = loop->get_future();
    std::thread([loop] { (*loop)(); }).detach();
    const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    kzmemory::failAllocationCheck(0, kzmemory::CheckSite::Thread);
    if (!finished)
        QFAIL("the loop still waits for a helper that never started");
    for (const auto &count : runs)
        QCOMPARE(count.load(), 1);
}

void tst_KZParallel::oneThreadRunsEveryJobOnTheCallingThread()
{
    KZParallel::setMaxThreads(1);
    QCOMPARE(KZParallel::maxThreads(), 1);
    QThread *caller = QThread::currentThread();
    QVector<int> order;
    bool elsewhere = false;
    KZParallel::forEach(5, [&](int job) {
        elsewhere = elsewhere || QThread::currentThread() != caller;
        order.append(job);
    });
    QVERIFY(!elsewhere);
    QCOMPARE(order, (QVector<int>{0, 1, 2, 3, 4}));
    KZParallel::setMaxThreads(0);
    QCOMPARE(KZParallel::maxThreads(), 1);  // never fewer than one
}

void tst_KZParallel::aThrowingJobReachesTheCallerAfterEveryJobEnded_data()
{
    QTest::addColumn<QString>("thrower");
    QTest::newRow("on the calling thread, helpers busy") << "caller";
    QTest::newRow("on a helper thread") << "helper";
    QTest::newRow("in a loop nested in a helper's job") << "nested";
}

// A job that throws leaves forEach only once no job runs any more (the loop lives on the caller's
// stack), and the exception reaches the calling thread, also when a helper thread threw it.
void tst_KZParallel::aThrowingJobReachesTheCallerAfterEveryJobEnded()
{
    QFETCH(QString, thrower);
    KZParallel::setMaxThreads(4);
    QThread *caller = QThread::currentThread();
    std::atomic<int> running{0};
    std::atomic<int> ran{0};
    std::atomic<bool> helperStarted{false};
    const auto busy = [](int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds)
            QThread::yieldCurrentThread();
    };
    // Waits (at most 5 s) until a job runs on a helper thread.
    const auto waitForAHelper = [&] {
        QElapsedTimer clock;
        clock.start();
        while (!helperStarted.load() && clock.elapsed() < 5000)
            QThread::yieldCurrentThread();
    };
    QString caught;
    try {
        KZParallel::forEach(64, [&](int) {
            ++running;
            ++ran;
            const bool onCaller = QThread::currentThread() == caller;
            if (!onCaller)
                helperStarted.store(true);
            if (thrower == QLatin1String("caller") && onCaller) {
                waitForAHelper();
                --running;
                throw std::runtime_error("caller job failed");
            }
            if (thrower == QLatin1String("helper") && !onCaller) {
                --running;
                throw std::runtime_error("helper job failed");
            }
            if (thrower == QLatin1String("nested") && !onCaller) {
                --running;
                KZParallel::forEach(8, [](int job) {
                    if (job == 5)
                        throw std::runtime_error("nested job failed");
                });
                return;
            }
            if (onCaller)
                waitForAHelper();
            busy(30);
            --running;
        });
    } catch (const std::runtime_error &error) {
        QCOMPARE(running.load(), 0);
        caught = QString::fromLatin1(error.what());
    }
    QVERIFY(helperStarted.load());
    QCOMPARE(caught, thrower + QStringLiteral(" job failed"));
    // The loop stopped early, and the pool still serves the next loop.
    QVERIFY(ran.load() < 64);
    std::atomic<int> after{0};
    KZParallel::forEach(32, [&after](int) { ++after; });
    QCOMPARE(after.load(), 32);
}

KZ_TEST(tst_KZParallel)
#include "tst_kzparallel.moc"
