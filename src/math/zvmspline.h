#pragma once

#include "math/zvm.h"

#include <QVector>

#include <cmath>
#include <utility>

// Curves through (NaturalSpline) or over (UniformCubicBSpline) an ordered list of points of
// type T: Vector2, Vector3, Vector4 or QVector2D (anything with +, -, * float and length()).
// The parameter t runs from 0 to maxT; derivatives are taken with respect to t. Evaluation
// allocates nothing. Callers guarantee the point counts (natural: 2 when whole, else 4;
// B-spline: 4).
namespace zvm {

// Largest i with knots[i] <= t (so knots[i] <= t < knots[i + 1]); 0 when t is not above the
// first knot, the last index when t is at or past the last knot. knots: ascending, non-empty.
// With repeated knots the last of the equal ones is returned.
inline int findSegmentIndex(const QVector<float> &knots, float t)
{
    const int n = knots.size();
    if (n == 0 || !(t > knots.at(0)))
        return 0;
    if (t >= knots.at(n - 1))
        return n - 1;
    // Knots have a mean spacing of 1: start at the arithmetic guess and hunt with a growing
    // step, then bisect the bracket [lo, hi) with knots[lo] <= t < knots[hi].
    int guess = int(t - knots.at(0));
    guess = guess < 0 ? 0 : (guess > n - 2 ? n - 2 : guess);
    int lo, hi;
    if (knots.at(guess) > t) {
        hi = guess;
        int step = 1;
        lo = guess - step;
        while (lo > 0 && knots.at(lo) > t) {
            hi = lo;
            ++step;
            lo -= step;
        }
        if (lo < 0)
            lo = 0;
    } else {
        lo = guess;
        int step = 1;
        hi = guess + step;
        while (hi < n - 1 && knots.at(hi) <= t) {
            lo = hi;
            ++step;
            hi += step;
        }
        if (hi > n - 1)
            hi = n - 1;
    }
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (knots.at(mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Squared distance used to space the knots of a natural spline. For Vector4 (the pen's
// samples) only y, z and w count.
template<typename T>
float splineKnotDistanceSquared(const T &a, const T &b)
{
    return (b - a).lengthSquared();
}

inline float splineKnotDistanceSquared(const Vector4 &a, const Vector4 &b)
{
    const float dy = b.y - a.y, dz = b.z - a.z, dw = b.w - a.w;
    return dy * dy + dz * dz + dw * dw;
}

template<typename T>
class Spline
{
public:
    struct Derivative1
    {
        T point;
        T first;
    };
    struct Derivative2
    {
        T point;
        T first;
        T second;
    };
    struct Derivative3
    {
        T point;
        T first;
        T second;
        T third;
    };

    virtual ~Spline() = default;

    virtual T pointAt(float t) const = 0;
    virtual Derivative1 derivative1At(float t) const = 0;
    virtual Derivative2 derivative2At(float t) const = 0;
    virtual Derivative3 derivative3At(float t) const = 0;
    // Arc length between two parameters, in either order.
    virtual float lengthBetween(float a, float b) const = 0;
    virtual float fullLength() const = 0;
    virtual bool isClosed() const = 0;
    virtual int segmentTotal() const = 0;
    virtual int segmentIndexAt(float t) const = 0;
    virtual float segmentStartAt(int i) const = 0;
    // Arc length inside segment i between parameters a and b.
    virtual float segmentLengthBetween(int i, float a, float b) const = 0;

    float maxT() const { return m_maxT; }
    const QVector<T> &points() const { return m_points; }

protected:
    Spline(QVector<T> points, float maxT) : m_maxT(maxT), m_points(std::move(points)) {}

    float m_maxT;
    QVector<T> m_points;
};

// The Spline interface on top of a data part, which provides segmentTotal, segmentIndexAt,
// segmentStartAt, segmentAt (the segment that evaluates t) and evaluate (point and
// derivatives of one segment's cubic at t; null outputs are skipped).
template<typename T, typename Common>
class SplineImpl : public Spline<T>
{
public:
    using typename Spline<T>::Derivative1;
    using typename Spline<T>::Derivative2;
    using typename Spline<T>::Derivative3;

    const Common &data() const { return m_data; }

    T pointAt(float t) const override
    {
        T p{};
        m_data.evaluate(m_data.segmentAt(t), t, &p, nullptr, nullptr, nullptr);
        return p;
    }
    Derivative1 derivative1At(float t) const override
    {
        Derivative1 r{};
        m_data.evaluate(m_data.segmentAt(t), t, &r.point, &r.first, nullptr, nullptr);
        return r;
    }
    Derivative2 derivative2At(float t) const override
    {
        Derivative2 r{};
        m_data.evaluate(m_data.segmentAt(t), t, &r.point, &r.first, &r.second, nullptr);
        return r;
    }
    Derivative3 derivative3At(float t) const override
    {
        Derivative3 r{};
        m_data.evaluate(m_data.segmentAt(t), t, &r.point, &r.first, &r.second, &r.third);
        return r;
    }

    float lengthBetween(float a, float b) const override
    {
        const float lo = a < b ? a : b, hi = a < b ? b : a;
        const int i0 = segmentIndexAt(lo), i1 = segmentIndexAt(hi);
        if (i0 == i1)
            return segmentLengthBetween(i0, lo, hi);
        float length = segmentLengthBetween(i0, lo, segmentStartAt(i0 + 1));
        for (int i = i0 + 1; i < i1; ++i)
            length += segmentLengthBetween(i, segmentStartAt(i), segmentStartAt(i + 1));
        return length + segmentLengthBetween(i1, segmentStartAt(i1), hi);
    }
    float fullLength() const override
    {
        float length = 0.0f;
        for (int i = 0; i < segmentTotal(); ++i)
            length += segmentLengthBetween(i, segmentStartAt(i), segmentStartAt(i + 1));
        return length;
    }
    bool isClosed() const override { return false; }
    int segmentTotal() const override { return m_data.segmentTotal(); }
    int segmentIndexAt(float t) const override { return m_data.segmentIndexAt(t); }
    float segmentStartAt(int i) const override { return m_data.segmentStartAt(i); }

    // 13-point Gauss-Legendre quadrature of |first derivative| over [a, b] in segment i.
    float segmentLengthBetween(int i, float a, float b) const override
    {
        static const double nodes[7] = {0.0,
                                        0.2304583159551348,
                                        0.4484927510364469,
                                        0.6423493394403402,
                                        0.8015780907333099,
                                        0.9175983992229779,
                                        0.9841830547185881};
        static const double weights[7] = {0.2325515532308739, 0.2262831802628972,
                                          0.2078160475368885, 0.1781459807619457,
                                          0.1388735102197872, 0.0921214998377285,
                                          0.0404840047653159};
        const float half = (b - a) * 0.5f, mid = (a + b) * 0.5f;
        double sum = 0.0;
        for (int k = 0; k < 7; ++k) {
            const int signs = k == 0 ? 1 : 2;
            for (int s = 0; s < signs; ++s) {
                const float x = float(s == 0 ? nodes[k] : -nodes[k]);
                T d1{};
                m_data.evaluate(i, mid + half * x, nullptr, &d1, nullptr, nullptr);
                sum += weights[k] * double(d1.length());
            }
        }
        return float(double(half) * sum);
    }

protected:
    SplineImpl(QVector<T> points, float maxT) : Spline<T>(std::move(points), maxT) {}

    Common m_data;
};

// Data part of a natural spline: per knot the point P_i and its coefficient c_i (half the
// second derivative), and the knots (ascending, 0 .. S).
template<typename T>
class NaturalSplineCommon
{
public:
    struct Record
    {
        T point;
        T c;
    };

    QVector<Record> records;
    QVector<float> knots;

    // points: all n input points; pad 0 (whole) or 1 (the first and last point only shape
    // the curve); ends 0 natural, otherwise not-a-knot.
    void build(const QVector<T> &points, bool whole, float alpha, int ends)
    {
        const int n = points.size();
        const int pad = whole ? 0 : 1;
        const int segments = n - 1 - 2 * pad;
        records.clear();
        knots.clear();
        if (n < 2 || segments < 1)
            return;

        QVector<float> k(n, 0.0f);
        auto step = [&](int i) { // between points i and i + 1
            if (alpha == 0.0f)
                return 1.0f;
            const float d2 = splineKnotDistanceSquared(points.at(i), points.at(i + 1));
            return double(d2) >= 0.0001 ? std::pow(d2, alpha * 0.5f) : 0.0f;
        };
        k[pad] = 0.0f;
        for (int i = pad; i >= 1; --i)
            k[i - 1] = k[i] - step(i - 1);
        for (int i = pad + 1; i < n; ++i)
            k[i] = k[i - 1] + step(i - 1);
        // Normalised so that the curve's knots run from 0 to S. Coincident points all over
        // leave every knot at 0.
        const float end = k[n - 1 - pad];
        if (end != 0.0f) {
            const float scale = float(segments) / end;
            for (float &v : k)
                v *= scale;
        }

        const QVector<T> c = coefficients(points, k, ends);
        for (int i = pad; i <= pad + segments; ++i) {
            records.append(Record{points.at(i), c.at(i)});
            knots.append(k.at(i));
        }
    }

    int segmentTotal() const { return records.size() - 1; }
    int segmentIndexAt(float t) const
    {
        const int i = findSegmentIndex(knots, t);
        const int last = segmentTotal() - 1;
        return i > last ? (last < 0 ? 0 : last) : i;
    }
    int segmentAt(float t) const { return segmentIndexAt(t); }
    float segmentStartAt(int i) const
    {
        return i >= 0 && i < knots.size() ? knots.at(i) : (knots.isEmpty() ? 0.0f : knots.last());
    }

    void evaluate(int i, float t, T *p, T *d1, T *d2, T *d3) const
    {
        if (records.size() < 2) {
            const T single = records.isEmpty() ? T{} : records.first().point;
            if (p)
                *p = single;
            if (d1)
                *d1 = single * 0.0f;
            if (d2)
                *d2 = single * 0.0f;
            if (d3)
                *d3 = single * 0.0f;
            return;
        }
        const Record &r0 = records.at(i), &r1 = records.at(i + 1);
        const float h = knots.at(i + 1) - knots.at(i);
        const float u = t - knots.at(i);
        T b = r1.point - r0.point;
        if (h != 0.0f)
            b = b * (1.0f / h);
        b = b - (r0.c * 2.0f + r1.c) * (h / 3.0f);
        T d = r1.c - r0.c;
        if (3.0f * h != 0.0f)
            d = d * (1.0f / (3.0f * h));
        if (p)
            *p = ((d * u + r0.c) * u + b) * u + r0.point;
        if (d1)
            *d1 = (r0.c * 2.0f + d * (3.0f * u)) * u + b;
        if (d2)
            *d2 = r0.c * 2.0f + d * (6.0f * u);
        if (d3)
            *d3 = d * 6.0f;
    }

private:
    // Solves for c over all points: natural (c = 0 at both ends) or not-a-knot (third
    // derivative continuous across the second and the second-to-last knot) end conditions.
    static QVector<T> coefficients(const QVector<T> &P, const QVector<float> &k, int ends)
    {
        const int n = P.size();
        const T zero = P.at(0) * 0.0f;
        QVector<T> c(n, zero);
        if (n < 3)
            return c;
        QVector<float> h(n - 1);
        QVector<T> slope(n - 1);
        for (int i = 0; i < n - 1; ++i) {
            h[i] = k.at(i + 1) - k.at(i);
            slope[i] = P.at(i + 1) - P.at(i);
            if (h[i] != 0.0f)
                slope[i] = slope[i] * (1.0f / h[i]);
        }
        auto ratio = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };

        if (ends != 0 && n == 3) {
            // One interior knot: not-a-knot makes the whole curve one parabola.
            const float den = 3.0f * (h[0] + h[1]);
            T v = (slope[1] - slope[0]) * 3.0f;
            if (den != 0.0f)
                v = v * (1.0f / den);
            c[0] = c[1] = c[2] = v;
            return c;
        }

        // Interior rows i = 1 .. n - 2: sub[i] c[i-1] + diag[i] c[i] + sup[i] c[i+1] = rhs[i].
        const int m = n - 2;
        QVector<float> sub(m), diag(m), sup(m);
        QVector<T> rhs(m);
        for (int r = 0; r < m; ++r) {
            const int i = r + 1;
            sub[r] = h[i - 1];
            diag[r] = 2.0f * (h[i - 1] + h[i]);
            sup[r] = h[i];
            rhs[r] = (slope[i] - slope[i - 1]) * 3.0f;
        }
        if (ends != 0) {
            // c0 = (1 + r) c1 - r c2 and c(n-1) = (1 + r') c(n-2) - r' c(n-3) folded into the
            // first and last rows.
            const float r0 = ratio(h[0], h[1]);
            diag[0] += h[0] * (1.0f + r0);
            sup[0] -= h[0] * r0;
            sub[0] = 0.0f;
            const float r1 = ratio(h[n - 2], h[n - 3]);
            diag[m - 1] += h[n - 2] * (1.0f + r1);
            sub[m - 1] -= h[n - 2] * r1;
            sup[m - 1] = 0.0f;
        } else {
            sub[0] = 0.0f;     // c0 = 0
            sup[m - 1] = 0.0f; // c(n-1) = 0
        }

        // Forward elimination and back substitution without pivoting; a zero pivot skips
        // its division.
        for (int r = 1; r < m; ++r) {
            if (diag[r - 1] == 0.0f)
                continue;
            const float w = sub[r] / diag[r - 1];
            diag[r] -= w * sup[r - 1];
            rhs[r] = rhs[r] - rhs[r - 1] * w;
        }
        QVector<T> x(m, zero);
        for (int r = m - 1; r >= 0; --r) {
            T v = rhs[r];
            if (r + 1 < m)
                v = v - x[r + 1] * sup[r];
            x[r] = diag[r] != 0.0f ? v * (1.0f / diag[r]) : v;
        }
        for (int r = 0; r < m; ++r)
            c[r + 1] = x[r];
        if (ends != 0) {
            const float r0 = ratio(h[0], h[1]);
            c[0] = c[1] * (1.0f + r0) - c[2] * r0;
            const float r1 = ratio(h[n - 2], h[n - 3]);
            c[n - 1] = c[n - 2] * (1.0f + r1) - c[n - 3] * r1;
        }
        return c;
    }
};

// Data part of a uniform cubic B-spline: the control points.
template<typename T>
class UniformCubicBSplineCommon
{
public:
    QVector<T> points;

    int segmentTotal() const { return points.size() - 3; }
    int segmentIndexAt(float t) const
    {
        if (!(t >= 0.0f)) // also NaN
            return 0;
        const int last = points.size() - 4;
        const float limit = float(last < 0 ? 0 : last);
        return t >= limit ? int(limit) : int(t);
    }
    int segmentAt(float t) const { return segmentIndexAt(t); }
    float segmentStartAt(int i) const { return float(i); }

    void evaluate(int i, float t, T *p, T *d1, T *d2, T *d3) const
    {
        const int n = points.size();
        if (n < 4) {
            const T single = n ? points.first() : T{};
            if (p)
                *p = single;
            if (d1)
                *d1 = single * 0.0f;
            if (d2)
                *d2 = single * 0.0f;
            if (d3)
                *d3 = single * 0.0f;
            return;
        }
        const T &p0 = points.at(i), &p1 = points.at(i + 1), &p2 = points.at(i + 2),
                &p3 = points.at(i + 3);
        const float u = t - float(i);
        const float v = 1.0f - u;
        const float u2 = u * u, u3 = u2 * u;
        if (p)
            *p = (p0 * (v * v * v) + p1 * (3.0f * u3 - 6.0f * u2 + 4.0f)
                  + p2 * (-3.0f * u3 + 3.0f * u2 + 3.0f * u + 1.0f) + p3 * u3)
                 * (1.0f / 6.0f);
        if (d1)
            *d1 = (p0 * (-(v * v)) + p1 * (3.0f * u2 - 4.0f * u) + p2 * ((3.0f * u + 1.0f) * v)
                   + p3 * u2)
                  * 0.5f;
        if (d2)
            *d2 = p0 * v + p1 * (3.0f * u - 2.0f) + p2 * (1.0f - 3.0f * u) + p3 * u;
        if (d3)
            *d3 = (p1 - p2) * 3.0f + p3 - p0;
    }
};

// Interpolating cubic spline through the points. whole: runs from the first to the last
// point, else from the second to the second-to-last. alpha: knot spacing exponent (0 uniform,
// 0.5 centripetal, 1 chord length). ends: 0 natural, otherwise not-a-knot.
template<typename T>
class NaturalSpline : public SplineImpl<T, NaturalSplineCommon<T>>
{
public:
    NaturalSpline(QVector<T> points, bool whole, float alpha, int ends)
        : SplineImpl<T, NaturalSplineCommon<T>>(std::move(points),
                                                 0.0f)
    {
        const int n = this->m_points.size();
        this->m_maxT = float(whole ? n - 1 : n - 3);
        this->m_data.build(this->m_points, whole, alpha, ends);
    }
};

// Approximating uniform cubic B-spline over the control points; t in [0, n - 3].
template<typename T>
class UniformCubicBSpline : public SplineImpl<T, UniformCubicBSplineCommon<T>>
{
public:
    explicit UniformCubicBSpline(QVector<T> points)
        : SplineImpl<T, UniformCubicBSplineCommon<T>>(std::move(points), 0.0f)
    {
        this->m_maxT = float(this->m_points.size() - 3);
        this->m_data.points = this->m_points;
    }
};

} // namespace zvm
