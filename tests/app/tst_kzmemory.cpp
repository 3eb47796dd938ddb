/*
 * Checks that the memory helpers leave data intact while they fault in pages, move arrays or
 * follow a growing heap, and that they pick the right source of memory. The content tests write a
 * pattern computed from the index, call the helper, then recompute the pattern to compare, so no
 * second copy is needed. The table-driven tests take their rows from the matching _data slot. The
 * restart decision is tested purely as a function of its arguments, so nothing is restarted and
 * the environment is not read here.
 */
#include "kztest.h"

#include "app/kzhugepageheap.h"
#include "app/kzmemory.h"

#include <algorithm>
#include <memory>
#include <vector>

// Faulting pages in never changes what they hold.
class tst_KZMemory : public QObject
{
    Q_OBJECT
private slots:
    void populateKeepsContents();
    void heapGrowthKeepsBlocks();
    void hugePageArraysAreMappedApart_data();
    void hugePageArraysAreMappedApart();
    void hugePageHeapRestartsOnce_data();
    void hugePageHeapRestartsOnce();
};

void tst_KZMemory::populateKeepsContents()
{
    // The multiplier below is odd, so the products stay distinct modulo 2^32 and a shifted or
    // swapped element shows up.
    std::vector<quint32> values(300000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = quint32(i * 2654435761u);
    // The range starts 3 elements in and stops 4 short of the end, so neither end coincides with
    // the array's own bounds.
    kzmemory::populate(values.data() + 3, (values.size() - 7) * sizeof(quint32));
    // Asks for room for 600000 elements, but the size stays 300000, which keeps the loop below
    // within written values.
    kzmemory::reservePopulated(values, values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i)
        QCOMPARE(values[i], quint32(i * 2654435761u));
    // Starts with no storage at all, and the new elements must still read as zero.
    std::vector<int> fresh;
    kzmemory::resizePopulated(fresh, 100000);
    QCOMPARE(fresh.size(), size_t(100000));
    QVERIFY(std::all_of(fresh.begin(), fresh.end(), [](int v) { return v == 0; }));
}

void tst_KZMemory::heapGrowthKeepsBlocks()
{
    std::vector<std::unique_ptr<quint64[]>> blocks;
    for (int i = 0; i < 50000; ++i) {
        blocks.emplace_back(new quint64[4]{quint64(i), quint64(i) + 1, quint64(i) + 2, quint64(i) + 3});
        if (i % 64 == 0)
            kzmemory::followHeapGrowth();
    }
    // The loop last called this at i = 49984, so 15 more blocks have been allocated since.
    kzmemory::followHeapGrowth();
    for (int i = 0; i < 50000; ++i)
        QVERIFY(blocks[size_t(i)][0] == quint64(i) && blocks[size_t(i)][3] == quint64(i) + 3);
}

// Arrays of 2 MB and more are mapped on their own, aligned, in whole 2 MB pages, and counted while
// they live; smaller ones come from the heap. Growing an array moves its contents.
void tst_KZMemory::hugePageArraysAreMappedApart_data()
{
    QTest::addColumn<int>("elements");
    QTest::addColumn<qint64>("mapped");

    const qint64 twoMB = qint64(2) << 20;
    QTest::newRow("small: from the heap") << 1000 << qint64(0);
    QTest::newRow("just under 2 MB") << int(twoMB / 4 - 1) << qint64(0);
    QTest::newRow("exactly 2 MB") << int(twoMB / 4) << twoMB;
    // 524289 elements take 2097156 bytes, 4 over one page, so two whole pages are counted.
    QTest::newRow("a little over 2 MB: whole pages") << int(twoMB / 4 + 1) << 2 * twoMB;
    QTest::newRow("5 MB") << int(5 * twoMB / 8) << 3 * twoMB;
}

void tst_KZMemory::hugePageArraysAreMappedApart()
{
    QFETCH(int, elements);
    QFETCH(qint64, mapped);

    // Only differences from this baseline are compared, so arrays already alive do not matter.
    const std::size_t before = kzmemory::hugePageBytes();
    {
        std::vector<quint32, kzmemory::HugePageAllocator<quint32>> values(static_cast<size_t>(elements));
        QCOMPARE(qint64(kzmemory::hugePageBytes() - before), mapped);
        if (mapped > 0)
            QCOMPARE(reinterpret_cast<quintptr>(values.data()) % (quintptr(2) << 20), quintptr(0));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = quint32(i * 2654435761u);
        // More than doubling outgrows the storage. The row just under 2 MB goes to 1048575
        // elements here, crossing from the heap to mapped pages.
        values.resize(values.size() * 2 + 1);
        for (size_t i = 0; i < size_t(elements); ++i)
            QCOMPARE(values[i], quint32(i * 2654435761u));
        QCOMPARE(values.back(), quint32(0));
    }
    // The inner scope has destroyed the vector, so its bytes must be off the count again.
    QCOMPARE(kzmemory::hugePageBytes(), before);
}

// The restart happens only where huge pages come on request and the tunable is not set yet, so
// the restarted program (which carries it) never restarts again.
void tst_KZMemory::hugePageHeapRestartsOnce_data()
{
    QTest::addColumn<QByteArray>("tunables");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("restart");
    // The brackets mark the mode in force, as in the kernel's own setting.
    const QByteArray madvise = "always [madvise] never\n";
    QTest::newRow("unset") << QByteArray() << madvise << false << true;
    QTest::newRow("other tunables") << QByteArray("glibc.malloc.arena_max=2") << madvise << false << true;
    QTest::newRow("restarted") << QByteArray("glibc.malloc.hugetlb=1") << madvise << false << false;
    QTest::newRow("restarted, other tunables kept")
        << QByteArray("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1") << madvise << false << false;
    // A value of 0 also counts as set, so the user's choice stands.
    QTest::newRow("the user chose none") << QByteArray("glibc.malloc.hugetlb=0") << madvise << false << false;
    QTest::newRow("always huge") << QByteArray() << QByteArray("[always] madvise never\n") << false << false;
    QTest::newRow("never huge") << QByteArray() << QByteArray("always madvise [never]\n") << false << false;
    QTest::newRow("no huge pages") << QByteArray() << QByteArray() << false << false;
    // Differs from the first row only in the secure flag, which alone rules the restart out.
    QTest::newRow("set-user-ID") << QByteArray() << madvise << true << false;
}

void tst_KZMemory::hugePageHeapRestartsOnce()
{
    QFETCH(QByteArray, tunables);
    QFETCH(QByteArray, mode);
    QFETCH(bool, secure);
    QFETCH(bool, restart);
    // A null array becomes a null pointer, as getenv reports an unset variable.
    QCOMPARE(kzmemory::wantsHugePageHeap(tunables.isNull() ? nullptr : tunables.constData(),
                                         mode.isEmpty() ? nullptr : mode.constData(), secure),
             restart);
}

KZ_TEST(tst_KZMemory)
#include "tst_kzmemory.moc"
