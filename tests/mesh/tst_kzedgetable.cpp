#include "kztest.h"

#include "mesh/kzedgetable.h"

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

// The edge table against a plain map: seeded inserts, look-ups and erasures (by key and while
// iterating), through growth and with many erase markers.
class tst_KZEdgeTable : public QObject
{
    Q_OBJECT
private slots:
    void matchesPlainMap_data();
    void matchesPlainMap();
    void eraseWhileIteratingVisitsEachOnce();
    void reserveAvoidsGrowth();
};

namespace {

struct Records
{
    std::vector<std::unique_ptr<KZEdge>> all;
    KZEdge *make(qint32 a, qint32 b)
    {
        all.push_back(std::make_unique<KZEdge>(a, b));
        return all.back().get();
    }
};

void compareAll(const KZEdgeTable &table, const std::unordered_map<quint64, KZEdge *> &plain)
{
    QCOMPARE(table.size(), int(plain.size()));
    int visited = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        ++visited;
        const auto found = plain.find(it.key());
        QVERIFY(found != plain.end());
        QCOMPARE(found->second, it.value());
        QCOMPARE(*it, it.value());
    }
    QCOMPARE(visited, int(plain.size()));
    QList<quint64> keys = table.keys();
    QCOMPARE(keys.size(), int(plain.size()));
    QList<KZEdge *> values = table.values();
    QCOMPARE(values.size(), int(plain.size()));
}

} // namespace

void tst_KZEdgeTable::matchesPlainMap_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("range");
    QTest::newRow("dense keys") << 11u << 40;
    QTest::newRow("sparse keys") << 12u << 100000;
    QTest::newRow("small range, many erasures") << 13u << 12;
}

void tst_KZEdgeTable::matchesPlainMap()
{
    QFETCH(quint32, seed);
    QFETCH(int, range);
    std::mt19937 random(seed);
    Records records;
    KZEdgeTable table;
    std::unordered_map<quint64, KZEdge *> plain;
    for (int step = 0; step < 20000; ++step) {
        const qint32 a = qint32(random() % quint32(range));
        const qint32 b = qint32(random() % quint32(range));
        const quint64 key = KZEdge::makeKey(a, b);
        const int op = int(random() % 5);
        if (op <= 2) {
            bool made = false;
            KZEdge *edge = table.findOrInsert(key, [&] {
                made = true;
                return records.make(a, b);
            });
            const auto found = plain.find(key);
            QCOMPARE(made, found == plain.end());
            if (made)
                plain.emplace(key, edge);
            else
                QCOMPARE(edge, found->second);
        } else if (op == 3) {
            const bool had = plain.erase(key) > 0;
            QCOMPARE(table.remove(key), had);
        } else {
            const auto found = plain.find(key);
            QCOMPARE(table.value(key), found == plain.end() ? nullptr : found->second);
            QCOMPARE(table.contains(key), found != plain.end());
        }
        if (step % 2500 == 0)
            compareAll(table, plain);
    }
    compareAll(table, plain);
    table.clear();
    QVERIFY(table.isEmpty());
    QCOMPARE(table.value(KZEdge::makeKey(0, 1)), nullptr);
}

void tst_KZEdgeTable::eraseWhileIteratingVisitsEachOnce()
{
    Records records;
    KZEdgeTable table;
    for (int i = 0; i < 3000; ++i)
        table.insertNew(KZEdge::makeKey(i, i + 1), records.make(i, i + 1));
    std::vector<quint64> seen;
    for (auto it = table.begin(); it != table.end();) {
        seen.push_back(it.key());
        if (it.value()->lower % 3 == 0)
            it = table.erase(it);
        else
            ++it;
    }
    std::sort(seen.begin(), seen.end());
    QCOMPARE(int(seen.size()), 3000);
    QVERIFY(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    QCOMPARE(table.size(), 2000);
    for (int i = 0; i < 3000; ++i)
        QCOMPARE(table.contains(KZEdge::makeKey(i + 1, i)), i % 3 != 0);
    // Erased places are taken again.
    for (int i = 0; i < 3000; i += 3)
        table.insertNew(KZEdge::makeKey(i, i + 1), records.make(i, i + 1));
    QCOMPARE(table.size(), 3000);
    for (int i = 0; i < 3000; ++i)
        QCOMPARE(table.value(KZEdge::makeKey(i, i + 1))->lower, quint32(i));
}

void tst_KZEdgeTable::reserveAvoidsGrowth()
{
    Records records;
    KZEdgeTable table;
    table.reserve(10000);
    const int capacity = table.capacity();
    QVERIFY(capacity >= 10000);
    for (int i = 0; i < 10000; ++i)
        table.insertNew(KZEdge::makeKey(i, 2 * i + 7), records.make(i, 2 * i + 7));
    QCOMPARE(table.capacity(), capacity);
    QCOMPARE(table.size(), 10000);
}

KZ_TEST(tst_KZEdgeTable)
#include "tst_kzedgetable.moc"
