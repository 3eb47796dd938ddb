// Natural cubic B-spline through integer points, drawn into a byte mask.

#include "mesh/cb_spline.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Interpolates the points by solving a linear system for the spline's control points, then
// evaluates the curve densely and marks the pixels it hits. CB_Spline::fit derives parameters and
// knots from the point spacing, fills the matrix with values from Basis, passes it to inverse, and
// multiplies the result by the coordinates. The same Basis then weights the control points for
// each sample. Basis keeps only a reference to the knot vector, so that vector must outlive it and
// stay unchanged.
class Basis
{
public:
    explicit Basis(const QVector<double> &knots) : m_knots(knots)
    {
        // Repeated end knots make the final spans empty, so the last pair cannot stand for the
        // end. For 0,0,0,0,1/3,2/3,1,1,1,1 this gives span 5; without it every basis function
        // would be 0 at t = 1.
        for (int i = 0; i + 1 < knots.size(); ++i) {
            if (knots.at(i) < knots.at(i + 1))
                m_lastSpan = i;
        }
    }

    // The k-th derivative of the basis function i of degree p at t (Cox-de Boor; a zero
    // denominator contributes nothing). The end of the knot range belongs to the last non-empty
    // span.
    double value(int i, int p, int k, double t) const
    {
        if (p == 0) {
            if (k > 0)
                return 0.0;
            if (t >= m_knots.last())
                return i == m_lastSpan ? 1.0 : 0.0;
            return m_knots.at(i) <= t && t < m_knots.at(i + 1) ? 1.0 : 0.0;
        }
        // Reads knots up to i + p + 1, so i may not exceed knots.size() - p - 2; for the cubic
        // case in fit that is m - 1.
        const double left = m_knots.at(i + p) - m_knots.at(i);
        const double right = m_knots.at(i + p + 1) - m_knots.at(i + 1);
        double result = 0.0;
        if (k == 0) {
            if (left != 0.0)
                result += (t - m_knots.at(i)) / left * value(i, p - 1, 0, t);
            if (right != 0.0)
                result += (m_knots.at(i + p + 1) - t) / right * value(i + 1, p - 1, 0, t);
        } else {
            // Each step lowers both the degree and the derivative order, so a cubic's second
            // derivative ends in plain degree 1 values.
            if (left != 0.0)
                result += p / left * value(i, p - 1, k - 1, t);
            if (right != 0.0)
                result -= p / right * value(i + 1, p - 1, k - 1, t);
        }
        return result;
    }

private:
    const QVector<double> &m_knots;
    int m_lastSpan = 0;
};

// The inverse of the square matrix a (row-major, size m) by LU decomposition with scaled partial
// pivoting; all zeros when a is singular.
QVector<double> inverse(QVector<double> a, int m)
{
    QVector<double> inv(m * m, 0.0);
    QVector<double> scale(m);
    QVector<int> order(m);
    for (int i = 0; i < m; ++i) {
        double big = 0.0;
        for (int j = 0; j < m; ++j)
            big = std::max(big, std::fabs(a[i * m + j]));
        if (big == 0.0)
            return inv;
        scale[i] = 1.0 / big;
        order[i] = i;
    }
    for (int k = 0; k < m; ++k) {
        int pivot = k;
        double best = -1.0;
        for (int i = k; i < m; ++i) {
            // Dividing by the row's largest entry stops a row of big numbers from winning
            // unfairly: of (1, 100) and (1, 1), the sizes are 0.01 and 1, so the second becomes
            // the pivot.
            const double size = std::fabs(a[order[i] * m + k]) * scale[order[i]];
            if (size > best) {
                best = size;
                pivot = i;
            }
        }
        // Rows never move in a; only order is permuted, so every later row access must go through
        // it.
        std::swap(order[k], order[pivot]);
        const double diagonal = a[order[k] * m + k];
        if (diagonal == 0.0)
            return inv;
        for (int i = k + 1; i < m; ++i) {
            const double factor = a[order[i] * m + k] / diagonal;
            // The eliminated slot stores the factor, which the forward substitution below reads
            // back.
            a[order[i] * m + k] = factor;
            for (int j = k + 1; j < m; ++j)
                a[order[i] * m + j] -= factor * a[order[k] * m + j];
        }
    }
    // One column of the identity at a time: forward then back substitution.
    QVector<double> column(m);
    for (int c = 0; c < m; ++c) {
        for (int i = 0; i < m; ++i) {
            double sum = order[i] == c ? 1.0 : 0.0;
            for (int j = 0; j < i; ++j)
                sum -= a[order[i] * m + j] * column[j];
            column[i] = sum;
        }
        for (int i = m - 1; i >= 0; --i) {
            double sum = column[i];
            for (int j = i + 1; j < m; ++j)
                sum -= a[order[i] * m + j] * column[j];
            column[i] = sum / a[order[i] * m + i];
        }
        for (int i = 0; i < m; ++i)
            inv[i * m + c] = column[i];
    }
    return inv;
}

} // namespace

