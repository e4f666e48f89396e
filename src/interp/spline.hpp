// One-dimensional cubic spline: fit (second derivatives at the nodes) and
// evaluation. Arrays are 0-based here; x(1) of the formulas is x[0].
#pragma once

#include <cstdint>

namespace gridinterp {

// An end slope above this (strictly) makes that end natural.
inline constexpr double NATURAL_END_THRESHOLD = 0.99e30;

// Node counts up to this use a work array on the stack.
inline constexpr std::int32_t SPLINE_STACK_NODES = 8;

// Second derivatives y2[0..n-1] of the cubic spline through (x[k], y[k]),
// x strictly monotone (increasing or decreasing), n >= 2. yp1 and ypn are
// the first derivatives at x[0] and x[n-1]; a value above 0.99e30 makes that
// end natural (second derivative 0). Nothing is checked: coincident
// neighbouring abscissae give infinities or NaNs. No heap allocation for
// n <= SPLINE_STACK_NODES.
void spline(const double* x, const double* y, std::int32_t n, double yp1, double ypn, double* y2);

// The value at x of the spline given by nodes xa (strictly increasing), ya
// and the second derivatives y2a from `spline`, n >= 2. An x equal to a node
// other than the last is taken in the interval that starts there; outside
// [xa[0], xa[n-1]] the end interval's cubic extrapolates.
double splint(const double* xa, const double* ya, const double* y2a, std::int32_t n, double x);

}  // namespace gridinterp
