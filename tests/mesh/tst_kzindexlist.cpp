/*
 * Runs one seeded series of random edits on a KZIndexList and on a QVector, and compares the two
 * after every step. The data rows pick the inline room (2 or 4) and the seed; matchesQVector
 * passes them to the template runRandomEdits, whose check lambda makes the comparison. The copy
 * test stands apart: it uses fixed values to show that a copy and its source do not share entries.
 */
#include "kztest.h"

#include "mesh/kzindexlist.h"

#include <random>

// The inline index list against QVector<qint32>: the same edits on both, seeded, crossing the
// inline room in both directions.
class tst_KZIndexList : public QObject
{
    Q_OBJECT
private slots:
    void matchesQVector_data();
    void matchesQVector();
    void copiesAreIndependent();
};

namespace {

template<int N>
void runRandomEdits(quint32 seed)
{
    // The C++ standard fixes the mt19937 sequence, so the step number in a failure leads back to
    // the same edits in any run with that seed.
    std::mt19937 random(seed);
    KZIndexList<N> list;
    QVector<qint32> plain;
    auto check = [&](int step) {
        QVERIFY2(list == plain, qPrintable(QStringLiteral("step %1").arg(step)));
        QCOMPARE(list.size(), plain.size());
        QCOMPARE(list.isEmpty(), plain.isEmpty());
        QVERIFY(list.capacity() >= list.size());
        QCOMPARE(list.toVector(), plain);
    };
    for (int step = 0; step < 4000; ++step) {
        // Only seven values, so duplicates are common and removeAll, removeOne, indexOf and count
        // often have several hits to deal with.
        const qint32 value = qint32(random() % 7);
        const int op = int(random() % 11);
        if (op <= 3) {
            list.append(value);
            plain.append(value);
        } else if (op == 4 && !plain.isEmpty()) {
            const int i = int(random() % quint32(plain.size()));
            list.removeAt(i);
            plain.removeAt(i);
        } else if (op == 5) {
            QCOMPARE(list.removeAll(value), plain.removeAll(value));
        } else if (op == 6) {
            QCOMPARE(list.removeOne(value), plain.removeOne(value));
        } else if (op == 7) {
            const int i = int(random() % quint32(plain.size() + 1));
            list.insert(i, value);
            plain.insert(i, value);
        } else if (op == 8) {
            // Sizes run from 0 to 3 * N + 1, for room 2 from 0 to 7, so one resize can cross the
            // inline room either way.
            const int n = int(random() % quint32(3 * N + 2));
            list.resize(n);
            plain.resize(n);
        } else if (op == 9) {
            QCOMPARE(list.indexOf(value), plain.indexOf(value));
            QCOMPARE(list.contains(value), plain.contains(value));
            QCOMPARE(list.count(value), plain.count(value));
            if (!plain.isEmpty()) {
                QCOMPARE(list.first(), plain.first());
                QCOMPARE(list.last(), plain.last());
                const int i = int(random() % quint32(plain.size()));
                list[i] = value + 10;
                plain[i] = value + 10;
            }
        } else if (op == 10) {
            if (random() % 4 == 0) {
                list.clear();
                plain.clear();
            } else {
                KZIndexList<N> copy(list);
                list = plain;  // from a QVector
                QVERIFY(copy == list);
                list = std::move(copy);
                list.reserve(int(random() % 20));
            }
        }
        check(step);
        // A failing check inside the lambda returns from the lambda only, so the loop has to ask
        // for the failure itself.
        if (QTest::currentTestFailed())
            return;
    }
}

} // namespace

void tst_KZIndexList::matchesQVector_data()
{
    QTest::addColumn<int>("inlineRoom");
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u}) {
        QTest::addRow("2, seed %u", seed) << 2 << seed;
        QTest::addRow("4, seed %u", seed) << 4 << seed;
    }
}

void tst_KZIndexList::matchesQVector()
{
    QFETCH(int, inlineRoom);
    QFETCH(quint32, seed);
    // The room is a template argument and must be known at compile time; a row with another room
    // needs its own branch, or it runs as 4.
    if (inlineRoom == 2)
        runRandomEdits<2>(seed);
    else
        runRandomEdits<4>(seed);
}

void tst_KZIndexList::copiesAreIndependent()
{
    KZIndexList<2> heap{1, 2, 3, 4, 5};
    KZIndexList<2> copy = heap;
    copy[0] = 9;
    copy.append(6);
    QCOMPARE(heap, (QVector<qint32>{1, 2, 3, 4, 5}));
    QCOMPARE(copy, (QVector<qint32>{9, 2, 3, 4, 5, 6}));
    copy = copy;  // self-assignment keeps the entries
    QCOMPARE(copy.size(), 6);
    KZIndexList<2> small{7};
    small = heap;
    heap.clear();
    QCOMPARE(small, (QVector<qint32>{1, 2, 3, 4, 5}));
    QVERIFY(heap.isEmpty());
    // Assigning a list from within itself (a shorter part read through its own entries).
    small = QVector<qint32>{small.at(4), small.at(3)};
    QCOMPARE(small, (QVector<qint32>{5, 4}));
}

KZ_TEST(tst_KZIndexList)
#include "tst_kzindexlist.moc"
