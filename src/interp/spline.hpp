// One-dimensional cubic spline: fit (second derivatives at the nodes) and
// evaluation. Arrays are 0-based here; x(1) of the formulas is x[0].
#pragma once

#include <cstdint>

namespace gridinterp {

// An end slope above this makes that end natural (second derivative 0).
inline constexpr double NATURAL_END_THRESHOLD = 0.99e30;

// Second derivatives y2[0..n-1] of the cubic spline through (x[k], y[k]),
// x strictly monotone (increasing or decreasing), n >= 2. yp1 and ypn are
// the first derivatives at the ends; a value above 0.99e30 (strictly) makes
// that end natural. No heap allocation for n <= 5.
void spline(const double* x, const double* y, std::int32_t n, double yp1, double ypn, double* y2);

// The spline's value at x, xa strictly increasing; outside [xa[0], xa[n-1]]
// the end interval's cubic extrapolates.
double splint(const double* xa, const double* ya, const double* y2a, std::int32_t n, double x);

}  // namespace gridinterp