void CB_Spline::fit(const qint32 *x, const qint32 *y, int n, quint8 *mask) const
{
    if (!x || !y || !mask || n < 2 || width <= 0 || height <= 0)
        return;

    QVector<double> t(n, 0.0);
    double length = 0.0;
    for (int i = 1; i < n; ++i)
        length += std::hypot(double(x[i] - x[i - 1]), double(y[i] - y[i - 1]));
    if (length == 0.0)
        return;
    for (int i = 1; i < n; ++i)
        t[i] = t[i - 1] + std::hypot(double(x[i] - x[i - 1]), double(y[i] - y[i - 1])) / length;
    // Rounding in the running sum could miss 1, and the last point must sit exactly on the end of
    // the knot range.
    t[n - 1] = 1.0;

    QVector<double> knots;
    knots.reserve(n + 6);
    for (int i = 0; i < 4; ++i)
        knots.append(0.0);
    // Four equally spaced points have parameters 0, 1/3, 2/3, 1 and so inner knots 1/3 and 2/3: 10
    // knots, which carry 6 cubic basis functions, matching m = n + 2.
    for (int j = 0; j + 2 < n; ++j)
        knots.append((t[j] + t[j + 1] + t[j + 2]) / 3.0);
    for (int i = 0; i < 4; ++i)
        knots.append(1.0);
    const Basis basis(knots);

    // Row 0 and row n + 1: zero second derivative at the ends; rows 1 to n: through the points.
    const int m = n + 2;
    QVector<double> system(m * m, 0.0);
    for (int j = 0; j < m; ++j) {
        system[j] = basis.value(j, 3, 2, 0.0);
        system[(m - 1) * m + j] = basis.value(j, 3, 2, 1.0);
        for (int i = 0; i < n; ++i)
            system[(i + 1) * m + j] = basis.value(j, 3, 0, t[i]);
    }
    const QVector<double> inv = inverse(system, m);
    QVector<double> cx(m, 0.0), cy(m, 0.0);
    for (int r = 0; r < m; ++r) {
        for (int i = 0; i < n; ++i) {
            // Column i + 1 belongs to point i; columns 0 and m - 1 would multiply the zero end
            // conditions and are left out.
            cx[r] += inv[r * m + i + 1] * x[i];
            cy[r] += inv[r * m + i + 1] * y[i];
        }
    }

    for (int step = 0; step <= 1000; ++step) {
        const double s = step / 1000.0;
        double px = 0.0, py = 0.0, weight = 0.0;
        for (int j = 0; j < m; ++j) {
            const double b = basis.value(j, 3, 0, s);
            px += b * cx[j];
            py += b * cy[j];
            weight += b;
        }
        if (weight == 0.0)
            continue;
        const double col = std::trunc(px / weight + 0.5);
        const double row = std::trunc(py / weight + 0.5);
        // Checked as doubles before the conversion, so far-off samples never reach an integer
        // cast. Control points left at the origin give pixel 0, 0, which this test also drops.
        if (col >= 1.0 && col < width && row >= 1.0 && row < height)
            mask[qint64(row) * width + qint64(col)] = 255;
    }
}
