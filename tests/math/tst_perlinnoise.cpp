/*
 * Checks seeded gradient noise from its table up: first the permutation a seed produces, then the
 * noise at single points, then the octave sums built from that noise. Reference numbers pin the
 * exact sequence, so a change of generator, draw or arithmetic shows even if the noise still looks
 * plausible. The other tests hold properties that need no reference, such as zeros at whole
 * coordinates and a period of 256. QCOMPARE allows floats a small relative error, but none at all
 * when the expected value is 0.
 */
#include "kztest.h"

#include "math/perlinnoise.h"

#include <QVector>

#include <algorithm>

// Reference values come from an independent implementation of the same algorithm (the 32-bit
// Mersenne Twister, the rejection draw, the improved noise in single precision).
class tst_PerlinNoise : public QObject
{
    Q_OBJECT
private slots:
    void permutationOfSeed_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QVector<quint32>>("first");
        QTest::newRow("seed 1") << 1u << QVector<quint32>{227, 104, 23, 127, 24, 77, 47, 123, 147, 79, 48, 204, 156, 159, 16, 183};
        QTest::newRow("seed 5489") << 5489u << QVector<quint32>{99, 72, 63, 153, 222, 120, 213, 110, 139, 125, 42, 113, 28, 46, 137, 205};
        QTest::newRow("seed 0 is 5489") << 0u << QVector<quint32>{99, 72, 63, 153, 222, 120, 213, 110, 139, 125, 42, 113, 28, 46, 137, 205};
        QTest::newRow("seed 42") << 42u << QVector<quint32>{9, 187, 211, 40, 72, 8, 13, 131, 247, 209, 156, 143, 169, 237, 182, 4};
    }
    void permutationOfSeed()
    {
        QFETCH(quint32, seed);
        QFETCH(QVector<quint32>, first);
        const PerlinNoise noise(seed);
        for (int i = 0; i < first.size(); ++i)
            QCOMPARE(noise.permutation(i), first.at(i));

        // A permutation of 0..255, repeated in the upper half.
        QVector<quint32> lower;
        for (int i = 0; i < 256; ++i) {
            lower.append(noise.permutation(i));
            // A corner lookup adds a cell coordinate, and possibly 1 for the neighbour, to a table
            // value: up to 255 + 255 + 1 = 511. The repeated half keeps that index inside the
            // table without another wrap.
            QCOMPARE(noise.permutation(256 + i), noise.permutation(i));
        }
        // Once sorted, the entries must equal their own indices, which proves that each value
        // occurs exactly once. With two 5s and no 6, for example, index 6 would hold 5.
        std::sort(lower.begin(), lower.end());
        for (int i = 0; i < 256; ++i)
            QCOMPARE(lower.at(i), quint32(i));
    }

    void seedZeroEqualsDefaultSeed()
    {
        const PerlinNoise zero(0);
        const PerlinNoise standard(5489);
        // Compares the whole table, where the rows above cover only the first sixteen entries.
        for (int i = 0; i < 512; ++i)
            QCOMPARE(zero.permutation(i), standard.permutation(i));
    }

    void noiseAtFixedPoints_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("z");
        QTest::addColumn<float>("expected");
        // At a cell centre the eight corners weigh the same and each contributes -1, 0 or 1, so
        // the result is a multiple of 1/8: here 2/8, and -4/8 for seed 42.
        QTest::newRow("1: cell centre") << 1u << 0.5f << 0.5f << 0.5f << 0.25f;
        QTest::newRow("1: inside") << 1u << 1.25f << 2.75f << 3.5f << 0.0053577423095703125f;
        QTest::newRow("1: negative cells") << 1u << -0.3f << 0.7f << -1.9f << -0.21395963430404663f;
        QTest::newRow("1: far cells") << 1u << 10.1f << 20.2f << 30.3f << 0.47230544686317444f;
        QTest::newRow("1: mixed") << 1u << 123.456f << -78.9f << 0.001f << -0.09803075343370438f;
        QTest::newRow("1: on an axis") << 1u << 3.7f << 0.0f << 0.0f << 0.11415588855743408f;
        QTest::newRow("42: cell centre") << 42u << 0.5f << 0.5f << 0.5f << -0.5f;
        QTest::newRow("42: inside") << 42u << 1.25f << 2.75f << 3.5f << 0.34912109375f;
        QTest::newRow("42: negative cells") << 42u << -0.3f << 0.7f << -1.9f << -0.3555377125740051f;
        QTest::newRow("42: far cells") << 42u << 10.1f << 20.2f << 30.3f << 0.25485584139823914f;
    }
    void noiseAtFixedPoints()
    {
        QFETCH(quint32, seed);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, z);
        QFETCH(float, expected);
        QCOMPARE(PerlinNoise(seed).noiseAt(x, y, z), expected);
    }

    void octaveSumsAtFixedPoints()
    {
        const PerlinNoise noise(1);
        QCOMPARE(noise.octaveSum1(0.77f, 3), -0.08065897971391678f);
        QCOMPARE(noise.octaveSum2(0.3f, 0.6f, 8), 0.008972961455583572f);
        QCOMPARE(noise.octaveSum3(1.1f, 2.2f, 3.3f, 4), -0.06733694672584534f);
        // The lower-dimensional sums are the full sum with zeros.
        QCOMPARE(noise.octaveSum2(0.3f, 0.6f, 5), noise.octaveSum3(0.3f, 0.6f, 0.0f, 5));
        QCOMPARE(noise.octaveSum1(0.77f, 5), noise.octaveSum3(0.77f, 0.0f, 0.0f, 5));
        // One octave is the noise itself.
        QCOMPARE(noise.octaveSum3(1.1f, 2.2f, 3.3f, 1), noise.noiseAt(1.1f, 2.2f, 3.3f));
    }

    void noOctavesSumToZero()
    {
        const PerlinNoise noise(7);
        // A count of zero or less must give a sum of exactly 0, not an error.
        for (int octaves : {0, -1, -100}) {
            QCOMPARE(noise.octaveSum1(0.4f, octaves), 0.0f);
            QCOMPARE(noise.octaveSum2(0.4f, 1.3f, octaves), 0.0f);
            QCOMPARE(noise.octaveSum3(0.4f, 1.3f, 2.2f, octaves), 0.0f);
        }
    }

    void zeroAtLatticePoints()
    {
        const PerlinNoise noise(3);
        // At whole coordinates the offset to the cell's own corner is zero and the other corners
        // have no weight, so the result is exactly 0. The z values also cross the table's wrap:
        // 255 has its neighbour at 256, and -300 lies more than one period below zero.
        for (int x = -3; x <= 3; ++x)
            for (int y = -2; y <= 2; ++y)
                for (int z : {-300, 0, 17, 255, 256})
                    QCOMPARE(noise.noiseAt(float(x), float(y), float(z)), 0.0f);
    }

    void periodicEvery256Units()
    {
        const PerlinNoise noise(9);
        const float points[][3] = {{0.25f, 0.5f, 0.75f}, {3.1f, -7.6f, 12.9f}, {-100.5f, 40.25f, -0.125f}};
        for (const auto &p : points) {
            const float n = noise.noiseAt(p[0], p[1], p[2]);
            // Shifting by 256, or by two periods in z, selects the same table entries. In the
            // first and last points the shift is exact in float (0.25 becomes 256.25), so only the
            // lookup could make a difference.
            QCOMPARE(noise.noiseAt(p[0] + 256.0f, p[1], p[2]), n);
            QCOMPARE(noise.noiseAt(p[0], p[1] - 256.0f, p[2]), n);
            QCOMPARE(noise.noiseAt(p[0], p[1], p[2] + 512.0f), n);
        }
    }

    void nonFiniteInputGivesZero()
    {
        const PerlinNoise noise(1);
        // Infinity and NaN lie in no cell, and converting either to an integer is undefined in
        // C++, so they need an answer of their own.
        QCOMPARE(noise.noiseAt(qInf(), 0.5f, 0.5f), 0.0f);
        QCOMPARE(noise.noiseAt(0.5f, qQNaN(), 0.5f), 0.0f);
    }
};

KZ_TEST(tst_PerlinNoise)
#include "tst_perlinnoise.moc"
