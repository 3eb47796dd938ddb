#include "app/kzparallel.h"

#include <QAtomicInt>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace {

// The loops' own pool: nothing else is ever queued on it, so a helper handed to it starts at once.
class LoopPool : public QThreadPool
{
public:
    LoopPool() { setMaxThreadCount(qMax(1, QThread::idealThreadCount())); }
};

Q_GLOBAL_STATIC(LoopPool, loopPool)

QAtomicInt threadLimit(0);  // 0: the ideal thread count

struct Loop
{
    const std::function<void(int)> *fn = nullptr;
    int count = 0;
    QAtomicInt next{0};
    QSemaphore helpersDone;

    void work()
    {
        for (int job = next.fetchAndAddRelaxed(1); job < count; job = next.fetchAndAddRelaxed(1))
            (*fn)(job);
    }
};

class Helper : public QRunnable
{
public:
    explicit Helper(Loop *loop) : m_loop(loop) { setAutoDelete(true); }
    void run() override
    {
        m_loop->work();
        m_loop->helpersDone.release();
    }

private:
    Loop *m_loop;
};

} // namespace

namespace KZParallel {

int maxThreads()
{
    const int limit = threadLimit.loadRelaxed();
    return limit > 0 ? limit : qMax(1, QThread::idealThreadCount());
}

void setMaxThreads(int threads)
{
    threadLimit.storeRelaxed(qMax(1, threads));
}

void forEach(int count, const std::function<void(int job)> &fn)
{
    if (count <= 0)
        return;
    const int wanted = qMin(count, maxThreads()) - 1;
    if (wanted <= 0) {
        for (int job = 0; job < count; ++job)
            fn(job);
        return;
    }
    Loop loop;
    loop.fn = &fn;
    loop.count = count;
    QThreadPool *pool = loopPool();
    int started = 0;
    while (started < wanted) {
        auto *helper = new Helper(&loop);
        if (!pool->tryStart(helper)) {
            delete helper;
            break;
        }
        ++started;
    }
    loop.work();
    loop.helpersDone.acquire(started);
}

} // namespace KZParallel
