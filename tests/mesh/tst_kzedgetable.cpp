#include "kztest.h"

#include "app/kzparallel.h"
#include "mesh/kzedgetable.h"

#include <QThread>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

// The edge table against a plain map: seeded inserts, look-ups and erasures (by key and while
// iterating), through growth and with many erase markers. A batch entry against the same records
// entered one by one, slot for slot, at several thread counts.
class tst_KZEdgeTable : public QObject
{
    Q_OBJECT
private slots:
    void matchesPlainMap_data();
    void matchesPlainMap();
    void eraseWhileIteratingVisitsEachOnce();
    void reserveAvoidsGrowth();
    void batchEntryLaysOutAsOneByOne_data();
    void batchEntryLaysOutAsOneByOne();

    void cleanup() { KZParallel::setMaxThreads(QThread::idealThreadCount()); }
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

enum class BatchKeys {
    Grid,      // the edges of a square grid of quads, in face order
    Random,    // keys whose home slots are spread at random
    Crowded,   // two in five homed just before each eighth of the table (region starts)
    OneRun,    // homed at 1.03 records a slot over a third of the table: one run over regions
    AtTheEnd,  // homed at 1.1 records a slot over its last fifth: a run round its end
};

// The table's mix (splitmix64's finaliser) and the home slot it gives, only to choose keys whose
// home slots crowd together: were the table's mix to change, the cases would stay valid, only
// less crowded.
size_t batchHomeSlot(quint64 key, size_t capacity)
{
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebull;
    key ^= key >> 31;
    return size_t((static_cast<unsigned __int128>(key) * capacity) >> 64);
}

// Distinct vertex pairs: a grid's sides in face order, or count pairs of which some are homed
// in the case's windows of a table of the capacity, the rest anywhere, shuffled together.
std::vector<std::pair<qint32, qint32>> batchPairs(BatchKeys keys, int count, size_t capacity)
{
    std::vector<std::pair<qint32, qint32>> pairs;
    if (keys == BatchKeys::Grid) {
        const int side = count;
        std::unordered_map<quint64, bool> seen;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const qint32 v = y * (side + 1) + x;
                const qint32 corners[4] = {v, v + 1, v + side + 2, v + side + 1};
                for (int i = 0; i < 4; ++i) {
                    if (seen.emplace(KZEdge::makeKey(corners[i], corners[(i + 1) % 4]), true).second)
                        pairs.emplace_back(corners[i], corners[(i + 1) % 4]);
                }
            }
        }
        return pairs;
    }
    // The crowded keys' window of home slots, and how many are homed in it.
    size_t from = 0, width = 0;
    double density = 0;
    if (keys == BatchKeys::OneRun) {
        from = capacity / 4, width = capacity / 3, density = 1.03;
    } else if (keys == BatchKeys::AtTheEnd) {
        from = capacity - capacity / 5, width = capacity / 5, density = 1.1;
    }
    const double spread = double(count) / double(capacity);
    int crowded = keys == BatchKeys::Crowded ? count * 2 / 5
                : int((density - spread) * double(width) / (1 - double(width) / double(capacity)));
    auto inWindow = [&](size_t home) {
        if (keys == BatchKeys::Crowded)
            return (home + capacity / 400) % (capacity / 8) < capacity / 400;
        return home >= from && home - from < width;
    };
    // The crowded keys from low vertex numbers, the rest from high ones.
    std::mt19937 random(29);
    for (qint32 a = 0; crowded > 0; ++a) {
        const qint32 b = a + 1 + qint32(random() % 64);
        if (inWindow(batchHomeSlot(KZEdge::makeKey(a, b), capacity))) {
            pairs.emplace_back(a, b);
            --crowded;
        }
    }
    for (qint32 a = 1 << 29; int(pairs.size()) < count; ++a)
        pairs.emplace_back(a, a + 1 + qint32(random() % 64));
    std::shuffle(pairs.begin(), pairs.end(), random);
    return pairs;
}

} // namespace

Q_DECLARE_METATYPE(BatchKeys)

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

