#include "math/perlinnoise.h"

#include <cmath>
#include <random>

namespace {

float fade(float t)
{
    return ((6.0f * t - 15.0f) * t + 10.0f) * t * t * t;
}

float lerp(float t, float a, float b)
{
    return a + t * (b - a);
}

float grad(quint32 hash, float x, float y, float z)
{
    const quint32 h = hash & 15u;
    const float a = h < 8 ? x : y;
    const float b = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1u) ? -a : a) + ((h & 2u) ? -b : b);
}

// A value uniformly drawn from 0 .. bound - 1 out of raw generator outputs: an output r is
// accepted when r / bound lies below the last complete block of bound values in 0 .. 2^32 - 1
// (or when the range ends exactly on a block), otherwise drawn again; the value is r mod bound.
quint32 drawBelow(std::mt19937 &generator, quint32 bound)
{
    const quint32 range = 0xffffffffu;
    const quint32 blocks = range / bound;
    const bool exact = range % bound == bound - 1;
    for (;;) {
        const quint32 r = quint32(generator());
        if (r / bound < blocks || exact)
            return r % bound;
    }
}

} // namespace

PerlinNoise::PerlinNoise(quint32 seed)
{
    for (quint32 i = 0; i < 256; ++i)
        m_p[i] = i;
    std::mt19937 generator(seed == 0 ? 5489u : seed);
    // Forward Fisher-Yates.
    for (quint32 i = 1; i < 256; ++i) {
        const quint32 j = drawBelow(generator, i + 1);
        if (j != i)
            std::swap(m_p[i], m_p[j]);
    }
    for (int i = 0; i < 256; ++i)
        m_p[256 + i] = m_p[i];
}

float PerlinNoise::noiseAt(float x, float y, float z) const
{
    // Far outside the float range where cells are distinguishable the value means nothing; keep
    // the lattice conversion defined.
    if (!(std::fabs(x) < 1e15f && std::fabs(y) < 1e15f && std::fabs(z) < 1e15f))
        return 0.0f;
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const float fz = std::floor(z);
    // The low 8 bits of the lattice cell; two's complement keeps negative cells periodic too.
    const quint32 X = quint32(qint64(fx)) & 255u;
    const quint32 Y = quint32(qint64(fy)) & 255u;
    const quint32 Z = quint32(qint64(fz)) & 255u;
    x -= fx;
    y -= fy;
    z -= fz;
    const float u = fade(x);
    const float v = fade(y);
    const float w = fade(z);
    const quint32 A = m_p[X] + Y;
    const quint32 AA = m_p[A] + Z;
    const quint32 AB = m_p[A + 1] + Z;
    const quint32 B = m_p[X + 1] + Y;
    const quint32 BA = m_p[B] + Z;
    const quint32 BB = m_p[B + 1] + Z;

    return lerp(w,
                lerp(v, lerp(u, grad(m_p[AA], x, y, z), grad(m_p[BA], x - 1, y, z)),
                     lerp(u, grad(m_p[AB], x, y - 1, z), grad(m_p[BB], x - 1, y - 1, z))),
                lerp(v, lerp(u, grad(m_p[AA + 1], x, y, z - 1), grad(m_p[BA + 1], x - 1, y, z - 1)),
                     lerp(u, grad(m_p[AB + 1], x, y - 1, z - 1), grad(m_p[BB + 1], x - 1, y - 1, z - 1))));
}

float PerlinNoise::octaveSum1(float x, int octaves) const
{
    return octaveSum3(x, 0.0f, 0.0f, octaves);
}

float PerlinNoise::octaveSum2(float x, float y, int octaves) const
{
    return octaveSum3(x, y, 0.0f, octaves);
}

float PerlinNoise::octaveSum3(float x, float y, float z, int octaves) const
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += noiseAt(x, y, z) * amplitude;
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum;
}
