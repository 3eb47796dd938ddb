#include "kztest.h"

#include "undo/kzcommandpool.h"

#include <cstring>
#include <vector>

// The command pool hands out blocks of a size from chunks that it faults in a stretch at a time;
// blocks across chunk and stretch boundaries must be distinct, writable and keep what was written.
class tst_KZCommandPool : public QObject
{
    Q_OBJECT

private slots:
    void blocksStayDistinctAcrossChunks_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("56 bytes") << 56;
        QTest::newRow("64 bytes") << 64;
        QTest::newRow("odd size 41") << 41;
        QTest::newRow("largest pooled 128") << 128;
    }

    void blocksStayDistinctAcrossChunks()
    {
        QFETCH(int, size);
        // Enough blocks to fill several chunks of the largest size and many stretches.
        const int count = 400000;
        std::vector<void *> blocks(size_t(count), nullptr);
        for (int i = 0; i < count; ++i) {
            blocks[size_t(i)] = KZCommandPool::allocate(size_t(size));
            QVERIFY(blocks[size_t(i)]);
            std::memset(blocks[size_t(i)], i & 0xff, size_t(size));
            std::memcpy(blocks[size_t(i)], &i, sizeof i);
        }
        for (int i = 0; i < count; ++i) {
            const auto *bytes = static_cast<const unsigned char *>(blocks[size_t(i)]);
            int stored = -1;
            std::memcpy(&stored, bytes, sizeof stored);
            QCOMPARE(stored, i);
            QCOMPARE(int(bytes[size - 1]), i & 0xff);
        }
        // A released block may be handed out again.
        void *freed = blocks[1000];
        KZCommandPool::release(freed, size_t(size));
        blocks[1000] = KZCommandPool::allocate(size_t(size));
        QVERIFY(blocks[1000]);
        for (void *block : blocks)
            KZCommandPool::release(block, size_t(size));
    }
};

KZ_TEST(tst_KZCommandPool)
#include "tst_kzcommandpool.moc"
