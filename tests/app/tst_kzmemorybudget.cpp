#include "kztest.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemorybudget.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <functional>
#include <new>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 MB = qint64(1) << 20;

// What a forked child measured: the budget, and what after(budget) gave.
struct ChildMeasure
{
    kzmemory::Budget budget;
    qint64 after = 0;
};

// Measures the budget in a forked child: setUp runs there first, then the parent's place(pid)
// (moving the child into a cgroup, say), then the child measures, runs after on the budget and
// reports both. False when the child could not report.
bool measureInChild(const std::function<void()> &setUp, const std::function<bool(pid_t)> &place,
                    ChildMeasure &measure, const std::function<qint64(const kzmemory::Budget &)> &after = {})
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
        ChildMeasure measured;
        measured.budget = kzmemory::measureBudget();
        measured.after = after ? after(measured.budget) : 0;
        const bool written = write(fromChild[1], &measured, sizeof(measured)) == ssize_t(sizeof(measured));
        _exit(written ? 0 : 1);
    }
    close(toChild[0]);
    close(fromChild[1]);
    bool ok = child > 0 && place(child);
    const char go = 1;
    ok = write(toChild[1], &go, 1) == 1 && ok;
    close(toChild[1]);
    ok = read(fromChild[0], &measure, sizeof(measure)) == ssize_t(sizeof(measure)) && ok;
    close(fromChild[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool measureInChild(const std::function<void()> &setUp, const std::function<bool(pid_t)> &place,
                    kzmemory::Budget &budget)
{
    ChildMeasure measure;
    const bool ok = measureInChild(setUp, place, measure);
    budget = measure.budget;
    return ok;
}

// Whether the kernel lets the process map that many bytes more, private and writable (counted
// against the address-space and data limits; no page is touched).
bool mapsMore(qint64 bytes)
{
    void *block = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (block == MAP_FAILED)
        return false;
    munmap(block, size_t(bytes));
    return true;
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
        // The child sets its limit some room above what it maps (300 MB, or half the room it has
        // where that is less, so that the limit is the tightest); the room it measures then must
        // be what the kernel itself lets it map: a little less maps, a little more is refused.
        QFETCH(int, resource);
        const qint64 slack = 16 * MB;
        if (kzmemory::measureBudget().room < 8 * slack)
            QSKIP("too little memory free here");
        ChildMeasure measure;
        const bool measured = measureInChild(
            [resource] {
                const qint64 headroom = qMin(300 * MB, kzmemory::measureBudget().room / 2);
                QFile status(QStringLiteral("/proc/self/status"));
                if (!status.open(QIODevice::ReadOnly))
                    _exit(1);
                const QByteArray field = resource == int(RLIMIT_AS) ? "VmSize:" : "VmData:";
                qint64 used = -1;
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith(field))
                        used = line.mid(field.size()).simplified().split(' ').value(0).toLongLong() * 1024;
                rlimit limit{};
                getrlimit(resource, &limit);
                limit.rlim_cur = rlim_t(used + headroom);
                if (used < 0 || setrlimit(resource, &limit) != 0)
                    _exit(1);
            },
            [](pid_t) { return true; }, measure,
            [slack](const kzmemory::Budget &budget) {
                // Bit 0: a little less than the room maps; bit 1: a little more is refused.
                return qint64(budget.room > slack && mapsMore(budget.room - slack))
                       | (qint64(!mapsMore(budget.room + slack)) << 1);
            });
        QVERIFY(measured);
        const QByteArray room = QByteArray::number(measure.budget.room / MB) + " MB";
        QVERIFY2(measure.after & 1, QByteArray("less than the room of " + room + " does not map").constData());
        QVERIFY2(measure.after & 2, QByteArray("more than the room of " + room + " maps").constData());
    }

    // Inside a cgroup namespace the mount's root is the process's own group: it is taken off the
    // group's path only where the path lies at or below it, component by component.
    void theMountsRootIsTakenOffWholeComponents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("below");
        QTest::newRow("no namespace") << "/a/b" << "/" << "/a/b";
        QTest::newRow("the namespace's own group") << "/a/b" << "/a/b" << "/";
        QTest::newRow("a group below it") << "/a/b/c" << "/a/b" << "/c";
        QTest::newRow("a group whose name starts alike") << "/a/bc" << "/a/b" << "/a/bc";
        QTest::newRow("a group elsewhere") << "/x/y" << "/a/b" << "/x/y";
    }
    void theMountsRootIsTakenOffWholeComponents()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(QString, below);
        QCOMPARE(QString::fromStdString(kzmemory::cgroupBelowMount(path.toStdString(), root.toStdString())), below);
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
