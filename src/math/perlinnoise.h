#pragma once

#include <QtGlobal>

// Improved Perlin noise (gradient noise with the quintic fade) over a permutation table shuffled
// from a seed. The same seed always gives the same table, on every platform: the shuffle draws
// from the raw 32-bit outputs of a 32-bit Mersenne Twister by its own rule (see the .cpp), not
// through the standard library's distributions, whose results may differ between libraries.
//
// The noise repeats every 256 units along each axis and is 0 at every integer lattice point.
class PerlinNoise
{
public:
    // Seed 0 is taken as 5489, the Mersenne Twister's default seed.
    explicit PerlinNoise(quint32 seed);

    // Noise at a point, about -1 .. 1; computed in single precision.
    float noiseAt(float x, float y, float z) const;

    // Sums of octaves: the noise at the coordinates, then at twice the coordinates with half the
    // amplitude, and so on, not normalised. 0 when octaves < 1. The one- and two-dimensional sums
    // pass 0 for the coordinates they do not take.
    float octaveSum1(float x, int octaves) const;
    float octaveSum2(float x, float y, int octaves) const;
    float octaveSum3(float x, float y, float z, int octaves) const;

    // Entry i of the table (0 .. 511); entries 256 .. 511 repeat 0 .. 255.
    quint32 permutation(int i) const { return m_p[i & 511]; }

private:
    quint32 m_p[512];
};
