#include "kztest.h"

#include "app/kzparallel.h"

#include <QThread>
#include <QVector>

#include <atomic>
#include <vector>

class tst_KZParallel : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { KZParallel::setMaxThreads(QThread::idealThreadCount()); }

    void nestedLoopsWithMoreBusyJobsThanThreadsFinish();
    void oneThreadRunsEveryJobOnTheCallingThread();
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

KZ_TEST(tst_KZParallel)
#include "tst_kzparallel.moc"
