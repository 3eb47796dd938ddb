#include "app/kzparallel.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"

#include <QAtomicInt>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>

namespace {

QAtomicInt threadLimit(0);  // 0: the ideal thread count
// The ideal thread count once read (0 before): the system answers each query from a file.
QAtomicInt idealThreads(0);
QAtomicInteger<qint64> helperCount(0);

int idealCount()
{
    int count = idealThreads.loadRelaxed();
    if (count <= 0) {
        count = qMax(1, QThread::idealThreadCount());
        idealThreads.storeRelaxed(count);
    }
    return count;
}

// The loops' own pool: nothing else is ever queued on it, so a helper handed to it starts at once.
class LoopPool : public QThreadPool
{
public:
    LoopPool() { setMaxThreadCount(idealCount()); }
};

Q_GLOBAL_STATIC(LoopPool, loopPool)

// One loop, shared by the thread that runs it and its helpers. A job that throws stops the loop:
// no job starts after it, the first exception is kept, and the calling thread rethrows it once
// every helper that joined has left the loop. A helper joins only while the loop is open: one the
// pool accepted but could not start (no thread could be made) or that starts after the caller
// finished is never waited for, and it finds the loop closed when it runs late (it holds the loop).
struct Loop
{
    static constexpr int Closed = 1 << 30;

    const std::function<void(int)> *fn = nullptr;
    int count = 0;
    int budgetScopes = 0;       // the caller's memory-budget scopes, passed on to the helpers
    QAtomicInt next{0};
    QAtomicInt joined{0};       // helpers inside the loop, plus Closed once the caller stops waiting
    QSemaphore helpersDone;
    QAtomicInt failed{0};
    std::exception_ptr error;   // written by the one thread that set failed

    void work() noexcept
    {
        for (int job = next.fetchAndAddRelaxed(1); job < count; job = next.fetchAndAddRelaxed(1)) {
            try {
                (*fn)(job);
            } catch (...) {
                fail(std::current_exception());
            }
        }
    }

    void fail(std::exception_ptr exception) noexcept
    {
        if (!failed.testAndSetRelaxed(0, 1))
            return;
        error = exception;
        next.storeRelaxed(count);
    }

    // A helper joins the open loop; false once the caller has closed it.
    bool join() noexcept
    {
        for (int seen = joined.loadAcquire(); !(seen & Closed); seen = joined.loadAcquire())
            if (joined.testAndSetOrdered(seen, seen + 1))
                return true;
        return false;
    }

    // The caller closes the loop once it ran out of jobs; returns how many helpers joined.
    int close() noexcept { return joined.fetchAndOrOrdered(Closed) & ~Closed; }
};

class Helper : public QRunnable
{
public:
    explicit Helper(std::shared_ptr<Loop> loop) : m_loop(std::move(loop)) { setAutoDelete(true); }
    void run() override
    {
        // Where tests make a helper thread fail to start.
        try {
            kzmemory::allocationCheck(kzmemory::CheckSite::Thread);
        } catch (const std::bad_alloc &) {
            return;
        }
        if (!m_loop->join())
            return;
        const int scopes = kzmemory::budgetScopeDepth();
        kzmemory::setBudgetScopeDepth(m_loop->budgetScopes);
        m_loop->work();
        kzmemory::setBudgetScopeDepth(scopes);
        m_loop->helpersDone.release();
    }

private:
    std::shared_ptr<Loop> m_loop;
};

} // namespace

namespace KZParallel {

int maxThreads()
{
    const int limit = threadLimit.loadRelaxed();
    return limit > 0 ? limit : idealCount();
}

long long helpersStarted()
{
    return helperCount.loadRelaxed();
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
    auto loop = std::make_shared<Loop>();
    loop->fn = &fn;
    loop->count = count;
    loop->budgetScopes = kzmemory::budgetScopeDepth();
    try {
        QThreadPool *pool = loopPool();
        for (int started = 0; started < wanted; ++started) {
            auto *helper = new Helper(loop);
            if (!pool->tryStart(helper)) {
                delete helper;
                break;
            }
            helperCount.fetchAndAddRelaxed(1);
        }
    } catch (...) {
        loop->fail(std::current_exception());
    }
    loop->work();
    // The helpers that joined use the loop's jobs until they release: none may outlive this call,
    // whatever a job threw. The others never touch a job.
    loop->helpersDone.acquire(loop->close());
    if (loop->error)
        std::rethrow_exception(loop->error);
}

void populate(void *begin, std::size_t bytes)
{
    constexpr std::size_t least = std::size_t(32) << 20;
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const int jobs = !begin || bytes < least ? 1 : maxThreads();
    if (jobs < 2) {
        kzmemory::populate(begin, bytes);
        return;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t end = start + bytes;
    // Whole 2 MB stretches per job, so that no huge page is faulted by two threads; the first job
    // also takes the ragged start, the last the end.
    const std::uintptr_t step = (bytes / std::size_t(jobs) + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    forEach(jobs, [&](int job) {
        const std::uintptr_t from = job == 0 ? start : qMin(end, first + std::uintptr_t(job) * step);
        const std::uintptr_t to = qMin(end, first + std::uintptr_t(job + 1) * step);
        if (to > from)
            kzmemory::populate(reinterpret_cast<void *>(from), std::size_t(to - from));
    });
}

} // namespace KZParallel
