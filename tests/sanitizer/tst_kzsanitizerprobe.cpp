#include "kztest.h"

#include <memory>

// Reads a value through a pointer to freed memory: a sanitizer build must report it and fail.
class tst_KZSanitizerProbe : public QObject
{
    Q_OBJECT
private slots:
    void readsFreedMemory()
    {
        auto values = std::make_unique<int[]>(4);
        values[2] = 7;
        volatile int *stale = values.get();
        values.reset();
        QCOMPARE(stale[2] + 0, 7);
    }
};

KZ_TEST(tst_KZSanitizerProbe)
#include "tst_kzsanitizerprobe.moc"
