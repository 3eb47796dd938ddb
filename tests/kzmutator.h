#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QtGlobal>

// Seeded damage for the untrusted-input tests. Run r of a series truncates the bytes when r % 3 is 0
// (a truncated file is always damaged), overwrites one random byte when it is 1, and two to seven
// when it is 2. The same seed gives the same series, so a failing run can be replayed by its number.
class KZMutator
{
public:
    explicit KZMutator(quint32 seed) : m_random(seed) {}

    void seed(quint32 seed) { m_random.seed(seed); }

    QByteArray mutate(const QByteArray &original, int run)
    {
        QByteArray bytes = original;
        const int kind = run % 3;
        if (kind == 0) {
            bytes.truncate(int(m_random.bounded(original.size())));
        } else {
            const int flips = kind == 1 ? 1 : 2 + int(m_random.bounded(6));
            for (int i = 0; i < flips; ++i)
                bytes[int(m_random.bounded(bytes.size()))] = char(m_random.bounded(256));
        }
        return bytes;
    }

    static bool truncates(int run) { return run % 3 == 0; }

    // The run count of a series: its base times KZ_MUTATION_RUNS (at least 1), which longer local
    // runs set.
    static int runs(int base) { return base * qMax(1, qEnvironmentVariableIntValue("KZ_MUTATION_RUNS")); }

private:
    QRandomGenerator m_random;
};