void tst_KZEdgeTable::batchEntryLaysOutAsOneByOne_data()
{
    QTest::addColumn<BatchKeys>("keys");
    QTest::addColumn<int>("count");  // for a grid, its side
    QTest::addColumn<int>("room");   // the table's reserve
    QTest::addColumn<int>("before"); // entered one by one first
    QTest::addColumn<int>("erased"); // of those, erased again
    QTest::addColumn<bool>("grows");
    // reserve(80000) gives 100001 slots, of which 87501 fill before the table grows.
    QTest::newRow("grid 300 x 300 in face order") << BatchKeys::Grid << 300 << 180001 << 0 << 0 << false;
    QTest::newRow("random keys") << BatchKeys::Random << 100000 << 100000 << 0 << 0 << false;
    QTest::newRow("runs crowded before region starts") << BatchKeys::Crowded << 100000 << 100000 << 0 << 0 << false;
    QTest::newRow("one run over several regions") << BatchKeys::OneRun << 80000 << 75000 << 0 << 0 << false;
    QTest::newRow("a run round the table's end") << BatchKeys::AtTheEnd << 100000 << 100000 << 0 << 0 << false;
    QTest::newRow("full to the growth limit") << BatchKeys::Random << 87501 << 80000 << 0 << 0 << false;
    QTest::newRow("full to the limit in one run") << BatchKeys::OneRun << 87501 << 80000 << 0 << 0 << false;
    QTest::newRow("one past the growth limit") << BatchKeys::Random << 87502 << 80000 << 0 << 0 << true;
    QTest::newRow("into a table holding entries") << BatchKeys::Crowded << 60000 << 100000 << 500 << 0 << false;
    QTest::newRow("into a table with erase markers") << BatchKeys::Random << 60000 << 100000 << 500 << 20 << false;
    QTest::newRow("small batch") << BatchKeys::Crowded << 3000 << 3000 << 0 << 0 << false;
    QTest::newRow("empty batch") << BatchKeys::Random << 0 << 0 << 0 << 0 << false;
}

void tst_KZEdgeTable::batchEntryLaysOutAsOneByOne()
{
    QFETCH(BatchKeys, keys);
    QFETCH(int, count);
    QFETCH(int, room);
    QFETCH(int, before);
    QFETCH(int, erased);
    QFETCH(bool, grows);
    KZEdgeTable sizing;
    sizing.reserve(room);
    const auto pairs = batchPairs(keys, count, size_t(sizing.capacity()));
    std::vector<KZEdge> edges;
    edges.reserve(pairs.size() + size_t(before));
    for (const auto &pair : pairs)
        edges.emplace_back(pair.first, pair.second);
    for (int i = 0; i < before; ++i)
        edges.emplace_back(-1 - i, -2 - i);  // keys no batch uses
    std::vector<KZEdge *> records;
    for (KZEdge &edge : edges)
        records.push_back(&edge);
    const int batch = int(pairs.size());
    KZEdge *const *earlier = records.data() + batch;
    auto prepare = [&](KZEdgeTable &table) {
        table.reserve(room);
        for (int i = 0; i < before; ++i)
            table.insertNew(earlier[i]->key(), earlier[i]);
        for (int i = 0; i < erased; ++i)
            QVERIFY(table.remove(earlier[3 * i]->key()));
    };

    KZEdgeTable oneByOne;
    prepare(oneByOne);
    const int capacity = oneByOne.capacity();
    for (int i = 0; i < batch; ++i)
        oneByOne.insertNew(records[size_t(i)]->key(), records[size_t(i)]);
    QCOMPARE(oneByOne.capacity() != capacity, grows);
    QCOMPARE(oneByOne.size(), batch + before - erased);

    for (int threads : {2, 3, 8}) {
        KZParallel::setMaxThreads(threads);
        KZEdgeTable table;
        prepare(table);
        table.insertManyNew(records.data(), batch);
        QVERIFY2(table.sameSlots(oneByOne), qPrintable(QStringLiteral("%1 threads").arg(threads)));
        QCOMPARE(table.values(), oneByOne.values());
        for (int i = 0; i < batch; i += 97)
            QCOMPARE(table.value(records[size_t(i)]->key()), records[size_t(i)]);
    }
}

KZ_TEST(tst_KZEdgeTable)
#include "tst_kzedgetable.moc"
