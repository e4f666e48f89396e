// The value of a located point from its window: a snapped node value, a
// bicubic spline value, a bilinear value, or NO_VALUE.
#pragma once

#include "interp/locate.hpp"

namespace gridinterp {

// A window value above this is missing; 90000.0 itself is present.
inline constexpr double MISSING_LIMIT = 90000.0;

double evaluate_point(const grid_header& header, const grid_geometry& geometry, const cell& c,
                      const grid_window& g);

}  // namespace gridinterp
