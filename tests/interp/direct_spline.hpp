// A cubic spline computed another way than spline/splint: the full linear
// system for the second derivatives, solved by Gaussian elimination in long
// double, and the textbook form of the cubic on each interval. Tests compare
// against it with a tolerance; it shares no arithmetic with the code.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace gridinterp::test {

// An end with a given first derivative, or a natural one.
struct spline_end {
    bool natural = true;
    long double slope = 0;
};

// Second derivatives at the nodes (x strictly monotone, n >= 2).
inline std::vector<long double> direct_second_derivatives(const std::vector<long double>& x,
                                                          const std::vector<long double>& y,
                                                          spline_end first, spline_end last) {
    const std::size_t n = x.size();
    std::vector<std::vector<long double>> a(n, std::vector<long double>(n + 1, 0.0L));
    auto slope = [&](std::size_t k) { return (y[k + 1] - y[k]) / (x[k + 1] - x[k]); };
    // Continuity of the first derivative at every inner node.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        long double h0 = x[i] - x[i - 1];
        long double h1 = x[i + 1] - x[i];
        a[i][i - 1] = h0;
        a[i][i] = 2 * (h0 + h1);
        a[i][i + 1] = h1;
        a[i][n] = 6 * (slope(i) - slope(i - 1));
    }
    long double h_first = x[1] - x[0];
    if (first.natural) {
        a[0][0] = 1;
    } else {
        a[0][0] = 2 * h_first;
        a[0][1] = h_first;
        a[0][n] = 6 * (slope(0) - first.slope);
    }
    long double h_last = x[n - 1] - x[n - 2];
    if (last.natural) {
        a[n - 1][n - 1] = 1;
    } else {
        a[n - 1][n - 2] = h_last;
        a[n - 1][n - 1] = 2 * h_last;
        a[n - 1][n] = 6 * (last.slope - slope(n - 2));
    }
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        std::swap(a[col], a[pivot]);
        for (std::size_t r = 0; r < n; ++r) {
            if (r == col) continue;
            long double f = a[r][col] / a[col][col];
            for (std::size_t k = col; k <= n; ++k) a[r][k] -= f * a[col][k];
        }
    }
    std::vector<long double> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = a[i][n] / a[i][i];
    return m;
}

// The spline's value at t (x strictly increasing); beyond the ends, the end
// interval's cubic.
inline long double direct_spline_value(const std::vector<long double>& x,
                                       const std::vector<long double>& y,
                                       const std::vector<long double>& m, long double t) {
    std::size_t k = 0;
    while (k + 2 < x.size() && t >= x[k + 1]) ++k;
    long double h = x[k + 1] - x[k];
    long double l = x[k + 1] - t;
    long double r = t - x[k];
    return m[k] * l * l * l / (6 * h) + m[k + 1] * r * r * r / (6 * h) +
           (y[k] / h - m[k] * h / 6) * l + (y[k + 1] / h - m[k + 1] * h / 6) * r;
}

}  // namespace gridinterp::test
