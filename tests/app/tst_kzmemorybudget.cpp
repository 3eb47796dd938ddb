#include "kztest.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemorybudget.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <functional>
#include <new>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 MB = qint64(1) << 20;

// Measures the budget in a forked child: setUp runs there first, then the parent's place(pid)
// (moving the child into a cgroup, say), then the child measures and reports. False when the
// child could not report.
bool measureInChild(const std::function<void()> &setUp, const std::function<bool(pid_t)> &place,
                    kzmemory::Budget &budget)
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        setUp();
        char go = 0;
        if (read(toChild[0], &go, 1) != 1)
            _exit(1);
        const kzmemory::Budget measured = kzmemory::measureBudget();
        const bool written = write(fromChild[1], &measured, sizeof(measured)) == ssize_t(sizeof(measured));
        _exit(written ? 0 : 1);
    }
    close(toChild[0]);
    close(fromChild[1]);
    bool ok = child > 0 && place(child);
    const char go = 1;
    ok = write(toChild[1], &go, 1) == 1 && ok;
    close(toChild[1]);
    ok = read(fromChild[0], &budget, sizeof(budget)) == ssize_t(sizeof(budget)) && ok;
    close(fromChild[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A memory cgroup hierarchy of the test's own under the system's cgroup folder (v1 memory
// controller or v2), removed again by the destructor; invalid where neither can be written.
class TestCgroups
{
public:
    TestCgroups()
    {
        if (QDir(QStringLiteral("/sys/fs/cgroup/memory")).exists()) {
            m_root = QStringLiteral("/sys/fs/cgroup/memory");
        } else if (QFile::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"))) {
            m_root = QStringLiteral("/sys/fs/cgroup");
            m_v2 = true;
        }
        m_base = m_root + QStringLiteral("/kz-budget-test-%1").arg(getpid());
    }
    ~TestCgroups()
    {
        for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
            rmdir(it->toLocal8Bit().constData());
    }

    // Makes the group (a path below the test's base folder; "" is the base) with that limit in
    // bytes, 0 for none. False where it cannot be made.
    bool make(const QString &relative, qint64 limit)
    {
        if (m_root.isEmpty())
            return false;
        const QString folder = relative.isEmpty() ? m_base : m_base + QLatin1Char('/') + relative;
        if (mkdir(folder.toLocal8Bit().constData(), 0755) != 0 && errno != EEXIST)
            return false;
        m_made.append(folder);
        if (m_v2) {
            // The parent hands the memory controller down to its children.
            const QString parent = folder.left(folder.lastIndexOf(QLatin1Char('/')));
            writeText(parent + QStringLiteral("/cgroup.subtree_control"), "+memory");
        }
        if (limit <= 0)
            return true;
        return writeText(folder + (m_v2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes")),
                         QByteArray::number(limit));
    }

    bool place(const QString &relative, pid_t pid) const
    {
        return writeText(m_base + QLatin1Char('/') + relative + QStringLiteral("/cgroup.procs"), QByteArray::number(pid));
    }

private:
    QString m_root;
    QString m_base;
    bool m_v2 = false;
    QStringList m_made;
};

} // namespace

// The memory budget is the lowest of the process's limits, measured where the process lives, and
// a guarded step stops at it.
class tst_KZMemoryBudget : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { kzmemory::setExtraLimit(0); }

    void aProcessLimitLowersTheRoom_data()
    {
        QTest::addColumn<int>("resource");
        QTest::newRow("address space") << int(RLIMIT_AS);
        QTest::newRow("data") << int(RLIMIT_DATA);
    }
    void aProcessLimitLowersTheRoom()
    {
        // The child may grow 300 MB more under the limit set in it.
        QFETCH(int, resource);
        kzmemory::Budget budget;
        const bool measured = measureInChild(
            [resource] {
                QFile statm(QStringLiteral("/proc/self/statm"));
                if (!statm.open(QIODevice::ReadOnly))
                    _exit(1);
                const QList<QByteArray> pages = statm.readAll().simplified().split(' ');
                const qint64 page = sysconf(_SC_PAGESIZE);
                const qint64 used = pages.value(resource == int(RLIMIT_AS) ? 0 : 5).toLongLong() * page;
                rlimit limit{};
                getrlimit(resource, &limit);
                limit.rlim_cur = rlim_t(used + 300 * MB);
                if (setrlimit(resource, &limit) != 0)
                    _exit(1);
            },
            [](pid_t) { return true; }, budget);
        QVERIFY(measured);
        QVERIFY2(budget.room <= 300 * MB && budget.room > 250 * MB, qPrintable(QString::number(budget.room / MB)));
    }

    void theTightestCgroupAboveTheProcessCounts_data()
    {
        QTest::addColumn<qint64>("own");
        QTest::addColumn<qint64>("above");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("its own group's limit") << 200 * MB << qint64(0) << 200 * MB;
        QTest::newRow("a tighter limit above it") << 400 * MB << 150 * MB << 150 * MB;
    }
    void theTightestCgroupAboveTheProcessCounts()
    {
        QFETCH(qint64, own);
        QFETCH(qint64, above);
        QFETCH(qint64, expected);
        TestCgroups groups;
        if (!groups.make(QString(), above) || !groups.make(QStringLiteral("own"), own))
            QSKIP("no memory cgroup can be made here");
        kzmemory::Budget budget;
        QVERIFY(measureInChild([] {}, [&groups](pid_t pid) { return groups.place(QStringLiteral("own"), pid); },
                               budget));
        QCOMPARE(budget.limit, expected);
        QVERIFY2(budget.room <= expected && budget.room > expected - 50 * MB,
                 qPrintable(QString::number(budget.room / MB)));
    }

    void requestsPastTheRoomFailOnlyInsideAGuardedStep()
    {
        kzmemory::setExtraLimit(kzmemory::residentBytes() + 400 * MB);
        // The reserve (at most 256 MB) stays free.
        QVERIFY(kzmemory::hasRoomFor(64 * MB));
        QVERIFY(!kzmemory::hasRoomFor(380 * MB));
        kzmemory::requireRoom(380 * MB);   // no guarded step: nothing
        {
            kzmemory::BudgetScope guarded;
            kzmemory::requireRoom(64 * MB);
            QVERIFY_EXCEPTION_THROWN(kzmemory::requireRoom(380 * MB), std::bad_alloc);
            // The room used up: the allocation checks stop the step too.
            kzmemory::setExtraLimit(kzmemory::residentBytes());
            QVERIFY_EXCEPTION_THROWN(kzmemory::allocationCheck(), std::bad_alloc);
        }
        kzmemory::allocationCheck();
        QCOMPARE(kzmemory::budgetScopeDepth(), 0);
    }
};

KZ_TEST(tst_KZMemoryBudget)
#include "tst_kzmemorybudget.moc"
